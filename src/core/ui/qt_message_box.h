#pragma once

// Shows the engine's message boxes as Qt message boxes, always on the UI thread.

#include "core/message_box.h"

#include <QMessageBox>

#include <memory>

namespace quorvel {

// The box for a request, not shown yet: "\r" line breaks, icon, buttons and default button,
// and for a system-modal box application modality above every window.
std::unique_ptr<QMessageBox> CreateMessageBox(const MessageBoxRequest& request);

// The language texts of the Yes and No buttons (OK and Cancel are texts 830 and 408).
inline constexpr int kYesText = 3850;
inline constexpr int kNoText = 3851;

// Gives the box's standard buttons (Yes, No, OK, Cancel) their captions in the program's
// language; a button whose text the language lacks keeps the toolkit's own.
void SetMessageBoxButtonTexts(QMessageBox& box);

// Shows the box modally and returns the answer; Escape or closing answers No (Cancel where the box
// has it), whatever its default button. The splash is released first, so that the box is never
// hidden behind it.
MessageAnswer ExecMessageBox(const MessageBoxRequest& request);

// Makes ShowMessageBox show Qt boxes; from a worker thread the box runs on the UI thread while
// the worker waits.
void InstallQtMessageBoxHandler();

} // namespace quorvel
