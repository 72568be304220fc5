#include "mls/ui/mls_window.h"
#include "platform/qt/virtual_keys.h"

#include "audio/audio_control.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/mru_list.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "dsp/stimulus_weighting.h"
#include "graphics/ui/canvas.h"
#include "mls/ir_view_layout.h"
#include "mls/macro_snapshot.h"
#include "mls/mutex_hold.h"
#include "mls/time_window.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/quick_trace_bar.h"
#include "platform/audio/audio_backend.h"
#include "platform/date_time.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/qt/virtual_keys.h"
#include "platform/registry.h"
#include "room/ui/room_window.h"
#include "room/ui/sti_window.h"
#include "toolbars/tb_mru_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/markers.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quorvel {

namespace {

// A status-bar panel that reports a click of the left button.
class TMlsStatusPanel final : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
            OnClick();
        QLabel::mouseReleaseEvent(e);
    }
};

} // namespace

// The lock of the time window: open while the borders may be moved, closed while locked.
QPixmap lockPixmap(bool locked) {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(locked ? Qt::white : QColor(60, 60, 60), 1.6));
    p.setBrush(Qt::NoBrush);
    // The shackle, lifted on one side while open.
    p.drawArc(QRectF(3.5, locked ? 1.5 : 0.0, 7, 8), 0, 180 * 16);
    p.drawLine(QPointF(10.5, locked ? 5.5 : 4.0), QPointF(10.5, 7.0));
    if (locked) p.drawLine(QPointF(3.5, 5.5), QPointF(3.5, 7.0));
    p.setBrush(locked ? Qt::white : QColor(60, 60, 60));
    p.drawRect(QRectF(2, 7, 10, 6));
    return pixmap;
}

