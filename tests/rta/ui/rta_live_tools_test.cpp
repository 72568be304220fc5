// The live analyser's readouts and files on a running window: the THD line of a tone with a
// second harmonic, the delta band in the header's left column, the side panel's period, the band
// cursor's line, the CSV export with hold and generator given back, and the CSV import into a
// memory trace.

#include "audio/output_signal.h"
#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/message_box.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/paint_box32.h"
#include "graphics/ui/qt_text_renderer.h"
#include "live/live_rig.h"
#include "live/tone_driver.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/qt/virtual_keys.h"
#include "rta/rta_engine.h"
#include "rta/rta_export.h"
#include "rta/ui/rig_analyser.h"
#include "rta/ui/rta_display_options.h"
#include "rta/ui/rta_files.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_impulse_view.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "rta/ui/through_menu.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/cursor_state.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/mic_correction.h"
#include "traces/trace_csv.h"
#include "traces/trace_environment.h"
#include "traces/ui/state_info_display.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    return PollUntil(done, limit, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

class LiveTools : public ::testing::Test {
protected:
    void SetUp() override {
        ini = (temp / "ZORSettings140.ini").string();
        GlobalSettings().Einstellung.IsFastPC = true;
        GlobalSettings().RTA.THDOrder = 5;
        std::string texts;
        for (int n = 0; n < kLanguageTextCount; ++n)
            texts += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(texts);
    }
    void TearDown() override { ClearLanguageTexts(); }
    std::unique_ptr<TRTA> Open(int lastMode, int channels,
                               std::function<void(LiveSettings&)> live = {}) {
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", lastMode);
        }
        RTAOpenOptions o;
        o.settingsFile = ini;
        o.sampleRate = 48000;
        o.live = [live](LiveSettings& s) {
            if (live) live(s);
            s.ReadBackoffMs = 2;
            s.PacingSpeed = 4.0;
            s.LiveChannelSelect = 3;
            s.UpdateSpeedMs = 50;
        };
        RTAProgramSettings p;
        p.windowFFT = 2;
        p.windowBand = 2;
        p.levelChannels = channels;
        p.corr10.assign(12, 1.0);
        p.corr15.assign(17, 1.0);
        p.corr32.assign(34, 1.0);
        o.program = p;
        auto w = std::make_unique<TRTA>(nullptr, o);
        w->resize(1000, 800);
        w->show();
        w->loadSettings();
        w->InitRTA();
        return w;
    }
    // The impulse view takes blocks of 8192 samples, one average.
    void ImpulseBlocksOf8192() {
        platform::IniFile f(ini);
        f.WriteInteger("RTAIR", "SIZE", 8192);
        f.WriteInteger("RTAIR", "AV", 1);
    }
    void Frames(TRTA& w, int n) {
        const auto f = w.FramesPainted();
        ASSERT_TRUE(PumpUntil([&] { return w.FramesPainted() > f + n; }, 60s));
    }
    TempDir temp;
    std::string ini;
};

TEST_F(LiveTools, THDLineAndDeltaBandOfTheFFTMode) {
    // A 1 kHz tone with its second harmonic at 10 %: THD = 100·0.1/√1.01 = 9.95 %.
    ToneDriver tone(48000, 1000.0, 0.2, 4.0, 0.1);
    {
        // The generator's frequency is the fundamental the THD is measured at.
        TSinus& s = SignalSettings();
        s.Frequency = 1000;
    }
    auto w = Open(kModeFFT, 3);
    ASSERT_EQ(w->Engine().LiveMode(), kModeFFT);
    ASSERT_TRUE(PumpUntil([&] { return LineAverages(*w, 1) > 10; }));
    TTBCustomItem* thd = w->Toolbars().Item("aTHD");
    ASSERT_NE(thd, nullptr);
    thd->Click();
    ASSERT_TRUE(w->Readouts().THDShown());
    // The harmonics are read with the Hann window.
    EXPECT_EQ(w->Traces().WindowType(), 2);
    EXPECT_TRUE(w->Toolbars().Item("hann2")->Checked());
    ASSERT_TRUE(PumpUntil([&] { return LineAverages(*w, 1) > 10; }));
    Frames(*w, 3);
    EXPECT_NEAR(w->Readouts().THDMeasurement(), 100.0 * 0.1 / std::sqrt(1.01), 1.0);
    EXPECT_NEAR(w->Readouts().THDReference(), w->Readouts().THDMeasurement(), 0.01);
    EXPECT_EQ(w->Readouts().Bottom().substr(0, 11), "THD (REF): ");
    thd->Click();
    EXPECT_FALSE(w->Readouts().THDShown());

    // The cursor readout on, the delta reference taken at 1 kHz, the cursor moved to 2 kHz.
    ProgramCursor().SelectedTrace = 0;
    ProgramCursor().CursorRecord.Frequency = 1000.0;
    w->handleKey('C', 0);
    Frames(*w, 2);
    const double reference = ProgramCursor().CursorRecord.Frequency;
    ASSERT_GT(reference, 900.0);
    w->handleKey('D', 0);
    EXPECT_DOUBLE_EQ(w->Readouts().DeltaReference(), reference);
    ProgramCursor().CursorRecord.Frequency = 2000.0;
    Frames(*w, 2);
    const LeftColumn& left = w->Readouts().Left();
    EXPECT_EQ(left.top.substr(0, 6), "T453: ");
    EXPECT_FALSE(left.middle.empty());
    EXPECT_GT(w->Readouts().Band().bandwidth, 500.0);
    // The side panel shows the period of the cursor frequency.
    const double f = ProgramCursor().CursorRecord.Frequency;
    EXPECT_EQ(w->RTAFrame->lPer->text().toStdString(), w->Readouts().Side().period);
    EXPECT_NEAR(1e6 / f, 500.0, 30.0);
    // Nothing is compared outside the transfer mode: the stored trace's fields show dashes in
    // the panel's text colour, that of the wavelength beside them.
    TRTAFrame& frame = *w->RTAFrame;
    const auto textColour = [](const QLabel* l) {
        return l->palette().color(QPalette::WindowText);
    };
    EXPECT_EQ(frame.LPMem->text(), "---");
    EXPECT_EQ(textColour(frame.LPMem), textColour(frame.lWL));
    // The delta readout off: the left column is cleared.
    w->handleKey('D', 0);
    Frames(*w, 2);
    EXPECT_EQ(w->Readouts().Left(), LeftColumn{});
    // The transfer mode compares: its phase field takes the memory colour again.
    ASSERT_TRUE(w->setMode(kModeTransfer));
    ASSERT_TRUE(PumpUntil([&] { return w->Engine().RunningMode() == kModeTransfer; }));
    Frames(*w, 3);
    EXPECT_NE(textColour(frame.LPMem), textColour(frame.lWL));
}

