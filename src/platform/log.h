#pragma once

// Where the platform layer reports what goes wrong below the program: waits that ran out, a lock
// it went on without, notifications it could not queue. The program's error log lives above this
// layer, so the program hands its report routine in at start; until it does, lines go to stderr.
// Any thread may log; the audio callback never does.

#include <string_view>

namespace quorvel::platform {

using LogHook = void (*)(std::string_view line) noexcept;

// Sets the routine that takes every line; null goes back to stderr.
void SetLogHook(LogHook hook) noexcept;
LogHook CurrentLogHook() noexcept;

// Hands one line to the hook. Never throws.
void LogLine(std::string_view line) noexcept;

} // namespace quorvel::platform
