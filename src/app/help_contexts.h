#pragma once

// The help context of what the main window shows: the open measurement window (the live analyser
// by its mode), the open settings page, or the main window itself.

#include "app/mode_switching.h"
#include "app/settings_pages.h"

#include <cstdint>

namespace quorvel {

inline constexpr int kMainWindowHelpContext = 1;
// The measurement windows, each also the context of the mode action that opens it.
inline constexpr int kMlsHelpContext = 1100;
inline constexpr int kTransferHelpContext = 1340;
inline constexpr int kFeedbackHelpContext = 1500;
inline constexpr int kAnalyserHelpContext = 1600;
// The error list, and the HELP entry beside it.
inline constexpr int kErrorListHelpContext = 2490;
// The clock: its set-up dialog and the entry that opens it.
inline constexpr int kClockHelpContext = 3050;

constexpr int AnalyserHelpContext(std::int32_t mode) {
    switch (mode) {
    case 1:
        return 4010;
    case 2:
        return 4060;
    case 3:
    case 4:
    case 5:
        return 4000;
    case 6:
        return 4068;
    case 7:
        return 4066;
    case 8:
        return 4063;
    default:
        return kAnalyserHelpContext;
    }
}

constexpr int HelpContextOfWindow(std::int32_t currentWindow, std::int32_t analyserMode) {
    if (const SettingsPageInfo* page = SettingsPage(currentWindow)) return page->helpContext;
    switch (currentWindow) {
    case kModeMls:
        return kMlsHelpContext;
    case kModeAnalyser:
        return AnalyserHelpContext(analyserMode);
    case kModeFeedback:
        return kFeedbackHelpContext;
    case kModeTransfer:
        return kTransferHelpContext;
    default:
        return kMainWindowHelpContext;
    }
}

} // namespace quorvel
