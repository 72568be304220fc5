// The live analyser opened again after a visit to another window or a settings page: its graph
// has the keys (the generator keys and the latches work at once, a click on the graph takes the
// keys back from the value box), "Lock the cursor on the peak" shows the stored lock, and after
// a change of the language its items speak the new one while the overlay items still name the
// overlay loaded before.
#include "app/settings_pages.h"
#include "audio/output_signal.h"
#include "core/language_texts.h"
#include "core/ui/set_options_page.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "platform/ini.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/tb_item.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"

#include <QSpinBox>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

class MainWindowAnalyserReopen : public test::MainWindowFixture {
protected:
    MainWindowAnalyserReopen() {
        // Leaving a settings page opens the live analyser again.
        settings.Allgemein.StartUp = 3;
    }

    // The analyser that opened, once it runs; its transfer mode with a curve to latch when
    // `transfer` is set. The focus is left where the opening put it.
    static TRTA* analyserOpened(TZORMAT& w, bool transfer) {
        TRTA* rta = activeAnalyser(w);
        if (!rta || !transfer) return rta;
        if (LiveAnalyserMode(rta) != 2 && !rta->setMode(2)) return nullptr;
        const bool running = waitFor(
            [&] {
                const auto points = rta->TransferPoints();
                return !points.empty() && points[0].freq > 0.0;
            },
            60000);
        return running ? rta : nullptr;
    }

    struct Reopening {
        const char* way;
        std::function<void(TZORMAT&)> leaveAndComeBack;
    };
    static std::vector<Reopening> reopenings() {
        return {
            {"a switch to the transfer-function window and back",
             [](TZORMAT& w) {
                 w.ModeAction(kModeTransfer)->trigger();
                 w.ModeAction(kModeAnalyser)->trigger();
             }},
            // The start mode comes back by itself when the page is left.
            {"a settings page",
             [](TZORMAT& w) {
                 w.PageAction(kOptionsSettingsPage)->trigger();
                 w.smExitClick();
             }},
        };
    }

    // X hands a key to the focus widget, or to the active window when none has the focus.
    static QWidget* keyTarget(TZORMAT& w) {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus : &w;
    }
};

TEST_F(MainWindowAnalyserReopen, TheGraphHasTheGeneratorKeysAndTheLatches) {
    auto w = open();
    settle(*w);
    w->ModeAction(kModeAnalyser)->trigger();
    ASSERT_NE(analyserOpened(*w, true), nullptr);
    int digit = 5;
    for (const Reopening& r : reopenings()) {
        SCOPED_TRACE(r.way);
        r.leaveAndComeBack(*w);
        TRTA* rta = analyserOpened(*w, true);
        ASSERT_NE(rta, nullptr);
        QSpinBox* box = rta->Toolbars().WertEdit;
        ASSERT_NE(box, nullptr);
        const int boxValue = box->value();

        // G starts the generator, Up and Down step its level.
        ASSERT_TRUE(IsOutputMuted());
        QTest::keyClick(keyTarget(*w), Qt::Key_G);
        EXPECT_FALSE(IsOutputMuted()) << "G starts the generator";
        const int level = w->seVol->value();
        QTest::keyClick(keyTarget(*w), Qt::Key_Down);
        EXPECT_EQ(w->seVol->value(), level - 1);
        QTest::keyClick(keyTarget(*w), Qt::Key_Up);
        EXPECT_EQ(w->seVol->value(), level);
        QTest::keyClick(keyTarget(*w), Qt::Key_G);
        EXPECT_TRUE(IsOutputMuted()) << "G stops it again";
        EXPECT_EQ(box->value(), boxValue) << "the value box is left alone";

        // Shift+digit latches the curve into a quick trace through the name box.
        ++digit;
        TMemTrace* trace = rta->Traces().MemTrace(digit);
        ASSERT_NE(trace, nullptr);
        ASSERT_EQ(trace->GetState(), 0);
        QTimer::singleShot(0, [] { acceptNameBox(); });
        test::ShiftDigitClick(keyTarget(*w), digit);
        EXPECT_TRUE(waitFor([&] { return trace->GetState() != 0; }, 60000)) << digit;
        ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); }, 60000));
        // The window manager gives the main window the keys again once the box is gone.
        QApplication::setActiveWindow(w.get());

        // A click into the value box gives it the keys; a click on the graph takes them back.
        QTest::mouseClick(box, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == box; }));
        QTest::mouseClick(rta->malen, Qt::LeftButton, Qt::NoModifier, rta->malen->rect().center());
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == rta->malen; }));
        QTest::keyClick(keyTarget(*w), Qt::Key_G);
        EXPECT_FALSE(IsOutputMuted()) << "G after a click on the graph";
        if (!IsOutputMuted()) w->ToggleGenerator(false);
    }
}

