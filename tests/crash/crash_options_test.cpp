// The options of the crash library: defaults, setters, Assign, the stream against streams written
// independently (tests/oracles/crash_options_stream.py), corrupt streams and the shared block.

#include "crash/crash_options.h"
#include "crash/crash_services.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace quorvel::crash;

// Reads a prepared stream from the test data folder as raw bytes, the form in which LoadFromStream
// takes it.
std::vector<std::uint8_t> dataFile(const std::string& name) {
    const std::string bytes =
        quorvel::test::readFile(std::filesystem::path(QUORVEL_TEST_DIR) / "data/crash" / name);
    // The braces hold two iterators, so this picks the range constructor and turns each char into
    // a std::uint8_t. Bytes from 0x80 up keep their bit pattern even where char is signed.
    return {bytes.begin(), bytes.end()};
}

TEST(CrashOptions, ReportsKeptZeroStoresOneAndTextsExpand) {
    TZidezoModuleOptions o;
    // Zero goes through the setter, which stores 1. Writing the field directly would skip that
    // step.
    o.SetReportsKept(0);
    EXPECT_EQ(o.ReportsKept, 1);
    setenv("QUORVEL_OPTIONS_TEST", "value", 1);
    o.SetText(5, "a %QUORVEL_OPTIONS_TEST% b");
    EXPECT_EQ(o.GetText(5), "a value b");
    // Text indexes run from 0 to 157, so 158 is the first one past the end. Reading there gives an
    // empty string, and the write to 200 below is dropped without an error.
    EXPECT_EQ(o.GetText(158), "");
    o.SetText(200, "ignored");
    EXPECT_EQ(o.GetText(5), "a value b");
}

TEST(CrashOptions, AssignCopiesAllButActiveAndOwner) {
    TZidezoModuleOptions a("libc.so.6"), b;
    // Each value set on b differs from what a holds, so a field that was not copied shows up.
    // Active is set to false here because a must still be true after Assign.
    b.Active = false;
    b.FreezeSeconds = 5;
    b.SetText(3, "Boom");
    b.ExceptionFilters.Add({true, "E", "m", 1, 2, 1, 0});
    b.ReproduceSteps = "steps";
    a.Assign(&b);
    EXPECT_TRUE(a.Active);
    EXPECT_EQ(a.OwnerModuleName, "libc.so.6");
    EXPECT_EQ(a.FreezeSeconds, 5);
    EXPECT_EQ(a.Texts[3], "Boom");
    // This has to be an ASSERT: the next line reads element 0, which must not happen when the list
    // is empty.
    ASSERT_EQ(a.ExceptionFilters.Count(), 1u);
    EXPECT_EQ(a.ExceptionFilters[0].ClassName, "E");
    EXPECT_EQ(a.ReproduceSteps, "steps");
    try {
        a.Assign(nullptr);
        // Reached only if Assign returns normally. FAIL ends the test there, so a missing
        // exception cannot pass unnoticed.
        FAIL() << "no error for nil";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Impossible to assign nil as TZidezoModuleOptions.");
    }
}

