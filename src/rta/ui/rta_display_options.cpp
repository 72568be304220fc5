/*
 * Connects toolbar items to the commands for the overlay, its smoothing and the microphone
 * correction, and draws the loaded overlay curve into the live view. The commands do not paint:
 * they change the shared overlay, the global settings and smoothing_, then post a view message,
 * and PaintOverlay reads that state when the view is next drawn. Two drawing paths follow from
 * there, one for impedance curves and one that fills a reusable trace object for the other kinds.
 * The overlay analyser works the same way, armed first and served during a later paint. When the
 * mode changes between impedance and the rest, the overlay is exchanged for the one remembered for
 * that group.
 */
#include "rta/ui/rta_display_options.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "dsp/coherence_thresholds.h"
#include "graphics/graph_axes.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/curve_painters.h"
#include "platform/date_time.h"
#include "platform/paths.h"
#include "rta/rta_engine.h"
#include "rta/rta_layout.h"
#include "rta/rta_readouts.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "rta/ui/rta_window_helpers.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/mic_correction.h"
#include "traces/trace_environment.h"
#include "traces/ui/trace_painters.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace quorvel {

namespace {
constexpr int kInfoBoxSeconds = 10;
} // namespace

// The stored value holds the smoothing index in its low three bits, so the index stays within 0 to
// 7; a stored 11 gives index 3. The full value is kept as flags, which link1Click writes back to
// the settings.
TRTADisplayOptions::TRTADisplayOptions(TRTA& owner) : owner_(owner) {
    const std::int32_t stored = GlobalSettings().Reg.OSmoothModus;
    smoothing_ = {stored, stored & 0x07};
}

TRTADisplayOptions::~TRTADisplayOptions() = default;

// Toolbar items are looked up by name, and a name without an item is skipped, so a toolbar may
// lack some of them. The handlers capture this object and must not be called after it is gone.
void TRTADisplayOptions::ConnectCommands() {
    TRTAToolbars& bars = owner_.Toolbars();
    // The click handler owns its copies of the command and the name, because the parameters of
    // this helper end with the call while the handler stays with the item.
    const auto on = [&](const std::string& name, std::function<void()> f) {
        if (TTBCustomItem* item = bars.Item(name))
            item->OnClick = [f = std::move(f), name](TTBCustomItem&) {
                // An exception ends here and is reported with the command's name instead of
                // passing into the toolbar code that called the handler.
                try {
                    f();
                } catch (...) {
                    ReportError("RTA command " + name);
                }
            };
    };
    on("LoadOverlay", [this] { Load1Click(); });
    connectOverlayItems();
    on("LabInfo", [this] { ToolButton60Click(); });
    on("Info2", [this] { ToolButton60Click(); });
    on("link1", [this] { link1Click(8); });
    // The position in this list is the tag handed to link1Click: "s31" sends 3 and "tbOSmoothERBN"
    // sends 7. Tag 8 is kept for "link1", so a new entry or another order changes what the items
    // select.
    const char* const items[] = {"s01", "s11", "s21", "s31", "s41", "s51", "s61", "tbOSmoothERBN"};
    for (std::int32_t tag = 0; tag < 8; ++tag)
        on(items[tag], [this, tag] { link1Click(tag); });
    if (TTBCustomItem* menu = bars.Item("LiveMiccorr"))
        menu->OnPopup = [this](TTBCustomItem&, bool) { LiveMiccorrPopup(); };
    // The file's item switches the correction like the tools menu's item.
    on("tbMicCor", [this] {
        // The click is passed on to the other item first; the popup update then reads the state
        // that click has left.
        if (TTBCustomItem* mic = owner_.Toolbars().Item("MicCorr")) mic->Click();
        LiveMiccorrPopup();
    });
    on("LiveLoadMiccorr", [this] {
        if (TTBCustomItem* load = owner_.Toolbars().Item("LoadMiccorr")) load->Click();
        LiveMiccorrPopup();
    });
    // With the combo box as context object, Qt drops this connection when the box is destroyed.
    if (QComboBox* smooth = bars.cbSmooth)
        QObject::connect(smooth, &QComboBox::currentIndexChanged, smooth,
                         [this](int index) { cbSmoothChange(index); });
}

