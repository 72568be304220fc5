// A microphone correction file chosen in the live analyser's dialog and refused gets a box that
// names the file and says why, as in the transfer-function window.

#include "rta/ui/rig_analyser.h"

#include "core/language_texts.h"
#include "platform/ini.h"
#include "platform/messages/window_messages.h"
#include "platform/registry.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "toolbars/tb_item.h"
#include "traces/mic_correction.h"
#include "traces/program_traces.h"
#include "traces/trace_environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {
// Named, as the test files of a folder are compiled together.
namespace mic_refusal {

// Packs each double as its eight bytes in memory order, with no count or separator between them,
// so six values make a file of 48 bytes.
std::string records(std::initializer_list<double> values) {
    std::string bytes;
    for (const double v : values) {
        char b[8];
        std::memcpy(b, &v, 8);
        bytes.append(b, 8);
    }
    return bytes;
}

TEST(LiveAnalyserMicrophoneCorrection, ARefusedFileSaysWhy) {
    TempDir temp;
    platform::SetRegistryFile((temp.path() / "registry.txt").string());
    LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
    const std::string ini = (temp.path() / "ZORSettings140.ini").string();
    platform::IniFile(ini).WriteInteger("RTA", "Last Mode", 2);
    OwnSets sets;
    TProgramTraces program;
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    // The destructor also runs when an ASSERT leaves the test early, so the handlers set on the
    // shared TraceUi below do not outlast it. Declared after temp, it lets go of the registry file
    // before the directory is destroyed.
    struct Reset {
        TraceUi& ui;
        TraceUi before;
        ~Reset() {
            ui = before;
            platform::SetRegistryFile("");
        }
    } reset{ui, before};
    QWidget area;
    area.resize(1200, 700);
    new QVBoxLayout(&area);
    area.show();
    // Declared after area, so it is destroyed first and takes itself out of its parent, which
    // would otherwise delete it a second time.
    auto rta = std::make_unique<TRTA>(&area, UnityCorrectionOptions(ini, 48000));
    area.layout()->addWidget(rta.get());
    rta->loadSettings();
    rta->show();
    rta->InitRTA();
    struct Row {
        const char* what;
        const char* file;
        std::string bytes;
        int reason;
    };
    // The rows differ in the second value alone: 5 is refused with text 4922, while 48000 gets
    // past that check and is refused with 4924.
    const std::vector<Row> rows{
        {"a sample rate out of range", "rate.qmc", records({0.0, 5.0, 0.0, 100.0, 0.0, 0.0}), 4922},
        {"no closing point", "open.qmc", records({0.0, 48000.0, 0.0, 100.0, 0.0, 0.0}), 4924},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = (temp.path() / r.file).string();
        // The temporary stream closes at the end of this statement, so the whole file is written
        // before the click reads it.
        std::ofstream(file, std::ios::binary) << r.bytes;
        ui.OpenDialog = [file](const FileDialogRequest&) {
            return std::optional<std::string>(file);
        };
        // A new list for each row, so the count below covers one click.
        std::vector<std::string> texts;
        ui.ShowMessage = [&](const std::string& text, const std::string&, MessageIcon) {
            texts.push_back(text);
        };
        const std::string kept = MicCorrection().MicCalInfo.FilePath.Get();
        // "Load microphone correction" of the live analyser's menu.
        rta->Toolbars().Item("LoadMiccorr")->Click();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(file), std::string::npos);
        // An empty text is found in any string, so without this check a missing language text
        // would let the next line pass.
        EXPECT_FALSE(LanguageText(r.reason).empty());
        EXPECT_NE(texts[0].find(LanguageText(r.reason)), std::string::npos);
        // A refusal leaves the path of the correction as it was before the click.
        EXPECT_EQ(MicCorrection().MicCalInfo.FilePath.Get(), kept);
    }
    rta->saveSettingsAndClose();
}

} // namespace mic_refusal
} // namespace quorvel::test
