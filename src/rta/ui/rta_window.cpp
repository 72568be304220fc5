/*
 * Builds the live analyser's window and routes its work: the widgets are made once in the
 * constructor, and repaints, resets and delay changes mostly arrive as WM_VIEWCMD messages handled
 * in one switch. The graph widget copies the finished image compose_ to the screen; when the sizes
 * differ it fills itself plainly and asks for a new background. Two single-shot timers space out
 * repaints and guard delay changes. The free functions at the end let callers open, stop and query
 * the window through a plain QWidget pointer, and opening one needs loadSettings, show and InitRTA
 * in that order.
 */
#include "rta/ui/rta_window.h"
#include "rta/ui/rta_window_helpers.h"

#include "core/colour_contrast.h"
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
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/cursor_state.h"
#include "traces/mem_trace.h"
#include "traces/ui/cursor_sources.h"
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

constexpr int kLeftScaleWidth = 50;
constexpr int kRightScaleWidth = 40;
constexpr int kHeaderHeight = 68;
constexpr int kStripHeight = 25;

// Calls `click` on a left click of the widget it watches.
class LeftClickFilter : public QObject {
public:
    LeftClickFilter(QObject* parent, std::function<void()> click)
        : QObject(parent), click_(std::move(click)) {}
    // Returning true ends the event here, so the watched widget never sees left presses and
    // releases. Other events, the right click for the context menu among them, go on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The press is the box's own: left to its toolbar it would take the mouse, and the
        // release would never come here.
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            return true;
        // The filter is the timer's context object, so a click still queued when the filter is
        // destroyed along with its box is dropped rather than run on a dead object.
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

// The right side scale: a plain widget painted by the analyser.
class TRTAScale final : public QWidget {
public:
    TRTAScale(TRTA& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        setFixedWidth(kRightScaleWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        owner_.paintRightScale(p);
    }

private:
    TRTA& owner_;
};

} // namespace

// ---- the graph -------------------------------------------------------------------------------

TRTAGraph::TRTAGraph(TRTA& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setObjectName(QStringLiteral("malen"));
    // Qt no longer erases the background before a paint, so paintEvent has to cover the exposed
    // area itself. Both of its branches do, one with the image and one with a fill.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A click on the graph takes the keys from a box that had them.
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(200, 120);
}

// The image is used only when it has exactly the widget's size. After a resize the old one no
// longer fits, so the plain scheme colour stands in until the requested background has been drawn.
void TRTAGraph::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (owner_.compose_.size() == size()) {
        // Only the part asked for: a small exposed strip is copied on this thread alone.
        const QRect dirty = event->rect() & rect();
        p.drawImage(dirty.topLeft(), owner_.compose_, dirty);
        // The zoom band while the right button drags it.
        if (owner_.zoomStart_ >= 0 && owner_.zoomEnd_ >= 0) {
            // The band is drawn on the widget and never into compose_, so the next paint without a
            // drag removes it. The XOR-type mode keeps it visible on light and dark curves alike.
            QPen pen(owner_.SchemeColour(7));
            pen.setStyle(Qt::DotLine);
            p.setPen(pen);
            p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
            const int left = std::min(owner_.zoomStart_, owner_.zoomEnd_);
            // The outline reaches one pixel past the given height: at a height of 200 it covers
            // rows 1 to 198 and leaves the first and last row free. The start may lie right of the
            // end, hence the minimum and the absolute width.
            p.drawRect(left, 1, std::abs(owner_.zoomEnd_ - owner_.zoomStart_), height() - 3);
        }
    } else {
        p.fillRect(rect(), owner_.SchemeColour(23));
        owner_.PostPaintRequest();
    }
}

// The layout is recomputed before the repaint is asked for, so the drawing that follows works with
// the new box positions.
void TRTAGraph::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    owner_.UpdateGraphLayout();
    owner_.PostPaintRequest();
    // The left scale's labels follow the graph's height.
    if (owner_.pbSL) owner_.pbSL->Invalidate();
}

