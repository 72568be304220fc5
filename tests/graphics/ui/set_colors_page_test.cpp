#include "core/hot_keys.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/gdip_objects.h"
#include "graphics/ui/set_colors_page.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <cmath>

namespace quorvel {
namespace {

TEST(ColourList, ItemCountsFollowOverlayAndSkin) {
    struct Case {
        bool overlay, skin;
        std::size_t count;
    };
    for (const Case& c : {Case{false, false, 32}, Case{false, true, 36}, Case{true, false, 34},
                          Case{true, true, 38}}) {
        const auto items = ColourListItems(c.overlay, c.skin);
        EXPECT_EQ(items.size(), c.count) << c.overlay << c.skin;
        for (const ColourListItem& item : items)
            EXPECT_TRUE(item.colour != 10 && item.colour != 21) << "never offered";
    }
}

class ColourPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetupSaved = true;
        ColourListIndex = 0;
        gui.LoadDefaults();
    }
    test::TempDir dir;
    TZORGUI gui{(dir / "ZORSettings140.ini").string()};
    TGlobalSettings settings;
};

TEST_F(ColourPageTest, PreviewShowsTheBackgroundAndTheOneKilohertzLine) {
    TSetColors page(gui, settings);
    page.Init();
    TGUIScheme scheme = page.Copy();
    const QSize size(551, 301);
    const QImage image = page.cpb->Render(size);
    const QColor background = PlatformColour(scheme.Color(1));
    EXPECT_EQ(image.pixelColor(size.width() - 1, size.height() - 1), background);
    // The 1 kHz line of the 40 Hz to 22 kHz axis.
    const int x = static_cast<int>(
        std::lround(std::log(1000.0 / 40.0) * size.width() / std::log(22000.0 / 40.0)));
    const QColor grid = PlatformColour(scheme.Color(3));
    auto gridRows = [&](int column) {
        int rows = 0;
        for (int y = 0; y < size.height(); ++y)
            if (image.pixelColor(column, y) == grid) ++rows;
        return rows;
    };
    EXPECT_GT(gridRows(x), size.height() / 3) << "x = " << x;
    EXPECT_LT(gridRows(x + 4), size.height() / 3) << "no line beside it";
}

// The cursor of the preview stands at 2.5 kHz with a circle around its level point, of the
// radius typed into the page's "Circle" box: pixels in the cursor colour left and right of the
// cursor line at that distance, and none beyond it.
TEST_F(ColourPageTest, PreviewCursorHasTheCircleOfItsSize) {
    TSetColors page(gui, settings);
    page.Init();
    page.resize(1100, 800);
    page.show();
    const QColor cursor = PlatformColour(page.Copy().Color(7));
    for (const int radius : {4, 9}) {
        SCOPED_TRACE(radius);
        page.seCuCircle->setFocus();
        page.seCuCircle->selectAll();
        QTest::keyClicks(page.seCuCircle, QString::number(radius));
        QTest::keyClick(page.seCuCircle, Qt::Key_Return);
        ASSERT_EQ(page.Copy().Circle, radius);
        const QImage image = page.cpb->grab().toImage();
        // The cursor line: the column nearest 2.5 kHz standing in the cursor colour throughout.
        const int near = static_cast<int>(
            std::lround(std::log(2500.0 / 40.0) * image.width() / std::log(22000.0 / 40.0)));
        const auto full = [&](int column) {
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(column, y) != cursor) return false;
            return true;
        };
        int x = -1;
        for (int c = near - 3; c <= near + 3; ++c)
            if (full(c)) x = c;
        ASSERT_GE(x, 0) << "no cursor line near x = " << near;
        // Pixels of the cursor colour in a column (a curve of the preview in the same colour
        // crosses every column once).
        const auto inColumn = [&](int column) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(column, y) == cursor) ++n;
            return n;
        };
        // The circle's sides add a few pixels at the radius, and only there.
        const int beside = std::max(inColumn(x - radius - 3), inColumn(x + radius + 3));
        EXPECT_LE(beside, 1);
        EXPECT_GE(inColumn(x - radius), beside + 2) << "left side of the circle";
        EXPECT_GE(inColumn(x + radius - 1), beside + 2) << "right side of the circle";
    }
}

TEST_F(ColourPageTest, EditsMarkThePageUnsaved) {
    TSetColors page(gui, settings);
    page.Init();
    ASSERT_TRUE(SetupSaved);
    const std::vector<std::function<void()>> edits{
        [&] { page.cbUseSkin->toggle(); }, [&] { page.rgUsePreset[2]->setChecked(true); },
        [&] { page.pToDefaultClick(); }, [&] { page.seLabel->setValue(20); },
        [&] { page.cbHideCursorText->toggle(); }};
    for (std::size_t i = 0; i < edits.size(); ++i) {
        SetupSaved = true;
        edits[i]();
        EXPECT_FALSE(SetupSaved) << "edit " << i;
    }
}

