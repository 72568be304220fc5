#include "room/ui/room_window.h"

#include "core/byte_io.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/help_window.h"
#include "graphics/ui/paint_box32.h"
#include "graphics/ui/qt_text_renderer.h"
#include "platform/audio/room_response.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "room/room_test_support.h"
#include "room/ui/output_checks.h"
#include "room/ui/room_output.h"
#include "room/ui/room_painters.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/x_menu_clicks.h"
#include "traces/ui/file_open_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImageReader>
#include <QListWidget>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>

namespace quorvel {
namespace {

// The decay times of the synthesised room, 63 Hz first.
constexpr platform::RoomDecayTimes kDecay = {1.6, 1.4, 1.2, 1.0, 0.9, 0.8, 0.7, 0.6};
constexpr int kRate = 48000;

class RoomWindowTest : public test::RoomTest {
protected:
    void SetUp() override {
        RoomTest::SetUp();
        InstallQtBitmapTextRenderer();
        GlobalSettings().IR.ROOMSIZESF = 1000;
        previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return DefaultAnswer(r);
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(previous_);
        RoomTest::TearDown();
    }

    // A response with the room's decay, its direct sound at 10 ms, and a noise floor 80 dB
    // below its peak: more than 50 dB of decay range in every band.
    static std::vector<double> roomResponse() {
        std::vector<double> room = platform::SynthesiseRoomResponse(kDecay, kRate);
        std::vector<double> h(room.size() + kRate / 100, 0.0);
        double peak = 0.0;
        for (std::size_t i = 0; i < room.size(); ++i) {
            h[i + kRate / 100] = room[i];
            peak = std::max(peak, std::abs(room[i]));
        }
        std::uint64_t state = 12345;
        for (double& v : h) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            v += peak * 1e-4 * ((static_cast<double>(state >> 11) / 9007199254740992.0) - 0.5);
        }
        return h;
    }

    // A window that has evaluated the room.
    std::unique_ptr<TfRaum> evaluatedWindow() {
        auto window = std::make_unique<TfRaum>();
        const std::vector<double> h = roomResponse();
        EXPECT_TRUE(window->SetImpulseResponse(h, kRate, "Hall"));
        window->resize(642, 574);
        EXPECT_TRUE(window->CalculateBands());
        return window;
    }

    std::vector<std::string> boxes;

private:
    MessageBoxHandler previous_;
};

TEST_F(RoomWindowTest, ReverberationTimesOfTheSynthesisedRoom) {
    auto window = evaluatedWindow();
    const TAkustikWerte& v = window->Current();
    ASSERT_EQ(v.Info().DataType, kDataRoomValues);
    for (int k = 2; k <= 6; ++k) { // 250 Hz .. 4 kHz
        const TRoomBandValues band = v.GetBand(k);
        EXPECT_NEAR(band.T30, kDecay[k], 0.05 * kDecay[k]) << "band " << k;
    }
    EXPECT_TRUE(window->PrintEnabled());
    // The automatic range: the longest band time, truncated, plus 1.
    double longest = 0;
    for (int k = 0; k < 8; ++k) {
        const TRoomBandValues b = v.GetBand(k);
        longest = std::max({longest, b.T30, b.T20, b.EDT});
    }
    EXPECT_EQ(window->TimeRange(), static_cast<int>(longest) + 1);
}

TEST_F(RoomWindowTest, ShowingTheWindowEvaluatesTheResponse) {
    TfRaum window;
    const std::vector<double> h = roomResponse();
    ASSERT_TRUE(window.SetImpulseResponse(h, kRate, "Hall"));
    EXPECT_EQ(window.windowTitle().toStdString(), "Hall");
    EXPECT_FALSE(window.PrintEnabled());
    window.show();
    ASSERT_TRUE(test::WaitUntil([&] { return window.PrintEnabled(); }));
    EXPECT_EQ(window.Current().Info().DataType, kDataRoomValues);
    window.hide();
}

TEST_F(RoomWindowTest, TableShowsTheReportTexts) {
    auto window = evaluatedWindow();
    window->nksClick(2);
    (void)window->grab();
    const std::string report = window->Current().ReportText(2, 1000);
    // The report's value blocks: broadband first, then the eight bands.
    std::vector<std::map<std::string, std::string>> blocks;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("   ", 0) != 0 || line.size() < 13 || line.find(':') == std::string::npos)
            continue;
        const std::string label = line.substr(3, line.find(':') - 3);
        if (label == "RT60(30)") blocks.emplace_back();
        if (!blocks.empty()) blocks.back()[label] = line.substr(13);
    }
    ASSERT_EQ(blocks.size(), 9u);
    const char* labels[] = {"EDT", "RT60(20)", "RT60(30)", "C50", "D50", "C80", "D80", "Ts"};
    const auto& painted = window->TableTexts();
    ASSERT_EQ(painted.size(), 72u);
    int compared = 0;
    for (const PaintedCellText& cell : painted) {
        const std::string want = blocks[cell.column - 1].at(labels[cell.row - 1]);
        EXPECT_EQ(cell.text, want) << labels[cell.row - 1] << " column " << cell.column;
        ++compared;
    }
    EXPECT_EQ(compared, 72);
}

