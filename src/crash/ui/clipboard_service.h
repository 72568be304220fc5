#pragma once

// The crash library's clipboard: the report is copied by a keeper process (the program started
// with kClipboardKeeperArgument), so that the copy stays when the program that copied it ends.

#include <string>

namespace quorvel::crash {

// True where a copy can be made that outlives this process: on an X display. Once the
// application object has gone, the answer it gave last holds (asked at activation, so that the
// report at the program's end can still be copied).
bool ClipboardCopyPossible();

// Copies `text` to the clipboard through a keeper process. False (with the reason in `error`)
// when no copy could be made.
bool CopyTextToClipboard(const std::string& text, std::string* error = nullptr);

// The program started as the keeper; empty (the default) means this program.
void SetClipboardKeeperProgram(std::string program);

// True when the program was started to keep a text on the clipboard.
bool IsClipboardKeeperProcess(int argc, char** argv);

// The whole life of such a process: reads the text from standard input, takes the clipboard with
// it, says so on standard output, and serves it until another program takes the clipboard.
// Exit code 0 after serving, 1 when it could not take the clipboard.
int RunClipboardKeeper(int argc, char** argv);

} // namespace quorvel::crash
