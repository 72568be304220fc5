#include "rta/ui/rta_window.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/header_flags.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "dsp/coherence_thresholds.h"
#include "dsp/group_delay.h"
#include "dsp/smoothing.h"
#include "graphics/graph_axes.h"
#include "graphics/info_header.h"
#include "graphics/polygon32.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/curve_painters.h"
#include "graphics/ui/gdip_objects.h"
#include "graphics/ui/log_grid.h"
#include "graphics/ui/paint_box32.h"
#include "graphics/ui/scale_strips.h"
#include "live/delay_suggestion.h"
#include "live/time_delay_finder.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/qt/widget_message_target.h"
#include "rta/rta_data_pass.h"
#include "rta/rta_engine.h"
#include "rta/rta_impulse.h"
#include "rta/rta_phase_scale.h"
#include "rta/rta_values.h"
#include "rta/ui/delay_frame.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rta_display_options.h"
#include "rta/ui/rta_files.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_impulse_view.h"
#include "rta/ui/rta_loudspeakers.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_trace_tools.h"
#include "rta/ui/rta_view_tools.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/cursor_state.h"
#include "traces/mem_trace.h"
#include "traces/ui/trace_manager.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>

namespace quorvel {
namespace {

constexpr int kSplitBoxHeight = 24;
constexpr int kLeftScaleWidth = 50;
constexpr int kRightScaleWidth = 40;
constexpr int kHeaderHeight = 68;
constexpr int kStripHeight = 25;
constexpr platform::TimeoutMs kPaintPartyWait = 40; // a frame: painting never waits longer
constexpr platform::TimeoutMs kBandWait = 1000;

// Whether two frames hold the same bytes. QImage's own comparison goes pixel by pixel, which
// costs as much again as composing an unchanged frame.
bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format() || a.bytesPerLine() != b.bytesPerLine())
        return false;
    return std::memcmp(a.constBits(), b.constBits(), static_cast<std::size_t>(a.sizeInBytes())) ==
           0;
}
constexpr int kFrequencyGrid = 3; // decades

QString Text(int id, const char* fallback) {
    const std::string t = LanguageText(id);
    return QString::fromStdString(t.empty() ? std::string(fallback) : t);
}

// Calls `click` on a left click of the widget it watches.
class LeftClickFilter : public QObject {
public:
    LeftClickFilter(QObject* parent, std::function<void()> click)
        : QObject(parent), click_(std::move(click)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // Queued: the finder is modal and must not run inside the widget's event.
            QTimer::singleShot(0, this, [this] { click_(); });
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> click_;
};

QString ModeName(std::int32_t mode) {
    std::string t;
    RtaModeName(mode, t);
    return QString::fromStdString(t);
}

// The side scales: plain widgets painted by the analyser.
class TRTAScale final : public QWidget {
public:
    TRTAScale(TRTA& owner, bool left, QWidget* parent)
        : QWidget(parent), owner_(owner), left_(left) {
        setFixedWidth(left ? kLeftScaleWidth : kRightScaleWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TRTA& owner_;
    bool left_;
};

} // namespace

// ---- the graph -------------------------------------------------------------------------------

TRTAGraph::TRTAGraph(TRTA& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setObjectName(QStringLiteral("malen"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 120);
}

void TRTAGraph::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (owner_.compose_.size() == size()) {
        // Only the part asked for: a small exposed strip is copied on this thread alone.
        const QRect dirty = event->rect() & rect();
        p.drawImage(dirty.topLeft(), owner_.compose_, dirty);
        // The zoom band while the right button drags it.
        if (owner_.zoomStart_ >= 0 && owner_.zoomEnd_ >= 0) {
            QPen pen(owner_.SchemeColour(7));
            pen.setStyle(Qt::DotLine);
            p.setPen(pen);
            p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
            const int left = std::min(owner_.zoomStart_, owner_.zoomEnd_);
            p.drawRect(left, 1, std::abs(owner_.zoomEnd_ - owner_.zoomStart_), height() - 3);
        }
    } else {
        p.fillRect(rect(), owner_.SchemeColour(23));
        owner_.PostPaintRequest();
    }
}

void TRTAGraph::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    owner_.UpdateGraphLayout();
    owner_.PostPaintRequest();
}

void TRTAGraph::mouseDoubleClickEvent(QMouseEvent* event) {
    if (owner_.engine_ == nullptr || owner_.engine_->RunningMode() != kModeTransfer) return;
    const RTASettings& s = owner_.engine_->Settings();
    const int y = static_cast<int>(event->position().y());
    if (s.FullAmp)
        owner_.SetFullAmp(false);
    else if (s.FullPhase)
        owner_.SetFullPhase(false);
    else if (y < owner_.layout_.boxTop)
        owner_.SetFullAmp(true);
    else if (y > owner_.layout_.boxBottom)
        owner_.SetFullPhase(true);
}

void TRTAScale::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (left_)
        owner_.paintLeftScale(p);
    else
        owner_.paintRightScale(p);
}

// ---- the frame -------------------------------------------------------------------------------

TRTA::TRTA(QWidget* parent, RTAOpenOptions options)
    : QWidget(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("RTA"));
    settingsFile_ =
        options_.settingsFile.empty() ? DataFile(kMainSettingsFileName) : options_.settingsFile;
    if (ZORGUI)
        ZORGUI->GetSchemeRecord(scheme_);
    else
        TZORGUI::DefaultScheme(0, scheme_);
    transfer_ = std::make_unique<TransferDisplay>();
    suggestions_ = std::make_unique<TDelaySuggestion>();
    target_ = std::make_unique<platform::WidgetMessageTarget>(this, &TRTA::handleViewCommand);
    buildWidgets();
    graphMenu_ = AddTraceTools(*this);
    traces_ = new TRTATraces(*this);
    loudspeakers_ = new TRTALoudspeakers(*this);
    spectra_ = std::make_unique<TRTASpectra>(*this);
    spectra_->ConnectCommands();
    impulse_ = std::make_unique<TRTAImpulseView>(*this);
    readouts_ = std::make_unique<TRTAReadouts>(*this);
    readouts_->ConnectCommands();
    files_ = std::make_unique<TRTAFiles>(*this);
    files_->ConnectCommands();
    display_ = std::make_unique<TRTADisplayOptions>(*this);
    display_->ConnectCommands();
    viewTools_ = std::make_unique<TRTAViewTools>(*this);
    viewTools_->ConnectCommands();
    // The imports and the readouts work on the memory traces 1..8 and their sum.
    files_->memoryTrace = [this](std::int32_t n) -> const TMemTrace* {
        const TMemTrace* t = traces_->MemTrace(n);
        return t && t->GetState() != 0 ? t : nullptr;
    };
    readouts_->StoredTrace = [this](std::int32_t selected) -> const TMemTrace* {
        if (selected >= kSelectQuickFirst && selected < kSelectSum)
            return files_->MemoryTrace(selected - kSelectQuickFirst + 1);
        if (selected == kSelectSum) return traces_->SumTrace();
        return nullptr;
    };
}

TRTA::~TRTA() {
    if (finder_) {
        finder_->Terminate();
        finder_->WaitFor(5000);
        finder_.reset();
    }
    if (analyserActive_) saveSettingsAndClose();
    target_->release();
}

platform::WindowHandle TRTA::Handle() const {
    return target_->handle();
}

QColor TRTA::SchemeColour(int n) const {
    return PlatformColour(scheme_.Color(n));
}