TEST_F(RoomWindowTest, GraphPointsLieWhereTheyAreComputed) {
    auto window = evaluatedWindow();
    // A fixed range, so that switching curves off keeps the scale.
    window->RangeClick(window->TimeRange());
    (void)window->grab();
    TPaintBox32& graph = *window->pbOben;
    const int width = graph.width();
    const int height = graph.height();
    const auto pixels = [&] {
        std::vector<TColor32> p;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                p.push_back(graph.Buffer().ReadPixel(x, y));
        return p;
    };
    const std::vector<TColor32> withCurves = pixels();
    const RoomPaintState state = window->PaintState();
    // Only RT60(30) stays on.
    window->aR20Execute();
    window->aEDTExecute();
    (void)window->grab();
    const std::vector<TColor32> t30Only = pixels();
    window->aR30Execute();
    (void)window->grab();
    const std::vector<TColor32> none = pixels();
    const auto differs = [&](const std::vector<TColor32>& a, int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        const std::size_t i = static_cast<std::size_t>(y) * width + x;
        return a[i] != none[i];
    };

    const auto points =
        DecayCurvePoints(window->Current(), RoomCurve::T30, state.range, width, height);
    ASSERT_EQ(points.size(), 8u);
    for (const DecayPoint& p : points) {
        // The circle marker's rings pass 4.5 and 5.5 pixels from the point, on all four sides.
        for (auto [dx, dy] : {std::pair{5, 0}, {-5, 0}, {0, 5}, {0, -5}}) {
            bool ring = false;
            for (int ox = -1; ox <= 1; ++ox)
                for (int oy = -1; oy <= 1; ++oy)
                    ring = ring || differs(t30Only, p.x + dx + ox, p.y + dy + oy);
            EXPECT_TRUE(ring) << "band " << p.band << " side " << dx << "," << dy;
        }
        // Twenty pixels above and below a point the curve cannot be on both sides.
        EXPECT_FALSE(differs(t30Only, p.x, p.y - 20) && differs(t30Only, p.x, p.y + 20)) << p.band;
    }
    // Nothing of any curve lands in the graph's left margin, left of the first band.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < points.front().x - 12; ++x)
            ASSERT_FALSE(differs(withCurves, x, y)) << x << "," << y;
}

// The graph is repainted through the repaint optimizer: a key that switches a curve draws the
// graph again on the posted partial path, and what reaches the screen is the whole new picture.
TEST_F(RoomWindowTest, GraphRepaintsThroughTheOptimizer) {
    auto window = evaluatedWindow();
    window->show();
    TPaintBox32& graph = *window->pbOben;
    ASSERT_TRUE(test::WaitUntil([&] { return graph.BufferCurrent(); }));
    EXPECT_EQ(graph.RepaintMode(), rmOptimizer);
    for (Qt::Key key : {Qt::Key_F3, Qt::Key_Down}) {
        QTest::keyClick(window.get(), key);
        EXPECT_TRUE(graph.CanPaintPartially()) << key;
        ASSERT_TRUE(test::WaitUntil([&] { return graph.BufferCurrent(); })) << key;
        const QImage shot = graph.grab().toImage();
        for (int y = 0; y < graph.height(); y += 3)
            for (int x = 0; x < graph.width(); x += 3)
                ASSERT_EQ(shot.pixel(x, y) | 0xFF000000u,
                          graph.Buffer().ReadPixel(x, y) | 0xFF000000u)
                    << key << " at " << x << "," << y;
    }
    window->hide();
}

