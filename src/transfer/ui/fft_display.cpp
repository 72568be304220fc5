// The transfer-function display: its widgets and toolbars, its life cycle, the intake of a
// measured curve, and the side frame and cursor controls.

#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_display_shared.h"

#include "core/colour_contrast.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "dsp/phase_compensation.h"
#include "dsp/smoothing.h"
#include "graphics/bitmap32.h"
#include "graphics/graph_axes.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/cursor_painter.h"
#include "graphics/ui/curve_painters.h"
#include "graphics/ui/gdip_objects.h"
#include "graphics/ui/log_grid.h"
#include "graphics/ui/paint_box32.h"
#include "graphics/ui/program_cursors.h"
#include "graphics/ui/spectrum_painters.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/qt/virtual_keys.h"
#include "platform/qt/widget_message_target.h"
#include "platform/sync/mutex.h"
#include "platform/text.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_layout.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/cursor_state.h"
#include "traces/eq_trace.h"
#include "traces/file_info.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/mic_correction.h"
#include "traces/program_traces.h"
#include "traces/trace_environment.h"
#include "traces/ui/cursor_sources.h"
#include "traces/ui/trace_manager.h"
#include "traces/ui/trace_painters.h"
#include "traces/ui/xcurve_set.h"
#include "transfer/calibration_files.h"
#include "transfer/fft_readouts.h"
#include "transfer/main_group_delay.h"
#include "transfer/peak_compensation.h"
#include "transfer/ui/fft_frame.h"
#include "transfer/ui/peq_set.h"
#include "transfer/ui/transfer_hooks.h"
#include "transfer/ui/transfer_links.h"
#include "transfer/ui/transfer_menu_items.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

using fft_display_shared::currentScheme;
using fft_display_shared::highFFT;
using fft_display_shared::lowFFT;
using fft_display_shared::qs;

constexpr platform::TimeoutMs kLok2CloseWaitMs = 0;
constexpr int kStatusTimerMs = 50;
constexpr int kCalCheckTimerMs = 20;
constexpr std::int32_t kLabelGap = 4; // pixels at least between two frequency labels
constexpr int kBottomScaleHeight = 25;
constexpr std::array<std::int32_t, 5> kRangeChoices{20, 40, 60, 80, 100};

} // namespace

// The plot: shows the picture PaintCurves composed.
class TFFTDISPLAY::PlotBox final : public QWidget {
public:
    explicit PlotBox(TFFTDISPLAY& owner) : QWidget(&owner), owner_(owner) {
        setObjectName(QStringLiteral("pbFFT"));
        setMinimumSize(200, 120);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (owner_.curveBitmap_.isNull())
            p.fillRect(rect(), PlatformColour(currentScheme().Color(1)));
        else
            p.drawImage(0, 0, owner_.curveBitmap_);
    }
    void resizeEvent(QResizeEvent*) override {
        owner_.RequestRedraw(kFftRedrawBackgroundAndCurves);
    }
    void mousePressEvent(QMouseEvent* e) override {
        owner_.PBFFTMouseDown(e->button(), e->position().toPoint().x(),
                              e->position().toPoint().y());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        owner_.FormMouseMove(e->buttons(), e->modifiers(), e->position().toPoint().x(),
                             e->position().toPoint().y());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        owner_.PBFFTMouseUp(e->button(), e->position().toPoint().x(), e->position().toPoint().y());
    }

private:
    TFFTDISPLAY& owner_;
};

// The frequency scale under the plot: a click opens the frequency menu at the mouse.
class TFFTDISPLAY::BottomStrip final : public TPaintBox32 {
public:
    explicit BottomStrip(TFFTDISPLAY& owner) : TPaintBox32(&owner), owner_(owner) {}

protected:
    // On the release: a menu opened on the press near the screen's foot lies under the mouse,
    // and the release would pick its item.
    void mouseReleaseEvent(QMouseEvent* e) override {
        owner_.BottomStripClick(e->globalPosition().toPoint());
    }

private:
    TFFTDISPLAY& owner_;
};

namespace {

// The readout line above the plot: a click opens the main window's cursor-information menu.
class FftTopPanel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (const auto& popup = TransferWindowLinks().cursorInfoPopup) {
            const QPoint at = e->globalPosition().toPoint();
            popup(at.x(), at.y());
        }
    }
};

} // namespace

