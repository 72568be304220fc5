// The transfer-function display's menus, value edit, phase and group-delay modes, scale strips,
// frequency presets and the other display options.

#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_display_shared.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "graphics/ui/canvas.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_mru_item.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/eq_trace.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/target_trace.h"
#include "traces/ui/xcurve_set.h"
#include "transfer/fft_readouts.h"
#include "transfer/fft_scales.h"
#include "transfer/ui/fft_frame.h"
#include "transfer/ui/peq_set.h"
#include "transfer/ui/transfer_links.h"
#include "transfer/ui/transfer_menu_items.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpinBox>

#include <array>
#include <cmath>
#include <utility>

namespace quorvel {

namespace {

using fft_display_shared::highFFT;
using fft_display_shared::lowFFT;

// Builds the display's menus in two styles and carries out the option changes they offer: phase
// and compensation modes, level range, grid spacing, lowest level, overlay gain, frequency views
// and scales. Menu items and the value edit change the state through the same setters, which clamp
// the value, store it in the display or the global settings, refresh the controls that show it and
// request a redraw. The value edit is one spin box with four roles, so a setter refreshes it only
// while it shows that setter's quantity. Phase mode, compensation and curve kind together decide
// which items are enabled. The left and right scale strips are painted from the same range, lowest
// level and spacing.
struct PhaseItem {
    // Number of the caption in the language texts.
    int text;
    // Value for SetPhaseMode. It equals the table index only up to 9: index 10 holds mode 20, so
    // checks have to compare modes and not positions.
    std::int32_t mode;
};
// Off, phase, shifted phase and the group-delay spans (their texts name the span).
constexpr std::array<PhaseItem, 12> kPhaseItems{{{2010, 0},
                                                 {2011, 1},
                                                 {2012, 2},
                                                 {2013, 3},
                                                 {2014, 4},
                                                 {2015, 5},
                                                 {2016, 6},
                                                 {2017, 7},
                                                 {2018, 8},
                                                 {2019, 9},
                                                 {2020, 20},
                                                 {2021, 21}}};

// One frequency view in hertz, for example 16 to 200. frequencyView fills it from the settings
// file or from its defaults.
struct Preset {
    double low;
    double high;
};

} // namespace

// Appends the recent list and fills it each time the menu opens, because the kind of the shown
// curve may have changed since the menu was built.
void TFFTDISPLAY::addRecentCalibrations(TTBCustomItem& menu) {
    menu.AddNew<TTBSeparatorItem>();
    auto* recent = menu.AddNew<TTBMRUListItem>();
    // The list of the shown curve's kind: spectra for a spectrum, smoothed curves otherwise. Its
    // entries load through the main window (LoadCalibration).
    const auto previous = menu.OnPopup;
    // The handler found on the menu was copied before this assignment and runs first. Without the
    // copy, adding the recent list would silently drop whatever the menu already did on opening.
    menu.OnPopup = [this, previous, recent](TTBCustomItem& sender, bool fromLink) {
        if (previous) previous(sender, fromLink);
        const auto& lists = TransferWindowLinks().recentCalibrations;
        const std::int32_t kind = data_.FFTMessInfo.DataType;
        const bool known = kind == kDataSpectrum || kind == kDataSmoothed;
        // The list is detached with a null pointer when no provider is linked or the curve is
        // neither a spectrum nor a smoothed one, so entries of a previous curve do not stay
        // behind.
        recent->SetMRUList(lists && known ? lists(kind == kDataSmoothed) : nullptr);
    };
}

// Builds one style's complete menu below root. The primary pass stores its items in the members
// that other code updates by name; the other pass keeps separate lab members. Items that need the
// same update in both styles are collected in lists instead, such as fillTraceItems_ and
// overlayToggles_. The primary pass has to run first, since the second one links to its
// LiveMicCal.
void TFFTDISPLAY::buildCommandMenus(TTBCustomItem& root, bool primary) {
    // Calibration: loading, saving the curve as one and the recent calibrations in both styles;
    // the live style's submenu has the switch as an item, the label style's button is the switch
    // with the other commands behind its arrow.
    auto* calMenu = root.AddNew<TTBSubmenuItem>();
    calMenu->SetCaption(LanguageText(637));
    if (primary) {
        calMenu->SetName("LiveCal");
        lc1 = AddClickItem(*calMenu, LanguageText(169), [this] { LOADCAL1Click(); });
        lc1->SetName("lc1");
        Calclick = AddClickItem(*calMenu, LanguageText(637), [this] { CalclickExecute(); });
        Calclick->SetName("Calclick");
    } else {
        calMenu->SetName("LabCal");
        calMenu->SetDropdownCombo(true);
        calMenu->SetHint(LanguageText(637));
        calMenu->OnClick = [this](TTBCustomItem&) { runCalclick(); };
        LabCal = calMenu;
        AddClickItem(*calMenu, LanguageText(169), [this] {
            LOADCAL1Click();
        })->SetName("LabLoadCal");
    }
    TTBCustomItem* saveAsCal =
        AddClickItem(*calMenu, LanguageText(170), [this] { SaveAsCalExecute(); });
    saveAsCal->SetName(primary ? "sac1" : "LabSaveAsCal");
    if (primary) aSaveAsCal = saveAsCal;
    addRecentCalibrations(*calMenu);
    if (primary) {
        calMenu->AddNew<TTBSeparatorItem>();
        MicCal = AddClickItem(*calMenu, LanguageText(418), [this] { MicCalExecute(); });
        MicCal->SetName("MicCal");
        // Starts hidden, like the submenu and switch below; showMicState is called when the
        // correction submenu opens.
        MicCal->SetVisible(false);
        // The correction file: its switch, captioned by the file, while one is loaded, and the
        // choice of another.
        LiveMicCal = calMenu->AddNew<TTBSubmenuItem>();
        LiveMicCal->SetName("LiveMicCal");
        LiveMicCal->SetCaption(LanguageText(4680));
        LiveMicCal->SetVisible(false);
        tbUseMC = AddClickItem(*LiveMicCal, LanguageText(418), [this] { MicCalExecute(); });
        tbUseMC->SetName("tbUseMC");
        tbUseMC->SetVisible(false);
        LiveLoadMicCal =
            AddClickItem(*LiveMicCal, LanguageText(171), [this] { LiveLoadMicCalExecute(); });
        LiveLoadMicCal->SetName("LiveLoadMicCal");
        LiveMicCal->OnPopup = [this](TTBCustomItem&, bool) { showMicState(); };
    } else {
        // The laboratory style offers the microphone correction as well: the same switch, and
        // the live style's submenu of the correction file.
        calMenu->AddNew<TTBSeparatorItem>();
        labMicCal_ = AddClickItem(*calMenu, LanguageText(418), [this] { MicCalExecute(); });
        labMicCal_->SetName("LabMicCal");
        labMicCal_->SetVisible(false);
        labLiveMicCal_ = calMenu->AddNew<TTBSubmenuItem>();
        labLiveMicCal_->SetName("LabLiveMicCal");
        labLiveMicCal_->SetCaption(LanguageText(4680));
        // Shares the entries of the live style's submenu instead of building a second set.
        // LiveMicCal is assigned in the primary pass, so it must already exist here.
        labLiveMicCal_->SetLinkSubitems(LiveMicCal);
        labLiveMicCal_->SetVisible(false);
        labLiveMicCal_->OnPopup = [this](TTBCustomItem&, bool) { showMicState(); };
    }

    // Files.
    auto* file = root.AddNew<TTBSubmenuItem>();
    file->SetCaption(LanguageText(2002));
    TTBCustomItem* load =
        AddClickItem(*file, LanguageText(196) + " (F2)", [this] { LoadExecute(); });
    TTBCustomItem* save = AddClickItem(*file, LanguageText(108), [this] { saveitExecute(); });
    AddClickItem(*file, LanguageText(279), [this] { asciisaveExecute(); });
    TTBCustomItem* picture = AddClickItem(*file, LanguageText(515), [this] { Bitmap1Click(); });
    AddClickItem(*file, LanguageText(2003) + " (I)", [this] { InfoExecute(); });
    (void)load;
    if (primary) {
        saveit = save;
        saveit->SetName("saveit");
        Bitmap1 = picture;
    } else {
        labSave_ = save;
        labSave_->SetName("LabSave");
    }

    // Phase and group delay: the live style has the modes in its phase submenu; the label style
    // has the phase switch and the same modes in a submenu beside it.
    const auto addPhaseModes = [this](TTBCustomItem& sub, bool primaryItems) {
        // The modes go in before anything else, in table order. The popup handler below finds them
        // again by position, so an item inserted ahead of them would shift the check marks.
        for (std::size_t i = 0; i < kPhaseItems.size(); ++i) {
            const std::int32_t mode = kPhaseItems[i].mode;
            TTBCustomItem* item =
                AddClickItem(sub, LanguageText(kPhaseItems[i].text), [this, mode] {
                    // A chosen mode shows the level curve beside it again.
                    phaseOnly_ = false;
                    SetPhaseMode(mode);
                    RequestRedraw(kFftRedrawBackgroundAndCurves);
                });
            item->SetRadioItem(true);
            // Only the primary items are remembered and checked by updatePhaseItems. The other
            // style's modes get their check marks when their submenu opens.
            if (primaryItems) phaseItems[i] = item;
        }
        if (primaryItems) {
            tbPhaseOnlyLive = AddClickItem(sub, LanguageText(1220), [this] { PhaseOnlyClick(); });
            tbPhaseOnlyLive->SetName("tbPhaseOnlyLive");
        }
        sub.AddNew<TTBSeparatorItem>();
        // c is the argument of SetCompMode: 0 none, 1 impulse peak, 2 at 1 kHz. The item arrays
        // use the same index, which updateCompItems relies on.
        for (int c = 0; c < 3; ++c) {
            TTBCustomItem* item =
                AddClickItem(sub, LanguageText(2022 + c), [this, c] { SetCompMode(c); });
            item->SetRadioItem(true);
            (primaryItems ? compItems : labCompItems_)[static_cast<std::size_t>(c)] = item;
        }
        sub.OnPopup = [this](TTBCustomItem& popup, bool) {
            int k = 0;
            // Stops after the table's entries, so the phase-only switch, the separator and the
            // compensation items that follow are left to their own updates.
            for (std::size_t i = 0; i < kPhaseItems.size() && k < popup.Count(); ++i, ++k)
                popup.Items(k)->SetChecked(kPhaseItems[i].mode == phaseMode_);
        };
    };
    if (primary) {
        livePhase = root.AddNew<TTBSubmenuItem>();
        livePhase->SetCaption(LanguageText(175));
        addPhaseModes(*livePhase, true);
    } else {
        LabAShow = AddClickItem(root, LanguageText(330), [this] { AmplitudeShowClick(); });
        LabAShow->SetName("LabAShow");
        // Switches between off and the last mode used. With mode 5 shown, a click stores 5 and
        // sets 0, and the next click brings 5 back; if no mode was used yet, the normal phase is
        // chosen.
        LabPhase = AddClickItem(root, LanguageText(175), [this] {
            if (phaseMode_ > 0) {
                lastPhaseMode_ = phaseMode_;
                SetPhaseMode(0);
            } else {
                SetPhaseMode(lastPhaseMode_ > 0 ? lastPhaseMode_ : kFftPhaseNormal);
            }
            RequestRedraw(kFftRedrawBackgroundAndCurves);
        });
        LabPhase->SetHint(LanguageText(175));
        auto* modes = root.AddNew<TTBSubmenuItem>();
        modes->SetCaption(LanguageText(2042));
        addPhaseModes(*modes, false);
    }

    addRangeAndCursorMenus(root, primary);

    // Display range and value edit.
    auto* display = root.AddNew<TTBSubmenuItem>();
    display->SetCaption(LanguageText(2004));
    AddClickItem(*display, LanguageText(159), [this] { SetValueEditMode(kEditRange); });
    AddClickItem(*display, LanguageText(161), [this] { SetValueEditMode(kEditSpacing); });
    AddClickItem(*display, LanguageText(728), [this] { SetValueEditMode(kEditLowest); });
    overlayGainItems_.push_back(
        AddClickItem(*display, LanguageText(162), [this] { SetValueEditMode(kEditOverlayGain); }));
    // The live style keeps the presets in this submenu; the laboratory style has them on toolbars
    // of their own (SetToolbarMode).
    if (primary) overlayGainItems_.push_back(addPresetMenus(*display, *display)[3]);
    AddClickItem(*display, LanguageText(2006), [this] { OptiFit(); });
    display->AddNew<TTBSeparatorItem>();
    addFrequencyItems(*display, primary);
    display->AddNew<TTBSeparatorItem>();
    AddClickItem(*display, LanguageText(2028), [this] { NoShowMainExecute(); });
    // One entry for each style. It starts disabled and is enabled by updateCompItems once the
    // curve kind is 1, the same condition aFillTraceExecute tests.
    fillTraceItems_.push_back(
        AddClickItem(*display, LanguageText(2029) + " (Shift+F)", [this] { aFillTraceExecute(); }));
    fillTraceItems_.back()->SetEnabled(false);
    fillTraceItems_.back()->SetName(primary ? "aFillTrace" : "LabFillTrace");
    mainWidthItems_.push_back(
        AddClickItem(*display, LanguageText(2030) + " (Ctrl+W)", [this] { LiniendickeClick(); }));
    mainWidthItems_.back()->SetHint(LineWidthHint(mainLineWidth_));

    // Overlay: offered only while the program's option shows overlays (ApplyOverlayOption).
    auto* overlay = root.AddNew<TTBSubmenuItem>();
    overlay->SetCaption(LanguageText(2031));
    overlay->SetName(primary ? "Smoverlay" : "Laboverlay");
    overlayMenus_.push_back(overlay);
    TTBCustomItem* toggle =
        AddClickItem(*overlay, LanguageText(2031) + " (O)", [this] { LiveOverlayExecute(); });
    AddClickItem(*overlay, LanguageText(197), [this] { LoadOverExecute(); });
    TTBCustomItem* flip =
        AddClickItem(*overlay, LanguageText(2032), [this] { aFlipOverExecute(); });
    flip->SetChecked(overlayFlipped_);
    (primary ? aFlipOver : labFlipOver_) = flip;
    overlayWidthItems_.push_back(
        AddClickItem(*overlay, LanguageText(2030), [this] { LinewoClick(); }));
    overlayWidthItems_.back()->SetHint(LineWidthHint(overlayLineWidth_));
    // The overlay's smoothing: as loaded, linked to the main curve's, or one of the steps.
    auto* smooth = overlay->AddNew<TTBSubmenuItem>();
    smooth->SetCaption(LanguageText(160));
    TTBCustomItem* asLoaded =
        AddClickItem(*smooth, LanguageText(469), [this] { SetOverlaySmoothing(kOverlayAsLoaded); });
    TTBCustomItem* linked =
        AddClickItem(*smooth, LanguageText(468), [this] { SetOverlaySmoothing(kOverlayLinked); });
    smooth->AddNew<TTBSeparatorItem>();
    // The popup handler below captures this array by value. The local array ends with this call,
    // while the items it points to go on living in the menu.
    std::array<TTBCustomItem*, 8> smoothSteps{};
    for (int i = 0; i < 8; ++i)
        smoothSteps[static_cast<std::size_t>(i)] =
            AddClickItem(*smooth, SmoothingName(i), [this, i] { SetOverlaySmoothing(i); });
    // The two flags and the steps are checked independently: a step mark shows the smoothing the
    // overlay trace has now, so it can appear together with "as loaded" or "linked".
    smooth->OnPopup = [this, asLoaded, linked, smoothSteps](TTBCustomItem&, bool) {
        asLoaded->SetChecked((overlaySmoothFlags_ & kOverlayAsLoaded) != 0);
        linked->SetChecked((overlaySmoothFlags_ & kOverlayLinked) != 0);
        for (int i = 0; i < 8; ++i)
            smoothSteps[static_cast<std::size_t>(i)]->SetChecked(overlayTrace_->GetSmoothing() ==
                                                                 i);
    };
    if (primary) LiveOverlay = toggle;
    overlayToggles_.push_back(toggle);

    // The EQ curve.
    auto* peq = root.AddNew<TTBSubmenuItem>();
    peq->SetCaption(LanguageText(1115));
    TTBCustomItem* open = AddClickItem(*peq, LanguageText(1102), [this] { aPEQExecute(); });
    TTBCustomItem* flipPeq = AddClickItem(*peq, LanguageText(2000), [this] { aFlipPEQExecute(); });
    TTBCustomItem* show = AddClickItem(*peq, LanguageText(2001), [this] { aDrawPEQExecute(); });
    TTBCustomItem* use = AddClickItem(*peq, LanguageText(2033), [this] { tbUsePEQonMainClick(); });
    TTBCustomItem* useOnSum = AddClickItem(*peq, LanguageText(1107), [this] { tbUseOnSumClick(); });
    AddClickItem(*peq, LanguageText(2034) + " (X)", [this] {
        // Without a target trace nothing is toggled, yet the offset update and the redraw below
        // still run.
        if (TTargetTrace* t = TargetTrace()) t->SetVisible(!t->GetVisible());
        UpdateXCurveOffset();
        RequestRedraw(kFftRedrawBackgroundAndCurves);
    });
    // The menu shows this item's hint, which says why it is greyed.
    use->SetOptions(use->Options() | tboShowHint);
    // The state is worked out anew at each opening, and once below so that the item is right
    // before its menu has ever been opened. This also covers the lab style's item, which is not
    // kept in a member.
    peq->OnPopup = [this, use](TTBCustomItem&, bool) { updateUsePEQItem(*use); };
    updateUsePEQItem(*use);
    if (primary) {
        aPEQ = open;
        aFlipPEQ = flipPeq;
        aDrawPEQ = show;
        tbUsePEQonMain = use;
        tbUseOnSum = useOnSum;
        Drucken = AddClickItem(root, LanguageText(154), [this] { DruckenExecute(); });
        Drucken->SetName("Drucken");
        Drucken->SetHint(LanguageText(154));
    } else {
        LabPrint = AddClickItem(root, LanguageText(154), [this] { DruckenExecute(); });
        LabPrint->SetName("LabPrint");
    }
}

// Builds the four preset submenus under two parents, so the range and spacing can sit apart from
// the lowest level and the gain. The caller may pass the same parent twice, as the live style
// does.
std::array<TTBCustomItem*, 4> TFFTDISPLAY::addPresetMenus(TTBCustomItem& rangeParent,
                                                          TTBCustomItem& levelParent) {
    // The presets of the range, the lowest level and the overlay gain; each also gives the
    // value edit its role.
    const auto presets = [this](TTBCustomItem& parent, int caption,
                                std::initializer_list<int> values, std::function<void(int)> set) {
        auto* sub = parent.AddNew<TTBSubmenuItem>();
        sub->SetCaption(LanguageText(caption));
        // Positive levels and gains get a plus sign, but the range does not: 20 gives "+20 dB" in
        // the gain menu and "20 dB" in the range menu, while 0 and negative values have no added
        // sign. Each item copies the setter, because the parameter is gone when the item is
        // clicked.
        for (const int v : values)
            AddClickItem(
                *sub,
                platform::Concat(v > 0 && caption != 159 ? "+" : "", std::to_string(v), " dB"),
                [set, v] { set(v); });
        return sub;
    };
    TTBCustomItem* range = presets(rangeParent, 159, {5, 10, 20, 40, 60, 80, 100}, [this](int v) {
        SetRange(v);
        SetValueEditMode(kEditRange);
    });
    TTBCustomItem* lowest = presets(levelParent, 728, {80, 60, 40, 20, 0, -20, -40}, [this](int v) {
        SetLowDB(v);
        SetValueEditMode(kEditLowest);
    });
    TTBCustomItem* gain = presets(levelParent, 162, {40, 20, 0, -20, -40}, [this](int v) {
        // The gain has to be set before the edit takes its role, since SetValueEditMode reads the
        // gain back from the trace to fill the spin box.
        overlayTrace_->SetGain(v);
        SetValueEditMode(kEditOverlayGain);
        RequestRedraw(kFftRedrawBackgroundAndCurves);
    });
    // The spacing presets, rebuilt for the range each time the submenu opens.
    auto* spacing = rangeParent.AddNew<TTBSubmenuItem>();
    spacing->SetCaption(LanguageText(161));
    // A fixed set of nine items is reused for each range. Those beyond the current list, or marked
    // not visible in it, are hidden when the submenu opens.
    std::array<TTBCustomItem*, 9> steps{};
    for (std::size_t i = 0; i < steps.size(); ++i)
        steps[i] = AddClickItem(*spacing, "", [this, i] {
            // The item knows only its position, so the list is computed again from the current
            // range to find the step it stands for. The size check below covers a list shorter
            // than the nine items.
            const std::vector<SpacingItem> items =
                SpacingItems(data_.RangeDB, GlobalSettings().Anzeige.StaticGap);
            // An explicit step ends the automatic spacing; otherwise the next SetRange would
            // replace it through AutoSpace.
            autoGridStep_ = false;
            if (i < items.size()) SetSpacing(items[i].tag);
            SetValueEditMode(kEditSpacing);
        });
    // Switching the automatic on applies it at once. Switching it off keeps the step that is
    // currently set.
    TTBCustomItem* autoStep = AddClickItem(*spacing, LanguageText(2005), [this] {
        autoGridStep_ = !autoGridStep_;
        if (autoGridStep_) AutoSpace();
        RequestRedraw(kFftRedrawBackgroundAndCurves);
    });
    spacing->OnPopup = [this, steps, autoStep](TTBCustomItem&, bool) {
        const std::vector<SpacingItem> items =
            SpacingItems(data_.RangeDB, GlobalSettings().Anzeige.StaticGap);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const bool shown = i < items.size() && items[i].visible;
            steps[i]->SetVisible(shown);
            if (shown) steps[i]->SetCaption(std::to_string(items[i].tag) + " dB");
        }
        autoStep->SetChecked(autoGridStep_);
    };
    // Callers pick submenus by index, so this order is fixed: buildCommandMenus takes entry 3 as
    // the gain menu.
    return {range, spacing, lowest, gain};
}

