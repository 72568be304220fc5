#pragma once

// Message boxes asked for by engine code. The engine cannot show a window; it describes the box
// and the ui tier, which installs the handler at start, shows it and returns the answer. Without
// a handler (tests, command-line use) the box goes to stderr and is answered with its default
// button.

#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

enum class MessageIcon { None, Information, Warning, Question, Stop };
enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Yes, No, Cancel };

struct MessageBoxRequest {
    std::string caption; // empty: the system's default caption
    std::string text;    // "\r" separates lines, as the program's texts are written
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    bool secondButtonDefault = false; // No is the default of a Yes/No box
    bool systemModal = false;         // above every window of the program
};

using MessageBoxHandler = std::function<MessageAnswer(const MessageBoxRequest&)>;

// Installs the handler (empty: none). Returns the previous one, so that a test can restore it.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows the box on the UI thread and returns the answer; never throws.
MessageAnswer ShowMessageBox(const MessageBoxRequest& request);

// A plain box with the text and an OK button.
void ShowMessage(std::string_view text);

// The answer a box gets when nobody can be asked.
MessageAnswer DefaultAnswer(const MessageBoxRequest& request);

} // namespace quorvel