// The stream of the current version, written by the oracle with every field set.
TEST(CrashOptions, ReadsTheCurrentStreamAndWritesItBackByteForByte) {
    const std::vector<std::uint8_t> bytes = dataFile("options_stream_6101.bin");
    ASSERT_FALSE(bytes.empty());
    TZidezoModuleOptions o;
    // The return value is the number of bytes consumed. Its equality with the size proves that the
    // reader stopped exactly at the end, with no field skipped or read twice. Without a version
    // argument the current layout is assumed.
    EXPECT_EQ(o.LoadFromStream(bytes), bytes.size());
    // The oracle's numbers and flags differ from the defaults listed in the shared block test, for
    // example FreezeSeconds 17 against 60 and BuildFlags 0 against 1. A field that the reader left
    // alone would therefore fail here.
    EXPECT_TRUE(o.LogEnabled);
    EXPECT_FALSE(o.FiltersEnabled);
    EXPECT_EQ(o.LogFlags, 0x3F);
    EXPECT_EQ(o.FirstDetailsTab, 4);
    EXPECT_TRUE(o.FreezeWatch);
    EXPECT_EQ(o.FreezeSeconds, 17);
    EXPECT_EQ(o.MailSender, "sender@example.org");
    EXPECT_EQ(o.SmtpPortNumber, 587);
    EXPECT_EQ(o.SmtpUserPassword, "secret");
    EXPECT_EQ(o.ReportsKept, 7);
    EXPECT_EQ(o.MailKind, 2);
    EXPECT_EQ(o.ReportFields, 0x123456789ABCull);
    EXPECT_EQ(o.LogFolder, "/var/log/crash.elf");
    EXPECT_EQ(o.WebPortNumber, 8443);
    EXPECT_EQ(o.SendFlags, 0x03FF);
    EXPECT_EQ(o.DialogFlags, 0x0200);
    EXPECT_EQ(o.DialogAutoCloseSeconds, 30);
    EXPECT_EQ(o.StackFlags, 0x1F);
    EXPECT_EQ(o.BehaviourFlags, 0x01FF);
    EXPECT_EQ(o.LeakFlags, 0x01);
    EXPECT_EQ(o.CrashLoopCount, 3);
    EXPECT_EQ(o.CrashLoopMinutes, 9);
    EXPECT_EQ(o.BuildFlags, 0);
    EXPECT_EQ(o.DialogKind, 3);
    EXPECT_EQ(o.ProxyPortNumber, 3128);
    EXPECT_EQ(o.TrackerTrialId, "trial");
    EXPECT_EQ(o.ArchivePassword, "zip-pass");
    ASSERT_EQ(o.ExceptionFilters.Count(), 2u);
    EXPECT_EQ(o.ExceptionFilters[0],
              (TZidezoExceptionFilter{true, "EAccessViolation", "Access %date%", 2, 4, 2, 1}));
    EXPECT_EQ(o.ExceptionFilters[1],
              (TZidezoExceptionFilter{false, "std::runtime_error", "", 1, 0, 1, 0}));
    EXPECT_EQ(o.MailBody, "mail body");
    // Each text carries its own index, so a table read one place off fails at once.
    for (int i = 0; i < kTextCount; ++i)
        EXPECT_EQ(o.Texts[i], "text " + std::to_string(i));
    EXPECT_EQ(o.TextsLanguage, "Deutsch");
    // Writing must give the same bytes again. This also covers fields with no check of their own
    // above, as long as the reader keeps their values.
    EXPECT_EQ(o.SaveToStream(), bytes);
}

TEST(CrashOptions, ReadsAVersion5StreamWithItsConversions) {
    TZidezoModuleOptions o;
    // The version is passed by the caller, and it selects the old layout and the conversions
    // checked below.
    o.LoadFromStream(dataFile("options_stream_550.bin"), 550);
    EXPECT_EQ(o.FirstDetailsTab, 5); // page 3 of then is 5 now
    EXPECT_EQ(o.FreezeSeconds, 45);
    EXPECT_EQ(o.TerminateChoice, 0); // no terminate button
    EXPECT_EQ(o.ReportsKept, 1);     // 0 reads as 1
    EXPECT_EQ(o.SendFlags, 0x0051);  // 0x0200 cleared
    // The default is 399, which is 0x18F. The result has no 0x100, so the old byte replaces the
    // whole field and is not merged into the default.
    EXPECT_EQ(o.DialogFlags, 0x8F);  // one byte then
    EXPECT_EQ(o.StackFlags, 0x13);   // 0x10 set
    EXPECT_EQ(o.BehaviourFlags, 0x58);
    EXPECT_EQ(o.LeakFlags, 0x1E);          // not carried: default
    EXPECT_EQ(o.TextsLanguage, "English"); // not carried
    // Report fields: 40 zero bits then, with runs of 1 inserted at 6, 10, 13, 23, 34, 41, 48
    // (1-based): bits 5, 9, 12-15, 22-25, 33-35, 40 and 47 are the fields added since.
    std::uint64_t expected = 0;
    // The positions count in the finished word, with earlier insertions already in place. For
    // example 12 to 15 give 0xF000, and all fifteen bits together give 0x810E03C0F220. The cast is
    // needed because shifting a plain int by 33 or more is undefined.
    for (int bit : {5, 9, 12, 13, 14, 15, 22, 23, 24, 25, 33, 34, 35, 40, 47})
        expected |= std::uint64_t(1) << bit;
    EXPECT_EQ(o.ReportFields, expected);
    ASSERT_EQ(o.ExceptionFilters.Count(), 1u);
    EXPECT_EQ(o.ExceptionFilters[0],
              (TZidezoExceptionFilter{true, "EDivByZero", "Oops", 2, 2, 0, 0}));
    const auto lines = quorvel::test::readLines(std::filesystem::path(QUORVEL_TEST_DIR) /
                                                "data/crash/options_stream_550.txt");
    // One line for each text, in index order. The loop below indexes this list without a check, so
    // a wrong count must end the test here.
    ASSERT_EQ(lines.size(), 158u);
    for (int i = 0; i < kTextCount; ++i) {
        const std::string& line = lines[static_cast<std::size_t>(i)];
        // The value is what follows the first blank. A line with no blank is taken whole, because
        // npos + 1 wraps round to 0.
        const std::string value = line.substr(line.find(' ') + 1);
        // Index 156 is tested first because its value does not come from the line with that
        // number. A "-" in the other lines means that the old stream has no such text and the
        // default must stay.
        if (i == 156)
            EXPECT_EQ(o.Texts[156], "Frozen!"); // the freeze text of then
        else if (value == "-")
            EXPECT_EQ(o.Texts[i], DefaultTexts()[i]) << i;
        else
            EXPECT_EQ(o.Texts[i], value) << i;
    }
}

