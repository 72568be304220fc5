#pragma once

// The machine described in a crash report: memory, disk, processor, display, video card, printer,
// language, privileges, company and network. Every probe returns a text and never fails: what the
// system cannot tell is an empty text (or the stated fall-back).

#include <array>
#include <functional>
#include <string>

namespace quorvel::crash {

std::string TotalMemoryText();  // "<n> Mb"
std::string FreeMemoryText();   // "<n> Mb"
std::string TotalDiskText();    // "<x.##> Gb" of the program's file system
std::string FreeDiskText();     // "<x.##> Gb" free for the user
std::string SystemUpTimeText(); // "<d> day(s) hh:mm:ss" since the system started
std::string ProcessorText();    // the model name; "Unknown processor" when none is known
std::string DisplayModeText();  // "<w> x <h>, <bits> bit" (through the user interface)
std::string DisplayDPIText();
std::string VideoCardText(); // "<adapter> (driver <version>)"
std::string PrinterText();   // "<driver> (driver <version>)" of the default printer, or empty
std::string SystemLanguageText();
std::string PrivilegesText(); // one line per capability of the process: name padded, ON/OFF
std::string CompanyText();

// IP addresses, masks, gateways, first and second DNS servers, DHCP states; the values of several
// adapters stand in the same order in each text, separated by " - ".
std::array<std::string, 6> NetworkValues();

// "0.##": at most two decimals, no trailing zeros.
std::string FormatGigabytes(double bytes);
// Every dotted part left-padded with "0" to three digits; empty gives "000.000.000.000".
std::string PaddedAddress(const std::string& address);

// What only the user interface knows: the screen's size, depth and resolution.
struct DisplayInfo {
    int width = 0, height = 0, bitsPerPixel = 0, dpi = 0;
};
void SetDisplayInfoCallback(std::function<DisplayInfo()> callback);

// Test seams: the files the probes read (/proc, /sys, /etc ...) come from this root.
void SetSystemInfoRoot(const std::string& root);

} // namespace quorvel::crash
