/*
 * Picks the debug reader for a module by trying the kinds in a fixed order, and holds the name
 * helpers: demangling without parameters and swapping a file extension.
 */
#include "crash/debug_source.h"

#include <cxxabi.h>

#include <cstdlib>

namespace quorvel::crash {
namespace {

// "ns::Cls::method(int) const" -> "ns::Cls::method": the text up to the first parenthesis that
// is not inside template arguments.
std::string withoutParameters(const std::string& name) {
    int depth = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '<') ++depth;
        // The check keeps a ">" outside brackets, as in "operator->", from taking the depth below
        // 0, so the parenthesis after it still ends the name.
        if (c == '>' && depth > 0) --depth;
        if (c == '(' && name.compare(i, 21, "(anonymous namespace)") == 0) {
            // Together with the loop's ++i this passes all 21 characters.
            i += 20;
            continue;
        }
        if (c == '(' && depth == 0) {
            // "operator()(...)": the first pair belongs to the name.
            if (i >= 8 && name.compare(i - 8, 8, "operator") == 0 &&
                name.compare(i, 3, "()(") == 0) {
                // Steps to the ")" so that the loop goes on at the second "(", where the name is
                // cut: "A::operator()(int)" gives "A::operator()".
                ++i;
                continue;
            }
            return name.substr(0, i);
        }
    }
    return name;
}

} // namespace

std::string DemangledProcedureName(const char* mangled) {
    int status = 0;
    char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // Plain C names fail to demangle and are returned as they are. `mangled` must not be null,
    // since a std::string is built from it.
    if (status != 0 || !text) return mangled;
    std::string out = withoutParameters(text);
    // __cxa_demangle allocates its result with malloc and leaves freeing it to the caller.
    std::free(text);
    return out;
}

std::string ChangeFileExtension(const std::string& file, const std::string& extension) {
    const auto slash = file.find_last_of('/');
    const auto dot = file.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/opt/app.d/tool" with ".map" gives
    // "/opt/app.d/tool.map".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return file + extension;
    return file.substr(0, dot) + extension;
}

bool CreateModuleDebugSource(const std::string& moduleFile, std::uintptr_t loadAddress,
                             std::unique_ptr<TELDebugInfoSource>& reader) {
    if (reader) return false;
    using Opener = std::unique_ptr<TELDebugInfoSource> (*)(const std::string&, std::uintptr_t);
    // The order is the priority: the first reader with debug data is kept and later ones are not
    // opened.
    static constexpr Opener kOpeners[] = {OpenMapDebugSource, OpenTD32DebugSource,
                                          OpenJdbgDebugSource, OpenDwarfDebugSource};
    for (Opener open : kOpeners) {
        auto candidate = open(moduleFile, loadAddress);
        if (candidate && candidate->HasDebugData()) {
            reader = std::move(candidate);
            return true;
        }
    }
    return false;
}

} // namespace quorvel::crash