void TRTA::buildWidgets() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The toolbars (made with the toolbar library) carry the commands; these actions stay the
    // window's own for its keys and for the items that trigger them.
    toolbars_ = new TRTAToolbars(*this);
    LiveBar = toolbars_->Toolbar("LiveBar");
    outer->addWidget(toolbars_->RTADockTop);
    const auto button = [&](QAction* a) {
        addAction(a);
        return a;
    };
    auto* modes = new QActionGroup(this);
    const auto modeAction = [&](const char* name, const QString& text, std::int32_t mode) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setData(mode);
        modes->addAction(a);
        button(a);
        connect(a, &QAction::triggered, this, [this, mode] { setMode(mode); });
        return a;
    };
    const auto viewAction = [&](const char* name, const QString& text, bool checkable) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(checkable);
        return button(a);
    };
    aFFT = modeAction("aFFT", ModeName(kModeFFT), kModeFFT);
    aTransfer = modeAction("aTransfer", ModeName(kModeTransfer), kModeTransfer);
    rta10 = modeAction("rta10", ModeName(kModeRta10), kModeRta10);
    RTA15 = modeAction("RTA15", ModeName(kModeRta15), kModeRta15);
    RTA32 = modeAction("RTA32", ModeName(kModeRta32), kModeRta32);
    aImpulse = modeAction("aImpulse", ModeName(kModeImpulse), kModeImpulse);
    aImpedance = modeAction("aImpedance", ModeName(kModeImpedance), kModeImpedance);
    aMixedMode = modeAction("aMixedMode", ModeName(kModeMixed), kModeMixed);
    aFullAmp = viewAction("aFullAmp", Text(1010, "Magnitude"), true);
    connect(aFullAmp, &QAction::triggered, this, [this](bool on) { SetFullAmp(on); });
    aFullPhase = viewAction("aFullPhase", Text(1220, "Phase"), true);
    connect(aFullPhase, &QAction::triggered, this, [this](bool on) { SetFullPhase(on); });
    Fest = viewAction("Fest", Text(393, "Hold"), true);
    connect(Fest, &QAction::triggered, this, [this](bool on) { SetHold(on); });
    aReset = viewAction("aReset", Text(573, "Clear"), false);
    connect(aReset, &QAction::triggered, this,
            [this] { platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewClearData, 0); });
    pbDel = new TPaintBox32(this);
    pbDel->setObjectName(QStringLiteral("pbDel"));
    pbDel->setFixedSize(100, 21);
    pbDel->OnPaintBuffer = [this](TPaintBox32& box) { PaintDelayBox(box); };
    toolbars_->PlaceDelayBox(pbDel);
    // The delay box's menu: the present delay as the reference, and the difference to it.
    popDelay = new TTBPopupMenu(this);
    SetDelayRef = popDelay->Items().AddNew<TTBItem>();
    SetDelayRef->SetName("SetDelayRef");
    SetDelayRef->SetCaption(LanguageText(1338));
    SetDelayRef->OnClick = [this](TTBCustomItem&) { TBItem37Click(); };
    ShowDelta = popDelay->Items().AddNew<TTBItem>();
    ShowDelta->SetName("ShowDelta");
    ShowDelta->SetCaption(LanguageText(1292));
    ShowDelta->OnClick = [this](TTBCustomItem&) { tbShowDeltaClick(); };
    popDF = popDelay->Items().AddNew<TTBItem>();
    popDF->SetName("popDF");
    popDF->SetCaption(LanguageText(390));
    popDF->SetHint(LanguageText(13));
    popDF->OnClick = [this](TTBCustomItem&) { DelayfinderExecute(); };
    popDelay->Items().AddNew<TTBSeparatorItem>();
    for (int k = 1; k <= 5; ++k) {
        TTBCustomItem* item = popDelay->Items().AddNew<TTBItem>();
        item->SetName("LiveD" + std::to_string(k));
        item->OnClick = [this, k](TTBCustomItem&) { LabD5Click(k); };
        LiveD[k - 1] = item;
    }
    addDelayToolItems();
    popDelay->OnPopup = [this](TTBPopupMenu&) {
        ShowDelta->SetChecked(showDelta_);
        LiveDelayPopup();
    };
    pbDel->installEventFilter(new LeftClickFilter(pbDel, [this] { DelayfinderExecute(); }));
    pbDel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pbDel, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QPoint global = pbDel->mapToGlobal(at);
        popDelay->Popup(global.x(), global.y());
    });

    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    pbSL = new TRTAScale(*this, true, body);
    pbSL->setObjectName(QStringLiteral("pbSL"));
    row->addWidget(pbSL);

    auto* pMainArea = new QWidget(body);
    pMainArea->setObjectName(QStringLiteral("pMainArea"));
    auto* column = new QVBoxLayout(pMainArea);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    pbTopN = new TPaintBox32(pMainArea);
    pbTopN->setObjectName(QStringLiteral("pbTopN"));
    pbTopN->setFixedHeight(kHeaderHeight);
    pbTopN->OnPaintBuffer = [this](TPaintBox32& box) {
        if (closing_ || !header_) return;
        header_->Invalidate();
        header_->PaintTo(&box.Buffer());
    };
    column->addWidget(pbTopN);
    malen = new TRTAGraph(*this, pMainArea);
    column->addWidget(malen, 1);
    pbSU = new TPaintBox32(pMainArea);
    pbSU->setObjectName(QStringLiteral("pbSU"));
    pbSU->setFixedHeight(kStripHeight);
    const auto strip = [this](TPaintBox32& box, bool splitBox) {
        if (!engine_) return;
        const RTASettings& s = engine_->Settings();
        const std::int32_t mode = engine_->LiveMode();
        const std::int32_t scale =
            IsBandModeNumber(mode) ? ModeSetupFor(mode).stripScale : kFrequencyGrid;
        box.Buffer().Font.Color = scheme_.Color(4);
        box.Buffer().FontChanged();
        PaintScaleStripGR32(&box.Buffer(), scale, mode, splitBox && mode != kModeMixed, s.FreqHigh,
                            s.FreqLow, ImpulseStripSpan(s.ImpulseSize, splitBox, s.FullTime), 1,
                            ZORGUI ? ZORGUI->Color32(23) : Color32(scheme_.Color(23)), splitBox);
    };
    pbSU->OnPaintBuffer = [strip](TPaintBox32& box) { strip(box, false); };
    column->addWidget(pbSU);
    pbSM = new TPaintBox32(malen);
    pbSM->setObjectName(QStringLiteral("pbSM"));
    pbSM->setFixedHeight(kSplitBoxHeight);
    pbSM->OnPaintBuffer = [strip](TPaintBox32& box) { strip(box, true); };
    pbSM->hide();
    row->addWidget(pMainArea, 1);

    pbsr = new TRTAScale(*this, false, body);
    pbsr->setObjectName(QStringLiteral("pbsr"));
    row->addWidget(pbsr);
    DFrame = new TDFrame(body);
    DFrame->analyser = Handle();
    DFrame->setHold = [this](bool hold) { SetHold(hold); };
    DFrame->popupMenu = [this](int which, QPoint at) {
        static constexpr const char* kMenus[] = {"LabTMDelay", "LiveTMAvg", "LiveTMAmp"};
        if (TTBCustomItem* menu = toolbars_->Item(kMenus[which]))
            menu->Popup(at.x(), at.y(), false);
    };
    row->addWidget(DFrame);
    RTAFrame = new TRTAFrame(body);
    row->addWidget(RTAFrame);
    outer->addWidget(body, 1);
    outer->addWidget(toolbars_->RTADockBottom);

    // The painted boxes draw over their own width: no slack in their buffers.
    for (TPaintBox32* box : {pbTopN, pbSU, pbSM, pbDel})
        box->SetBufferMargin(0);
    for (QWidget* w : {static_cast<QWidget*>(this), pMainArea, pbSL, pbsr}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, SchemeColour(23));
        p.setColor(QPalette::WindowText, SchemeColour(4));
        w->setPalette(p);
        w->setAutoFillBackground(true);
    }

    mmTimer = new QTimer(this);
    mmTimer->setSingleShot(true);
    connect(mmTimer, &QTimer::timeout, this, [this] {
        if (closing_) return;
        if (backgroundPending_) {
            backgroundPending_ = false;
            platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
        } else if (dataPaintPending_) {
            dataPaintPending_ = false;
            platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewRepaint, 0);
        }
    });
    TDelayDis = new QTimer(this);
    TDelayDis->setSingleShot(true);
    TDelayDis->setInterval(10);
    connect(TDelayDis, &QTimer::timeout, this, [this] {
        if (engine_) {
            const std::int32_t before = engine_->DelaySamples();
            engine_->EndDelayGuard();
            // A delay that waited is shown now, and runs its own guard.
            if (engine_->DelaySamples() != before) {
                TDelayDis->start();
                platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewClearData, 0);
            }
        }
        pbDel->Invalidate();
    });
    DisplayDividerHeight() = kSplitBoxHeight;
    installSidePointers();
}

