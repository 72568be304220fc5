/*
 * Maps crash options to and from text through one table, in which an entry ties a listed name and
 * a command-line option to a pointer to the member and its limits. SetOptionField and
 * OptionFieldLine work on whichever entry they are given, so a further plain field needs a table
 * entry and no code of its own. Texts and filters have their own setters, which share
 * ParseOptionNumber with the fields. The setters check the whole input before they store, and
 * answer with an empty string or a message quoting the refused value.
 */
#include "crash/crash_option_fields.h"

#include <array>
#include <cstdio>
#include <limits>

namespace quorvel::crash {

namespace {

using O = TZidezoModuleOptions;
constexpr std::uint64_t kInt = std::numeric_limits<std::int32_t>::max();

// A bool is treated as a number with the limit 1, so it takes the numeric path of SetOptionField;
// that limit also picks the wording "0 or 1" in the refusal.
constexpr OptionField flag(std::string_view name, std::string_view option, bool O::*member) {
    return {name, option, member, 1};
}
template <class T>
constexpr OptionField number(std::string_view name, std::string_view option, T O::*member,
                             std::uint64_t high) {
    return {name, option, member, high};
}
template <class T>
constexpr OptionField bits(std::string_view name, std::string_view option, T O::*member,
                           std::uint64_t high) {
    // Each limit in the table is an unbroken run of low bits, so the plain test against the
    // largest value also refuses undefined bits: with 0x3F, 0x40 is too large.
    return {name, option, member, high, true};
}
constexpr OptionField port(std::string_view name, std::string_view option,
                           std::uint16_t O::*member) {
    // The two trailing values are flags and port; port raises the lower limit to 1. WebPortNumber
    // goes through number instead, so 0, its default, is accepted there.
    return {name, option, member, 65535, false, true};
}
constexpr OptionField text(std::string_view name, std::string_view option, std::string O::*member) {
    return {name, option, member};
}

// The largest values are the highest choice of a choice, and every defined bit of a set.
const std::array kFields = {
    flag("LogEnabled", "--log-enabled", &O::LogEnabled),
    flag("FiltersEnabled", "--filters-enabled", &O::FiltersEnabled),
    bits("LogFlags", "--log-flags", &O::LogFlags, 0x3F),
    flag("ReportInMailBody", "--report-in-mail-body", &O::ReportInMailBody),
    flag("SaveLog", "--save-log", &O::SaveLog),
    number("FirstDetailsTab", "--first-details-tab", &O::FirstDetailsTab, 5),
    flag("FreezeWatch", "", &O::FreezeWatch),
    number("FreezeSeconds", "", &O::FreezeSeconds, kInt),
    text("MailSender", "--mail-sender", &O::MailSender),
    text("SmtpServer", "--smtp-server", &O::SmtpServer),
    port("SmtpPortNumber", "--smtp-port", &O::SmtpPortNumber),
    text("SmtpUser", "--smtp-user", &O::SmtpUser),
    text("SmtpUserPassword", "--smtp-password", &O::SmtpUserPassword),
    number("TerminateChoice", "--terminate-choice", &O::TerminateChoice, 2),
    number("ReportsKept", "--reports-kept", &O::ReportsKept, kInt),
    number("ErrorsBeforeTerminateButton", "--errors-before-terminate-button",
           &O::ErrorsBeforeTerminateButton, kInt),
    text("MailRecipients", "--mail-recipients", &O::MailRecipients),
    text("MailSubject", "--mail-subject", &O::MailSubject),
    number("MailKind", "--mail-kind", &O::MailKind, 3),
    bits("ReportFields", "--report-fields", &O::ReportFields, 0xFFFFFFFFFFFFull),
    text("LogFolder", "--log-folder", &O::LogFolder),
    number("WebKind", "--web-kind", &O::WebKind, 6),
    text("WebAddress", "--web-address", &O::WebAddress),
    text("WebUser", "--web-user", &O::WebUser),
    text("WebUserPassword", "--web-password", &O::WebUserPassword),
    number("WebPortNumber", "--web-port", &O::WebPortNumber, 65535),
    text("ExtraFiles", "--extra-files", &O::ExtraFiles),
    bits("SendFlags", "--send-flags", &O::SendFlags, 0x3FF),
    bits("DialogFlags", "--dialog-flags", &O::DialogFlags, 0x3FF),
    number("DialogAutoCloseSeconds", "--dialog-auto-close-seconds", &O::DialogAutoCloseSeconds,
           kInt),
    text("SupportPage", "--support-page", &O::SupportPage),
    text("WebPageTemplate", "--web-page-template", &O::WebPageTemplate),
    bits("StackFlags", "--stack-flags", &O::StackFlags, 0x1F),
    bits("BehaviourFlags", "--behaviour-flags", &O::BehaviourFlags, 0x1FF),
    bits("LeakFlags", "--leak-flags", &O::LeakFlags, 0x1F),
    number("CrashLoopAction", "--crash-loop-action", &O::CrashLoopAction, 2),
    number("CrashLoopCount", "--crash-loop-count", &O::CrashLoopCount, kInt),
    number("CrashLoopMinutes", "--crash-loop-minutes", &O::CrashLoopMinutes, kInt),
    bits("BuildFlags", "--build-flags", &O::BuildFlags, 0xFF),
    number("DialogKind", "--dialog-kind", &O::DialogKind, 3),
    text("ProxyServer", "--proxy-server", &O::ProxyServer),
    text("ProxyUser", "--proxy-user", &O::ProxyUser),
    text("ProxyUserPassword", "--proxy-password", &O::ProxyUserPassword),
    port("ProxyPortNumber", "--proxy-port", &O::ProxyPortNumber),
    text("TrackerUser", "--tracker-user", &O::TrackerUser),
    text("TrackerPassword", "--tracker-password", &O::TrackerPassword),
    text("TrackerAssignee", "--tracker-assignee", &O::TrackerAssignee),
    text("TrackerProject", "--tracker-project", &O::TrackerProject),
    text("TrackerCategory", "--tracker-category", &O::TrackerCategory),
    text("TrackerTrialId", "--tracker-trial-id", &O::TrackerTrialId),
    text("ArchivePassword", "--archive-password", &O::ArchivePassword),
    text("MailBody", "--mail-body", &O::MailBody),
    text("TextsLanguage", "--texts-language", &O::TextsLanguage),
};

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string escaped(std::string_view text) {
    std::string out;
    // The backslash itself is doubled to keep the output unambiguous: a line feed becomes \n,
    // while a backslash followed by the letter n becomes \\n.
    for (const char c : text)
        out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
    return out;
}

// The number before the first comma of `rest`, which then starts behind that comma.
bool takeNumber(std::string_view& rest, std::uint64_t high, std::uint64_t& value) {
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos) return false;
    const bool ok = ParseOptionNumber(rest.substr(0, comma), value) && value <= high;
    // Steps over the comma even when the number was refused; the caller's && chain ends at the
    // first false and the rest is then not used.
    rest.remove_prefix(comma + 1);
    return ok;
}

} // namespace