// The lock is kept for the FFT and for the transfer function each; opened again, the analyser
// shows it checked while it is on, and one click switches it off.
TEST_F(MainWindowAnalyserReopen, TheCursorOnThePeakShowsTheStoredLock) {
    auto w = open();
    settle(*w);
    for (const std::int32_t mode : {1, 2}) {
        SCOPED_TRACE("live mode " + std::to_string(mode));
        // The analyser opens in the mode it ran last.
        w->CloseCurrentMode();
        platform::IniFile(mainFile().string()).WriteInteger("RTA", "Last Mode", mode);
        w->ModeAction(kModeAnalyser)->trigger();
        TRTA* rta = analyserOpened(*w, false);
        ASSERT_NE(rta, nullptr);
        ASSERT_EQ(LiveAnalyserMode(rta), mode);
        TTBCustomItem* lock = rta->Toolbars().Item("FestAufPeak");
        ASSERT_NE(lock, nullptr);
        ASSERT_FALSE(lock->Checked());
        lock->Click();
        ASSERT_TRUE(lock->Checked());
        for (const bool on : {true, false}) {
            for (const Reopening& r : reopenings()) {
                SCOPED_TRACE(r.way);
                r.leaveAndComeBack(*w);
                rta = analyserOpened(*w, false);
                ASSERT_NE(rta, nullptr);
                ASSERT_EQ(LiveAnalyserMode(rta), mode);
                EXPECT_EQ(rta->Traces().CursorOnPeakLasting(), on) << "the stored lock";
                lock = rta->Toolbars().Item("FestAufPeak");
                ASSERT_NE(lock, nullptr);
                EXPECT_EQ(lock->Checked(), on);
            }
            lock->Click();
            EXPECT_EQ(rta->Traces().CursorOnPeakLasting(), !on);
            EXPECT_EQ(lock->Checked(), !on);
        }
    }
}

class MainWindowAnalyserLanguage : public test::MainWindowFixture {
protected:
    MainWindowAnalyserLanguage() {
        // Leaving a settings page opens the live analyser again.
        settings.Allgemein.StartUp = 3;
        for (const char* name : {"English.qllf", "Deutsch.qllf"})
            std::filesystem::copy_file(std::filesystem::path(QUORVEL_SOURCE_DIR) / "lang" / name,
                                       lang() / name,
                                       std::filesystem::copy_options::overwrite_existing);
    }
    ~MainWindowAnalyserLanguage() override { Overlay().OverlayInfo.DataType = kDataEmpty; }

    std::filesystem::path lang() const { return user.programFolder() / "lang"; }

    // Chooses `file` on the options page and leaves the page; the analyser opens again.
    static TRTA* changeLanguage(TZORMAT& w, const std::filesystem::path& file) {
        if (!w.OpenSettingsPage(kOptionsSettingsPage)) return nullptr;
        auto* page = w.LeftArea()->findChild<TSetoptions*>();
        if (!page) return nullptr;
        page->chooseLanguage = [file](const std::string&) { return file.string(); };
        QTest::mouseClick(page->pChangeLanguage, Qt::LeftButton);
        w.aSaveSetupExecute();
        if (!waitFor([&] { return w.CurrentWindow() != kOptionsSettingsPage; })) return nullptr;
        return activeAnalyser(w);
    }
};

TEST_F(MainWindowAnalyserLanguage, TheOverlayItemsStillNameTheLoadedOverlay) {
    auto w = open();
    settle(*w);
    w->ModeAction(kModeAnalyser)->trigger();
    TRTA* rta = activeAnalyser(*w);
    ASSERT_NE(rta, nullptr);

    // An overlay curve loaded through the overlay menu's file dialog.
    const std::filesystem::path file = user.dir / "speaker.QLD";
    ASSERT_TRUE(writeOverlayCurve(file));
    GetTraceUi().OpenDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
        return file.string();
    };
    rta->Toolbars().Item("LoadOverlay")->Click();
    GetTraceUi().OpenDialog = nullptr;
    ASSERT_GT(Overlay().OverlayInfo.DataType, 0);
    const auto named = [](TRTA& r, const char* item) {
        return r.Toolbars().Item(item)->Hint().find("speaker") != std::string::npos;
    };
    ASSERT_TRUE(named(*rta, "Overlay"));

    for (const char* language : {"Deutsch.qllf", "English.qllf"}) {
        SCOPED_TRACE(language);
        rta = changeLanguage(*w, lang() / language);
        ASSERT_NE(rta, nullptr);
        // The new language is on the items.
        EXPECT_EQ(rta->Toolbars().Item("LoadOverlay")->Caption(), LanguageText(179));
        for (const char* item : {"Overlay", "smooth1", "LiveOverGlaettung"}) {
            EXPECT_TRUE(named(*rta, item)) << item << ": " << rta->Toolbars().Item(item)->Hint();
            // The smoothing it names is in the new language's words.
            EXPECT_NE(rta->Toolbars().Item(item)->Hint().find(LanguageText(160)), std::string::npos)
                << item;
        }
    }
}

} // namespace
} // namespace quorvel
