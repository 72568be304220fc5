#pragma once

// The names and colours the cursor readout gives the stored curves it can sit on: the trace
// manager's slots, the memory trace, the quick traces, the sum and the EQ curve of the trace set
// the open window shows.

namespace quorvel {

// Installs the table as the cursor painter's source names (again: nothing changes).
void InstallCursorSourceTable();

} // namespace quorvel
