// The live analyser's overlay items: shown or loaded, inverted, its colour, line width and gain,
// and its smoothing as stored in the file.

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "rta/rta_commands.h"
#include "rta/rta_engine.h"
#include "rta/rta_overlay.h"
#include "rta/ui/rta_display_options.h"
#include "rta/ui/rta_loudspeakers.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_mru_item.h"
#include "traces/cursor_state.h"
#include "traces/measurement_files.h"

#include <QColorDialog>

namespace quorvel {

namespace {
// Set through SetLiveAnalyserOverlayLists and null until then; the menus stay owned by the caller,
// so they must outlive their use here.
TTBMRUListMenu* recentOverlayFiles = nullptr;
TTBMRUListMenu* recentImpedanceFiles = nullptr;

constexpr int kOverlayColour = 6;
constexpr int kOverlayNoneImage = 84;
constexpr int kOverlayShownImage = 40;
constexpr int kOverlayHiddenImage = 85;

// The line widths the width items step through.
std::int32_t nextLineWidth(std::int32_t w) {
    // Steps 1, 2, 3, 5 and back to 1; a stored 0 or less goes to 2, and a 4 or anything above 5
    // falls back to 1.
    return w <= 1 ? 2 : w == 2 ? 3 : w == 3 ? 5 : 1;
}

// Red goes into the low byte and blue into the third, so pure red gives 0x0000FF and pure blue
// 0xFF0000.
std::int32_t colourRef(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// What the overlay items tell about the loaded overlay: its name, whether it is inverted, and
// the smoothing it is drawn with (and whether that follows the live curve or the file).
std::string overlayHint(const TMessInfo& info, const OverlaySmoothing& s) {
    std::string hint = FileDisplayName(info);
    hint += info.Inverted ? " (" + LanguageText(1001) + "), " : std::string(", ");
    hint += LanguageText(160) + ": ";
    // The low four bits of the flags hold a smoothing number; a value above 15 therefore means
    // that a mode bit is set as well.
    if (s.flags > 15) {
        if (s.flags & kOverlayAsLoaded) hint += LanguageText(469) + ", ";
        if (s.flags & kOverlayLinked) hint += LanguageText(468) + ", ";
    }
    return hint + SmoothingName(s.smoothing);
}
} // namespace

// Items that do the same job share one handler, which changes the stored state first, then
// refreshes the items where they depend on it, and asks for the repaint last.
void TRTADisplayOptions::connectOverlayItems() {
    TRTAToolbars& bars = owner_.Toolbars();
    const auto on = [&bars](const std::string& name, std::function<void(TTBCustomItem&)> f) {
        bars.onClick(name, std::move(f));
    };
    // Posted rather than sent, so the redraw runs from the message loop after the click handler
    // has returned.
    const auto repaint = [this] {
        platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
    };
    // Loaded: shown or hidden; none loaded: the file dialog.
    on("Overlay", [this, repaint](TTBCustomItem&) {
        OverlayCurve& o = Overlay();
        if (o.OverlayInfo.DataType > 0) {
            // The global switch is what the items read; the curve's own Shown flag is kept in step
            // with it.
            bool& shown = GlobalSettings().Anzeige.OverlayAn;
            shown = !shown;
            o.OverlayInfo.Shown = shown ? 1 : 0;
        } else {
            Load1Click();
        }
        UpdateOverlayItems();
        repaint();
    });
    const auto flip = [this, repaint](TTBCustomItem&) {
        std::uint8_t& inverted = Overlay().OverlayInfo.Inverted;
        inverted = inverted ? 0 : 1;
        UpdateOverlayItems();
        repaint();
    };
    on("FlipOverlay", flip);
    on("invert2", flip);
    const auto colour = [this, repaint](TTBCustomItem&) {
        const QColor chosen = QColorDialog::getColor(owner_.SchemeColour(kOverlayColour), &owner_);
        // A cancelled dialog returns an invalid colour, and the scheme stays as it was.
        if (!chosen.isValid()) return;
        const std::int32_t c = colourRef(chosen);
        // With ZORGUI the colour is set there first, then its whole record is read back and passed
        // through FormScheme; writing only the window's scheme would leave the two different. A
        // refused colour ends the handler without a repaint.
        if (ZORGUI) {
            if (!ZORGUI->SetColor(kOverlayColour, c)) return;
            ZORGUI->GetSchemeRecord(owner_.scheme_);
            owner_.scheme_ = FormScheme(owner_.scheme_);
        } else {
            if (owner_.scheme_.Color(kOverlayColour) == c) return;
            owner_.scheme_.Color(kOverlayColour) = c;
        }
        repaint();
    };
    on("oc1", colour);
    on("MenuItem2", colour);
    const auto width = [this, repaint](TTBCustomItem&) {
        std::int32_t& w = GlobalSettings().Anzeige.SWO;
        w = nextLineWidth(w);
        // The selected-trace menu shows the overlay's width while the overlay is selected.
        if (ProgramCursor().SelectedTrace == kSelectOverlay)
            owner_.Traces().UpdateSelectedTraceMenu();
        repaint();
    };
    on("OverlayLinie", width);
    on("Liveoverdicke", width);
    on("OGain", [&bars](TTBCustomItem&) { bars.ChooseEditor(RTAValueEditor::OverlayGain); });
    on("asloaded1", [this, repaint](TTBCustomItem& i) {
        // The item still has its old tick here, so the new state is the opposite. Ticking takes
        // the smoothing stored with the overlay and adds the mode bit; unticking drops the mode
        // bits but keeps the number, so the overlay goes on being drawn with the same smoothing.
        const bool asLoaded = !i.Checked();
        if (asLoaded) {
            const std::int32_t stored = Overlay().OverlayInfo.Smoothing;
            smoothing_ = {stored | kOverlayAsLoaded, stored};
        } else {
            smoothing_.flags &= 0x0F;
        }
        GlobalSettings().Reg.OSmoothModus = smoothing_.flags;
        i.SetChecked(asLoaded);
        // Both branches above also drop the link to the live smoothing, so its tick has to go
        // either way.
        if (TTBCustomItem* link = owner_.Toolbars().Item("link1")) link->SetChecked(false);
        UpdateOverlayHint();
        repaint();
    });
    // The smoothing menu shows the overlay's smoothing as it is now, whether linked to the live
    // smoothing (which moves it) or as stored in the file.
    for (const char* name : {"smooth1", "LiveOverGlaettung"})
        if (TTBCustomItem* menu = bars.Item(name))
            menu->OnPopup = [this](TTBCustomItem&, bool) {
                TRTAToolbars& items = owner_.Toolbars();
                if (TTBCustomItem* link = items.Item("link1"))
                    link->SetChecked((smoothing_.flags & kOverlayLinked) != 0);
                if (TTBCustomItem* loaded = items.Item("asloaded1"))
                    loaded->SetChecked((smoothing_.flags & kOverlayAsLoaded) != 0);
                items.checkGroup("smooth1", smoothing_.smoothing);
            };
    // The recent files right under "Load overlay"; the live style's overlay menu shows the same
    // items.
    if (TTBCustomItem* load = bars.Item("LoadOverlay"))
        if (TTBCustomItem* menu = load->Parent()) {
            auto item = std::make_unique<TTBMRUListItem>();
            item->SetName("overlaylist");
            // The menu takes ownership with the insert below, so the plain pointer is fetched
            // before the move; it is valid only as long as the menu keeps the item.
            recentOverlays_ = item.get();
            menu->Insert(menu->IndexOf(load) + 1, std::move(item));
        }
    UpdateOverlayItems();
}

// Only stores the pointers: a list already on show changes at the next ShowRecentOverlayFiles.
void SetLiveAnalyserOverlayLists(TTBMRUListMenu* overlayFiles, TTBMRUListMenu* impedanceFiles) {
    recentOverlayFiles = overlayFiles;
    recentImpedanceFiles = impedanceFiles;
}

// Impedance mode has a recent list of its own, every other mode shares the overlay list. Does
// nothing when connectOverlayItems found no menu to insert the item into.
void TRTADisplayOptions::ShowRecentOverlayFiles(std::int32_t mode) {
    if (recentOverlays_)
        recentOverlays_->SetMRUList(mode == kModeImpedance ? recentImpedanceFiles
                                                           : recentOverlayFiles);
}

// Brings the ticks in line with the stored state, then the icon and, through it, the hints, so one
// call is enough after a change. The switch may be on with no overlay loaded; the button is then
// unticked.
void TRTADisplayOptions::UpdateOverlayItems() {
    TRTAToolbars& bars = owner_.Toolbars();
    const OverlayCurve& o = Overlay();
    const bool shown = GlobalSettings().Anzeige.OverlayAn && o.OverlayInfo.DataType > 0;
    if (TTBCustomItem* i = bars.Item("Overlay")) i->SetChecked(shown);
    for (const char* name : {"FlipOverlay", "invert2"})
        if (TTBCustomItem* i = bars.Item(name)) i->SetChecked(o.OverlayInfo.Inverted != 0);
    if (TTBCustomItem* i = bars.Item("asloaded1"))
        i->SetChecked((smoothing_.flags & kOverlayAsLoaded) != 0);
    UpdateOverlayIcon();
}

void TRTADisplayOptions::UpdateOverlayIcon() {
    TRTAToolbars& bars = owner_.Toolbars();
    const OverlayCurve& o = Overlay();
    const bool loaded = o.OverlayInfo.DataType > 0;
    const bool shown = loaded && GlobalSettings().Anzeige.OverlayAn;
    if (TTBCustomItem* i = bars.Item("Overlay")) {
        // Three states: nothing loaded, loaded and shown, loaded but switched off.
        const int image = !loaded ? kOverlayNoneImage
                          : shown ? kOverlayShownImage
                                  : kOverlayHiddenImage;
        // Where an item has an action, image, visibility and hint are set on the action, otherwise
        // on the item itself.
        if (TTBAction* a = i->Action())
            a->SetImageIndex(image);
        else
            i->SetImageIndex(image);
    }
    if (TTBCustomItem* gain = bars.Item("OGain")) {
        // Must come before the gain item is hidden: if its editor is the chosen one, the click
        // moves the choice to the range, or the editor would stay on a gain whose item is gone.
        if (gain->Checked() && !shown)
            if (TTBCustomItem* range = bars.Item("yRange")) range->Click();
        if (TTBAction* a = gain->Action())
            a->SetVisible(shown);
        else
            gain->SetVisible(shown);
    }
    if (TTBCustomItem* presets = bars.Item("LabOGain"))
        presets->SetVisible(shown && ZORGUI && ZORGUI->UseSkin());
    UpdateOverlayHint();
}

// Smoothing can change without the icon changing, so this is also called on its own. All three
// items get the same text while an overlay is loaded, and each its own command hint otherwise.
void TRTADisplayOptions::UpdateOverlayHint() {
    TRTAToolbars& bars = owner_.Toolbars();
    const OverlayCurve& o = Overlay();
    const bool loaded = o.OverlayInfo.DataType > 0;
    const std::string hint = loaded ? overlayHint(o.OverlayInfo, smoothing_) : std::string();
    for (const char* name : {"LiveOverGlaettung", "smooth1", "Overlay"}) {
        TTBCustomItem* item = bars.Item(name);
        if (!item) continue;
        // Without an overlay the items tell what they are for.
        std::string text = hint;
        if (!loaded)
            if (const RTACommand* c = FindRTACommand(name)) text = RTAHint(*c).value_or("");
        if (TTBAction* a = item->Action())
            a->SetHint(text);
        else
            item->SetHint(text);
    }
}

} // namespace quorvel
