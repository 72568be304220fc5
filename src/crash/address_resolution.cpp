#include "crash/address_resolution.h"

#include "crash/data_block.h"
#include "crash/debug_bytes.h"
#include "crash/modules.h"
#include "crash/sys_services.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

namespace quorvel::crash {
namespace {

std::atomic<bool> resolvingInternalError{false};

std::string limited(std::string text) {
    if (text.size() > kMaxLocationNameLength) text.resize(kMaxLocationNameLength);
    return text;
}

std::string fileNamePart(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct UnitHeader {
    std::size_t namePos = 0;
    std::uint32_t firstLine = 0, codeStart = 0, codeSize = 0;
    std::size_t body = 0, end = 0;
};

// Passes over a stored name without deciphering it.
bool skipName(const BlockLineSearch& search, std::size_t& pos) {
    const bool pieces = search.blockVersion > 501;
    bool more = true;
    while (more) {
        if (pos >= search.stream.size()) return false;
        std::uint8_t length = search.stream[pos++];
        more = pieces && (length & 0x80) != 0;
        if (pieces) length &= 0x7F;
        if (length > search.stream.size() - pos) return false;
        pos += length;
    }
    return true;
}

// Reads a unit header; its name is deciphered later, for the unit that holds the address only.
bool readUnitHeader(const BlockLineSearch& search, std::size_t& pos, UnitHeader& unit) {
    unit.namePos = pos;
    if (!skipName(search, pos)) return false;
    BoundedReader in(search.stream, pos);
    unit.firstLine = in.U32();
    unit.codeStart = in.U32();
    unit.codeSize = in.U32();
    const std::uint32_t distance = in.U32();
    if (!in.Ok()) return false;
    unit.body = in.Position();
    // A distance past the stream's end is cut to it: the unit's records end there.
    unit.end = unit.body + std::min<std::size_t>(distance, in.Remaining());
    pos = unit.end;
    return true;
}

bool holds(const BlockLineSearch& s, const UnitHeader& u, std::uintptr_t address) {
    if (u.codeSize == 0) return false;
    const std::uintptr_t low = s.codeBase + u.codeStart;
    return address >= low && address <= low + u.codeSize - 1;
}

// One line record: the steps and whether a procedure starts.
struct Record {
    bool newProcedure = false;
    std::int32_t lineStep = 0;
    std::uint32_t addressStep = 0;
};

bool readRecord(BoundedReader& in, std::uint16_t version, Record& r) {
    const std::uint8_t f = in.U8();
    if (!in.Ok()) return false;
    if ((f & 1) == 0) {
        r = {false, (f >> 6) + 1, ((f >> 1) & 31u) + 1};
        return true;
    }
    if ((f & 2) == 0) {
        r = {true, (f >> 5) + 1, ((f >> 2) & 7u) + 1};
        return true;
    }
    if ((f & 8) == 0) {
        const std::uint16_t w = static_cast<std::uint16_t>(f | in.U8() << 8);
        r = {(w & 4) != 0, (w >> 11) + 1, ((w >> 4) & 127u) + 1};
        return in.Ok();
    }
    // One read per statement: the operands of | are not sequenced.
    const std::uint32_t second = in.U8();
    const std::uint32_t high = in.U16();
    const std::uint32_t d = f | second << 8 | high << 16;
    if (!in.Ok()) return false;
    r.newProcedure = (d & 4) != 0;
    if ((d >> 4) == 0x0FFEFFFE && version >= 423) {
        const std::uint16_t lineValue = in.U16();
        const std::uint16_t addressValue = in.U16();
        r.lineStep = static_cast<std::int16_t>(static_cast<std::uint16_t>(lineValue + 1));
        r.addressStep = static_cast<std::uint32_t>(addressValue) + 1;
        return in.Ok();
    }
    r.lineStep = static_cast<std::int16_t>(static_cast<std::uint16_t>(((d >> 4) & 0xFFFF) + 1));
    r.addressStep = (d >> 20) == 4095 ? 0 : (d >> 20) + 1;
    return true;
}

// Splits a stored procedure name into class and procedure by the stream's rules.
void splitProcedureName(std::string name, const std::string& lastClass, std::string& className,
                        std::string& procedure) {
    if (!name.empty() && name[0] == '.') {
        className = lastClass;
        procedure = name.substr(1);
    } else if (const auto dot = name.find('.'); dot != std::string::npos) {
        className = name.substr(0, dot);
        procedure = name.substr(dot + 1);
    } else {
        className.clear();
        procedure = name;
    }
    if (!procedure.empty() && procedure[0] == '@') procedure[0] = '_';
}

// The procedures a unit's records name, in order: class and procedure of each, and whether it
// was named by the unit's first record (a unit that begins inside a procedure names it there).
struct UnitProcedures {
    bool ok = false;
    std::vector<std::pair<std::string, std::string>> names;
    bool firstNamedAtStart = false;
};

UnitProcedures proceduresOfUnit(const BlockLineSearch& search, const UnitHeader& unit) {
    UnitProcedures out;
    BoundedReader records(search.stream.first(unit.end), unit.body);
    std::string lastClass;
    bool first = true;
    while (records.Position() < unit.end) {
        Record r;
        if (!readRecord(records, search.blockVersion, r)) return out;
        if (r.newProcedure) {
            std::size_t namePos = records.Position();
            bool ok = true;
            const std::string name = search.readName(
                search.nameContext, search.stream.first(unit.end), namePos, false, ok);
            if (!ok) return out;
            records.Seek(namePos);
            std::string className, procedure;
            splitProcedureName(name, lastClass, className, procedure);
            if (!className.empty()) lastClass = className;
            if (out.names.empty()) out.firstNamedAtStart = first;
            out.names.emplace_back(std::move(className), std::move(procedure));
        }
        first = false;
    }
    out.ok = true;
    return out;
}

// A header's name: code of it is inlined into the routines of other files.
bool isHeaderName(std::string_view name) {
    const auto slash = name.find_last_of('/');
    const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto dot = file.find_last_of('.');
    if (dot == std::string_view::npos) return true; // <atomic>, <vector>...
    const std::string_view extension = file.substr(dot);
    return extension == ".h" || extension == ".hh" || extension == ".hpp" || extension == ".hxx" ||
           extension == ".tcc" || extension == ".inc";
}

// The name of the unit a procedure belongs to. Code inlined from another file (a header) forms a
// unit of its own within the procedure's code, and such a unit names the procedure at its first
// record. The procedure's units are the adjacent ones that continue it, back to the one where it
// begins and on to the one where it ends; the first of them that is no header is the procedure's
// own (its start when all are headers). `index` is the unit of the hit in `units` (the headers
// around it, in stream order, which is code order); `startsHere` tells whether the procedure was
// named inside that unit after its first record. Empty when a name cannot be read.
std::string procedureUnitName(const BlockLineSearch& search, const std::vector<UnitHeader>& units,
                              std::size_t index, const std::string& className,
                              const std::string& procedure, bool startsHere) {
    constexpr std::size_t kMaxWalk = 256;
    const auto name = [&](std::size_t at) {
        bool ok = true;
        std::size_t namePos = units[at].namePos;
        const std::string text =
            search.readName(search.nameContext, search.stream, namePos, true, ok);
        return ok ? text : std::string();
    };
    const auto adjacent = [&](std::size_t at) {
        return units[at].codeSize != 0 &&
               units[at].codeStart + units[at].codeSize == units[at + 1].codeStart;
    };
    const auto thisProcedure = std::make_pair(className, procedure);
    std::size_t start = index;
    if (!startsHere) {
        for (std::size_t steps = 0; start > 0 && steps < kMaxWalk; ++steps) {
            if (!adjacent(start - 1)) break;
            const UnitProcedures names = proceduresOfUnit(search, units[start - 1]);
            if (!names.ok || names.names.empty() || names.names.back() != thisProcedure) break;
            --start;
            // Named after the unit's first record, or by several records: it begins here.
            if (names.names.size() > 1 || !names.firstNamedAtStart) break;
        }
    }
    const std::string first = name(start);
    if (!isHeaderName(first)) return first;
    // On through the units that continue the procedure from their first record.
    for (std::size_t at = start + 1; at < units.size() && at <= start + kMaxWalk; ++at) {
        if (!adjacent(at - 1)) break;
        const UnitProcedures names = proceduresOfUnit(search, units[at]);
        if (!names.ok || names.names.empty() || !names.firstNamedAtStart ||
            names.names.front() != thisProcedure)
            break;
        if (const std::string own = name(at); !own.empty() && !isHeaderName(own)) return own;
        if (names.names.size() > 1) break; // another procedure begins in it
    }
    return first;
}

// One of the library's sources: its name as the build lists it, or a full path ending in it (the
// objects of a shared compiler cache may name the tree they were first compiled in).
bool isOwnUnit(std::span<const std::string_view> own, std::string_view name) {
    if (std::binary_search(own.begin(), own.end(), name)) return true;
    const auto src = name.rfind("/src/");
    return src != std::string_view::npos &&
           std::binary_search(own.begin(), own.end(), name.substr(src + 1));
}

// The stream's unit count and the position of its first unit header.
bool streamUnits(const BlockLineSearch& search, std::uint32_t& count, std::size_t& pos) {
    BoundedReader in(search.stream);
    if (search.blockVersion >= 405 && search.blockVersion <= 499) in.Skip(in.U32());
    count = in.U32();
    pos = in.Position();
    return in.Ok();
}

// The headers of the stream's units in order, up to the one whose records start at `body` and
// at most `after` more; `index` becomes the position of that one.
bool unitHeadersAround(const BlockLineSearch& search, std::size_t body, std::size_t after,
                       std::vector<UnitHeader>& units, std::size_t& index) {
    std::uint32_t count = 0;
    std::size_t pos = 0;
    if (!streamUnits(search, count, pos)) return false;
    bool found = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        UnitHeader unit;
        if (!readUnitHeader(search, pos, unit)) break;
        units.push_back(unit);
        if (unit.body == body) {
            found = true;
            index = units.size() - 1;
        }
        if (found && units.size() > index + after) break;
    }
    return found;
}

} // namespace

bool SearchBlockLines(const BlockLineSearch& search, std::uintptr_t address,
                      LocationRecord& record) {
    if (!search.readName) return false;
    std::uint32_t count = 0;
    std::size_t pos = 0;
    if (!streamUnits(search, count, pos)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        UnitHeader unit;
        if (!readUnitHeader(search, pos, unit)) return false;
        if (!holds(search, unit, address)) continue;
        // Nested units: a later header that starts inside this unit and also holds the address.
        const std::uintptr_t unitLast = search.codeBase + unit.codeStart + unit.codeSize - 1;
        std::size_t scan = pos;
        for (std::uint32_t k = i + 1; k < count; ++k) {
            UnitHeader next;
            std::size_t at = scan;
            if (!readUnitHeader(search, at, next)) break;
            if (search.codeBase + next.codeStart > unitLast) break;
            scan = at;
            if (holds(search, next, address)) {
                unit = next;
                pos = at;
                i = k;
            }
        }

        std::int64_t line = unit.firstLine;
        std::uint32_t offset = unit.codeStart;
        std::string className, procedure, lastClass;
        bool procedureKnown = false;
        std::uintptr_t procedureStart = 0;
        std::int64_t procedureFirstLine = 0;
        bool namedAtFirstRecord = false; // the procedure may have begun in an earlier unit
        bool firstRecord = true;
        bool found = false;
        BoundedReader records(search.stream.first(unit.end), unit.body);
        while (!found && records.Position() < unit.end) {
            Record r;
            if (!readRecord(records, search.blockVersion, r)) break;
            const std::int64_t nextLine = line + r.lineStep;
            const std::uint32_t nextOffset = offset + r.addressStep;
            std::string newClass, newProcedure;
            if (r.newProcedure) {
                std::size_t namePos = records.Position();
                bool ok = true;
                const std::string name = search.readName(
                    search.nameContext, search.stream.first(unit.end), namePos, false, ok);
                if (!ok) break;
                records.Seek(namePos);
                splitProcedureName(name, lastClass, newClass, newProcedure);
                if (!newClass.empty()) lastClass = newClass;
                if (!procedureKnown && procedure.empty()) {
                    className = newClass;
                    procedure = newProcedure;
                    procedureStart = search.codeBase + nextOffset;
                    procedureFirstLine = nextLine;
                    procedureKnown = true;
                    namedAtFirstRecord = firstRecord;
                }
            }
            const std::uintptr_t low = search.codeBase + offset;
            if (address >= low && nextOffset > offset &&
                address <= search.codeBase + nextOffset - 1) {
                found = true;
                break;
            }
            if (r.newProcedure) {
                className = newClass;
                procedure = newProcedure;
                procedureStart = search.codeBase + nextOffset;
                procedureFirstLine = nextLine;
                procedureKnown = true;
                namedAtFirstRecord = firstRecord;
            }
            line = nextLine;
            offset = nextOffset;
            firstRecord = false;
        }
        if (!found) {
            const std::uintptr_t low = search.codeBase + offset;
            found = address >= low && address <= unitLast;
        }
        if (!found) continue;

        record.kind = kLocationLine;
        record.address = address;
        bool nameOk = true;
        std::size_t namePos = unit.namePos;
        record.unitName =
            limited(search.readName(search.nameContext, search.stream, namePos, true, nameOk));
        record.className = limited(className);
        record.procedureName = limited(procedure);
        record.line = static_cast<std::uint32_t>(std::max<std::int64_t>(line, 0));
        record.lineOffset = 0;
        if (procedureKnown) {
            std::int64_t first = procedureFirstLine;
            const bool prologue =
                search.startsWithPrologue && search.startsWithPrologue(procedureStart);
            if (procedure == "Finalization" || (procedure != "Initialization" && !prologue))
                --first;
            record.lineOffset = static_cast<std::uint32_t>(std::max<std::int64_t>(line - first, 0));
        }
        // The library's own routines are hidden, code inlined into them from elsewhere included,
        // and code of its headers inlined into another routine is shown: the routine's own unit
        // decides, not the file of the line.
        std::string routineUnit = record.unitName;
        if (!search.keepOwnUnits && !search.ownUnits.empty() && procedureKnown) {
            const bool startsHere = !namedAtFirstRecord && address >= procedureStart;
            std::vector<UnitHeader> units;
            std::size_t index = 0;
            if (!unitHeadersAround(search, unit.body, 256, units, index)) {
                units = {unit};
                index = 0;
            }
            const std::string name =
                procedureUnitName(search, units, index, className, procedure, startsHere);
            if (!name.empty()) routineUnit = limited(name);
        }
        if (!search.keepOwnUnits && isOwnUnit(search.ownUnits, routineUnit)) {
            record.kind = kLocationModule;
            record.unitName.clear();
            record.className.clear();
            record.procedureName.clear();
            record.line = 0;
            record.lineOffset = 0;
        }
        return true;
    }
    return false;
}

namespace {

std::string readModuleName(const void* context, std::span<const std::uint8_t> stream,
                           std::size_t& pos, bool unit, bool& ok) {
    return ReadBlockName(*static_cast<const TZidezoModuleInfo*>(context), stream, pos, unit, ok);
}

// A frame prologue at a procedure's start: push ebp; mov ebp, esp (32-bit), push rbp; mov rbp,
// rsp (64-bit), or push ebx. The bytes are read only when readable.
bool startsWithPrologue(std::uintptr_t address) {
    std::uint8_t code[4] = {};
    if (!ReadMemorySafely(address, code, 1)) return false;
    if (code[0] == 0x53) return true;
    if (code[0] != 0x55) return false;
    if (ReadMemorySafely(address, code, 3) && code[1] == 0x8B && code[2] == 0xEC) return true;
    return ReadMemorySafely(address, code, 4) && code[1] == 0x48 && code[2] == 0x89 &&
           code[3] == 0xE5;
}

} // namespace

std::span<const std::string_view> LibraryUnitNames() {
#ifndef QUORVEL_CRASH_UNITS
#define QUORVEL_CRASH_UNITS ""
#endif
    // The build lists the library's source files, separated by ":".
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> list;
        std::string_view all = QUORVEL_CRASH_UNITS;
        while (!all.empty()) {
            const std::size_t end = std::min(all.find(':'), all.size());
            if (end > 0) list.push_back(all.substr(0, end));
            all.remove_prefix(std::min(end + 1, all.size()));
        }
        std::sort(list.begin(), list.end());
        return list;
    }();
    return names;
}