namespace {

constexpr QColor kViewShade(255, 255, 255, 28);
// The status window's distance from the view's top right corner.
constexpr int kStatusWindowInset = 8;

// The display modes of the main view in the order of the combo: linear, logarithmic, ETC,
// Schroeder.
constexpr std::int32_t kShowModes[] = {kIRLinear, kIRLog, kIREtc, kIRDecay};
constexpr int kShowModeTexts[] = {2132, 2133, 2134, 2135};

// The program's kernel object, or the window's own when the program has none (tests).
template <class T>
T& either(T* shared, std::unique_ptr<T>& own) {
    if (shared) return *shared;
    if (!own) own = std::make_unique<T>();
    return *own;
}

std::unique_ptr<platform::WaitableTimer> ownTimer;
std::unique_ptr<platform::Mutex> ownResultMutex;
std::unique_ptr<platform::Mutex> ownBufferMutex;

platform::Mutex& bufferMutex() {
    return either(MlsBufferMutex(), ownBufferMutex);
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

std::string signalName(std::int32_t type) {
    std::string name;
    MeasurementModeName(type, name);
    return name;
}

} // namespace

platform::Mutex& TMLS::bufferLock() const {
    return bufferMutex();
}

// ---- paint box ------------------------------------------------------------------------------

TMlsPaintBox::TMlsPaintBox(const char* name, Painter painter, QWidget* parent)
    : QWidget(parent), painter_(std::move(painter)) {
    setObjectName(QString::fromLatin1(name));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMlsPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    try {
        painter_(p, rect());
    } catch (...) {
        ReportError("MLS Do Paint, ID: " + objectName().toStdString());
    }
}

// ---- window ---------------------------------------------------------------------------------

TMLS::TMLS(TMlsGeneratorControl& generator, std::string settingsFile, std::int32_t sampleRate,
           QWidget* parent)
    : QWidget(parent), generator_(generator), settingsFile_(std::move(settingsFile)),
      sampleRate_(sampleRate > 0 ? sampleRate : 48000) {
    setObjectName(QStringLiteral("TMLS"));
    if (ZORGUI)
        ZORGUI->GetSchemeRecord(scheme_);
    else
        TZORGUI::DefaultScheme(0, scheme_);
    messages_ = std::make_unique<platform::WidgetMessageTarget>(this, &TMLS::handleViewCommand);
    TMlsRunHost& host = *this;
    run_ =
        std::make_unique<TMlsMeasurement>(host, messages_->handle(), either(MlsTimer(), ownTimer),
                                          either(ZorNeedsDataMutex(), ownResultMutex),
                                          bufferMutex(), TMlsMeasurement::SharedBuffers());
    TOsziHost& scopeHost = *this;
    oszi_ = std::make_unique<TOszilloscope>(
        scopeHost, messages_->handle(), either(MlsTimer(), ownTimer), bufferMutex(), OsziMutex(),
        TMlsMeasurement::SharedBuffers().IRBuffer, OsziBuffer, OsziSettings());
    buildWindow();
    LevelInfo = new TLevelInfo(parent ? parent->window() : nullptr);
}

TMLS::~TMLS() {
    open_.store(false);
    // The recent lists outlive the window: their clicks go back to the main window's handling.
    SetRecentLists(nullptr, nullptr, nullptr, nullptr);
    delete MLSStatus;
    // The frames in the side panel belong to the window (stopped before they go).
    if (sidePanel_) {
        delete mlsframe;
        delete Foszi;
    }
    oszi_.reset(); // both workers end while the window still exists
    run_.reset();
    messages_->release();
    delete LevelInfo.data();
}

void TMLS::buildWindow() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildMenus(layout);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 4);
    aRepeatIT = new QAction(QStringLiteral("Repeat"), this);
    aRepeatIT->setObjectName(QStringLiteral("aRepeatIT"));
    aRepeatIT->setCheckable(true);
    connect(aRepeatIT, &QAction::toggled, this, [this](bool on) { repeat_.store(on); });
    tbRepeat = new QToolButton(this);
    tbRepeat->setDefaultAction(aRepeatIT);
    bar->addWidget(tbRepeat);
    cbMessModus = new QComboBox(this);
    cbMessModus->setObjectName(QStringLiteral("cbMessModus"));
    for (std::int32_t type :
         {kMeasureWhiteMls, kMeasurePinkMls, kMeasureMir, kMeasureSweep, kMeasureOszi})
        cbMessModus->addItem(text(signalName(type)), type);
    connect(cbMessModus, &QComboBox::activated, this,
            [this](int index) { SelectMeasurementType(cbMessModus->itemData(index).toInt()); });
    bar->addWidget(cbMessModus);
    TBStart = new QToolButton(this);
    TBStart->setObjectName(QStringLiteral("TBStart"));
    TBStart->setText(QStringLiteral("Start"));
    TBStart->setCheckable(true);
    connect(TBStart, &QToolButton::clicked, this, [this] {
        // The button shows the state; the measurement decides it.
        TBStart->setChecked(measurementActive_ || OsziRunning());
        StartSignal(MeasurementType);
    });
    bar->addWidget(TBStart);
    buildUserMacroAction(bar);
    cbShowMain = new QComboBox(this);
    cbShowMain->setObjectName(QStringLiteral("cbShowMain"));
    for (int t : kShowModeTexts)
        cbShowMain->addItem(text(LanguageText(t)));
    connect(cbShowMain, &QComboBox::currentIndexChanged, this, [this] { requestPaint(); });
    bar->addWidget(cbShowMain);
    aRoom = new QAction(QStringLiteral("Room Acoustics"), this);
    aRoom->setObjectName(QStringLiteral("aRoom"));
    connect(aRoom, &QAction::triggered, this, &TMLS::aRoomExecute);
    aSTI = new QAction(QStringLiteral("STI"), this);
    aSTI->setObjectName(QStringLiteral("aSTI"));
    connect(aSTI, &QAction::triggered, this, &TMLS::aSTIExecute);
    for (QAction* action : {aRoom, aSTI}) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("tb") + action->objectName());
        button->setDefaultAction(action);
        bar->addWidget(button);
    }
    aShowRE = new QAction(text(LanguageText(786)), this);
    aShowRE->setObjectName(QStringLiteral("aShowRE"));
    aShowRE->setCheckable(true);
    connect(aShowRE, &QAction::toggled, this, [this](bool on) {
        IRDisplay_.SetShowEdgeWindow(on);
        requestPaint();
    });
    RESETAVERAGES1 = new QAction(text(LanguageText(64)), this);
    RESETAVERAGES1->setObjectName(QStringLiteral("RESETAVERAGES1"));
    RESETAVERAGES1->setCheckable(true);
    connect(RESETAVERAGES1, &QAction::triggered, this, [](bool on) {
        // Kept at once, so that a crash does not lose it.
        GlobalSettings().Reg.AveragesReset = on;
        platform::Registry reg;
        if (reg.OpenKey(VersionKey(), true)) reg.WriteBool("Averages Reset", on);
    });
    for (QAction* action : {aShowRE, RESETAVERAGES1}) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("tb") + action->objectName());
        button->setDefaultAction(action);
        bar->addWidget(button);
    }
    aHighVertical = new QAction(this);
    aHighVertical->setObjectName(QStringLiteral("aHighVertical"));
    aHighVertical->setCheckable(true);
    connect(aHighVertical, &QAction::toggled, this, [this](bool on) {
        GlobalSettings().Anzeige.MLSHighVertical = on;
        applyHighVertical();
        requestPaint();
    });
    for (std::int32_t tag = kFftSizeTagFirst; tag <= kFftSizeTagLast; ++tag) {
        QAction* action = new QAction(this);
        action->setObjectName(QStringLiteral("fft%1k").arg(FftSizeForTag(tag) / 1024));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, tag] { FftSizeClick(tag); });
        fftSizeActions[tag - 1] = action;
        addAction(action);
    }
    aFFT = new QAction(QStringLiteral("FFT"), this);
    aFFT->setObjectName(QStringLiteral("FFT"));
    connect(aFFT, &QAction::triggered, this, &TMLS::FFTExecute);
    aSmoothFFT = new QAction(QStringLiteral("Smooth FFT"), this);
    aSmoothFFT->setObjectName(QStringLiteral("SmoothFFT"));
    connect(aSmoothFFT, &QAction::triggered, this, &TMLS::SmoothFFTExecute);
    addAction(aFFT);
    addAction(aSmoothFFT);
    // The hand-over to the transfer-function view, unsmoothed or smoothed.
    for (QAction* action : {aFFT, aSmoothFFT}) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("tb") + action->objectName());
        button->setDefaultAction(action);
        bar->addWidget(button);
    }
    syncFftActions();
    enableEvaluation();
    Panel6 = new QLabel(QStringLiteral("MLS MODULE"), this);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    bar->addWidget(Panel6, 1);
    layout->addLayout(bar);
    buildQuickTraceBar(layout);

    auto* views = new QHBoxLayout;
    views->setSpacing(0);
    pBLeft = new TMlsPaintBox(
        "pBLeft", [this](QPainter& p, const QRect& r) { paintScale(p, r, false); }, this);
    pBLeft->setFixedWidth(50);
    pBTop32 = new TMlsPaintBox(
        "pBTop32", [this](QPainter& p, const QRect& r) { paintMain(p, r); }, this);
    pBTop32->setMinimumSize(200, 150);
    // A click on the view gives the window the keys (V, M and the macro keys).
    pBTop32->setFocusPolicy(Qt::ClickFocus);
    setFocusPolicy(Qt::StrongFocus);
    pbRight = new TMlsPaintBox(
        "pbRight", [this](QPainter& p, const QRect& r) { paintScale(p, r, true); }, this);
    pbRight->setFixedWidth(50);
    views->addWidget(pBLeft);
    views->addWidget(pBTop32, 1);
    views->addWidget(pbRight);
    buildOszi(views);
    // The side frame sits beside the views until the main window gives it its side panel.
    mlsframe = new Tmlsframe(*this, this);
    mlsframe->setFixedWidth(190);
    views->addWidget(mlsframe);
    layout->addLayout(views, 1);

    auto* lower = new QVBoxLayout;
    lower->setContentsMargins(50, 0, 50, 0);
    lower->setSpacing(0);
    pbMiddle = new TMlsPaintBox(
        "pbMiddle", [this](QPainter& p, const QRect& r) { paintTimeAxis(p, r); }, this);
    pbMiddle->setFixedHeight(25);
    pbUnten = new TMlsPaintBox(
        "pbUnten", [this](QPainter& p, const QRect& r) { paintOverview(p, r); }, this);
    pbUnten->setFixedHeight(100);
    lower->addWidget(pbMiddle);
    lower->addWidget(pbUnten);
    layout->addLayout(lower);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    constexpr int kWidths[8] = {20, 150, 100, 100, 160, 150, 154, 130};
    for (int i = 0; i < 8; ++i) {
        auto* panel = new TMlsStatusPanel(StatusBar1);
        StatusPanels[i] = panel;
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setMinimumWidth(kWidths[i]);
        // Sunken panels: the bar stays visible while its texts are empty.
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        // The first panel holds the lock; a click on any other shows the measurement's header.
        panel->OnClick =
            i == 0 ? std::function<void()>([this] { SetWindowEditable(!windowEditable_, true); })
                   : std::function<void()>([this] { INFO1Click(); });
        StatusBar1->addWidget(panel, i == 1 ? 1 : 0);
    }
    StatusPanels[0]->setAlignment(Qt::AlignCenter);
    StatusPanels[0]->setPixmap(lockPixmap(false));
    layout->addWidget(StatusBar1);

    progTimer = new QTimer(this);
    progTimer->setInterval(250);
    connect(progTimer, &QTimer::timeout, this, &TMLS::progressTick);
    StartTimer = new QTimer(this);
    StartTimer->setSingleShot(true);
    StartTimer->setInterval(2);
    connect(StartTimer, &QTimer::timeout, this, &TMLS::startMeasurement);
    connectViewMouse();
}

void TMLS::SetSidePanel(QWidget* panel) {
    sidePanel_ = panel;
    if (!panel || !panel->layout()) return;
    panel->layout()->addWidget(mlsframe);
    panel->layout()->addWidget(Foszi);
    mlsframe->setMinimumWidth(0);
    mlsframe->setMaximumWidth(QWIDGETSIZE_MAX);
    Foszi->setMinimumWidth(0);
    Foszi->setMaximumWidth(QWIDGETSIZE_MAX);
    mlsframe->LoadLayout();
    // Reparented widgets start hidden: the frame shows; the scope's frame follows the type.
    mlsframe->setVisible(MeasurementType != kMeasureOszi);
    Foszi->setVisible(MeasurementType == kMeasureOszi);
}