// Ticking THD in the FFT mode puts the THD line into the header strip at once: what the strip
// shows after the next passes is what it shows when drawn afresh from the header's texts.
TEST_F(LiveTools, TheTHDLineReachesTheHeaderStripWithoutAnotherRepaint) {
    InstallQtBitmapTextRenderer(); // the program's text renderer, as the main window sets it
    ToneDriver tone(48000, 1000.0, 0.2, 4.0, 0.1);
    SignalSettings().Frequency = 1000;
    auto w = Open(kModeFFT, 3);
    ASSERT_EQ(w->Engine().LiveMode(), kModeFFT);
    ASSERT_TRUE(PumpUntil([&] { return LineAverages(*w, 1) > 10; }));
    Frames(*w, 3);
    const QImage before = w->pbTopN->grab().toImage();
    TTBCustomItem* thd = w->Toolbars().Item("aTHD");
    ASSERT_NE(thd, nullptr);
    thd->Click();
    ASSERT_TRUE(thd->Checked());
    ASSERT_TRUE(PumpUntil([&] { return w->Readouts().Bottom().rfind("THD (REF): ", 0) == 0; }));
    Frames(*w, 3);
    // No events between the two pictures: the header's texts are the same for both.
    const QImage shown = w->pbTopN->grab().toImage();
    w->pbTopN->Invalidate();
    const QImage fresh = w->pbTopN->grab().toImage();
    ASSERT_NE(fresh, before); // the THD line changes the strip
    EXPECT_EQ(shown, fresh);
    thd->Click();
}

TEST_F(LiveTools, FreezeTriggerHoldsTheDisplayWhenTheCurveExceedsItsLevel) {
    ToneDriver tone(48000, 1000.0, 0.2, 4.0);
    auto w = Open(kModeFFT, 2);
    ASSERT_EQ(w->Engine().LiveMode(), kModeFFT);
    // The analyser opens with the trigger off.
    EXPECT_TRUE(w->Toolbars().Item("OFF1")->Checked());
    EXPECT_EQ(w->Readouts().TriggerLevel(), 0.0);
    ASSERT_TRUE(PumpUntil([&] { return LineAverages(*w, 1) > 10; }));
    Frames(*w, 2);
    ASSERT_FALSE(w->Engine().Data().Held());
    const double reference = w->Engine().Data().MessInfo().RefLevel;
    TTBCustomItem* item = w->Toolbars().Item("N20dB4");
    ASSERT_NE(item, nullptr);
    item->Click();
    EXPECT_TRUE(item->Checked());
    EXPECT_FALSE(w->Toolbars().Item("OFF1")->Checked());
    EXPECT_NEAR(w->Readouts().TriggerLevel(), 0.1 * (reference > 0.0 ? reference : 1.0), 1e-12);
    // A curve above the level holds the display.
    ASSERT_GT(w->Spectra().LevelMaximum(), w->Readouts().TriggerLevel());
    EXPECT_TRUE(PumpUntil([&] { return w->Engine().Data().Held(); }, 30s));
    EXPECT_TRUE(w->Fest->isChecked());
    w->Toolbars().Item("OFF1")->Click();
    EXPECT_EQ(w->Readouts().TriggerLevel(), 0.0);
}

// A click on the graph puts the frequency cursor where the user clicked and the shared cursor
// painter draws it: the curve's name and readout beside the cursor, in the cursor text colour
// (which nothing else on the graph uses), and its readout text as the header's bottom line. The
// band modes keep their band cursor, whose line is the band's readout, without a frequency
// readout on the graph.
TEST_F(LiveTools, ClickedCursorIsDrawnWithTheSharedReadoutInEachMode) {
    ToneDriver tone(48000, 1000.0, 0.2, 4.0);
    ProgramCursor().SelectedTrace = 0;
    for (const int mode : {kModeFFT, kModeTransfer, kModeMixed, kModeRta10}) {
        SCOPED_TRACE(mode);
        auto w = Open(mode, 2);
        ASSERT_EQ(w->Engine().LiveMode(), mode);
        const bool bands = mode == kModeRta10;
        // The cursor goes only where the live lines have their frequencies.
        ASSERT_TRUE(PumpUntil([&] {
            std::array<TLiveTransferLine, kLiveLines> lines;
            return bands ? w->LastBandLevels().size() > 4
                         : w->Engine().CopyLines(lines, 100) && lines[1].freq > 0.0;
        }));
        Frames(*w, 4);
        const int x = w->FrequencyAxis().X(1000.0);
        QTest::mouseClick(w->malen, Qt::LeftButton, {}, QPoint(x, w->malen->height() / 4));
        Frames(*w, 3);

        const CursorReadout r = ProgramCursor().CursorRecord;
        const std::string& bottom = w->Readouts().Bottom();
        const QImage& shot = w->ComposeBitmap();
        const QRgb textColour = w->SchemeColour(14).rgb();
        const int cursorX = w->FrequencyAxis().X(r.Frequency);
        // The mixed view's spectrogram below its spectrum takes colours of every kind.
        const int rows = mode == kModeMixed ? w->Layout().upperHeight : shot.height();
        int beside = 0, elsewhere = 0;
        for (int py = 0; py < rows; ++py)
            for (int px = 0; px < shot.width(); ++px)
                if ((shot.pixel(px, py) | 0xFF000000u) == (textColour | 0xFF000000u))
                    ++(std::abs(px - cursorX) <= 300 ? beside : elsewhere);
        if (bands) {
            EXPECT_GT(w->Engine().Cursor().band, 0);
            EXPECT_NE(bottom.find(" T861:"), std::string::npos) << bottom;
            EXPECT_EQ(beside + elsewhere, 0);
            continue;
        }
        EXPECT_NEAR(r.Frequency, 1000.0, 100.0);
        // The text is antialiased: only the cores of its strokes have the colour itself.
        EXPECT_GT(beside, 5);
        EXPECT_EQ(elsewhere, 0);
        const std::string level = FormatFrequencyShort(r.Frequency) + " " +
                                  platform::FormatNumber(r.Level + r.LevelOffset, 4, 1) + "dB";
        if (mode == kModeFFT) {
            // The measurement input alone: its label before the frequency and level.
            EXPECT_EQ(bottom, "T861: " + level);
        } else if (mode == kModeMixed) {
            // The spectrum above the spectrogram: frequency and level.
            EXPECT_EQ(bottom, level);
            // The spectrogram marks the cursor's row and writes its frequency at the right
            // edge on the paint box's colour: one block of rows, a text line high.
            const QRgb paintBox = w->SchemeColour(23).rgb() | 0xFF000000u;
            std::vector<int> rows;
            for (int py = w->Layout().boxBottom; py < shot.height(); ++py)
                if ((shot.pixel(shot.width() - 1, py) | 0xFF000000u) == paintBox)
                    rows.push_back(py);
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.back() - rows.front() + 1, static_cast<int>(rows.size()));
            EXPECT_GE(rows.size(), 8u);
        } else {
            // The split view: frequency, level and phase in whole degrees.
            EXPECT_EQ(bottom.substr(0, level.size() + 2), level + "  ") << bottom;
            EXPECT_NE(bottom.find("\xC2\xB0"), std::string::npos) << bottom;
        }
    }
}