// The closing CR LF goes only when it is the first one in the string: "abc\r\n" becomes "abc", but
// "a\r\nb\r\n" comes back whole. A lone LF at the end is kept too.
TEST(CrashOptions, StringsEndingInCrLfLoseIt) {
    struct Case {
        std::string written, read;
    };
    const Case cases[] = {
        {"abc\r\n", "abc"}, {"a\r\nb\r\n", "a\r\nb\r\n"}, {"\r\n", ""}, {"x\n", "x\n"}, {"", ""}};
    for (const Case& c : cases) {
        TZidezoModuleOptions a, b;
        a.MailSubject = c.written;
        b.LoadFromStream(a.SaveToStream());
        EXPECT_EQ(b.MailSubject, c.read) << c.written;
    }
}

TEST(CrashOptions, CorruptStreamsAreRefusedAndTheOptionsKept) {
    TZidezoModuleOptions source;
    source.MailSubject = "kept?";
    source.ExceptionFilters.Add({true, "E", "m", 0, 0, 2, 0});
    const std::vector<std::uint8_t> good = source.SaveToStream();
    TZidezoModuleOptions target;
    // 99 is neither the default of 60 nor the value in the source stream, so a load that fails
    // halfway and leaves a changed or reset target shows in the comparison with the snapshot.
    target.FreezeSeconds = 99;
    const std::vector<std::uint8_t> before = target.SaveToStream();
    // Every truncation is too short.
    for (std::size_t n = 0; n < good.size(); n += 7) {
        // The prefixes are 0, 7, 14 and so on bytes long, starting with an empty stream. Each must
        // throw, and the target must still save to the same bytes, so a failed load may not leave
        // some fields changed.
        EXPECT_THROW(target.LoadFromStream(std::span(good.data(), n)), OptionsStreamError) << n;
        EXPECT_EQ(target.SaveToStream(), before) << n;
    }
    // A negative and a huge string length; a huge filter count.
    const std::size_t firstString = 11; // behind the seven bytes and FreezeSeconds
    // As a signed number the first length is -1, the second is the largest positive value, and the
    // third is just one above the limit.
    for (std::uint32_t length : {0xFFFFFFFFu, 0x7FFFFFFFu, std::uint32_t(kMaxStreamString) + 1}) {
        std::vector<std::uint8_t> bad = good;
        // The length is stored with its low byte first: 0x7FFFFFFF is written as FF FF FF 7F at
        // offsets 11 to 14.
        for (int i = 0; i < 4; ++i)
            bad[firstString + i] = static_cast<std::uint8_t>(length >> (8 * i));
        EXPECT_THROW(target.LoadFromStream(bad), OptionsStreamError);
        EXPECT_EQ(target.SaveToStream(), before);
    }
    EXPECT_THROW(target.LoadFromStream(good, 300), OptionsStreamError); // unknown version
    // A file with a corrupt stream reads as false and keeps the options.
    quorvel::test::TempDir dir;
    quorvel::test::writeFile(dir / "bad.bin", std::string(good.begin(), good.begin() + 40));
    EXPECT_FALSE(target.LoadFromFile((dir / "bad.bin").string()));
    EXPECT_EQ(target.SaveToStream(), before);
    // The same target now loads a good file, which shows that the earlier refusals left it usable.
    ASSERT_TRUE(source.SaveToFile((dir / "good.bin").string()));
    EXPECT_TRUE(target.LoadFromFile((dir / "good.bin").string()));
    EXPECT_EQ(target.MailSubject, "kept?");
}

