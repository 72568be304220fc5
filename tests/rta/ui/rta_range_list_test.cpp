// The live analyser's level range list after mode switches, on the virtual card: the user picks a
// mode and opens the range list from the live toolbar at once (the running mode may still be the
// old one) and again once the new mode runs. Each time exactly one entry is ticked, and it is the
// range the listed mode shows.

#include "core/language_texts.h"
#include "live/live_rig.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "rta/rta_engine.h"
#include "rta/ui/rig_analyser.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "rta/ui/through_menu.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRangeListRate = 48000;

bool pumpRangeList(const std::function<bool()>& done) {
    return PollUntil(done, 120s, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

// The range each mode shows, chosen so that no two neighbouring modes share a preset position.
const std::map<int, int> kModeRanges = {{kModeFFT, 20},   {kModeTransfer, 30},
                                        {kModeRta32, 40}, {kModeImpedance, 100},
                                        {kModeMixed, 80}, {kModeImpulse, 30}};

// The seven entries of the list by mode: tags and captions as the user reads them.
struct RangeListEntries {
    std::vector<int> tags;
    std::vector<std::string> captions;
};
RangeListEntries RangeEntries(int mode) {
    if (mode == kModeImpedance)
        return {{10, 20, 50, 70, 100, 150, 200},
                {"10 T930", "20 T930", "50 T930", "70 T930", "100 T930", "150 T930", "200 T930"}};
    if (mode == kModeTransfer || mode == kModeImpulse)
        return {{4, 10, 20, 30, 40, 50, 60},
                {"+/-  4 dB", "+/- 10 dB", "+/- 20 dB", "+/- 30 dB", "+/- 40 dB", "+/- 50 dB",
                 "+/- 60 dB"}};
    return {{5, 10, 20, 40, 60, 80, 100},
            {"  5 dB", " 10 dB", " 20 dB", " 40 dB", " 60 dB", " 80 dB", "100 dB"}};
}

// The Mode menu's entry of each mode.
const std::map<int, const char*> kModeItems = {
    {kModeFFT, "aFFT"},         {kModeTransfer, "aTransfer"},
    {kModeRta32, "RTA32"},      {kModeImpedance, "aImpedanz"},
    {kModeMixed, "aMixedMode"}, {kModeImpulse, "aImpulse"}};

const char* const kRangeEntryItems[] = {"N5dB1", "N10dB1", "N20dB1", "N40dB1",
                                        "N60db", "N80dB",  "N100dB"};

struct OpenedRangeList {
    std::vector<std::string> captions;
    std::vector<int> ticked; // tags of the ticked entries
};

class LiveRangeList : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetRegistryFile((temp.path() / "registry.txt").string());
        std::string file;
        for (int n = 0; n < 1400; ++n)
            file += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(file);
        const std::string ini = (temp / "ZORSettings140.ini").string();
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", kModeFFT);
            f.WriteInteger("RTA", "IMPRange", kModeRanges.at(kModeImpedance));
            f.WriteInteger("RTA", "CombiRange", kModeRanges.at(kModeMixed));
        }
        rig.startFeeder();
        RTAProgramSettings p = RigTransferProgram(kModeRanges.at(kModeTransfer), 1.0);
        p.fftRange = kModeRanges.at(kModeFFT);
        p.bandRange = kModeRanges.at(kModeRta32);
        p.levelChannels = 2;
        w = OpenRigAnalyser(rig, ini, kRangeListRate, p, 1200, 800);
        w->Toolbars().SetToolbarLayout(0); // the live toolbar
    }
    void TearDown() override {
        w.reset();
        rig.stopFeeder();
        while (platform::ProcessMessages()) {
        }
        ClearLanguageTexts();
        platform::SetRegistryFile("");
    }

    static platform::VirtualDeviceSettings device() {
        platform::VirtualDeviceSettings s;
        s.room = platform::VirtualRoom::None;
        s.noiseDb = -90.0;
        return s;
    }

    void ThroughMenu(const char* menu, const std::function<void()>& whileOpen,
                     const char* entryToClick = nullptr) {
        ClickThroughMenu(*w, menu, whileOpen, entryToClick);
    }

    // Opens the range list from `menu` and reads it while it is open.
    OpenedRangeList OpenList(const char* menu = "LiveYrange") {
        TRTAToolbars& t = w->Toolbars();
        OpenedRangeList seen;
        ThroughMenu(menu, [&] {
            for (const char* name : kRangeEntryItems) {
                TTBCustomItem* item = t.Item(name);
                seen.captions.push_back(item->Caption());
                if (item->Checked() && item->Visible()) seen.ticked.push_back(item->Tag());
            }
        });
        return seen;
    }

    // The list shows the entries of `mode` with its range ticked, and nothing else ticked.
    static void ExpectList(const OpenedRangeList& seen, int mode) {
        EXPECT_EQ(seen.captions, RangeEntries(mode).captions) << "mode " << mode;
        EXPECT_EQ(seen.ticked, std::vector<int>{kModeRanges.at(mode)}) << "mode " << mode;
    }

    TempDir temp;
    OwnSets sets;
    CardRig rig{kRangeListRate, device(), 4.0};
    std::unique_ptr<TRTA> w;
};