// With the Display menu open, a quick click on the Close box of the window's bottom strip, as
// the X server delivers it (press and release at once), closes the window, every time. Needs a
// real X server with a window manager (tests/CMakeLists.txt runs it under one).
TEST_F(RoomWindowTest, EveryQuickClickOnCloseWithTheDisplayMenuOpenClosesTheWindow) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    constexpr int kTries = 16;
    int lost = 0;
    for (int i = 0; i < kTries; ++i) {
        SCOPED_TRACE("try " + std::to_string(i + 1));
        auto window = evaluatedWindow();
        int closed = 0;
        QObject::connect(window.get(), &QDialog::accepted, [&] { ++closed; });
        // Modal, as the measurement window opens it.
        window->setWindowModality(Qt::ApplicationModal);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(test::WaitUntil([&] { return QApplication::activeWindow() == window.get(); }));
        TPaintBox32& strip = *window->pbUnten;
        ASSERT_TRUE(test::WaitUntil([&] { return strip.BufferCurrent(); }));
        // The Close box: the right end of the strip.
        const QPoint close = strip.mapToGlobal(QPoint(strip.width() - 30, strip.height() / 2));
        const QPoint menu = test::ItemOnScreen(window->Display1);
        ASSERT_FALSE(menu.isNull()) << "the Display menu is on no toolbar";
        ASSERT_TRUE(test::ClickOutsideOpenMenu(menu, close)) << "the menu did not open or close";
        if (!test::WaitUntil([&] { return closed > 0; }, 3000)) ++lost;
        EXPECT_LE(closed, 1);
        window->hide();
    }
    EXPECT_EQ(lost, 0) << lost << " of " << kTries << " quick clicks were lost";
}

// While a copy is loaded the strip's second line names it, whether F6 shows the copy or not;
// without a copy the line stays empty.
TEST_F(RoomWindowTest, TheCopysTitleStaysInTheStripWhileTheCopyIsHidden) {
    auto window = evaluatedWindow();
    window->show();
    TPaintBox32& strip = *window->pbUnten;
    // The second line's band of the strip as painted, and how many of its pixels are ink.
    const auto secondLine = [&](int& ink) {
        (void)window->grab();
        const QImage shot = strip.grab().toImage();
        const int h = strip.height();
        const int top = static_cast<int>(std::lround(2.0 * h / 6.0));
        const QImage band = shot.copy(0, top, strip.width() - 80, top);
        const QRgb paper = band.pixel(band.width() - 1, 0);
        ink = 0;
        for (int y = 0; y < band.height(); ++y)
            for (int x = 0; x < band.width(); ++x)
                if (band.pixel(x, y) != paper) ++ink;
        return band;
    };
    int ink = 0;
    (void)secondLine(ink);
    EXPECT_EQ(ink, 0) << "no copy, no second line";

    const std::string copyPath = (dir.path() / "hall.qld").string();
    ASSERT_TRUE(window->SaveCopyTo(copyPath));
    ASSERT_TRUE(window->LoadCopyFrom(copyPath));
    ASSERT_FALSE(window->Copy().Title().empty());
    ASSERT_TRUE(window->CopyShown());
    const QImage shown = secondLine(ink);
    EXPECT_GT(ink, 20) << "the copy's title";
    // F6 as X delivers it: the copy is hidden, its title stays.
    QTest::keyClick(window.get(), Qt::Key_F6);
    ASSERT_FALSE(window->CopyShown());
    ASSERT_TRUE(window->CopyLoaded());
    const QImage hidden = secondLine(ink);
    EXPECT_GT(ink, 20) << "the copy's title while the copy is hidden";
    EXPECT_EQ(hidden, shown);
    window->hide();
}