// ---- life cycle ------------------------------------------------------------------------------

void TRTA::loadSettings() {
    analyserActive_ = true;
    std::int32_t fs =
        options_.sampleRate > 0 ? options_.sampleRate : GlobalSettings().Allgemein.SampleRate;
    if (fs <= 0) fs = 48000;
    const platform::IniFile ini(settingsFile_);
    RTASettings s;
    try {
        s = LoadRTASettings(ini, fs);
    } catch (...) {
        ReportError("Starting MAT Module, ID: 6");
    }
    TMessInfo h{};
    h.SampleRate = fs;
    h.Mode = 6;
    h.Count = 16384;
    h.Shown = 1;
    h.DataType = 2;
    h.Smoothing = s.Smoothing;
    h.Delay = s.DelaySamples;
    // The live curve's name, which the information box and the saved files show.
    h.Name.Set(LanguageText(476));
    LiveSettings live = LiveSettingsFromGlobal();
    if (options_.live) options_.live(live);
    const RTAProgramSettings program =
        options_.program ? *options_.program : RTAProgramSettingsFromGlobal();
    engine_ = std::make_unique<TRTAEngine>(Handle(), live, h, s, program);
    // The live-add and optimum traces as they were left.
    liveAddShown_ = s.ShowLiveAdd;
    liveAddInverted_ = s.InvertLiveAdd;
    liveAddUseDelay_ = s.UseDelayForLiveAdd;
    liveAddDelay_ = static_cast<std::int32_t>(platform::Round(s.LiveAddDelayMs * fs / 1000.0));
    traces_->ApplyAddTraceSettings(s);
    // The coherence thresholds the program chose ("Corl").
    thresholds_ = CorTable();
    toolbars_->LoadLayout();
    toolbars_->SetToolbarLayout(ZORGUI ? ZORGUI->MenuStyle() : 0);
    header_ = std::make_unique<TInfoHeader>(scheme_.Color(23), scheme_.Color(24));
    // The strips draw with the shared brushes and fonts; made here when nobody made them yet.
    if (!GPBrushPanel && ZORGUI) {
        CreateSharedGdipObjects(*ZORGUI, font().family().toStdString());
        ownsGdipObjects_ = true;
    }
}

void TRTA::InitRTA() {
    if (!engine_) loadSettings();
    closing_ = false;
    paintSpacingMs_ = GlobalSettings().Einstellung.IsFastPC ? 25 : 50;
    lastPaint_.invalidate();
    engine_->Init();
    viewTools_->ApplyLowLimit();
    ShowMicCorrection();
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewClearData, 0);
    initSideFrame();
    // The level panels start with the stored channel choice.
    MeterChannels = std::clamp(engine_->Program().levelChannels & 3, 1, 3);
    toolbars_->SetRTALabels(engine_->SampleRate());
    setMode(StartModeFor(engine_->Settings().LastMode));
    // The value editor the user had open last.
    const std::int32_t editor = GlobalSettings().Einstellung.ModeRTA;
    toolbars_->ChooseEditor(editor == 2   ? RTAValueEditor::GridStep
                            : editor == 3 ? RTAValueEditor::TopLevel
                            : editor == 5 ? RTAValueEditor::Averages
                                          : RTAValueEditor::Range);
}

void TRTA::initSideFrame() {
    RTAFrame->analyser = Handle();
    RTAFrame->setOffset = [this](std::int32_t dB) { toolbars_->SetLevelOffset(dB, false); };
    RTAFrame->autoCenter = [this] { toolbars_->AutoGain(); };
    RTAFrame->levelLimit = [this] { return static_cast<double>(engine_->Settings().LevelLimit); };
    RTAFrame->setHold = [this](bool hold) { SetHold(hold); };
    RTAFrame->moveTrace = [this] {
        if (TTBCustomItem* item = toolbars_->Item("aCanMoveTrace")) item->Click();
    };
    const auto popup = [this](const char* name) {
        return [this, name](QPoint at) {
            if (TTBCustomItem* menu = toolbars_->Item(name)) menu->Popup(at.x(), at.y(), false);
        };
    };
    RTAFrame->popupCoherence = popup("LabCoh");
    RTAFrame->popupTraces = popup("tbAddTraces");
    RTAFrame->Init();
    RTAFrame->ShowAmpThreshold(engine_->Settings().LevelLimit);
    RTAFrame->SetCoherenceText(
        QString::fromStdString(CoherenceThresholdText(Cor() ? Cor()->GetPercent() : -1)));
    RTAFrame->SetTraceName(SchemeColour(2), Text(476, "Live"));
    RTAFrame->SetOffset(engine_->LevelOffsetFor(engine_->LiveMode()));
    RTAFrame->SetGoState(engine_->Data().Held());
}

void TRTA::saveSettingsAndClose() {
    if (!analyserActive_ || !engine_) {
        analyserActive_ = false;
        return;
    }
    mmTimer->stop();
    lastPaint_.invalidate();
    TDelayDis->stop();
    closing_ = true;
    // Painting runs on this thread; a pass cannot be in progress here.
    if (header_) header_->SetBottomText(Text(182, "Closing").toStdString(), true);
    RTAFrame->CloseThresholdPicker();
    SetLevelDisplay(false);
    loudspeakers_->RememberSelection();
    toolbars_->SaveLayout();
    toolbars_->DockAll();
    RTASettings& kept = engine_->Settings();
    kept.ShowLiveAdd = liveAddShown_;
    kept.InvertLiveAdd = liveAddInverted_;
    traces_->KeepAddTraceSettings(kept);
    platform::IniFile ini(settingsFile_);
    engine_->Close(&ini);
    header_.reset();
    if (ownsGdipObjects_) FreeSharedGdipObjects();
    ownsGdipObjects_ = false;
    analyserActive_ = false;
}

// ---- modes -----------------------------------------------------------------------------------

void TRTA::checkModeAction(std::int32_t mode) {
    for (QAction* a : {aFFT, aTransfer, rta10, RTA15, RTA32, aImpulse, aImpedance, aMixedMode})
        a->setChecked(a->data().toInt() == mode);
}