void SetResolvingInternalError(bool on) {
    resolvingInternalError = on;
}

bool ResolveFromBlockLines(std::uintptr_t address, LocationRecord& record) {
    const TZidezoModuleInfo* module = record.module;
    if (!module || !module->hasDebugStream) return false;
    const auto own = LibraryUnitNames();
    BlockLineSearch search;
    search.stream = module->debugStream;
    search.blockVersion = module->blockVersion;
    search.codeBase = CodeAddress(module->loadAddress, 0);
    search.readName = readModuleName;
    search.nameContext = module;
    search.startsWithPrologue = startsWithPrologue;
    search.ownUnits = own;
    search.keepOwnUnits = resolvingInternalError;
    return SearchBlockLines(search, address, record);
}

bool ResolveFromDebugSource(std::uintptr_t address, LocationRecord& record) {
    const TZidezoModuleInfo* module = record.module;
    if (!module || !module->debugReader) return false;
    TELLocationInfo info;
    if (!module->debugReader->FindLocation(address, info) || info.procedureName.empty())
        return false;
    record.address = info.address;
    record.unitName =
        limited(fileNamePart(info.sourceName.empty() ? info.unitName : info.sourceName));
    // A.B.C: class B, procedure C; A.B: procedure B, class A unless A is the unit's own name.
    const std::string& name = info.procedureName;
    const auto first = name.find('.');
    const auto second = first == std::string::npos ? first : name.find('.', first + 1);
    record.className.clear();
    if (first == std::string::npos) {
        record.procedureName = name;
    } else if (second == std::string::npos) {
        const std::string a = name.substr(0, first);
        std::string unitBase = record.unitName.substr(0, record.unitName.find_last_of('.'));
        const auto lower = [](std::string t) {
            for (char& c : t)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return t;
        };
        if (lower(a) != lower(unitBase)) record.className = a;
        record.procedureName = name.substr(first + 1);
    } else {
        record.className = name.substr(first + 1, second - first - 1);
        record.procedureName = name.substr(second + 1);
    }
    if (!record.procedureName.empty() && record.procedureName[0] == '@')
        record.procedureName[0] = '_';
    record.className = limited(record.className);
    record.procedureName = limited(record.procedureName);
    record.line = static_cast<std::uint32_t>(std::max(info.lineNumber, 0));
    record.lineOffset = static_cast<std::uint32_t>(std::max(info.lineOffsetInProcedure, 0));
    if (record.line != 0)
        record.kind = kLocationLine;
    else if (!record.unitName.empty())
        record.kind = kLocationUnit;
    else if (!record.procedureName.empty())
        record.kind = kLocationProcedure;
    else
        record.kind = record.module ? kLocationModule : kLocationNothing;
    return true;
}

