#pragma once

// The live analyser's command table in its parts, one per dock and topic; `RTACommands` joins them
// in the order the window builds them. Only the table's own sources include this.

#include "rta/rta_commands.h"

#include <span>

namespace quorvel::rta_command_table {

inline constexpr auto T = RTAItemKind::Toolbar;
inline constexpr auto S = RTAItemKind::Submenu;
inline constexpr auto I = RTAItemKind::Item;
inline constexpr auto C = RTAItemKind::Check;
inline constexpr auto R = RTAItemKind::Radio;
inline constexpr auto L = RTAItemKind::Caption;
inline constexpr auto X = RTAItemKind::Control;
inline constexpr auto F = RTAItemKind::Frame;
inline constexpr auto P = RTAItemKind::Popup;
inline constexpr auto D = RTAItemKind::Separator;

// Items that two menus show (the menu-style pairs "Live..." and "Lab...") are made once and
// linked. Texts marked in the comments as chosen here are those no routine sets; all others are
// the window's captions and hints.
std::span<const RTACommand> ModeAndSaveBars(); // the live toolbar, the mode and save bars
std::span<const RTACommand> ViewBars();        // cursor, traces, coherence, amplitude, overlay
std::span<const RTACommand> ToolBars();        // ranges, markers, tools, the impulse menus
std::span<const RTACommand> QuickTraceBar();   // the memory-trace buttons and menus
std::span<const RTACommand> BottomDock();      // the bottom dock, the graph's popup, side frames

} // namespace quorvel::rta_command_table
