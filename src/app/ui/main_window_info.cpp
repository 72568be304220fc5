// The main window's information commands: the system information box.

#include "app/settings_pages.h"
#include "app/ui/main_window.h"
#include "app/ui/main_window_helpers.h"
#include "app/ui/setup_ex.h"
#include "core/os_info.h"
#include "graphics/bitmap32.h"
#include "platform/audio/rtaudio_backend.h"

#include <QtGlobal>

namespace quorvel {

using namespace main_window;

// Gathers version facts into one text for a message box, and lets the user pick one of two
// settings pages from a small dialog. FormKeyDown calls the box on Ctrl+Alt+V and the dialog on
// Ctrl+Alt+S, except while a settings page is current. The text is built afresh at each call, its
// lines parted by a carriage return.
std::string TZORMAT::SystemInfoLines() const {
    std::string audio = platform::RtAudioVersion();
    if (audio.empty()) {
        audio = "virtual sound card";
    } else {
        audio = "RtAudio " + audio;
        std::string apis;
        for (const std::string& api : platform::RtAudioApis())
            apis += (apis.empty() ? "" : ", ") + api;
        // With APIs "A" and "B" the loop yields "A, B", so the line ends in " (A, B)"; an empty
        // list adds no brackets.
        if (!apis.empty()) audio += " (" + apis + ")";
    }
    std::string text = textOr(855, "Version") + ": " + ProgramVersion() + "\r";
    text += "\r";
    text += "Audio:    " + audio + "\r";
    text += "System:   " + WindowsVersionText() + "\r";
    text += DirectXVersionText() + "\r";
    text += std::string("Bitmap32:") + kBitmap32Version + "\r";
    text += std::string("Qt:       ") + qVersion();
    return text;
}

void TZORMAT::SystemInfoText() {
    MessageBoxRequest box;
    box.caption = textOr(782, "System information");
    box.text = SystemInfoLines();
    box.icon = MessageIcon::Information;
    box.systemModal = true;
    ShowMessageBox(box);
}

void TZORMAT::aSetEXExecute() {
    TsetupEx chooser(this);
    chooser.setWindowTitle(QString::fromStdString(textOr(741, "Setup")));
    // Both choices take their captions from the pages' own actions, so they read the same as
    // those.
    chooser.SetChoices(PageAction(kSamplingSettingsPage)->text(),
                       PageAction(kSystemSettingsPage)->text(),
                       QString::fromStdString(textOr(445, "Exit setup")));
    // When runSetupEx is set, it stands in for the modal loop, and its result is evaluated in the
    // same way.
    const int result = runSetupEx ? runSetupEx(chooser) : chooser.exec();
    // A result matching neither choice opens no page.
    if (result == kSetupExFirst) OpenSettingsPage(kSamplingSettingsPage);
    if (result == kSetupExSecond) OpenSettingsPage(kSystemSettingsPage);
}

} // namespace quorvel