void TMLS::SetupModule() {
    Leaving = false;
    open_.store(true);
    const TGlobalSettings& g = GlobalSettings();
    // The header keeps the response the program measured last; only the rate and the edge
    // window come from here.
    CurrentMessInfo_.SampleRate = sampleRate_;
    CurrentMessInfo_.WindowShape = static_cast<std::uint8_t>(g.MLS.RoundWin & 0x7F);
    roundEdge_ = g.MLS.UseRoundWin;
    CurrentMessInfo_.EdgeWindowApplied = roundEdge_ ? 1 : 0;
    windowEditable_ = true;
    restoreBorders();
    RESETAVERAGES1->setChecked(g.Reg.AveragesReset);
    if (g.Reg.AveragesReset) averages_ = 1;
    aHighVertical->setChecked(g.Anzeige.MLSHighVertical);
    applyHighVertical();
    ShownType = -1;
    // The signal chosen last, kept in the settings; an unknown one is white MLS.
    MeasurementType = GlobalSettings().Messung.Art;
    if (MeasurementType < kMeasureWhiteMls || MeasurementType > kMeasureSweep)
        MeasurementType = kMeasureWhiteMls;
    runSettings_ = LoadMlsRunSettings();
    if (GetFFTSize() < 1) SetFFTSize(kDefaultFftSize);
    syncFftActions();
    // A pink sequence set longer than the buffers is cut to their length.
    if (mlsPink().Length() > kMaxSignalLength) mlsPink().SetLength(kMaxSignalLength);
    OsziSettings().Load();
    setupQuickTraces();
    enableEvaluation();
}

void TMLS::EnterModule() {
    CurrentMessInfo_.SampleRate = sampleRate_;
    aShowRE->setChecked(GlobalSettings().MLS.ShowRE);
    IRDisplay_.SetShowEdgeWindow(aShowRE->isChecked());
    aRepeatIT->setChecked(false);
    Panel6->setText(QStringLiteral("MLS MODULE"));
    SelectMeasurementType(MeasurementType);
}

void TMLS::LeaveModule() {
    Leaving = true;
    if (mlsframe) {
        mlsframe->ShowUserWindows(false);
        if (sidePanel_) mlsframe->SaveLayout();
    }
    StopOszi();
    if (measurementActive_) StopMeasurement();
    run_->EndThread();
    EndMeasuring();
    generator_.GeneratorOff();
    leaveQuickTraces();
    open_.store(false);
}

void TMLS::SelectMeasurementType(std::int32_t type) {
    if (type == ShownType) return;
    try {
        resetModeActions(false);
        MeasurementType = type;
        GlobalSettings().Messung.Art = type;
        ShownType = type;
        applyTypeLayout();
        const int index = cbMessModus->findData(type);
        if (index >= 0) cbMessModus->setCurrentIndex(index);
        std::string hint;
        switch (type) {
        case kMeasureWhiteMls:
            hint = MLSWhite().InfoText(sampleRate_);
            break;
        case kMeasurePinkMls:
            hint = mlsPink().InfoText(sampleRate_);
            break;
        case kMeasureMir:
            hint = MIR().InfoText(sampleRate_);
            break;
        case kMeasureOszi:
            hint = LanguageText(588);
            clearOsziBuffers();
            break;
        default:
            hint = SweepMess().InfoText(sampleRate_);
        }
        TBStart->setToolTip(text(hint));
        // Only the sweep plays a weighted stimulus.
        if (type != kMeasureSweep) StimulusWeightingType().store(0);
    } catch (...) {
        ReportError("Modusauswahl");
    }
}

void TMLS::StartSignal(std::int32_t type, bool fromMacro) {
    if (type == kMeasureOszi) {
        SelectMeasurementType(type);
        OsziExecute();
        return;
    }
    if (measurementActive_) {
        platform::PostMessage(Handle(), platform::WM_VIEWCMD, kMlsStop, 0);
        return;
    }
    if (!fromMacro) activeMacro_ = 0;
    // A plain start takes the user's settings of the signal; a macro brings its own.
    SelectMeasurementType(type);
    // A new header; the edge window is the window's, not the measurement's.
    const std::uint8_t shape = CurrentMessInfo_.WindowShape;
    CurrentMessInfo_ = EmptyMessInfo();
    CurrentMessInfo_.WindowShape = shape;
    CurrentMessInfo_.EdgeWindowApplied = roundEdge_ ? 1 : 0;
    CurrentMessInfo_.SampleRate = sampleRate_;
    CurrentMessInfo_.Mode = type;
    CurrentMessInfo_.DataType = kDataTimeSignal;
    // A macro's response carries the macro's smoothing.
    if (fromMacro) CurrentMessInfo_.Smoothing = macroEvaluation_.Smoothing;
    std::string caption;
    if (type == kMeasureWhiteMls || type == kMeasurePinkMls) {
        TSignalSettingsBase& s = type == kMeasureWhiteMls
                                     ? static_cast<TSignalSettingsBase&>(MLSWhite())
                                     : static_cast<TSignalSettingsBase&>(mlsPink());
        if (!fromMacro) {
            if (type == kMeasureWhiteMls)
                MLSWhite().Load(settingsFile_);
            else
                mlsPink().Load(settingsFile_);
        }
        CurrentMessInfo_.Count = s.Length();
        caption = type == kMeasureWhiteMls ? MLSWhite().InfoText(sampleRate_)
                                           : mlsPink().InfoText(sampleRate_);
        generator_.PrepareSequence(type == kMeasureWhiteMls ? kSignalMls : kSignalPinkMls,
                                   static_cast<std::int32_t>(std::lround(std::log2(s.Length()))));
    } else if (type == kMeasureMir) {
        if (!fromMacro) MIR().Load(settingsFile_);
        if (MIR().Sync()) generator_.GeneratorOff();
        CurrentMessInfo_.Count = MIR().Length();
        caption = MIR().InfoText(sampleRate_);
    } else if (type == kMeasureSweep) {
        if (!fromMacro) SweepMess().Load(settingsFile_);
        const TSweepMess& s = SweepMess();
        CurrentMessInfo_.Count = s.TotalLength();
        TSinus sweep{};
        sweep.Kind = kSignalSweep;
        sweep.F1 = s.Low();
        sweep.F2 = s.High();
        sweep.SweepLength = s.SweepLength();
        sweep.Period = s.TotalLength();
        sweep.SampleRate = sampleRate_;
        DesignStimulusWeighting(s.STIFilter());
        StimulusWeightingType().store(s.STIFilter());
        generator_.PrepareSweep(sweep);
        caption = s.InfoText(sampleRate_);
    } else {
        return;
    }
    IRDisplay_.Reset();
    enableEvaluation();
    IRDisplay_.SetCaption(caption);
    // A macro's name stays in panel 6 for its run.
    if (!fromMacro) setStatus(6, signalName(type));
    // The status before the run comes back when it ends.
    if (!measurementActive_) savedStatus_ = StatusPanels[1]->text().toStdString();
    setStatus(1, LanguageText(361));
    enableControls(false);
    measurementActive_ = true;
    TBStart->setChecked(true);
    StartTimer->start();
}

namespace {

// Loads the settings object of a signal type from a file.
bool loadSignal(std::int32_t type, const std::string& file) {
    switch (type) {
    case kMeasureWhiteMls:
        return MLSWhite().Load(file);
    case kMeasurePinkMls:
        return mlsPink().Load(file);
    case kMeasureMir:
        return MIR().Load(file);
    case kMeasureSweep:
        return SweepMess().Load(file);
    default:
        return false;
    }
}

} // namespace

