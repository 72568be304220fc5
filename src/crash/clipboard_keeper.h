#pragma once

// A copy of a text on the clipboard that outlives the process that made it. On X the clipboard is
// served by the process that owns it and is gone when that process ends; a crash report copied by
// a program that is about to end (a fault, a requested termination) would be lost. The program is
// therefore started once more with kClipboardKeeperArgument: that process takes the text on its
// standard input, owns the clipboard with it and serves it until another program takes the
// clipboard over (when it ends, a clipboard manager, where there is one, keeps the text).

#include <string>

namespace quorvel::crash {

// The argument that makes the program keep one text on the clipboard: PROGRAM
// kClipboardKeeperArgument, with the text on its standard input.
inline constexpr const char* kClipboardKeeperArgument = "--keep-clipboard";

// What the keeper answers on its standard output once it has tried: "1" when it owns the
// clipboard with the text, "0" when it cannot.
inline constexpr char kKeeperHoldsText = '1';
inline constexpr char kKeeperFailed = '0';

// Starts `program` as a keeper of `text` and waits at most `timeoutMs` for its answer. The keeper
// is no child of this process: it runs on after this process ends. False (with the reason in
// `error`) when it could not be started, did not answer in time, or could not take the clipboard.
bool StartClipboardKeeper(const std::string& program, const std::string& text,
                          std::string* error = nullptr, int timeoutMs = 120000);

} // namespace quorvel::crash