TEST_F(RoomWindowTest, CopyFilesAndReport) {
    auto window = evaluatedWindow();
    const std::string copyPath = (dir.path() / "hall.qld").string();
    ASSERT_TRUE(window->SaveCopyTo(copyPath));
    EXPECT_EQ(window->StorageFolder(), dir.path().string());
    ASSERT_TRUE(window->LoadCopyFrom(copyPath));
    EXPECT_TRUE(window->CopyLoaded());
    EXPECT_TRUE(window->CopyShown());
    EXPECT_EQ(window->Copy().GetBand(4), window->Current().GetBand(4));
    (void)window->grab();
    EXPECT_EQ(window->TableTexts().size(), 144u); // current and copy in every cell
    // At the window's size, each cell holds the two apart: the current value above the copy's.
    std::map<std::pair<int, int>, TRect> current;
    for (const PaintedCellText& t : window->TableTexts())
        if (!t.copy) current[{t.row, t.column}] = t.bounds;
    int pairs = 0;
    for (const PaintedCellText& t : window->TableTexts()) {
        if (!t.copy) continue;
        const TRect& above = current.at({t.row, t.column});
        EXPECT_LE(above.Bottom, t.bounds.Top) << t.row << " " << t.column << " " << t.text;
        EXPECT_GE(above.Top, 0);
        EXPECT_LE(t.bounds.Bottom, window->pbDaten->height());
        ++pairs;
    }
    EXPECT_EQ(pairs, 72);
    EXPECT_EQ(window->size(), QSize(642, 574));

    // A file that holds no usable copy clears the copy and says why: no copy file, a copy cut
    // short, a copy whose values are no numbers. A file that is gone says nothing.
    const std::string copy = test::readFile(copyPath);
    std::string nan = copy;
    for (std::size_t at = kMessInfoSize; at < nan.size(); at += 8)
        PutF64({reinterpret_cast<std::uint8_t*>(nan.data()), nan.size()}, at,
               std::numeric_limits<double>::quiet_NaN());
    const struct {
        const char* name;
        std::string bytes;
        const char* text;
    } refused[] = {{"other.qld", std::string(2534, '\0'), "T2762"},
                   {"cut.qld", copy.substr(0, copy.size() - 100), "T2763"},
                   {"nan.qld", nan, "T2763"},
                   {"gone.qld", "", nullptr}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(window->LoadCopyFrom(copyPath));
        const std::string path = (dir.path() / r.name).string();
        if (r.text) test::writeFile(path, r.bytes);
        boxes.clear();
        EXPECT_FALSE(window->LoadCopyFrom(path));
        EXPECT_FALSE(window->CopyLoaded());
        EXPECT_FALSE(window->CopyShown());
        if (r.text) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], std::string(r.text) + "\r" + path);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
    (void)window->grab();
    for (const PaintedCellText& t : window->TableTexts())
        EXPECT_FALSE(t.copy) << t.text;

    // Export: ".txt" appended; a failure is reported.
    boxes.clear();
    ASSERT_TRUE(window->ExportTo((dir.path() / "hall").string()));
    EXPECT_EQ(test::readFile(dir.path() / "hall.txt"), window->Current().ReportText(1, 1000));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(window->ExportTo((dir.path() / "missing" / "hall.txt").string()));
    EXPECT_FALSE(window->SaveCopyTo((dir.path() / "missing" / "hall.qld").string()));
    EXPECT_EQ(boxes.size(), 2u);
}

// "Load copy" in the copy menu opens the program's file dialog in the storage folder, which
// lists the room copies only, not the other measurement files there; the one chosen is loaded.
TEST_F(RoomWindowTest, LoadCopyListsOnlyRoomCopies) {
    auto window = evaluatedWindow();
    const std::string copyPath = (dir.path() / "hall.qld").string();
    ASSERT_TRUE(window->SaveCopyTo(copyPath));
    for (const char* other : {"merge_a.qld", "live_impulse.qld", "impedance.qld"})
        std::filesystem::copy_file(std::filesystem::path(QUORVEL_TEST_DIR) / "data" / "traces" /
                                       other,
                                   dir.path() / other);
    TTBCustomItem* load = nullptr;
    for (int i = 0; i < window->subKopie->Count(); ++i)
        if (window->subKopie->Items(i)->Caption() == LanguageText(1343))
            load = window->subKopie->Items(i);
    ASSERT_NE(load, nullptr);

    // Works the dialog when it is the program's; any other modal window is closed after a
    // while, so that the test ends either way.
    std::vector<std::string> listed;
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<TDravZORload*>(modal)) {
            watch.stop();
            seen = true;
            listed = d->ListedFiles();
            const auto rows = d->fileList->findItems("hall.qld", Qt::MatchFixedString);
            if (!rows.isEmpty()) {
                QTest::mouseClick(d->fileList->viewport(), Qt::LeftButton, {},
                                  d->fileList->visualItemRect(rows.front()).center());
                d->bbOK->click();
            }
            if (d->isVisible()) d->reject();
        } else if (auto* other = qobject_cast<QDialog*>(modal);
                   other && std::chrono::steady_clock::now() > deadline) {
            watch.stop();
            other->reject();
        }
    });
    watch.start();
    load->Click();
    EXPECT_TRUE(seen) << "the program's file dialog";
    EXPECT_EQ(listed, std::vector<std::string>{"hall.qld"});
    EXPECT_TRUE(window->CopyLoaded());
    EXPECT_TRUE(window->CopyShown());
}

