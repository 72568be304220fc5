#pragma once

// Shared set-up of the traces tests: a temporary folder that also takes the error log, a text
// table whose text n reads "T<n>", the trace environment back at its stand-ins with the save
// dialog off, and the messages the code would have shown.

#include "core/complex.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "support/temp_dir.h"
#include "traces/trace_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::test {

struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
};

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The error log's text so far.
    std::string logText() const;
    // A golden file of tests/data/traces.
    static std::filesystem::path golden(const std::string& name);
    // Copies a golden file into the temporary folder (under `as` when given); its path.
    std::string copyGolden(const std::string& name, const std::string& as = {}) const;
    std::string path(const std::string& name) const { return (dir / name).string(); }

    TempDir dir;
    std::vector<ShownMessage> messages;
};

// The text that LanguageText(n) gives in these tests.
std::string T(int n);

} // namespace quorvel::test

#include "traces/trace_grid.h"

namespace quorvel::test {

// The value formulas of tests/oracles/measurement_files.py.
inline TTracePoint goldenGridPoint(double fs, int k) {
    return {TraceGridFrequency(fs, static_cast<std::size_t>(k)), 1 + k / 1000.0, k / 100.0 - 1.5};
}
inline double goldenSample(int i) {
    return (i - 3) * 0.25;
}
inline TPolar goldenBin(int i) {
    return {0.5 + i, -i / 10.0};
}
inline TTransferPoint goldenBand(double fs, int k) {
    TTransferPoint p;
    p.coherence = 0.5 + k / 1000.0;
    p.valid = static_cast<std::uint8_t>(k % 2);
    p.count = k % 20;
    p.freq = TraceGridFrequency(fs, static_cast<std::size_t>(k));
    p.magDb = 2 + k / 100.0;
    p.phase = 1 - k / 200.0;
    return p;
}
// 2021-03-04 05:06:07 as days since 1899-12-30, and as the default date-time text.
inline constexpr double kGoldenDate = 44259.0 + (5 * 3600 + 6 * 60 + 7) / 86400.0;
inline constexpr const char* kGoldenDateText = "2021-03-04 05:06:07";

} // namespace quorvel::test
