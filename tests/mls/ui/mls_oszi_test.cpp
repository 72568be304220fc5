// The MLS window's oscilloscope offscreen on the virtual card: choosing it builds its layout, the
// action starts and stops the capture thread, and the picture of the scope shows the card's sine
// where the closed form of that sine puts it.

#include "../mls_rig.h"
#include "../oszi_device.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "mls/oscilloscope.h"
#include "mls/ui/mls_oszi_view.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_support.h"
#include "mls/ui/quick_trace_bar.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 160; // 300 Hz: three periods on a 10 ms screen
constexpr double kAmplitude = 0.8;
constexpr int kDelay = 48; // the device's 1 ms

double sine(double k) {
    return kAmplitude * std::sin(2.0 * std::numbers::pi * k / kPeriod);
}

class MlsOszi : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings as a first start has them, whatever a test before chose: the window
        // opens on the signal chosen last, and one left on the scope would open there, with
        // the scope's frame already in the layout as the window is first shown.
        GlobalSettings() = TGlobalSettings{};
        window = std::make_unique<TMLS>(rig, (dir / "settings.ini").string(), kRate);
        window->resize(1000, 600);
        window->SetupModule();
        TOsziSettings& s = OsziSettings();
        s.MicRange = 6; // "0.1 FS/Div": the view spans -1..1
        s.RefRange = 6;
        s.TriggerSource = 1;
        s.TriggerLevel = 50;
        s.TriggerDelay = 0;
        s.TimeBase = 3; // 10 ms a screen
        s.MicOffset = 0;
        s.RefOffset = 0;
        s.FallingSlope = false;
        s.ACMic = false;
        s.ACRef = false;
        window->EnterModule();
        window->show();
    }
    void TearDown() override {
        window->LeaveModule();
        window.reset();
        rig.stopFeeder();
    }

    void choose(std::int32_t type) {
        const int index = window->cbMessModus->findData(type);
        ASSERT_GE(index, 0);
        window->cbMessModus->setCurrentIndex(index);
        emit window->cbMessModus->activated(index);
    }

    // Plays the sine until the rings hold well more than a capture of it.
    void playSine() {
        std::vector<double> table(kPeriod);
        for (int k = 0; k < kPeriod; ++k)
            table[static_cast<std::size_t>(k)] = sine(k);
        rig.playTable(std::move(table));
        rig.setPlaying(true);
        rig.ResetSamplingCounter();
        rig.startFeeder();
        double a = 0.0, b = 0.0;
        std::int32_t lastPos = -1;
        ASSERT_TRUE(
            waitFor([&] { return ReadInputBlock(&a, &b, 1, 16384, false, 0, true, lastPos); },
                    std::chrono::seconds(60)));
    }

    TempDir dir;
    MlsRig rig{kRate, OsziPlainDevice(), 4.0};
    std::unique_ptr<TMLS> window;
};