TEST_F(LiveTools, ImpedanceCursorReadsTheOhmsAndPhaseOfTheCurve) {
    constexpr int kRate = 48000;
    constexpr double kGainDb = -6.0;
    platform::VirtualDeviceSettings device;
    device.delayMs = 0.0;
    device.gainDb = kGainDb;
    device.room = platform::VirtualRoom::None;
    device.noiseDb = -90.0;
    CardRig rig(kRate, device, 4.0);
    rig.startFeeder();
    const LiveSettings card = rig.settings();
    ProgramCursor().SelectedTrace = 0;
    auto w = Open(kModeTransfer, 2, [card](LiveSettings& s) { s = card; });
    ASSERT_TRUE(w->setMode(kModeImpedance));
    ASSERT_TRUE(PumpUntil([&] { return w->Engine().RunningMode() == kModeImpedance; }));
    ASSERT_TRUE(PumpUntil([&] {
        std::array<TLiveTransferLine, kLiveLines> lines;
        return w->Engine().CopyLines(lines, 100) && lines[1].freq > 0.0;
    }));
    Frames(*w, 6);
    const int x = w->FrequencyAxis().X(1000.0);
    QTest::mouseClick(w->malen, Qt::LeftButton, {}, QPoint(x, w->malen->height() / 4));
    Frames(*w, 3);

    // The device passes g = 10^(-6/20) of the reference: over the 10-ohm series resistor the
    // impedance is Z = g / (1 - g) x 10 ohms, real.
    const CursorReadout r = ProgramCursor().CursorRecord;
    const double g = std::pow(10.0, kGainDb / 20.0);
    EXPECT_NEAR(r.Frequency, 1000.0, 100.0);
    EXPECT_NEAR(r.Level, g / (1.0 - g) * 10.0, 0.05);
    EXPECT_NEAR(r.Value, 0.0, 1.0);
    // The bottom line: frequency, ohms and phase.
    const std::string& bottom = w->Readouts().Bottom();
    const std::string ohms =
        FormatFrequencyShort(r.Frequency) + " " + platform::FormatNumber(r.Level, 4, 1) + "R  ";
    EXPECT_EQ(bottom.substr(0, ohms.size()), ohms) << bottom;
    EXPECT_NE(bottom.find("\xC2\xB0"), std::string::npos) << bottom;
    // The cursor's text stands beside the cursor and nowhere else.
    const QImage& shot = w->ComposeBitmap();
    const QRgb textColour = w->SchemeColour(14).rgb();
    const int cursorX = w->FrequencyAxis().X(r.Frequency);
    int beside = 0, elsewhere = 0;
    for (int py = 0; py < shot.height(); ++py)
        for (int px = 0; px < shot.width(); ++px)
            if ((shot.pixel(px, py) | 0xFF000000u) == (textColour | 0xFF000000u))
                ++(std::abs(px - cursorX) <= 300 ? beside : elsewhere);
    EXPECT_GT(beside, 5);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(LiveTools, BandCursorLineOfBothInputs) {
    ToneDriver tone(48000, 1000.0, 0.2, 4.0);
    auto w = Open(kModeRta10, 3);
    ASSERT_EQ(w->Engine().LiveMode(), kModeRta10);
    ASSERT_TRUE(PumpUntil([&] { return w->LastBandLevels().size() > 4; }));
    // C puts the band cursor in the middle of the bands.
    w->handleKey('C', 0);
    ASSERT_GT(w->Engine().Cursor().band, 0);
    Frames(*w, 3);
    const std::string& line = w->Readouts().Bottom();
    // "<band> T860 <ref>dB T861:<mic>dB D:<diff>dB": both inputs carry the same tone.
    EXPECT_NE(line.find(" T860 "), std::string::npos) << line;
    EXPECT_NE(line.find(" T861:"), std::string::npos) << line;
    // The two inputs' averages may differ by a block: their difference is near 0 dB.
    const auto d = line.find(" D:");
    ASSERT_NE(d, std::string::npos) << line;
    EXPECT_NEAR(std::stod(line.substr(d + 3)), 0.0, 0.5) << line;
}

// "To the peak" in a band mode puts the band cursor on the band of the tone, and that band's bar
// is drawn in the cursor's colour, no other.
TEST_F(LiveTools, ToThePeakPutsTheBandCursorOnTheLoudestBand) {
    ToneDriver tone(48000, 1000.0, 0.2, 4.0);
    auto w = Open(kModeRta10, 2);
    ASSERT_EQ(w->Engine().LiveMode(), kModeRta10);
    ASSERT_TRUE(PumpUntil([&] { return w->LastBandLevels().size() > 4; }));
    ASSERT_EQ(w->Engine().Cursor().band, 0);
    const QRgb cursorColour = w->SchemeColour(7).rgb();
    const QRgb barColour = w->SchemeColour(2).rgb();
    ASSERT_NE(cursorColour, barColour);
    w->Toolbars().Item("AufPeak")->Click();
    Frames(*w, 3);
    const std::int32_t k = w->Engine().Cursor().band;
    ASSERT_GT(k, 0);
    const RTABand& band = w->Engine().Bands()[static_cast<std::size_t>(k - 1)];
    EXPECT_NEAR(band.centre, 1000.0, 1.0);
    // The bottom row of the bars: the cursor's band in its colour, every other bar in the input's.
    const QImage frame = w->ComposeBitmap();
    const int y = frame.height() - 2;
    int inBand = 0, elsewhere = 0;
    for (int x = 0; x < frame.width(); ++x) {
        const QRgb p = frame.pixel(x, y);
        const bool inside = x >= band.leftPixel && x <= band.rightPixel;
        if (p == cursorColour) ++(inside ? inBand : elsewhere);
        if (p == barColour) {
            EXPECT_FALSE(inside) << x;
        }
    }
    EXPECT_GT(inBand, (band.rightPixel - band.leftPixel) / 2);
    EXPECT_EQ(elsewhere, 0);
    // Once: the cursor stays where the user moves it.
    EXPECT_FALSE(w->Engine().Cursor().toPeak);
}

TEST_F(LiveTools, CsvExportGivesHoldAndGeneratorBackAndImportFillsAMemoryTrace) {
    ToneDriver tone(48000, 1000.0, 0.1, 4.0);
    auto w = Open(kModeFFT, 2);
    ASSERT_TRUE(PumpUntil([&] { return w->Spectra().Curve(true).points > 100; }));
    SetOutputMuted(false);
    std::optional<std::string> answer;
    int filter = 2; // the filter the user chooses in the dialog: 1 TXT, 2 CSV
    GetTraceUi().SaveDialog = [&](const FileDialogRequest& r) {
        if (r.FilterIndex) *r.FilterIndex = filter;
        return answer;
    };
    GetTraceUi().OpenDialog = [&](const FileDialogRequest&) { return answer; };
    // Cancelled: nothing written, display and generator as before.
    w->Files().aSaveAsASCIIExecute();
    EXPECT_FALSE(w->Engine().Data().Held());
    EXPECT_FALSE(IsOutputMuted());
    // A file that cannot be written (its folder is gone) is said, under the export's title, and
    // is not taken for the last export; hold and generator are given back all the same. The
    // item's click as the Save menu runs it.
    {
        std::vector<MessageBoxRequest> told;
        SetMessageBoxHandler([&](const MessageBoxRequest& r) {
            told.push_back(r);
            return MessageAnswer::Ok;
        });
        answer = (temp / "gone" / "spectrum.CSV").string();
        TTBCustomItem* save = w->Toolbars().Item("aSaveAsASCII");
        ASSERT_NE(save, nullptr);
        save->Click();
        SetMessageBoxHandler({});
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].caption, LanguageText(279));
        EXPECT_EQ(told[0].text, LanguageText(2041) + " " + *answer);
        EXPECT_EQ(told[0].icon, MessageIcon::Warning);
        EXPECT_NE(w->Files().LastExport(), *answer);
        EXPECT_FALSE(std::filesystem::exists(*answer));
        EXPECT_FALSE(w->Engine().Data().Held());
        EXPECT_FALSE(IsOutputMuted());
    }
    // The chosen filter decides the format: the CSV filter and a name without extension.
    answer = (temp / "spectrum").string();
    w->Files().aSaveAsASCIIExecute();
    EXPECT_FALSE(w->Engine().Data().Held());
    EXPECT_FALSE(IsOutputMuted());
    answer = (temp / "spectrum.CSV").string();
    EXPECT_EQ(w->Files().LastExport(), *answer);
    const auto content = ReadTraceCsvFile(*answer);
    ASSERT_TRUE(content.has_value());
    const std::vector<TTracePoint>& points = content->points;
    ASSERT_GT(points.size(), 200u);
    EXPECT_EQ(content->refused, 0);
    // The sine reads at its level at 1 kHz (Hann window, pink display: -20.3 dB for an
    // amplitude of 0.1, the numpy figure of the grid point at 1 kHz).
    double peak = 0.0, at = 0.0;
    for (const TTracePoint& p : points)
        if (p.mag > peak) peak = p.mag, at = p.freq;
    EXPECT_NEAR(at, 1000.0, 30.0);
    EXPECT_NEAR(20.0 * std::log10(peak), -20.26, 0.3);
    // Whatever the name's extension: ".txt" with the CSV filter is comma-separated, ".csv" with
    // the TXT filter padded columns.
    const auto firstLine = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        std::string line;
        std::getline(in, line);
        return line;
    };
    answer = (temp / "named.txt").string();
    w->Files().aSaveAsASCIIExecute();
    EXPECT_NE(firstLine(temp / "named.txt").find(','), std::string::npos);
    filter = 1;
    answer = (temp / "padded.csv").string();
    w->Files().aSaveAsASCIIExecute();
    const std::string padded = firstLine(temp / "padded.csv");
    EXPECT_EQ(padded.find(','), std::string::npos) << padded;
    EXPECT_NE(padded.find(' '), std::string::npos) << padded;
    filter = 2;
    answer = (temp / "spectrum.CSV").string();

    // The import of memory trace 2's button menu (its own item, not the Save menu's) goes into
    // trace 2; a second import asks before it overwrites.
    TTBCustomItem* button = w->Toolbars().Item("MB2");
    TTBCustomItem* import = w->Toolbars().Item("tbImportCSV");
    ASSERT_TRUE(button && button->OnPopup && import);
    ASSERT_EQ(import->Parent(), w->Toolbars().Item("tbQTTools"));
    button->OnPopup(*button, false);
    ASSERT_TRUE(import->Enabled());
    EXPECT_EQ(import->Caption(), LanguageText(1285));
    import->Click();
    ASSERT_NE(w->Files().MemoryTrace(2), nullptr);
    EXPECT_EQ(w->Files().MemoryTrace(1), nullptr);
    int asked = 0;
    int told = 0;
    SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        if (r.buttons != MessageButtons::YesNo) {
            ++told;
            return MessageAnswer::Ok;
        }
        ++asked;
        return MessageAnswer::No;
    });
    EXPECT_FALSE(w->Files().aImportCSVExecute());
    EXPECT_EQ(asked, 1);
    // An empty file imports nothing, says so and asks nothing.
    answer = (temp / "empty.csv").string();
    ASSERT_TRUE(WriteExportLines(*answer, {}));
    EXPECT_FALSE(w->Files().aImportCSVExecute());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(told, 1);
    SetMessageBoxHandler({});
    // The readouts find the imported curve as memory trace 2 (selection 21).
    ASSERT_NE(w->Readouts().StoredTrace, nullptr);
    const TMemTrace* stored = w->Readouts().StoredTrace(21);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetInfo().Name.Get(), "spectrum");
    GetTraceUi() = TraceUi{};
}

