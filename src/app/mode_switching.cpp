#include "app/mode_switching.h"

#include "app/settings_pages.h"
#include "core/hot_keys.h"

#include <chrono>
#include <utility>

namespace quorvel {

ModeActionsEnabled ModeActionsFor(std::int32_t startUp, bool enableOtherM) {
    ModeActionsEnabled e;
    e.mls = startUp < 2 || enableOtherM;
    e.transfer = e.mls;
    e.analyser = startUp == 0 || startUp == 3 || enableOtherM;
    e.feedback = true;
    return e;
}

TModeSwitcher::TModeSwitcher(ModeHooks hooks) : hooks_(std::move(hooks)) {}

TModeSwitcher::~TModeSwitcher() {
    // A window still open goes with the switcher; its stop is not waited for here.
    window_.reset();
}

void TModeSwitcher::RegisterMode(std::int32_t mode, ModeFactory factory) {
    factories_[mode] = std::move(factory);
}

bool TModeSwitcher::HasMode(std::int32_t mode) const {
    return factories_.count(mode) != 0;
}

void TModeSwitcher::log(const std::string& line) const {
    if (hooks_.log) hooks_.log(line);
}

void TModeSwitcher::enableActions(bool busy) {
    if (!hooks_.enableActions) return;
    const std::int32_t startUp = hooks_.startUp ? hooks_.startUp() : 0;
    const bool other = hooks_.enableOtherM ? hooks_.enableOtherM() : false;
    hooks_.enableActions(busy, ModeActionsFor(startUp, other));
}

void TModeSwitcher::EndStartup() {
    if (currentWindow_ == kModeStarting) currentWindow_ = kModeNone;
}

bool TModeSwitcher::sumSaved() const {
    return !hooks_.saveSumTraceBeforeClear || hooks_.saveSumTraceBeforeClear();
}

bool TModeSwitcher::RunModeAction(std::int32_t m) {
    if (IsSettingsPage(m)) return OpenSettingsPage(m);
    if (inSection_) return false;
    const bool sumSaved = this->sumSaved();
    const bool usable = !hooks_.audioUsable || hooks_.audioUsable();
    const bool known = HasMode(m);
    if (!sumSaved || m == currentWindow_ || !usable || !known) {
        if (m == kModeMls && hooks_.setChecked) hooks_.setChecked(m, m == currentWindow_);
        if (sumSaved && !usable && m != currentWindow_ && hooks_.openAudioSetup)
            hooks_.openAudioSetup();
        return false;
    }
    inSection_ = true;
    enableActions(true);
    bool opened = false;
    try {
        if (m == kModeMls || currentWindow_ > kModeNone) CloseCurrentMode();
        currentWindow_ = m;
        if (hooks_.setChecked) hooks_.setChecked(m, true);
        if (hooks_.showLogo) hooks_.showLogo(false);
        window_ = factories_[m]();
        if (window_) window_->Open();
        opened = window_ != nullptr;
        returnMode_ = kModeNone;
    } catch (const std::exception& e) {
        log(std::string("Open mode ") + std::to_string(m) + ": " + e.what());
    } catch (...) {
        log("Open mode " + std::to_string(m));
    }
    if (!opened) {
        // Nothing to show: back to the logo rather than a mode without a window.
        window_.reset();
        if (hooks_.setChecked) hooks_.setChecked(m, false);
        currentWindow_ = kModeNone;
        if (hooks_.showLogo) hooks_.showLogo(true);
    }
    // The actions come back on every path.
    enableActions(false);
    inSection_ = false;
    return opened;
}

bool TModeSwitcher::OpenSettingsPage(std::int32_t page) {
    const SettingsPageInfo* info = SettingsPage(page);
    if (!info || inSection_ || page == currentWindow_ || !HasMode(page) || !sumSaved())
        return false;
    inSection_ = true;
    bool opened = false;
    // The measurement window the user leaves for the page; a page opened from another page
    // keeps the one the first page was opened from.
    if (!IsSettingsPage(currentWindow_))
        returnMode_ = currentWindow_ > kModeNone ? currentWindow_ : kModeNone;
    try {
        if (hooks_.openingPage) hooks_.openingPage(page);
        CloseCurrentMode();
        currentWindow_ = page;
        SetupSaved = true;
        if (hooks_.enterSettingsLayout) hooks_.enterSettingsLayout(page);
        if (hooks_.showLogo) hooks_.showLogo(false);
        window_ = factories_[page]();
        if (window_) window_->Open();
        opened = window_ != nullptr;
    } catch (const std::exception& e) {
        log(std::string(info->logText) + e.what());
    } catch (...) {
        log(std::string(info->logText));
    }
    inSection_ = false;
    return opened;
}

void TModeSwitcher::ApplyOpenSettingsPage() {
    if (IsSettingsPage(currentWindow_) && window_) {
        try {
            window_->Apply();
        } catch (const std::exception& e) {
            log(std::string(SettingsPage(currentWindow_)->logText) + e.what());
        } catch (...) {
            log(std::string(SettingsPage(currentWindow_)->logText));
        }
    }
    SetupSaved = true;
}

void TModeSwitcher::SaveAndCloseSettingsPage() {
    if (inSection_) return;
    ApplyOpenSettingsPage();
    inSection_ = true;
    if (hooks_.processMessages) hooks_.processMessages(0);
    CloseCurrentMode();
    inSection_ = false;
}

void TModeSwitcher::stopAndClose(ModeWindow& window, std::int32_t mode) {
    window.RequestStop();
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(stopTimeoutMs_);
    while (window.Busy()) {
        if (Clock::now() >= deadline) {
            // A window that never reports its stop is closed all the same.
            log("TO Close mode " + std::to_string(mode) + ", busy after " +
                std::to_string(stopTimeoutMs_) + " ms");
            stopTimedOut_ = true;
            break;
        }
        if (hooks_.processMessages) hooks_.processMessages(1);
    }
    window.Close();
}

bool TModeSwitcher::SwitchToFFT() {
    if (currentWindow_ == kModeTransfer) return true;
    if (inSection_ || !HasMode(kModeTransfer)) return false;
    inSection_ = true;
    bool opened = false;
    try {
        // The MLS window stays alive behind the transfer-function window.
        if (currentWindow_ == kModeMls && window_) {
            window_->Hide();
            kept_ = std::move(window_);
        } else if (currentWindow_ > kModeNone) {
            inSection_ = false;
            CloseCurrentMode();
            inSection_ = true;
        }
        currentWindow_ = kModeTransfer;
        if (hooks_.setChecked) {
            hooks_.setChecked(kModeTransfer, true);
            hooks_.setChecked(kModeMls, false);
        }
        if (hooks_.showLogo) hooks_.showLogo(false);
        window_ = factories_[kModeTransfer]();
        if (window_) window_->Open();
        opened = window_ != nullptr;
    } catch (...) {
        log("Switch to FFT");
    }
    inSection_ = false;
    if (!opened) {
        CloseCurrentMode();
        return false;
    }
    // The actions and EXIT follow the window now open, as after a mode action: EXIT closes it.
    enableActions(false);
    return true;
}

void TModeSwitcher::CloseCurrentMode() {
    bool restartStartMode = false;
    stopTimedOut_ = false;
    HotKeysEnabled = true;
    const std::int32_t closing = currentWindow_;
    const bool page = IsSettingsPage(closing);
    int code = 0;
    // The wait cursor comes once the user has answered, and goes on every way out.
    struct WaitCursor {
        const std::function<void(bool)>& show;
        bool shown = false;
        void on() {
            if (show && !shown) show(true);
            shown = true;
        }
        ~WaitCursor() {
            if (show && shown) show(false);
        }
    } waitCursor{hooks_.waitCursor};
    try {
        // A page left with edits not taken over: the user decides whether they count.
        if (page && !SetupSaved && hooks_.askApplyChanges && hooks_.askApplyChanges())
            ApplyOpenSettingsPage();
        waitCursor.on();
        if (hooks_.dockToolbars) hooks_.dockToolbars();
        if (window_) {
            code = 40;
            try {
                stopAndClose(*window_, closing);
            } catch (...) {
                // The audio page lets its driver objects go as it closes; the page goes all the
                // same, and the driver starts again below.
                if (closing != kAudioSettingsPage) throw;
                log("Failed to exit I/O Setup");
            }
            code = 47;
        }
        window_.reset();
        if (kept_) {
            code = 128;
            stopAndClose(*kept_, kModeMls);
            if (hooks_.setChecked) hooks_.setChecked(kModeMls, false);
        }
    } catch (const std::exception& e) {
        log("QUORvel main loop, Code: " + std::to_string(code) + " " + e.what());
    } catch (...) {
        log("QUORvel main loop, Code: " + std::to_string(code));
    }
    waitCursor.on();
    kept_.reset();
    window_.reset();
    if (page) {
        restartStartMode = true;
        // The normal layout comes back also when the page could not be built or closed.
        try {
            if (hooks_.pageClosed) hooks_.pageClosed(closing);
        } catch (...) {
            log("QUORvel main loop, Code: " + std::to_string(code) + ", page " +
                std::to_string(closing));
        }
    }
    if (closing > kModeNone && hooks_.setChecked) hooks_.setChecked(closing, false);
    if (hooks_.processMessages) hooks_.processMessages(0);
    currentWindow_ = kModeNone;
    SetupSaved = true;
    if (hooks_.showLogo) hooks_.showLogo(true);
    if (hooks_.dockToolbars) hooks_.dockToolbars();
    if (hooks_.resetLevelMeters) hooks_.resetLevelMeters();
    if (hooks_.closed) hooks_.closed();
    if (restartStartMode && hooks_.armStartTimer) hooks_.armStartTimer();
}

bool TModeSwitcher::modeAllowed(std::int32_t m) const {
    const std::int32_t startUp = hooks_.startUp ? hooks_.startUp() : 0;
    const bool other = hooks_.enableOtherM ? hooks_.enableOtherM() : false;
    const ModeActionsEnabled e = ModeActionsFor(startUp, other);
    if (m == kModeMls) return e.mls;
    if (m == kModeTransfer) return e.transfer;
    if (m == kModeAnalyser) return e.analyser;
    return m == kModeFeedback && e.feedback;
}

void TModeSwitcher::RunStartMode() {
    EndStartup();
    if (currentWindow_ != kModeNone) return;
    // After a settings page the user comes back to the window the page was opened from, while
    // the start mode still allows it.
    const std::int32_t back = std::exchange(returnMode_, kModeNone);
    if (back > kModeNone && HasMode(back) && modeAllowed(back) && RunModeAction(back)) return;
    const std::int32_t startUp = hooks_.startUp ? hooks_.startUp() : 0;
    if (startUp == 1) RunModeAction(kModeMls);
    if (startUp == 3) RunModeAction(kModeAnalyser);
}

} // namespace quorvel