bool TMLS::RunMacro(std::int32_t n, TZorMakro& macro) {
    if (measurementActive_ || !macro.Load(n)) return false;
    const std::int32_t type = macro.Modus();
    if (type != kMeasureWhiteMls && type != kMeasurePinkMls && type != kMeasureMir &&
        type != kMeasureSweep) {
        ReportError("Invalid Macro Measurement " + std::to_string(n));
        return false;
    }
    saveNoMacroState();
    if (n >= 3 && n <= 12) {
        // The program's value is what the exit saves; the file gets it at once as well.
        GlobalSettings().Makro.Mode = n;
        platform::IniFile(settingsFile_).WriteInteger("Makro", "Mode", n);
    }
    SaveSignalSettings(type, settingsFile_);
    loadSignal(type, macro.FileName());
    averageCount_ = 0;
    aRepeatIT->setChecked(macro.Endlos());
    CurrentMessInfo_.WindowShape = static_cast<std::uint8_t>(macro.FensterRE());
    SetFFTSizeById(macro.FFTSize());
    smoothFft_ = macro.FFTSize() > 98;
    if (macro.FestesFenster()) windowEditable_ = false;
    roundEdge_ = macro.RoundEdge();
    CurrentMessInfo_.EdgeWindowApplied = roundEdge_ ? 1 : 0;
    macroFftId_ = macro.FFTSize();
    macroWindow_ = macro.GetFenster();
    macroEvaluation_ = {};
    macroEvaluation_.Name = macro.GetName();
    macroEvaluation_.Smoothing = std::clamp(macro.Glaettung(), 0, 7);
    macroEvaluation_.PhaseCompensation = macro.PComp();
    if (macro.UseCal()) macroEvaluation_.CalFile = macro.GetCal();
    // The microphone correction belongs to the codes from 5 on (the smoothed evaluations).
    if (macro.UseMic() && macro.FFTSize() >= 5) macroEvaluation_.MicFile = macro.GetMic();
    macroSettingsPending_ = true;
    activeMacro_ = n;
    lastMacro_ = n;
    if (n > 2) updateUserMacroAction();
    run_->SetMacroUsed();
    setStatus(6, macro.GetName());
    StartSignal(type, true);
    return true;
}

void TMLS::startMeasurement() {
    TMlsRunSignal signal;
    signal.Type = MeasurementType;
    signal.N = CurrentMessInfo_.Count;
    signal.SampleRate = sampleRate_;
    signal.MacroRunning = activeMacro_ >= 1;
    switch (MeasurementType) {
    case kMeasureWhiteMls:
        signal.Averages = MLSWhite().Averages();
        break;
    case kMeasurePinkMls:
        signal.Averages = mlsPink().Averages();
        break;
    case kMeasureMir:
        signal.Averages = MIR().Averages();
        signal.MirSync = MIR().Sync();
        signal.WindowShape = MIR().WinID();
        break;
    default:
        signal.Averages = SweepMess().Averages();
    }
    if (GlobalSettings().Reg.AveragesReset) signal.Averages = 1;
    averages_ = std::max(1, signal.Averages);
    CurrentMessInfo_.DateTime = platform::Now();
    IRDisplay_.SetEdgeShape(aShowRE->isChecked() && roundEdge_ ? CurrentMessInfo_.WindowShape : 0);
    Progress = 0.0;
    setStatus(7, "0%");
    if (!run_->Start(signal, runSettings_)) {
        StopMeasurement();
        // After the stop, which gives panel 1 its text before the run back.
        setStatus(1, LanguageText(2920) + " " + std::to_string(signal.N));
        return;
    }
    progTimer->start();
}

void TMLS::forceOneAverage() {
    if (!GlobalSettings().Reg.AveragesReset) return;
    averages_ = 1;
    switch (MeasurementType) {
    case kMeasureWhiteMls:
        MLSWhite().SetAverages(1);
        break;
    case kMeasurePinkMls:
        mlsPink().SetAverages(1);
        break;
    case kMeasureMir:
        MIR().SetAverages(1);
        break;
    default:
        break;
    }
}

void TMLS::StopMeasurement() {
    if (MLSStatus && MLSStatus->isVisible()) MLSStatus->AutoHideAfter(4000);
    try {
        Progress = -1.0;
        progTimer->stop();
        aRepeatIT->setChecked(false);
        StopOszi();
        run_->EndThread();
        // What the ended run still had to report is out of date: the run is over.
        {
            const std::lock_guard lock(reportLock_);
            reports_.clear();
        }
        hideLevelInfo();
        generator_.GeneratorOff();
        // The sweep stops using the bank before the bank is emptied.
        StimulusWeightingType().store(0);
        DesignStimulusWeighting(0);
        forceOneAverage();
        measurementActive_ = false;
        platform::PostMessage(Handle(), platform::WM_VIEWCMD, kMlsRequestPaint, 0);
        resetModeActions(false);
        endMacroRun();
        // A stopped run leaves no progress behind.
        setStatus(7, {});
        RestoreStatus();
    } catch (...) {
        ReportError("Stopp FFT, ID: 1");
    }
}

void TMLS::RestoreStatus() {
    setStatus(1, savedStatus_);
}

void TMLS::measurementFinished() {
    if (MLSStatus && MLSStatus->isVisible()) MLSStatus->AutoHideAfter(4000);
    // The run's last reports first: the status of the window comes after them.
    takeReports();
    forceOneAverage();
    // After a stop the thread's end still reports here; only a run that ended by itself is done.
    if (measurementActive_) setStatus(7, LanguageText(403));
    measurementActive_ = false;
    progTimer->stop();
    aRepeatIT->setChecked(false);
    TBStart->setChecked(false);
    enableControls(true);
    endMacroRun();
    RestoreStatus();
    EndMeasuring();
}

namespace {
// The borders' first-start values ("Start L" 200 and "Start R" a hundredth of the rate) are
// sample positions, time zero and 10 ms into the record; stored borders are microseconds.
std::int32_t microsecondsToSamples(std::int32_t us, std::int32_t rate) {
    return static_cast<std::int32_t>(std::lround(static_cast<double>(us) * rate / 1e6));
}
std::int32_t samplesToMicroseconds(std::int32_t samples, std::int32_t rate) {
    return static_cast<std::int32_t>(std::lround(static_cast<double>(samples) * 1e6 / rate));
}
} // namespace

void TMLS::restoreBorders() {
    const TGlobalSettings& g = GlobalSettings();
    const std::int32_t firstStartRight =
        static_cast<std::int32_t>(std::lround(sampleRate_ / 100.0));
    // The first start's right border is a hundredth of the rate the settings were made at, which
    // need not be the rate the driver runs at now (a rate changed before the first measurement).
    const bool firstStartPair =
        g.Reg.StartL == kIRPreRoll &&
        std::any_of(std::begin(platform::kStandardSampleRates),
                    std::end(platform::kStandardSampleRates),
                    [&](int rate) { return g.Reg.StartR == std::lround(rate / 100.0); });
    if (firstStartPair) {
        LeftBorder_ = kIRPreRoll;
        RightBorder_ = kIRPreRoll + firstStartRight;
    } else {
        LeftBorder_ = std::max(0, microsecondsToSamples(g.Reg.StartL, sampleRate_));
        RightBorder_ = microsecondsToSamples(g.Reg.StartR, sampleRate_);
    }
    // Nothing usable stored: the first 100 ms after time zero.
    if (RightBorder_ <= LeftBorder_) {
        LeftBorder_ = 0;
        RightBorder_ = kIRPreRoll + sampleRate_ / 10;
    }
    clampBordersToResponse();
}

void TMLS::clampBordersToResponse() {
    if (!IRDisplay_.HasData()) return;
    const std::int32_t n = IRDisplay_.Length();
    RightBorder_ = std::min(RightBorder_, n);
    if (LeftBorder_ >= RightBorder_) LeftBorder_ = std::max(0, RightBorder_ - 1);
    CurrentMessInfo_.EvalDelay = LeftBorder_ - kIRPreRoll;
}