TEST(CrashOptions, SharedBlockMirrorsOnlyTheOwnModule) {
    // Options of another module never touch shared memory.
    TZidezoModuleOptionsEx other("libc.so.6");
    // The C library is loaded in this process, so its name resolves to a real module. That makes
    // the missing block below a result of the ownership rule and not of a failed lookup.
    ASSERT_NE(other.OwnerModule, 0u);
    other.Set(&TZidezoModuleOptions::MailSubject, "other");
    TZidezoModuleOptions probe;
    EXPECT_FALSE(ReadSharedOptions(getpid(), other.OwnerModule, probe));

    // The options belong to the running program itself, so here Set writes through to the shared
    // block at once.
    TZidezoModuleOptionsEx own(GetAppFileName());
    ASSERT_EQ(own.OwnerModule, ThisModuleHandle());
    own.Set(&TZidezoModuleOptions::MailSubject, "mirrored");
    ASSERT_TRUE(ReadSharedOptions(getpid(), own.OwnerModule, probe));
    EXPECT_EQ(probe.MailSubject, "mirrored");
    // Under a change lock nothing is mirrored until the lock is gone.
    own.BeginChange();
    own.Set(&TZidezoModuleOptions::MailSubject, "later");
    ASSERT_TRUE(ReadSharedOptions(getpid(), own.OwnerModule, probe));
    EXPECT_EQ(probe.MailSubject, "mirrored");
    own.EndChange();
    // The new text is expected only after the lock is released and Changed is called, in this
    // order.
    own.Changed();
    ASSERT_TRUE(ReadSharedOptions(getpid(), own.OwnerModule, probe));
    EXPECT_EQ(probe.MailSubject, "later");
    // A shared memory object outlives the process that made it, so it has to be removed
    // explicitly.
    DeleteSharedOptions(own.OwnerModule);
    EXPECT_FALSE(ReadSharedOptions(getpid(), own.OwnerModule, probe));
    // A slash, the process id as 8 hex digits and the module handle as 16, both in capitals and
    // padded with zeros.
    EXPECT_EQ(SharedOptionsName(0x1A2B, 0xC0DE), "/00001A2B000000000000C0DE");
}