// Returns true only if a file was chosen and loaded. A cancelled dialog or a failed load leaves
// caption, smoothing and recent lists as they were, but the repaint message is still posted.
bool TRTADisplayOptions::Load1Click() {
    if (!GetTraceUi().OpenDialog) return false;
    TRTAEngine& e = owner_.Engine();
    FileDialogRequest r;
    r.Caption = LanguageText(197);
    r.Folder = GetTraceSettings().TraceDir;
    const bool impedance = e.RunningMode() == kModeImpedance;
    r.Kind = impedance ? 11 : 2;
    if (!impedance) {
        r.Filter = LanguageText(194) + "|*.QFR|" + LanguageText(195) + "|*.QMR";
        r.WithQld = true;
    }
    const std::optional<std::string> path = GetTraceUi().OpenDialog(r);
    bool loaded = false;
    if (path && !path->empty() && LoadOverlayFile(*path)) {
        loaded = true;
        const TMessInfo& info = Overlay().OverlayInfo;
        const std::int32_t mode = GlobalSettings().Reg.Longshow;
        // Longshow selects the caption: 0 gives the full path, 1 the file name alone, any other
        // value the name stored in the file's header. OpenOverlay applies the same rule.
        caption_ = mode == 0   ? *path
                   : mode == 1 ? platform::ExtractFileName(*path)
                               : info.Name.Get();
        smoothing_ = SmoothingForLoadedOverlay(smoothing_, info.Smoothing, e.Settings().Smoothing);
        // An impedance curve has a list of its own; the spectra lists would offer it elsewhere.
        if (GetTraceUi().AddRecentFile && impedance) {
            GetTraceUi().AddRecentFile(RecentFileList::MRUIMP, *path);
        } else if (GetTraceUi().AddRecentFile) {
            GetTraceUi().AddRecentFile(RecentFileList::OverlayFiles, *path);
            GetTraceUi().AddRecentFile(RecentFileList::FFTFiles, *path);
        }
        // A loaded overlay is shown; its items tell whether it is stored inverted.
        GlobalSettings().Anzeige.OverlayAn = true;
        UpdateOverlayItems();
    }
    platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
    return loaded;
}

// Tags 0 to 7 come from the fixed smoothing items and 8 from the item that links the overlay to
// the live smoothing. The resulting flags are saved, and the constructor reads them at the next
// start.
void TRTADisplayOptions::link1Click(std::int32_t tag) {
    smoothing_ = ChooseOverlaySmoothing(tag, owner_.Engine().Settings().Smoothing);
    GlobalSettings().Reg.OSmoothModus = smoothing_.flags;
    TRTAToolbars& bars = owner_.Toolbars();
    if (TTBCustomItem* link = bars.Item("link1")) link->SetChecked(tag == 8);
    // A choice made here replaces the smoothing the file was loaded with, so that item loses its
    // check mark.
    if (TTBCustomItem* loaded = bars.Item("asloaded1")) loaded->SetChecked(false);
    UpdateOverlayHint();
    platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
}

void TRTADisplayOptions::cbSmoothChange(int index) {
    // Qt reports -1 when the box has no current entry; that must not reach the engine as a
    // smoothing index.
    if (index < 0) return;
    owner_.Engine().SetSmoothing(index);
    smoothing_ = FollowLiveSmoothing(smoothing_, index);
    UpdateOverlayHint();
    // The selected curve's menu and header line follow when it is the live curve.
    owner_.Traces().UpdateSelectedTraceMenu();
    platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
}

