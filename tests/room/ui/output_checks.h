#pragma once

// Checks of what the room windows write: printed PDF files read back with the poppler tools
// (pdfinfo, pdftotext), and pictures read back in each format.

#include "room/ui/room_output.h"
#include "support/ui/serve_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QSize>

#include <cstdio>
#include <filesystem>
#include <functional>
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

// Lets the event loop run until `done` holds, at most `timeoutMs`; whether it held.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    return test::ServeUntil(done, std::chrono::milliseconds(timeoutMs));
}

// Saves a picture in PNG, JPEG and BMP through `save` (path, 1-based filter index) and expects
// each to read back in its own format at `size`.
inline void ExpectPicturesInEachFormat(const std::filesystem::path& folder, const QSize& size,
                                       const std::function<bool(const std::string&, int)>& save) {
    const std::vector<PictureEncoderEntry> encoders = PictureEncoderList();
    for (const std::string format : {"png", "jpeg", "bmp"}) {
        int index = 0;
        for (std::size_t i = 0; i < encoders.size(); ++i)
            if (encoders[i].format == format) index = static_cast<int>(i) + 1;
        ASSERT_GT(index, 0) << format;
        const std::string path = (folder / ("picture." + format)).string();
        ASSERT_TRUE(save(path, index)) << format;
        QImageReader reader(QString::fromStdString(path));
        EXPECT_EQ(reader.format().toStdString(), format);
        EXPECT_EQ(reader.read().size(), size) << format;
    }
}

} // namespace quorvel::test