TEST_F(LiveRangeList, TicksTheShownRangeOnTheFirstOpenAfterAModeSwitch) {
    TRTAEngine& e = w->Engine();
    ASSERT_TRUE(pumpRangeList([&] { return e.RunningMode() == kModeFFT; }));
    int from = kModeFFT;
    for (const int to : {kModeImpedance, kModeFFT, kModeTransfer, kModeMixed, kModeImpulse,
                         kModeRta32, kModeFFT}) {
        SCOPED_TRACE("mode " + std::to_string(from) + " -> " + std::to_string(to));
        w->Toolbars().Item(kModeItems.at(to))->Click();
        if (to != kModeImpulse) {
            // At once: the list is that of whichever mode runs at this moment, ticked for it.
            // Modes with the same entries are told apart by the tick alone.
            const OpenedRangeList now = OpenList();
            const bool asNew = now.captions == RangeEntries(to).captions &&
                               (now.captions != RangeEntries(from).captions ||
                                now.ticked != std::vector<int>{kModeRanges.at(from)});
            ExpectList(now, asNew ? to : from);
        }
        ASSERT_TRUE(pumpRangeList([&] { return e.RunningMode() == to; }));
        if (to != kModeImpulse) ExpectList(OpenList(), to);
        from = to;
    }
}

// The user's way on the label toolbars: a run of switches through the Mode menu, the range list
// opened at once after each, without waiting for anything. Whichever mode's entries the list
// shows, exactly that mode's range is ticked.
TEST_F(LiveRangeList, TicksTheShownRangeAfterEachSwitchThroughTheModeMenu) {
    w->Toolbars().SetToolbarLayout(1);
    TRTAEngine& e = w->Engine();
    ASSERT_TRUE(pumpRangeList([&] { return e.RunningMode() == kModeFFT; }));
    int from = kModeFFT;
    for (const int to : {kModeImpedance, kModeFFT, kModeTransfer, kModeMixed, kModeImpulse,
                         kModeRta32, kModeImpulse, kModeFFT, kModeImpedance, kModeFFT,
                         kModeTransfer, kModeImpedance, kModeMixed}) {
        SCOPED_TRACE("mode " + std::to_string(from) + " -> " + std::to_string(to));
        ThroughMenu(
            "LabModus", [] {}, kModeItems.at(to));
        ASSERT_EQ(e.LiveMode(), to);
        // The impulse view has no range list.
        if (to != kModeImpulse) {
            const OpenedRangeList seen = OpenList("LabyRange");
            std::vector<std::vector<int>> ranges; // the ticks the shown entries allow
            for (const int m : {from, to})
                if (seen.captions == RangeEntries(m).captions)
                    ranges.push_back({kModeRanges.at(m)});
            EXPECT_FALSE(ranges.empty()) << seen.captions.front();
            EXPECT_TRUE(std::find(ranges.begin(), ranges.end(), seen.ticked) != ranges.end())
                << "ticked " << (seen.ticked.empty() ? 0 : seen.ticked.front()) << " in the list "
                << seen.captions.front() << " ... " << seen.captions.back();
        }
        from = to;
    }
}

} // namespace
} // namespace quorvel::test