TEST_F(MlsOszi, ChoosingTheOscilloscopeBuildsItsLayout) {
    // As wide as a laptop's screen: the window's toolbars, in one row as a new user finds them,
    // show all their items (narrower, the last ones wait behind the chevron).
    window->resize(1280, 800);
    ASSERT_TRUE(waitFor([&] { return window->width() == 1280; }, std::chrono::seconds(10)));
    ASSERT_NE(window->Oszi, nullptr);
    EXPECT_EQ(window->Oszi->property("category").toString(), QStringLiteral("Messungen"));
    EXPECT_EQ(window->Oszi->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    choose(kMeasureOszi);
    EXPECT_TRUE(window->Foszi->isVisible());
    EXPECT_FALSE(window->cbShowMain->isVisible());
    EXPECT_FALSE(window->pbUnten->isVisible());
    EXPECT_FALSE(window->pbMiddle->isVisible());
    EXPECT_FALSE(window->tbQT->QTToolbar->isVisible());
    EXPECT_FALSE(window->aRepeatIT->isEnabled());
    EXPECT_FALSE(window->aRoom->isVisible());
    EXPECT_FALSE(window->TBToolbar6->Visible());
    // Their items are gone from the toolbar.
    for (TTBCustomItem* item : {window->tbRoom, window->labSTI}) {
        EXPECT_FALSE(item->Visible()) << item->Name();
        EXPECT_EQ(test::toolbarShowing(item), nullptr) << item->Name();
    }
    EXPECT_EQ(window->TBStart->Hint(), LanguageText(588));
    // The frame shows the stored values, with the language's two extra range entries.
    EXPECT_EQ(window->Foszi->cbYRef->count(), kOsziRangeCount);
    EXPECT_EQ(window->Foszi->cbYRef->currentIndex(), 6);
    EXPECT_EQ(window->Foszi->cbTime->currentIndex(), 3);
    EXPECT_EQ(window->Foszi->seTLevel->value(), 50);

    choose(kMeasureWhiteMls);
    EXPECT_FALSE(window->Foszi->isVisible());
    EXPECT_TRUE(window->cbShowMain->isVisible());
    EXPECT_TRUE(window->pbUnten->isVisible());
    EXPECT_TRUE(window->tbQT->QTToolbar->isVisible());
    EXPECT_TRUE(window->aRepeatIT->isEnabled());
    EXPECT_TRUE(window->TBToolbar6->Visible());
    EXPECT_TRUE(window->tbRoom->Visible());
    EXPECT_NE(test::toolbarShowing(window->tbRoom), nullptr);
}

TEST_F(MlsOszi, TheActionStartsAndStopsTheCaptureThread) {
    // The window opens with its module header.
    EXPECT_EQ(window->Panel6->text().toStdString(), LanguageTextOr(3969, "MLS MODULE"));
    playSine();
    choose(kMeasureOszi);
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    EXPECT_TRUE(window->OsziRunning());
    EXPECT_TRUE(window->Oszi->isChecked());
    EXPECT_TRUE(window->TBStart->Checked());
    EXPECT_EQ(window->Oscilloscope().RecordLength(), 480);
    ASSERT_TRUE(waitFor([&] { return window->Foszi->TriggerLampState() == kOsziLampTriggered; },
                        std::chrono::seconds(60)));
    window->Oszi->trigger();
    EXPECT_FALSE(window->OsziRunning());
    EXPECT_FALSE(window->Oszi->isChecked());
    EXPECT_FALSE(window->TBStart->Checked());
    EXPECT_EQ(window->Foszi->TriggerLampState(), kOsziLampOff);

    // Ctrl+O starts it from anywhere in the window; choosing another signal stops it.
    window->activateWindow();
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(window->OsziRunning());
    choose(kMeasureOszi); // the type already shown changes nothing
    EXPECT_TRUE(window->OsziRunning());
    EXPECT_EQ(window->Panel6->text().toStdString(), LanguageText(588));
    choose(kMeasurePinkMls);
    EXPECT_FALSE(window->OsziRunning());
    EXPECT_FALSE(window->Oszi->isChecked());
    // The header no longer names the oscilloscope.
    EXPECT_EQ(window->Panel6->text(), QString());
}

TEST_F(MlsOszi, ChangingTheTimeBaseWhileRunningRestartsWithTheNewPeriod) {
    playSine();
    choose(kMeasureOszi);
    window->Oszi->trigger();
    ASSERT_TRUE(window->OsziRunning());
    window->Foszi->cbTime->setCurrentIndex(0);
    emit window->Foszi->cbTime->activated(0);
    EXPECT_TRUE(window->OsziRunning());
    EXPECT_EQ(window->Oscilloscope().PeriodMs(), 1);
    EXPECT_EQ(window->Oscilloscope().RecordLength(), 48);
    EXPECT_EQ(OsziSettings().TimeBase.load(), 0);
}

// The mean row (pixel centres) of the pixels of a trace's hue in column x; none when there are
// none.
std::optional<double> traceRow(const QImage& image, int x, bool reference) {
    double sum = 0.0;
    double weight = 0.0;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        // In the factory scheme the reference trace is green (colour 9: green well above blue),
        // the microphone's light blue (colour 2: blue well above red).
        const double w = reference ? std::max(0, c.green() - c.blue() - 60)
                                   : std::max(0, c.blue() - c.red() - 60);
        sum += w * y;
        weight += w;
    }
    if (weight <= 0.0) return std::nullopt;
    return sum / weight + 0.5; // the centre of the pixel
}