// A double-click enlarges the half it falls in, and a second one anywhere on the graph restores
// the split. With nothing enlarged, a click between boxTop and boxBottom does nothing. Modes other
// than impulse and transfer ignore it.
void TRTAGraph::mouseDoubleClickEvent(QMouseEvent* event) {
    if (owner_.engine_ == nullptr) return;
    const RTASettings& s = owner_.engine_->Settings();
    const int y = static_cast<int>(event->position().y());
    if (owner_.engine_->RunningMode() == kModeImpulse) {
        // A view already enlarged is tested before the position, so its own action is triggered
        // wherever the click lands. With neither flag set, above the box runs aFullTime and below
        // it aFullTime10.
        if (s.FullTime || (!s.FullTime10 && y < owner_.layout_.boxTop))
            owner_.aFullTime->trigger();
        else if (s.FullTime10 || y > owner_.layout_.boxBottom)
            owner_.aFullTime10->trigger();
        return;
    }
    if (owner_.engine_->RunningMode() != kModeTransfer) return;
    if (s.FullAmp)
        owner_.SetFullAmp(false);
    else if (s.FullPhase)
        owner_.SetFullPhase(false);
    else if (y < owner_.layout_.boxTop)
        owner_.SetFullAmp(true);
    else if (y > owner_.layout_.boxBottom)
        owner_.SetFullPhase(true);
}

// ---- the frame -------------------------------------------------------------------------------

TRTA::TRTA(QWidget* parent, RTAOpenOptions options)
    : QWidget(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("RTA"));
    // The cursor readout names the stored curve it sits on.
    InstallCursorSourceTable();
    settingsFile_ =
        options_.settingsFile.empty() ? DataFile(kMainSettingsFileName) : options_.settingsFile;
    if (ZORGUI)
        ZORGUI->GetSchemeRecord(scheme_);
    else
        TZORGUI::DefaultScheme(0, scheme_);
    // The scheme has to be final before buildWidgets, which copies its colours into the palettes
    // of the window and the docks.
    scheme_ = FormScheme(scheme_);
    transfer_ = std::make_unique<TransferDisplay>();
    // A failure here is reported and leaves suggestions_ null; the window still opens, without
    // that tool.
    try {
        suggestions_ = std::make_unique<TDelaySuggestion>();
    } catch (...) {
        ReportError("Failed to create Delay-Suggestion Tool");
    }
    // Needed before buildWidgets, which passes Handle() on to the delay frame.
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
    // The helpers come after buildWidgets because they reach into what it made: ConnectCommands of
    // the view tools, for one, looks its items up in the toolbars.
    viewTools_ = std::make_unique<TRTAViewTools>(*this);
    viewTools_->ConnectCommands();
    // The imports and the readouts work on the memory traces 1..8 and their sum.
    files_->memoryTrace = [this](std::int32_t n) -> const TMemTrace* {
        const TMemTrace* t = traces_->MemTrace(n);
        // A trace whose state is 0 counts as absent, so users of this callback need to test just
        // the pointer.
        return t && t->GetState() != 0 ? t : nullptr;
    };
    readouts_->StoredTrace = [this](std::int32_t selected) -> const TMemTrace* {
        // Selections count from kSelectQuickFirst and traces from 1: the first quick selection
        // asks for trace 1, the next for trace 2. This path goes through files_->MemoryTrace,
        // while the sum comes straight from the trace tools.
        if (selected >= kSelectQuickFirst && selected < kSelectSum)
            return files_->MemoryTrace(selected - kSelectQuickFirst + 1);
        if (selected == kSelectSum) return traces_->SumTrace();
        return nullptr;
    };
}

// The delay search is stopped first, then an analyser still active saves its settings and closes.
// The message target goes last, so the handle still exists during both steps.
TRTA::~TRTA() {
    StopDelaySuggestion();
    if (analyserActive_) saveSettingsAndClose();
    target_->release();
}

