// The live analyser's header in the main window on the virtual card: the curves it saves and the
// information form of the save give the input resolution the driver captures with.
#include "app/audio_driver_control.h"
#include "app/ui/main_window.h"
#include "main_window_fixture.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/trace_environment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The 32-bit little-endian number at `offset` of a file, read without the program's readers.
std::int32_t fileInt32(const fs::path& file, std::size_t offset) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    if (!in) return -1;
    return static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                     std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
}

// Where a measurement header keeps the input resolution in bits.
constexpr std::size_t kResolutionOffset = 537;

class MainWindowLiveHeader : public test::MainWindowFixture {
protected:
    ~MainWindowLiveHeader() override {
        GetTraceUi() = traceUi_;
        GetTraceSettings().ShowInfoOnSave = infoOnSave_;
    }

private:
    TraceUi traceUi_ = GetTraceUi();
    bool infoOnSave_ = GetTraceSettings().ShowInfoOnSave;
};

TEST_F(MainWindowLiveHeader, SavedCurvesAndTheirInformationGiveTheDriversResolution) {
    for (const std::int32_t bits : {16, 24}) {
        SCOPED_TRACE(bits);
        settings = TGlobalSettings{};
        // The live analyser opens at start in its transfer mode; the wave driver captures with
        // `bits`.
        writeIni("[Allgemein]\nStartUp=3\n[RTA]\nLast Mode=2\n");
        test::writeFile(audioFile(),
                        "[Common]\nAudio Mode=0\n[WAVE]\nRes In=" + std::to_string(bits) + "\n");
        auto w = open();
        ASSERT_EQ(settings.AudioDriver, kAudioDriverWave) << logText();
        ASSERT_EQ(w->Audio()->InputResolution(), bits);
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeAnalyser; }, 60000));
        auto* rta = qobject_cast<TRTA*>(FindLiveAnalyser(w->LeftArea()));
        ASSERT_NE(rta, nullptr);

        // The live curve saved; the information form of the save shows the resolution too.
        std::int32_t shown = -1;
        GetTraceSettings().ShowInfoOnSave = true;
        GetTraceUi().ShowFileInfo = [&](TMessInfo& header, const std::string&) {
            shown = header.Resolution;
        };
        const fs::path file = dataDir() / ("live" + std::to_string(bits) + ".QLD");
        GetTraceUi().SaveDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
            return file.string();
        };
        TTBCustomItem* save = rta->Toolbars().Item("Saveit");
        ASSERT_NE(save, nullptr);
        save->Click();
        ASSERT_TRUE(fs::exists(file)) << logText();
        EXPECT_EQ(shown, bits);
        EXPECT_EQ(fileInt32(file, kResolutionOffset), bits);
    }
}

} // namespace
} // namespace quorvel