TEST_F(ColourPageTest, ListIndexOutOfRangeSelectsTheFirstItem) {
    ColourListIndex = 35;
    gui.SetUseSkin(false); // the list without the four window colours
    TSetColors page(gui, settings);
    page.Init();
    EXPECT_EQ(page.cbColor->count(), 32);
    EXPECT_EQ(page.cbColor->currentIndex(), 0);
    EXPECT_EQ(page.SelectedColour(), 1);
}

TEST_F(ColourPageTest, PinkGridSelectsItsColourAndEnablesPinkOnly) {
    TSetColors page(gui, settings);
    page.Init();
    page.cbPinkGrid->setChecked(false);
    page.cbPinkGrid->setChecked(true);
    EXPECT_EQ(page.SelectedColour(), 19);
    EXPECT_TRUE(page.cbPinkOnly->isEnabled());
    page.cbPinkGrid->setChecked(false);
    EXPECT_FALSE(page.cbPinkOnly->isEnabled());
}

TEST_F(ColourPageTest, SwitchingPresetsAsksAfterAnEditAndCancelKeepsTheCopy) {
    TSetColors page(gui, settings);
    page.Init();
    int asked = 0;
    page.askSaveBeforeSwitch = [&] {
        ++asked;
        return TSetColors::SwitchAnswer::Cancel;
    };
    page.rgEdit[1]->click();
    EXPECT_EQ(asked, 0) << "no edit, no question";
    EXPECT_EQ(page.EditedPreset(), 1);
    page.seInfo->setValue(page.seInfo->value() + 1);
    const TGUIScheme edited = page.Copy();
    page.rgEdit[3]->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(page.EditedPreset(), 1);
    EXPECT_TRUE(page.rgEdit[1]->isChecked());
    EXPECT_EQ(page.Copy(), edited);
}

TEST_F(ColourPageTest, SavedPresetReadsBackWithConfigparser) {
    TSetColors page(gui, settings);
    page.Init();
    page.rgEdit[1]->click();
    page.cbColor->setCurrentIndex(0); // colour 1, the background
    page.chooseColour = [](std::int32_t) { return std::optional<std::int32_t>(0x00123456); };
    page.PickColour();
    EXPECT_FALSE(SetupSaved);
    page.seLabel->setValue(17);
    page.rgUsePreset[3]->setChecked(true);
    page.Apply();
    EXPECT_EQ(gui.PresetNumber(), 3) << "the preset to use is live";

    ASSERT_TRUE(test::runOracle(
        "ini_section.py",
        {(dir / "ZORSettings140.ini").string(), "GUI 1", (dir / "gui1.txt").string()},
        dir / "log.txt"))
        << test::readFile(dir / "log.txt");
    const std::vector<std::string> lines = test::readLines(dir / "gui1.txt");
    auto value = [&](const std::string& key) {
        for (const std::string& l : lines)
            if (l.rfind(key + "=", 0) == 0) return l.substr(key.size() + 1);
        return std::string("missing");
    };
    EXPECT_EQ(value("farbe 1"), std::to_string(0x00123456));
    EXPECT_EQ(value("sglabel"), "17");
}

TEST_F(ColourPageTest, APresetNotYetStoredIsEditedAsTheProgramShowsIt) {
    // The live scheme uses its colours for the windows; the settings file has no preset yet.
    gui.SetUseSkin(true);
    TGUIScheme live;
    gui.GetSchemeRecord(live);
    TSetColors page(gui, settings);
    page.Init();
    EXPECT_EQ(page.Copy(), live);
    EXPECT_TRUE(page.cbUseSkin->isChecked());
    // Saving without an edit leaves the program looking as it did.
    page.Apply();
    EXPECT_TRUE(gui.UseSkin());
}

TEST_F(ColourPageTest, QuickTraceStripShowsTheEightColoursAndTheSum) {
    TSetColors page(gui, settings);
    page.Init();
    page.resize(900, 700);
    const QImage strip = page.pbQTSim->grab().toImage();
    ASSERT_GE(strip.width(), 250);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(strip.pixelColor(6 + 22 * i, 5), PlatformColour(page.Copy().Color(27 + i))) << i;
    // The sum square stands 24 pixels after the eighth.
    EXPECT_EQ(strip.pixelColor(6 + 22 * 7 + 24, 5), PlatformColour(page.Copy().Color(35)));
    // The frequency labels below the graph: text on the strip's background (drawn with the
    // program's shared drawing objects, as the main window makes them).
    CreateSharedGdipObjects(gui, "DejaVu Sans");
    struct Free {
        ~Free() { FreeSharedGdipObjects(); }
    } free;
    page.show();
    const QImage scale = page.pbFQScale->grab().toImage();
    const QColor background = scale.pixelColor(1, 1);
    EXPECT_EQ(background, PlatformColour(page.Copy().Color(23))) << "the window colour";
    int labelPixels = 0; // antialiased text: every pixel that is not background
    for (int y = 0; y < scale.height(); ++y)
        for (int x = 0; x < scale.width(); ++x)
            if (scale.pixelColor(x, y) != background) ++labelPixels;
    EXPECT_GT(labelPixels, 100);
}

