/*
 * Hands every caller the same object, built on the first call.
 */
#include "traces/cursor_state.h"

namespace quorvel {

ProgramCursorState& ProgramCursor() {
    static ProgramCursorState state;
    return state;
}

} // namespace quorvel