// The impulse snapshot and WAV of a device delayed by 100 samples, read back with Python's struct
// and wave; the transfer snapshot's size; the two pictures.
TEST_F(LiveTools, SnapshotWaveAndPicturesOfTheLiveViews) {
    constexpr int kRate = 48000;
    const platform::VirtualDeviceSettings device = DelayingDevice(kRate, 100);
    CardRig rig(kRate, device, 4.0);
    rig.startFeeder();
    ImpulseBlocksOf8192();
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "MixCount", 40);
    }
    const LiveSettings card = rig.settings();
    auto w = Open(kModeTransfer, 2, [card](LiveSettings& s) { s = card; });
    std::optional<std::string> answer;
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) { return answer; };
    GetTraceSettings().ShowInfoOnSave = false;

    // The transfer snapshot: header and 310 band records of 37 bytes.
    ASSERT_TRUE(PumpUntil([&] { return w->TransferPoints()[150].count > 2; }));
    answer = (temp / "transfer.QLD").string();
    w->Files().SaveitExecute();
    EXPECT_EQ(std::filesystem::file_size(*answer), 1886u + 310u * 37u);
    // The picture of the view is the graph with the left and bottom scales, and the few rows
    // of the left scale above the graph that its top label reaches into.
    const QImage view = w->Files().ComposedPicture();
    EXPECT_EQ(view.width(), w->ComposeBitmap().width() + w->pbSL->width());
    EXPECT_GT(view.height(), w->ComposeBitmap().height() + w->pbSU->height());
    EXPECT_LE(view.height(), w->pbSL->height());

    // The impulse view: the response peaks at B/4 + 100.
    ASSERT_TRUE(w->setMode(kModeImpulse));
    ASSERT_TRUE(PumpUntil([&] { return w->ImpulseView().Response().peak == 8192 / 4 + 100; }));
    answer = (temp / "impulse.QLD").string();
    w->Files().SaveitExecute();
    const std::string qld = *answer;
    answer = (temp / "impulse.WAV").string();
    {
        // The progress window shows while the file is written, says what it writes, and is
        // full when it goes.
        struct Watch : QObject {
            int shown = 0, fullAtEnd = 0;
            QString caption;
            bool eventFilter(QObject* o, QEvent* ev) override {
                if (auto* p = qobject_cast<TFortschritt*>(o)) {
                    if (ev->type() == QEvent::Show) {
                        ++shown;
                        caption = p->windowTitle();
                    }
                    fullAtEnd += ev->type() == QEvent::Hide && p->Maximum() > 0 &&
                                 p->Progress() == p->Maximum();
                }
                return false;
            }
        } watch;
        qApp->installEventFilter(&watch);
        w->Toolbars().Item("aSaveIRasWave")->Click();
        qApp->removeEventFilter(&watch);
        EXPECT_EQ(watch.shown, 1);
        EXPECT_EQ(watch.fullAtEnd, 1);
        EXPECT_EQ(watch.caption.toStdString(), "T151: impulse.WAV");
    }
    const std::string wav = *answer;
    const auto out = temp / "read.txt";
    ASSERT_TRUE(runOracle("read_live_files.py", {qld, wav, out.string()}, temp / "log.txt"));
    const std::vector<std::string> lines = readLines(out);
    ASSERT_EQ(lines.size(), 2u);
    // 2248 samples from index 2048 - 200 - 0 (the live delay is 0 here): the peak at 2148 lies
    // at 300; the pre-roll of 200 samples in the header's reference field.
    EXPECT_EQ(lines[0], "19870 9 2248 200.0 300");
    // 4096 frames, 16 bits, the peak at full scale 32766 at sample 2148.
    EXPECT_EQ(lines[1], "4096 48000 2 32766 2148");

    // The mixed mode's spectrogram picture: one pixel column per written column, the newest
    // included, two text lines below.
    ASSERT_TRUE(w->setMode(kModeMixed));
    const TSpectrogram& s = w->Spectra().Spectrogram();
    ASSERT_TRUE(PumpUntil([&] { return s.Current() >= 6; }));
    const QImage spectro = w->Files().SpectrogramPicture();
    EXPECT_EQ(spectro.width(), static_cast<int>(s.DisplayOrder().size()));
    EXPECT_GT(spectro.height(), w->Spectra().ColumnBitmap().height());
    GetTraceUi() = TraceUi{};
}