// Selection 0 is the live curve and gets the timed info box, which needs no file info hook. For
// the overlay its own header is shown, for other selections that of the stored trace. If no such
// trace is found, the empty record is shown.
void TRTADisplayOptions::ToolButton60Click() {
    const std::int32_t sel = ProgramCursor().SelectedTrace;
    if (sel == 0) {
        ShowInfoBox(owner_.Engine().Data().MessInfo());
        return;
    }
    if (!GetTraceUi().ShowFileInfo) return;
    TMessInfo info = EmptyMessInfo();
    if (sel == kSelectOverlay)
        info = Overlay().OverlayInfo;
    else if (const TMemTrace* t =
                 owner_.Readouts().StoredTrace ? owner_.Readouts().StoredTrace(sel) : nullptr)
        info = t->GetInfo();
    GetTraceUi().ShowFileInfo(info, "Information");
}

void TRTADisplayOptions::ShowInfoBox(const TMessInfo& record) {
    TRTAEngine& e = owner_.Engine();
    const RTASettings& s = e.Settings();
    LiveInfoInput in;
    in.record = record;
    in.runningMode = e.RunningMode();
    in.impulseView = in.runningMode == kModeImpulse;
    in.impulseAverages = s.ImpulseAverages;
    in.transferAverages = s.TransferAverages;
    in.transferAdding = s.AddTrans;
    in.transferAveraging = s.TransferAveraging;
    in.bandAverages = s.BandAverages;
    in.impedanceAverages = s.ImpedanceAverages;
    in.levelLimit = s.LevelLimit;
    // -1 stands for no coherence threshold object being present.
    in.coherencePercent = Cor() ? Cor()->GetPercent() : -1;
    in.impedanceReference = GlobalSettings().Messung.ImpedanzRef;
    in.windowType = owner_.Traces().WindowType();
    MessageBoxRequest box;
    box.caption = rta_window::ModeName(in.runningMode).toStdString();
    box.text = LiveInfoBoxText(in);
    box.icon = MessageIcon::Information;
    box.systemModal = true;
    // The box closes by itself after ten seconds, as if the user had pressed Enter.
    if (!Timer2) {
        // Created on first use and reused for later boxes; the owner window is its parent and
        // deletes it.
        Timer2 = new QTimer(&owner_);
        Timer2->setSingleShot(true);
        Timer2->setInterval(kInfoBoxSeconds * 1000);
        QObject::connect(Timer2, &QTimer::timeout, Timer2, [] {
            // Only a message box that is the active modal widget receives the key. If another
            // dialog is on top, or none is open, the timeout does nothing.
            if (auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // The event may live on the stack because sendEvent delivers it before returning;
                // postEvent would need one from the heap.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QCoreApplication::sendEvent(shown, &press);
            }
        });
    }
    Timer2->start();
    ShowMessageBox(box);
    // If the user closes the box early, the timer must not run on, or its Enter key could close a
    // later message box.
    Timer2->stop();
}

// Brings the menu item in line with the current correction: hidden when none is loaded, otherwise
// with its check mark, name and path.
void TRTADisplayOptions::LiveMiccorrPopup() {
    TTBCustomItem* item = owner_.Toolbars().Item("tbMicCor");
    if (!item) return;
    TMessInfo mic;
    {
        // The header is copied under the lock and the item is changed afterwards, so the lock is
        // not held during user interface calls.
        MicCorrectionState& m = MicCorrection();
        platform::CriticalSectionGuard guard(m.Lock);
        mic = m.MicCalInfo;
    }
    const bool loaded = mic.DataType > 0;
    item->SetVisible(loaded);
    if (!loaded) return;
    item->SetChecked(mic.Shown != 0);
    item->SetCaption(FileDisplayName(mic));
    item->SetHint(mic.FilePath.Get());
}

