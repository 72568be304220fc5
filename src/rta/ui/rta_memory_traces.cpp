// The live analyser's memory traces 1..8 and their sum: the buttons MB1..MB8 on the memory-trace
// bar, latching, showing, saving, loading, clearing and summing, and their drawing on the
// background.

#include "rta/ui/rta_memory_traces.h"

#include "audio/output_signal.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/header_flags.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/ui/small_dialogs.h"
#include "graphics/graph_axes.h"
#include "graphics/ui/canvas.h"
#include "live/live_analyser_data.h"
#include "platform/date_time.h"
#include "platform/sync/waitable_object.h"
#include "rta/rta_engine.h"
#include "rta/rta_layout.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_impulse_view.h"
#include "rta/ui/rta_loudspeakers.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_trace_tools.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_image_list.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/cursor_state.h"
#include "traces/curve_kind.h"
#include "traces/eq_trace.h"
#include "traces/live_traces.h"
#include "traces/markers.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/speaker_traces.h"
#include "traces/trace_environment.h"
#include "traces/ui/trace_painters.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSpinBox>
#include <QTimer>

#include <cmath>

namespace quorvel {

using namespace platform;

namespace {
constexpr int kLatchSlot = 222;            // the temporary trace of a latch
constexpr TimeoutMs kLatchWait = 2000;     // for the live data
constexpr int kFirstQuickTraceColour = 27; // trace n: colour 26 + n
constexpr int kModeMemoryColour = 12;
constexpr std::int32_t kSumWidthLive = 0;  // the sum drawn like the live curve
constexpr std::int32_t kMemWidthLive = -1; // memory traces drawn like the live curve
constexpr int kButtonImages = 34;

// What the sum's texts read: the set's traces, their in-sum flags and its sum (the set must
// outlive the references).
MemTraceTextRefs sumTextRefs(const TQuickTraceSet& set) {
    MemTraceTextRefs refs;
    refs.quickTraces = set.traces;
    refs.sumSelection = set.sumSelection;
    refs.maxLiveTraceRef = &set.sum;
    return refs;
}
} // namespace

// The FFT and mixed modes both fall to the default, set 1, so a trace latched in one is there in
// the other.
int TraceSetOfMode(std::int32_t liveMode) {
    switch (liveMode) {
    case kModeTransfer:
        return 0;
    case kModeImpulse:
        return 2;
    case kModeImpedance:
        return 3;
    default:
        return 1;
    }
}

// Steps through the selectable curves and jumps over the gaps between code groups. From 0 the
// round is 1 to 5, 11, 12, 13, 29, 28 and back to 0. A start at 6 goes up to 10, then 20 to 28,
// then 0.
std::int32_t NextTraceCode(std::int32_t code) {
    switch (code) {
    case 5:
        return 11;
    case 10:
        return 20;
    case 13:
        return 29;
    case 29:
        return 28;
    case 28:
        return 0;
    default:
        return code + 1;
    }
}

// Trace n becomes bit n - 1: with traces 1 and 4 selected the mask is 1 + 8 = 9. The loudspeaker
// project stores the sum's members in this form.
std::int32_t SumMaskOf(const std::array<bool, kMemTracesPerSet>& selection) {
    std::int32_t mask = 0;
    for (int n = 1; n <= kMemTracesPerSet; ++n)
        if (selection[static_cast<std::size_t>(n - 1)]) mask |= 1 << (n - 1);
    return mask;
}

std::int32_t TRTATraces::WeightingMode() const {
    return weighting_;
}

// Three images per trace follow one another: trace 1 has 10 (empty), 11 (loaded) and 12 (changed),
// trace 8 has 31 to 33. Changed wins over loaded, so a trace not yet in a file is marked as such.
int MemButtonImage(int n, bool loaded, bool changed) {
    if (changed) return 3 * n + 9;
    return loaded ? 3 * n + 8 : 3 * n + 7;
}

// The images are made before the buttons are set up, because each button is given the list and an
// index into it. The buttons are then kept in buttons_, with null for one the toolbars don't have.
TRTATraces::TRTATraces(TRTA& rta) : QObject(&rta), rta_(rta) {
    traceFolder = GlobalSettings().Dateien.Traces;
    // An empty optional means the dialog was cancelled, and StoreInMemTrace then gives up the
    // latch; a name left unchanged is returned like an edited one.
    askName = [this](const std::string& proposed) -> std::optional<std::string> {
        TNamenInput dialog(&rta_);
        dialog.setWindowTitle(QString::fromStdString(LanguageText(1035)));
        dialog.Label1->setText(QString::fromStdString(LanguageText(1084)));
        dialog.Edit1->setText(QString::fromStdString(proposed));
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.Edit1->text().toStdString();
    };
    // The button images: per trace an empty, a loaded and a changed look in the trace's colour.
    images_ = std::make_unique<TTBCustomImageList>(16, 16);
    for (int k = 0; k < kButtonImages; ++k) {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        // This is the inverse of MemButtonImage: k = 10 gives trace 1 with look 0, and k = 33
        // gives 26 / 3 = trace 8 with look 2. The test for k >= 10 keeps out the small values,
        // whose division gives no trace.
        const int n = (k - 7) / 3;
        const int look = (k - 7) % 3;
        if (k >= 10 && n >= 1 && n <= kMemTracesPerSet) {
            QPainter g(&p);
            // The whole 16 by 16 image filled with the trace's colour; the number, the loaded
            // trace's bar below and the changed trace's frame drawn over it in black or white,
            // whichever stands out more from the fill.
            const QColor c = rta_.SchemeColour(kFirstQuickTraceColour - 1 + n);
            g.fillRect(QRect(0, 0, 16, 16), c);
            const QColor mark =
                ContrastRatio(QColor(Qt::black), c) >= ContrastRatio(QColor(Qt::white), c)
                    ? QColor(Qt::black)
                    : QColor(Qt::white);
            QFont f = g.font();
            f.setPixelSize(11);
            f.setBold(true);
            g.setFont(f);
            g.setPen(mark);
            g.drawText(QRect(4, 2, 11, 13), Qt::AlignCenter, QString::number(n));
            if (look == 1) g.fillRect(QRect(1, 13, 14, 2), mark);
            if (look == 2) {
                g.setBrush(Qt::NoBrush);
                // A one-pixel outline reaches one pixel beyond the rectangle's size, so 15 by 15
                // frames the full 16 by 16 image.
                g.drawRect(QRect(0, 0, 15, 15));
            }
        }
        // The blank images below 10 are added too; leaving them out would shift the indexes that
        // MemButtonImage returns.
        images_->Add(p);
    }
    TRTAToolbars& tb = rta_.Toolbars();
    for (int n = 1; n <= kMemTracesPerSet; ++n) {
        TTBCustomItem* b = tb.Item("MB" + std::to_string(n));
        buttons_[static_cast<std::size_t>(n - 1)] = b;
        if (!b) continue;
        b->SetImages(images_.get());
        b->SetImageIndex(MemButtonImage(n, false, false));
        if (auto* sub = dynamic_cast<TTBSubmenuItem*>(b)) sub->SetDropdownCombo(true);
    }
    connectItems();
    connectCommands();
    connectLiveAdd();
    // The EQ curve's handles are found by hovering.
    if (rta_.malen) rta_.malen->setMouseTracking(true);
}

namespace {

// The graph's background and the colour of its scale texts, which every scheme makes readable
// on it.
constexpr int kSumGraphBackground = 1;
constexpr int kSumFallbackSchemeColour = 4;

// Relative luminance of a 0x00BBGGRR colour or a system colour (sRGB).
double sumColourLuminance(std::int32_t stored) {
    // A negative value names a system colour, with its index in the low byte: 0x80000005 as a
    // signed number is negative and gives index 5.
    const std::uint32_t colour =
        stored < 0
            ? ResolveSystemColour(static_cast<int>(static_cast<std::uint32_t>(stored) & 0xFFu))
            : static_cast<std::uint32_t>(stored);
    // Undoes the sRGB curve, linear near black and a power above it, since luminance has to be
    // added up in linear light. The weights below sum to 1, so white gives 1 and black 0.
    const auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour & 0xFF) + 0.7152 * channel((colour >> 8) & 0xFF) +
           0.0722 * channel((colour >> 16) & 0xFF);
}

// The result doesn't depend on the order of the two colours. It runs from 1 for equal luminance to
// 1.05 / 0.05 = 21 for black against white.
double sumColourContrast(std::int32_t a, std::int32_t b) {
    const double la = sumColourLuminance(a);
    const double lb = sumColourLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

std::int32_t StandingOutColour(std::int32_t stored, std::int32_t fallback,
                               std::int32_t background) {
    // A line stands out from its background at a contrast of 3:1.
    constexpr double kLineContrast = 3.0;
    // The stored colour is kept whenever it can be seen. A black line on a black background has a
    // contrast of 1, so the fallback is tried next.
    if (sumColourContrast(stored, background) >= kLineContrast) return stored;
    if (sumColourContrast(fallback, background) >= kLineContrast) return fallback;
    // Neither does: black or white, whichever lies further from the background.
    return sumColourContrast(0x000000, background) >= sumColourContrast(0xFFFFFF, background)
               ? 0x000000
               : 0xFFFFFF;
}

// The image list tells the buttons that still exist that it is gone.
TRTATraces::~TRTATraces() = default;

// Goes through the item's own click, so a command called from code does the same as one from the
// toolbar and is likewise blocked while the item is disabled.
void TRTATraces::ClickItem(const char* name) {
    if (TTBCustomItem* item = rta_.Toolbars().Item(name); item && item->Enabled()) item->Click();
}

// Only posts the redraw, so several calls within one command don't draw in between. A window that
// is closing or not running gets none.
void TRTATraces::repaint() {
    if (!rta_.AnalyserActive() || rta_.Closing()) return;
    PostMessage(rta_.Handle(), WM_VIEWCMD, kViewBackground, 0);
}

// Commands that hand the main window a bare trace number call this first, so that the number is
// taken for this window's set.
void TRTATraces::ClaimTraceSet() const {
    ReportQuickTraceSetShown(setType_);
}

// Called for a live mode, it switches to that mode's set and then brings the colours, names,
// buttons and hints in line with it. The traces take their colours from the scheme again each
// time.
void TRTATraces::SelectTraceSet(std::int32_t liveMode) {
    const int type = TraceSetOfMode(liveMode);
    setType_ = type;
    ReportQuickTraceSetShown(type);
    for (int n = 1; n <= kMemTracesPerSet; ++n)
        if (TMemTrace* t = MemTrace(n))
            t->SetColor(
                static_cast<std::int32_t>(rta_.scheme_.Color(kFirstQuickTraceColour - 1 + n)));
    if (TMemTrace* sum = SumTrace()) {
        const auto& k = GlobalSettings().SumTrace;
        // The sum's colour is a user setting that knows nothing of the scheme, so it is replaced
        // when it would vanish into the graph's background. The transfer mode's set has a colour
        // of its own.
        sum->SetColor(StandingOutColour(type == 0 ? k.Farbe : k.FarbeFFT,
                                        rta_.scheme_.Color(kSumFallbackSchemeColour),
                                        rta_.scheme_.Color(kSumGraphBackground)));
        sum->SetName(SumTraceName(sum->GetSumMode()));
    }
    UpdateMemTraceIcons();
    UpdateMemTraceHints();
}

// ---- the buttons and their menu -----------------------------------------------------------

void TRTATraces::connectItems() {
    TRTAToolbars& tb = rta_.Toolbars();
    // Connects a click handler by item name, and leaves out items the toolbars don't have. An
    // exception is caught and reported with the sender's name, so it does not leave the handler.
    const auto on = [&tb](const std::string& name, std::function<void(TTBCustomItem&)> f) {
        if (TTBCustomItem* item = tb.Item(name))
            item->OnClick = [f = std::move(f)](TTBCustomItem& sender) {
                try {
                    f(sender);
                } catch (...) {
                    ReportError("RTA memory traces " + sender.Name());
                }
            };
    };
    for (int n = 1; n <= kMemTracesPerSet; ++n) {
        // The number is captured by value, since the loop variable is gone when the click comes.
        // The Shift key is asked for at that moment, because the click handler isn't told of it.
        on("MB" + std::to_string(n), [this, n](TTBCustomItem&) {
            MB1Click(n, QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
        });
        // The eight buttons share one set of menu items. Opening a button's menu records its
        // number in menuTrace_, on which those items then act.
        if (TTBCustomItem* b = tb.Item("MB" + std::to_string(n)))
            b->OnPopup = [this, n](TTBCustomItem&, bool) { PrepareButtonMenu(n); };
        on("StQt" + std::to_string(n), [this, n](TTBCustomItem&) {
            // The sum into trace n, with the EQ curve when it is used on the sum.
            TMemTrace* sum = SumTrace();
            TMemTrace* t = MemTrace(n);
            if (!sum || !t || sum->GetState() == 0) return;
            // The sum is copied first and the EQ added to the copy, so the sum itself stays
            // without it.
            t->Assign(false, sum, false);
            TTBCustomItem* useOnSum = rta_.Toolbars().Item("tbUseOnSum");
            if (useOnSum && useOnSum->Checked() && PEQTrace()) t->AddCorrection(PEQTrace());
            t->SetName(LanguageText(1018) + " " + std::to_string(n));
            t->Show();
            rta_.Loudspeakers().TraceFromSum(n);
            UpdateMemTraceIcons();
            UpdateMemTraceHints();
            repaint();
        });
    }
    on("MB1Assign", [this](TTBCustomItem&) { AssignToMemTrace(menuTrace_, false); });
    on("mbQTRename", [this](TTBCustomItem&) { RenameMemTrace(menuTrace_); });
    on("QTLoadFromOtherProject", [this](TTBCustomItem&) {
        // The set is claimed before the hook runs, as the hook receives only the number. Icons and
        // hints are refreshed whatever the hook did, because it reports nothing back.
        ClaimTraceSet();
        if (SpeakerHooks().loadFromOtherProject) SpeakerHooks().loadFromOtherProject(menuTrace_);
        UpdateMemTraceIcons();
        UpdateMemTraceHints();
        repaint();
    });
    // A right click on a button that holds a trace renames it; on the EQ menu it opens the editor.
    for (const char* bar : {"TBMagic", "LabBar3"})
        if (TTBToolbar* t = tb.Toolbar(bar))
            if (QWidget* client = t->ClientWidget()) client->installEventFilter(this);
    on("tbAssignQTRough", [this](TTBCustomItem&) { AssignToMemTrace(menuTrace_, true); });
    on("MB1Save", [this](TTBCustomItem&) { SaveMemTrace(menuTrace_); });
    on("aLoadQT", [this](TTBCustomItem&) { LoadMemTrace(menuTrace_); });
    on("qtShowCor", [this](TTBCustomItem& i) {
        // Applies to the menu's trace alone and leaves the setting for all traces as it is.
        if (TMemTrace* t = MemTrace(menuTrace_)) {
            t->SetShowCor(!t->GetShowCor());
            i.SetChecked(t->GetShowCor());
            repaint();
        }
    });
    on("tbShowCohGlobal", [this](TTBCustomItem& i) {
        // The new state is the opposite of the item's mark, and it overrides what qtShowCor had
        // set for single traces.
        const bool show = !i.Checked();
        i.SetChecked(show);
        GlobalSettings().Quicktrace.ShowCohGlobal = show;
        for (int n = 1; n <= kMemTracesPerSet; ++n)
            if (TMemTrace* t = MemTrace(n)) t->SetShowCor(show);
        repaint();
    });
    on("tbStopOnAssign", [this](TTBCustomItem& i) {
        bool& stop = rta_.Engine().Settings().StopOnAssign;
        stop = !stop;
        i.SetChecked(stop);
    });
    // One trace cleared through the main window, which offers to keep it in the project first.
    on("ClearSingle", [this](TTBCustomItem&) {
        ClaimTraceSet();
        // Without a hook the trace is cleared directly. The refresh below runs either way, also
        // when the main window has kept the trace.
        if (SpeakerHooks().clearSingle)
            SpeakerHooks().clearSingle(menuTrace_);
        else if (TMemTrace* t = MemTrace(menuTrace_))
            t->Clear();
        UpdateMemTraceIcons();
        UpdateMemTraceHints();
        updateMenus();
        repaint();
    });
    for (const char* name : {"tbClearAllQT", "tbClearAll"})
        on(name, [this](TTBCustomItem&) { ClearAll(); });
    on("tbiSumme", [this](TTBCustomItem&) { ToggleSumTrace(); });
    on("aCreateSum", [this](TTBCustomItem&) { CreateSum(); });
    on("aComplexAdd", [this](TTBCustomItem&) { ComplexAdd(); });
    on("aFlipSumme", [this](TTBCustomItem&) { FlipSum(); });
    on("aFindIntersection", [this](TTBCustomItem&) { FindIntersectionAtCursor(); });
    if (TTBCustomItem* m = tb.Item("smTools")) {
        // The menu may already have a handler; it is called first and not replaced.
        auto previous = m->OnPopup;
        m->OnPopup = [this, previous](TTBCustomItem& menu, bool fromLink) {
            if (previous) previous(menu, fromLink);
            UpdateIntersectionItem();
        };
    }
    // The crossover check against the mode's memory trace (pop1, reached from the graph's menu).
    on("Memory2", [this](TTBCustomItem&) { CrossoverWithMemory(); });
    on("Overlay3", [this](TTBCustomItem&) { CrossoverWithOverlay(); });
    on("TraceAnalyzerTool1", [this](TTBCustomItem&) { RunTraceAnalyser(); });
    if (rta_.graphMenu_ && tb.pop1) {
        TTBCustomItem* x = rta_.graphMenu_->Items().AddNew<TTBSubmenuItem>();
        x->SetName("graphXCheck");
        x->SetCaption(LanguageText(820));
        // The entries of pop1 are linked, not copied, so the handlers set on Memory2 and Overlay3
        // above serve this menu too.
        x->SetLinkSubitems(&tb.pop1->Items());
        x->OnPopup = [this](TTBCustomItem&, bool) {
            // A shown memory trace, or a shown overlay holding a grid curve.
            if (TTBCustomItem* i = rta_.Toolbars().Item("Memory2"))
                i->SetEnabled(CrossoverWithMemoryAvailable());
            if (TTBCustomItem* i = rta_.Toolbars().Item("Overlay3"))
                i->SetEnabled(CrossoverWithOverlayAvailable());
        };
    }
    for (const char* name : {"tbEQ10", "tbEQ15", "tbEQ30"})
        on(name, [this](TTBCustomItem& i) { CalibrateBands(i.Tag()); });
    on("ahidemain", [this](TTBCustomItem&) { ToggleHideMain(); });
    on("aDMatrix", [this](TTBCustomItem&) { OpenDelayMatrix(rta_); });
    // The markers and the selected-trace menu.
    for (const char* name : {"Marker1", "Marker2", "Marker3", "Marker4", "marker5"})
        on(name, [this](TTBCustomItem& i) { ToggleMarker(i.Tag()); });
    on("cClearMarker", [this](TTBCustomItem&) { ClearMarkers(); });
    if (TTBCustomItem* m = tb.Item("subFQMarker"))
        m->OnPopup = [this](TTBCustomItem&, bool) { UpdateMarkerItems(); };
    for (const char* name :
         {"Main1",    "TM11",  "TM21",  "TM31",  "TM41",  "TM51", "MainT1", "Memory1",
          "Overlay2", "mbTM6", "mbTM7", "mbTM8", "QT1",   "QT2",  "QT3",    "QT4",
          "QT5",      "QT6",   "QT7",   "QT8",   "QTSum", "cPEQ"})
        on(name, [this](TTBCustomItem& i) { SelectTrace(i.Tag()); });
    if (TTBCustomItem* m = tb.Item("Cursormode1"))
        m->OnPopup = [this](TTBCustomItem&, bool) {
            updateMenus();
            GiveTraceItemsTheirImages();
        };
    on("SaveSumme", [this](TTBCustomItem&) {
        TMemTrace* sum = SumTrace();
        if (sum && sum->GetState() != 0) sum->SaveDialog(LanguageText(193));
    });
    on("tbKillOnSum", [](TTBCustomItem& i) {
        // Changes only the setting. Traces already on the graph stay until the next BuildSumTrace,
        // which reads it.
        bool& kill = GlobalSettings().SumTrace.KillOnSum;
        kill = !kill;
        i.SetChecked(kill);
    });
    for (const char* name : {"MTW1", "MTW2", "MTW4", "MTW8", "MTWMT"})
        on(name, [this](TTBCustomItem& i) { SetMemTraceWidth(i.Tag()); });
    for (const char* name : {"sumTW1", "sumTW2", "sumTW4", "sumTW8", "sumTWWL"})
        on(name, [this](TTBCustomItem& i) { SetSumWidth(i.Tag()); });
    // The menus show the present widths and switches.
    if (TTBCustomItem* m = tb.Item("smMTW"))
        m->OnPopup = [this](TTBCustomItem&, bool) {
            // The live width is stored as -1 while its item has tag 0, so a width below 1 is
            // matched to that tag. A width of 4 checks the item with tag 4.
            const int w = GlobalSettings().Allgemein.MemTraceWidth;
            for (const char* name : {"MTW1", "MTW2", "MTW4", "MTW8", "MTWMT"})
                if (TTBCustomItem* i = rta_.Toolbars().Item(name))
                    i->SetChecked(w < 1 ? i->Tag() == 0 : i->Tag() == w);
        };
    if (TTBCustomItem* m = tb.Item("QTSumMenu"))
        m->OnPopup = [this](TTBCustomItem&, bool) {
            TRTAToolbars& t = rta_.Toolbars();
            const TMemTrace* sum = SumTrace();
            // For the sum the live width is 0, the same as the item's tag, so the two can be
            // compared directly.
            const int w = sum ? sum->GetLineWidth() : 0;
            for (const char* name : {"sumTW1", "sumTW2", "sumTW4", "sumTW8", "sumTWWL"})
                if (TTBCustomItem* i = t.Item(name)) i->SetChecked(i->Tag() == w);
            if (TTBCustomItem* i = t.Item("tbKillOnSum"))
                i->SetChecked(GlobalSettings().SumTrace.KillOnSum);
            if (TTBCustomItem* i = t.Item("aFlipSumme")) i->SetChecked(sum && sum->GetInverted());
            for (const char* name : {"aCreateSum", "SaveSumme", "tbKillOnSum", "aFlipSumme"})
                if (TTBCustomItem* i = t.Item(name)) i->SetEnabled(hasSum());
        };
}

// Runs each time a button's menu opens. The items are shared by the buttons, so their tags, marks
// and enabled states are all set anew for trace n.
void TRTATraces::PrepareButtonMenu(int n) {
    menuTrace_ = n;
    TRTAToolbars& tb = rta_.Toolbars();
    const TMemTrace* t = MemTrace(n);
    const bool filled = t && t->GetState() != 0;
    const std::int32_t mode = rta_.Engine().LiveMode();
    // The import takes the trace of the menu that ran last, like the items of the menu.
    for (const char* name :
         {"MB1Save", "MB1Assign", "tbAssignQTRough", "qtShowCor", "aLoadQT", "aImportCSV"})
        if (TTBCustomItem* i = tb.Item(name)) i->SetTag(n);
    for (const char* name : {"MB1Save", "ClearSingle"})
        if (TTBCustomItem* i = tb.Item(name)) i->SetEnabled(filled);
    // Renaming is done by a hook, so the item is also disabled while none is set, however full the
    // trace.
    if (TTBCustomItem* i = tb.Item("mbQTRename"))
        i->SetEnabled(filled && SpeakerHooks().rename != nullptr);
    if (TTBCustomItem* i = tb.Item("tbImportCSV"))
        i->SetEnabled(mode == kModeFFT || mode == kModeTransfer || mode == kModeImpedance ||
                      mode == kModeMixed);
    if (TTBCustomItem* i = tb.Item("QTLoadFromOtherProject"))
        i->SetEnabled(SpeakerHooks().loadFromOtherProject != nullptr &&
                      (mode == kModeFFT || mode == kModeTransfer || mode == kModeMixed));
    if (TTBCustomItem* i = tb.Item("qtShowCor")) {
        // filled already includes the null check, so the trace can be read here. Only a band list
        // has the data this item switches.
        i->SetEnabled(filled && t->GetInfo().DataType == kDataBandList);
        i->SetChecked(t && t->GetShowCor());
    }
    // The impulse view loads a time file into the trace.
    if (TTBCustomItem* i = tb.Item("aLoadQT"))
        i->SetEnabled(mode == kModeFFT || mode == kModeTransfer || mode == kModeImpulse ||
                      mode == kModeImpedance || mode == kModeMixed);
    // Without corrections only makes a difference while a weighting or the EQ would apply.
    if (TTBCustomItem* i = tb.Item("tbAssignQTRough")) {
        // Matches the conditions under which AssignToMemTrace adds corrections: a weighting other
        // than 0, or the EQ switched on for the main curve.
        TTBCustomItem* useEq = tb.Item("tbUsePeqOnMain");
        i->SetEnabled(WeightingMode() != 0 || (useEq && useEq->Checked()));
    }
    if (TTBCustomItem* i = tb.Item("tbStopOnAssign"))
        i->SetChecked(rta_.Engine().Settings().StopOnAssign);
}

void TRTATraces::RenameMemTrace(int n) {
    const TMemTrace* t = MemTrace(n);
    // An empty trace has no name to change. This test also covers the right click, which doesn't
    // pass through the menu's enabled state.
    if (!t || t->GetState() == 0 || !SpeakerHooks().rename) return;
    ClaimTraceSet();
    SpeakerHooks().rename(n);
    UpdateMemTraceHints();
    repaint();
    // The hook may have moved the keyboard focus, so it goes back to the graph.
    giveFocusToGraph();
}

void TRTATraces::giveFocusToGraph() {
    if (rta_.malen) rta_.malen->setFocus(Qt::OtherFocusReason);
}

bool TRTATraces::eventFilter(QObject* watched, QEvent* event) {
    // Everything but a right press goes on to the toolbar unchanged, so ordinary clicks and menus
    // work as before.
    if (event->type() != QEvent::MouseButtonPress) return QObject::eventFilter(watched, event);
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::RightButton) return QObject::eventFilter(watched, event);
    TRTAToolbars& tb = rta_.Toolbars();
    const QPoint at = press->position().toPoint();
    // Gives the item under the pointer, but only if the event came from that bar. Both bars share
    // this filter, and a position means something only in its own widget.
    const auto hot = [&](const char* bar) -> TTBCustomItem* {
        TTBToolbar* t = tb.Toolbar(bar);
        if (!t || watched != t->ClientWidget()) return nullptr;
        TTBItemViewer* v = t->View().ViewerFromPoint({at.x(), at.y()});
        return v ? &v->Item() : nullptr;
    };
    if (TTBCustomItem* item = hot("TBMagic")) {
        for (int n = 1; n <= kMemTracesPerSet; ++n)
            if (item == buttons_[static_cast<std::size_t>(n - 1)]) {
                // The press counts as handled even if the trace is empty and RenameMemTrace does
                // nothing.
                RenameMemTrace(n);
                return true;
            }
    } else if (TTBCustomItem* item = hot("LabBar3"); item && item == tb.Item("smPEQ")) {
        if (TTBCustomItem* editor = tb.Item("aPEQ")) editor->Click();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TRTATraces::MB1Click(int n, bool shift) {
    if (!Set().Valid()) return;
    TMemTrace* t = MemTrace(n);
    // A plain click on a filled trace only shows or hides it, so a stored curve isn't overwritten
    // by accident. An empty trace, or Shift on a filled one, latches the live curve.
    if (t && t->GetState() != 0 && !shift) {
        ToggleMemTrace(n);
        return;
    }
    AssignToMemTrace(n, false);
}

// ---- latching -------------------------------------------------------------------------------

bool TRTATraces::AssignToMemTrace(int n, bool withoutCorrections) {
    TMemTrace* target = MemTrace(n);
    if (!target || !rta_.engine_) return false;
    // An empty trace is offered its numbered default name; a filled one is offered the name it
    // has, so latching again keeps it unless it is edited.
    const std::string proposed = target->GetState() == 0
                                     ? LanguageText(1018) + " " + std::to_string(n)
                                     : target->GetDisplayName(false);
    TRTAEngine& e = *rta_.engine_;
    // The curve goes to a temporary trace first, so a wait that runs out or a cancelled name
    // leaves the target untouched.
    TMemTrace temporary(kLatchSlot);
    const bool latched = CopyLiveCurve(temporary, kLatchWait);
    // A live curve that is not there yet leaves the trace as it was.
    if (!latched) return false;
    // The function passed here runs after the name is accepted and before the copy into the
    // target. The corrections therefore reach the stored trace although they are added to the
    // temporary one, which outlives the call.
    return StoreInMemTrace(n, temporary, proposed, [&] {
        // Muted only once the latch goes through, so that a cancelled name leaves the sound on.
        if (e.Settings().StopOnAssign) SetOutputMuted(true);
        const std::int32_t type = temporary.GetInfo().DataType;
        // A spectrum is latched as drawn, with its weighting already applied.
        if (!withoutCorrections && type == kDataBandList) {
            // At most one weighting applies: mode 2 takes ATrace and mode 1 takes CTrace. The EQ
            // comes on top of either.
            const std::int32_t weighting = WeightingMode();
            if (weighting == 2 && ATrace()) temporary.AddCorrection(ATrace());
            if (weighting == 1 && CTrace()) temporary.AddCorrection(CTrace());
            TTBCustomItem* useEq = rta_.Toolbars().Item("tbUsePeqOnMain");
            if (useEq && useEq->Checked() && PEQTrace()) temporary.AddCorrection(PEQTrace());
        }
    });
}

// Copies what the running mode shows and returns true only if a curve was stored. On false the
// caller must not use the trace. waitMs limits the wait for the live data, not the whole call.
bool TRTATraces::CopyLiveCurve(TMemTrace& into, std::uint32_t waitMs) {
    const TimeoutMs wait = waitMs;
    if (!rta_.engine_) return false;
    TRTAEngine& e = *rta_.engine_;
    bool latched = false;
    {
        // The pass's copies change only on the UI thread; the live lock keeps the calculation
        // from publishing a new header meanwhile.
        Mutex& lock = e.Data().NeedsData();
        if (!WaitForSingle(lock, wait).Acquired()) return false; // nothing latched
        // Gives the lock back at the end of the block, also when a copy throws. It is created only
        // after the wait has succeeded, so a lock that was not acquired is not released.
        struct Release {
            Mutex& m;
            ~Release() { m.Release(); }
        } release{lock};
        // The header is a local one: the time and the per-mode changes below belong to the latched
        // curve, not to the live data.
        TMessInfo header = e.Data().MessInfo();
        header.DateTime = platform::Now();
        switch (e.RunningMode()) {
        case kModeTransfer: {
            const auto points = rta_.TransferPoints();
            // The size is tested first, since both the access to the first point and
            // first(kLiveLines) need it. A first frequency of 0 marks a curve that holds nothing
            // yet.
            if (points.size() >= kLiveLines && points[0].freq > 0.0) {
                header.DataType = kDataBandList;
                // Drawn like the live curve: against a reference of 1, with its offset.
                header.ZeroRef = 1.0;
                header.RefLevel = 1.0;
                header.LevelCorrection = 0.0;
                header.LevelOffset = e.Settings().LevelOffsetTransfer;
                // Only the complex averaging measures a phase.
                HeaderSetHasPhase(header, e.Settings().TransferAveraging == 1);
                into.SetBandCurve(header, points.first(kLiveLines), kLiveLines - 1);
                latched = true;
            }
            break;
        }
        case kModeImpedance:
            // The test for an empty curve must precede the access to its first point.
            if (!rta_.impedanceCurve_.empty() && rta_.impedanceCurve_[0].freq > 0.0) {
                header.DataType = kDataImpedance;
                into.SetCurve(header, std::span<const TTracePoint>(rta_.impedanceCurve_));
                latched = true;
            }
            break;
        case kModeImpulse: {
            // The shown response as an impulse snapshot, stored like a time file.
            const std::vector<double> samples = rta_.ImpulseView().SnapshotLocked();
            if (!samples.empty()) {
                header.DataType = kDataLiveImpulse;
                header.EvalDelay = 0;
                header.Count = static_cast<std::int32_t>(samples.size());
                // For an impulse this field carries the snapshot's pre-roll and not a reference
                // level, so code that reads it must look at DataType first.
                header.RefLevel = TRTAImpulseView::kSnapshotPreRoll;
                header.SampleRate = e.SampleRate();
                into.SetCurve(header, std::span<const double>(samples), true);
                // The trace's own state decides: a curve that SetCurve did not take leaves it
                // empty, and the latch then counts as failed.
                latched = into.GetState() != 0;
            }
            break;
        }
        case kModeFFT:
        case kModeMixed: {
            std::array<TTracePoint, kLiveLines> curve{};
            // LiveCurve fills both the header and the points. Without the spectra, or when it
            // declines, the trace is left as it came in.
            if (rta_.spectra_ && rta_.spectra_->LiveCurve(header, curve)) {
                into.SetCurve(header, std::span<const TTracePoint>(curve));
                latched = into.GetState() != 0;
            }
            break;
        }
        default:
            break;
        }
    }
    return latched;
}

// The common end of a latch: name, copy, sum, file, project, then the display. beforeStore is the
// last step before the target changes, and it does not run if the name is cancelled.
bool TRTATraces::StoreInMemTrace(int n, const TMemTrace& curve, const std::string& proposed,
                                 const std::function<void()>& beforeStore) {
    TMemTrace* target = MemTrace(n);
    if (!target) return false;
    std::string name = proposed;
    if (GlobalSettings().Quicktrace.Editname && askName) {
        const std::optional<std::string> edited = askName(proposed);
        // Done before the result is tested, so the graph gets the keyboard back after a cancel
        // too.
        giveFocusToGraph();
        if (!edited) return false;
        name = *edited;
    }
    if (beforeStore) beforeStore();
    // The line width belongs to the memory trace, not to the curve, so it is carried across the
    // copy.
    const int width = target->GetLineWidth();
    target->Assign(false, &curve, false);
    target->SetLineWidth(width);
    target->SetName(name);
    target->Show();
    // The sum was built with the curve just replaced. The trace therefore leaves it and the sum is
    // rebuilt from the rest: with traces 1, 2 and 3 summed, latching 2 leaves 1 and 3, mask 5.
    if (Set().sumSelection && (*Set().sumSelection)[static_cast<std::size_t>(n - 1)]) {
        (*Set().sumSelection)[static_cast<std::size_t>(n - 1)] = false;
        BuildSumTrace();
    }
    if (!traceFolder.empty()) {
        // A file of its own in the trace folder: the curve's path (an imported file's name, a
        // trace saved elsewhere) is not where the memory trace is kept.
        target->SetFileName("");
        const std::string file = target->DefaultFileName(traceFolder);
        // A result other than 0 is an error. It is only reported, and the trace stays latched in
        // memory.
        if (target->SaveToFile(file, false) != 0) ReportError("Store memory trace " + file);
    }
    // Comes after the sum's members are updated and the file is written, because TraceLatched
    // stores the current sum mask in the project.
    rta_.Loudspeakers().TraceLatched(n);
    UpdateMemTraceIcons();
    UpdateMemTraceHints();
    SelectDefaultTrace();
    repaint();
    return true;
}

// Calculates the live add afresh in a local TLiveAdd, so the drawn one and its visibility are not
// disturbed. Unlike a latch it asks for no name, writes no file and reports nothing to the
// loudspeaker project.
void TRTATraces::AssignLiveAddToMemTrace(int n) {
    TMemTrace* target = MemTrace(n);
    const TMemTrace* memory = rta_.TransferMemTrace();
    if (!target || !memory || !rta_.engine_) return;
    const auto points = rta_.TransferPoints();
    if (points.size() < kLiveLines || !(points[0].freq > 0.0)) return;
    TLiveAdd add;
    add.SetInverted(rta_.LiveAddInverted());
    add.SetShowDelay(rta_.LiveAddUsesDelay());
    // The rate is at least 1 to keep the division valid; 96 samples at 48000 Hz give a delay of 2
    // ms.
    const std::int32_t fs = std::max(1, rta_.engine_->SampleRate());
    const double delayMs = rta_.LiveAddUsesDelay() ? rta_.LiveAddDelaySamples() * 1000.0 / fs : 0.0;
    TMessInfo header = rta_.engine_->Data().MessInfo();
    header.ZeroRef = 1.0;
    header.RefLevel = 1.0;
    header.LevelCorrection = 0.0;
    add.Calculate(points.first(kLiveLines), memory, header, nullptr, delayMs);
    // An empty result returns here, before the target trace is changed.
    if (add.GetState() == 0) return;
    target->Assign(false, &add, false);
    target->Show();
    UpdateMemTraceIcons();
    UpdateMemTraceHints();
    PostMessage(rta_.Handle(), WM_VIEWCMD, kViewBackground, 0);
}

// ---- showing, hiding and clearing ------------------------------------------------------------

void TRTATraces::ToggleMemTrace(int n) {
    TMemTrace* t = MemTrace(n);
    if (!t || t->GetState() == 0) return;
    // The frame may not exist, so both uses of the box are guarded. It takes no input while the
    // trace is switched and is enabled again at the end.
    QSpinBox* offset = rta_.RTAFrame ? rta_.RTAFrame->seOffset : nullptr;
    if (offset) offset->setEnabled(false);
    if (t->IsShown())
        t->Hide();
    else
        t->Show();
    UpdateMemTraceIcons();
    updateMenus();
    repaint();
    if (offset) offset->setEnabled(true);
}

void TRTATraces::HideMemTrace(int n) {
    if (TMemTrace* t = MemTrace(n)) t->Hide();
    UpdateMemTraceIcons();
    repaint();
}

void TRTATraces::ShowAllMemTraces() {
    if (!Set().Valid()) return;
    // Decided once before any trace changes, otherwise the loop would work against its own
    // results. With 1 and 3 loaded and only 3 shown, the first call hides both and the next shows
    // both. The sum follows the same decision.
    bool anyShown = SumTrace() && SumTrace()->GetState() == 1;
    for (int n = 1; n <= kMemTracesPerSet; ++n)
        anyShown = anyShown || MemTrace(n)->GetState() == 1;
    for (int n = 1; n <= kMemTracesPerSet; ++n) {
        TMemTrace* t = MemTrace(n);
        if (t->GetState() == 0) continue;
        anyShown ? t->Hide() : t->Show();
    }
    if (TMemTrace* sum = SumTrace(); sum && sum->GetState() != 0)
        anyShown ? sum->Hide() : sum->Show();
    UpdateMemTraceIcons();
    updateMenus();
    repaint();
}

void TRTATraces::ClearAll() {
    if (!Set().Valid()) return;
    for (int n = 1; n <= kMemTracesPerSet; ++n)
        MemTrace(n)->Clear();
    // With a loudspeaker selected, its entries in the project are cleared too, not just the traces
    // in memory.
    rta_.Loudspeakers().TracesCleared();
    // Without this the flags would still name cleared traces, and the next SumMask would report
    // them as members.
    if (Set().sumSelection) Set().sumSelection->fill(false);
    if (TMemTrace* sum = SumTrace()) sum->Clear();
    UpdateMemTraceIcons();
    UpdateMemTraceHints();
    updateMenus();
    repaint();
}

void TRTATraces::SetMemTraceWidth(int width) {
    // Converted before the comparison: the item with tag 0 becomes -1, so choosing the live width
    // twice is seen as no change.
    const int w = width < 1 ? kMemWidthLive : width;
    std::int32_t& stored = GlobalSettings().Allgemein.MemTraceWidth;
    if (w == stored) return;
    stored = w;
    for (int n = 1; n <= kMemTracesPerSet; ++n)
        if (TMemTrace* t = MemTrace(n)) t->SetLineWidth(w);
    repaint();
}

void TRTATraces::SetSumWidth(int width) {
    // The sum marks the live width with 0, where the memory traces use -1. The width goes to this
    // set's sum only.
    if (TMemTrace* sum = SumTrace()) sum->SetLineWidth(width < 1 ? kSumWidthLive : width);
    repaint();
}

bool TRTATraces::SaveMemTrace(int n) {
    TMemTrace* t = MemTrace(n);
    if (!t || t->GetState() == 0) return false;
    // SaveDialog returns 0 when the file was written. Only then is the project told; the icons are
    // refreshed in any case, since their changed look depends on the file state.
    const bool saved = t->SaveDialog(LanguageText(193)) == 0;
    if (saved) rta_.Loudspeakers().TraceSaved(n);
    UpdateMemTraceIcons();
    return saved;
}

bool TRTATraces::LoadMemTrace(int n) {
    TMemTrace* t = MemTrace(n);
    if (!t) return false;
    // Read before loading and set again after it, so a loaded file doesn't change how wide this
    // trace is drawn.
    const int width = t->GetLineWidth();
    int kind = 0;
    switch (rta_.Engine().LiveMode()) {
    case kModeFFT:
    case kModeMixed:
        kind = 4;
        break;
    case kModeTransfer:
        kind = 12;
        break;
    case kModeImpedance:
        kind = 11;
        break;
    case kModeImpulse:
        // The impulse view does the loading itself and its result is final; the width and refresh
        // steps below don't run for it.
        return rta_.ImpulseView().LoadTimeTrace(n);
    default:
        return false;
    }
    std::string refused;
    // A load can fail without a reason given, and then no message appears. A message is shown only
    // when a text came back.
    if (!t->LoadWithDialog(kind, &refused)) {
        if (!refused.empty()) ShowFileRefused(refused);
        return false;
    }
    t->SetLineWidth(width);
    t->Show();
    UpdateMemTraceIcons();
    UpdateMemTraceHints();
    repaint();
    return true;
}

// ---- sums -----------------------------------------------------------------------------------

std::int32_t TRTATraces::SumMask() const {
    // A set without selection flags counts as a sum without members.
    return Set().sumSelection ? SumMaskOf(*Set().sumSelection) : 0;
}

namespace {
// The members of a sum: the shown traces that can be summed.
void selectMembers(const TQuickTraceSet& set) {
    // Each flag is written anew, so earlier members that are now hidden drop out. Hiding a trace
    // is thus the way to leave it out of the next sum.
    for (int n = 1; n <= kMemTracesPerSet; ++n) {
        const TMemTrace* t = set.Trace(n);
        (*set.sumSelection)[static_cast<std::size_t>(n - 1)] =
            t && t->GetState() == 1 && t->IsSummable();
    }
}
} // namespace

void TRTATraces::CreateSum() {
    TMemTrace* sum = SumTrace();
    if (!sum || !Set().sumSelection) return;
    selectMembers(Set());
    // Mode 2 stands for this kind of sum, 0 for none. BuildSumTrace is called even without
    // members: it then sums nothing but still records the empty selection and refreshes the
    // display.
    sum->SetSumMode(SumMask() != 0 ? 2 : 0);
    BuildSumTrace();
}

void TRTATraces::ComplexAdd() {
    TMemTrace* sum = SumTrace();
    if (!sum || !Set().sumSelection) return;
    selectMembers(Set());
    // With members this works like CreateSum, but with mode 1. Without any, the mode becomes -1
    // and the sum is only hidden, so BuildSumTrace and its storing in the project are skipped.
    if (SumMask() != 0) {
        sum->SetSumMode(1);
        BuildSumTrace();
        return;
    }
    sum->SetSumMode(-1);
    sum->Hide();
    UpdateMemTraceHints();
    repaint();
}

// Rebuilds from the flags and the mode as they stand; callers set both first. Only modes 1 and 2
// build a curve, while the storing and refreshing at the end run for each mode.
void TRTATraces::BuildSumTrace() {
    TMemTrace* sum = SumTrace();
    if (!sum || !Set().sumSelection) return;
    // The gain set by the user is read before the build and made up afterwards. If it was 3 and
    // the new sum has 0, 3 is added; if the sum still has 3, nothing is. Both are rounded to whole
    // numbers.
    const double gain = std::round(sum->GetGain());
    const int mode = sum->GetSumMode();
    if (mode == 1 || mode == 2) {
        // A named copy is needed, because sumTextRefs keeps the address of its sum member and a
        // temporary would be gone.
        const TQuickTraceSet set = Set();
        sum->BuildSum(set.traces, *set.sumSelection, kMemTracesPerSet - 1);
        sum->AddGain(gain - std::round(sum->GetGain()));
        // Named by its kind (average or complex sum), as legends and menus show it.
        sum->SetName(MemTraceStateText(sumTextRefs(set)));
        if (sum->GetState() != 0) sum->Show();
    }
    // Passes on the mode read at the top together with the present members, also when no curve was
    // built, so a sum that lost its members is recorded as such.
    StoreSpeakerSum(SumMask(), mode);
    // Hides each shown trace, not only the members. It has to follow the choice of members, which
    // takes shown traces only.
    if (GlobalSettings().SumTrace.KillOnSum)
        for (int n = 1; n <= kMemTracesPerSet; ++n)
            if (TMemTrace* t = MemTrace(n); t && t->GetState() == 1) t->Hide();
    UpdateMemTraceIcons();
    UpdateMemTraceHints();
    updateMenus();
    repaint();
}

void TRTATraces::ToggleSumTrace() {
    TMemTrace* sum = SumTrace();
    if (!sum) return;
    // A sum that holds data is only shown or hidden. An empty one is built from the shown traces,
    // in the kind used last: mode 1 gives the complex sum, others the one of CreateSum.
    if (sum->GetState() != 0) {
        sum->IsShown() ? sum->Hide() : sum->Show();
        UpdateMemTraceIcons();
        updateMenus();
        repaint();
        return;
    }
    if (sum->GetSumMode() == 1)
        ComplexAdd();
    else
        CreateSum();
}

void TRTATraces::FlipSum() {
    TMemTrace* sum = SumTrace();
    if (!sum) return;
    // Inversion is a property of the sum trace, so the members need no new summing and a redraw is
    // enough.
    sum->SetInverted(!sum->GetInverted());
    if (TTBCustomItem* i = rta_.Toolbars().Item("aFlipSumme")) i->SetChecked(sum->GetInverted());
    repaint();
}

// ---- the buttons' look ----------------------------------------------------------------------

void TRTATraces::UpdateMemTraceIcons() {
    for (int n = 1; n <= kMemTracesPerSet; ++n) {
        TTBCustomItem* b = buttons_[static_cast<std::size_t>(n - 1)];
        if (!b) continue;
        const TMemTrace* t = MemTrace(n);
        const int state = t ? t->GetState() : 0;
        // File state 0 on a filled trace means its content is not in a file. Trace 2 then has
        // image 3 * 2 + 9 = 15, and 14 once it is saved.
        const bool changed = t && state != 0 && t->GetFileState() == 0;
        b->SetImageIndex(MemButtonImage(n, state != 0, changed));
        // The mark tells shown from hidden while the image tells empty from filled, so a hidden
        // trace keeps its loaded look.
        b->SetChecked(state == 1);
        b->SetEnabled(Set().Valid());
    }
    if (TTBCustomItem* s = rta_.Toolbars().Item("tbiSumme")) {
        const TMemTrace* sum = SumTrace();
        s->SetChecked(sum && sum->GetState() == 1);
        s->SetEnabled(sum != nullptr);
    }
}

void TRTATraces::UpdateMemTraceHints() {
    for (int n = 1; n <= kMemTracesPerSet; ++n) {
        TTBCustomItem* b = buttons_[static_cast<std::size_t>(n - 1)];
        const TMemTrace* t = MemTrace(n);
        if (b && t) b->SetHint(t->GetDisplayName(GlobalSettings().Quicktraces.ShowDelay));
    }
    if (TTBCustomItem* s = rta_.Toolbars().Item("tbiSumme")) {
        // Held in a variable because sumTextRefs points into it. Without a sum trace a fixed text
        // serves as the hint.
        const TQuickTraceSet current = Set();
        s->SetHint(current.sum ? MemTraceHintText(sumTextRefs(current)) : LanguageText(1019));
    }
}

// ---- drawing --------------------------------------------------------------------------------

GraphParams TRTATraces::graphParams() const {
    const TRTA& r = rta_;
    const RTASettings& s = r.engine_->Settings();
    const std::int32_t mode = r.engine_->LiveMode();
    GraphParams g;
    g.Width = r.background_.width();
    g.Height = static_cast<std::int16_t>(r.background_.height());
    g.FStart = s.FreqLow;
    g.FEnd = s.FreqHigh;
    // Pixels per unit of the natural logarithm: 20 to 20000 Hz on 1000 pixels gives 1000 /
    // ln(1000), about 144.8, so a decade takes about 333 pixels. An empty range or a low end of 0
    // gives 0 and avoids the invalid division or logarithm.
    g.FrequencyScale = s.FreqHigh > s.FreqLow && s.FreqLow > 0.0
                           ? g.Width / std::log(s.FreqHigh / s.FreqLow)
                           : 0.0;
    g.UpperHeight = r.layout_.upperHeight;
    g.LowerHeight = r.layout_.lowerHeight;
    // A width of 0 in the settings would give no usable default, so 1 is the least.
    g.DefaultLineWidth = std::max(GlobalSettings().Anzeige.SW, 1);
    g.CoherenceStripHeight = r.layout_.coherenceHeight;
    g.CoherenceColor = r.scheme_.Color(8);
    std::copy(r.thresholds_.begin(), r.thresholds_.end(), g.Thresholds.begin());
    g.PhaseRotation = r.engine_->Cursor().phaseRotation;
    g.TimeReferenceKind = GlobalSettings().Anzeige.FFTDMode;
    if (mode == kModeTransfer) {
        // The transfer axis is symmetric about 0 and reaches at least 1 each way: a range of 0.4
        // becomes -1 to 1, so the axis can't have zero height.
        const double range = std::max(r.engine_->ValueRange(kModeTransfer).second, 1.0);
        g.VMin = -range;
        g.VMax = range;
        g.ValueMode =
            r.layout_.splitVisible ? -r.phaseDisplayMode_ : (s.FullPhase ? kFullPhaseValueMode : 0);
        g.Style = s.FullPhase ? 0 : 1;
    } else {
        // The other modes take their limits from the same arguments as the grid, so that curves
        // and grid lines share one scale.
        const GitterGUIArgs a = r.gridArgs(mode);
        g.VMin = a.vmin;
        g.VMax = a.vmax;
        g.ValueMode = a.valueMode;
        g.Style = 1;
        if (mode == kModeFFT || mode == kModeMixed) {
            // One level graph: the whole picture, or the mixed mode's upper pane.
            g.Height = static_cast<std::int16_t>(a.height);
            // The upper pane takes the full height and the lower one none, since these modes have
            // no phase part below.
            g.UpperHeight = a.height;
            g.LowerHeight = 0;
        }
    }
    return g;
}

GraphParams TRTATraces::StoredCurveParams() const {
    return graphParams();
}

// Draws in a fixed order, later curves over earlier ones: memory traces, sum, the mode's memory
// trace, the EQ curve, then legends and markers. Modes without such curves, like the impulse mode,
// get their markers only.
void TRTATraces::DrawStored(QPainter& painter) {
    if (!rta_.engine_) return;
    const std::int32_t mode = rta_.engine_->LiveMode();
    const bool spectrum = mode == kModeFFT || mode == kModeMixed;
    if (!spectrum && mode != kModeTransfer && mode != kModeImpedance) {
        drawMarkers(painter);
        return;
    }
    const GraphParams g = graphParams();
    TCanvas canvas(painter);
    // Selection and cursor frequency are read once, before any drawing. The selected curve writes
    // its readout back to CursorRecord, and reading that again would let later curves use a
    // changed frequency.
    const std::int32_t selected = ProgramCursor().SelectedTrace;
    const double cursor = ProgramCursor().CursorRecord.Frequency;
    // Data of another mode group stays in its set but is neither drawn nor named here; a sum of
    // band lists is a grid curve. The spectrum modes share their set with the transfer-function
    // window, whose transfer functions have no place on a level axis.
    const auto drawn = [&](const TMemTrace* t) {
        if (!t || t->GetState() != 1) return false;
        // What may be drawn depends on the mode: spectra need a level spectrum, the transfer mode
        // takes band lists and smoothed data, and the impedance mode impedance only. The legends
        // use the same test, so they name no curve that is missing from the graph.
        const std::int32_t type = t->GetInfo().DataType;
        return spectrum ? (type == kDataSmoothed || type == kDataSpectrum) && IsLevelSpectrum(*t)
               : mode == kModeTransfer ? type == kDataBandList || type == kDataSmoothed
                                       : type == kDataImpedance;
    };
    const auto draw = [&](TMemTrace* t, std::int32_t code) {
        if (!drawn(t)) return;
        // Each curve gets its own copy of the parameters, so its colour stays with it.
        GraphParams p = g;
        p.SecondColor = t->GetColor();
        t->SetDrawParams(p);
        // The mixed mode's curves stay above its spectrogram.
        painter.save();
        // save and restore enclose this clip, so it ends with the curve and does not cut what is
        // drawn next.
        if (mode == kModeMixed) painter.setClipRect(0, 0, g.Width, g.Height);
        const CursorReadout r = DrawMemTrace(*t, canvas, false, 0, cursor, 1, false);
        canvas.ClearClip();
        painter.restore();
        // Only the selected curve sets the readout, and only with a frequency above 0; otherwise
        // the earlier record stays.
        if (code == selected && r.Frequency > 0.0) ProgramCursor().CursorRecord = r;
    };
    for (int n = 1; n <= kMemTracesPerSet; ++n)
        draw(MemTrace(n), kSelectQuickFirst + n - 1);
    draw(SumTrace(), kSelectSum);
    if (TMemTrace* m = rta_.ModeMemTrace(mode); m && m->IsShown()) {
        // The mode's memory trace has the scheme's colour, whether latched or loaded.
        m->SetColor(static_cast<std::int32_t>(rta_.scheme_.Color(kModeMemoryColour)));
        draw(m, kSelectMemory);
    }
    // The EQ curve has its own painter and code, so it repeats the steps of draw. It appears in
    // the transfer mode only.
    if (TEQTrace* eq = PEQTrace(); eq && mode == kModeTransfer && eq->GetState() == 1) {
        GraphParams p = g;
        p.SecondColor = eq->GetColor();
        eq->SetDrawParams(p);
        const CursorReadout r = DrawEQTrace(*eq, canvas, false, 0, cursor, 1, false);
        if (selected == kSelectEQ && r.Frequency > 0.0) ProgramCursor().CursorRecord = r;
        canvas.ClearClip();
    }
    // The legends at the right edge, the selected one bold, while trace labels are on (the
    // mixed mode's graph is too low for them).
    if (GlobalSettings().Anzeige.ShowTraceLabels && mode != kModeMixed) {
        std::int32_t y = rta_.legendTop_;
        const auto graph = static_cast<std::int32_t>(rta_.scheme_.Color(1));
        for (int n = 1; n <= kMemTracesPerSet; ++n)
            if (TMemTrace* t = MemTrace(n); drawn(t))
                DrawMemTraceLegend(*t, canvas, g.Width - 4, selected == kSelectQuickFirst + n - 1,
                                   y, graph);
        if (TMemTrace* sum = SumTrace(); drawn(sum))
            DrawMemTraceLegend(*sum, canvas, g.Width - 4, selected == kSelectSum, y, graph);
    }
    drawMarkers(painter);
    // A trace analysis asked for has run with this drawing: its result is shown after it.
    if (analysisPending_) QTimer::singleShot(0, this, [this] { ShowTraceAnalyserResult(); });
}

} // namespace quorvel