// A scale strip beside the plot: painted by its owner into its own area.
class TFFTDISPLAY::ScaleStrip final : public QWidget {
public:
    ScaleStrip(TFFTDISPLAY& owner, bool left) : QWidget(&owner), owner_(owner), left_(left) {
        setObjectName(left ? QStringLiteral("pbLeftScale") : QStringLiteral("pbRight"));
        setFixedWidth(left ? 46 : 58);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The strips are of the frame: its colour, the system's face without the scheme.
        const TGUIScheme scheme = FormScheme(currentScheme());
        QImage image(size(), QImage::Format_RGB32);
        image.fill(PlatformColour(scheme.Color(23)));
        {
            QPainter p(&image);
            p.setPen(PlatformColour(ReadableSchemeText(scheme.Color(24), scheme.Color(23))));
            if (left_)
                owner_.paintLeftScale(p, width(), height());
            else
                owner_.paintRightScale(p, width(), height());
        }
        QPainter(this).drawImage(0, 0, image);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // The dB scale offers the grid spacings (left button) and the ranges (right button).
        if (left_) {
            owner_.ScaleStripClick(e->button(), e->globalPosition().toPoint());
            return;
        }
        if (e->button() == Qt::RightButton)
            owner_.PBFFTMouseDown(e->button(), owner_.pbFFT->width() - 1, 0);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // A held right-button drag reaches the plot's edge.
        if (!left_ && (e->buttons() & Qt::RightButton))
            owner_.FormMouseMove(e->buttons(), e->modifiers(),
                                 left_ ? 0 : owner_.pbFFT->width() - 1, 0);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!left_ && e->button() == Qt::RightButton)
            owner_.PBFFTMouseUp(e->button(), left_ ? 0 : owner_.pbFFT->width() - 1, 0);
    }

private:
    TFFTDISPLAY& owner_;
    bool left_;
};

TFftKeptState::TFftKeptState()
    : memory(std::make_unique<TMemTrace>(9)), overlay(std::make_unique<TMemTrace>(10)) {}

TFftKeptState::~TFftKeptState() = default;