// Loads an overlay from a known path without a dialog. Unlike Load1Click it adds nothing to the
// recent lists and does not itself switch OverlayAn on. On false the caption and smoothing are
// unchanged.
bool TRTADisplayOptions::OpenOverlay(const std::string& path) {
    if (path.empty() || !LoadOverlayFile(path)) return false;
    const TMessInfo& info = Overlay().OverlayInfo;
    const std::int32_t mode = GlobalSettings().Reg.Longshow;
    caption_ = mode == 0 ? path : mode == 1 ? platform::ExtractFileName(path) : info.Name.Get();
    // The engine may not exist yet at this point; the live smoothing then counts as 0.
    smoothing_ = SmoothingForLoadedOverlay(
        smoothing_, info.Smoothing, owner_.engine_ ? owner_.engine_->Settings().Smoothing : 0);
    UpdateOverlayItems();
    platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
    return true;
}

// Modes form two groups, impedance and everything else, and each remembers its own overlay file.
// Moving from a spectrum mode to impedance stores the current path in OverlayName and opens the
// file in OverIMP; if that is empty, missing or unreadable, the overlay is cleared. Changes within
// a group do nothing.
void TRTADisplayOptions::RestoreModeGroupOverlay() {
    if (!owner_.engine_) return;
    auto& a = GlobalSettings().Anzeige;
    OverlayCurve& o = Overlay();
    const bool impedanceMode = owner_.engine_->LiveMode() == kModeImpedance;
    // The group the overlay belongs to: that of its data at first, then that of the mode it was
    // last restored for (an overlay cleared in one group is that group's).
    if (!groupKnown_) {
        groupKnown_ = true;
        groupImpedance_ = o.OverlayInfo.DataType == kDataImpedance;
    }
    if (groupImpedance_ == impedanceMode) return;
    groupImpedance_ = impedanceMode;
    // Only the header is marked empty; the curve data stays in place, and the drawing methods go
    // by the header's data type.
    const auto clear = [&] {
        o.OverlayInfo.DataType = kDataEmpty;
        o.OverlayInfo.Shown = 0;
        a.OverlayAn = false;
        caption_.clear();
        UpdateOverlayItems();
        platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
    };
    // The group left keeps its file; an empty overlay leaves the remembered name as it was.
    const std::string loaded = o.OverlayInfo.DataType >= 0 ? o.OverlayInfo.FilePath.Get() : "";
    // The mode is already the new one here, so impedance mode means the spectra group is being
    // left and its name is the one to update.
    std::string& left = impedanceMode ? a.OverlayName : a.OverIMP;
    const std::string& entered = impedanceMode ? a.OverIMP : a.OverlayName;
    // The path was copied above because OpenOverlay replaces the header it comes from.
    if (!loaded.empty()) left = loaded;
    if (!entered.empty() && platform::FileExists(entered) && OpenOverlay(entered)) return;
    clear();
}

// Returns false when nothing was drawn, whether the overlay is switched off or its kind does not
// fit the mode.
bool TRTADisplayOptions::PaintOverlay(QPainter& painter) {
    if (!GlobalSettings().Anzeige.OverlayAn) return false;
    TRTAEngine& e = owner_.Engine();
    const std::int32_t mode = e.LiveMode();
    // The impulse view shows time signals, which no overlay file holds.
    if (mode == kModeImpulse) return false;
    // Branches off before the mean level check below, since the impedance path sets its own
    // reference values and checks the kind itself.
    if (mode == kModeImpedance) return paintImpedanceOverlay(painter);
    const OverlayCurve& o = Overlay();
    // A header without a mean level holds no curve to show.
    if (!(o.OverlayInfo.RefLevel > 0.0)) return false;
    const std::int32_t kind = o.OverlayInfo.DataType;
    if (kind != kDataSpectrum && kind != kDataBandList && kind != kDataSmoothed) return false;
    return paintOverlayAsStoredCurve(painter);
}