// The block as another module finds it, read by an independent reader of its published layout:
// the size word, the valid mark and the stream with every field in its place; the defaults of a
// new options object, and what the setters changed.
TEST(CrashOptions, SharedBlockFollowsItsPublishedLayout) {
    TZidezoModuleOptionsEx own(GetAppFileName());
    own.BeginChange();
    own.Set(&TZidezoModuleOptions::MailSubject, "Crash\r\nof äll");
    own.Set(&TZidezoModuleOptions::ProxyPortNumber, 3128);
    own.SetReportsKept(0);
    own.SetText(157, "Bad address.\r\n"); // a closing CR LF is not stored
    // The filter is added straight to the list and not through a setter, so the Changed call after
    // the lock is what publishes it.
    own.ExceptionFilters.Add({true, "EAccessViolation", "Oops", 2, 3, 2, 1});
    own.EndChange();
    own.Changed();
    quorvel::test::TempDir dir;
    // On Linux, shared memory objects appear as files under /dev/shm. The name already starts with
    // a slash, so plain joining gives the path.
    const std::string block = "/dev/shm" + SharedOptionsName(getpid(), own.OwnerModule);
    ASSERT_TRUE(std::filesystem::exists(block));
    ASSERT_TRUE(quorvel::test::runOracle("crash_shared_options_read.py",
                                         {block, (dir / "fields.txt").string()}, dir / "log"))
        << quorvel::test::readFile(dir / "log");
    // The block may go only after the oracle has read it. From here on the test works with the
    // text file alone.
    DeleteSharedOptions(own.OwnerModule);
    const auto lines = quorvel::test::readLines(dir / "fields.txt");
    const std::vector<std::string> expected = {"LogEnabled=0",
                                               "FiltersEnabled=1",
                                               "LogFlags=48",
                                               "SaveLog=1",
                                               "FreezeWatch=0",
                                               "FreezeSeconds=60",
                                               "SmtpPortNumber=25",
                                               "TerminateChoice=2",
                                               "ReportsKept=1",
                                               "ErrorsBeforeTerminateButton=3",
                                               "MailSubject=Crash\\r\\nof äll",
                                               "MailKind=0",
                                               "ReportFields=ffffffffffff",
                                               "SendFlags=81",
                                               "DialogFlags=399",
                                               "StackFlags=15",
                                               "BehaviourFlags=88",
                                               "LeakFlags=30",
                                               "CrashLoopAction=2",
                                               "CrashLoopCount=10",
                                               "CrashLoopMinutes=1",
                                               "BuildFlags=1",
                                               "DialogKind=2",
                                               "ProxyPortNumber=3128",
                                               "filter0=1|EAccessViolation|Oops|2,3,2,1",
                                               "text3=Error occurred",
                                               "text156=The application seems to be frozen.",
                                               "text157=Bad address.",
                                               "TextsLanguage=English"};
    // Looks for whole lines at any position, so the order of the oracle's output does not matter.
    // Flags are printed in decimal: DialogFlags 399 is 0x18F.
    for (const std::string& line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // The search above cannot notice extra lines or the loss of unlisted ones. The total of 212,
    // of which 158 are the texts, does.
    EXPECT_EQ(lines.size(), 51u + 1 + 1 + 158 + 1);
}

// Blocks of processes that ended without removing them go; those of running processes and
// files that are not blocks stay.
TEST(CrashOptions, BlocksOfEndedProcessesAreRemoved) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run or be written twice.
    if (child == 0) _exit(0);
    int status = 0;
    // The child must be reaped first. Until then it remains a zombie and its process id still
    // counts as existing.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Creates an empty object; closing the descriptor does not remove it. As the block of the
    // ended process has no content, its name alone must be enough for the removal.
    const auto make = [](const std::string& name) {
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd >= 0) close(fd);
        return fd >= 0;
    };
    const auto exists = [](const std::string& name) {
        return std::filesystem::exists("/dev/shm" + name);
    };
    const std::string ended = SharedOptionsName(child, 0xC0DE);
    const std::string running = SharedOptionsName(getppid(), 0xC0DE);
    const std::string mine = SharedOptionsName(getpid(), 0xC0DE);
    // Contains the ended process's id but does not have the form of a block name, so it must
    // survive.
    const std::string other = "/quorvel-test-" + std::to_string(child);
    for (const std::string& name : {ended, running, mine, other})
        ASSERT_TRUE(make(name)) << name;
    DeleteSharedOptionsOfEndedProcesses();
    EXPECT_FALSE(exists(ended));
    EXPECT_TRUE(exists(running));
    EXPECT_TRUE(exists(mine));
    EXPECT_TRUE(exists(other));
    // Unlinking the name that is already gone just fails, and the result is ignored.
    for (const std::string& name : {ended, running, mine, other})
        shm_unlink(name.c_str());
}

TEST(CrashOptions, LogFileNames) {
    quorvel::test::TempDir dir;
    TZidezoModuleOptions o;
    // The last part ends in .ELF, so the setting is taken as a complete file path whatever the
    // case of the extension. Only its parent folder is created.
    o.LogFolder = (dir / "logs" / "Report.ELF").string();
    EXPECT_EQ(o.ResolveLogPath("/x/y/prog.elf"), o.LogFolder);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "logs"));
    o.LogFolder = (dir / "deeper" / "still").string();
    // Without that extension the setting is a folder, and the file is named after the program:
    // prog.bin gives prog.elf.
    EXPECT_EQ(o.GetLogFileName("/x/y/prog.bin"), (dir / "deeper" / "still" / "prog.elf").string());
    o.LogFlags |= kLogComputerNameInName;
    EXPECT_EQ(o.GetLogFileName("/x/y/prog.bin"),
              (dir / "deeper" / "still" / ("prog_" + SafeComputerName() + ".elf")).string());
}

} // namespace