// A snapshot or a sound file that cannot be written (its folder is a file here, which no user
// may write into) is said under the dialog's title, and nothing counts as saved: neither the
// last file nor the folder the dialogs open in changes. The same for a curve of the transfer
// mode, whose writer tells the user itself.
TEST_F(LiveTools, SnapshotAndSoundFileThatCannotBeWrittenAreSaid) {
    constexpr int kRate = 48000;
    const platform::VirtualDeviceSettings device = DelayingDevice(kRate, 100);
    CardRig rig(kRate, device, 4.0);
    rig.startFeeder();
    ImpulseBlocksOf8192();
    const LiveSettings card = rig.settings();
    auto w = Open(kModeTransfer, 2, [card](LiveSettings& s) { s = card; });
    ASSERT_TRUE(w->setMode(kModeImpulse));
    ASSERT_TRUE(PumpUntil([&] { return w->ImpulseView().Response().peak == 8192 / 4 + 100; }));
    GetTraceSettings().ShowInfoOnSave = false;
    const std::filesystem::path blocker = temp / "not-a-folder";
    std::ofstream(blocker) << "x";
    std::optional<std::string> answer;
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) { return answer; };
    std::vector<MessageBoxRequest> told;
    SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        told.push_back(r);
        return MessageAnswer::Ok;
    });
    int traceMessages = 0;
    GetTraceUi().ShowMessage = [&](const std::string&, const std::string&, MessageIcon) {
        ++traceMessages;
    };
    const std::string traceFolder = GetTraceSettings().TraceDir;
    struct Case {
        const char* item;
        const char* file;
        int caption;
    };
    for (const Case& c :
         {Case{"Saveit", "impulse.QLD", 2039}, Case{"aSaveIRasWave", "impulse.WAV", 209}}) {
        SCOPED_TRACE(c.item);
        told.clear();
        const std::string folder = GlobalSettings().Dateien.TimeFiles;
        answer = (blocker / c.file).string();
        w->Toolbars().Item(c.item)->Click();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].caption, LanguageText(c.caption));
        EXPECT_EQ(told[0].text, LanguageText(39) + "\r" + *answer);
        EXPECT_EQ(told[0].icon, MessageIcon::Warning);
        EXPECT_NE(w->Files().LastExport(), *answer);
        EXPECT_EQ(GlobalSettings().Dateien.TimeFiles, folder);
        EXPECT_FALSE(w->Engine().Data().Held());
        // Written where it can be: nothing said.
        told.clear();
        answer = (temp / c.file).string();
        w->Toolbars().Item(c.item)->Click();
        EXPECT_TRUE(told.empty());
        EXPECT_EQ(w->Files().LastExport(), *answer);
        EXPECT_GT(std::filesystem::file_size(*answer), 1000u);
    }
    ASSERT_TRUE(w->setMode(kModeTransfer));
    ASSERT_TRUE(PumpUntil([&] { return w->TransferPoints()[150].count > 2; }));
    GetTraceSettings().TraceDir = traceFolder;
    told.clear();
    answer = (blocker / "transfer.QLD").string();
    w->Toolbars().Item("Saveit")->Click();
    EXPECT_EQ(told.size() + traceMessages, 1u);
    EXPECT_NE(w->Files().LastExport(), *answer);
    EXPECT_EQ(GetTraceSettings().TraceDir, traceFolder);
    SetMessageBoxHandler({});
    GetTraceUi() = TraceUi{};
}