TEST_F(RoomWindowTest, PicturesInEachFormat) {
    auto window = evaluatedWindow();
    (void)window->grab();
    test::ExpectPicturesInEachFormat(
        dir.path(), window->pbOben->size(),
        [&](const std::string& path, int index) { return window->SavePictureTo(path, index); });
    const std::vector<PictureEncoderEntry> encoders = PictureEncoderList();
    // The chosen encoder, not the name, decides the type.
    int bmp = 0;
    for (std::size_t i = 0; i < encoders.size(); ++i)
        if (encoders[i].format == "bmp") bmp = static_cast<int>(i) + 1;
    const std::string odd = (dir.path() / "graph.png.bmp-named.png").string();
    ASSERT_TRUE(window->SavePictureTo(odd, bmp));
    EXPECT_EQ(QImageReader(QString::fromStdString(odd)).format().toStdString(), "bmp");
    EXPECT_FALSE(window->SavePictureTo((dir.path() / "missing" / "x.png").string(), 1));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(RoomWindowTest, OnePagePrintout) {
    auto window = evaluatedWindow();
    const std::string pdf = (dir.path() / "room.pdf").string();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    ASSERT_TRUE(window->PrintTo(printer));
    EXPECT_EQ(test::PdfPageCount(pdf), 1);
    const std::string text = test::PdfText(pdf);
    EXPECT_NE(text.find("Full Range:"), std::string::npos) << text;
    EXPECT_NE(text.find("Hall"), std::string::npos);
    for (int k = 0; k < 8; ++k) {
        const std::string t30 =
            "RT 60 (30): " + FormatDecayTime(1, window->Current().GetBand(k).T30);
        EXPECT_NE(text.find(t30), std::string::npos) << t30;
    }
    const TRoomBandValues full = window->Current().GetFull();
    EXPECT_NE(text.find("EDT: " + FormatDecayTime(1, full.EDT)), std::string::npos);
}

// The words of a one-page PDF with their boxes, and the page's height, from pdftotext -bbox.
struct PdfWord {
    std::string text;
    double yMax = 0;
};
std::pair<double, std::vector<PdfWord>> PdfWords(const std::string& pdf) {
    const std::string html = test::RunCommand("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
    double height = 0;
    const std::size_t page = html.find("<page ");
    if (page != std::string::npos) {
        const std::size_t h = html.find("height=\"", page);
        height = std::stod(html.substr(h + 8));
    }
    std::vector<PdfWord> words;
    for (std::size_t at = html.find("<word "); at != std::string::npos;
         at = html.find("<word ", at + 1)) {
        const std::size_t y = html.find("yMax=\"", at);
        const std::size_t open = html.find('>', at);
        const std::size_t close = html.find("</word>", open);
        words.push_back({html.substr(open + 1, close - open - 1), std::stod(html.substr(y + 6))});
    }
    return {height, words};
}

TEST_F(RoomWindowTest, PrintoutFitsItsPageWithOneFrequencyFormat) {
    auto window = evaluatedWindow();
    for (const QPageSize::PageSizeId size : {QPageSize::A4, QPageSize::Letter, QPageSize::A5}) {
        SCOPED_TRACE(QPageSize::name(size).toStdString());
        const std::string pdf = (dir.path() / "page.pdf").string();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        printer.setPageSize(QPageSize(size));
        ASSERT_TRUE(window->PrintTo(printer));
        EXPECT_EQ(test::PdfPageCount(pdf), 1);
        const auto [height, words] = PdfWords(pdf);
        ASSERT_GT(height, 0);
        // The footer's two lines stand on the page.
        int footer = 0;
        for (const PdfWord& w : words) {
            EXPECT_LE(w.yMax, height) << w.text;
            if (w.text == "Quorvel" || w.text == "response") ++footer;
        }
        EXPECT_EQ(footer, 2);
        // The band rows name the bands as the graph does, without thousands separators or a
        // second format.
        const std::string text = test::PdfText(pdf);
        for (const char* band : {"63Hz", "125Hz", "500Hz", "1kHz", "2kHz", "8kHz"})
            EXPECT_GE(std::count_if(words.begin(), words.end(),
                                    [&](const PdfWord& w) { return w.text == band; }),
                      2)
                << band; // graph label and value row
        for (const char* wrong : {"1,000", "2.00kHz", "62.5Hz", "62Hz"})
            EXPECT_EQ(text.find(wrong), std::string::npos) << wrong;
    }
}

// F1 is the window's EDT key: with the program's help running it still toggles the curve, and no
// help page opens over the window.
TEST_F(RoomWindowTest, F1TogglesTheEdtCurveInsteadOfOpeningHelp) {
    const std::filesystem::path help = dir.path() / "help";
    std::filesystem::create_directories(help / "en");
    test::writeFile(help / "contexts.txt", "1\tmain.html\n");
    test::writeFile(help / "en" / "main.html", "<h2>Main</h2>");
    test::writeFile(help / "en" / "index.html", "<h2>Contents</h2>");
    const auto where = FindHelp(dir.path().string(), false);
    ASSERT_TRUE(where.has_value());
    THookHelpSystem hook(*where, [] { return 1; });

    auto window = evaluatedWindow();
    window->show();
    QApplication::setActiveWindow(window.get());
    const bool edt = window->Curves().EDT;
    QTest::keyClick(window.get(), Qt::Key_F1);
    EXPECT_NE(window->Curves().EDT, edt);
    window->pbDaten->setFocus();
    QTest::keyClick(window->pbDaten, Qt::Key_F1);
    EXPECT_EQ(window->Curves().EDT, edt);
    EXPECT_EQ(hook.Window(), nullptr);
    window->hide();
}

TEST_F(RoomWindowTest, KeysAndItems) {
    auto window = evaluatedWindow();
    // A range item switches the automatic range off; Up and Down do not.
    window->RangeClick(3);
    EXPECT_EQ(window->TimeRange(), 3);
    EXPECT_FALSE(window->AutoRange());
    window->FormKeyDown(Qt::Key_Up, Qt::NoModifier);
    EXPECT_EQ(window->TimeRange(), 4);
    window->FormKeyDown(Qt::Key_Down, Qt::NoModifier);
    window->FormKeyDown(Qt::Key_Down, Qt::NoModifier);
    window->FormKeyDown(Qt::Key_Down, Qt::NoModifier);
    window->FormKeyDown(Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(window->TimeRange(), 1);
    // Each key toggles its curve once.
    window->FormKeyDown(Qt::Key_F2, Qt::NoModifier);
    EXPECT_FALSE(window->Curves().T20);
    window->FormKeyDown(Qt::Key_F4, Qt::NoModifier);
    EXPECT_FALSE(window->Curves().EDT);
    window->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    EXPECT_TRUE(window->Curves().EDT);
    window->FormKeyDown(Qt::Key_F3, Qt::NoModifier);
    window->FormKeyDown(Qt::Key_F2, Qt::NoModifier);
    EXPECT_FALSE(window->Curves().T30);
    // Keys typed into the window reach it once, whichever control has the focus.
    window->show();
    const bool t20 = window->Curves().T20;
    QTest::keyClick(window.get(), Qt::Key_F2);
    EXPECT_NE(window->Curves().T20, t20);
    window->pbDaten->setFocus();
    QTest::keyClick(window->pbDaten, Qt::Key_F2);
    EXPECT_EQ(window->Curves().T20, t20);
    window->hide();
    // Automatic range on again: the range follows.
    window->tbAutoClick();
    EXPECT_TRUE(window->AutoRange());
    EXPECT_EQ(window->TimeRange(), window->AutoRangeValue());
    // F6 without a copy leaves it hidden.
    window->FormKeyDown(Qt::Key_F6, Qt::NoModifier);
    EXPECT_FALSE(window->CopyShown());
    // Enter evaluates again, which switches every curve on.
    window->FormKeyDown(Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(window->Curves().T20 && window->Curves().T30 && window->Curves().EDT);
    // The room size: an integer is taken, anything else refused.
    std::string text = "250";
    bool accept = true;
    window->edRoomAcceptText(text, accept);
    EXPECT_EQ(GlobalSettings().IR.ROOMSIZESF, 250);
    EXPECT_FALSE(accept);
    text = "big";
    window->edRoomAcceptText(text, accept);
    EXPECT_EQ(GlobalSettings().IR.ROOMSIZESF, 250);
}

// Texts "T<n>", the reasons with their two numbers: "T1442 <available> <needed>".
void LoadReasonTexts() {
    std::string texts;
    for (int n = 0; n <= 5020; ++n)
        texts += "T" + std::to_string(n) + ((n >= 1440 && n < 1450) || n == 5020 ? " %1 %2" : "") +
                 "\r\n";
    LoadLanguageText(texts);
}

// What the default measurement gives: a white MLS of 16384 samples at 48 kHz, a period of
// 0.34 s, in a room that decays in 0.6 s. The measured response is the room's response folded
// into one period: the decay of each period runs on under the next.
std::vector<double> foldedRoomResponse() {
    constexpr int kPeriod = 16384;
    const platform::RoomDecayTimes decay = {0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6, 0.6};
    const std::vector<double> room = platform::SynthesiseRoomResponse(decay, kRate);
    std::vector<double> h(kPeriod, 0.0);
    for (std::size_t i = 0; i < room.size(); ++i)
        h[(i + 200) % kPeriod] += room[i];
    return h;
}

TEST_F(RoomWindowTest, EveryTimeThatIsNotDeterminedSaysWhy) {
    LoadReasonTexts();
    TfRaum window;
    const std::vector<double> h = foldedRoomResponse();
    ASSERT_TRUE(window.SetImpulseResponse(h, kRate, "Default MLS"));
    window.resize(642, 574);
    ASSERT_TRUE(window.CalculateBands());
    (void)window.grab();
    // The ranges each time needs between the peak and the noise, or down the decay.
    const std::map<std::string, std::pair<int, int>> needed = {
        {"EDT", {20, 10}}, {"RT60(20)", {35, 25}}, {"RT60(30)", {45, 35}}};
    int undetermined = 0;
    for (const PaintedCellText& cell : window.TableTexts()) {
        if (cell.row > 3) continue; // the three times
        const std::string label = kRoomTableRowLabels[cell.row - 1];
        const std::string name = label.substr(0, label.size() - 1);
        const std::string reason = window.ValueReason(cell.row - 1, cell.column);
        SCOPED_TRACE(name + " column " + std::to_string(cell.column) + ": " + reason);
        // A value on show has no reason; one that is not has one.
        EXPECT_EQ(cell.text == "---", !reason.empty());
        if (reason.empty()) continue;
        ++undetermined;
        const std::string head = name + " " + kRoomTableHeaders[cell.column] + " ---: T";
        ASSERT_EQ(reason.rfind(head, 0), 0u);
        std::istringstream rest(reason.substr(head.size()));
        int text = 0;
        double available = 0, need = 0;
        ASSERT_TRUE(rest >> text >> available >> need);
        EXPECT_GE(available, 0);
        if (text == 1444) {
            // The decay runs longer than the period allows: time against 1.5 periods.
            EXPECT_DOUBLE_EQ(available, 0.51); // 1.5 * 16384 / 48000 s
            EXPECT_GE(need, available);
            continue;
        }
        ASSERT_TRUE(text == 1442 || text == 1443) << "noise or decay range";
        EXPECT_EQ(need, text == 1442 ? needed.at(name).first : needed.at(name).second);
        // The reason shows whole dB: a range just short of the need reads as the need.
        EXPECT_LE(available, need);
    }
    // The folded decay leaves no reverberation time, in no band.
    EXPECT_GE(undetermined, 2 * 9);
    const std::string strip = window.StripReasonLine();
    EXPECT_EQ(strip.rfind("RT60(30) Full ---: T144", 0), 0u) << strip;
    EXPECT_EQ(window.ValueReason(2, 1), strip);

    // The measured room of the other tests: every time determined, no reason.
    auto clean = evaluatedWindow();
    for (int row = 0; row < 3; ++row)
        for (int column = 2; column <= 8; ++column)
            EXPECT_EQ(clean->ValueReason(row, column), "") << row << " " << column;
    EXPECT_EQ(clean->StripReasonLine(), "");
}

// Responses whose early-to-total fraction is 1 or 0, so that the clarity, 10 lg(D / (1 - D)),
// has no finite value: it shows "---" with its reason, as a time does, and the reason says which
// way it failed.
//   - A lone impulse: all its energy arrives within 50 and 80 ms, D 100 %.
//   - An impulse followed by 100 ms of silence and then a steady noise 30 dB below it (what a
//     measurement whose noise outweighs its sound leaves): the noise is taken out of the decay,
//     and the silence after the impulse costs more of it than the impulse brings, so none of the
//     energy above the noise arrives within 50 or 80 ms: D 0 %.
std::vector<double> loneImpulse() {
    std::vector<double> h(kRate / 2, 0.0);
    h[kRate / 100] = 1.0;
    return h;
}

std::vector<double> impulseBeforeSilenceAndNoise() {
    std::vector<double> h(kRate, 0.0);
    h[kRate / 100] = 1.0;
    std::uint64_t state = 777;
    const double amplitude = std::sqrt(3.0) * std::pow(10.0, -30.0 / 20.0); // uniform, RMS -30 dB
    for (std::size_t i = kRate / 100 + kRate / 10; i < h.size(); ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        h[i] = amplitude * (2.0 * (static_cast<double>(state >> 11) / 9007199254740992.0) - 1.0);
    }
    return h;
}

TEST_F(RoomWindowTest, AClarityWithoutAFiniteValueShowsWhy) {
    LoadReasonTexts();
    struct Case {
        const char* name;
        std::vector<double> (*response)();
        double d; // D50 and D80
        const char* cell;
        const char* c50;
        const char* c80;
    };
    const Case cases[] = {
        {"lone impulse", loneImpulse, 1.0, "100%", "C50 Full ---: T1446 50 ",
         "C80 Full ---: T1446 80 "},
        {"impulse, silence, noise", impulseBeforeSilenceAndNoise, 0.0, "0%",
         "C50 Full ---: T5020 50 ", "C80 Full ---: T5020 80 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfRaum window;
        ASSERT_TRUE(window.SetImpulseResponse(c.response(), kRate, c.name));
        window.resize(642, 574);
        ASSERT_TRUE(window.CalculateBands());
        const TRoomBandValues full = window.Current().GetFull();
        ASSERT_EQ(full.D50, c.d);
        ASSERT_EQ(full.D80, c.d);
        ASSERT_EQ(full.C50, kRoomNoValue);
        ASSERT_EQ(full.C80, kRoomNoValue);
        (void)window.grab();
        std::map<std::pair<int, int>, std::string> cells;
        for (const PaintedCellText& t : window.TableTexts())
            cells[{t.row, t.column}] = t.text;
        EXPECT_EQ(cells[std::pair(5, 1)], c.cell); // D50
        EXPECT_EQ(cells[std::pair(7, 1)], c.cell); // D80
        EXPECT_EQ(cells[std::pair(4, 1)], "---");  // C50
        EXPECT_EQ(cells[std::pair(6, 1)], "---");  // C80
        EXPECT_EQ(window.ValueReason(3, 1), c.c50);
        EXPECT_EQ(window.ValueReason(5, 1), c.c80);
    }
}

TEST_F(RoomWindowTest, CopiesAndReportsStartInTheDataFolder) {
    const std::string data = (dir.path() / "data").string();
    platform::IniFile ini((dir.path() / "settings.ini").string());
    EXPECT_EQ(LoadRoomWindowSettings(ini, data).SpeicherDir, data);
    // The program's folder, stored as the default once, gives way to the data folder.
    ini.WriteString("Akustik", "SpeicherDir", platform::ProgramFolder());
    EXPECT_EQ(LoadRoomWindowSettings(ini, data).SpeicherDir, data);
    // A folder the user chose stays.
    ini.WriteString("Akustik", "SpeicherDir", (dir.path() / "rooms").string());
    EXPECT_EQ(LoadRoomWindowSettings(ini, data).SpeicherDir, (dir.path() / "rooms").string());
}

TEST_F(RoomWindowTest, FreshWindowBeforeItsEvaluation) {
    TfRaum window;
    EXPECT_EQ(window.TimeRange(), 6);
    EXPECT_FALSE(window.PrintEnabled());
    EXPECT_FALSE(window.CalculateBands()); // nothing handed over
    (void)window.grab();
    std::map<std::pair<int, int>, std::string> cells;
    for (const PaintedCellText& c : window.TableTexts())
        cells[{c.row, c.column}] = c.text;
    EXPECT_EQ(cells[std::pair(1, 1)], "---");
    EXPECT_EQ(cells[std::pair(4, 1)], "-200.0dB");
    EXPECT_EQ(cells[std::pair(5, 1)], "-2E4%");
    EXPECT_EQ(cells[std::pair(8, 1)], "-2E5ms");
    EXPECT_EQ(cells[std::pair(8, 2)], "---");
}

} // namespace
} // namespace quorvel
