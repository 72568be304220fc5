#pragma once

// The main window's measurement modes: which one is open (`CurrentWindow`), the four mode
// actions with their preconditions, and the close of whatever is open. The windows of a mode
// are made by a factory registered for it (app/ui/mode_registration); this unit only opens,
// stops and frees them, and tells the main window through hooks what to show.

#include "core/mode_window.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quorvel {

// Mode numbers (`TZORMAT.CurrentWindow`).
inline constexpr std::int32_t kModeStarting = -1;
inline constexpr std::int32_t kModeNone = 0;
inline constexpr std::int32_t kModeMls = 1;
inline constexpr std::int32_t kModeAnalyser = 3;
inline constexpr std::int32_t kModeFeedback = 4;
inline constexpr std::int32_t kModeTransfer = 5;
inline constexpr std::int32_t kFirstSettingsPage = 21;
inline constexpr std::int32_t kAudioSettingsPage = 22;
inline constexpr std::int32_t kLastSettingsPage = 31;

// Which mode actions are enabled by "StartUp" and "EnableOtherM".
struct ModeActionsEnabled {
    bool mls = false;      // aMLS, and aFFT, MakroSet, WindowSet with it
    bool transfer = false; // aFFT
    bool analyser = false; // aMAT
    bool feedback = true;  // aFeedback
    bool operator==(const ModeActionsEnabled&) const = default;
};
ModeActionsEnabled ModeActionsFor(std::int32_t startUp, bool enableOtherM);

// What the mode machinery needs of the main window.
struct ModeHooks {
    // Processes pending messages, then sleeps the given milliseconds.
    std::function<void(int milliseconds)> processMessages;
    // The quick-trace sum is saved when needed; false refuses the switch.
    std::function<bool()> saveSumTraceBeforeClear;
    std::function<bool()> audioUsable;
    // Opens the audio settings page (mode 22) in place of a mode that cannot run without audio.
    std::function<void()> openAudioSetup;
    // The open settings page has edits not taken over: true when the user wants them applied.
    std::function<bool()> askApplyChanges;
    // A settings page is about to open; runs inside the switch before the open window closes.
    std::function<void(std::int32_t page)> openingPage;
    // The main window's settings layout (generator and meters hidden) for the page.
    std::function<void(std::int32_t page)> enterSettingsLayout;
    // The page has been freed: the normal layout returns and what the page changed is applied.
    std::function<void(std::int32_t page)> pageClosed;
    std::function<void(std::int32_t mode, bool checked)> setChecked;
    // Busy: every mode action disabled; otherwise by `enabled`.
    std::function<void(bool busy, const ModeActionsEnabled& enabled)> enableActions;
    // A settings page was closed: arm the start timer that reopens the start mode.
    std::function<void()> armStartTimer;
    std::function<void()> resetLevelMeters;
    // The logo in the left area (no mode open) or not.
    std::function<void(bool shown)> showLogo;
    // Puts the main toolbars that were moved away back into their dock.
    std::function<void()> dockToolbars;
    // The wait cursor over the program's windows while a close runs (true), the normal one after.
    std::function<void(bool shown)> waitCursor;
    // The close is through (nothing open): the main window's texts follow.
    std::function<void()> closed;
    std::function<void(const std::string& line)> log;
    std::function<std::int32_t()> startUp;
    std::function<bool()> enableOtherM;
};

class TModeSwitcher {
public:
    // How long a close waits for a busy mode window before it forces the stop.
    static constexpr int kDefaultStopTimeoutMs = 10000;

    explicit TModeSwitcher(ModeHooks hooks);
    ~TModeSwitcher();
    TModeSwitcher(const TModeSwitcher&) = delete;
    TModeSwitcher& operator=(const TModeSwitcher&) = delete;

    // Each mode's unit registers its windows' factory; a second registration replaces the first.
    // Settings pages (21 to 31) register the same way.
    void RegisterMode(std::int32_t mode, ModeFactory factory);
    bool HasMode(std::int32_t mode) const;
    void SetStopTimeout(int milliseconds) { stopTimeoutMs_ = milliseconds; }

    // A mode action: opens mode m after closing the open one. False when a precondition
    // failed (nothing opens) or the mode is unknown. A settings page id opens that page.
    bool RunModeAction(std::int32_t m);
    // A page action: closes the open window and opens the settings page in the settings layout.
    // False when the page is open already, has no factory or the sum trace could not be kept.
    // A page whose opening failed half-way stays the current window, so that EXIT closes it.
    bool OpenSettingsPage(std::int32_t page);
    // The open page takes its edits over; SetupSaved is set afterwards.
    void ApplyOpenSettingsPage();
    // The save button of a page: takes the edits over and closes the page.
    void SaveAndCloseSettingsPage();
    // Closes whatever is open; CurrentWindow is 0 afterwards. A page close arms the start timer.
    // The MLS window kept behind the transfer-function window is closed and freed with it.
    void CloseCurrentMode();
    // Opens the transfer-function window (mode 5) without closing the MLS window: that one is
    // hidden and kept until mode 5 closes. Nothing when mode 5 is open; false when it could not
    // be opened.
    bool SwitchToFFT();
    // The MLS window kept behind mode 5 (null when none).
    ModeWindow* KeptWindow() const { return kept_.get(); }
    // The start timer: opens the window a settings page was opened from, or else the start
    // mode (StartUp 1 the MLS window, 3 the live analyser). Nothing while a window or page is
    // open.
    void RunStartMode();
    // True while a switch runs (the actions and the audio restart must not interleave).
    bool InSection() const { return inSection_; }
    // Marks the end of the start-up (CurrentWindow −1 → 0) without opening anything.
    void EndStartup();

    std::int32_t CurrentWindow() const { return currentWindow_; }
    ModeWindow* Window() const { return window_.get(); }
    bool StopTimedOut() const { return stopTimedOut_; }

private:
    void enableActions(bool busy);
    bool modeAllowed(std::int32_t m) const;
    bool sumSaved() const;
    void log(const std::string& line) const;
    void stopAndClose(ModeWindow& window, std::int32_t mode);

    ModeHooks hooks_;
    std::map<std::int32_t, ModeFactory> factories_;
    std::unique_ptr<ModeWindow> window_;
    std::unique_ptr<ModeWindow> kept_;
    std::int32_t currentWindow_ = kModeStarting;
    int stopTimeoutMs_ = kDefaultStopTimeoutMs;
    bool inSection_ = false;
    bool stopTimedOut_ = false;
    std::int32_t returnMode_ = kModeNone;
};

} // namespace quorvel