bool TRTA::setMode(std::int32_t mode) {
    if (!engine_ || closing_) return false;
    const bool ran = engine_->StartMode(mode);
    checkModeAction(engine_->LiveMode());
    if (!ran) return false;
    const ModeSetup& setup = ModeSetupFor(mode);
    traces_->NoticeMissingBandCorrection(mode);
    // A mode starts with the live curve selected and the delta readout off.
    ProgramCursor().SelectedTrace = 0;
    engine_->Cursor().delta = false;
    if (header_) {
        const std::string title = ModeName(mode).toStdString();
        header_->SetTitle(title);
        // The impedance mode's header text is its name: shown once, as the title.
        const std::string bottom = Text(setup.headerText, "").toStdString();
        header_->SetBottomText(bottom == title ? std::string() : bottom, false);
        header_->SetRightBottomText("", true);
    }
    phaseDisplayMode_ = mode == kModeTransfer || mode == kModeImpedance ? 1 : 0;
    aFullAmp->setEnabled(mode == kModeTransfer);
    aFullPhase->setEnabled(mode == kModeTransfer && engine_->Settings().TransferAveraging == 1);
    // The full views belong to the transfer mode; elsewhere they show as off.
    aFullAmp->setChecked(aFullAmp->isEnabled() && engine_->Settings().FullAmp);
    aFullPhase->setChecked(aFullPhase->isEnabled() && engine_->Settings().FullPhase);
    // The impulse view shows its delay frame in the place of the side panel.
    DFrame->setVisible(mode == kModeImpulse);
    if (mode == kModeImpulse) {
        DFrame->ApplyColours();
        toolbars_->ShowDelayFrameValues();
    }
    // The impulse cursor starts on the peak and follows it until the user moves it.
    if (mode == kModeImpulse) engine_->Cursor().toPeak = true;
    RTAFrame->setVisible(mode != kModeImpulse);
    toolbars_->SetMatLayout(mode);
    RTAFrame->SetOffset(engine_->LevelOffsetFor(mode));
    traces_->SelectTraceSet(mode);
    loudspeakers_->CheckProjekt();
    display_->RestoreModeGroupOverlay();
    traces_->UpdateMarkerItems();
    traces_->updateMenus();
    bandLevels_.clear();
    UpdateGraphLayout();
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewLayout, 0);
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewClearData, 0);
    return true;
}

void TRTA::SetFullAmp(bool on) {
    setFullView(true, on);
}

void TRTA::SetFullPhase(bool on) {
    setFullView(false, on);
}

// The full magnitude or full phase view on or off; the other full view goes off with it.
void TRTA::setFullView(bool magnitude, bool on) {
    if (!engine_) return;
    RTASettings& s = engine_->Settings();
    (magnitude ? s.FullAmp : s.FullPhase) = on;
    if (on) (magnitude ? s.FullPhase : s.FullAmp) = false;
    aFullAmp->setChecked(s.FullAmp);
    aFullPhase->setChecked(s.FullPhase);
    toolbars_->SetMatLayout(engine_->LiveMode());
    UpdateGraphLayout();
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewLayout, 0);
}

void TRTA::SetHold(bool hold) {
    if (!engine_) return;
    engine_->Data().SetHold(hold);
    Fest->setChecked(hold);
    DFrame->ShowGoState(hold);
    RTAFrame->SetGoState(hold);
    toolbars_->UpdateValueControls();
}

// ---- messages --------------------------------------------------------------------------------

platform::MessageResult TRTA::handleViewCommand(platform::MessageId msg, platform::WParam w,
                                                platform::LParam l) {
    if (msg != platform::WM_VIEWCMD) return platform::MessageResult{0};
    if (closing_ || !engine_) return platform::MessageResult{1};
    try {
        switch (w) {
        case kViewClearData:
            engine_->ResetData();
            // What the passes before drew is gone with the data.
            bandLevels_.clear();
            referenceLevels_.clear();
            impedanceCurve_.clear();
            *transfer_ = TransferDisplay{};
            spectra_->Reset();
            if (engine_->LiveMode() == kModeImpulse)
                DFrame->ShowAverageCount(engine_->Settings().ImpulseAverages);
            break;
        case kViewImpulseProgress:
            DFrame->ShowAverageProgress(static_cast<std::int32_t>(l));
            break;
        case kViewClose:
            if (l == kViewCloseArgument) saveSettingsAndClose();
            break;
        case kViewLevelLimit:
            toolbars_->SetLevelLimit(static_cast<std::int32_t>(l));
            break;
        case kViewNewDelay:
            // A single measurement asked for takes the delay the thread found next.
            if (traces_->TakeSingleDelayRequest())
                ShowNewDelay(static_cast<std::int32_t>(l));
            else
                engine_->ApplyFoundDelay(static_cast<std::int32_t>(l));
            pbDel->Invalidate();
            break;
        case kViewDelayBox:
            pbDel->Invalidate();
            break;
        case kViewRightScale:
            pbsr->update();
            break;
        case kViewBackground:
            drawBackground();
            break;
        case kViewLayout:
            UpdateGraphLayout();
            drawBackground();
            pbSL->update();
            pbsr->update();
            pbSU->Invalidate();
            pbSM->Invalidate();
            break;
        case kViewHeader:
            pbTopN->Invalidate();
            break;
        case kViewRepaint:
            paintLiveData();
            break;
        case kViewImpulseCursor:
            paintLiveData();
            break;
        case kViewDelaySearchDone:
            DelaySuggestionDone();
            break;
        case kViewLiveAddToQuickTrace:
            traces_->AssignLiveAddToMemTrace(static_cast<int>(l));
            break;
        default:
            handleDelayDialogCommand(w, l);
            break;
        }
    } catch (...) {
        ReportError("RTA view command " + std::to_string(w));
    }
    return platform::MessageResult{1};
}

void TRTA::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!backgroundBusy_) PostPaintRequest();
}

void TRTA::PostPaintRequest() {
    if (closing_) return;
    const bool fits = compose_.size() == malen->size();
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, fits ? kViewRepaint : kViewBackground, 0);
}

// ---- layout ----------------------------------------------------------------------------------

void TRTA::UpdateGraphLayout() {
    if (!engine_) return;
    const RTASettings& s = engine_->Settings();
    const std::int32_t mode = engine_->LiveMode();
    const ViewFlags view{s.FullAmp, s.FullPhase, s.FullTime, s.FullTime10};
    layout_ = ComputeSplitLayout(mode, view, engine_->SplitFraction(mode), malen->height(),
                                 kSplitBoxHeight);
    pbSM->setVisible(layout_.splitVisible);
    if (layout_.splitVisible) {
        pbSM->setGeometry(0, layout_.boxTop, malen->width(), kSplitBoxHeight);
        pbSM->Invalidate();
    }
    if (mode == kModeTransfer || mode == kModeImpulse || mode == kModeMixed) pbsr->update();
}

CurveAxis TRTA::FrequencyAxis() const {
    const RTASettings& s = engine_->Settings();
    return CurveAxis(true, s.FreqLow, s.FreqHigh, background_.width());
}

LevelAxis TRTA::MagnitudeAxis() const {
    const auto [bottom, top] = engine_->ValueRange(engine_->LiveMode());
    LevelAxis a;
    a.vmin = bottom;
    a.vmax = top;
    a.height = layout_.upperHeight;
    return a;
}

// ---- background ------------------------------------------------------------------------------

// What the grid of a single-graph view is drawn with (also the labels drawn again over bars).
GitterGUIArgs TRTA::gridArgs(std::int32_t mode) const {
    const RTASettings& s = engine_->Settings();
    const auto [bottom, top] = engine_->ValueRange(mode);
    GitterGUIArgs a;
    a.width = background_.width();
    a.height = mode == kModeMixed ? layout_.upperHeight : background_.height();
    a.colours = scheme_;
    a.fEnd = s.FreqHigh;
    a.fStart = s.FreqLow;
    a.step = engine_->GridStep(mode);
    a.sampleRate = engine_->SampleRate();
    a.fftSize = 16384;
    a.bandMode = IsBandModeNumber(mode) ? ModeSetupFor(mode).stripScale : kFrequencyGrid;
    a.axisType = 1;
    a.alignToZero = GlobalSettings().Gitter.Immer0db;
    a.upperHeight = layout_.upperHeight;
    a.lowerHeight = layout_.lowerHeight;
    a.transferOffset = mode == kModeTransfer;
    a.centreLine = mode == kModeTransfer;
    a.drawTarget = true;
    if (mode == kModeImpedance) {
        // Ohms above, the impedance phase of +-90 degrees below.
        a.valueMode = -1;
        a.phaseHalfRange = kImpedancePhaseHalfRange;
        a.vmin = 0.0;
        a.vmax = s.ImpedanceRange;
    } else {
        a.valueMode = mode == kModeTransfer && s.FullPhase ? kFullPhaseValueMode : 0;
        a.vmin = bottom;
        a.vmax = top;
        if (mode == kModeFFT || mode == kModeMixed) a.level = s.LevelLimit;
    }
    return a;
}

