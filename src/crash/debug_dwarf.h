#pragma once

// What the DWARF reader shares with the build tool that writes data blocks: procedure names from
// DWARF entries and the line tables of an ELF file as data-block units.

#include "crash/data_block.h"

#include <elfutils/libdw.h>

#include <string>
#include <vector>

namespace quorvel::crash {

// The name of a subprogram or inlined call with its namespaces and classes: "ns::Class.method"
// (the class, with its namespaces, before the point) or "ns::function".
std::string DwarfProcedureName(Dwarf_Die* die);

// The line tables of an ELF file as units for a data block: one unit per run of rows of one source
// file, offsets counted from the code base (file address 4096), unit names relative to
// `sourceRoot` when they lie below it, procedure starts named. False with `error` set when the
// file has no DWARF.
bool DwarfBlockUnits(const std::string& file, const std::string& sourceRoot,
                     std::vector<BlockUnit>& units, std::string& error);

} // namespace quorvel::crash