bool TRTADisplayOptions::paintOverlayAsStoredCurve(QPainter& painter) {
    const OverlayCurve& o = Overlay();
    TRTAEngine& e = owner_.Engine();
    const std::int32_t mode = e.LiveMode();
    // Works on a copy: the gain is added to LevelOffset below, and on the shared header it would
    // pile up with each repaint, 3 dB becoming 6 and then 9.
    TMessInfo header = o.OverlayInfo;
    header.Shown = 1;
    header.Smoothing = smoothing_.smoothing;
    // The gain moves the overlay as the display offset moves the live transfer curve.
    header.LevelOffset += GlobalSettings().Reg.OverlayGain +
                          (mode == kModeTransfer ? e.Settings().LevelOffsetTransfer : 0.0);
    // The trace object is created at the first paint and kept; it is emptied and refilled each
    // time, so a newly loaded file or a changed gain takes effect.
    if (!overlayTrace_) overlayTrace_ = std::make_unique<TMemTrace>(kSelectOverlay);
    TMemTrace& t = *overlayTrace_;
    t.Clear();
    if (header.DataType == kDataSpectrum) {
        t.SetCurve(header, o.OverlayBins);
    } else if (header.DataType == kDataSmoothed) {
        t.SetCurve(header, o.OverlayPoints);
    } else {
        // The records up to the first end mark (frequency at the sample rate).
        const double fs = header.SampleRate;
        // Ends on the index of the end mark, or on the last record if there is no mark. With
        // frequencies 20, 25 and 48000 at a sample rate of 48000, high becomes 2. An empty list
        // leaves it at 0 without reading a record.
        std::size_t high = 0;
        while (high + 1 < o.OverlayBands.size() && o.OverlayBands[high].freq < fs)
            ++high;
        t.SetBandCurve(header, o.OverlayBands, static_cast<int>(high));
    }
    // If the trace does not carry the header's type after filling, it holds no usable curve and
    // drawing stops here.
    if (t.GetInfo().DataType != header.DataType) return false;
    GraphParams g = owner_.Traces().StoredCurveParams();
    g.SecondColor = owner_.scheme_.Color(16);
    g.DefaultSmoothing = smoothing_.smoothing;
    // The painters start the curve at the header's lowest valid frequency; the axis stays the
    // view's.
    t.SetDrawParams(g);
    // The analyser reads the curve of grid points as drawn, from its lowest valid frequency up.
    const bool analyse = analyserArmed_ && header.DataType == kDataSmoothed;
    // The lower bound never falls below the curve's valid range: a request from 20 Hz on a curve
    // valid from 50 Hz is analysed from 50 Hz.
    if (analyse)
        t.SetAnalyzer(analyserSettings_, std::max(analyserLow_, header.LowerFrequencyLimit),
                      analyserHigh_);
    t.SetColor(owner_.scheme_.Color(6));
    t.SetLineWidth(std::max(GlobalSettings().Anzeige.SWO, 1));
    TCanvas canvas(painter);
    painter.save();
    // The level pane only: the mixed mode's spectrogram and the band modes' bars lie below.
    if (mode == kModeMixed) painter.setClipRect(0, 0, g.Width, g.Height);
    const CursorReadout r =
        DrawMemTrace(t, canvas, false, 0, ProgramCursor().CursorRecord.Frequency,
                     owner_.IsLogAxis() ? 1 : 0, false);
    canvas.ClearClip();
    painter.restore();
    if (analyse) {
        // The text is fetched after drawing, since the analyser works on the curve as drawn.
        // Clearing the flag makes each request run once; a paint that returns earlier or draws
        // another kind leaves it armed.
        analyserText_ = t.GetAnalyzerText();
        analyserArmed_ = false;
    }
    // The shared cursor record is replaced only while the overlay is the selected curve and the
    // drawing found a point at the cursor.
    if (ProgramCursor().SelectedTrace == kSelectOverlay && r.Frequency > 0.0)
        ProgramCursor().CursorRecord = r;
    return true;
}

