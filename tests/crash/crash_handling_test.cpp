// The handling flow in the test process itself (the capture hooks stay off): order of the events
// and steps, filters, handled versus passed on, nested errors, the identity, activation and the
// error state.

#include "crash/crash_activation.h"
#include "crash/crash_errors.h"
#include "crash/crash_events.h"
#include "crash/crash_handling.h"
#include "crash/crash_options.h"
#include "crash/crash_services.h"
#include "crash/smtp_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace quorvel::crash;

class HandlingFlow : public ::testing::Test {
protected:
    // The options reach the library as a saved stream, so a change made by setup also has to
    // survive saving and loading. The ASSERT at the end leaves only this function, not the test
    // that called it.
    void activate(const std::function<void(TZidezoModuleOptions&)>& setup = {}) {
        TZidezoModuleOptions options;
        if (setup) setup(options);
        stream_ = options.SaveToStream();
        ActivationConfig config;
        config.optionsStream = stream_;
        config.installSignalHandlers = false;
        config.captureExceptions = false;
        HandlingSteps steps;
        steps.buildReport = [this](TZidezoExceptionRecord& r) {
            note("report " + r.ErrorObject->className);
            // This text becomes the record's ReportText, which the log step notes as "log report
            // text".
            return std::string("report text");
        };
        steps.captureScreenshot = [this](TZidezoExceptionRecord&) { note("screenshot"); };
        steps.showOutput = [this](TZidezoExceptionRecord&, int kind) {
            note("show " + std::to_string(kind));
            return 0;
        };
        steps.saveLog = [this](TZidezoExceptionRecord& r) { note("log " + r.ReportText); };
        steps.identityLines = [](const TExceptNotifyParams&) { return std::vector<std::string>(); };
        // Only notes the request; really ending the process would end the test run with it.
        steps.terminate = [this](int operation) { note("terminate " + std::to_string(operation)); };
        SetHandlingSteps(steps);
        // Kept so that a test can add steps to the same set and install it again.
        steps_ = steps;
        ASSERT_TRUE(ActivateCrashLibrary(config));
    }
    // The steps hold a pointer to this fixture and the global handlers refer to locals of the
    // test, so neither may stay installed for the next test. Also called by hand between the cases
    // of the auto-crash test, so it has to bear being run twice.
    void TearDown() override {
        DeactivateCrashLibrary();
        SetHandlingSteps({});
        GlobalEventHandlers() = {};
    }
    // Locked because steps are also noted from the threads a test starts and from the send thread.
    void note(const std::string& what) {
        std::lock_guard guard(lock_);
        seen_.push_back(what);
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads go on
    // noting.
    std::vector<std::string> seen() {
        std::lock_guard guard(lock_);
        return seen_;
    }
    // Returns true when the error is passed on and false when the library dealt with it. The call
    // holds only a pointer to the error, so a temporary argument is good just until the statement
    // ends.
    bool handle(const CapturedError& error, bool caught = false) {
        CapturedCall call;
        call.error = &error;
        call.address = 0x1234;
        call.caught = caught;
        return HandleCapturedException(call);
    }

    HandlingSteps currentStepsForTest() const { return steps_; }

    HandlingSteps steps_;
    std::vector<std::uint8_t> stream_;
    std::mutex lock_;
    // Guarded by lock_; holds the noted steps in the order they happened.
    std::vector<std::string> seen_;
};

TEST_F(HandlingFlow, EventsReachListenersNewestFirstThenTheGlobalHandler) {
    activate();
    TZidezoVerListener older, newer;
    older.OnExceptionNotify = [this](TZidezoExceptionRecord&, bool&) { note("older"); };
    newer.OnExceptionNotify = [this](TZidezoExceptionRecord&, bool&) { note("newer"); };
    // Called on both sides of the dialog: the expected list has action 0 before "show 2" and
    // action 1 after it.
    older.OnExceptionActionNotify = [this](TZidezoExceptionRecord&, int action, bool&) {
        note("action " + std::to_string(action));
    };
    older.OnCustomDataRequest = [this](TZidezoExceptionRecord&, std::vector<std::string>& list) {
        note("custom data");
        list.push_back("a=b");
    };
    AddListener(older);
    AddListener(newer);
    // Compared with the thread id in the record and with the thread the handler really runs on.
    const pid_t raising = gettid();
    pid_t eventThread = 0;
    GlobalEventHandlers().ExceptionNotify = [&](TZidezoExceptionRecord& r, bool&) {
        note("global");
        eventThread = gettid();
        EXPECT_EQ(r.ErrorThreadId, raising);
    };
    const CapturedError error = MakeCapturedError(CapturedErrorKind::Other, "x");
    EXPECT_FALSE(handle(error)); // dealt with
    // The report is built before the first listener runs, so listeners can already look at it; the
    // log is written last.
    const std::vector<std::string> expected = {
        "report Exception", "newer",    "older",  "global",   "screenshot",
        "custom data",      "action 0", "show 2", "action 1", "log report text"};
    EXPECT_EQ(seen(), expected);
    EXPECT_EQ(eventThread, raising); // events run in the raising thread
    EXPECT_EQ(HandledErrorCount(), 1);
}

TEST_F(HandlingFlow, ListenerClearingTheHandleFlagStopsTheRest) {
    activate();
    TZidezoVerListener older, newer;
    // Starts as true so that the check below fails if the older listener is not called: clearing
    // the flag stops the later steps, not the remaining listeners, which see it as false.
    bool olderSaw = true;
    older.OnExceptionNotify = [&](TZidezoExceptionRecord&, bool& h) { olderSaw = h; };
    newer.OnExceptionNotify = [](TZidezoExceptionRecord&, bool& h) { h = false; };
    AddListener(older);
    AddListener(newer);
    const CapturedError error = MakeCapturedError(CapturedErrorKind::Other, "x");
    EXPECT_TRUE(handle(error)); // passed on
    EXPECT_FALSE(olderSaw);
    // The report was built before the listeners were asked, so it is noted although the error is
    // passed on. No screenshot, dialog or log follows.
    EXPECT_EQ(seen(), std::vector<std::string>{"report Exception"});
}

TEST_F(HandlingFlow, FiltersChooseHowAnErrorIsHandled) {
    // The cases below show what the values do: the first switches the filter on, a 1 in the fourth
    // limits it to caught errors, the fifth is the dialog kind, and the sixth drops the error (0),
    // passes it on (1) or handles it with that dialog (2).
    activate([](TZidezoModuleOptions& o) {
        o.ExceptionFilters.Add({true, "EDropped", "", 0, 0, 0, 0});
        o.ExceptionFilters.Add({true, "EPassed", "", 0, 0, 1, 0});
        o.ExceptionFilters.Add({true, "EOnlyCaught", "", 1, 0, 0, 0});
        o.ExceptionFilters.Add({false, "EInactive", "", 0, 0, 0, 0});
        o.ExceptionFilters.Add({true, "EBase", "other text", 0, 4, 2, 0});
    });
    struct Case {
        const char* className;
        std::vector<std::string> ancestors;
        bool caught;
        bool result;
        std::vector<std::string> steps;
    };
    // EOnlyCaught appears twice: uncaught, its filter does not apply and the normal handling runs
    // with dialog 2; caught, it is dropped before a report is built.
    const Case cases[] = {
        {"EDropped", {}, false, false, {}},
        {"EPassed", {}, false, true, {}},
        {"EOnlyCaught",
         {},
         false,
         false,
         {"report EOnlyCaught", "screenshot", "show 2", "log report text"}},
        {"EOnlyCaught", {}, true, false, {}},
        {"EInactive",
         {},
         false,
         false,
         {"report EInactive", "screenshot", "show 2", "log report text"}},
        // The filter of an ancestor matches; its dialog kind 4 is the detailed dialog (3).
        {"EDerived",
         {"EBase"},
         false,
         false,
         {"report EDerived", "screenshot", "show 3", "log report text"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        {
            // The library stays active through the whole table, so the notes of the previous case
            // have to go first.
            std::lock_guard guard(lock_);
            seen_.clear();
        }
        // Filled in by hand because MakeCapturedError takes a kind, while the filters compare
        // class names and ancestors.
        CapturedError error;
        error.className = c.className;
        error.ancestors = c.ancestors;
        EXPECT_EQ(handle(error, c.caught), c.result);
        EXPECT_EQ(seen(), c.steps);
    }
}

TEST_F(HandlingFlow, ReplacementMessageOfAFilterIsShown) {
    activate([](TZidezoModuleOptions& o) {
        o.ExceptionFilters.Add({true, "Exception", "replaced %QV_FILTER%", 0, 1, 2, 0});
    });
    // Set only after activation, so the placeholder has to be replaced later than the loading of
    // the options, not while the filter is read.
    setenv("QV_FILTER", "text", 1);
    handle(MakeCapturedError(CapturedErrorKind::Other, "original"));
    EXPECT_EQ(LastHandledMessage(), "replaced text");
}

TEST_F(HandlingFlow, SilentAbortAndInactiveOptionsPassOnWithoutAReport) {
    activate();
    // A silent abort is passed on even while the options are active.
    EXPECT_TRUE(handle(MakeCapturedError(CapturedErrorKind::Silent, "")));
    // Changes the options in use, so the next error sees it without a new activation.
    CurrentZidezoVerOptions().SetActive(false);
    EXPECT_TRUE(handle(MakeCapturedError(CapturedErrorKind::Other, "x")));
    EXPECT_TRUE(seen().empty());
}

TEST_F(HandlingFlow, AnErrorWhileHandlingAnErrorIsDropped) {
    activate();
    // Starts as true, so the check below proves both that the handler ran and that the nested
    // error came back as dealt with.
    bool inner = true;
    GlobalEventHandlers().ExceptionNotify = [&](TZidezoExceptionRecord&, bool&) {
        // Raised on the thread that is still handling the outer error. Were it handled like any
        // other, this handler would run again and nest without end.
        inner = handle(MakeCapturedError(CapturedErrorKind::Other, "nested"));
    };
    handle(MakeCapturedError(CapturedErrorKind::Other, "outer"));
    EXPECT_FALSE(inner);
    // Only the outer error counts.
    EXPECT_EQ(HandledErrorCount(), 1);
}

TEST_F(HandlingFlow, ErrorsOfSeveralThreadsAreHandledOneAfterTheOther) {
    activate();
    // inside is the number of threads in the handler at this moment, most the highest number seen.
    std::atomic<int> inside{0}, most{0};
    GlobalEventHandlers().ExceptionNotify = [&](TZidezoExceptionRecord&, bool&) {
        const int now = ++inside;
        most = std::max(most.load(), now);
        // Gives the other threads a chance to enter while this one is still inside.
        std::this_thread::yield();
        --inside;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 5; ++j)
                handle(MakeCapturedError(CapturedErrorKind::Other, "t"));
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(most.load(), 1);
    // Four threads with five errors each. Unlike a nested error on one thread, an error from
    // another thread waits its turn and is not dropped.
    EXPECT_EQ(HandledErrorCount(), 20);
}

TEST_F(HandlingFlow, ExceptionManagerWithAForeignObject) {
    activate();
    CapturedError foreign;
    // An object from outside the runtime is not reported itself; the stored current exception
    // takes its place.
    foreign.managedByRuntime = false;
    foreign.className = "Foreign";
    // Nothing may be stored for the first call, which then has nothing to report and passes the
    // error on.
    ClearCurrentException();
    EXPECT_TRUE(ExceptionManager(foreign, 0x10, kDisplayAutomatic, 0));
    EXPECT_TRUE(seen().empty());
    StoreCurrentException(MakeCapturedError(CapturedErrorKind::MemoryOverrun, "stored"), 0x20);
    EXPECT_FALSE(ExceptionManager(foreign, 0x10, kDisplayAutomatic, 0));
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen()[0], "report EMemoryOverrun");
    // The address stored with the exception wins over the 0x10 given in the call.
    EXPECT_EQ(LastExceptionAddress(), 0x20u);
    // Errors of an excluded thread are passed on. The exclusion is by thread id and has to be
    // lifted again, as later tests may run on this same thread.
    ExcludeThread(gettid(), true);
    EXPECT_TRUE(ExceptionManager(MakeCapturedError(CapturedErrorKind::Other, ""), 0, 0, 0));
    ExcludeThread(gettid(), false);
    EXPECT_TRUE(IsThreadCaptured(gettid()));
}

// CrashLoopCount errors within CrashLoopMinutes end the program (or restart it) as
// CrashLoopAction says; fewer errors, or the rule switched off, do not.
TEST_F(HandlingFlow, AutoCrashRuleEndsAProgramCaughtInALoopOfErrors) {
    struct Case {
        std::uint8_t action;
        int count;
        int errors;
        const char* expected; // the termination asked for after the last error, "" for none
    };
    // With a limit of 3, two errors do nothing and the third asks for the termination with the
    // number of the action. Action 0 switches the rule off, so even five errors have no effect.
    const Case cases[] = {
        {1, 3, 2, ""},
        {1, 3, 3, "terminate 1"},
        {2, 3, 3, "terminate 2"},
        {0, 3, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.action) + "/" + std::to_string(c.count) + "/" +
                     std::to_string(c.errors));
        // Each case needs a fresh count: two errors left over from the first case would make the
        // first error of the second one reach the limit.
        activate([&](TZidezoModuleOptions& o) {
            o.DialogKind = 0;
            o.CrashLoopAction = c.action;
            o.CrashLoopCount = c.count;
            o.CrashLoopMinutes = 60; // the errors here come within milliseconds
        });
        for (int i = 0; i < c.errors; ++i)
            handle(MakeCapturedError(CapturedErrorKind::Other, "again"));
        std::vector<std::string> terminations;
        // The other steps are noted too, so only entries that begin with "terminate" are picked
        // out.
        for (const std::string& s : seen())
            if (s.rfind("terminate", 0) == 0) terminations.push_back(s);
        // The message after << is evaluated only if the check fails, so front() is not called on
        // an empty list.
        if (std::string(c.expected).empty())
            EXPECT_TRUE(terminations.empty()) << terminations.front();
        else
            EXPECT_EQ(terminations, std::vector<std::string>{c.expected});
        // Ends this activation before the next case starts its own with other options.
        TearDown();
        seen_.clear();
    }
}

// With SendFlags 0x0080 the report is sent on a thread of its own once the handling has ended:
// the raising thread goes on at once; the send thread carries out the auto-crash rule's
// termination after sending, and shut-down waits for it.
TEST_F(HandlingFlow, SendingOnAThreadOfItsOwn) {
    // Two signals steer the test: "released" holds the send step back until the test allows it to
    // finish, and "started" tells the test that the step has been reached.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::future<void> sendStarted = started.get_future();
    activate([](TZidezoModuleOptions& o) {
        o.DialogKind = 0;
        o.MailKind = 2;
        // Added with |= so that the other default flags stay as they are.
        o.SendFlags |= kSendInThread;
        o.CrashLoopAction = 1;
        o.CrashLoopCount = 1; // every error: the termination follows the send
        o.CrashLoopMinutes = 60;
    });
    // activate() has installed steps without sending, so a copy gets the two send steps and is
    // installed in its place.
    HandlingSteps steps = currentStepsForTest();
    steps.shouldSend = [](const TZidezoExceptionRecord&) { return true; };
    steps.send = [&](TZidezoExceptionRecord& r) {
        // This may run after the statement that raised the error has ended and its temporary is
        // gone, so the record must still hold the message and report by itself.
        note("send start " + r.ErrorObject->message + " " + r.ReportText);
        // A promise can be set only once; a second send would throw here.
        started.set_value();
        released.wait();
        note("send done");
    };
    SetHandlingSteps(steps);

    // Would never return if the send ran on this thread, because the release comes further down.
    EXPECT_FALSE(handle(MakeCapturedError(CapturedErrorKind::Other, "first")));
    // The handling is over while the report is still on its way.
    ASSERT_EQ(sendStarted.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    {
        const auto so_far = seen();
        EXPECT_EQ(std::count(so_far.begin(), so_far.end(), "send done"), 0);
        EXPECT_EQ(std::count(so_far.begin(), so_far.end(), "terminate 1"), 0);
    }
    release.set_value();
    // Returns after the send thread has also carried out the termination, so the list read next is
    // complete.
    WaitForPendingSends();
    const auto all = seen();
    const auto start = std::find(all.begin(), all.end(), "send start first report text");
    const auto done = std::find(all.begin(), all.end(), "send done");
    const auto terminate = std::find(all.begin(), all.end(), "terminate 1");
    // The order checks below need these first: an entry that is missing gives end(), which would
    // still count as later than the others.
    ASSERT_NE(start, all.end());
    ASSERT_NE(done, all.end());
    ASSERT_NE(terminate, all.end());
    EXPECT_LT(start, done);
    EXPECT_LT(done, terminate);
    EXPECT_EQ(std::count(all.begin(), all.end(), "terminate 1"), 1); // not by the flow as well
}

TEST_F(HandlingFlow, IdentityDependsOnNamesNotAddresses) {
    // CRC-16 XMODEM of the texts, by Python's binascii.crc_hqx(b"abcd", 0).
    EXPECT_EQ(ExceptionIdentity("a", "b", "c", {"d"}), "A836");
    EXPECT_EQ(
        ExceptionIdentity("quorvel", "quorvel", "EAccessViolation", {"unit1 class1 routine1 12"}),
        "A743");
    activate();
    handle(MakeCapturedError(CapturedErrorKind::AccessViolation, "one"));
    const std::string first = LastExceptionIdentity();
    // Same kind as the first error, but with another message and, below, another address; neither
    // may change the identity.
    CapturedError again = MakeCapturedError(CapturedErrorKind::AccessViolation, "two");
    // Built by hand because handle() always uses the address 0x1234.
    CapturedCall call;
    call.error = &again;
    call.address = 0x9999;
    HandleCapturedException(call);
    EXPECT_EQ(LastExceptionIdentity(), first);
    EXPECT_EQ(first.size(), 4u);
}

TEST(CrashActivation, WithoutDataBlockTheLibraryStaysInactive) {
    ActivationConfig config; // no options stream
    EXPECT_FALSE(ActivateCrashLibrary(config));
    // Holds although the activation failed, so this does not depend on the options.
    EXPECT_TRUE(OutOfMemoryReserved());
    CapturedError error = MakeCapturedError(CapturedErrorKind::Other, "x");
    CapturedCall call;
    call.error = &error;
    // An inactive library passes errors on.
    EXPECT_TRUE(HandleCapturedException(call));
    // Two ways to ask for the options: this one gives null when there are none, the one below
    // throws.
    EXPECT_EQ(CurrentOptionsOrNull(), nullptr);
    try {
        CurrentZidezoVerOptions();
        // Reached only if nothing was thrown; FAIL() then leaves the test.
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("without activate ZidezoVer"), std::string::npos);
    }
    // Has to be harmless after an activation that failed.
    DeactivateCrashLibrary();
}

TEST(CrashActivation, SafeSectionCallReportsOrRaises) {
    // Without the reporter (the library not started): a critical error.
    try {
        SafeSectionCall([] { throw std::runtime_error("bad"); }, "ECore.Init");
        FAIL();
    } catch (const CriticalError& e) {
        // Step name and message are joined with CRLF, as in the reports, and the original
        // exception is replaced by a CriticalError.
        EXPECT_STREQ(e.what(), "Critical error at: \"ECore.Init\"\r\nError: \"bad\".");
    }
    // An empty message is replaced by a general text.
    EXPECT_EQ(CriticalErrorText("X", ""),
              "Critical error at: \"X\"\r\nError: \"General internal error.\".");
    // Anything that is not an exception object passes unchanged.
    EXPECT_THROW(SafeSectionCall([] { throw 42; }, "EHook.Init"), int);
    // With the reporter: the step ends, the program goes on, the report is written.
    std::vector<std::string> lines;
    SetDebugOutput([&](const std::string& line) { lines.push_back(line); });
    SetInternalReportsAlways(true);
    quorvel::test::TempDir data;
    // Points the user's data folder at the temporary one, so nothing is written to the real home.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    SetInternalReportFolder(data.path().string());
    TZidezoModuleOptions options;
    const auto stream = options.SaveToStream();
    ActivationConfig config;
    config.optionsStream = stream;
    config.installSignalHandlers = false;
    config.captureExceptions = false;
    ASSERT_TRUE(ActivateCrashLibrary(config));
    EXPECT_NO_THROW(SafeSectionCall([] { throw std::runtime_error("bad"); }, "EHook.Init"));
    // Swallowed as well, but without a report: only one output line is expected below.
    EXPECT_NO_THROW(SafeSectionCall([] { throw SilentAbort(); }, "Quiet"));
    // These settings are process-wide. They are put back before the results are checked, so that
    // the ASSERT further down can end the test without leaving them behind.
    DeactivateCrashLibrary();
    SetInternalReportsAlways(false);
    SetInternalReportFolder({});
    SetDebugOutput({});
    unsetenv("XDG_DATA_HOME");
    // The report went to the folder given, not beside the program.
    EXPECT_TRUE(std::filesystem::exists(data / "crash_tests.log"));
    // Its date in the form of mail headers, and the system it ran on with its kernel's release.
    const std::string description = quorvel::test::readFile(data / "crash_tests.log");
    EXPECT_TRUE(std::regex_search(
        description, std::regex("\r\nDate      : (Sun|Mon|Tue|Wed|Thu|Fri|Sat), "
                                "\\d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|"
                                "Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n")))
        << description;
    std::string release = quorvel::test::readFile("/proc/sys/kernel/osrelease");
    // The kernel ends the text with a newline. For "abc\n" the last other character is at index 2,
    // so the text is cut from index 3.
    release.erase(release.find_last_not_of('\n') + 1);
    EXPECT_NE(description.find("\r\nOS        : Linux " + release + " ("), std::string::npos)
        << description;
    // The call stack resolved to unit, routine and line where they are known: this test's body.
    EXPECT_TRUE(std::regex_search(
        description, std::regex("\r\n {12}[0-9A-F]{2} \\$[0-9A-F]{8,} - \\[[0-9A-F]{8,}\\] "
                                "\\S*crash_tests - \\S*crash_handling_test\\.cpp - [^\r]* - "
                                "\\d+\\[\\d+\\]\r\n")))
        << description;
    ASSERT_EQ(lines.size(), 1u); // the silent abort says nothing
    // Only the start is compared, because the address that follows differs between builds and
    // runs.
    EXPECT_EQ(lines[0].rfind("[ERROR] - Section: EHook.Init (Address: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("- Message: \"bad\""), std::string::npos);
}

TEST(CrashErrors, ChannelFailuresAreStoredAndShownOnlyForSending) {
    std::vector<std::string> lines, shown;
    SetDebugOutput([&](const std::string& line) { lines.push_back(line); });
    // Stands for the message box: what arrives here would be shown to the user.
    SetSendProgressNotifier([&](const std::string& m) { shown.push_back(m); });
    SetLibraryError(TZidezoVerErrorCode::eeEmailMAPIError, "no mail");
    EXPECT_EQ(LastLibraryError().code, TZidezoVerErrorCode::eeEmailMAPIError);
    EXPECT_TRUE(shown.empty()); // code 3 is never shown in a box
    SetLibraryError(TZidezoVerErrorCode::eeEmailSMTPError, "no smtp");
    // Still a single entry: the mail error before it was stored and written to the debug output,
    // but not shown.
    EXPECT_EQ(shown, std::vector<std::string>{"no smtp"});
    try {
        throw std::runtime_error("closed");
    } catch (...) {
        // Reads the exception being handled, so it has to be called inside the catch block. The
        // step name goes in front of the message in brackets.
        SetLibraryErrorFromException(TZidezoVerErrorCode::eeShowError, "GUI");
    }
    EXPECT_EQ(LastLibraryError().message, "[GUI] closed");
    try {
        throw 1;
    } catch (...) {
        // A thrown int has no message, so the text is made from the step name alone.
        SetLibraryErrorFromException(TZidezoVerErrorCode::eeLogError, "Console");
    }
    EXPECT_EQ(LastLibraryError().message, "General 'Console' error.");
    ClearLibraryError();
    EXPECT_EQ(LastLibraryError().code, TZidezoVerErrorCode::eeNone);
    ASSERT_FALSE(lines.empty());
    // Clearing the error does not touch the output, so the first line is still that of the first
    // failure.
    EXPECT_EQ(lines[0].rfind("[WARNING] - Code: eeEmailMAPIError - Address: ", 0), 0u);
    EXPECT_NE(lines[0].find("- Message: \"no mail\""), std::string::npos);
    // The callbacks refer to local lists of this test and must not outlive them.
    SetDebugOutput({});
    SetSendProgressNotifier({});
    // An abort inside a step gives neither output nor report.
    // Nor does a socket failure (the network's, not the library's).
    quorvel::test::TempDir folder;
    SetInternalReportFolder(folder.path().string());
    const std::function<void()> raises[] = {[] { throw SilentAbort(); },
                                            [] { throw EZidezoSocketError("refused"); }};
    for (const auto& raise : raises) {
        lines.clear();
        SetDebugOutput([&](const std::string& line) { lines.push_back(line); });
        // Reports are forced on, so the silence checked below comes from the type of the error and
        // not from a setting.
        SetInternalReportsAlways(true);
        try {
            raise();
        } catch (...) {
            // The empty result means that no report was made for the exception being handled.
            EXPECT_EQ(InternalErrorReport("step"), "");
        }
        SetInternalReportsAlways(false);
        SetDebugOutput({});
        EXPECT_TRUE(lines.empty()) << lines.front();
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
    // The temporary folder goes away with this test, so the setting must not keep its path.
    SetInternalReportFolder({});
}

} // namespace