void TRTA::drawBackground() {
    ++paintBusyCount_;
    struct Done {
        int& count;
        ~Done() { --count; }
    } done{paintBusyCount_};
    if (!engine_ || closing_) return;
    if (paintMustWait()) {
        backgroundPending_ = true;
        return;
    }
    backgroundPending_ = false;
    backgroundBusy_ = true;
    try {
        RTASettings& s = engine_->Settings();
        const std::int32_t fs = engine_->SampleRate();
        if (!(s.FreqLow + 10.0 < s.FreqHigh)) {
            s.FreqHigh = fs / 2.0;
            s.FreqLow = 40.0;
        }
        const QSize size = malen->size();
        if (background_.size() != size) background_ = QImage(size, QImage::Format_RGB32);
        if (compose_.size() != size) compose_ = QImage(size, QImage::Format_RGB32);
        background_.fill(SchemeColour(23));
        UpdateGraphLayout();
        const std::int32_t mode = engine_->LiveMode();
        const auto [bottom, top] = engine_->ValueRange(mode);
        QPainter painter(&background_);
        TCanvas canvas(painter);
        GridScales scales;
        TGUIScheme colours = scheme_;
        if (mode != kModeFFT && mode != kModeMixed) colours.PinkGrid = false;
        const bool split = layout_.splitVisible && mode == kModeTransfer;
        if (split) {
            GitterRTAArgs a;
            a.width = size.width();
            a.height = size.height();
            a.colours = colours;
            a.fEnd = s.FreqHigh;
            a.fStart = s.FreqLow;
            a.step = engine_->GridStep(mode);
            a.vmin = bottom;
            a.vmax = top;
            a.sampleRate = fs;
            a.fftSize = 16384;
            a.bandMode = kFrequencyGrid;
            a.valueMode = -phaseDisplayMode_;
            a.axisType = 1;
            a.upperHeight = layout_.upperHeight;
            a.lowerHeight = layout_.lowerHeight;
            a.drawTarget = true;
            GitterRTA(canvas, a, scales);
        } else {
            GitterGUIArgs a = gridArgs(mode);
            a.colours = colours;
            GitterGUI(canvas, a, scales);
        }
        if (IsBandModeNumber(mode)) PlaceBandBars(engine_->Bands(), FrequencyAxis());
        display_->PaintOverlay(painter);
        // The stored curves and the markers belong to the background.
        traces_->DrawStored(painter);
        ++backgrounds_;
    } catch (...) {
        ReportError("RTA Draw Background 1145");
    }
    backgroundBusy_ = false;
    updateHeader();
    if (!closing_) platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewRepaint, 0);
}

void TRTA::updateHeader() {
    // The header's texts are the readouts' (written by the data pass); here it repaints.
    if (!header_) return;
    pbTopN->Invalidate();
}

// ---- the data pass ---------------------------------------------------------------------------

void TRTA::paintLiveData() {
    if (!engine_ || closing_ || backgroundBusy_ || background_.isNull()) return;
    if (paintMustWait()) {
        dataPaintPending_ = true;
        return;
    }
    if (background_.size() != malen->size()) {
        drawBackground();
        return;
    }
    PaintFrame();
    lastPaint_.start();
}

bool TRTA::PaintWaiting() const {
    return mmTimer->isActive();
}

bool TRTA::paintMustWait() {
    if (mmTimer->isActive()) return true;
    if (!lastPaint_.isValid()) return false;
    const qint64 left = paintSpacingMs_ - lastPaint_.elapsed();
    if (left <= 0) return false;
    // The timer wakes the window only now that a paint waits.
    mmTimer->start(static_cast<int>(left));
    return true;
}

void TRTA::PaintFrame() {
    if (!engine_ || background_.isNull()) return;
    ++paintBusyCount_;
    QElapsedTimer clock;
    clock.start();
    // The frame is composed aside and handed to the graph only when it differs from the one
    // the graph shows: an idle analyser draws the same picture again and again, and each
    // hand-over costs a full blit to the screen. The frame is composed in a kept image: a fresh
    // one each time would cost its allocation and the zeroing of every page.
    if (nextFrame_.size() != background_.size() || nextFrame_.format() != background_.format())
        nextFrame_ = QImage(background_.size(), background_.format());
    std::memcpy(nextFrame_.bits(), background_.constBits(),
                static_cast<std::size_t>(background_.sizeInBytes()));
    {
        QPainter painter(&nextFrame_);
        const std::int32_t running = engine_->RunningMode();
        try {
            if (running == kModeTransfer && engine_->LiveMode() == kModeTransfer)
                paintTransfer(painter);
            else if (IsBandModeNumber(running) && running == engine_->LiveMode())
                paintBands(painter);
            else if (running == kModeImpedance && engine_->LiveMode() == kModeImpedance)
                paintImpedance(painter);
            else if (running == kModeFFT && engine_->LiveMode() == kModeFFT)
                spectra_->PaintFFT(painter);
            else if (running == kModeMixed && engine_->LiveMode() == kModeMixed)
                spectra_->PaintMixed(painter);
            else if (running == kModeImpulse && engine_->LiveMode() == kModeImpulse)
                impulse_->PaintImpulse(painter);
        } catch (...) {
            ReportError("MAT RTA 1");
        }
        readouts_->Paint(painter);
    }
    if (!samePixels(nextFrame_, compose_)) {
        std::swap(compose_, nextFrame_);
        malen->update();
        ++framesShown_;
    }
    paintSeconds_ += clock.nsecsElapsed() * 1e-9;
    ++frames_;
    --paintBusyCount_;
}

std::span<const TTransferPoint> TRTA::TransferPoints() const {
    return transfer_->points;
}

