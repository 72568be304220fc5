#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_text.h"
#include "platform/qt/virtual_keys.h"

#include "audio/audio_control.h"
#include "core/colour_contrast.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/mru_list.h"
#include "core/program_constants.h"
#include "core/ui/help_window.h"
#include "core/ui/small_dialogs.h"
#include "dsp/stimulus_weighting.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/display_widgets.h"
#include "mls/ir_view_layout.h"
#include "mls/macro_snapshot.h"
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
#include "platform/sync/mutex.h"
#include "room/ui/room_window.h"
#include "room/ui/sti_window.h"
#include "toolbars/tb_mru_item.h"
#include "toolbars/ui/tb_action_mirror.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_image_list.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_view_control.h"
#include "traces/markers.h"

#include <QAction>
#include <QApplication>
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
#include <QSignalBlocker>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quorvel {

using mls_window_text::signalName;
using mls_window_text::text;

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

// The help context of the window (its page in the help).
constexpr int kMlsWindowHelpContext = 1100;

// The display modes of the main view in the order of the combo: linear, logarithmic, ETC,
// Schroeder.
constexpr std::int32_t kShowModes[] = {kIRLinear, kIRLog, kIREtc, kIRDecay, kIRNone};
constexpr int kShowModeTexts[] = {2132, 2133, 2134, 2135, 135};

// The combo entry of a stored mode number; an unknown number shows as linear.
int showModeIndex(std::int32_t mode) {
    const auto* at = std::find(std::begin(kShowModes), std::end(kShowModes), mode);
    return at == std::end(kShowModes) ? 0 : static_cast<int>(at - std::begin(kShowModes));
}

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
    // The docks, the menu bar's included, and the toolbars in them draw their faces in the form
    // colour with its text, the scheme's or the system's, as the other measurement windows do:
    // the scheme's text on the desktop's light face could hardly be read. Set on the bars too, so
    // that a bar floated out keeps them.
    {
        const QPalette system = QApplication::palette();
        const QColor form = scheme_.UseSkin ? schemeColour(23) : system.color(QPalette::Button);
        const QColor text =
            scheme_.UseSkin ? readableColour(24, 23) : system.color(QPalette::ButtonText);
        for (TTBDock* dock : {MenuDock, Labdock, mlsDockbottom}) {
            ApplyFaceColours(*dock, form, text);
            for (TTBToolbar* bar : dock->findChildren<TTBToolbar*>())
                ApplyFaceColours(*bar, form, text);
        }
    }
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
    // F1 anywhere in the window shows its page, as its form names it.
    SetHelpContext(this, kMlsWindowHelpContext);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildMenus(layout);
    buildTopBars(layout);
    buildQuickTraceBar();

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

    auto* axis = new QHBoxLayout;
    axis->setContentsMargins(50, 0, 50, 0);
    pbMiddle = new TMlsPaintBox(
        "pbMiddle", [this](QPainter& p, const QRect& r) { paintTimeAxis(p, r); }, this);
    pbMiddle->setFixedHeight(25);
    axis->addWidget(pbMiddle);
    layout->addLayout(axis);
    // The overview strip between its level scales.
    auto* strip = new QHBoxLayout;
    strip->setSpacing(0);
    pbUnten = new TMlsPaintBox(
        "pbUnten", [this](QPainter& p, const QRect& r) { paintOverview(p, r); }, this);
    for (const bool right : {false, true}) {
        auto* scale = new TMlsPaintBox(
            right ? "pbUntenRight" : "pbUntenLeft",
            [this, right](QPainter& p, const QRect& r) { paintStripScale(p, r, right); }, this);
        scale->setFixedSize(50, 100);
        (right ? pbUntenRight : pbUntenLeft) = scale;
    }
    pbUnten->setFixedHeight(100);
    strip->addWidget(pbUntenLeft);
    strip->addWidget(pbUnten, 1);
    strip->addWidget(pbUntenRight);
    layout->addLayout(strip);
    buildLiveBar(layout);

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

