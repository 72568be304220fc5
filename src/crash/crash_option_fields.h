#pragma once

// The stored fields of the crash options by name, for the build tools: the options tool sets
// them from its command line, the block tool lists them as a program's block carries them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "crash/crash_options.h"

namespace quorvel::crash {

struct OptionField {
    using Member =
        std::variant<bool TZidezoModuleOptions::*, std::uint8_t TZidezoModuleOptions::*,
                     std::uint16_t TZidezoModuleOptions::*, std::int32_t TZidezoModuleOptions::*,
                     std::uint64_t TZidezoModuleOptions::*, std::string TZidezoModuleOptions::*>;
    std::string_view name;   // the field's name, as listed
    std::string_view option; // the options tool's option, "" when another option sets it
    Member member;
    std::uint64_t high = 0; // numbers: the largest value taken (the smallest is 0, or 1 for ports)
    bool flags = false;     // a set of bits: listed in hexadecimal
    bool port = false;      // 1 to 65535
};

// Every field the options stream carries, in stream order, but the texts and the filters.
std::span<const OptionField> OptionFields();

// A whole number: decimal, or hexadecimal after "0x"; nothing else (no sign, no blanks).
bool ParseOptionNumber(std::string_view text, std::uint64_t& value);

// Sets the field from text. Gives "" or why the value was refused (the options stay unchanged).
std::string SetOptionField(TZidezoModuleOptions& options, const OptionField& field,
                           std::string_view value);
// "name=value" for the field; texts with CR, LF and backslashes written as \r, \n and \\.
std::string OptionFieldLine(const TZidezoModuleOptions& options, const OptionField& field);

// --text N=TEXT: text N (0 to 157). Gives "" or why it was refused.
std::string SetOptionText(TZidezoModuleOptions& options, std::string_view value);
// --filter ACTIVE,EXCEPTIONKIND,DIALOGKIND,HANDLERKIND,ACTIONKIND,CLASS[,MESSAGE]: adds a
// filter. Gives "" or why it was refused.
std::string AddOptionFilter(TZidezoModuleOptions& options, std::string_view value);

// Every field, text and filter as lines "name=value", in stream order.
std::string ListOptions(const TZidezoModuleOptions& options);

} // namespace quorvel::crash