void TRTA::paintTransfer(QPainter& painter) {
    RTASettings& s = engine_->Settings();
    const std::int32_t fs = engine_->SampleRate();
    std::array<TLiveTransferLine, kLiveLines> lines;
    // The table is copied under its lock; the pass draws from the copy, or from the previous
    // pass's when the lock is busy.
    if (engine_->CopyLines(lines, kPaintPartyWait))
        BuildTransferDisplay(lines, s.TransferAveraging, fs, nullptr, *transfer_);
    // The live add of the selected memory trace lies under the live curve.
    traces_->DrawLiveAdd(painter);
    TCanvas canvas(painter);
    const CurveAxis axis = FrequencyAxis();
    const double range = std::max(engine_->ValueRange(kModeTransfer).second, 1.0);
    const double offset = s.LevelOffsetTransfer;
    const bool split = layout_.splitVisible;
    const bool complex = s.TransferAveraging == 1;
    const double H = compose_.height();

    // Coherence over the coherence reference height, in every view of the complex averaging.
    if (complex) {
        const double corrRange = s.CoherenceRange > 0.0 ? s.CoherenceRange : 2.0;
        const double pixels = layout_.coherenceHeight / corrRange;
        canvas.Pen = CanvasPen{scheme_.Color(8), 1, CanvasPenStyle::Solid};
        for (const PixelRun& run :
             CoherenceRuns(transfer_->points, s.FreqLow, s.FreqHigh, axis, pixels)) {
            if (run.size() == 1) {
                canvas.SetPixel(run[0].first, run[0].second, scheme_.Color(8));
                continue;
            }
            std::vector<QPoint> points;
            points.reserve(run.size());
            for (const auto& [x, y] : run)
                points.emplace_back(x, y);
            canvas.Polyline(points);
        }
    }

    // The newest unaveraged values as dots: the magnitude in its pane, the phase in its own.
    if (s.ShowValueTransfer && range >= 1.0) {
        const std::int32_t dot = scheme_.Color(17);
        const double h = split ? layout_.upperHeight : H;
        const bool phaseDots = complex && (phaseDisplayMode_ == 1 || phaseDisplayMode_ == 2);
        const double phaseTop = split ? layout_.boxBottom : 0.0;
        const double phaseHeight = split ? layout_.lowerHeight : H;
        for (int i = 0; i < kLiveLines - 1; ++i) {
            const auto [m, phase] = transfer_->newest[static_cast<std::size_t>(i)];
            const double f = transfer_->points[static_cast<std::size_t>(i)].freq;
            if (!(m > 0.0) || !(f > s.FreqLow && f < s.FreqHigh)) continue;
            const std::int32_t x = axis.X(f);
            const double d = 20.0 * std::log10(m) + range + offset;
            if (!s.FullPhase && d > 0.0)
                canvas.SetPixel(x, static_cast<std::int32_t>(h - d * h / (2.0 * range)), dot);
            if (phaseDots && !s.FullAmp && phase > -100.0) {
                const std::optional<std::int32_t> y =
                    PhaseDotY(phase, phaseDisplayMode_, phaseTop, phaseHeight);
                if (y) canvas.SetPixel(x, *y, dot);
            }
        }
    }

    // The averaged curve with its phase; the full phase view draws the phase alone.
    std::array<TTransferPoint, kLiveLines> band{};
    int peakIndex = 0;
    double peakValue = 0.0, average = 0.0;
    // The curve is smoothed as the smoothing box says; a group-delay display smooths the group
    // delay of the lines in place of their phase.
    const double fraction = SmoothingIdToFraction(s.Smoothing);
    if (complex && !s.FullAmp && IsGroupDelayValueMode(phaseDisplayMode_)) {
        std::array<TTransferPoint, kLiveLines> delays = transfer_->points;
        if (GroupDelayBands(delays, kLiveLines - 1, thresholds_, fs / 2.0))
            SmoothTransfer(peakIndex, peakValue, average, CoherenceThresholdTable(thresholds_),
                           s.FreqLow, fraction, fs, band, delays);
    } else {
        SmoothTransfer(peakIndex, peakValue, average, CoherenceThresholdTable(thresholds_),
                       s.FreqLow, fraction, fs, band, transfer_->points);
    }
    TMessInfo header = engine_->Data().MessInfo();
    header.ZeroRef = 1.0;
    header.RefLevel = 1.0;
    header.LevelCorrection = 0.0;
    header.LevelOffset = offset;
    header.Inverted = traces_->MainInverted() ? 1 : 0;
    HeaderSetHasPhase(header, transfer_->hasPhase);
    BandTraceArgs a;
    a.colour = scheme_.Color(2);
    a.secondColour = scheme_.Color(5);
    a.fStart = s.FreqLow;
    a.fEnd = s.FreqHigh;
    a.height = static_cast<std::uint16_t>(compose_.height());
    a.width = compose_.width();
    a.valueMode = split ? -phaseDisplayMode_ : (s.FullPhase ? kFullPhaseValueMode : 0);
    a.style = s.FullPhase ? 0 : 1;
    a.penWidth = static_cast<std::uint16_t>(std::max(GlobalSettings().Anzeige.SW, 1));
    a.vmin = -range;
    a.vmax = range;
    RTACursor& cursor = engine_->Cursor();
    a.cursorFrequency = ProgramCursor().CursorRecord.Frequency;
    a.cursorStep = cursor.step;
    a.trackPeak = cursor.toPeak;
    a.inverted = traces_->MainInverted();
    a.axisType = 1;
    a.upperHeight = layout_.upperHeight;
    a.lowerHeight = layout_.lowerHeight;
    std::copy(thresholds_.begin(), thresholds_.end(), a.thresholds.begin());
    // The phase display turned by 45 degrees a step.
    if (cursor.phaseRotation != 0)
        for (TTransferPoint& p : band)
            if (p.phase > -100.0)
                p.phase = std::remainder(p.phase + cursor.phaseRotation * std::numbers::pi / 4.0,
                                         2.0 * std::numbers::pi);
    // The trace manager's shown slots and its main trace lie under the live curve.
    DrawTraceManagerCurves(canvas, a, thresholds_, static_cast<int>(layout_.coherenceHeight));
    CursorReadout readout;
    // The live curve hidden (^) leaves the stored curves and the coherence on their own.
    if (!traces_->MainHidden()) DrawBandTrace(canvas, band, a, header, readout);
    canvas.ClearClip();
    // The step is taken: the cursor now sits on the point the pass found.
    // The readouts take level, phase and coherence of the live curve from the cursor record.
    if (readout.Frequency > 0.0) {
        if (ProgramCursor().SelectedTrace == 0)
            ProgramCursor().CursorRecord = readout;
        else
            ProgramCursor().CursorRecord.Frequency = readout.Frequency;
    }
    cursor.step = 0;
    if (!traces_->CursorOnPeakLasting()) cursor.toPeak = false;
    paintCursor(painter, readout);
}

void TRTA::paintBands(QPainter& painter) {
    const RTASettings& s = engine_->Settings();
    const RTAProgramSettings& p = engine_->Program();
    const std::vector<RTABand>& bands = engine_->Bands();
    const int count = engine_->BandCount();
    if (bands.size() < 5 || count < 2) return;
    const double h = compose_.height();
    const auto [bottom, top] = engine_->ValueRange(engine_->LiveMode());
    const double range = top - bottom;
    const double perDb = range >= 1.0 ? h / range : 1.0;
    const double offset = s.LevelOffsetRTA;
    const int channels = p.levelChannels;
    const bool both = (channels & 3) == 3;
    const int slot = bands[3].rightPixel - bands[3].leftPixel;
    const int barWidth = both ? static_cast<int>(platform::Round(slot / 2.0 - 2)) : slot - 4;
    const int lineWidth = std::max(GlobalSettings().Anzeige.SW, 1);
    const auto weight = [&](int k, int which) {
        const RTABand& b = bands[static_cast<std::size_t>(k - 1)];
        return which == 0 ? b.correction : which == 1 ? b.cWeighting : b.aWeighting;
    };
    const auto draw = [&](bool measurement) {
        // A busy lock draws the levels of the pass before.
        std::vector<BandLevel>& levels = measurement ? bandLevels_ : referenceLevels_;
        BandSnapshot snap;
        if (engine_->CopyBands(measurement, snap, kBandWait)) {
            if (snap.counter < 1) {
                levels.clear();
                return;
            }
            BandLevelArgs args;
            args.counter = snap.counter;
            args.full = snap.full;
            args.averages = s.BandAverages;
            args.bandCount = count;
            args.reference = engine_->BandReference();
            args.offsetDb =
                GlobalSettings().Anzeige.UseRefDB ? GlobalSettings().Anzeige.RefDB : 0.0;
            args.noValue = measurement ? -100.0 : -200.0;
            args.weighting = traces_->WeightingMode();
            levels = ComputeBandLevels(
                args,
                [&](int sl, int k) {
                    return snap.values[static_cast<std::size_t>(sl)][static_cast<std::size_t>(k)];
                },
                weight);
        } else {
            ReportError(measurement ? "TO CalculatedData FFT Mic, " : "TO RTA Ref");
        }
        if (levels.size() < static_cast<std::size_t>(count)) return;
        const QColor colour = SchemeColour(measurement ? 2 : 9);
        for (int k = 1; k < count; ++k) {
            const RTABand& b = bands[static_cast<std::size_t>(k - 1)];
            if (!BandBarShown(b, compose_.width())) continue;
            const BandLevel& lv = levels[static_cast<std::size_t>(k)];
            const double y = h - (lv.level + offset - bottom) * perDb;
            const double yp = h - (lv.peakLevel + offset - bottom) * perDb;
            int x1, x2;
            if (measurement) {
                x1 = std::max(b.rightPixel - barWidth, 0);
                x2 = b.rightPixel - 2;
            } else {
                x1 = b.leftPixel + 2;
                x2 = b.leftPixel + barWidth;
            }
            if (y < h) painter.fillRect(QRectF(x1, y, x2 - x1, h - y), colour);
            if (yp < h)
                painter.fillRect(QRectF(x1, yp - lineWidth / 2.0, x2 - x1, lineWidth),
                                 SchemeColour(5));
        }
    };
    if (channels & 2) draw(true);
    if (channels & 1) draw(false);
    // The level labels inside the graph stay readable over the bars.
    TCanvas canvas(painter);
    DrawGridValueLabels(canvas, gridArgs(engine_->LiveMode()));
}