std::span<const OptionField> OptionFields() {
    return kFields;
}

bool ParseOptionNumber(std::string_view text, std::uint64_t& value) {
    const bool isHex = text.size() > 2 && text.substr(0, 2) == "0x";
    if (isHex) text.remove_prefix(2);
    if (text.empty() || text.size() > 20) return false;
    const std::uint64_t base = isHex ? 16 : 10;
    // From here on a refused text leaves the digits read so far in value, so callers must not use
    // it after false.
    value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9'            ? c - '0'
                          : isHex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : isHex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                          : -1;
        if (digit < 0) return false;
        // Asks whether value * base + digit still fits before computing it. With
        // 1844674407370955161 so far, a further 5 gives the largest 64-bit value and passes; for a
        // 6 the quotient drops to 1844674407370955160 and the number is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return false;
        value = value * base + static_cast<std::uint64_t>(digit);
    }
    return true;
}

std::string SetOptionField(TZidezoModuleOptions& options, const OptionField& field,
                           std::string_view value) {
    if (auto* member = std::get_if<std::string O::*>(&field.member)) {
        options.*(*member) = std::string(value);
        return {};
    }
    std::uint64_t number = 0;
    const std::uint64_t low = field.port ? 1 : 0;
    // The limits are compared only once parsing succeeded. For SmtpPortNumber, "0" parses but lies
    // below 1, which gives: SmtpPortNumber takes 1 to 65535, not "0".
    if (!ParseOptionNumber(value, number) || number < low || number > field.high) {
        const auto show = [&](std::uint64_t v) { return field.flags ? hex(v) : std::to_string(v); };
        return std::string(field.name) + " takes " +
               (field.high == 1 ? std::string("0 or 1") : show(low) + " to " + show(field.high)) +
               ", not \"" + std::string(value) + "\"";
    }
    // Comparing the variants matches both the member's type and the member itself. This field goes
    // through its setter because 0 must be stored as 1; the setter also calls Changed, which the
    // direct store below does not.
    if (field.member == OptionField::Member(&O::ReportsKept))
        options.SetReportsKept(static_cast<std::int32_t>(number));
    else
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(options.*member)>;
                // visit compiles this lambda for each alternative, and a number cannot be cast to
                // a string, so that case is left out; strings have returned above anyway. The
                // range check makes the narrowing lossless: 65535 still fits a port's 16 bits.
                if constexpr (!std::is_same_v<T, std::string>)
                    options.*member = static_cast<T>(number);
            },
            field.member);
    return {};
}