// The sound file of a silent response: there is no level to scale it by, so nothing is written,
// and the user is told rather than left guessing.
TEST_F(LiveTools, SoundFileOfASilentResponseIsRefusedAndSaid) {
    ToneDriver silence(48000, 1000.0, 0.0, 4.0);
    auto w = Open(kModeFFT, 2);
    ASSERT_TRUE(w->setMode(kModeImpulse));
    ASSERT_TRUE(PumpUntil([&] { return w->Engine().RunningMode() == kModeImpulse; }));
    Frames(*w, 3);
    const std::string file = (temp / "silent.WAV").string();
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) { return file; };
    std::vector<MessageBoxRequest> told;
    SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        told.push_back(r);
        return MessageAnswer::Ok;
    });
    w->Toolbars().Item("aSaveIRasWave")->Click();
    SetMessageBoxHandler({});
    GetTraceUi() = TraceUi{};
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].caption, LanguageText(209));
    EXPECT_EQ(told[0].text, LanguageText(4400));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(w->Files().LastExport(), file);
}

// The snapshot of the impulse view before any response has come (no input plays): nothing is
// written, no file name is asked for, and the user is told why rather than left with a save that
// did nothing.
TEST_F(LiveTools, SnapshotWithoutAResponseSaysWhyNothingWasSaved) {
    auto w = Open(kModeFFT, 2);
    ASSERT_TRUE(w->setMode(kModeImpulse));
    ASSERT_TRUE(PumpUntil([&] { return w->Engine().RunningMode() == kModeImpulse; }));
    ASSERT_EQ(w->Engine().Data().liveIRAverageCount.load(), 0);
    const std::string file = (temp / "none.QLD").string();
    int asked = 0;
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) {
        ++asked;
        return file;
    };
    std::vector<MessageBoxRequest> told;
    SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        told.push_back(r);
        return MessageAnswer::Ok;
    });
    // The window's own command, as its toolbar item and its key S run it.
    w->Toolbars().Item("Saveit")->Click();
    SetMessageBoxHandler({});
    GetTraceUi() = TraceUi{};
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].caption, LanguageText(2039));
    EXPECT_EQ(told[0].text, LanguageText(5185));
    EXPECT_EQ(told[0].icon, MessageIcon::Information);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(w->Files().LastExport(), file);
    EXPECT_FALSE(w->Engine().Data().Held()) << "the display runs on";
}

// A snapshot of the FFT curve loaded back as the overlay is drawn behind the live curve.
TEST_F(LiveTools, SnapshotLoadedAsOverlayIsDrawn) {
    ToneDriver tone(48000, 1000.0, 0.1, 4.0);
    auto w = Open(kModeFFT, 2);
    ASSERT_TRUE(PumpUntil([&] { return w->Spectra().Curve(true).points > 100; }));
    GetTraceSettings().ShowInfoOnSave = false;
    const std::string file = (temp / "fft.QLD").string();
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) { return file; };
    GetTraceUi().OpenDialog = [&](const FileDialogRequest&) { return file; };
    w->Files().SaveitExecute();
    GlobalSettings().Anzeige.OverlayAn = false;
    ASSERT_TRUE(w->DisplayOptions().Load1Click());
    EXPECT_EQ(w->DisplayOptions().OverlayCaption(), "fft.QLD");
    EXPECT_TRUE(GlobalSettings().Anzeige.OverlayAn);
    const auto drawn = w->BackgroundsDrawn();
    ASSERT_TRUE(PumpUntil([&] { return w->BackgroundsDrawn() > drawn; }));
    const QImage& bg = w->BackgroundBitmap();
    const QRgb overlay = w->SchemeColour(6).rgb();
    int pixels = 0;
    for (int y = 0; y < bg.height(); ++y)
        for (int x = 0; x < bg.width(); ++x)
            pixels += bg.pixel(x, y) == overlay;
    EXPECT_GT(pixels, bg.width() / 2);
    GlobalSettings().Anzeige.OverlayAn = false;
    GetTraceUi() = TraceUi{};
}

// "Save measurement" with the information box: the box and the file name the smoothing the
// smoothing box shows, the stored one at start and the one the user picks later. The box edits
// the curve's name; its Cancel drops the edit, and the file is written either way.
TEST_F(LiveTools, SaveBoxAndFileNameTheSmoothingOnScreen) {
    ToneDriver tone(48000, 1000.0, 0.1, 4.0);
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "FQSmooth", 3);
    }
    auto w = Open(kModeFFT, 2);
    QComboBox* smooth = w->Toolbars().cbSmooth;
    ASSERT_NE(smooth, nullptr);
    EXPECT_EQ(smooth->currentText(), "T423");
    ASSERT_TRUE(PumpUntil([&] { return w->Spectra().Curve(true).points > 100; }));
    const bool showInfo = GetTraceSettings().ShowInfoOnSave;
    GetTraceSettings().ShowInfoOnSave = true;
    std::string file;
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) { return file; };
    QString shown;
    bool cancel = false;
    GetTraceUi().ShowFileInfo = [&](TMessInfo& header, const std::string& caption) {
        // The user reads the box, types a name and leaves with OK or Cancel.
        auto* answer = new QTimer;
        QObject::connect(answer, &QTimer::timeout, [&, answer] {
            auto* d = qobject_cast<TStateInfoDisplay*>(QApplication::activeModalWidget());
            if (!d) return;
            answer->stop();
            answer->deleteLater();
            shown = d->Memo1->toPlainText();
            d->Edit1->setText(QStringLiteral("typed"));
            (cancel ? d->BitBtn2 : d->BitBtn1)->click();
        });
        answer->start(10);
        RunStateInfoDisplay(header, caption);
    };
    const auto save = [&](const char* name) {
        file = (temp / name).string();
        shown.clear();
        w->Toolbars().Item("NormalSave1")->Click();
        std::ifstream in(file, std::ios::binary);
        MessInfoBytes bytes{};
        in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
        EXPECT_TRUE(in) << name;
        return DeserializeMessInfo(bytes);
    };
    TMessInfo saved = save("stored.QLD");
    EXPECT_TRUE(shown.contains("T160 T423")) << shown.toStdString();
    EXPECT_EQ(saved.Smoothing, 3);
    EXPECT_EQ(saved.Name.Get(), "typed");

    // The user picks "no smoothing" in the box.
    smooth->setFocus();
    QTest::keyClick(smooth, Qt::Key_Home);
    ASSERT_EQ(smooth->currentText(), "T420");
    saved = save("none.QLD");
    EXPECT_TRUE(shown.contains("T420")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("T423")) << shown.toStdString();
    EXPECT_EQ(saved.Smoothing, 0);

    cancel = true;
    saved = save("cancelled.QLD");
    EXPECT_NE(saved.Name.Get(), "typed");
    EXPECT_EQ(saved.Smoothing, 0);
    GetTraceSettings().ShowInfoOnSave = showInfo;
    GetTraceUi() = TraceUi{};
}

