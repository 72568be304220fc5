#pragma once

// The main window's audio commands: the WM_AUDIOCMD requests of the drivers and windows (open the
// audio set-up, restart audio, open the transfer-function window, the heartbeat, the silent
// driver), the quick selection of stored ASIO channel assignments (the four buttons aaP1-aaP4 on
// the generator panel, "Asio Select", "Assign Buttons" and "Small ASIO Select") and the short
// description of the configured driver (Ctrl+Alt+D).

#include "audio/main_window_codes.h"
#include "platform/messages/window_messages.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <string>

class QAction;
class QButtonGroup;
class QToolButton;
class QWidget;

namespace quorvel {

class TTBCustomItem;
class TZORMAT;

class TAudioCommands : public QObject {
    Q_OBJECT

public:
    // Builds the assignment buttons into `generatorBox` (hidden until an ASIO driver runs) and
    // the actions of the main window; the popup items come with AddPopupItems.
    TAudioCommands(TZORMAT& main, QWidget* generatorBox);
    ~TAudioCommands() override;

    // WM_AUDIOCMD; other codes are ignored.
    void HandleAudioCommand(platform::WParam code);

    // "Asio Select" and "Assign Buttons" for the generator's popup.
    void AddPopupItems(TTBCustomItem& popup);
    // Enables the popup items before the popup shows.
    void pSigGenPopup();
    // Captions and hints from the language texts.
    void SetCaptions();

    // The driver start and stop: the assignment panel and asioSelect follow the ASIO driver.
    void DriverChanged();

    // Makes `index` the active ASIO channel assignment: the running ASIO driver takes its
    // channels and restarts; an open live analyser gets its delay (asking first where the
    // driver's delay mode says so). Nothing without an ASIO driver or for the active one.
    void SelectAsioAssignment(std::int32_t index);

    void aaP1Click(int tag);
    void UpdateAssignButtons();
    void AssignButtonsClick();
    void sBAAClick();
    void aSASSExecute();
    void ShowAudioInfo();
    // The text ShowAudioInfo shows.
    std::string AudioInfoText() const;

    std::array<QToolButton*, 4> aaP{};
    QWidget* pAssign = nullptr;
    TTBCustomItem* asioSelect = nullptr;
    TTBCustomItem* AssignButtons = nullptr;
    QAction* aSASS = nullptr;
    QAction* aAudioInfo = nullptr;

private:
    bool asioReady() const;
    std::array<std::int32_t, 4>& bindings();

    TZORMAT& main_;
    QButtonGroup* group_ = nullptr;
};

} // namespace quorvel
