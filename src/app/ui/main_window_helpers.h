#pragma once

// What the main window's sources share: the guards of its locks and steps, and its questions to
// the user. Only the main window's own sources include this.

#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/mutex.h"

#include <exception>
#include <string>

namespace quorvel::main_window {

// The language text that names the language's help folder ("en", "de").
inline constexpr int kHelpFolderText = 3995;

// A language text, or the English caption where the language has none.
inline std::string textOr(int id, const char* fallback) {
    return LanguageTextOr(id, fallback);
}

// A system-modal Yes/No question from the language texts, in English where the language has no
// question text; true for Yes.
inline bool askYesNo(int captionText, int questionText, const char* fallback, bool noIsDefault) {
    MessageBoxRequest box;
    box.caption = LanguageText(captionText);
    box.text = textOr(questionText, fallback);
    box.icon = MessageIcon::Question;
    box.buttons = MessageButtons::YesNo;
    box.secondButtonDefault = noIsDefault;
    box.systemModal = true;
    return ShowMessageBox(box) == MessageAnswer::Yes;
}

// Holds GeneratorLock for a scope. Without the program-wide objects (a window made without the
// constants module) there is no lock to take, and nothing else to guard against.
class GeneratorHold {
public:
    GeneratorHold() : lock_(GeneratorLock()) {
        if (lock_) lock_->Enter();
    }
    ~GeneratorHold() {
        if (lock_) lock_->Leave();
    }
    GeneratorHold(const GeneratorHold&) = delete;
    GeneratorHold& operator=(const GeneratorHold&) = delete;

private:
    platform::CriticalSection* lock_;
};

// Runs one shut-down step; a failure is logged and the next step runs all the same.
template <class Step>
void guarded(const char* what, Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        ReportError(std::string(what) + ": " + e.what());
    } catch (...) {
        ReportError(what);
    }
}

} // namespace quorvel::main_window