void TMLS::EndMeasuring() {
    try {
        TGlobalSettings& g = GlobalSettings();
        g.Reg.StartL = samplesToMicroseconds(LeftBorder_, sampleRate_);
        g.Reg.StartR = samplesToMicroseconds(RightBorder_, sampleRate_);
        g.MLS.ShowRE = aShowRE->isChecked();
    } catch (...) {
        ReportError("Error on Exit MLS, Code: 5");
    }
}

void TMLS::applyHighVertical() {
    // The tall view takes the height of the overview strip.
    if (pbUnten) pbUnten->setVisible(!aHighVertical->isChecked());
}

QColor TMLS::schemeColour(int n) const {
    return PlatformColour(scheme_.Color(n));
}

bool TMLS::ApplyTimeWindow(const TUserWindow& preset, std::int32_t fftSize) {
    (void)fftSize;
    windowEditable_ = true;
    const std::int32_t n = IRDisplay_.HasData() ? IRDisplay_.Length() : CurrentMessInfo_.Count;
    const TTimeWindowSamples w = ValidateTimeWindow(preset, n, sampleRate_);
    if (w.Problem == TimeWindowProblem::TooLong)
        setStatus(1, LanguageText(308));
    else if (w.Problem == TimeWindowProblem::Illegal)
        setStatus(1, preset.Name + ": Illegal values");
    bool fits = w.Problem == TimeWindowProblem::None;
    std::int32_t left = 0;
    std::int32_t right = 0;
    if (preset.SyncMode == 1) {
        const std::int32_t a = CurrentMessInfo_.Delay + kIRPreRoll;
        if (w.Start < a) {
            left = a - w.Start;
        } else {
            left = 1;
            fits = false;
        }
        right = a + w.Length;
    } else {
        left = w.Start; // mode 2 starts from the sync position, which stays 0
        right = left + w.Length;
    }
    if (left < 0) left = 0;
    if (n > 0 && right >= n) right = n - 1;
    LeftBorder_ = left;
    RightBorder_ = right;
    CurrentMessInfo_.EvalDelay = LeftBorder_ - kIRPreRoll;
    if (CurrentMessInfo_.DataType == kDataTimeSignal && !repeat_.load())
        platform::PostMessage(Handle(), platform::WM_VIEWCMD, kMlsRequestPaint, 0);
    return fits;
}

void TMLS::deliverMacroResult() {
    try {
        if (activeMacro_ > 0 && windowEditable_) {
            if (macroFftId_ >= 100) SetFFTSize(kDefaultFftSize);
            ApplyTimeWindow(macroWindow_, GetFFTSize());
            if (macroFftId_ == 101) RightBorder_ = LeftBorder_ + kDefaultFftSize;
            syncFftActions();
        }
    } catch (...) {
        ReportError("goToFFT");
    }
    HandResultToFFT();
}

namespace {
constexpr std::string_view kNoMacroSection = "No Makro";
constexpr std::int32_t kDefaultEdgeShape = 4;
} // namespace

bool TMLS::saveNoMacroState() {
    platform::IniFile ini(settingsFile_);
    bool ok = ini.WriteBool(kNoMacroSection, "FestesFenster", !windowEditable_);
    ok = ini.WriteInteger(kNoMacroSection, "Fenster RE", CurrentMessInfo_.WindowShape) && ok;
    ok = ini.WriteInteger(kNoMacroSection, "FensterStart", LeftBorder_) && ok;
    ok = ini.WriteInteger(kNoMacroSection, "FensterEnde", RightBorder_) && ok;
    ok = ini.WriteBool(kNoMacroSection, "Repeat", repeat_.load()) && ok;
    ok = ini.WriteBool(kNoMacroSection, "RoundWin", roundEdge_) && ok;
    if (!ok) ReportError("Failed to write default-settings to: " + settingsFile_);
    return ok;
}

void TMLS::restoreNoMacroState() {
    const platform::IniFile ini(settingsFile_);
    windowEditable_ = !ini.ReadBool(kNoMacroSection, "FestesFenster", false);
    CurrentMessInfo_.WindowShape = static_cast<std::uint8_t>(
        ini.ReadInteger(kNoMacroSection, "Fenster RE", kDefaultEdgeShape));
    LeftBorder_ = ini.ReadInteger(kNoMacroSection, "FensterStart", 200);
    RightBorder_ = ini.ReadInteger(kNoMacroSection, "FensterEnde", 9800);
    aRepeatIT->setChecked(ini.ReadBool(kNoMacroSection, "Repeat", false));
    roundEdge_ = ini.ReadBool(kNoMacroSection, "RoundWin", true);
}

void TMLS::endMacroRun() {
    if (activeMacro_ > 0) {
        loadSignal(MeasurementType, settingsFile_);
        restoreNoMacroState();
    }
    activeMacro_ = 0;
    aUserMakro->setChecked(false);
}

std::int32_t TMLS::LastUserMacro() const {
    const std::int32_t n = GlobalSettings().Makro.Mode;
    return n >= 3 && n <= 12 ? n : -1;
}

void TMLS::endMeasurementThread() {
    progTimer->stop();
    run_->EndThread();
}

void TMLS::resetModeActions(bool askThreadEnd) {
    if (Oszi->isChecked()) StopOszi();
    TBStart->setChecked(measurementActive_);
    enableControls(true);
    if (askThreadEnd && run_->Running())
        platform::PostMessage(Handle(), platform::WM_VIEWCMD, kMlsEndThread, 0);
}

void TMLS::stopGeneratorForMeasurement() {
    generator_.GeneratorOff();
    hideLevelInfo();
    StimulusWeightingType().store(0);
    DesignStimulusWeighting(0);
}

void TMLS::updateIRDisplays() {
    if (MeasurementType == kMeasureOszi) {
        scope_.Invalidate();
        pBTop32->update();
        return;
    }
    TMessInfo header = CurrentMessInfo_;
    header.DateTime = platform::Now();
    header.DataType = kDataTimeSignal;
    const std::string caption = IRDisplay_.GetHeader().Name.Get();
    header.Name.Set(caption);
    IRDisplay_.SetData(TMlsMeasurement::SharedBuffers().IRBuffer, header, &bufferMutex());
    if (IRDisplay_.HasData()) {
        CurrentMessInfo_.Delay = IRDisplay_.PeakIndex() - kIRPreRoll;
        CurrentMessInfo_.Inverted = IRDisplay_.Polarity() ? 0 : 1;
        // The time window stays where the user (or a macro) put it, within the response.
        clampBordersToResponse();
    }
    enableEvaluation();
}

void TMLS::enableEvaluation() {
    const bool data = IRDisplay_.HasData();
    aRoom->setEnabled(data);
    aSTI->setEnabled(data);
}

void TMLS::syncFftActions() {
    for (std::int32_t tag = kFftSizeTagFirst; tag <= kFftSizeTagLast; ++tag) {
        const std::int32_t size = FftSizeForTag(tag);
        QAction* action = fftSizeActions[tag - 1];
        action->setChecked(size == GetFFTSize());
        action->setText(
            QStringLiteral("FFT: %1k. %2 %3 Hz")
                .arg(size / 1024)
                .arg(text(LanguageText(805)))
                .arg(text(platform::FormatNumber(static_cast<double>(sampleRate_) / size, 15, 1))));
    }
    aFFT->setToolTip(text(FftHint(GetFFTSize(), sampleRate_)));
}

void TMLS::FftSizeClick(std::int32_t tag) {
    const std::int32_t size = FftSizeForTag(tag);
    if (size == 0) return;
    SetFFTSize(size);
    syncFftActions();
    FFTExecute();
}

