/*
 * Prepares the process-wide state that traces tests rely on and undoes it afterwards. SetUp sends
 * the error log and shown messages into the fixture, where tests inspect them; copyGolden gives
 * them writable copies of stored files.
 */
#include "trace_test_support.h"

namespace quorvel::test {

void TraceTest::SetUp() {
    StartErrorLog();
    SetErrorLogFolder(dir.path().string());
    std::string texts;
    for (int n = 0; n < kLanguageTextCount; ++n)
        texts += "T" + std::to_string(n) + "\r\n";
    LoadLanguageText(texts);
    // Must precede the two assignments below, since a later reset would undo them.
    ResetTraceEnvironment();
    GetTraceSettings().ShowInfoOnSave = false;
    GetTraceUi().ShowMessage = [this](const std::string& text, const std::string& caption,
                                      MessageIcon icon) {
        messages.push_back({text, caption, icon});
    };
}

void TraceTest::TearDown() {
    // Drops the ShowMessage hook, which captures this fixture's pointer.
    ResetTraceEnvironment();
    ClearLanguageTexts();
    SetErrorLogFolder("");
}

std::string TraceTest::logText() const {
    return readFile(dir / kErrorLogFileName);
}

std::filesystem::path TraceTest::golden(const std::string& name) {
    return std::filesystem::path(QUORVEL_TEST_DIR) / "data" / "traces" / name;
}

std::string TraceTest::copyGolden(const std::string& name, const std::string& as) const {
    const auto target = dir / (as.empty() ? name : as);
    // Without overwrite_existing, a second copy to the same name would throw.
    std::filesystem::copy_file(golden(name), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target.string();
}

std::string T(int n) {
    return "T" + std::to_string(n);
}

} // namespace quorvel::test
