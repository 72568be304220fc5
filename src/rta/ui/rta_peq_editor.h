#pragma once

// The EQ editor of the live analyser's EQ curve is the transfer-function window's editor; the
// program installs at start-up how to open it, since the analyser does not build on that window.

#include "platform/messages/window_messages.h"

#include <cstdint>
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

// How the open editor follows the analyser's handles: `select` shows a section (a handle under
// the pointer), `refresh` shows the sections' values again (a drag or a key changed them). Both
// do nothing while no editor is open.
void InstallRTAPeqEditorFollowers(std::function<void(std::int32_t band)> select,
                                  std::function<void()> refresh);
// The section under the pointer becomes the editor's.
void SelectRTAPeqBand(std::int32_t band);
// The editor shows what the curve's sections hold now.
void RefreshRTAPeqEditor();

} // namespace quorvel