TEST_F(MlsOszi, TheScopeShowsTheCardsSine) {
    playSine();
    choose(kMeasureOszi);
    window->Oszi->trigger();
    ASSERT_TRUE(window->OsziRunning());
    const std::int64_t target = window->Oscilloscope().Frames() + 3;
    ASSERT_TRUE(waitFor([&] { return window->Oscilloscope().Frames() >= target; },
                        std::chrono::seconds(60)));
    window->StopOszi(); // the last screen stays for the picture
    rig.stopFeeder();
    const QImage image = window->pBTop32->grab().toImage();
    const double w = image.width();
    const double h = image.height();
    const int n = window->Oscilloscope().RecordLength();
    ASSERT_EQ(n, 480);

    // The trigger (reference, rising through 0.5 of full scale) starts the screen on the sample
    // just below 0.5 on a rising flank: the phase of the played table that does so.
    int phase = -1;
    for (int k = 0; k < kPeriod; ++k)
        if (sine(k) <= 0.5 && sine(k + 1) > 0.5) phase = k;
    ASSERT_GE(phase, 0);
    const auto value = [&](double s, bool reference) {
        // Between the polyline's vertices the line is straight.
        const double i0 = std::floor(s);
        const double f = s - i0;
        const auto at = [&](double i) {
            return reference ? sine(i + phase) : 0.5 * sine(i + phase - kDelay);
        };
        return (1.0 - f) * at(i0) + f * at(i0 + 1.0);
    };
    const auto row = [&](double x, bool reference) {
        const double v = value(x * n / w, reference);
        return h / 2.0 - v * h / 2.0; // range "0.1 FS/Div": gain height / 2, centre in the middle
    };

    int checked = 0;
    for (int x = 4; x < image.width() - 4; x += 7) {
        for (const bool reference : {true, false}) {
            const double expected = row(x + 0.5, reference);
            const double slope = std::fabs(row(x + 1.5, reference) - row(x - 0.5, reference)) / 2;
            const double other = row(x + 0.5, !reference);
            // Columns where the trace is flat enough to have one row and the other is far.
            if (slope > 1.0 || std::fabs(expected - other) < 8.0) continue;
            if (x < 200 && expected < 60.0) continue; // the labels
            const auto seen = traceRow(image, x, reference);
            ASSERT_TRUE(seen.has_value()) << "column " << x;
            EXPECT_NEAR(*seen, expected, 2.0) << "column " << x << (reference ? " ref" : " mic");
            ++checked;
        }
    }
    EXPECT_GE(checked, 10);
}