bool SplitExportName(std::string_view exportName, LocationRecord& record) {
    std::string name(exportName);
    std::vector<std::string> parts;
    const auto split = [&parts](const std::string& text) {
        std::size_t start = 0;
        while (true) {
            const auto dot = text.find('.', start);
            parts.push_back(text.substr(start, dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
    };
    if (name.size() > 1 && name[0] == '@' && name[1] != '$') {
        const auto dollar = name.find('$');
        if (dollar == std::string::npos) return false;
        name.resize(dollar);
        if (!name.empty() && name.back() == '@') name.pop_back();
        name.erase(0, 1);
        std::string out;
        bool pairDone = false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (name[i] != '@') {
                out += name[i];
                continue;
            }
            if (!pairDone && i + 1 < name.size() && name[i + 1] == '@') {
                // The second at sign of the first pair becomes "_".
                out += '.';
                out += '_';
                ++i;
                pairDone = true;
                continue;
            }
            out += '.';
            if (i + 1 < name.size()) out += name[++i]; // taken over unchanged
        }
        split(out);
    } else if (name.find('.') != std::string::npos) {
        name.resize(std::min(name.find('@'), name.size()));
        split(name);
    } else if (name.empty() || name[0] != '?') {
        record.unitName.clear();
        record.className.clear();
        record.procedureName = limited(name);
        record.kind = kLocationProcedure;
        return true;
    } else {
        return false;
    }
    if (parts.size() == 2) {
        record.unitName = limited(parts[0] + ".pas");
        record.className.clear();
        record.procedureName = limited(parts[1]);
    } else if (parts.size() == 3) {
        record.unitName = limited(parts[0] + ".pas");
        record.className = limited(parts[1]);
        record.procedureName = limited(parts[2]);
    } else {
        return false;
    }
    record.kind = kLocationUnit;
    return true;
}

void ResolveAddress(std::uintptr_t address, std::uint32_t threadId, LocationRecord& record,
                    bool firstEntry, bool ownStack) {
    record = LocationRecord{};
    record.module = LookupModuleInfoAt(address);
    record.threadId = threadId;
    record.ownStack = ownStack ? 1 : 0;
    record.firstEntry = firstEntry ? 1 : 0;
    if (!ResolveFromBlockLines(address, record) && !ResolveFromDebugSource(address, record)) {
        record.kind = kLocationNothing;
        record.address = address;
        record.line = 0;
        if (const TZidezoModuleInfo* module = record.module) {
            record.kind = kLocationModule;
            std::string name;
            {
                std::lock_guard lock(module->functionsLock);
                const int index = FindFunctionByAddress(address, module->functions);
                if (index >= 0) name = module->functions[static_cast<std::size_t>(index)].name;
            }
            if (!name.empty()) SplitExportName(DemangledProcedureName(name.c_str()), record);
        }
    }
    if (firstEntry) record.kind = kLocationLine;
}

std::string LocationText(std::uintptr_t address) {
    LocationRecord record;
    ResolveAddress(address, static_cast<std::uint32_t>(gettid()), record, true, true);
    const std::string file = record.module ? fileNamePart(record.module->name) : std::string();
    char buffer[1400];
    std::snprintf(buffer, sizeof buffer,
                  "$%8.8" PRIxPTR " - [%8.8" PRIxPTR "] %s - %s - %s - %s - %u[%u]", address,
                  record.module ? record.module->loadAddress : 0, file.c_str(),
                  record.unitName.c_str(), record.className.c_str(), record.procedureName.c_str(),
                  record.line, record.lineOffset);
    return buffer;
}

} // namespace quorvel::crash
