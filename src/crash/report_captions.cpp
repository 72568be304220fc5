/*
 * Looks up a built-in English text by its number, scanning one constant table of number and text
 * pairs that is private to this unit. A hit is copied into a new string and nothing is written to
 * shared state, so calls from several threads need no lock. A number without a row gives an empty
 * string instead of an error.
 */
#include "crash/report_captions.h"

#include <array>
#include <utility>

namespace quorvel::crash {

namespace {

// The number is the key, not the position: the numbering has gaps, as from 36 to 110 and from 152
// to 157, so the table can't be indexed directly. Some texts repeat under two numbers, such as
// "Name" under 127 and 134, so a text does not identify its row. Ampersands and line breaks are
// part of the text and are returned as they stand.
constexpr std::pair<int, const char*> kTexts[] = {
    {0, "Information."},
    {1, "Question."},
    {2, "Error."},
    {3, "Error occurred"},
    {4, "An error has occurred during program execution.\r\nPlease read the following "
        "information for further details."},
    {5, "General"},
    {6, "General Information"},
    {7, "Call Stack"},
    {8, "Call Stack Information"},
    {9, "Modules"},
    {10, "Modules Information"},
    {11, "Processes"},
    {12, "Processes Information"},
    {13, "Assembler"},
    {14, "Assembler Information"},
    {15, "CPU"},
    {16, "CPU Information"},
    {17, "&OK"},
    {18, "&Terminate"},
    {19, "&Restart"},
    {20, "&Details"},
    {21, "&Help"},
    {22, "&Send this error via Internet"},
    {23, "&Attach a Screenshot image"},
    {24, "&Copy to Clipboard"},
    {25, "Go to the Support Page"},
    {26, "The application has encountered a problem. We are sorry for the inconvenience."},
    {27, "Restart application."},
    {28, "Terminate application."},
    {29, "Please tell us about this problem."},
    {30, "We have created an error report that you can send to us. We will treat this report "
         "as confidential and anonymous."},
    {31, "To see what data the error report contains,"},
    {32, "click here."},
    {33, "What were you doing when the problem happened (optional)?"},
    {34, "Email address (optional):"},
    {35, "&Send Error Report"},
    {36, "&Don't Send"},
    {110, "Send."},
    {111, "Message"},
    {112, "Resolving DNS..."},
    {113, "Login..."},
    {114, "Connecting with server..."},
    {115, "Connected with server."},
    {116, "Sending message..."},
    {117, "Message sent."},
    {118, "Select project..."},
    {119, "Searching..."},
    {120, "Modifying..."},
    {121, "Disconnecting..."},
    {122, "Disconnected."},
    {123, "Request"},
    {124, "Please describe the steps to reproduce the error:"},
    {125, "&OK"},
    {126, "Handle"},
    {127, "Name"},
    {128, "Description"},
    {129, "Version"},
    {130, "Size"},
    {131, "Modified"},
    {132, "Path"},
    {133, "ID"},
    {134, "Name"},
    {135, "Description"},
    {136, "Version"},
    {137, "Memory"},
    {138, "Priority"},
    {139, "Threads"},
    {140, "Path"},
    {144, "The message was sent successfully."},
    {145, "Sorry, sending the message didn't work."},
    {146, "These BUG is just closed.\r\nContact the program support to obtain an update."},
    {147, "Unknown error."},
    {148, "Invalid login request."},
    {149, "Invalid search request."},
    {150, "Invalid selection request."},
    {151, "Invalid insert request."},
    {152, "Invalid modify request."},
    {157, "Invalid email."},
};

} // namespace

std::string DefaultReportText(int n) {
    // The first matching row wins, so a second row with the same number would never be reached.
    for (const auto& [number, text] : kTexts)
        if (number == n) return text;
    // No row matched: 40, for example, falls in a gap and gives an empty string.
    return {};
}

} // namespace quorvel::crash