bool TMLS::fitWindowToFft() {
    if (GetFFTSize() >= RightBorder_ - LeftBorder_) return true;
    MessageBoxRequest question;
    question.caption = LanguageText(10);
    question.text = LanguageText(11);
    question.icon = MessageIcon::Question;
    question.buttons = MessageButtons::YesNo;
    if (ShowMessageBox(question) != MessageAnswer::Yes) return false;
    RightBorder_ = LeftBorder_ + GetFFTSize();
    return true;
}

void TMLS::FFTExecute() {
    if (!IRDisplay_.HasData()) return;
    if (!fitWindowToFft()) return;
    averageCount_ = 0;
    smoothFft_ = false;
    HandResultToFFT();
}

void TMLS::SmoothFFTExecute() {
    if (!IRDisplay_.HasData()) return;
    SetFFTSize(kDefaultFftSize);
    syncFftActions();
    if (!fitWindowToFft()) return;
    requestPaint();
    averageCount_ = 0;
    smoothFft_ = true;
    activeMacro_ = 0;
    HandResultToFFT();
}

void TMLS::SmoothF1Execute() {
    if (windowEditable_ && IRDisplay_.HasData()) {
        LeftBorder_ = std::max<std::int32_t>(
            0, CurrentMessInfo_.Delay + kIRPreRoll -
                   static_cast<std::int32_t>(std::lround(sampleRate_ * 0.0004)));
        RightBorder_ = LeftBorder_ + kDefaultFftSize;
        requestPaint();
    }
    SmoothFFTExecute();
}

void TMLS::SMOOTH2Click() {
    const std::int32_t peak = CurrentMessInfo_.Delay + kIRPreRoll;
    LeftBorder_ = peak <= 20 ? 0 : peak - 20;
    RightBorder_ = LeftBorder_ + kDefaultFftSize;
    windowEditable_ = true;
    requestPaint();
}

bool TMLS::HandResultToFFT() {
    if (handingOver_) return false;
    handingOver_ = true;
    bool done = false;
    try {
        TFftHandOver block;
        {
            TMutexHold hold(&bufferMutex(), 500);
            if (hold.held()) {
                const std::vector<double>& ir = TMlsMeasurement::SharedBuffers().IRBuffer;
                const std::size_t n = std::min<std::size_t>(
                    ir.size(), static_cast<std::size_t>(std::max(0, IRDisplay_.Length())));
                done = BuildFftHandOver(std::span<const double>(ir.data(), n), LeftBorder_,
                                        RightBorder_, GetFFTSize(), roundEdge_, smoothFft_,
                                        CurrentMessInfo_.WindowShape & 0x7F, block);
            }
        }
        if (done) {
            if (GetFFTSize() > kMaxHandOverFftSize) SetFFTSize(kMaxHandOverFftSize);
            block.MinFrequency =
                activeMacro_ > 0 && MeasurementType == kMeasureSweep ? SweepMess().Low() : 0.0;
            if (activeMacro_ > 0) {
                block.Macro = macroEvaluation_;
                block.ApplyMacroSettings = macroSettingsPending_;
                macroSettingsPending_ = false;
            }
            handOver_ = std::move(block);
            ++handOverCount_;
            if (FftHandOverSink& sink = FftHandOverTarget()) sink(handOver_, CurrentMessInfo_);
        }
    } catch (...) {
        ReportError("Switch To FFT, ID: 2");
        done = false;
    }
    handingOver_ = false;
    return done;
}

std::int32_t TMLS::FftSize() const {
    return GetFFTSize();
}

TEvaluationParams TMLS::GetEvaluationParams() const {
    TEvaluationParams p;
    p.Left = LeftBorder_;
    p.Right = RightBorder_;
    p.PeakReference = CurrentMessInfo_.Delay + kIRPreRoll;
    p.SyncPosition = 0;
    p.Averages = averages_;
    p.SmoothFft = smoothFft_;
    return p;
}

std::string TMLS::GetDisplayInfo() const {
    if (!IRDisplay_.HasData()) return {};
    return IRDisplay_.DisplayName();
}

std::vector<double>& TMLS::IRBufferPointer() const {
    return TMlsMeasurement::SharedBuffers().IRBuffer;
}

void TMLS::SetBorders(std::int32_t left, std::int32_t right) {
    const std::int32_t n = IRDisplay_.Length();
    left = std::clamp(left, 0, std::max(0, n - 1));
    right = std::clamp(right, left + 1, std::max(left + 1, n));
    LeftBorder_ = left;
    RightBorder_ = right;
    requestPaint();
}

void TMLS::aRoomExecute() {
    if (!IRDisplay_.HasData()) return;
    try {
        TfRaum window(this);
        TMessInfo header = CurrentMessInfo_;
        header.Count = IRDisplay_.Length();
        header.Name.Set(IRDisplay_.GetHeader().Name.Get());
        if (!window.SetImpulseResponse(TMlsMeasurement::SharedBuffers().IRBuffer, &bufferMutex(),
                                       header))
            return;
        window.exec();
    } catch (...) {
        ReportError("MLS Room, ID: 1");
    }
}

void TMLS::aSTIExecute() {
    if (!IRDisplay_.HasData()) return;
    try {
        const std::int32_t n = IRDisplay_.Length();
        const std::vector<double>& buffer = TMlsMeasurement::SharedBuffers().IRBuffer;
        if (n < 1 || static_cast<std::size_t>(n) > buffer.size()) return;
        std::vector<double> copy;
        {
            TMutexHold hold(&bufferMutex(), 20000);
            if (!hold.held()) {
                ReportError("TO STI 1");
                return;
            }
            copy.assign(buffer.begin(), buffer.begin() + n);
        }
        TMessInfo header = IRDisplay_.GetHeader();
        header.Count = n;
        header.SampleRate = sampleRate_;
        TSTIWindow window(this);
        window.SetImpulseResponse(copy, header);
        window.exec();
    } catch (...) {
        ReportError("MLS STI, ID: 1");
    }
}

void TMLS::requestPaint() {
    pBTop32->update();
    pbUnten->update();
    pbMiddle->update();
    pBLeft->update();
    pbRight->update();
}

void TMLS::enableControls(bool enable) {
    cbMessModus->setEnabled(enable);
}

void TMLS::progressTick() {
    // A stopped audio engine delivers nothing more: the run ends instead of waiting forever.
    if (!AudioDriverRunning()) {
        progTimer->stop();
        if (measurementActive_) StopMeasurement();
        return;
    }
    if (Progress >= 1.0) {
        // Full; the timer only goes on watching the engine while the run lasts.
        if (!measurementActive_) progTimer->stop();
        return;
    }
    Progress += run_->ProgressStep();
    if (Progress >= 1.0) {
        Progress = 1.0;
        setStatus(7, LanguageText(403));
        if (!measurementActive_) progTimer->stop();
        return;
    }
    setStatus(7, std::to_string(std::lround(Progress * 100.0)) + "%");
}

void TMLS::RestartProgress() {
    queueReport({WorkerReport::Kind::RestartProgress, 0, {}});
}

void TMLS::queueReport(WorkerReport report) {
    {
        const std::lock_guard lock(reportLock_);
        reports_.push_back(std::move(report));
    }
    if (QThread::currentThread() == thread())
        takeReports();
    else
        QMetaObject::invokeMethod(this, "takeReports", Qt::QueuedConnection);
}