platform::WindowHandle TRTA::Handle() const {
    return target_->handle();
}

QColor TRTA::SchemeColour(int n) const {
    return PlatformColour(scheme_.Color(n));
}

// Stacks the top dock, a body row and the bottom dock. The row holds the left scale, a column of
// header, graph and lower strip, the right scale and the two side frames. The graph has the
// stretch factor in its column and so takes the height the fixed strips leave.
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
    // The group is exclusive by default: checking one mode unchecks the one before it.
    auto* modes = new QActionGroup(this);
    const auto modeAction = [&](const char* name, const QString& text, std::int32_t mode) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setData(mode);
        modes->addAction(a);
        button(a);
        // The signal triggered comes from a user's choice or from trigger(), not from setChecked,
        // so code can bring the check mark in line with the mode without starting setMode again.
        connect(a, &QAction::triggered, this, [this, mode] { setMode(mode); });
        return a;
    };
    const auto viewAction = [&](const char* name, const QString& text, bool checkable) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(checkable);
        return button(a);
    };
    aFFT = modeAction("aFFT", rta_window::ModeName(kModeFFT), kModeFFT);
    aTransfer = modeAction("aTransfer", rta_window::ModeName(kModeTransfer), kModeTransfer);
    rta10 = modeAction("rta10", rta_window::ModeName(kModeRta10), kModeRta10);
    RTA15 = modeAction("RTA15", rta_window::ModeName(kModeRta15), kModeRta15);
    RTA32 = modeAction("RTA32", rta_window::ModeName(kModeRta32), kModeRta32);
    aImpulse = modeAction("aImpulse", rta_window::ModeName(kModeImpulse), kModeImpulse);
    aImpedance = modeAction("aImpedance", rta_window::ModeName(kModeImpedance), kModeImpedance);
    aMixedMode = modeAction("aMixedMode", rta_window::ModeName(kModeMixed), kModeMixed);
    aFullAmp = viewAction("aFullAmp", rta_window::Text(1010, "Magnitude"), true);
    connect(aFullAmp, &QAction::triggered, this, [this](bool on) { SetFullAmp(on); });
    aFullPhase = viewAction("aFullPhase", rta_window::Text(1220, "Phase"), true);
    connect(aFullPhase, &QAction::triggered, this, [this](bool on) { SetFullPhase(on); });
    // No menu shows these two; a double-click in the impulse view runs them.
    aFullTime = viewAction("aFullTime", QString(), true);
    connect(aFullTime, &QAction::triggered, this, [this] { aFullTimeExecute(); });
    aFullTime10 = viewAction("aFullTime10", QString(), true);
    connect(aFullTime10, &QAction::triggered, this, [this] { aFullTime10Execute(); });
    Fest = viewAction("Fest", rta_window::Text(393, "Hold"), true);
    connect(Fest, &QAction::triggered, this, [this](bool on) { SetHold(on); });
    aReset = viewAction("aReset", rta_window::Text(573, "Clear"), false);
    // The reset is posted rather than run here, so it takes the same path as the other clears and
    // also empties the curves drawn so far.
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
    // The six delay memories, the sixth the direct one.
    for (int k = 1; k <= kLiveDelayMemories; ++k) {
        TTBCustomItem* item = popDelay->Items().AddNew<TTBItem>();
        item->SetName(k < kLiveDelayMemories ? "LiveD" + std::to_string(k) : "LiveDirect");
        item->OnClick = [this, k](TTBCustomItem&) { LabD5Click(k); };
        LiveD[k - 1] = item;
    }
    addDelayToolItems();
    // The check mark is set from showDelta_ as the menu opens, so code that changes the flag need
    // not touch the item.
    popDelay->OnPopup = [this](TTBPopupMenu&) {
        ShowDelta->SetChecked(showDelta_);
        LiveDelayPopup();
    };
    pbDel->installEventFilter(new LeftClickFilter(pbDel, [this] {
        // The clicked box has the keys when the finder is gone: typing then reaches no field.
        pbDel->setFocus(Qt::MouseFocusReason);
        DelayfinderExecute();
    }));
    pbDel->setContextMenuPolicy(Qt::CustomContextMenu);
    // The request comes in the box's own coordinates, but the popup is placed on the screen, so
    // the point is mapped first.
    connect(pbDel, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QPoint global = pbDel->mapToGlobal(at);
        popDelay->Popup(global.x(), global.y());
    });

    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    pbSL = new TPaintBox32(body);
    pbSL->setObjectName(QStringLiteral("pbSL"));
    pbSL->setFixedWidth(kLeftScaleWidth);
    pbSL->OnPaintBuffer = [this](TPaintBox32& box) {
        TBitmap32& b = box.Buffer();
        // The clear reports the whole strip to the optimizer: the labels drawn after it through
        // Qt's text engine send no area notes of their own.
        b.Clear(Color32(scheme_.Color(23)));
        // An empty buffer has no pixels to wrap, so the strip stops here before the image is made.
        if (b.IsEmpty()) return;
        // The image borrows the box's pixels without copying them, so the painter writes straight
        // into the buffer. Its row length is four bytes per pixel, 200 for a strip 50 wide. It
        // must not outlive the buffer, and the painter, declared after it, is destroyed first.
        QImage pixels(reinterpret_cast<uchar*>(b.Bits()), b.Width(), b.Height(),
                      static_cast<qsizetype>(b.Width()) * 4, QImage::Format_RGB32);
        QPainter p(&pixels);
        p.setFont(box.font());
        paintLeftScale(p);
    };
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
        // The box can be asked to paint while the window closes or before a header exists; its
        // buffer is then left as it is.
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
    // One painter serves both strips: splitBox is false for the scale below the graph and true for
    // the box between the two halves. Both widgets hold a copy of it, so it outlives this
    // function.
    const auto strip = [this](TPaintBox32& box, bool splitBox) {
        if (!engine_) return;
        const RTASettings& s = engine_->Settings();
        const std::int32_t mode = engine_->LiveMode();
        const std::int32_t scale = StripScale();
        // The strip in the form colour its small labels are lifted on: the scheme's, or the
        // system's (resolved as the lift resolves it) with the scheme off.
        const std::int32_t form = scheme_.Color(23);
        // A negative value names a system colour by its low byte: 0xFF00000F is negative as a
        // signed number and gives index 15. Other values are colours already and pass unchanged.
        const std::uint32_t formColour =
            form < 0 ? ResolveSystemColour(form & 0xFF) : static_cast<std::uint32_t>(form);
        box.Buffer().Font.Color = ReadableSchemeText(scheme_.Color(4), form, kPaintedTextContrast);
        box.Buffer().FontChanged();
        PaintScaleStripGR32(&box.Buffer(), scale, mode, splitBox && mode != kModeMixed, s.FreqHigh,
                            s.FreqLow, ImpulseStripSpan(s.ImpulseSize, splitBox, s.FullTime),
                            IsLogAxis() ? 1 : 0, Color32(static_cast<std::int32_t>(formColour)),
                            splitBox);
    };
    pbSU->OnPaintBuffer = [strip](TPaintBox32& box) { strip(box, false); };
    column->addWidget(pbSU);
    // The split box is a child of the graph and belongs to no layout, so code has to place it and
    // show it; until then it stays hidden.
    pbSM = new TPaintBox32(malen);
    pbSM->setObjectName(QStringLiteral("pbSM"));
    pbSM->setFixedHeight(rta_window::kSplitBoxHeight);
    pbSM->OnPaintBuffer = [strip](TPaintBox32& box) { strip(box, true); };
    pbSM->hide();
    row->addWidget(pMainArea, 1);

    pbsr = new TRTAScale(*this, body);
    pbsr->setObjectName(QStringLiteral("pbsr"));
    row->addWidget(pbsr);
    DFrame = new TDFrame(body);
    DFrame->analyser = Handle();
    DFrame->setHold = [this](bool hold) { SetHold(hold); };
    // The frame names a menu by its position in this table: 0 opens LabTMDelay, 1 LiveTMAvg and 2
    // LiveTMAmp. The number is used as an index directly, so it has to stay within these three,
    // and a new menu needs an entry here.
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
    for (TPaintBox32* box : {pbTopN, pbSU, pbSM, pbDel, pbSL})
        box->SetBufferMargin(0);
    // The header, the split box and the left scale copy only what their drawing touched.
    for (TPaintBox32* box : {pbTopN, pbSM, pbSL})
        box->SetRepaintMode(rmOptimizer);
    // A palette alone paints nothing on a plain widget; autoFillBackground makes Qt fill it with
    // the Window colour before its own painting.
    for (QWidget* w : {static_cast<QWidget*>(this), pMainArea, static_cast<QWidget*>(pbsr)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, SchemeColour(23));
        p.setColor(QPalette::WindowText, SchemeColour(4));
        w->setPalette(p);
        w->setAutoFillBackground(true);
    }
    // The docks and their toolbars draw their faces in the button colour: the frame's, with
    // edges and the halftone of checked buttons near it.
    for (TTBDock* dock : {toolbars_->RTADockTop, toolbars_->RTADockBottom}) {
        const QColor frame = SchemeColour(23);
        QPalette p = dock->palette();
        p.setColor(QPalette::Button, frame);
        p.setColor(QPalette::ButtonText,
                   PlatformColour(ReadableSchemeText(scheme_.Color(24), scheme_.Color(23))));
        // The edges follow from the frame colour's brightness: lighter(135) multiplies it by 1.35
        // and darker(160) divides it by 1.6, so 200 becomes 125 on the dark side.
        p.setColor(QPalette::Light, frame.lighter(135));
        p.setColor(QPalette::Dark, frame.darker(160));
        dock->setPalette(p);
        // Set on the bars as well: a bar floated out of its dock keeps them.
        for (TTBToolbar* bar : dock->findChildren<TTBToolbar*>())
            bar->setPalette(p);
    }

    // Requests held back are kept as two flags, and a timeout posts at most one command. The
    // background goes first, and a waiting data paint then keeps its flag. The drawing runs from
    // the message, not inside the timer's handler.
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
    // Runs once, 10 ms after each start, to end the guard on a delay change. Whether another delay
    // was waiting is seen by comparing the engine's delay before and after EndDelayGuard. If it
    // changed, the timer starts again and the data is cleared; if not, the chain ends.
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
    // The function returns a reference, so this sets the shared divider height to that of the
    // split box, and drawing that reads it leaves a gap of the same size.
    DisplayDividerHeight() = rta_window::kSplitBoxHeight;
    installSidePointers();
}