// The picture of the view, saved through its menu item as a PNG file, shows every label of the
// left scale whole, the top one ("0dB" by default) as well, which sits on the graph's top edge.
TEST_F(LiveTools, SavedPictureShowsTheTopLabelOfTheLeftScaleWhole) {
    ToneDriver tone(48000, 1000.0, 0.1, 4.0);
    auto w = Open(kModeFFT, 2);
    ASSERT_TRUE(PumpUntil([&] { return w->Spectra().Curve(true).points > 100; }));
    Frames(*w, 2);
    GlobalSettings().Save.PicType = 0;
    const std::string file = (temp / "view.png").string();
    bool answered = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        for (const QString& f : d->nameFilters())
            if (f.contains(QStringLiteral("png"), Qt::CaseInsensitive)) d->selectNameFilter(f);
        d->selectFile(QString::fromStdString(file));
        QMetaObject::invokeMethod(d, "accept");
        answered = true;
    });
    ASSERT_NE(w->Toolbars().Item("BitmapSave1"), nullptr);
    w->Toolbars().Item("BitmapSave1")->Click();
    ASSERT_TRUE(answered);
    const QImage picture(QString::fromStdString(file));
    ASSERT_FALSE(picture.isNull());
    const QImage strip = w->pbSL->grab().toImage();
    const QRgb paper = strip.pixel(0, 0);
    // The label pixels of the strip, and those the picture's left strip shows.
    const auto ink = [paper](const QImage& image, int width) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < width; ++x)
                n += (image.pixel(x, y) & 0xFFFFFF) != (paper & 0xFFFFFF);
        return n;
    };
    ASSERT_GT(ink(strip, strip.width()), 0);
    EXPECT_EQ(ink(picture, strip.width()), ink(strip, strip.width()));
}

// Both inputs shown in the FFT mode: Save asks which channel's curve to save, preselects the
// last choice, and saves nothing when cancelled. The device lies 20 dB below the reference.
TEST_F(LiveTools, SaveAsksWhichOfTheTwoShownCurvesToSave) {
    platform::VirtualDeviceSettings device;
    device.gainDb = -20.0;
    device.room = platform::VirtualRoom::None;
    device.noiseDb = -90.0;
    CardRig rig(48000, device, 4.0);
    rig.startFeeder();
    GlobalSettings().RTA.SideToSave = 0;
    auto w = Open(kModeFFT, 3);
    ASSERT_TRUE(PumpUntil([&] {
        return w->Spectra().Curve(true).points > 100 && w->Spectra().Curve(false).points > 100;
    }));
    GetTraceSettings().ShowInfoOnSave = false;
    std::string file;
    int fileDialogs = 0;
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) {
        ++fileDialogs;
        return file;
    };
    struct Answer {
        int preselected = -1; // the item checked when the dialog came up
        QString caption;
    };
    // The user picks item `pick` (0 measurement, 1 reference), or cancels with -1.
    const auto save = [&](const std::string& name, int pick) {
        file = (temp / name).string();
        Answer a;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TSideToSave*>(QApplication::activeModalWidget());
            if (!d) return;
            a.preselected = d->ItemIndex();
            a.caption = d->windowTitle();
            if (pick < 0) {
                d->BitBtn1->click();
                return;
            }
            d->Items[pick]->click();
            d->bOk->click();
        });
        w->Files().SaveitExecute();
        return a;
    };
    Answer a = save("reference.QLD", 1);
    EXPECT_EQ(a.caption, "T1187");
    EXPECT_EQ(a.preselected, 0);
    EXPECT_EQ(GlobalSettings().RTA.SideToSave, 1);
    a = save("measurement.QLD", 0);
    EXPECT_EQ(a.preselected, 1);
    EXPECT_EQ(GlobalSettings().RTA.SideToSave, 0);
    ASSERT_EQ(fileDialogs, 2);
    a = save("cancelled.QLD", -1);
    EXPECT_EQ(a.preselected, 0);
    EXPECT_EQ(fileDialogs, 2);
    EXPECT_FALSE(std::filesystem::exists(temp / "cancelled.QLD"));
    // The reference curve lies 20 dB above the measurement curve.
    const auto level = [&](const char* name) {
        TMemTrace t(1);
        EXPECT_EQ(t.LoadFromFile((temp / name).string()), 0) << name;
        double sum = 0.0;
        int n = 0;
        for (const TTracePoint& p : t.GetData(false))
            if (p.freq >= 200.0 && p.freq <= 5000.0 && p.mag > 0.0) {
                sum += 20.0 * std::log10(p.mag);
                ++n;
            }
        return n > 0 ? sum / n : -999.0;
    };
    EXPECT_NEAR(level("reference.QLD") - level("measurement.QLD"), 20.0, 3.0);
    w.reset();
    rig.stopFeeder();
    GetTraceUi() = TraceUi{};
}