void TMLS::takeReports() {
    std::vector<WorkerReport> taken;
    {
        const std::lock_guard lock(reportLock_);
        taken.swap(reports_);
    }
    for (const WorkerReport& r : taken) {
        switch (r.kind) {
        case WorkerReport::Kind::Status:
            setStatus(r.panel, r.text);
            break;
        case WorkerReport::Kind::LevelProblem:
            showLevelProblem(r.text);
            break;
        case WorkerReport::Kind::RestartProgress:
            Progress = 0.0;
            progTimer->start();
            setStatus(1, LanguageText(361));
            break;
        }
    }
}

void TMLS::setStatus(std::int32_t panel, const std::string& s) {
    if (panel >= 0 && panel < 8) StatusPanels[panel]->setText(text(s));
    // Repeated measurements keep their status lines in the status window when it is wanted.
    if (panel == 1 && repeat_.load() && measurementActive_ && GlobalSettings().Reg.StatusAn &&
        !s.empty()) {
        ShowStatusWindow();
        MLSStatus->AddLine(s);
    }
}

void TMLS::ShowStatusWindow() {
    if (!MLSStatus) MLSStatus = new TMLSStatus(window());
    if (MLSStatus->isVisible()) return;
    // At the top right of the view, clear of the menus and toolbars above it, on the screen.
    const QRect view(pBTop32->mapToGlobal(QPoint(0, 0)), pBTop32->size());
    QRect r(QPoint(0, 0), MLSStatus->size());
    r.moveTopRight(view.topRight() + QPoint(-kStatusWindowInset, kStatusWindowInset));
    if (r.left() < view.left()) r.moveLeft(view.left());
    if (const QScreen* screen = pBTop32->screen()) {
        const QRect free = screen->availableGeometry();
        r.moveLeft(
            std::clamp(r.left(), free.left(), std::max(free.left(), free.right() - r.width())));
        r.moveTop(
            std::clamp(r.top(), free.top(), std::max(free.top(), free.bottom() - r.height())));
    }
    MLSStatus->move(r.topLeft());
    MLSStatus->show();
}

void TMLS::ShowStatus(std::int32_t panel, const std::string& s) {
    queueReport({WorkerReport::Kind::Status, panel, s});
}

void TMLS::ShowLevelProblem(const std::string& s) {
    queueReport({WorkerReport::Kind::LevelProblem, 0, s});
}

void TMLS::showLevelProblem(const std::string& s) {
    levelText_ = s;
    if (s.empty()) {
        hideLevelInfo();
        return;
    }
    setStatus(1, s);
    // A report that arrives after the run has ended shows nothing.
    if (!LevelInfo || !run_->Running()) return;
    const QString message = text(s);
    LevelInfo->ShowText(message, message.contains('\n') ? 2 : 1);
    LevelInfo->show();
    LevelInfo->raise();
}

void TMLS::hideLevelInfo() {
    if (LevelInfo) LevelInfo->hide();
}

std::int32_t TMLS::displayMode() const {
    const int index = cbShowMain->currentIndex();
    return index >= 0 && index < 4 ? kShowModes[index] : kIRLinear;
}

platform::MessageResult TMLS::handleViewCommand(platform::MessageId msg, platform::WParam code,
                                                platform::LParam) {
    if (msg != platform::WM_VIEWCMD) return 0;
    try {
        if (Leaving && code != kMlsStop && code != kMlsFinished && code != kMlsEndThread &&
            code != kMlsStopGenerator && code != kMlsResetActions && code != kMlsDoneNoRepeat &&
            code != kMlsRepaintScales)
            return 0;
        switch (code) {
        case kMlsStop:
            StopMeasurement();
            break;
        case kMlsLeave:
            LeaveModule();
            break;
        case kMlsFinished:
            measurementFinished();
            break;
        case kMlsHandOver:
            deliverMacroResult();
            break;
        case kMlsRepaintMain:
            pBTop32->update();
            break;
        case kMlsStartAgain:
            if (measurementActive_) StartTimer->start();
            break;
        case kMlsRequestPaint:
            requestPaint();
            break;
        case kMlsUpdateDisplays:
            updateIRDisplays();
            break;
        case kMlsRepaintOverview:
            pbUnten->update();
            break;
        case kMlsEndThread:
            endMeasurementThread();
            break;
        case kMlsStopGenerator:
            stopGeneratorForMeasurement();
            break;
        case kMlsResetActions:
            resetModeActions(false);
            break;
        case kMlsDoneNoRepeat:
            stopGeneratorForMeasurement();
            resetModeActions(false);
            break;
        case kMlsRepaintScales:
            pBLeft->update();
            pbRight->update();
            break;
        default:
            break;
        }
    } catch (...) {
        ReportError("MLS Notify " + std::to_string(code));
    }
    return 0;
}

void TMLS::keyPressEvent(QKeyEvent* event) {
    const std::uint16_t key = platform::VirtualKeyOf(*event);
    if (key != 0 && HandleKeyDown(key, platform::ShiftStateFromQt(event->modifiers())) == 0) return;
    QWidget::keyPressEvent(event);
}

// ---- painting -------------------------------------------------------------------------------

double TMLS::PeakColumn() const {
    if (!IRDisplay_.HasData()) return -1.0;
    return SampleToPixel(IRDisplay_.PeakIndex(), LeftBorder_, RightBorder_, pBTop32->width());
}

void TMLS::paintMain(QPainter& p, const QRect& r) {
    if (MeasurementType == kMeasureOszi) {
        paintScope(p, r);
        return;
    }
    p.fillRect(r, schemeColour(1));
    p.setPen(schemeColour(3));
    for (int i = 1; i < 8; ++i)
        p.drawLine(0, i * r.height() / 8, r.width(), i * r.height() / 8);
    if (!IRDisplay_.HasData() || RightBorder_ <= LeftBorder_) return;
    IRDisplay_.SetVisibleFlag(true);
    IRDisplay_.SetShowEdgeWindow(aShowRE->isChecked());
    const TImpulseTimeGrid grid =
        ImpulseTimeGrid(LeftBorder_, RightBorder_, sampleRate_, r.width(), kIRPreRoll);
    for (double x = grid.GridOffsetPx; x < r.width() && grid.GridStepPx > 0.5; x += grid.GridStepPx)
        p.drawLine(QPointF(x, 0), QPointF(x, r.height()));
    std::vector<TCurveVertex> vertices;
    IRDisplay_.Curve(displayMode(), LeftBorder_, RightBorder_ + 1, r.width(), r.height(), vertices);
    if (vertices.size() < 2) return;
    QPainterPath path(QPointF(vertices[0].x, vertices[0].y));
    for (std::size_t i = 1; i < vertices.size(); ++i)
        path.lineTo(vertices[i].x, vertices[i].y);
    DrawQuickTraces(p, r, quickTraces_, LeftBorder_, RightBorder_ + 1);
    p.setRenderHint(QPainter::Antialiasing);
    TIRDisplay& second = IRDisplayLatch();
    if (secondShown_ && second.HasData()) {
        // The second response in its own colour, over the same samples.
        std::vector<TCurveVertex> v2;
        second.Curve(displayMode(), LeftBorder_, RightBorder_ + 1, r.width(), r.height(), v2);
        if (v2.size() >= 2) {
            QPainterPath path2(QPointF(v2[0].x, v2[0].y));
            for (std::size_t i = 1; i < v2.size(); ++i)
                path2.lineTo(v2[i].x, v2[i].y);
            p.setPen(QPen(schemeColour(12), std::max(1, GlobalSettings().Anzeige.SWRTAIR)));
            p.drawPath(path2);
        }
    }
    p.setPen(QPen(schemeColour(2), std::max(1, GlobalSettings().Anzeige.SWRTAIR)));
    p.drawPath(path);
    paintMarkersAndCursor(p, r);
    updatePanel6();
    p.setPen(schemeColour(4));
    p.drawText(r.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop,
               text(IRDisplay_.Title(displayMode())));
    if (secondShown_ && second.HasData()) {
        p.setPen(schemeColour(12));
        p.drawText(r.adjusted(6, 20, -6, -4), Qt::AlignLeft | Qt::AlignTop,
                   text(second.DisplayName()));
    }
}