// ---- messages --------------------------------------------------------------------------------

platform::MessageResult TRTA::handleViewCommand(platform::MessageId msg, platform::WParam w,
                                                platform::LParam l) {
    // Foreign messages return 0. View commands return 1 even when they are dropped because the
    // window is closing or has no engine, so the cases below can use engine_ without testing it.
    if (msg != platform::WM_VIEWCMD) return platform::MessageResult{0};
    if (closing_ || !engine_) return platform::MessageResult{1};
    // Exceptions stop here and are reported with the command's number, so a failed command does
    // not carry its error into the event loop and later ones still run.
    try {
        switch (w) {
        case kViewClearData:
            // The reset has its own handler so that a failure in it does not skip the clearing
            // below; otherwise old curves would stay on screen.
            try {
                engine_->ResetData();
            } catch (...) {
                ReportError("RTA Resetsampling");
            }
            // What the passes before drew is gone with the data.
            bandLevels_.clear();
            referenceLevels_.clear();
            impedanceCurve_.clear();
            *transfer_ = TransferDisplay{};
            spectra_->Reset();
            // In impulse mode the side frame goes back to showing the set number of averages,
            // replacing progress left from the run just discarded.
            if (engine_->LiveMode() == kModeImpulse)
                DFrame->ShowAverageCount(engine_->Settings().ImpulseAverages);
            break;
        case kViewImpulseProgress:
            DFrame->ShowAverageProgress(static_cast<std::int32_t>(l));
            break;
        case kViewClose:
            // The close needs the matching argument as well as the command; a kViewClose with
            // another value does nothing.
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
            // The positions come first because the background is drawn from them; the scales and
            // strips are then marked for repainting to match.
            UpdateGraphLayout();
            drawBackground();
            pbSL->Invalidate();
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
            // Codes not listed above are passed on with their argument to the delay dialogs'
            // handler.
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
    // A resize arriving while the background is being drawn does not ask for another drawing.
    if (!backgroundBusy_) PostPaintRequest();
}

void TRTA::PostPaintRequest() {
    if (closing_) return;
    // Chooses the cheaper command: with an image of the right size only the live data is painted,
    // otherwise the background is built anew. An image not yet made has size 0 by 0, so the first
    // request always goes to the background.
    const bool fits = compose_.size() == malen->size();
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, fits ? kViewRepaint : kViewBackground, 0);
}

// ---- opening and closing for the mode machinery ----------------------------------------------

QWidget* OpenLiveAnalyser(QWidget* area) {
    // With an area the new window is its child and is deleted with it; without one it is a
    // top-level window that the caller has to delete. An area lacking a layout gets one without
    // margins, so the analyser fills it.
    auto* rta = new TRTA(area);
    if (area) {
        if (!area->layout()) {
            auto* l = new QVBoxLayout(area);
            l->setContentsMargins(0, 0, 0, 0);
        }
        area->layout()->addWidget(rta);
    }
    // The stored settings are loaded before the window appears, and InitRTA runs on a window
    // already shown.
    rta->loadSettings();
    rta->show();
    rta->InitRTA();
    return rta;
}

// Sent rather than posted, so the command has been handled when this returns. The widget itself is
// not deleted. A null pointer or another kind of widget fails the cast and is ignored.
void RequestLiveAnalyserStop(QWidget* rta) {
    if (auto* r = qobject_cast<TRTA*>(rta))
        platform::SendMessage(r->Handle(), platform::WM_VIEWCMD, kViewClose, kViewCloseArgument);
}

bool LiveAnalyserActive(const QWidget* rta) {
    const auto* r = qobject_cast<const TRTA*>(rta);
    return r && r->AnalyserActive();
}

// Searches all levels below the area and skips analysers that are no longer active, since a
// stopped one can still be among the children.
QWidget* FindLiveAnalyser(QWidget* area) {
    if (!area) return nullptr;
    for (TRTA* r : area->findChildren<TRTA*>())
        if (r->AnalyserActive()) return r;
    return nullptr;
}

// The active test comes before Engine() in the expression, so the engine is not touched on a
// stopped window. A result of 0 can mean no active analyser as well as a delay of zero.
std::int32_t LiveAnalyserDelay(QWidget* rta) {
    auto* r = qobject_cast<TRTA*>(rta);
    return r && r->AnalyserActive() ? r->Engine().DelaySamples() : 0;
}

// Without an active analyser the call has no effect, so callers need not check first.
void ShowLiveAnalyserDelay(QWidget* rta, std::int32_t samples) {
    if (auto* r = qobject_cast<TRTA*>(rta); r && r->AnalyserActive())
        r->Engine().ShowNewDelay(samples);
}

} // namespace quorvel