TEST_F(LiveTools, ImpedanceModeKeepsAnOverlayOfItsOwn) {
    ToneDriver tone(48000, 1000.0, 0.1, 4.0);
    auto w = Open(kModeFFT, 2);
    ASSERT_TRUE(PumpUntil([&] { return w->Spectra().Curve(true).points > 100; }));
    GetTraceSettings().ShowInfoOnSave = false;
    const std::string fft = (temp / "fft.QLD").string();
    const std::string imp = (temp / "imp.QLD").string();
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) { return fft; };
    GetTraceUi().OpenDialog = [&](const FileDialogRequest&) { return fft; };
    w->Files().SaveitExecute();
    // The impedance curve: the same file with the impedance data type (offset 1833).
    std::filesystem::copy_file(fft, imp);
    {
        std::fstream f(imp, std::ios::in | std::ios::out | std::ios::binary);
        const std::int32_t seven = kDataImpedance;
        f.seekp(1833);
        f.write(reinterpret_cast<const char*>(&seven), sizeof seven);
    }
    auto& a = GlobalSettings().Anzeige;
    a.OverIMP = imp;
    a.OverlayName.clear();
    ASSERT_TRUE(w->DisplayOptions().Load1Click());
    const auto type = [] { return Overlay().OverlayInfo.DataType; };
    EXPECT_EQ(type(), kDataSmoothed);
    // Into the impedance mode: its own overlay; the other group's file is remembered.
    ASSERT_TRUE(w->setMode(kModeImpedance));
    EXPECT_EQ(type(), kDataImpedance);
    EXPECT_EQ(a.OverlayName, fft);
    EXPECT_EQ(w->DisplayOptions().OverlayCaption(), "imp.QLD");
    // Back: the shared overlay returns, the impedance file is remembered.
    ASSERT_TRUE(w->setMode(kModeFFT));
    EXPECT_EQ(type(), kDataSmoothed);
    EXPECT_EQ(Overlay().OverlayInfo.FilePath.Get(), fft);
    EXPECT_EQ(a.OverIMP, imp);
    // A mode of the same group changes nothing.
    ASSERT_TRUE(w->setMode(kModeTransfer));
    EXPECT_EQ(Overlay().OverlayInfo.FilePath.Get(), fft);
    // The impedance file deleted: no overlay in the impedance mode; back, the shared one.
    std::filesystem::remove(imp);
    a.OverlayAn = true;
    ASSERT_TRUE(w->setMode(kModeImpedance));
    EXPECT_EQ(type(), kDataEmpty);
    EXPECT_FALSE(a.OverlayAn);
    EXPECT_EQ(a.OverlayName, fft);
    ASSERT_TRUE(w->setMode(kModeFFT));
    EXPECT_EQ(type(), kDataSmoothed);
    EXPECT_EQ(Overlay().OverlayInfo.FilePath.Get(), fft);
    a.OverlayAn = false;
    GetTraceUi() = TraceUi{};
}

TEST_F(LiveTools, SavedCurveEntersTheRecentListOfItsKind) {
    ToneDriver tone(48000, 1000.0, 0.1, 4.0);
    auto w = Open(kModeFFT, 2);
    ASSERT_TRUE(PumpUntil([&] { return w->Spectra().Curve(true).points > 100; }));
    GetTraceSettings().ShowInfoOnSave = false;
    std::string file;
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) { return file; };
    std::vector<std::pair<RecentFileList, std::string>> added;
    GetTraceUi().AddRecentFile = [&](RecentFileList list, const std::string& path) {
        added.emplace_back(list, path);
    };
    using Added = std::vector<std::pair<RecentFileList, std::string>>;
    // A spectrum is offered again among the overlays and the FFT files.
    file = (temp / "fft.QLD").string();
    w->Toolbars().Item("NormalSave1")->Click();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(added,
              (Added{{RecentFileList::OverlayFiles, file}, {RecentFileList::FFTFiles, file}}));
    // An impedance curve among the impedance overlays only.
    ASSERT_TRUE(w->setMode(kModeImpedance));
    ASSERT_TRUE(PumpUntil([&] { return w->Engine().RunningMode() == kModeImpedance; }));
    Frames(*w, 3);
    added.clear();
    file = (temp / "imp.QLD").string();
    w->Toolbars().Item("NormalSave1")->Click();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(added, (Added{{RecentFileList::MRUIMP, file}}));
    // A file that could not be written is said so and offered nowhere.
    int told = 0;
    GetTraceUi().ShowMessage = [&](const std::string&, const std::string&, MessageIcon) { ++told; };
    added.clear();
    file = (temp / "missing" / "imp.QLD").string();
    w->Toolbars().Item("NormalSave1")->Click();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(added.empty());
    GetTraceUi() = TraceUi{};
}

TEST_F(LiveTools, DataSaveIsOfferedWhereTheModeHasACurveToStore) {
    ToneDriver tone(48000, 1000.0, 0.1, 4.0);
    auto w = Open(kModeFFT, 2);
    TTBCustomItem* save = w->Toolbars().Item("NormalSave1");
    ASSERT_NE(save, nullptr);
    // The user opens the Save menu and looks at its first item.
    const auto offered = [&] {
        std::optional<bool> enabled;
        const EscapeNextMenu escape([&] { enabled = save->Enabled(); });
        w->Toolbars().Item("LabSave")->Popup(100, 100, false);
        return enabled;
    };
    for (const auto& [mode, expected] :
         {std::pair{kModeFFT, true}, std::pair{kModeRta10, false}, std::pair{kModeMixed, false},
          std::pair{kModeTransfer, true}, std::pair{kModeImpedance, true},
          std::pair{kModeImpulse, true}}) {
        SCOPED_TRACE(mode);
        if (w->Engine().LiveMode() != mode) {
            ASSERT_TRUE(w->setMode(mode));
        }
        ASSERT_TRUE(PumpUntil([&] { return w->Engine().RunningMode() == mode; }));
        EXPECT_EQ(offered(), std::optional<bool>(expected));
    }
}

TEST_F(LiveTools, MicrophoneCorrectionItemShowsTheLoadedFile) {
    auto w = Open(kModeFFT, 2);
    TTBCustomItem* menu = w->Toolbars().Item("LiveMiccorr");
    TTBCustomItem* item = w->Toolbars().Item("tbMicCor");
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(menu->OnPopup);
    MicCorrectionState& m = MicCorrection();
    const TMessInfo saved = m.MicCalInfo;
    struct Case {
        std::int32_t type;
        std::uint8_t on;
        bool visible;
    };
    for (const Case c : {Case{kDataEmpty, 0, false}, Case{kDataSmoothed, 1, true},
                         Case{kDataSmoothed, 0, true}, Case{0, 1, false}}) {
        SCOPED_TRACE(c.type);
        m.MicCalInfo.DataType = c.type;
        m.MicCalInfo.Shown = c.on;
        m.MicCalInfo.FilePath.Set((temp / "mic.frd").string());
        menu->OnPopup(*menu, false);
        EXPECT_EQ(item->Visible(), c.visible);
        if (!c.visible) continue;
        EXPECT_EQ(item->Checked(), c.on != 0);
        EXPECT_EQ(item->Caption(), FileDisplayName(m.MicCalInfo));
        EXPECT_EQ(item->Hint(), (temp / "mic.frd").string());
    }
    m.MicCalInfo = saved;
}

} // namespace
} // namespace quorvel::test