std::string OptionFieldLine(const TZidezoModuleOptions& options, const OptionField& field) {
    std::string value = std::visit(
        [&](auto member) -> std::string {
            const auto& v = options.*member;
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(v)>, std::string>)
                return escaped(v);
            else
                return field.flags ? hex(static_cast<std::uint64_t>(v))
                                   : std::to_string(static_cast<std::int64_t>(v));
        },
        field.member);
    return std::string(field.name) + "=" + value;
}

std::string SetOptionText(TZidezoModuleOptions& options, std::string_view value) {
    // Only the first equals sign separates: "12=a=b" stores "a=b" as text 12, and "12=" stores an
    // empty text.
    const auto equals = value.find('=');
    std::uint64_t number = 0;
    if (equals == std::string_view::npos || !ParseOptionNumber(value.substr(0, equals), number) ||
        number >= static_cast<std::uint64_t>(kTextCount))
        return "a text is NUMBER=TEXT with a number from 0 to " + std::to_string(kTextCount - 1) +
               ", not \"" + std::string(value) + "\"";
    // Written straight into the array, so unlike SetText it does not call Changed.
    options.Texts[number] = std::string(value.substr(equals + 1));
    return {};
}

std::string AddOptionFilter(TZidezoModuleOptions& options, std::string_view value) {
    std::string_view rest = value;
    std::uint64_t active = 0, exceptionKind = 0, dialogKind = 0, handlerKind = 0, actionKind = 0;
    // The chain runs from left to right, each call starting where the one before left rest.
    // "1,0,2,1,0,EIoError,disk, full" gives active 1, exception kind 0, dialog kind 2, handler
    // kind 1 and action kind 0, and leaves "EIoError,disk, full".
    const bool numbers = takeNumber(rest, 1, active) && takeNumber(rest, 2, exceptionKind) &&
                         takeNumber(rest, 4, dialogKind) && takeNumber(rest, 2, handlerKind) &&
                         takeNumber(rest, 2, actionKind);
    // Only this comma ends the class, so later ones belong to the message, here "disk, full". With
    // no comma left, substr takes the whole rest as the class.
    const auto comma = rest.find(',');
    const std::string_view className = rest.substr(0, comma);
    if (!numbers || className.empty())
        return "a filter is ACTIVE (0 or 1),EXCEPTIONKIND (0 to 2),DIALOGKIND (0 to 4),"
               "HANDLERKIND (0 to 2),ACTIONKIND (0 to 2),CLASS[,MESSAGE], not \"" +
               std::string(value) + "\"";
    TZidezoExceptionFilter filter;
    filter.Active = active != 0;
    filter.ExceptionKind = static_cast<std::uint8_t>(exceptionKind);
    filter.DialogKind = static_cast<std::uint8_t>(dialogKind);
    filter.HandlerKind = static_cast<std::uint8_t>(handlerKind);
    filter.ActionKind = static_cast<std::uint8_t>(actionKind);
    filter.ClassName = std::string(className);
    if (comma != std::string_view::npos) filter.Message = std::string(rest.substr(comma + 1));
    options.ExceptionFilters.Add(std::move(filter));
    return {};
}

std::string ListOptions(const TZidezoModuleOptions& options) {
    std::string out;
    for (const OptionField& field : OptionFields())
        out += OptionFieldLine(options, field) + "\n";
    for (std::size_t i = 0; i < options.ExceptionFilters.Count(); ++i) {
        const TZidezoExceptionFilter& f = options.ExceptionFilters[i];
        // The parts stand in the order AddOptionFilter reads them. The comma before the message is
        // written even for an empty message, which AddOptionFilter accepts as well.
        out += "Filter" + std::to_string(i) + "=" + std::to_string(f.Active ? 1 : 0) + "," +
               std::to_string(f.ExceptionKind) + "," + std::to_string(f.DialogKind) + "," +
               std::to_string(f.HandlerKind) + "," + std::to_string(f.ActionKind) + "," +
               escaped(f.ClassName) + "," + escaped(f.Message) + "\n";
    }
    // Texts are listed as stored, with the %variables% that GetText would expand.
    for (int i = 0; i < kTextCount; ++i)
        out += "Text" + std::to_string(i) + "=" + escaped(options.Texts[i]) + "\n";
    return out;
}

} // namespace quorvel::crash