// The window as the program holds it: in the main window's left area, its frames in the side
// panel below the level meters. Chosen while the window is open, the scope's frame takes the
// place of the side frame; opened again on the scope, the signal chosen last, the main window
// keeps its height as well: the side panel never makes room for both frames at once.
TEST(MlsOsziInMainWindow, TheScopeChosenLastOpensWithoutGrowingTheMainWindow) {
    GlobalSettings() = TGlobalSettings{};
    TempDir dir;
    QWidget main;
    auto* row = new QHBoxLayout(&main);
    auto* area = new QWidget(&main);
    area->setLayout(new QVBoxLayout);
    auto* right = new QWidget(&main);
    auto* column = new QVBoxLayout(right);
    auto* meters = new QWidget(right);
    meters->setMinimumHeight(200);
    column->addWidget(meters, 1);
    auto* side = new QWidget(right);
    side->setLayout(new QVBoxLayout);
    column->addWidget(side);
    row->addWidget(area, 1);
    row->addWidget(right);
    constexpr int kHeight = 800;
    main.resize(1000, kHeight);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    const auto open = [&] {
        auto mode =
            std::make_unique<TMlsMode>(area, std::make_unique<MlsRig>(kRate, OsziPlainDevice()),
                                       (dir / "settings.ini").string(), kRate, nullptr, side);
        mode->Open();
        return mode;
    };
    // Until the layouts have taken up every change, up to the main window's least size.
    const auto settled = [&] {
        return waitFor([&] { return main.minimumHeight() == main.minimumSizeHint().height(); },
                       std::chrono::seconds(10));
    };

    std::unique_ptr<TMlsMode> mode = open();
    ASSERT_TRUE(settled());
    TMLS* window = mode->Window();
    const int index = window->cbMessModus->findData(kMeasureOszi);
    ASSERT_GE(index, 0);
    window->cbMessModus->setCurrentIndex(index);
    emit window->cbMessModus->activated(index);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(window->Foszi->isVisible());
    ASSERT_LE(main.minimumHeight(), kHeight); // the scope's frame fits
    EXPECT_EQ(main.height(), kHeight);
    window->LeaveModule();
    mode.reset();

    mode = open();
    ASSERT_TRUE(settled());
    window = mode->Window();
    EXPECT_EQ(window->CurrentMeasurementType(), kMeasureOszi);
    EXPECT_TRUE(window->Foszi->isVisible());
    EXPECT_FALSE(window->mlsframe->isVisible());
    EXPECT_EQ(window->Foszi->parentWidget(), side);
    EXPECT_EQ(main.height(), kHeight);
    window->LeaveModule();
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST_F(MlsOszi, FrameControlsStoreTheirValues) {
    choose(kMeasureOszi);
    auto* menu = window->Foszi->findChild<TTBPopupMenu*>(QStringLiteral("triggerPop"));
    ASSERT_NE(menu, nullptr);
    for (int i = 0; i < menu->Items().Count(); ++i) {
        TTBCustomItem& item = *menu->Items().Items(i);
        if (item.Caption() == "-30") item.OnClick(item);
    }
    EXPECT_EQ(window->Foszi->seTLevel->value(), -30);
    EXPECT_EQ(OsziSettings().TriggerLevel.load(), -30);
    EXPECT_EQ(GlobalSettings().Messung.OsziTLevel, -30);
    window->Foszi->seTDelay->setValue(-25);
    EXPECT_EQ(OsziSettings().TriggerDelay.load(), -25);
    EXPECT_EQ(GlobalSettings().Messung.OsziTDelay, -25);
    window->Foszi->cbYMic->setCurrentIndex(3);
    emit window->Foszi->cbYMic->activated(3);
    EXPECT_EQ(OsziSettings().MicRange.load(), 3);
    EXPECT_EQ(GlobalSettings().Messung.OsziMic, 3);
    EXPECT_EQ(window->Foszi->cbYMic->toolTip(), QStringLiteral("0.01 FS/Div"));
    window->Foszi->TNeg->setChecked(true);
    EXPECT_TRUE(OsziSettings().FallingSlope.load());
}

// Levels, delay and offsets typed as the user types: a number beyond a box's range becomes its
// nearest limit, shown in the box and given to the scope, instead of losing the digit that left
// the range.
TEST_F(MlsOszi, TypedValuesBeyondTheRangeAreClampedAndStored) {
    choose(kMeasureOszi);
    TFoszi& frame = *window->Foszi;
    struct Case {
        QSpinBox* box;
        const char* typed;
        int kept;
        std::function<int()> stored;
    };
    const Case cases[] = {
        {frame.seTLevel, "150", 100, [] { return OsziSettings().TriggerLevel.load(); }},
        {frame.seTDelay, "-150", -100, [] { return OsziSettings().TriggerDelay.load(); }},
        {frame.seMicOffset, "250", 100, [] { return OsziSettings().MicOffset.load(); }},
        {frame.seRefOffset, "-45", -45, [] { return OsziSettings().RefOffset.load(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString() + " " + c.typed);
        typeIntoBox(c.box, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.box->value(), c.kept);
        EXPECT_EQ(c.box->text().toStdString(), std::to_string(c.kept));
        EXPECT_EQ(c.stored(), c.kept);
    }
}

TEST_F(MlsOszi, GroundDrawsAFlatLineAtItsOffsetAndOffHidesTheTrace) {
    playSine();
    choose(kMeasureOszi);
    window->Foszi->cbYMic->setCurrentIndex(kOsziRangeGround);
    emit window->Foszi->cbYMic->activated(kOsziRangeGround);
    window->Foszi->seMicOffset->setValue(50);
    window->Foszi->cbYRef->setCurrentIndex(kOsziRangeOff);
    emit window->Foszi->cbYRef->activated(kOsziRangeOff);
    window->Oszi->trigger();
    const std::int64_t target = window->Oscilloscope().Frames() + 2;
    ASSERT_TRUE(waitFor([&] { return window->Oscilloscope().Frames() >= target; },
                        std::chrono::seconds(60)));
    window->StopOszi();
    const QImage image = window->pBTop32->grab().toImage();
    // The offset of 50 % lifts the centre line to a quarter of the height.
    const double expected = image.height() / 2.0 - image.height() / 200.0 * 50;
    for (int x = 250; x < image.width(); x += 50) {
        const auto mic = traceRow(image, x, false);
        ASSERT_TRUE(mic.has_value()) << x;
        EXPECT_NEAR(*mic, expected, 1.0) << x;
        EXPECT_FALSE(traceRow(image, x, true).has_value()) << x;
    }
}

} // namespace
} // namespace quorvel::test
