#pragma once

// Reading printed PDF files back with the poppler tools (pdfinfo, pdftotext).

#include <cstdio>
#include <string>

namespace quorvel::test {

inline std::string RunCommand(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The page count pdfinfo reports; -1 when it reports none.
inline int PdfPageCount(const std::string& pdf) {
    const std::string info = RunCommand("pdfinfo '" + pdf + "' 2>/dev/null");
    const std::size_t at = info.find("Pages:");
    if (at == std::string::npos) return -1;
    return std::stoi(info.substr(at + 6));
}

// The text of the file, lines in reading order.
inline std::string PdfText(const std::string& pdf) {
    return RunCommand("pdftotext -layout '" + pdf + "' - 2>/dev/null");
}

} // namespace quorvel::test