// The top dock with the evaluation bar, the user-macro bar and the measurement bar, and below it
// the header with the display mode of the main view and the window's status text. The window's
// actions stay its actions; the items follow them.
void TMLS::buildTopBars(QVBoxLayout* layout) {
    EnsureToolbarLibrary();
    Labdock = new TTBDock(this, dpTop);
    Labdock->setObjectName(QStringLiteral("Labdock"));

    aRepeatIT = new QAction(text(LanguageText(3110)), this);
    aRepeatIT->setToolTip(text(LanguageText(649)));
    aRepeatIT->setObjectName(QStringLiteral("aRepeatIT"));
    aRepeatIT->setCheckable(true);
    connect(aRepeatIT, &QAction::toggled, this, [this](bool on) { repeat_.store(on); });
    aRoom = new QAction(text(LanguageText(1345)), this);
    aRoom->setObjectName(QStringLiteral("aRoom"));
    connect(aRoom, &QAction::triggered, this, &TMLS::aRoomExecute);
    aSTI = new QAction(text(LanguageText(3112)), this);
    aSTI->setToolTip(text(LanguageText(684)));
    aSTI->setObjectName(QStringLiteral("aSTI"));
    connect(aSTI, &QAction::triggered, this, &TMLS::aSTIExecute);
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
    RESETAVERAGES1->setToolTip(text(LanguageText(3114)));
    connect(RESETAVERAGES1, &QAction::triggered, this, [this](bool on) {
        // Kept at once, so that a crash does not lose it.
        GlobalSettings().Reg.AveragesReset = on;
        platform::Registry reg;
        if (reg.OpenKey(VersionKey(), true)) reg.WriteBool("Averages Reset", on);
        ShowAverages();
    });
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
    aFFT = new QAction(text(LanguageText(58)), this);
    aFFT->setObjectName(QStringLiteral("FFT"));
    connect(aFFT, &QAction::triggered, this, &TMLS::FFTExecute);
    aSmoothFFT = new QAction(text(LanguageText(3113)), this);
    aSmoothFFT->setObjectName(QStringLiteral("SmoothFFT"));
    connect(aSmoothFFT, &QAction::triggered, this, &TMLS::SmoothFFTExecute);
    addAction(aFFT);
    addAction(aSmoothFFT);

    buildFileBar();

    // The evaluation bar: the hand-over to the transfer-function view, unsmoothed or smoothed,
    // each with its menu, the STI and room windows and the edge window drawn over the response.
    TBToolbar6 = makeBar("TBToolbar6", 3380, 0);
    buildEvaluationMenus();
    labSTI = addLinked(TBToolbar6->Items(), aSTI, "labSTI");
    tbRoom = addLinked(TBToolbar6->Items(), aRoom, "tbRoom");
    tbShowRE = addLinked(TBToolbar6->Items(), aShowRE, "tbShowRE");

    // The user macros.
    TBToolbar7 = makeBar("TBToolbar7", 3381, 0);
    buildUserMacroAction(TBToolbar7->Items());

    // The measurement: repeat, the signal, Start and the averages of the next measurement.
    tbLabMode = makeBar("tbLabMode", 3382, 0);
    tbRepeat = addLinked(tbLabMode->Items(), aRepeatIT, "tbRepeat");
    cbMessModus = new QComboBox(tbLabMode->ClientWidget());
    cbMessModus->setObjectName(QStringLiteral("cbMessModus"));
    cbMessModus->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    UseSchemeComboItems(*cbMessModus);
    for (std::int32_t type :
         {kMeasureWhiteMls, kMeasurePinkMls, kMeasureMir, kMeasureSweep, kMeasureOszi})
        cbMessModus->addItem(text(signalName(type)), type);
    connect(cbMessModus, &QComboBox::activated, this,
            [this](int index) { SelectMeasurementType(cbMessModus->itemData(index).toInt()); });
    AddControl(tbLabMode->Items(), cbMessModus);
    TBStart = tbLabMode->Items().AddNew<TTBItem>();
    TBStart->SetName("TBStart");
    TBStart->SetCaption(LanguageText(3111));
    // The item shows the state; the measurement decides it.
    TBStart->OnClick = [this](TTBCustomItem&) { StartSignal(MeasurementType); };
    tbAverages = addLinked(tbLabMode->Items(), RESETAVERAGES1, "tbAverages");
    // Controls placed after their items were made rank in display order again.
    tbLabMode->View().RebuildViewers();

    buildInfoBar();
    // Left to right in the order they were made.
    for (TTBToolbar* bar : {TBToolbar5, TBToolbar6, TBToolbar7, tbLabMode, TBToolbar4}) {
        bar->SetCurrentDock(Labdock);
        bar->SetDefaultDock(Labdock);
    }
    layout->addWidget(Labdock);
    syncFftActions();
    enableEvaluation();

    // The header: the display mode of the main view and the window's status text.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 2, 4, 2);
    // Each display mode combo keeps its choice in the settings, as a mode number.
    // The second response's combo has a fifth entry that does not draw it.
    const auto showCombo = [this, header](const char* name, std::int32_t& stored, int entries) {
        auto* combo = new QComboBox(this);
        combo->setObjectName(QString::fromLatin1(name));
        UseSchemeComboItems(*combo);
        for (int i = 0; i < entries; ++i)
            combo->addItem(text(LanguageText(kShowModeTexts[i])));
        combo->setCurrentIndex(std::min(showModeIndex(stored), entries - 1));
        connect(combo, &QComboBox::currentIndexChanged, this, [this, &stored, entries](int index) {
            stored = kShowModes[std::clamp(index, 0, entries - 1)];
            requestPaint();
        });
        header->addWidget(combo);
        return combo;
    };
    cbShowMain = showCombo("cbShowMain", GlobalSettings().Anzeige.ShowModeIRMain, 4);
    cbShowLatch = showCombo("cbShowLatch", GlobalSettings().Anzeige.ShowModeIRSecond, 5);
    refreshShowLatch();
    Panel6 = new QLabel(text(LanguageTextOr(3969, "MLS MODULE")), this);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    header->addWidget(Panel6, 1);
    layout->addLayout(header);
}