// Creates the label and the spin box without limits or value; SetValueEditMode supplies both for
// the role. Until this has run, that method stores the role and returns.
void TFFTDISPLAY::buildValueEdit(QHBoxLayout& row) {
    LabText = new QLabel(this);
    LabText->setObjectName(QStringLiteral("LabText"));
    SEWert = new QSpinBox(this);
    SEWert->setObjectName(QStringLiteral("SEWert"));
    SEWert->setSingleStep(1);
    row.addWidget(LabText);
    row.addWidget(SEWert);
    // valueChanged also fires when code sets the value, so SetValueEditMode has to block it while
    // it fills the box.
    connect(SEWert, &QSpinBox::valueChanged, this, [this](int v) { werteChange(v); });
}

// Copies the phase and level state into the check marks. The null tests allow for a style whose
// items have not been built. It ends in updateCompItems, because the compensations depend on the
// phase mode.
void TFFTDISPLAY::updatePhaseItems() {
    for (std::size_t i = 0; i < kPhaseItems.size(); ++i)
        if (phaseItems[i]) phaseItems[i]->SetChecked(kPhaseItems[i].mode == phaseMode_);
    if (livePhase) livePhase->SetChecked(phaseMode_ > 0);
    if (LabPhase) LabPhase->SetChecked(phaseMode_ > 0);
    if (LabAShow) LabAShow->SetChecked(amplitudeShown_);
    if (tbPhaseOnlyLive) tbPhaseOnlyLive->SetChecked(phaseOnly_);
    updateCompItems();
}