// At label size 8 the frequency labels under the preview stand whole: "1.25k" and "3.15k" are
// not cut after their first digit.
TEST_F(ColourPageTest, FrequencyLabelsStandWholeAtLabelSizeEight) {
    TSetColors page(gui, settings);
    page.Init();
    page.resize(900, 700);
    CreateSharedGdipObjects(gui, "DejaVu Sans");
    struct Free {
        ~Free() { FreeSharedGdipObjects(); }
    } free;
    page.show();
    page.seLabel->setValue(8);
    const QImage strip = page.pbFQScale->grab().toImage();
    const QColor background = strip.pixelColor(1, 1);
    const auto ink = [&](int x) {
        for (int y = 0; y < strip.height(); ++y)
            if (x >= 0 && x < strip.width() && strip.pixelColor(x, y) != background) return true;
        return false;
    };
    QFont font(page.font().family());
    font.setPointSizeF(8);
    const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    const QFontMetricsF metrics(font, &device);
    // The strip continues the graph's 40 Hz to 22 kHz axis; each label is centred on its
    // frequency.
    const double span = std::log(22000.0 / 40.0) * strip.width() / page.cpb->width();
    for (const auto& [text, frequency] : {std::pair{"1.25k", 1250.0}, {"3.15k", 3150.0}}) {
        const double x = std::log(frequency / 40.0) / span * strip.width();
        const double width = metrics.horizontalAdvance(text);
        int first = -1;
        int last = -1;
        for (int c = static_cast<int>(x - width / 2) - 1; c <= static_cast<int>(x + width / 2) + 1;
             ++c)
            if (ink(c)) {
                if (first < 0) first = c;
                last = c;
            }
        EXPECT_GE(last - first + 1, 0.8 * width) << text;
    }
}

// The level scale left of the preview writes its nine labels whole at every label size: each
// lies inside the scale and is as wide and as tall as its text, and up to size 14 it stands
// centred on its level's line; on screen "40dB" and "-40dB" are as tall as "30dB" and "-30dB".
TEST_F(ColourPageTest, LevelLabelsStandWholeAtEveryLabelSize) {
    TSetColors page(gui, settings);
    page.Init();
    page.resize(900, 700);
    page.show();
    for (const int size : {2, 8, 11, 14, 18, 25}) {
        SCOPED_TRACE(size);
        page.seLabel->setValue(size);
        QCoreApplication::sendPostedEvents();
        page.layout()->activate();
        QFont font = page.pbSkala->font();
        font.setPointSize(size);
        const QFontMetrics metrics(font, page.pbSkala);
        const QRect strip = page.pbSkala->rect();
        const auto labels = page.LevelScaleLabels();
        ASSERT_EQ(labels.size(), 9u);
        for (const TSetColors::LevelLabel& label : labels) {
            SCOPED_TRACE(label.text.toStdString());
            EXPECT_TRUE(strip.contains(label.box))
                << label.box.top() << ".." << label.box.bottom() << " in 0.." << strip.bottom();
            EXPECT_GE(label.box.height(), metrics.height());
            EXPECT_GE(label.box.width(), metrics.horizontalAdvance(label.text));
            if (size <= 14) {
                EXPECT_LE(std::abs(label.box.center().y() - label.line), 1);
            }
        }
        EXPECT_EQ(labels.front().line, page.cpb->y() - page.pbSkala->y()) << "the graph's top";
        if (size > 14) continue;
        // The rows with ink, in bands: one per label, the outer ones whole.
        const QImage image = page.pbSkala->grab().toImage();
        const QColor background = image.pixelColor(0, 0);
        std::vector<std::pair<int, int>> bands;
        for (int y = 0; y < image.height(); ++y) {
            bool ink = false;
            for (int x = 0; x < image.width() && !ink; ++x)
                ink = image.pixelColor(x, y) != background;
            if (!ink) continue;
            if (!bands.empty() && bands.back().second == y - 1)
                bands.back().second = y;
            else
                bands.emplace_back(y, y);
        }
        ASSERT_EQ(bands.size(), 9u);
        const auto height = [&](std::size_t i) { return bands[i].second - bands[i].first + 1; };
        EXPECT_GE(height(0), height(1) - 1) << "40dB";
        EXPECT_GE(height(8), height(7) - 1) << "-40dB";
        EXPECT_GT(bands.front().first, 0);
        EXPECT_LT(bands.back().second, image.height() - 1);
    }
}

} // namespace
} // namespace quorvel