void TRTA::paintImpedance(QPainter& painter) {
    const RTASettings& s = engine_->Settings();
    const std::int32_t fs = engine_->SampleRate();
    std::vector<TTracePoint> curve(kLiveLines);
    // Under "Party" only the slots are copied (into blocks made before); the impedance is
    // computed after the lock is let go, so the worker is never held up by the painting.
    constexpr auto kBlock = static_cast<std::size_t>(kLiveLines) * kMaxBandSlots;
    std::vector<TComplex> copyA(kBlock), copyB(kBlock);
    std::array<int, kLiveLines> used{};
    LiveAnalyserData& data = engine_->Data();
    // A busy lock draws the curve of the pass before.
    if (!platform::WaitForSingle(data.Party(), kPaintPartyWait).Acquired()) {
        ReportError("Access Out Data FFT Mic, ");
        if (!impedanceCurve_.empty()) drawImpedanceCurve(painter, data);
        return;
    }
    for (int i = 0; i < kLiveLines; ++i) {
        const TLiveTransferLine& l = data.lines[static_cast<std::size_t>(i)];
        curve[static_cast<std::size_t>(i)].freq = l.freq;
        const int c = l.count;
        const int n = std::clamp(l.ringFull ? s.ImpedanceAverages : c, 0, kMaxBandSlots);
        used[static_cast<std::size_t>(i)] = n;
        const std::size_t at = static_cast<std::size_t>(i) * kMaxBandSlots;
        for (int j = 0; j < n; ++j) {
            int slot = c - 1 - j;
            if (slot < 0) slot += kMaxBandSlots;
            copyA[at + static_cast<std::size_t>(j)] = data.HistoryA(slot, i);
            copyB[at + static_cast<std::size_t>(j)] = data.HistoryB(slot, i);
        }
    }
    data.Party().Release();
    const double r = engine_->Program().impedanceReference;
    for (int i = 0; i < kLiveLines; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * kMaxBandSlots;
        const auto n = static_cast<std::size_t>(used[static_cast<std::size_t>(i)]);
        const auto [m, phase] =
            LineImpedance(std::span(copyA).subspan(at, n), std::span(copyB).subspan(at, n), r);
        curve[static_cast<std::size_t>(i)].mag = m;
        curve[static_cast<std::size_t>(i)].phase = phase;
    }
    curve.back().freq = fs;
    impedanceCurve_ = std::move(curve);
    drawImpedanceCurve(painter, data);
}

void TRTA::drawImpedanceCurve(QPainter& painter, LiveAnalyserData& data) {
    const RTASettings& s = engine_->Settings();
    TCanvas canvas(painter);
    TMessInfo header = data.MessInfo();
    header.ZeroRef = 1.0;
    header.RefLevel = 1.0;
    header.LevelCorrection = 1.0;
    CurveArgs a;
    a.colour = scheme_.Color(2);
    a.secondColour = scheme_.Color(5);
    a.fStart = s.FreqLow;
    a.fEnd = s.FreqHigh;
    a.height = static_cast<std::uint16_t>(compose_.height());
    a.width = compose_.width();
    a.valueMode = -phaseDisplayMode_;
    a.vmin = 0.0;
    a.vmax = s.ImpedanceRange;
    a.penWidth = static_cast<std::uint16_t>(std::max(GlobalSettings().Anzeige.SW, 1));
    a.upperHeight = layout_.upperHeight;
    a.lowerHeight = layout_.lowerHeight;
    a.phaseHalfRange = kImpedancePhaseHalfRange;
    CursorReadout readout;
    DrawImpedanceCurve(canvas, impedanceCurve_, a, header, readout);
    canvas.ClearClip();
}

// ---- side panels -----------------------------------------------------------------------------

bool TRTA::ShowsGroupDelay() const {
    return engine_ && engine_->LiveMode() == kModeTransfer && layout_.splitVisible &&
           !engine_->Settings().FullAmp && engine_->Settings().TransferAveraging == 1 &&
           IsGroupDelayValueMode(phaseDisplayMode_);
}

void TRTA::paintLeftScale(QPainter& p) {
    if (!engine_ || closing_) return;
    const std::int32_t mode = engine_->LiveMode();
    const RTASettings& s = engine_->Settings();
    const int y0 = malen->mapTo(this, QPoint(0, 0)).y() - pbSL->mapTo(this, QPoint(0, 0)).y();
    const int right = pbSL->width() - 2;
    p.setPen(SchemeColour(4));
    QFont f = p.font();
    f.setPointSize(std::clamp(scheme_.sgLabel, 6, 12));
    p.setFont(f);
    const auto label = [&](double y, const QString& text) {
        // A label wider than the panel (a negative delay) is written smaller rather than cut.
        const QFont normal = p.font();
        QFont small = normal;
        while (p.fontMetrics().horizontalAdvance(text) > right && small.pointSize() > 5) {
            small.setPointSize(small.pointSize() - 1);
            p.setFont(small);
        }
        const int w = p.fontMetrics().horizontalAdvance(text);
        const int th = p.fontMetrics().height();
        p.drawText(QPointF(right - w, y + th / 2.0 - p.fontMetrics().descent()), text);
        p.setFont(normal);
    };
    const int H = malen->height();
    const auto [bottom, top] = engine_->ValueRange(mode);
    const int step = engine_->GridStep(mode);
    const auto levelScale = [&](double height, bool ohms) {
        for (const ScaleMark& m : LevelScaleMarks(top, top - bottom, step, height,
                                                  GlobalSettings().Gitter.Immer0db, ohms))
            label(y0 + m.y, QStringLiteral("%1%2")
                                .arg(std::lround(m.value))
                                .arg(ohms ? QStringLiteral("R") : QStringLiteral("dB")));
    };
    const auto phaseScale = [&](double from, double height, double halfRange) {
        for (const AxisLabel& l : PhaseAxisLabels(halfRange))
            label(from + l.p * height, QString::fromStdString(l.text));
    };
    // The transfer mode's phase or group-delay scale, turned with the phase display.
    const auto transferScale = [&](double from, double height, std::int32_t displayMode) {
        const std::vector<std::string> texts =
            PhaseScaleLabels(displayMode, engine_->Cursor().phaseRotation);
        for (std::size_t i = 0; i < texts.size(); ++i)
            label(from + i * height / 8.0, QString::fromStdString(texts[i]));
    };
    if (mode == kModeTransfer) {
        const double range = top;
        const int h = s.FullAmp ? H : layout_.upperHeight;
        if (!s.FullPhase && h >= 1 && range > 0) {
            const double centre = y0 + h / 2.0;
            const double px = h * step / (2.0 * range);
            label(centre, QStringLiteral("0 dB"));
            for (int v = step, i = 1; v <= range; v += step, ++i) {
                label(centre - i * px, QStringLiteral("%1dB").arg(v));
                if (centre + i * px < y0 + h + 2)
                    label(centre + i * px, QStringLiteral("%1dB").arg(-v));
            }
        }
        if (s.FullPhase)
            transferScale(y0, H, 1);
        else if (!s.FullAmp)
            transferScale(y0 + layout_.boxBottom, layout_.lowerHeight,
                          ShowsGroupDelay() ? phaseDisplayMode_ : 1);
    } else if (mode == kModeFFT || IsBandModeNumber(mode)) {
        levelScale(H, false);
    } else if (mode == kModeMixed) {
        levelScale(layout_.upperHeight, false);
    } else if (mode == kModeImpedance) {
        levelScale(layout_.upperHeight, true);
        phaseScale(y0 + layout_.boxBottom, layout_.lowerHeight, kImpedancePhaseHalfRange);
    }
}