// Used when the level curve is being hidden, so that a phase or group-delay curve is selected in
// its place. A mode already on is kept.
void TFFTDISPLAY::forcePhaseOn() {
    if (phaseMode_ == 0) SetPhaseMode(lastPhaseMode_ > 0 ? lastPhaseMode_ : kFftPhaseNormal);
}

// Hiding the level turns the phase on; showing it again leaves the phase mode as it is.
void TFFTDISPLAY::AmplitudeShowClick() {
    amplitudeShown_ = !amplitudeShown_;
    if (!amplitudeShown_) forcePhaseOn();
    updatePhaseItems();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

// Sets the live style's own flag and leaves amplitudeShown_ alone. Choosing a mode from the
// submenu clears this flag again.
void TFFTDISPLAY::PhaseOnlyClick() {
    phaseOnly_ = !phaseOnly_;
    if (phaseOnly_) forcePhaseOn();
    updatePhaseItems();
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

// Brings the compensation items of both styles and the side frame into line with the current
// state. Called on changes of phase mode and of compensation.
void TFFTDISPLAY::updateCompItems() {
    // The items count off, peak, 1 kHz; compensation_ counts peak, 1 kHz, off as the side frame.
    const std::int32_t checked = compensation_ == 2 ? 0 : compensation_ + 1;
    // Phase modes 1 and 2 are the phase and the shifted phase. From 3 on the group delay is shown,
    // which has no compensation.
    const bool applies = data_.CurveKind == 1 && phaseMode_ > 0 && phaseMode_ <= 2;
    // The "none" item stays enabled even where compensation does not apply. With compensation_ at
    // 1 the checked index is 2, the 1 kHz item; with 2 it is 0.
    for (const auto* items : {&compItems, &labCompItems_})
        for (std::size_t c = 0; c < items->size(); ++c)
            if (TTBCustomItem* item = (*items)[c]) {
                item->SetChecked(static_cast<std::int32_t>(c) == checked);
                item->SetEnabled(c == 0 || applies);
            }
    // The side frame's buttons are the same three commands: pressed and enabled alike, and
    // their panel shown while the compensations apply (a smoothed curve shown as phase).
    if (frame_) {
        // The frame gets the raw compensation_, in its own numbering, and not the converted index
        // used for the menu items.
        frame_->ShowCompensation(compensation_);
        frame_->EnableCompensations(applies);
        frame_->ShowDelayPanel(applies);
    }
    // The EQ item and the filled area follow the curve kind as well: only a grid curve is
    // drawn filled.
    updateUsePEQItem();
    for (TTBCustomItem* item : fillTraceItems_)
        item->SetEnabled(data_.CurveKind == 1);
}

// Central change of the phase mode; it updates the controls but leaves the full redraw to its
// callers. Mode 0 also restores the level curve, while modes above 2 clear the compensation.
void TFFTDISPLAY::SetPhaseMode(std::int32_t mode) {
    double start = 0.0;
    double span = 0.0;
    // PhaseScaleRange serves here as the test for a known mode, and its start and span are
    // discarded. A mode it rejects becomes the normal phase instead of leaving the display without
    // a scale.
    if (mode != 0 && !PhaseScaleRange(mode, start, span)) mode = kFftPhaseNormal;
    // Must come before phaseMode_ is overwritten, so that the phase switch can return to the mode
    // being left.
    if (mode == 0 && phaseMode_ > 0) lastPhaseMode_ = phaseMode_;
    // Without the phase the level curve is all there is to show.
    if (mode == 0) {
        amplitudeShown_ = true;
        phaseOnly_ = false;
    }
    phaseMode_ = mode;
    if (mode > 0) lastPhaseMode_ = mode;
    // The group delay is shown without phase compensation.
    if (mode > 2) SetCompMode(0);
    // Runs after phaseMode_ is stored, because the check marks and the enabling of the
    // compensations are read from it. SetCompMode above depends on the same order.
    updatePhaseItems();
    if (pbRight) pbRight->update();
}

// Converts the menu's number into the frame's: 0, 1, 2 become 2, 0, 1. updateCompItems does the
// reverse, so the two mappings have to be changed together.
void TFFTDISPLAY::SetCompMode(std::int32_t mode) {
    // 0 none, 1 fitted at the impulse peak, 2 fitted at 1 kHz: as the side frame numbers them.
    compensation_ = mode == 0 ? 2 : (mode == 2 ? 1 : 0);
    PComp() = phaseCompensation();
    updateCompItems();
    RequestRedraw(kFftRedrawCurves);
}

// Gives the spin box its role and loads that role's limits, value, label and tooltip. The setters
// also call it with the unchanged role, just to refresh the box after a change.
void TFFTDISPLAY::SetValueEditMode(std::int32_t role) {
    valueEditMode_ = std::clamp(role, 1, 4);
    // Stored before the test for the spin box, so a role chosen while no box exists is kept in the
    // settings too.
    GlobalSettings().Einstellung.ModeFFT = valueEditMode_;
    if (!SEWert) return;
    // The former state is put back at the end instead of plain false, so a call from inside
    // another update does not end that update's protection early.
    const bool was = controlsUpdating_;
    controlsUpdating_ = true;
    // setRange alone can change the value. Going from a lowest level of 80 to the spacing role
    // with a 60 dB range clamps the box to 60, and without the block werteChange would take that
    // as a new spacing, since the role has already been switched.
    const QSignalBlocker block(SEWert);
    switch (valueEditMode_) {
    case kEditRange:
        SEWert->setRange(1, 100);
        SEWert->setValue(data_.RangeDB);
        LabText->setText(QString::fromStdString(LanguageText(159)));
        SEWert->setToolTip(
            QString::fromStdString(LanguageText(159) + ": " + std::to_string(data_.RangeDB)));
        break;
    case kEditSpacing:
        // A grid step may not exceed the range, the same limit SetSpacing applies. The lower bound
        // of 1 keeps the limits in order.
        SEWert->setRange(1, std::max(1, data_.RangeDB));
        SEWert->setValue(data_.GridStepDB);
        LabText->setText(QString::fromStdString(LanguageText(161)));
        SEWert->setToolTip(QString::fromStdString(LanguageText(161) + ": " +
                                                  std::to_string(data_.GridStepDB) + "dB"));
        break;
    case kEditLowest:
        // These limits match the clamp in SetLowDB; if they differed, the box would jump back
        // after an entry outside the narrower pair.
        SEWert->setRange(-40, 100);
        SEWert->setValue(GlobalSettings().FFT.Low);
        LabText->setText(QString::fromStdString(LanguageText(728)));
        SEWert->setToolTip(QString::fromStdString(LanguageText(728) + " " +
                                                  std::to_string(GlobalSettings().FFT.Low) + "dB"));
        break;
    default:
        SEWert->setRange(-100, 100);
        // The box holds whole decibels, so the gain is rounded here, while the tooltip below is
        // made from the unrounded gain.
        SEWert->setValue(static_cast<int>(platform::Round(overlayTrace_->GetGain())));
        LabText->setText(QString::fromStdString(LanguageText(162)));
        SEWert->setToolTip(
            QString::fromStdString(LanguageText(183) + ": " +
                                   platform::FormatFixed(overlayTrace_->GetGain(), 15, 1) + "dB"));
        break;
    }
    controlsUpdating_ = was;
}

// Passes an edited value to the setter of the current role. The setters refresh the box through
// SetValueEditMode, whose signal block keeps this from calling itself again.
void TFFTDISPLAY::werteChange(int value) {
    // A change that arrives while another operation updates the controls belongs to it: it is
    // ignored, and the flag stays with that operation.
    if (controlsUpdating_) return;
    switch (valueEditMode_) {
    case kEditRange:
        SetRange(value);
        break;
    case kEditSpacing:
        SetSpacing(value);
        break;
    case kEditLowest:
        SetLowDB(value);
        break;
    default:
        overlayTrace_->SetGain(value);
        // Called again with the same role so that the tooltip follows the new gain.
        SetValueEditMode(kEditOverlayGain);
        RequestRedraw(kFftRedrawBackgroundAndCurves);
        break;
    }
}

// Sets the level range in decibels, limited to 1 to 100, and adapts the grid step to it.
void TFFTDISPLAY::SetRange(std::int32_t rangeDB) {
    data_.RangeDB = std::clamp(rangeDB, 1, 100);
    if (autoGridStep_) AutoSpace();
    // Keeps the step within the range, also when it was chosen by hand: going from 60 dB with a
    // step of 20 to a range of 10 makes the step 10.
    data_.GridStepDB = std::min(data_.GridStepDB, data_.RangeDB);
    if (valueEditMode_ == kEditRange) SetValueEditMode(kEditRange);
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

// Leaves autoGridStep_ untouched; the preset items clear it themselves before they call this.
void TFFTDISPLAY::SetSpacing(std::int32_t stepDB) {
    data_.GridStepDB = std::clamp(stepDB, 1, std::max(1, data_.RangeDB));
    if (valueEditMode_ == kEditSpacing) SetValueEditMode(kEditSpacing);
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

// The lowest level is kept in the global settings, unlike range and spacing, which belong to
// data_. A value outside the limits is pulled in, so -60 becomes -40.
void TFFTDISPLAY::SetLowDB(std::int32_t lowDB) {
    GlobalSettings().FFT.Low = std::clamp(lowDB, -40, 100);
    if (valueEditMode_ == kEditLowest) SetValueEditMode(kEditLowest);
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

// Requests no redraw itself; SetRange and the menu's automatic switch do so after the call.
void TFFTDISPLAY::AutoSpace() {
    data_.GridStepDB = AutoSpaceStep(data_.RangeDB);
    if (valueEditMode_ == kEditSpacing) SetValueEditMode(kEditSpacing);
}

// Each view's item is added to a list per view, so updateFrequencyViewHints reaches the items of
// every style built.
void TFFTDISPLAY::addFrequencyItems(TTBCustomItem& parent, bool primary) {
    // The frequency views, the user's range, the full range and the frequency scale.
    static constexpr std::array<std::pair<int, const char*>, 4> kViews{
        {{2007, " (Ctrl+L)"}, {2008, " (Ctrl+M)"}, {2009, " (Ctrl+H)"}, {2025, " (Ctrl+U)"}}};
    for (int which = 1; which <= 4; ++which) {
        const auto& [text, key] = kViews[static_cast<std::size_t>(which - 1)];
        frequencyViewItems_[static_cast<std::size_t>(which - 1)].push_back(AddClickItem(
            parent, LanguageText(text) + key, [this, which] { ShowFrequencyPreset(which); }));
    }
    AddClickItem(parent, LanguageText(2026), [this] { SetUserRange(); });
    AddClickItem(parent, LanguageText(2027) + " (F)", [this] { MaxFQExecute(); });
    // The frequency scale: the plain one or a band scale.
    auto* scales = parent.AddNew<TTBSubmenuItem>();
    scales->SetCaption(LanguageText(1130));
    static constexpr std::array<std::pair<int, std::int32_t>, 4> kScales{
        {{831, 0}, {832, 1}, {833, 2}, {1131, kFftPlainFrequencyScale}}};
    for (const auto& [text, mode] : kScales) {
        TTBCustomItem* item =
            AddClickItem(*scales, LanguageText(text), [this, mode = mode] { SetBandScale(mode); });
        item->SetRadioItem(true);
        item->SetChecked(mode == bandScale_);
        // The mode itself is the index, so the scale modes have to stay consecutive from 0.
        // SetBandScale checks the items by the same index.
        if (primary) bandScaleItems[static_cast<std::size_t>(mode)] = item;
    }
    // Takes the position in the submenu as the index into kScales. The submenu may therefore hold
    // nothing but these entries, in this order.
    scales->OnPopup = [this](TTBCustomItem& popup, bool) {
        for (int k = 0; k < popup.Count(); ++k)
            popup.Items(k)->SetChecked(kScales[static_cast<std::size_t>(k)].second == bandScale_);
    };
}

void TFFTDISPLAY::BottomStripClick(QPoint global) {
    // A click on the frequency scale under the plot offers the frequency views and scales.
    if (subFQ) subFQ->Popup(global.x(), global.y());
}

// The left button opens the LabSpace entries and the right one those of Labyrange. Other buttons,
// or a submenu that does not exist, do nothing.
void TFFTDISPLAY::ScaleStripClick(Qt::MouseButton button, QPoint global) {
    TTBCustomItem* presets = button == Qt::LeftButton    ? LabSpace
                             : button == Qt::RightButton ? Labyrange
                                                         : nullptr;
    if (!presets) return;
    // One popup is created at the first click and then linked anew to the entries of the button
    // pressed.
    if (!scalePresets_) scalePresets_ = new TTBPopupMenu(this);
    scalePresets_->SetLinkSubitems(presets);
    scalePresets_->Popup(global.x(), global.y());
}

// Sets a 60 dB range and places the curve's maximum 5 dB below its top. An exception is reported
// here and does not reach the menu.
void TFFTDISPLAY::OptiFit() {
    try {
        data_.RangeDB = 60;
        SetLevelOffset(0, true);
        const double ref = data_.FFTMessInfo.ZeroRef;
        // The logarithm needs a positive maximum and a positive reference. Without them the lowest
        // level stays as it was, while the range is still set to 60.
        if (ref > 0.0 && curveMaximum_ > 0.0) {
            const double low = 20.0 * std::log10(curveMaximum_ / ref) +
                               data_.FFTMessInfo.LevelCorrection - 60.0 + 5.0;
            // With a maximum 1000 times the reference and no correction the level is 60 dB, so the
            // lowest level becomes 5 and the range runs to 65. A maximum of 10 dB would ask for
            // -45 and gets -40.
            GlobalSettings().FFT.Low =
                std::clamp(static_cast<std::int32_t>(platform::Round(low)), -40, 100);
        }
        SetValueEditMode(kEditRange);
        RequestRedraw(kFftRedrawBackgroundAndCurves);
    } catch (...) {
        ReportError("Error in Optifit");
    }
}

namespace {

// The frequency views of section "Anzeige" (1 low, 2 mid, 3 high, 4 the user's) with their
// defaults.
Preset frequencyView(const std::string& settingsFile, int which) {
    struct Keys {
        const char* low;
        const char* high;
        Preset fallback;
    };
    static constexpr std::array<Keys, 4> keys{
        Keys{"FQ1Low", "FQ1High", {16, 200}}, Keys{"FQ2Low", "FQ2High", {150, 2000}},
        Keys{"FQ3LOW", "FQ3High", {1500, 20500}}, Keys{"FQ4Low", "FQ4High", {16, 20500}}};
    // A number outside 1 to 4 takes the nearest view, so 0 reads the low view and 7 the user's.
    const Keys& k = keys[static_cast<std::size_t>(std::clamp(which, 1, 4) - 1)];
    platform::IniFile ini(settingsFile);
    // Each limit falls back on its own, so a view with one stored key combines it with the default
    // of the other.
    return {ini.ReadFloat("Anzeige", k.low, k.fallback.low),
            ini.ReadFloat("Anzeige", k.high, k.fallback.high)};
}

} // namespace

// Writes each view's current limits into the hints of its items. Has to run again whenever a
// stored view changes, as SetUserRange does.
void TFFTDISPLAY::updateFrequencyViewHints() {
    for (int which = 1; which <= 4; ++which) {
        const Preset p = frequencyView(settingsFile_, which);
        const std::string hint = LanguageText(231) + " " + FormatFrequency(0, p.low) + ", " +
                                 LanguageText(232) + " " + FormatFrequency(0, p.high);
        for (TTBCustomItem* item : frequencyViewItems_[static_cast<std::size_t>(which - 1)])
            item->SetHint(hint);
    }
}

// Reads the view from the settings at each call and shows it.
void TFFTDISPLAY::ShowFrequencyPreset(int which) {
    const Preset p = frequencyView(settingsFile_, which);
    double start = p.low;
    // The three fixed views do not start below the measurement's lower limit: with a limit of 30
    // Hz the low view shows 30 to 200 instead of 16 to 200. The user's view is shown as stored.
    if (which != 4 && data_.FFTMessInfo.LowerFrequencyLimit > start)
        start = data_.FFTMessInfo.LowerFrequencyLimit;
    SetDisplayRange(start, p.high);
}

// Stores the shown range as view 4, rounded to whole hertz, so a start of 19.6 comes back as 20.
void TFFTDISPLAY::SetUserRange() {
    platform::IniFile ini(settingsFile_);
    ini.WriteInteger("Anzeige", "FQ4Low", static_cast<std::int32_t>(platform::Round(lowFFT())));
    ini.WriteInteger("Anzeige", "FQ4High", static_cast<std::int32_t>(platform::Round(highFFT())));
    updateFrequencyViewHints();
}

// Hides or shows the main curve, trace 0, and restores the phase mode and the selection when it
// returns.
void TFFTDISPLAY::NoShowMainExecute() {
    mainHidden_ = !mainHidden_;
    if (mainHidden_) {
        hiddenPhaseMode_ = phaseMode_;
        // Written directly and not through SetPhaseMode, which would also change the last mode
        // used and the flags for showing the level curve.
        phaseMode_ = 0;
        // Remembers whether the main curve was the selected trace. Only then is the selection
        // cleared and chosen anew, and only then is it given back later.
        selectedBeforeHide_ = selectedTrace_ == 0;
        if (selectedBeforeHide_) {
            selectedTrace_ = -1;
            AutoSelectCursorTarget();
        }
    } else {
        phaseMode_ = hiddenPhaseMode_;
        if (selectedBeforeHide_) selectedTrace_ = 0;
    }
    updatePhaseItems();
    // The phase and level controls are disabled while the curve is hidden; a mode set meanwhile
    // would be overwritten by hiddenPhaseMode_ on return.
    if (Main1) Main1->SetEnabled(!mainHidden_);
    if (LabPhase) LabPhase->SetEnabled(!mainHidden_);
    if (LabAShow) LabAShow->SetEnabled(!mainHidden_);
    if (livePhase) livePhase->SetEnabled(!mainHidden_);
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

// Modes outside 0 to the plain scale are ignored, which leaves the current scale and its check
// marks unchanged.
void TFFTDISPLAY::SetBandScale(std::int32_t mode) {
    if (mode < 0 || mode > kFftPlainFrequencyScale) return;
    bandScale_ = mode;
    for (std::size_t k = 0; k < bandScaleItems.size(); ++k)
        if (bandScaleItems[k]) bandScaleItems[k]->SetChecked(static_cast<std::int32_t>(k) == mode);
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::aFillTraceExecute() {
    // Tested here as well as on the menu items, so a call by another way cannot flip the setting
    // for a curve that is not drawn filled.
    if (data_.CurveKind != 1) return;
    GlobalSettings().Anzeige.FillTrace = !GlobalSettings().Anzeige.FillTrace;
    RequestRedraw(kFftRedrawCurves);
}

// ---- scale strips
// --------------------------------------------------------------------------------

void TFFTDISPLAY::paintLeftScale(QPainter& p, int w, int h) {
    // paintRightScale fills these arguments in the same way, so the labels on both sides are
    // worked out from the same level grid.
    ScaleArgs a;
    a.lowDB = GlobalSettings().FFT.Low;
    a.rangeDB = data_.RangeDB;
    a.gridStepDB = data_.GridStepDB;
    a.height = h;
    a.alignZeroDB = GlobalSettings().Gitter.Immer0db;
    const QFontMetrics fm(p.font());
    for (const TransferScaleLabel& l : LeftScaleLabels(a)) {
        const QString text = QString::fromStdString(l.text);
        const int y = static_cast<int>(std::lround(l.y));
        // Right-aligned with a margin of two pixels. Qt takes y as the baseline, so half the
        // ascent is added to centre the text on its line, and the clamp keeps the end labels
        // inside: with an ascent of 10 and a height of 200, a label at 0 is drawn at 10 and one at
        // 199 stays at 199.
        p.drawText(w - 2 - fm.horizontalAdvance(text),
                   std::clamp(y + fm.ascent() / 2, fm.ascent(), h - 1), text);
    }
}

void TFFTDISPLAY::paintRightScale(QPainter& p, int, int h) {
    // Asks PicturePhaseMode instead of reading phaseMode_. At zero or below there is no phase
    // scale and the strip gets no labels.
    const std::int32_t mode = PicturePhaseMode();
    if (mode <= 0) return;
    ScaleArgs a;
    a.lowDB = GlobalSettings().FFT.Low;
    a.rangeDB = data_.RangeDB;
    a.gridStepDB = data_.GridStepDB;
    a.height = h;
    a.alignZeroDB = GlobalSettings().Gitter.Immer0db;
    const QFontMetrics fm(p.font());
    for (const TransferScaleLabel& l : RightScaleLabels(mode, a)) {
        const int y = static_cast<int>(std::lround(l.y));
        // Left-aligned two pixels from the edge, which is why the width is not needed; the
        // vertical placement is the one used for the left scale.
        p.drawText(2, std::clamp(y + fm.ascent() / 2, fm.ascent(), h - 1),
                   QString::fromStdString(l.text));
    }
}

} // namespace quorvel
