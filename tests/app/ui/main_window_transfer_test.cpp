// The transfer-function window in the main window, as a user meets it over several starts.
#include "app/mode_switching.h"
#include "app/quick_traces.h"
#include "core/mru_list.h"
#include "main_window_fixture.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_mru_item.h"
#include "traces/mem_trace.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_mode.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

const std::string kTransferCurve =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/saved_smoothed.qld";

class MainWindowTransfer : public test::MainWindowFixture {
protected:
    MainWindowTransfer() : started_(fs::current_path()) {
        // The program is started from some folder that is not its data folder.
        fs::create_directories(user.dir / "started here");
        fs::current_path(user.dir / "started here");
    }
    ~MainWindowTransfer() override { fs::current_path(started_); }

    // The window as the program makes it: no data folder given, so the program's own is used.
    std::unique_ptr<TZORMAT> openAsProgram() {
        MainWindowAudio audio;
        audio.devices = devices.get();
        MainStartupOptions options = test::TestMainOptions(user, settings, dataDir(), cwd());
        options.settings.dataDir.clear();
        auto w = std::make_unique<TZORMAT>(std::move(options), nullptr, audio);
        w->show();
        QApplication::setActiveWindow(w.get());
        return w;
    }
    // The transfer-function window, opened by its mode action.
    static TFFTDISPLAY* openTransfer(TZORMAT& w) {
        w.ModeAction(kModeTransfer)->trigger();
        if (w.CurrentWindow() != kModeTransfer) return nullptr;
        auto* mode = dynamic_cast<TTransferMode*>(w.Modes().Window());
        return mode ? mode->Display() : nullptr;
    }
    // A curve chosen from the recent spectra, as the user loads one.
    static void loadRecent(TZORMAT& w, TFFTDISPLAY& display) {
        TTBMRUList& list = w.Startup().MruLists().FFTFiles;
        list.Add(kTransferCurve);
        TTBMRUListMenu* menu = w.RecentFilesMenu(list);
        ASSERT_NE(menu, nullptr);
        const int before = display.CurveCount();
        menu->Container().Items(0)->Click();
        ASSERT_TRUE(waitFor([&] { return display.CurveCount() > before; }));
        ASSERT_TRUE(display.Data().MainShown);
    }

private:
    fs::path started_;
};

TEST_F(MainWindowTransfer, AQuickTraceAssignedInTheWindowIsBackAfterARestart) {
    {
        auto w = openAsProgram();
        settle(*w);
        TFFTDISPLAY* display = openTransfer(*w);
        ASSERT_NE(display, nullptr);
        loadRecent(*w, *display);
        // A click on the empty third button takes the shown curve.
        display->MB[2]->Click();
        ASSERT_NE(display->QuickTrace(3), nullptr);
        ASSERT_GT(display->QuickTrace(3)->GetState(), 0);
    }
    EXPECT_TRUE(fs::exists(dataDir() / "TraceLatch" / "TransMem3.QLD"));
    settings = TGlobalSettings{};
    auto w = openAsProgram();
    settle(*w);
    TFFTDISPLAY* display = openTransfer(*w);
    ASSERT_NE(display, nullptr);
    TMemTrace* back = display->QuickTrace(3);
    ASSERT_NE(back, nullptr);
    EXPECT_GT(back->GetState(), 0);
}

} // namespace
} // namespace quorvel
