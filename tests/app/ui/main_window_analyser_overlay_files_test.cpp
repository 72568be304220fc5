// The live analyser's overlay menu lists the overlays loaded before, right under "Load overlay":
// the main window's overlay files in the frequency modes, its impedance overlays in the
// impedance mode; choosing an entry loads that file as the overlay.
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "rta/rta_overlay.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_mru_item.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
// Named, not anonymous: the file may be compiled in a batch with its neighbours.
namespace analyser_overlay_files {

constexpr std::int32_t kLiveFFT = 1;
constexpr std::int32_t kLiveTransfer = 2;
constexpr std::int32_t kLiveImpedance = 7;

class MainWindowAnalyserOverlayFiles : public test::MainWindowFixture {
protected:
    ~MainWindowAnalyserOverlayFiles() override { Overlay().OverlayInfo.DataType = kDataEmpty; }

    // A curve file named `name` in the user's folder.
    std::filesystem::path curveFile(const std::string& name) {
        const std::filesystem::path file = user.dir / name;
        EXPECT_TRUE(writeOverlayCurve(file));
        return file;
    }

    // The entries the overlay menu shows under "Load overlay", in their order.
    static std::vector<TTBCustomItem*> listed(TRTA& rta) {
        TTBCustomItem* load = rta.Toolbars().Item("LoadOverlay");
        if (!load || !load->Parent()) return {};
        TTBCustomItem* menu = load->Parent();
        const int at = menu->IndexOf(load) + 1;
        auto* list = at < menu->Count() ? dynamic_cast<TTBMRUListItem*>(menu->Items(at)) : nullptr;
        if (!list || !list->MRUList()) return {};
        std::vector<TTBCustomItem*> items;
        TTBCustomItem& entries = list->MRUList()->Container();
        for (int k = 0; k < entries.Count(); ++k)
            items.push_back(entries.Items(k));
        return items;
    }

    static bool overlayNamed(TRTA& rta, const std::string& name) {
        return Overlay().OverlayInfo.DataType > 0 &&
               rta.Toolbars().Item("Overlay")->Hint().find(name) != std::string::npos;
    }
};

TEST_F(MainWindowAnalyserOverlayFiles, TheMenuOffersTheOverlaysLoadedBeforeByMode) {
    auto w = open();
    settle(*w);
    w->ModeAction(kModeAnalyser)->trigger();
    TRTA* rta = activeAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    ASSERT_TRUE(rta->setMode(kLiveFFT));
    EXPECT_TRUE(listed(*rta).empty());

    // Two overlays loaded through the menu's file dialog, the second one last.
    for (const char* name : {"first_speaker.QLD", "second_speaker.QLD"}) {
        const std::filesystem::path file = curveFile(name);
        GetTraceUi().OpenDialog = [file](const FileDialogRequest&) -> std::optional<std::string> {
            return file.string();
        };
        rta->Toolbars().Item("LoadOverlay")->Click();
        GetTraceUi().OpenDialog = nullptr;
    }
    ASSERT_TRUE(overlayNamed(*rta, "second_speaker"));
    std::vector<TTBCustomItem*> items = listed(*rta);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NE(items[0]->Caption().find("second_speaker"), std::string::npos) << items[0]->Caption();
    EXPECT_NE(items[1]->Caption().find("first_speaker"), std::string::npos) << items[1]->Caption();

    // The older entry loads its file again.
    items[1]->Click();
    EXPECT_TRUE(overlayNamed(*rta, "first_speaker")) << rta->Toolbars().Item("Overlay")->Hint();

    // The impedance mode lists its own overlays (none loaded yet); the other modes the files.
    ASSERT_TRUE(rta->setMode(kLiveImpedance));
    EXPECT_TRUE(listed(*rta).empty());
    ASSERT_TRUE(rta->setMode(kLiveTransfer));
    EXPECT_EQ(listed(*rta).size(), 2u);
}

} // namespace analyser_overlay_files
} // namespace quorvel
