// The send-progress window of a dialog process: it follows the lines of the sending process and
// ends when that closes its side.
#include "crash/dialog_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "crash/crash_options.h"
#include "crash/ui/crash_dialog_process.h"

namespace quorvel::crash {
namespace {

TEST(SendProgressProcess, WindowFollowsTheSendersLines) {
    const auto program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "quorvel";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    const TZidezoModuleOptions options;
    std::string error;
    auto process = SendProgressProcess::Start(
        program.string(), MakeDialogRequest(options, kSendProgressKind, "Connecting", {}), 120000,
        &error);
    ASSERT_TRUE(process) << error;
    EXPECT_TRUE(process->Send('T', "Sending message..."));
    EXPECT_TRUE(process->Send('P', "40"));
    EXPECT_TRUE(process->Send('C'));
    // Hidden, then shown again by the next text.
    EXPECT_TRUE(process->Send('T', "Connecting with server..."));
    EXPECT_TRUE(process->WaitUntilShown(120000));
    process.reset();
}

} // namespace
} // namespace quorvel::crash