// Repeats the conditions of PaintOverlay, narrowed to the one kind the analyser reads. A caller
// can thus tell beforehand whether a paint would serve the request. Without an engine the answer
// is false.
bool TRTADisplayOptions::OverlayAnalysable() const {
    if (!GlobalSettings().Anzeige.OverlayAn || !owner_.engine_) return false;
    const std::int32_t mode = owner_.engine_->LiveMode();
    if (mode == kModeImpulse || mode == kModeImpedance) return false;
    // A curve of grid points; transforms and band lists are drawn as stored curves are.
    const TMessInfo& h = Overlay().OverlayInfo;
    return h.DataType == kDataSmoothed && h.RefLevel > 0.0;
}

// Only stores the request; the work is done in paintOverlayAsStoredCurve. The old text is cleared
// so that it cannot be taken for the new result.
void TRTADisplayOptions::ArmOverlayAnalyser(const TATSettings& settings, double lower,
                                            double upper) {
    analyserSettings_ = settings;
    analyserLow_ = lower;
    analyserHigh_ = upper;
    analyserText_.clear();
    analyserArmed_ = true;
}

// An impedance curve on the impedance mode's axes: ohms above, its phase below; curves of other
// kinds have no place there.
bool TRTADisplayOptions::paintImpedanceOverlay(QPainter& painter) {
    const OverlayCurve& o = Overlay();
    if (o.OverlayInfo.DataType != kDataImpedance) return false;
    const RTASettings& s = owner_.Engine().Settings();
    // The gain scales the ohms as it scales the levels of the other modes.
    const double factor = std::pow(10.0, GlobalSettings().Reg.OverlayGain / 20.0);
    // The gain is applied to a copy of the points. At 6 dB the factor is about 2, so 8 ohms are
    // drawn near 16.
    std::vector<TTracePoint> points;
    for (const TTracePoint& p : o.OverlayPoints) {
        // The first point without a positive frequency ends the curve; later entries are not read.
        if (!(p.freq > 0.0)) break;
        // A magnitude of zero or below passes unscaled, and the phase is not touched by the gain.
        points.push_back({p.freq, p.mag > 0.0 ? p.mag * factor : p.mag, p.phase});
    }
    if (points.size() < 2) return false;
    TMessInfo header = o.OverlayInfo;
    // The values are already in ohms with the gain included, so the header copy gets neutral
    // references of 1.
    header.ZeroRef = 1.0;
    header.RefLevel = 1.0;
    header.LevelCorrection = 1.0;
    CurveArgs a;
    a.colour = owner_.scheme_.Color(6);
    a.secondColour = owner_.scheme_.Color(16);
    a.fStart = s.FreqLow;
    a.fEnd = s.FreqHigh;
    a.height = static_cast<std::uint16_t>(painter.device()->height());
    a.width = painter.device()->width();
    a.valueMode = -owner_.phaseDisplayMode_;
    a.vmin = 0.0;
    a.vmax = s.ImpedanceRange;
    a.penWidth = static_cast<std::uint16_t>(std::max(GlobalSettings().Anzeige.SWO, 1));
    a.upperHeight = owner_.Layout().upperHeight;
    a.lowerHeight = owner_.Layout().lowerHeight;
    a.phaseHalfRange = kImpedancePhaseHalfRange;
    a.cursorFrequency = ProgramCursor().CursorRecord.Frequency;
    TCanvas canvas(painter);
    CursorReadout readout;
    DrawImpedanceCurve(canvas, points, a, header, readout);
    canvas.ClearClip();
    // Same rule as for the other curve kinds: the cursor follows the overlay only while it is
    // selected and a readout was found.
    if (ProgramCursor().SelectedTrace == kSelectOverlay && readout.Frequency > 0.0)
        ProgramCursor().CursorRecord = readout;
    return true;
}

} // namespace quorvel