TFFTDISPLAY::TFFTDISPLAY(QWidget* parent, std::string settingsFile, TFrameFFT* frame,
                         std::shared_ptr<TFftKeptState> kept)
    : QWidget(parent), settingsFile_(std::move(settingsFile)), frame_(frame),
      kept_(kept ? std::move(kept) : std::make_shared<TFftKeptState>()), data_(kept_->data),
      memTrace_(kept_->memory.get()), overlayTrace_(kept_->overlay.get()) {
    setObjectName(QStringLiteral("FFTDISPLAY"));
    setAutoFillBackground(true);
    // The cursor readout names the stored curve it sits on.
    InstallCursorSourceTable();
    target_ = std::make_unique<platform::WidgetMessageTarget>(this, &TFFTDISPLAY::WMFFTRedraw);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FFTDockTop = new TTBDock(this, dpTop);
    FFTDockTop->setObjectName(QStringLiteral("FFTDockTop"));
    layout->addWidget(FFTDockTop);
    pTop = new FftTopPanel(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    QFont big = pTop->font();
    big.setPointSize(14);
    pTop->setFont(big);
    pTop->setMinimumHeight(28);
    layout->addWidget(pTop);
    auto* plotRow = new QHBoxLayout;
    plotRow->setContentsMargins(0, 0, 0, 0);
    plotRow->setSpacing(0);
    pbLeftScale = new ScaleStrip(*this, true);
    pbFFT = new PlotBox(*this);
    pbFFT->setMouseTracking(true);
    pbRight = new ScaleStrip(*this, false);
    plotRow->addWidget(pbLeftScale);
    plotRow->addWidget(pbFFT, 1);
    plotRow->addWidget(pbRight);
    layout->addLayout(plotRow, 1);
    pbBottom = new BottomStrip(*this);
    pbBottom->setObjectName(QStringLiteral("pbBottom"));
    pbBottom->setFixedHeight(kBottomScaleHeight);
    pbBottom->OnPaintBuffer = [this](TPaintBox32& box) {
        // The frequency labels under the plot, on the grid's own scale (the grid may keep a
        // margin at its right end, so the strip's end is where its width reaches on that scale).
        const TGUIScheme scheme = FormScheme(currentScheme());
        TBitmap32& strip = box.Buffer();
        strip.Clear(Color32(scheme.Color(23)));
        const double fStart = lowFFT();
        double fEnd = highFFT();
        // The buffer may be wider than the strip on screen: the labels fit the strip.
        const std::int32_t width = std::min(strip.Width(), box.width());
        if (xScale_ > 0.0) fEnd = fStart * std::exp(width / xScale_);
        strip.Font.Color = ReadableSchemeText(scheme.Color(4), scheme.Color(23));
        strip.FontChanged();
        bottomLabels_.clear();
        std::int32_t lastRight = std::numeric_limits<std::int32_t>::min() / 2;
        for (const FrequencyLabel& label : FrequencyScaleLabels(fStart, fEnd, width, bandScale_)) {
            const std::int32_t w = strip.TextWidth(label.text);
            const std::int32_t left = static_cast<std::int32_t>(std::lround(label.x)) - w / 2;
            // A label cut by the strip's ends, or on top of the one before, is left out.
            if (left < 0 || left + w > width || left < lastRight + kLabelGap) continue;
            strip.DrawTextAt(left, 2, label.text);
            lastRight = left + w;
            bottomLabels_.push_back(label.text);
        }
    };
    // The frequency strip lines up with the plot between the two scale strips.
    auto* bottomRow = new QHBoxLayout;
    bottomRow->setContentsMargins(pbLeftScale->width(), 0, pbRight->width(), 0);
    bottomRow->addWidget(pbBottom);
    layout->addLayout(bottomRow);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(4, 2, 4, 2);
    cbSmooth = new QComboBox(this);
    cbSmooth->setObjectName(QStringLiteral("cbSmooth"));
    bottom->addWidget(cbSmooth);
    buildValueEdit(*bottom);
    bottom->addStretch(1);
    layout->addLayout(bottom);
    statusTimer = new QTimer(this);
    statusTimer->setSingleShot(true);
    statusTimer->setInterval(kStatusTimerMs);
    calCheckTimer = new QTimer(this);
    calCheckTimer->setSingleShot(true);
    calCheckTimer->setInterval(kCalCheckTimerMs);
    connect(statusTimer, &QTimer::timeout, this, [this] { statusTimerTimer(); });
    connect(calCheckTimer, &QTimer::timeout, this, [this] { calCheckTimerTimer(); });
    infoTimer = new QTimer(this);
    infoTimer->setSingleShot(true);
    connect(infoTimer, &QTimer::timeout, this, [this] { infoTimerTimer(); });
    connect(cbSmooth, &QComboBox::currentIndexChanged, this, [this] { cbSmoothChange(); });
    sumTrace_ = std::make_unique<TMemTrace>(0);
    setFocusPolicy(Qt::StrongFocus);
    buildToolbars();
    buildMagicBar();
    buildToolBars2();
    buildLoudspeakerList();
    TransferWindowHandle() = Handle();
    // The scale strip draws with the shared brushes and fonts; made here when nobody made them.
    if (!GPBrushPanel && ZORGUI) {
        CreateSharedGdipObjects(*ZORGUI, font().family().toStdString());
        ownsGdipObjects_ = true;
    }
}

TFFTDISPLAY::~TFFTDISPLAY() {
    if (TransferWindowHandle() == Handle()) TransferWindowHandle() = 0;
    if (PeqActions().flip) PeqActions() = {};
    target_->release();
    if (ownsGdipObjects_) FreeSharedGdipObjects();
}

platform::WindowHandle TFFTDISPLAY::Handle() const {
    return target_->handle();
}

void TFFTDISPLAY::buildToolbars() {
    // Menu style 0: one toolbar with submenus; style 1: a label toolbar with the same commands,
    // both built by one routine.
    LiveToolBar = new TTBToolbar(this);
    LiveToolBar->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    LiveToolBar->setObjectName(QStringLiteral("LiveToolBar"));
    LiveToolBar->setWindowTitle(qs(LanguageText(2300)));
    LiveToolBar->SetMenuBar(true);
    buildCommandMenus(LiveToolBar->Items(), true);
    LabSetting = new TTBToolbar(this);
    LabSetting->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    LabSetting->setObjectName(QStringLiteral("LabSetting"));
    LabSetting->setWindowTitle(qs(LanguageText(2324)));
    buildCommandMenus(LabSetting->Items(), false);
    subFQ = new TTBPopupMenu(this);
    addFrequencyItems(subFQ->Items(), false);
    for (TTBToolbar* bar : {LiveToolBar, LabSetting}) {
        bar->SetChevronHint(LanguageText(950));
        bar->SetCurrentDock(FFTDockTop);
    }
}

void TFFTDISPLAY::addRangeAndCursorMenus(TTBCustomItem& parent, bool primary) {
    auto* yrange = parent.AddNew<TTBSubmenuItem>();
    yrange->SetCaption(LanguageText(159));
    for (std::int32_t r : kRangeChoices) {
        TTBCustomItem* item = AddClickItem(*yrange, std::to_string(r) + " dB", [this, r] {
            data_.RangeDB = r;
            if (GlobalSettings().Reg.ALGS) data_.GridStepDB = AutoGridStep(r);
            RequestRedraw(kFftRedrawBackgroundAndCurves);
        });
        item->SetRadioItem(true);
    }

    auto* cursor = parent.AddNew<TTBSubmenuItem>();
    cursor->SetCaption(LanguageText(621));
    TTBCustomItem* main = AddClickItem(*cursor, LanguageText(476), [this] {
        selectedTrace_ = 0;
        updateCursorTargetMenu();
        RequestRedraw(kFftRedrawBackgroundAndCurves);
    });
    cursor->AddNew<TTBSeparatorItem>();
    TTBCustomItem* onPeak =
        AddClickItem(*cursor, LanguageText(632), [this] { SetOnPeakExecute(); });
    onPeak->SetHint(LanguageText(126) + " (P)");
    TTBCustomItem* lock = AddClickItem(*cursor, LanguageText(644), [this] { LockOnPeakExecute(); });
    if (primary) {
        Main1 = main;
        SetOnPeak = onPeak;
        LockOnPeak = lock;
    } else {
        labMain_ = main;
        labLockOnPeak_ = lock;
    }
    cursor->AddNew<TTBSeparatorItem>();
    struct Band {
        int text;
        const char* suffix;
        double dB;
    };
    for (const Band b : {Band{885, "", 0.0}, Band{381, " +/- 3dB", 3.0}, Band{381, " +/- 6dB", 6.0},
                         Band{381, " +/- 10dB", 10.0}, Band{573, "", -1.0}}) {
        TTBCustomItem* item = AddClickItem(*cursor, LanguageText(b.text) + b.suffix,
                                           [this, dB = b.dB] { SetRangeCursor(dB); });
        item->SetRadioItem(true);
    }
}

void TFFTDISPLAY::arrangeToolbars() {
    SetToolbarMode(ZORGUI && ZORGUI->MenuStyle() == 1 ? 1 : 0);
}

std::vector<TTBToolbar*> TFFTDISPLAY::toolbars() const {
    return {LiveToolBar, LabSetting, TBMagic,    TBToolbar3,
            TBToolbar4,  TBToolbar5, labCalOver, LabPeaks};
}

// ---- life cycle --------------------------------------------------------------------------------

bool TFFTDISPLAY::keptCurve() const {
    return data_.MainShown && data_.FFTMessInfo.DataType > 0;
}

void TFFTDISPLAY::Setup() {
    int step = 0;
    try {
        step = 1;
        ApplyOverlayOption();
        // The plot reads curves: the curve cursor over it.
        pbFFT->setCursor(ProgramCursor(kCurveCursor));
        selectedTrace_ = -1;
        step = 8;
        // A curve an earlier window of this run showed is shown again as it was.
        const bool kept = keptCurve();
        if (!kept) data_.ValidFromFreq = kInitialValidFrom;
        data_.RangeDB = 20;
        data_.GridStepDB = 5;
        step = 11;
        if (!kept) {
            data_.LastCurveKind = kNoCurveKindYet;
            data_.FFTLength = GetFFTSize();
            data_.MainShown = false;
        }
        step = 12;
        const FftSectionSettings s = ReadFftSection(settingsFile_);
        data_.RangeDB = s.RangeDB;
        data_.GridStepDB = s.GridStepDB;
        if (frame_)
            frame_->SetGain(
                kept ? static_cast<std::int32_t>(std::lround(data_.FFTMessInfo.LevelOffset)) : 0);
        {
            platform::IniFile ini(settingsFile_);
            const std::int32_t mode = ini.ReadInteger("FFT", "PHASE Mode", s.PhaseOn ? 1 : 0);
            amplitudeShown_ = true;
            phaseOnly_ = false;
            SetPhaseMode(mode);
            valueEditMode_ = std::clamp(GlobalSettings().Einstellung.ModeFFT, 1, 4);
        }
        SetOverlayFlipped(s.Flip);
        step = 13;
        cbSmooth->blockSignals(true);
        cbSmooth->clear();
        for (int i = 0; i < 8; ++i)
            cbSmooth->addItem(qs(SmoothingName(i)), i);
        cbSmooth->blockSignals(false);
        step = 14;
        if (GlobalSettings().Reg.ALGS) data_.GridStepDB = AutoGridStep(data_.RangeDB);
        SetValueEditMode(valueEditMode_);
        QuickTraceHints();
        updateFrequencyViewHints();
    } catch (...) {
        ReportError("Creating FFT " + std::to_string(step));
    }
}

void TFFTDISPLAY::startfft() {
    controlsUpdating_ = true;
    // A change in the target curve's settings window shows at once, not with the next repaint.
    if (TXCurveSet* x = XCurveSet())
        connect(x, &TXCurveSet::targetChanged, this, [this] { FrameResize(); });
    const bool kept = keptCurve();
    if (!kept) {
        MarkMessInfoEmpty(data_.MeasInfo);
        MarkMessInfoEmpty(data_.FFTMessInfo);
        data_.FFTMessInfo.Name.Clear();
    }
    selectedTrace_ = -1;
    cbSmooth->setCurrentIndex(std::clamp(data_.FFTMessInfo.Smoothing, 0, 7));
    // Print is offered once there is a curve to print.
    showPrintItems(kept);
    SaveButtonState(kept && kept_->saved);
    cbSmooth->setToolTip(qs(LanguageText(160)));
    showMicState();
    const TGUIScheme scheme = currentScheme();
    QPalette p = palette();
    if (scheme.UseSkin) {
        const QColor frame = PlatformColour(scheme.Color(23));
        const QColor text = PlatformColour(scheme.Color(24));
        p.setColor(QPalette::Window, frame);
        SetTextColor(p, QPalette::WindowText, text, frame);
        // The docks and their toolbars, docked or floating, draw their faces in the button
        // colour: the frame's, with edges and the halftone of checked buttons near it.
        p.setColor(QPalette::Button, frame);
        SetTextColor(p, QPalette::ButtonText, text, frame);
        p.setColor(QPalette::Light, frame.lighter(135));
        p.setColor(QPalette::Dark, frame.darker(160));
    }
    setPalette(p);
    colourLists();
    FillLautsprecherCombo();
    selectedTrace_ = 0;
    // The toolbars where the user left them; the menu style then decides which are shown.
    try {
        LoadFrameDockPositionsFromRegistry(this, platform::RegistryRoot::CurrentUser,
                                           kFftToolbarKey, window());
    } catch (...) {
        ReportError("Load Positions in Init FFT");
    }
    arrangeToolbars();
    UpdateRepeatItem();
    if (kept) showKeptCurve();
    updateCursorTargetMenu();
    updateCalHint();
    showOverlayState();
    updateCompItems();
    controlsUpdating_ = false;
}

void TFFTDISPLAY::showKeptCurve() {
    showMicItems(data_.CurveKind == 1);
    if (frame_) {
        // A loaded file carries its own delay; a measurement the one it was measured with.
        frame_->ShowDelayInfo(data_.FromFile ? data_.FFTMessInfo : data_.MeasInfo);
    }
    // The microphone correction may have changed meanwhile.
    PrepareDisplayCurve();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::SaveSettings() {
    if (saving_) return;
    saving_ = true;
    bool ask = false;
    {
        // Only this window takes the lock, on this thread: held elsewhere, it is not waited for,
        // so that closing answers at once.
        platform::MutexHold lok2(data_.Lok2Mutex.get(), kLok2CloseWaitMs);
        if (!lok2.held())
            ReportError("finish FFT 1 TimeOut");
        else
            ask = LeftBySpaceKey && data_.MainShown && saveit && saveit->Enabled() && !kept_->saved;
    }
    // Space goes to measure again, and the next measurement replaces the curve: an unsaved one
    // may be kept as the memory trace first. Asked outside the lock, which the painting takes.
    if (ask) {
        MessageBoxRequest q;
        q.caption = LanguageText(475);
        q.text = LanguageText(374);
        q.icon = MessageIcon::Question;
        q.buttons = MessageButtons::YesNo;
        if (ShowMessageBox(q) == MessageAnswer::Yes) CopyToMemory();
    }
    rememberSelectedSpeaker();
    // The other modes flip the main trace whatever curve this window showed last.
    if (TTraceMan* manager = TraceMan()) manager->SetFlipMainAllowed(true);
    try {
        SaveDockPositionsToRegistry(this, platform::RegistryRoot::CurrentUser, kFftToolbarKey);
    } catch (...) {
        ReportError("Save Positions in FFT");
    }
    platform::IniFile ini(settingsFile_);
    ini.WriteInteger("FFT", "Range", data_.RangeDB);
    ini.WriteInteger("FFT", "Gap", data_.GridStepDB);
    ini.WriteBool("FFT", "CAL AN", calibrationSwitchedOn());
    ini.WriteString("FFT", "Cal Name", data_.CalMessInfo.Name.Get());
    ini.WriteBool("FFT", "FLIP", overlayFlipped_);
    ini.WriteInteger("FFT", "PHASE Mode", phaseMode_);
    // Floating toolbars go back into the window, which goes with them.
    for (TTBToolbar* bar : toolbars())
        if (bar && bar->CurrentDock() != FFTDockTop) bar->SetCurrentDock(FFTDockTop);
    // The EQ editor belongs to the window.
    ReleasePEQSet();
}

void TFFTDISPLAY::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::RequestRedraw(platform::WParam code) {
    platform::PostMessage(Handle(), platform::WM_FFTREDRAW, code, 0);
}

platform::MessageResult TFFTDISPLAY::WMFFTRedraw(platform::MessageId msg, platform::WParam w,
                                                 platform::LParam) {
    // A closed window paints no more: a repaint still queued would only wait for the locks.
    if (msg != platform::WM_FFTREDRAW || saving_) return 0;
    switch (w) {
    case kFftRedrawBackground:
        PaintBackground();
        break;
    case kFftRedrawBackgroundAndCurves:
        PaintBackground();
        PaintCurves();
        break;
    case kFftRedrawCurves:
        PaintCurves();
        break;
    case 23:
    case 24:
        // The mouse wheel widens or narrows the grabbed EQ section by the fine step.
        if (TEQTrace* eq = PEQTrace(); eq && peqGrab_ > 0) {
            const bool changed =
                w == 23 ? eq->IncreaseBandwidth(false) : eq->DecreaseBandwidth(false);
            if (changed) {
                eq->Recalculate();
                refreshPeqEditor();
                RequestRedraw(kFftRedrawBackgroundAndCurves);
            }
        }
        break;
    default:
        break;
    }
    return 0;
}

// ---- intake ------------------------------------------------------------------------------------

bool TFFTDISPLAY::UpdateFromMeasurement(std::span<const double> samples, std::int32_t startIndex,
                                        std::int32_t endIndex, std::int32_t curveKind,
                                        double minFrequency, const TMessInfo& measurement,
                                        const FftMacroRequest* macro, StimulusBand band) {
    MicLoadResult = 0;
    CalLoadResult = 0;
    // The measured curve takes the window's calibration switch, not that of a file shown before.
    if (data_.FromFile) {
        data_.FFTMessInfo.Calibrated = data_.ParkedCalibrated;
        data_.FFTMessInfo.CalFile = data_.ParkedCalFile;
    }
    const bool macroSettings = macro && macro->applySettings;
    if (macroSettings) data_.FFTMessInfo.Smoothing = std::clamp(macro->smoothing, 0, 7);
    IntakeArgs a;
    a.data = samples;
    a.startIndex = startIndex;
    a.endIndex = endIndex;
    a.curveKind = curveKind;
    a.minFrequency = minFrequency;
    a.band = band;
    a.fftSize = GetFFTSize();
    a.measurement = measurement;
    // The header of an impulse measurement carries no resolution: the driver's input bits.
    const auto& bits = TransferDisplayHooks().inputResolution;
    const std::int32_t driverBits = bits ? bits() : 0;
    a.inputResolution = driverBits > 0 ? driverBits : measurement.Resolution;
    bool ok = quorvel::UpdateFromMeasurement(data_, a);
    try {
        if (ok) {
            controlsUpdating_ = true;
            cbSmooth->setCurrentIndex(std::clamp(data_.FFTMessInfo.Smoothing, 0, 7));
            controlsUpdating_ = false;
            if (GlobalSettings().Anzeige.HighFFT == 0.0)
                GlobalSettings().Anzeige.HighFFT = data_.DisplayRate / 2.0;
            showMicItems(data_.CurveKind == 1);
            // The trace manager's main trace may be flipped beside a grid curve only.
            if (TTraceMan* manager = TraceMan()) manager->SetFlipMainAllowed(data_.CurveKind == 1);
            updateCompItems();
            SaveButtonState(false);
            const bool kindChanged = data_.LastCurveKind != data_.CurveKind;
            if (kindChanged) {
                if (selectedTrace_ < 0 && data_.FFTMessInfo.DataType >= 2) selectedTrace_ = 0;
                data_.LastCurveKind = data_.CurveKind;
            }
            // The curve carries the macro's name (the shown header takes the measurement's).
            if (macro) {
                data_.MeasInfo.Name.Set(macro->name);
                data_.FFTMessInfo.Name.Set(macro->name);
            }
            // A macro's own calibration and correction count whether or not the kind of curve
            // changed: its run would otherwise show the curve with the settings before it.
            if (macroSettings) {
                applyMacroCorrections(*macro);
                SetCompMode(std::clamp(macro->phaseCompensation, 0, 2));
            } else if (kindChanged) {
                chooseCalibrationAfterKindChange();
            }
            // A calibration that no longer fits the curve is switched off.
            const TMessInfo& cal = data_.CalMessInfo;
            const bool missing = !platform::FileExists(cal.CalFile.Get());
            if (cal.DataType > 0 && (missing || cal.SampleRate != data_.DisplayRate ||
                                     cal.DataType != data_.CurveKind + 1 ||
                                     (data_.CurveKind == 0 && cal.Count != data_.BinCount)))
                CalibrationUnavailable(missing ? cal.CalFile.Get() : std::string());
            updateCalHint();
            if (frame_) frame_->ShowDelayInfo(data_.MeasInfo);
            UpdateRepeatItem();
            CheckCalMatch();
            checkCalibrationReminder();
            PrepareDisplayCurve();
            if (selectedTrace_ < 0) selectedTrace_ = 0;
            if (GlobalSettings().Reg.Autofit) {
                GlobalSettings().Anzeige.LowFFT = data_.FFTMessInfo.LowerFrequencyLimit;
                GlobalSettings().Anzeige.HighFFT = data_.DisplayRate / 2.0;
            }
            showPrintItems(true);
            RequestRedraw(kFftRedrawBackgroundAndCurves);
            data_.FFTMessInfo.Inverted = 0;
        }
    } catch (...) {
        ReportError("Redraw in FFT Module");
        ok = false;
    }
    if (MicLoadResult != 0 || CalLoadResult != 0) statusTimer->start();
    return ok;
}

void TFFTDISPLAY::chooseCalibrationAfterKindChange() {
    platform::IniFile ini(settingsFile_);
    const bool log = data_.CurveKind == 1;
    const std::string file = ini.ReadString("FFT", log ? "LogCal" : "LinCal", "");
    const bool on = ini.ReadBool("FFT", log ? "CM1" : "CM0", false);
    if (file.empty()) {
        CalibrationUnavailable();
        return;
    }
    const bool loaded = log ? LoadLogCal(file) : LoadLinCal(file);
    if (!loaded) return; // the loader has made the calibration unavailable
    if (on)
        CalibrationOn();
    else
        CalibrationOff();
}

void TFFTDISPLAY::applyMacroCorrections(const FftMacroRequest& macro) {
    // Without the macro's calibration the curve is shown uncalibrated; the user's own stored
    // calibration stays for the next curves of the user's own.
    if (macro.calFile.empty()) {
        CalibrationOff();
    } else {
        CalLoadResult = quorvel::ReloadCalibration(data_, macro.calFile);
        // A file of another kind than the curve's loads nothing: the calibration in force then
        // is not the macro's.
        const bool loaded =
            data_.CalMessInfo.DataType > 0 &&
            platform::EqualsIgnoreCase(data_.CalMessInfo.CalFile.Get(), macro.calFile);
        if (CalLoadResult == kCalOk && loaded)
            CalibrationOn();
        else
            CalibrationOff();
    }
    if (macro.micFile.empty()) {
        ApplyMicCorrectionSwitch(false);
        showMicState();
    } else {
        MicLoadResult = LoadMicCorrection(macro.micFile);
    }
}

std::int32_t TFFTDISPLAY::LoadMicCorrection(const std::string& file) {
    TMessInfo info = EmptyMessInfo();
    info.FilePath.Set(file);
    const int result = LoadMicCalFile(info, curveRate());
    if (result == kMicLoaded) {
        MicCorrectionState& mic = MicCorrection();
        platform::CriticalSectionGuard guard(mic.Lock);
        mic.MicCalInfo = info;
    }
    ApplyMicCorrectionSwitch(result == kMicLoaded);
    showMicState();
    return result;
}

MicCorrectionInput TFFTDISPLAY::micInput() const {
    MicCorrectionInput in;
    const MicCorrectionState& mic = MicCorrection();
    in.on = data_.FFTMessInfo.MicCorrected != 0 && mic.MicCalInfo.DataType > 0;
    in.points = std::span<const TTracePoint>(mic.MicCorrectionTable);
    in.header = mic.MicCalInfo;
    return in;
}

void TFFTDISPLAY::PrepareDisplayCurve() {
    quorvel::PrepareDisplayCurve(data_, micInput());
}

// ---- side frame and cursor ---------------------------------------------------------------------

void TFFTDISPLAY::SetLevelOffset(std::int32_t dB, bool updateFrame) {
    data_.FFTMessInfo.LevelOffset = dB;
    if (updateFrame && frame_) frame_->SetGain(dB);
    RequestRedraw(kFftRedrawCurves);
}

void TFFTDISPLAY::SetPhaseCompensation(std::int32_t which) {
    // The side frame's buttons: a compensation that its item does not offer is not taken.
    if (which != 2 && !(data_.CurveKind == 1 && phaseMode_ > 0 && phaseMode_ <= 2)) return;
    compensation_ = which;
    PComp() = phaseCompensation();
    updateCompItems();
    RequestRedraw(kFftRedrawCurves);
}

TPComp TFFTDISPLAY::phaseCompensation() const {
    TPComp comp;
    if (compensation_ == 1) {
        comp.SetMode(kPCompFitted, 1000.0);
    } else if (compensation_ == 0) {
        // The delay of the impulse peak behind the window start.
        if (const auto us = PeakCompensationMicroseconds(data_.FFTMessInfo))
            comp.SetMode(kPCompFixed, *us);
    }
    return comp;
}

void TFFTDISPLAY::SetOnPeakExecute() {
    // Once on the peak, not held there.
    releasePeakLock();
    if (peakFrequency_ > 0.0) {
        cursorFreq_ = peakFrequency_;
        cursorActive_ = true;
    }
    RequestRedraw(kFftRedrawCurves);
}

void TFFTDISPLAY::LockOnPeakExecute() {
    // Only the main curve's peak can hold the cursor.
    LockOnPeak->SetChecked(!LockOnPeak->Checked() && selectedTrace_ <= 0);
    if (labLockOnPeak_) labLockOnPeak_->SetChecked(LockOnPeak->Checked());
    peakLock_ = LockOnPeak->Checked();
    RequestRedraw(kFftRedrawCurves);
}

void TFFTDISPLAY::SetRangeCursor(double dB) {
    rangeCursorDB_ = dB;
    RequestRedraw(kFftRedrawCurves);
}

void TFFTDISPLAY::updateCursorTargetMenu() {
    Main1->SetVisible(data_.MainShown);
    if (selectedTrace_ == 0 && !data_.MainShown) selectedTrace_ = -1;
    // A target that went away (an overlay switched off, a slot hidden) gives way to the first
    // curve shown, the main curve first; with none shown the cursor has no target.
    if (selectedTrace_ > 0 && !targetExists(selectedTrace_)) {
        selectedTrace_ = -1;
        AutoSelectCursorTarget();
    }
    Main1->SetChecked(selectedTrace_ == 0);
    if (labMain_) {
        labMain_->SetVisible(data_.MainShown);
        labMain_->SetChecked(selectedTrace_ == 0);
    }
    if (data_.MainShown)
        Main1->SetHint(InfoSmoothingLine(data_.FFTMessInfo) + " " +
                       InfoTypeLine(data_.FFTMessInfo));
}

void TFFTDISPLAY::cbSmoothChange() {
    if (controlsUpdating_) return;
    data_.FFTMessInfo.Smoothing = cbSmooth->currentData().toInt();
    // A linked overlay follows the main curve's smoothing.
    if (overlaySmoothFlags_ & kOverlayLinked) {
        overlaySmoothFlags_ = (data_.FFTMessInfo.Smoothing & 0x0F) | kOverlayLinked;
        overlayTrace_->SetSmoothing(data_.FFTMessInfo.Smoothing);
        updateOverlayControls();
    }
    RequestRedraw(kFftRedrawCurves);
}

std::string TFFTDISPLAY::TopCaption() const {
    return pTop->text().toStdString();
}

} // namespace quorvel