void TMLS::SetSidePanel(QWidget* panel) {
    sidePanel_ = panel;
    if (!panel || !panel->layout()) return;
    panel->layout()->addWidget(mlsframe);
    panel->layout()->addWidget(Foszi);
    // The side panel grows to the widest caption, so that no caption is cut (German ones are
    // long).
    mlsframe->setMinimumWidth(mlsframe->CaptionWidth());
    mlsframe->setMaximumWidth(QWIDGETSIZE_MAX);
    Foszi->setMinimumWidth(0);
    Foszi->setMaximumWidth(QWIDGETSIZE_MAX);
    mlsframe->LoadLayout();
    // Reparented widgets start hidden: the frame shows; the scope's frame follows the type.
    mlsframe->setVisible(MeasurementType != kMeasureOszi);
    Foszi->setVisible(MeasurementType == kMeasureOszi);
}

void TMLS::HideWithSideFrames() {
    hide();
    if (!sidePanel_) return;
    mlsframe->hide();
    Foszi->hide();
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
    // The side frame's buttons show the state the window starts in.
    mlsframe->SetRoundEdge(roundEdge_);
    SetWindowEditable(true, true);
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
    if (GetFFTSize() < 1) SetFFTSize(kDefaultFftSize);
    syncFftActions();
    // A pink sequence set longer than the buffers is cut to their length.
    if (mlsPink().Length() > kMaxSignalLength) mlsPink().SetLength(kMaxSignalLength);
    OsziSettings().Load();
    setupQuickTraces();
    enableEvaluation();
    loadToolbarLayout();
    SetToolbarStyle(ZORGUI ? ZORGUI->MenuStyle() : 1);
    showLineWidth();
}

void TMLS::EnterModule() {
    CurrentMessInfo_.SampleRate = sampleRate_;
    aShowRE->setChecked(GlobalSettings().MLS.ShowRE);
    IRDisplay_.SetShowEdgeWindow(aShowRE->isChecked());
    aRepeatIT->setChecked(false);
    SelectMeasurementType(MeasurementType);
    // After the choice of the signal, which clears the header.
    Panel6->setText(text(LanguageTextOr(3969, "MLS MODULE")));
}

void TMLS::LeaveModule() {
    Leaving = true;
    saveToolbarLayout();
    if (mlsframe) {
        mlsframe->ShowUserWindows(false);
        if (sidePanel_) mlsframe->SaveLayout();
    }
    StopOszi();
    if (measurementActive_) StopMeasurement();
    run_->EndThread();
    EndMeasuring();
    generator_.GeneratorOff();
    generator_.GiveBack();
    leaveQuickTraces();
    open_.store(false);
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
    showOverviewStrip();
}

void TMLS::showOverviewStrip() {
    if (!pbUnten) return;
    const bool shown =
        MeasurementType != kMeasureOszi && !(aHighVertical && aHighVertical->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(pbUntenLeft), static_cast<QWidget*>(pbUnten),
                       static_cast<QWidget*>(pbUntenRight)})
        w->setVisible(shown);
}

QColor TMLS::schemeColour(int n) const {
    return PlatformColour(scheme_.Color(n));
}

QColor TMLS::readableColour(int text, int background) const {
    return PlatformColour(ReadableSchemeText(scheme_.Color(text), scheme_.Color(background)));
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
    for (TTBCustomItem* item : runLockedItems_)
        item->SetEnabled(enable);
    if (mlsframe) mlsframe->EnableTools(enable);
    if (enable) {
        enableEvaluation();
        return;
    }
    aSTI->setEnabled(false);
    aRoom->setEnabled(false);
    for (TTBCustomItem* item : saveItems_)
        item->SetEnabled(false);
    evaluationHeld_ = true;
    updateToolStates();
}

std::int32_t TMLS::displayMode() const {
    const int index = cbShowMain->currentIndex();
    return index >= 0 && index < 4 ? kShowModes[index] : kIRLinear;
}

std::int32_t TMLS::secondDisplayMode() const {
    const int index = cbShowLatch->currentIndex();
    return index >= 0 && index < 5 ? kShowModes[index] : kIRLinear;
}

void TMLS::refreshShowLatch() {
    const QSignalBlocker quiet(cbShowLatch);
    cbShowLatch->setCurrentIndex(showModeIndex(GlobalSettings().Anzeige.ShowModeIRSecond));
    cbShowLatch->setVisible(MeasurementType != kMeasureOszi && IRDisplayLatch().HasData());
}

platform::MessageResult TMLS::handleViewCommand(platform::MessageId msg, platform::WParam code,
                                                platform::LParam arg) {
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
            updateIRDisplays(arg != 0);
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
    if (window_) window_->HideWithSideFrames();
}

} // namespace quorvel
