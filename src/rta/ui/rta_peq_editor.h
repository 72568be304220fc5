#pragma once

// The EQ editor of the live analyser's EQ curve is the transfer-function window's editor; the
// program installs at start-up how to open it, since the analyser does not build on that window.

#include "platform/messages/window_messages.h"

#include <functional>

class QWidget;

namespace quorvel {

struct RTAPeqEditorRequest {
    QWidget* owner = nullptr;            // the editor's owner window
    platform::WindowHandle analyser = 0; // told when the curve changed
    bool flipped = false;                // the curve shown turned upside down
    std::function<void()> flip;          // the analyser's flip (Shift+Q in the editor)
};

using RTAPeqEditorOpener = std::function<void(const RTAPeqEditorRequest&)>;

// `release` frees the editor when it is open and forgets the analyser it told.
void InstallRTAPeqEditor(RTAPeqEditorOpener open, std::function<void()> release = {});
// Creates and shows the editor, or brings it to the front; false when none is installed.
bool OpenRTAPeqEditor(const RTAPeqEditorRequest& request);
// The analyser closes: its editor goes with it (the next open creates one for the new analyser).
void ReleaseRTAPeqEditor();

} // namespace quorvel