void TRTA::paintRightScale(QPainter& p) {
    levelMarkerY_ = -1;
    coherenceHandleY_ = -1;
    if (!engine_ || closing_) return;
    const RTASettings& s = engine_->Settings();
    const std::int32_t mode = engine_->LiveMode();
    const int y0 = malen->mapTo(this, QPoint(0, 0)).y() - pbsr->mapTo(this, QPoint(0, 0)).y();
    if (mode == kModeFFT) {
        // The level limit below which the threads take nothing.
        const auto [bottom, top] = engine_->ValueRange(mode);
        levelMarkerY_ = y0 + static_cast<int>(quorvel::LevelLimitMarkerY(
                                 top, top - bottom, s.LevelLimit, malen->height()));
        p.fillRect(0, levelMarkerY_ - 1, pbsr->width(), 2, SchemeColour(22));
        return;
    }
    if (mode != kModeTransfer || s.TransferAveraging != 1 || !(s.CoherenceRange > 0.0)) return;
    const double sc = layout_.coherenceHeight / s.CoherenceRange;
    p.setPen(SchemeColour(8));
    QFont f = p.font();
    f.setPointSize(std::clamp(scheme_.sgLabel, 6, 12));
    p.setFont(f);
    const double values[] = {1.0, 0.75, 0.5, 0.25, 0.0};
    for (int i = 0; i < 5; ++i) {
        const QString text = QString::fromStdString(platform::FormatNumber(values[i], 3, 2));
        p.drawText(QPointF(2, y0 + i * sc / 4.0 + p.fontMetrics().ascent() / 2.0), text);
    }
    // The handle of a threshold the user chose (none for the default table).
    const tCor* cor = Cor();
    if (cor && !cor->IsDefault() && s.ShowCorrHandle) {
        coherenceHandleY_ = y0 + quorvel::CoherenceHandleY(cor->GetPercent(), sc);
        const int x = p.fontMetrics().horizontalAdvance(QStringLiteral("0.75")) + 1;
        p.fillRect(x, coherenceHandleY_ - 1, pbsr->width() - x, 2, SchemeColour(8));
    }
}

QString TRTA::DelayBoxText() const {
    if (!engine_) return {};
    const double fs = std::max(1, engine_->SampleRate());
    const std::int32_t d = engine_->DelaySamples();
    const double ms = (showDelta_ ? delayReference_ - d : d) * 1000.0 / fs;
    return QString::fromStdString(platform::FormatFixed(ms, 6, 3)) + QStringLiteral(" ms");
}

void TRTA::TBItem37Click() {
    if (!engine_) return;
    delayReference_ = engine_->DelaySamples();
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewDelayBox, 0);
}

void TRTA::tbShowDeltaClick() {
    showDelta_ = !showDelta_;
    if (ShowDelta) ShowDelta->SetChecked(showDelta_);
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewDelayBox, 0);
}

void TRTA::PaintDelayBox(TPaintBox32& box) {
    TBitmap32& b = box.Buffer();
    // The warning swaps the box's colours while the delay thread finds another delay.
    const bool warn = engine_ && engine_->Program().delayMode == 4 && engine_->DelayWarning();
    const std::int32_t back = scheme_.Color(warn ? 26 : 25);
    const std::int32_t text = scheme_.Color(warn ? 25 : 26);
    b.Clear(Color32(back));
    if (!engine_) return;
    const auto shape = [&](std::initializer_list<std::pair<int, int>> points, TColor32 fill,
                           bool smooth) {
        TPolygon32 polygon;
        polygon.Antialiased = smooth;
        for (const auto& [x, y] : points)
            polygon.Add(FixedPoint(x, y));
        polygon.Draw(b, Color32(text), fill);
    };
    // The delay follows the delay thread on its own.
    if (engine_->Program().delayMode == 3 && engine_->LiveMode() == kModeTransfer)
        shape({{1, 2}, {23, 2}, {23, 19}, {1, 19}}, 0xFFFF0000u, false);
    QString hint = Text(13, "");
    if (showDelta_) {
        shape({{12, 3}, {22, 18}, {2, 18}}, 0xFFFFFF00u, true);
        const double fs = std::max(1, engine_->SampleRate());
        hint += QLatin1Char('\n') + Text(1293, "") + QLatin1Char(' ') +
                QString::fromStdString(platform::FormatFixed(delayReference_ * 1000.0 / fs, 6, 3)) +
                QStringLiteral("ms");
    }
    if (pbDel->toolTip() != hint) pbDel->setToolTip(hint);
    b.Font.Color = text;
    b.FontChanged();
    const std::string s = DelayBoxText().toStdString();
    const TSize size = b.TextExtent(s);
    b.DrawTextAt(b.Width() - 1 - size.cx, (b.Height() - size.cy) / 2, s);
}

// ---- opening and closing for the mode machinery ----------------------------------------------

QWidget* OpenLiveAnalyser(QWidget* area) {
    auto* rta = new TRTA(area);
    if (area) {
        if (!area->layout()) {
            auto* l = new QVBoxLayout(area);
            l->setContentsMargins(0, 0, 0, 0);
        }
        area->layout()->addWidget(rta);
    }
    rta->loadSettings();
    rta->show();
    rta->InitRTA();
    return rta;
}

void RequestLiveAnalyserStop(QWidget* rta) {
    if (auto* r = qobject_cast<TRTA*>(rta))
        platform::SendMessage(r->Handle(), platform::WM_VIEWCMD, kViewClose, kViewCloseArgument);
}

bool LiveAnalyserActive(const QWidget* rta) {
    const auto* r = qobject_cast<const TRTA*>(rta);
    return r && r->AnalyserActive();
}

QWidget* FindLiveAnalyser(QWidget* area) {
    if (!area) return nullptr;
    for (TRTA* r : area->findChildren<TRTA*>())
        if (r->AnalyserActive()) return r;
    return nullptr;
}

std::int32_t LiveAnalyserDelay(QWidget* rta) {
    auto* r = qobject_cast<TRTA*>(rta);
    return r && r->AnalyserActive() ? r->Engine().DelaySamples() : 0;
}

void ShowLiveAnalyserDelay(QWidget* rta, std::int32_t samples) {
    if (auto* r = qobject_cast<TRTA*>(rta); r && r->AnalyserActive())
        r->Engine().ShowNewDelay(samples);
}

} // namespace quorvel
