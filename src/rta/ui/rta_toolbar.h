#pragma once

// The live analyser's toolbars, made with the toolbar library from the command tree
// (rta/rta_commands.h): a top and a bottom dock, the live toolbar `LiveBar` (menu style 0) and the
// label toolbars (menu style 1), the layout toolbar with the value editor `WertEdit`, the
// smoothing and delay toolbars. Captions and hints come from the language texts
// (`SetRTALabels`); each live mode shows its items (`SetMatLayout`); the layout is kept under
// "RTA Toolbar". The handlers of the commands sit here and call the analyser.

#include "rta/rta_commands.h"
#include "rta/rta_values.h"

#include <QObject>

#include <map>
#include <memory>
#include <string>

class QComboBox;
class QSpinBox;
class QWidget;

namespace quorvel {

class TRTA;
class TTBAction;
class TTBCustomItem;
class TTBDock;
class TTBPopupMenu;
class TTBToolbar;

inline constexpr const char* kRtaToolbarKey = "Software\\Dravwerk\\Quorvel\\RTA Toolbar";

// The value the editor `WertEdit` edits (the program-wide editor choice).
enum class RTAValueEditor : std::int32_t {
    Range = 1,
    GridStep = 2,
    TopLevel = 3,
    OverlayGain = 4,
    Averages = 5
};

class TRTAToolbars : public QObject {
public:
    // Makes the docks and toolbars on `owner`; the docks are placed by the caller.
    explicit TRTAToolbars(TRTA& owner);
    ~TRTAToolbars() override;

    TTBDock* RTADockTop = nullptr;
    TTBDock* RTADockBottom = nullptr;
    QSpinBox* WertEdit = nullptr;
    QComboBox* cbSmooth = nullptr;
    TTBPopupMenu* pop1 = nullptr;
    // The value editor's presets: the right button on the editor shows the preset submenu of
    // the chosen value.
    TTBPopupMenu* pSet = nullptr;

    // The item or toolbar of a command name (nullptr for an unknown name).
    TTBCustomItem* Item(const std::string& name) const;
    TTBToolbar* Toolbar(const std::string& name) const;
    const std::map<std::string, TTBToolbar*>& Toolbars() const { return toolbars_; }

    // Puts the delay box on its toolbar.
    void PlaceDelayBox(QWidget* box);
    // Puts a pair of step buttons in the place of the step item `name` (UpDown1, UpDown2).
    void PlaceDelaySteps(const std::string& name, QWidget* box);

    void SetRTALabels(std::int32_t sampleRate);
    void SetMatLayout(std::int32_t id);
    // Menu style 0 shows the live toolbar, 1 the label toolbars.
    void SetToolbarLayout(std::int32_t style);
    std::int32_t MenuStyle() const { return style_; }
    void LoadLayout();
    void SaveLayout();
    // Back into the docks they start in.
    void DockAll();

    // The value editor; the user's choice gives it the keyboard focus, the choice restored when
    // the analyser opens leaves the focus with the graph.
    void ChooseEditor(RTAValueEditor editor, bool focus = true);
    RTAValueEditor Editor() const { return editor_; }
    void WertEditChange(int value);
    // Brings the editor and the check marks up to the values of the live mode.
    void UpdateValueControls();
    // The spectrogram widths: each names the time its columns span at the update speed, and the
    // width in use is checked.
    void UpdateSpectrogramWidthItems();
    // The captions of the delay-size items: a quarter of each block in time at the rate running.
    void UpdateDelaySizeCaptions();
    // The impulse view's side panel shows the window length and the amplification.
    void ShowDelayFrameValues();

    // Whether the selected-trace menu pops up by itself on a right click of the information
    // header: in the transfer mode only, set by the mode's layout and by each selection.
    bool SelectedTraceMenuPopsUp() const { return selectedTraceAutoPopup_; }
    void SetSelectedTraceMenuPopsUp(bool on) { selectedTraceAutoPopup_ = on; }

    // Handlers that the side frame and the window's messages use too.
    void SetLevelLimit(std::int32_t dB);
    void AutoGain();
    void SetCoherenceThreshold(std::int32_t percent);

    // Binds a click handler to an item; a failure in it is logged, never thrown to the menu.
    void onClick(const std::string& name, std::function<void(TTBCustomItem&)> f);
    // Checks the radio item of a menu whose tag is `tag`, and unchecks the others.
    void checkGroup(const std::string& parent, std::int32_t tag);

private:
    void build();
    void connectHandlers();
    void onGroup(const std::string& parent, std::function<void(TTBCustomItem&)> f);
    // Checks an item, or the action behind it.
    void check(const std::string& name, bool on);
    static bool isShared(std::string_view name);
    void apply(const RTAValueEffects& e);
    RTAValues values();
    void updatePresets();

    TRTA& owner_;
    std::map<std::string, TTBCustomItem*> items_;
    std::map<std::string, TTBToolbar*> toolbars_;
    std::map<std::string, std::unique_ptr<TTBAction>> actions_;
    std::map<std::string, std::string> homeDock_;
    std::int32_t style_ = 0;
    std::int32_t layoutId_ = 0;
    RTAValueEditor editor_ = RTAValueEditor::Range;
    bool autoGridStep_ = false;
    bool updating_ = false;
    bool selectedTraceAutoPopup_ = false;
};

} // namespace quorvel