// ---- quick impulse traces ------------------------------------------------------------------

void TMLS::buildQuickTraceBar(QVBoxLayout* layout) {
    TQuickTraceWindowLink link;
    link.mainDisplay = [this]() -> const TIRDisplay& { return IRDisplay_; };
    link.header = [this] { return CurrentMessInfo_; };
    link.displayMode = [this] { return displayMode(); };
    link.timeFileFolder = [] { return GlobalSettings().Dateien.TimeFiles; };
    link.repaint = [this] { requestPaint(); };
    tbQT = new TQuickTraceBar(quickTraces_, std::move(link), this);
    layout->addWidget(tbQT);
}

void TMLS::setupQuickTraces() {
    const TGlobalSettings& s = GlobalSettings();
    const std::string dataDir = platform::ExtractFileDir(settingsFile_);
    quickTraces_.SetFolder(QuickImpulseFolder(dataDir, s.Dateien.TraceDirUpdate, s.Dateien.Traces));
    tbQT->LoadTraces();
}

void TMLS::leaveQuickTraces() {
    try {
        quickTraces_.SaveOnLeave();
    } catch (...) {
        ReportError("Exiting MLS");
    }
}

void TMLS::ClearQuickTrace(std::int32_t n) {
    if (n >= 1 && n <= kQuickImpulseSlots) tbQT->ClearMainQuickTrace(n);
}

void TMLS::SetProject(TPro* project) {
    tbQT->SetProject(project, 0);
}

void TMLS::paintOverview(QPainter& p, const QRect& r) {
    p.fillRect(r, schemeColour(1));
    if (!IRDisplay_.HasData()) return;
    const std::int32_t n = IRDisplay_.Length();
    std::vector<TCurveVertex> vertices;
    IRDisplay_.Curve(kIRLinear, 0, n, r.width(), r.height(), vertices);
    if (vertices.size() >= 2) {
        QPainterPath path(QPointF(vertices[0].x, vertices[0].y));
        for (std::size_t i = 1; i < vertices.size(); ++i)
            path.lineTo(vertices[i].x, vertices[i].y);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(schemeColour(2), 1.0));
        p.drawPath(path);
    }
    const double x0 = SampleToPixel(LeftBorder_, 0, n, r.width());
    const double x1 = SampleToPixel(RightBorder_, 0, n, r.width());
    p.fillRect(QRectF(x0, 0, std::max(1.0, x1 - x0), r.height()), kViewShade);
}

void TMLS::paintTimeAxis(QPainter& p, const QRect& r) {
    p.fillRect(r, palette().window());
    if (!IRDisplay_.HasData() || RightBorder_ <= LeftBorder_) return;
    const TImpulseTimeGrid grid =
        ImpulseTimeGrid(LeftBorder_, RightBorder_, sampleRate_, r.width(), kIRPreRoll);
    if (grid.GridStepPx < 1.0) return;
    p.setPen(palette().windowText().color());
    int i = 0;
    for (double x = grid.GridOffsetPx; x < r.width(); x += grid.GridStepPx, ++i) {
        p.drawLine(QPointF(x, 0), QPointF(x, 5));
        const double ms = grid.GridFirstMs + i * grid.GridStepMs;
        if (i % 2 != 0) continue;
        // Centred on its line, but kept whole inside the strip at both ends.
        const QString label = QString::number(ms, 'g', 4) + QStringLiteral(" ms");
        const double w = QFontMetricsF(p.font()).horizontalAdvance(label) + 2.0;
        const double left = std::clamp(x - w / 2.0, 0.0, std::max(0.0, r.width() - w));
        p.drawText(QRectF(left, 6, w, r.height() - 6), Qt::AlignHCenter | Qt::AlignTop, label);
    }
}

void TMLS::paintScale(QPainter& p, const QRect& r, bool right) {
    p.fillRect(r, palette().window());
    p.setPen(palette().windowText().color());
    if (MeasurementType == kMeasureOszi) {
        PaintOsziScale(p, r, right);
        return;
    }
    // Each scale keeps its own unit (0 dB, 1 percent); a click switches it.
    const auto& a = GlobalSettings().Anzeige;
    const bool linear = (right ? a.IRShowModeRight : a.IRShowModeLeft) == 1;
    const Qt::Alignment align = (right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    for (int i = 0; i <= 8; ++i) {
        const int y = i * r.height() / 8;
        const QString label = linear ? QString::number(100 - 25 * i) + QStringLiteral("%")
                                     : QString::number(-10 * i) + QStringLiteral("dB");
        p.drawLine(right ? 0 : r.width() - 4, y, right ? 4 : r.width(), y);
        const int labelY = std::clamp(y, 8, r.height() - 8); // the end labels stay inside
        p.drawText(QRect(right ? 6 : 0, labelY - 8, r.width() - 8, 16), align, label);
    }
}

// ---- mode -----------------------------------------------------------------------------------

TMlsMode::TMlsMode(QWidget* area, std::unique_ptr<TMlsGeneratorControl> generator,
                   std::string settingsFile, std::int32_t sampleRate, TPro* project,
                   QWidget* snapOn)
    : area_(area), snapOn_(snapOn), generator_(std::move(generator)),
      settingsFile_(std::move(settingsFile)), sampleRate_(sampleRate), project_(project) {}

TMlsMode::~TMlsMode() {
    delete window_.data();
}

void TMlsMode::Open() {
    window_ = new TMLS(*generator_, settingsFile_, sampleRate_, area_);
    if (area_ && area_->layout()) area_->layout()->addWidget(window_);
    if (snapOn_) window_->SetSidePanel(snapOn_);
    window_->SetupModule();
    if (project_) window_->SetProject(project_);
    window_->SetRecentLists(timeFiles_, timeMenu_.get(), secondFiles_, secondMenu_.get());
    window_->EnterModule();
    window_->show();
}

void TMlsMode::SetRecentLists(TTBMRUList* timeFiles, std::unique_ptr<TTBMRUSource> timeMenu,
                              TTBMRUList* secondFiles, std::unique_ptr<TTBMRUSource> secondMenu) {
    if (window_) window_->SetRecentLists(nullptr, nullptr, nullptr, nullptr);
    timeFiles_ = timeFiles;
    secondFiles_ = secondFiles;
    timeMenu_ = std::move(timeMenu);
    secondMenu_ = std::move(secondMenu);
    if (window_)
        window_->SetRecentLists(timeFiles_, timeMenu_.get(), secondFiles_, secondMenu_.get());
}

void TMlsMode::RequestStop() {
    if (window_) platform::PostMessage(window_->Handle(), platform::WM_VIEWCMD, kMlsLeave, 0);
}

bool TMlsMode::Busy() const {
    return window_ && window_->ModuleOpen();
}

void TMlsMode::Close() {
    if (window_) window_->hide();
}

bool TMlsMode::KeyDown(std::uint16_t key, int shift) {
    return window_ && window_->isVisible() && window_->HandleKeyDown(key, shift) == 0;
}

void TMlsMode::Hide() {
    if (window_) window_->hide();
}

} // namespace quorvel
