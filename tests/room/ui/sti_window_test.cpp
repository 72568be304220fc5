/*
 * Tests the STI window against reference numbers and through its visible effects: labels,
 * progress, rendered pixels, PDF text and saved pictures. Most tests go through the fixture's
 * computedWindow, which turns a synthetic octave room into an impulse response, hands it to the
 * window and runs the computation by calling FormShow directly. The STI settings and the message
 * box handler are global state, so the fixture replaces both before a test and puts them back
 * afterwards. The tests on window stacking use the real screen instead, drive modal windows from
 * timers and skip themselves without a window manager.
 */
#include "room/ui/sti_window.h"

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/qt_message_box.h"
#include "platform/number_format.h"
#include "room/akustik_werte.h"
#include "room/room_test_support.h"
#include "room/sti_display.h"
#include "room/ui/output_checks.h"
#include "room/ui/print_text_dialog.h"
#include "room/ui/room_output.h"
#include "room/ui/room_window.h"
#include "support/octave_rooms.h"
#include "toolbars/tb_item.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel {
namespace {

// One reference row: the sample rate, the index of the case within that rate's room data, the STI
// for both genders and the modulation transfer index of the seven octave bands. The band values
// are compared while the male rating is selected.
struct StiOracle {
    int rate = 0, number = 0;
    double male = 0, female = 0;
    std::array<double, 7> mti{};
};

// A row counts only if all eleven numbers parse (four, then seven band values), so blank or
// cut-off lines drop out silently. A missing file gives an empty vector rather than an error,
// which is why callers assert on the size before looping.
std::vector<StiOracle> loadOracle() {
    std::vector<StiOracle> rows;
    std::ifstream in(std::string(QUORVEL_TEST_DIR) + "/data/room/sti_octave_room.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        StiOracle r;
        s >> r.rate >> r.number >> r.male >> r.female;
        for (double& m : r.mti)
            s >> m;
        // Reading the last number may set the end-of-file bit, but the stream's bool test looks at
        // failure alone, so a complete row without trailing blanks is still kept.
        if (s) rows.push_back(r);
    }
    return rows;
}

// Gives each test the same STI settings and a message box handler that cannot block. Tests may
// change the settings or install another handler freely, because TearDown restores what SetUp
// found.
class StiWindowTest : public test::RoomTest {
protected:
    void SetUp() override {
        RoomTest::SetUp();
        saved_ = GlobalSettings().STI;
        // A fixed start keeps results independent of the order of the tests. The 0.4 is the low
        // colour border that MatrixCellColours passes to StiCellFraction; changing it here means
        // changing it there.
        GlobalSettings().STI = {true, 0.4, true, 0, 0.2};
        // Boxes are recorded and answered with their default at once, so no modal box waits for a
        // user. The lambda captures the fixture, so it must not stay installed beyond the test.
        previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return DefaultAnswer(r);
        });
    }
    // Undoes SetUp in reverse: the handler and settings go back before the base fixture tears down
    // its own part.
    void TearDown() override {
        SetMessageBoxHandler(previous_);
        GlobalSettings().STI = saved_;
        RoomTest::TearDown();
    }

    // Returns a window whose computation has already finished, since FormShow runs it before
    // returning; the window itself is never shown. The number must be a valid index into the cases
    // loaded for that rate.
    std::unique_ptr<TSTIWindow> computedWindow(int rate, int number) {
        const test::OctaveRoomData data = test::LoadOctaveRooms(rate);
        EXPECT_GT(data.cases.size(), static_cast<std::size_t>(number));
        const std::vector<double> h = test::OctaveRoomResponse(data, data.cases[number]);
        auto window = std::make_unique<TSTIWindow>();
        window->SetImpulseResponse(h, rate, "Hall");
        window->resize(562, 542);
        window->FormShow();
        return window;
    }

    // Texts of the boxes raised during the test, in order. It stays empty if a test installs its
    // own handler.
    std::vector<std::string> boxes;

private:
    TGlobalSettings::TSTIKeys saved_;
    MessageBoxHandler previous_;
};

TEST_F(StiWindowTest, StiAgreesWithTheIndependentTranscription) {
    const std::vector<StiOracle> oracle = loadOracle();
    // Without this check a missing or unreadable reference file would leave the loop with nothing
    // to compare and the test would pass.
    ASSERT_EQ(oracle.size(), 8u);
    for (const StiOracle& want : oracle) {
        if (want.number % 2 == 1) continue; // the noisy twins add nothing here
        SCOPED_TRACE(std::to_string(want.rate) + " case " + std::to_string(want.number));
        auto window = computedWindow(want.rate, want.number);
        ASSERT_TRUE(window->Calc().Calculated());
        EXPECT_NEAR(window->Calc().STIValue(), want.male, 0.01);
        // The band values must be compared before the click on rbFemale below, because the
        // reference holds them for the male rating.
        for (int b = 0; b < 7; ++b)
            EXPECT_NEAR(window->Calc().Bands()[b].MTI, want.mti[b], 0.01) << b;
        EXPECT_EQ(window->pSTILabel->text().toStdString(),
                  "STI " + platform::FormatNumber(window->Calc().STIValue(), 4, 3));
        // Choosing a gender updates the global setting and the STI value at once, without another
        // FormShow. Going back to male afterwards shows that the switch leaves nothing behind that
        // alters the first result.
        window->rbFemale->click();
        EXPECT_EQ(GlobalSettings().STI.Gender, 1);
        EXPECT_NEAR(window->Calc().STIValue(), want.female, 0.01);
        window->rbMale->click();
        EXPECT_NEAR(window->Calc().STIValue(), want.male, 0.01);
    }
}

// Uses a real show() where the other tests call FormShow, so it covers the path from the show
// event to the computation. WaitUntil is needed because the result need not be there when show()
// returns; the enabled menus signal that it is.
TEST_F(StiWindowTest, ShowingTheWindowComputes) {
    const test::OctaveRoomData data = test::LoadOctaveRooms(48000);
    const std::vector<double> h = test::OctaveRoomResponse(data, data.cases.at(2));
    TSTIWindow window;
    window.SetImpulseResponse(h, 48000, "Hall");
    window.show();
    ASSERT_TRUE(test::WaitUntil([&] { return window.MenusEnabled(); }));
    EXPECT_TRUE(window.Calc().Calculated());
    window.hide();
}

TEST_F(StiWindowTest, MenusWaitForTheComputation) {
    TSTIWindow fresh;
    EXPECT_FALSE(fresh.MenusEnabled());
    EXPECT_EQ(fresh.pSTILabel->text().toStdString(), "STI =");
    // Too short a response computes nothing and leaves the menus off.
    fresh.SetImpulseResponse(std::vector<double>(8192, 0.0), 48000, "short");
    fresh.FormShow();
    EXPECT_FALSE(fresh.MenusEnabled());
    EXPECT_FALSE(fresh.Calc().Calculated());

    auto window = computedWindow(48000, 2);
    EXPECT_TRUE(window->MenusEnabled());
    // The bar advances by one per octave band, so 7 means that the last band is done.
    EXPECT_EQ(window->progress->value(), 7);
    EXPECT_EQ(window->Panel2->text().toStdString(), window->Calc().RatingLine());
    // A second activation computes nothing more.
    const double sti = window->Calc().STIValue();
    window->FormShow();
    EXPECT_EQ(window->Calc().STIValue(), sti);
}

// The shortest accepted response has 8193 samples, so 8192 is the longest one still refused and
// 100 is well below. The message must name both the actual and the required length.
TEST_F(StiWindowTest, TooShortAResponseSaysWhy) {
    std::string texts;
    // Each text is simply its own number, so a label reveals which text it came from. Text 1440
    // also gets two placeholders: for 100 samples "T1440 %1 %2" must come out as "T1440 100 8193".
    for (int n = 0; n < 1450; ++n)
        texts += "T" + std::to_string(n) + (n == 1440 ? " %1 %2" : "") + "\r\n";
    LoadLanguageText(texts);
    for (const std::size_t n : {std::size_t{100}, std::size_t{8192}}) {
        TSTIWindow window;
        window.SetImpulseResponse(std::vector<double>(n, 0.5), 48000, "short");
        window.FormShow();
        EXPECT_EQ(window.Calc().Status(), StiStatus::TooShort);
        EXPECT_FALSE(window.MenusEnabled());
        EXPECT_EQ(window.Panel2->text().toStdString(), "T1440 " + std::to_string(n) + " 8193");
        // A second activation computes nothing and keeps the reason.
        window.FormShow();
        EXPECT_EQ(window.Panel2->text().toStdString(), "T1440 " + std::to_string(n) + " 8193");
    }
}

// The labels need up to two decimals but no trailing zeros: 0.63 and 3.15 must not be cut to one
// decimal, while 1 and 10 stay whole. The formatting function, the menu captions and the printout
// are checked against the same list.
TEST_F(StiWindowTest, ModulationFrequenciesKeepTheirDigits) {
    const std::vector<std::string> want = {"0.63 Hz", "0.8 Hz", "1 Hz",    "1.25 Hz", "1.6 Hz",
                                           "2 Hz",    "2.5 Hz", "3.15 Hz", "4 Hz",    "5 Hz",
                                           "6.3 Hz",  "8 Hz",   "10 Hz",   "12.5 Hz"};
    TSTIWindow window;
    const auto& mf = window.Calc().ModulationFrequencies();
    ASSERT_EQ(mf.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(StiModulationText(mf[i]), want[i]);
        EXPECT_EQ(window.smMoF->Items(static_cast<int>(i))->Caption(), want[i]);
    }
    // The printed matrix labels its rows the same way.
    auto computed = computedWindow(48000, 2);
    const std::string pdf = (dir.path() / "labels.pdf").string();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    ASSERT_TRUE(computed->PrintTo(printer, ""));
    const std::string text = test::PdfText(pdf);
    for (const char* label : {"0.63 Hz", "3.15 Hz", "12.5 Hz"})
        EXPECT_NE(text.find(label), std::string::npos) << label;
    // These searches cannot hit the correct labels by accident: "0.63 Hz" does not contain "0.6
    // Hz", nor does "3.15 Hz" contain "3.1 Hz". A hit would mean a shortened label.
    EXPECT_EQ(text.find("0.6 Hz"), std::string::npos);
    EXPECT_EQ(text.find("3.1 Hz"), std::string::npos);
}

TEST_F(StiWindowTest, ActivationDuringTheComputationStartsNoSecondOne) {
    const test::OctaveRoomData data = test::LoadOctaveRooms(48000);
    const std::vector<double> h = test::OctaveRoomResponse(data, data.cases.at(2));
    TSTIWindow window;
    window.SetImpulseResponse(h, 48000, "Hall");
    // Runs at the first message pass, which the computation makes after its first band.
    bool ranInside = false;
    int progressBefore = -1, progressAfter = -1;
    // A zero timer fires as soon as events are processed, here from within the FormShow call
    // below. The nested FormShow therefore meets a computation that is still running, and the
    // progress before and after it tells whether it started over.
    QTimer::singleShot(0, &window, [&] {
        ranInside = window.Calc().Running();
        progressBefore = window.progress->value();
        window.FormShow();
        progressAfter = window.progress->value();
    });
    window.FormShow();
    EXPECT_TRUE(ranInside);
    EXPECT_EQ(progressBefore, 1);
    EXPECT_EQ(progressAfter, 1); // a second computation would have started from 0
    ASSERT_TRUE(window.Calc().Calculated());
    EXPECT_EQ(window.progress->value(), 7);
    // The outer computation must still arrive at the reference value, so the nested call has not
    // disturbed its data either.
    const std::vector<StiOracle> oracle = loadOracle();
    ASSERT_FALSE(oracle.empty());
    for (const StiOracle& want : oracle)
        if (want.rate == 48000 && want.number == 2) {
            EXPECT_NEAR(window.Calc().STIValue(), want.male, 0.01);
        }
}

// Display mode 1 is the matrix; the mof and mom commands switch to modes 2 and 3. Each of those
// two views has its own mask, and ShownMask reports the one belonging to the view on display.
TEST_F(StiWindowTest, ViewsAndMasks) {
    auto window = computedWindow(48000, 2);
    EXPECT_EQ(window->DisplayMode(), 1);
    window->mof1Click(3);
    EXPECT_EQ(window->DisplayMode(), 2);
    // The mask has one bit for each of the 14 modulation frequencies, so all of them give 0x3FFF.
    // Toggling entry 3 clears bit 3 and leaves 0x3FF7.
    EXPECT_EQ(window->ModFreqMask(), 0x3FFFu & ~(1u << 3));
    EXPECT_EQ(window->ShownMask(), window->ModFreqMask());
    window->momHideAllClick();
    EXPECT_EQ(window->DisplayMode(), 3);
    EXPECT_EQ(window->ShownMask(), 0u);
    // The frequency mask survived the visit to the other view, where everything was hidden:
    // returning shows the earlier selection again.
    window->awMOFClick();
    EXPECT_EQ(window->ShownMask(), window->ModFreqMask());
    window->modeMatrixClick();
    EXPECT_EQ(window->DisplayMode(), 1);
    // The menu handlers take the entry's tag and scale it: smoothing in tenths (6 gives 0.6), the
    // low border in hundredths (20 gives 0.2). Both go straight into the global settings.
    window->tbS0Click(6);
    EXPECT_DOUBLE_EQ(GlobalSettings().STI.Smooth, 0.6);
    window->N051Click(20);
    EXPECT_DOUBLE_EQ(GlobalSettings().STI.LowColorBorder, 0.2);
    EXPECT_EQ(window->LowBorderCheckedTag(), 20);
    // Each view draws something on its white background.
    for (int view = 1; view <= 3; ++view) {
        // The steps above left one frequency off in view 2 and nothing selected in view 3, so
        // everything is selected again before drawing. The same commands also bring up the view,
        // which the loop relies on.
        if (view == 2) window->mofSelectAllClick();
        if (view == 3) window->momSelectAllClick();
        if (view == 1) window->modeMatrixClick();
        const QImage image = window->RenderDiagram(QSize(600, 400));
        // Every second pixel in both directions is sampled, 60000 in all. Besides black lines and
        // text, pure red (grey 87) and pure green (grey 127) also fall below the limit of 160,
        // while yellow (215) does not.
        int dark = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                if (qGray(image.pixel(x, y)) < 160) ++dark;
        EXPECT_GT(dark, 100) << view;
        // Nothing right of the 3:2 area.
        for (int y = 0; y < 400; y += 10)
            EXPECT_EQ(image.pixel(599, y), qRgb(255, 255, 255)) << view;
    }
}

// A stored border need not match a menu entry, so the nearest one is checked: 0.46 lies closer to
// 45 than to 50, 0.49 closer to 50. A value beyond the range, such as 0.9, ends at 50.
TEST_F(StiWindowTest, LowBorderFromTheSettingsIsChecked) {
    const std::pair<double, int> cases[] = {{0.45, 45}, {0.46, 45}, {0.49, 50}, {0.9, 50}};
    for (auto [value, tag] : cases) {
        GlobalSettings().STI.LowColorBorder = value;
        TSTIWindow window;
        EXPECT_EQ(window.LowBorderCheckedTag(), tag) << value;
    }
}

// Recomputes the expected colour of each cell from its transmission index and compares it with the
// rendered pixel.
TEST_F(StiWindowTest, MatrixCellColours) {
    auto window = computedWindow(48000, 2);
    const QImage image = window->RenderDiagram(QSize(600, 400));
    // The layout must be built for the same 600 by 400 size as the picture, or the cell
    // coordinates would point at other pixels. Cell counts bands and frequencies from 1, TIMatrix
    // from 0.
    const StiMatrixLayout m = MakeStiMatrixLayout(StiAspectArea({0, 0, 600, 400}));
    const auto& ti = window->Calc().TIMatrix();
    int checked = 0;
    for (int j = 1; j <= 7; ++j) {
        for (int i = 1; i <= 14; ++i) {
            const StiRect cell = m.Cell(j, i);
            // A corner of the cell, away from its number and the grid lines.
            const QColor c =
                image.pixelColor(static_cast<int>(cell.x + 3), static_cast<int>(cell.y + 3));
            const double f = StiCellFraction(ti[j - 1][i - 1], 0.4);
            // Red to yellow raises green; yellow to green lowers red.
            const double green = f >= 0.5 ? 255 : 255 * 2 * f;
            const double red = f <= 0.5 ? 255 : 255 * (1 - 2 * (f - 0.5));
            EXPECT_NEAR(c.green(), green, 2.0) << j << " " << i;
            EXPECT_NEAR(c.red(), red, 2.0) << j << " " << i;
            EXPECT_EQ(c.blue(), 0);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 98);
}

// Two dialogs on the same path, one after the other, stand for two runs of the program: the second
// can know the text only from the file. The dash and the umlaut check that characters outside
// ASCII survive saving and loading.
TEST_F(StiWindowTest, PrintTextSurvivesARestart) {
    const std::string path = (dir.path() / "STI_INFO.TXT").string();
    {
        TPrintText first(nullptr, path);
        EXPECT_TRUE(first.Lines().empty());
        first.memo->setPlainText(QStringLiteral("Concert hall\nRow 12, seat 4 – Müller"));
        first.BitBtn1Click();
        EXPECT_EQ(first.result(), QDialog::Accepted);
    }
    TPrintText second(nullptr, path);
    EXPECT_EQ(second.Lines(),
              (std::vector<std::string>{"Concert hall", "Row 12, seat 4 – Müller"}));
    // Cancel prints and keeps what was saved.
    second.memo->setPlainText(QStringLiteral("changed"));
    second.BitBtn2Click();
    EXPECT_EQ(second.result(), QDialog::Rejected);
    // Lines gives the saved text after a cancel, not what the memo shows, so the printout matches
    // the file. Joining uses CR LF whatever line ends the memo had.
    EXPECT_EQ(JoinStiPrintText(second.Lines()), "Concert hall\r\nRow 12, seat 4 – Müller");
    EXPECT_EQ(LoadStiPrintText(path).size(), 2u);
    // Neither the missing file at the first start nor the saving may raise a message.
    EXPECT_TRUE(boxes.empty());
}

// Whether the tests run on an X server with a window manager (it announces itself on the root
// window), which stacks the windows as on a desktop.
bool underAWindowManager() {
    if (QGuiApplication::platformName() != "xcb") return false;
    QProcess p;
    p.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
    // If xprop is missing or does not finish in time, waitForFinished returns false and the answer
    // is no, so the tests that depend on it are skipped rather than failed.
    return p.waitForFinished(10000) && p.readAllStandardOutput().contains("window id");
}

// Esc and the close box cancel as the cancel button does: what was typed is dropped, the
// printout takes the text saved last, and the file stays as it was.
TEST_F(StiWindowTest, PrintTextEscapeAndCloseBoxDropTheEdit) {
    const std::string path = (dir.path() / "STI_INFO.TXT").string();
    ASSERT_TRUE(SaveStiPrintText(path, {"Saved line"}));
    for (const bool closeBox : {false, true}) {
        TPrintText dialog(nullptr, path);
        dialog.show();
        ASSERT_TRUE(test::WaitUntil([&] { return dialog.isVisible(); }));
        dialog.memo->selectAll();
        QTest::keyClicks(dialog.memo, QStringLiteral("typed, not kept"));
        // Confirms that the edit really took place; otherwise the checks below would hold without
        // anything having been dropped.
        ASSERT_EQ(dialog.memo->toPlainText(), QStringLiteral("typed, not kept"));
        if (closeBox)
            dialog.close();
        else
            QTest::keyClick(dialog.memo, Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << closeBox;
        EXPECT_FALSE(dialog.isVisible()) << closeBox;
        EXPECT_EQ(JoinStiPrintText(dialog.Lines()), "Saved line") << closeBox;
        EXPECT_EQ(LoadStiPrintText(path), std::vector<std::string>{"Saved line"}) << closeBox;
    }
}

// Under a window manager the room and STI windows, opened while a window of the program that
// stays on top (as the trace manager does) covers the middle of the screen, come up in front of
// it, not behind it.
TEST_F(StiWindowTest, RoomAndStiWindowsComeUpInFrontOfTheTopMostWindows) {
    if (!underAWindowManager()) GTEST_SKIP() << "needs an X server with a window manager";
    const test::OctaveRoomData data = test::LoadOctaveRooms(48000);
    const std::vector<double> h = test::OctaveRoomResponse(data, data.cases.at(2));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    owner.setGeometry(screen.adjusted(20, 40, -20, -20));
    owner.show();
    QWidget cover(&owner, Qt::Tool | Qt::WindowStaysOnTopHint);
    QPalette red = cover.palette();
    red.setColor(QPalette::Window, Qt::red);
    cover.setPalette(red);
    cover.setAutoFillBackground(true);
    cover.setGeometry(screen.center().x() - 300, screen.center().y() - 250, 600, 500);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    // Reads one pixel from the real screen, since only the screen shows how windows are stacked. A
    // failed grab counts as not red.
    const auto redAt = [](const QPoint& global) {
        const QImage pixel =
            QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
        return !pixel.isNull() && pixel.pixelColor(0, 0) == QColor(Qt::red);
    };
    // The covering window must be seen in red first. Later a pixel that is not red is taken to
    // mean that the other window lies in front, which says something only once the cover is
    // painted and grabbing is known to work.
    ASSERT_TRUE(test::WaitUntil([&] { return redAt(screen.center()); }));
    for (const bool sti : {true, false}) {
        bool shown = false, inFront = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // ShowForResponse returns only after its modal window closes, so the check has to run from
        // a timer inside that window's event loop. The timer also closes the window, on success or
        // once the deadline has passed.
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* window = QApplication::activeModalWidget();
            if (!window || !window->isVisible()) return;
            shown = true;
            const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
            // Where the window lies over the covering one: the covering colour must not show.
            const QRect both = frame.intersected(cover.geometry());
            if (!both.isEmpty() && !redAt(both.center())) inFront = true;
            if (inFront || std::chrono::steady_clock::now() > deadline) {
                poll.stop();
                window->close();
            }
        });
        poll.start();
        if (sti)
            TSTIWindow::ShowForResponse(&owner, h, 48000, "Hall");
        else
            TfRaum::ShowForResponse(&owner, h, 48000, "Hall");
        EXPECT_TRUE(shown) << (sti ? "STI" : "room");
        EXPECT_TRUE(inFront) << (sti ? "STI" : "room") << " window behind a top-most window";
    }
}

// Under a window manager a message box over the room window, which stays on top, comes up in
// front of it (a damaged copy file is said in a box), not hidden behind the window waiting for it.
TEST_F(StiWindowTest, ABoxOverTheRoomWindowComesUpInFrontOfIt) {
    if (!underAWindowManager()) GTEST_SKIP() << "needs an X server with a window manager";
    // Replaces the fixture's recording handler, which would answer without showing anything.
    // TearDown still puts back the handler that was active before the test.
    InstallQtMessageBoxHandler(); // the program's own boxes
    const std::string damaged = (dir.path() / "damaged.QLD").string();
    {
        // A complete file is written first and then cut, so loading gets a real file with an
        // incomplete end and has to report it in a box.
        TAkustikWerte values;
        TMessInfo header = EmptyMessInfo();
        const std::array<TRoomBandValues, 8> bands{};
        ASSERT_TRUE(values.SetValues(header, {}, 7, bands));
        ASSERT_TRUE(values.SaveToFile(damaged));
        std::filesystem::resize_file(damaged, 1950); // the band values cut off
    }
    const test::OctaveRoomData data = test::LoadOctaveRooms(48000);
    const std::vector<double> h = test::OctaveRoomResponse(data, data.cases.at(2));
    bool loaded = false, boxSeen = false, boxInFront = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Two timers are needed because two modal loops are nested. The outer one, poll, waits for the
    // room window and starts the loading, which blocks while the box is open; boxPoll runs inside
    // the box's loop, compares the pictures and accepts the box.
    QTimer boxPoll;
    boxPoll.setInterval(50);
    QObject::connect(&boxPoll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            boxSeen = true;
            // The box's own picture must be what the screen shows where the box lies.
            const QImage own = box->grab().toImage();
            const QPoint at = box->mapToGlobal(QPoint(0, 0));
            const QImage screen = QGuiApplication::primaryScreen()
                                      ->grabWindow(0, at.x(), at.y(), own.width(), own.height())
                                      .toImage()
                                      .convertToFormat(own.format());
            int same = 0;
            for (int y = 0; y < own.height(); y += 4)
                for (int x = 0; x < own.width(); x += 4)
                    if (screen.pixel(x, y) == own.pixel(x, y)) ++same;
            // Every fourth pixel in both directions is compared, about a sixteenth of the area,
            // and more than 90 percent must match. A box of 400 by 160 gives 4000 samples, so more
            // than 3600 have to be equal.
            boxInFront = same > own.width() * own.height() / 16 * 9 / 10;
        }
        // Accepting after the deadline as well lets LoadCopyFrom return, so a hidden box makes the
        // test fail instead of hang.
        if (box && (boxInFront || std::chrono::steady_clock::now() > deadline)) box->accept();
    });
    QTimer poll;
    poll.setInterval(50);
    poll.setSingleShot(false);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* window = qobject_cast<TfRaum*>(QApplication::activeModalWidget());
        // Loading starts only when the room window is active, so that the box opens over a window
        // already in front. If that does not happen in time, the window is closed and the
        // expectations below fail.
        if (!window || !window->isVisible() || !window->isActiveWindow()) {
            if (std::chrono::steady_clock::now() > deadline && window) window->close();
            return;
        }
        // The timer has to stop before loading: the box's event loop would otherwise fire it again
        // and could start a second load inside the first.
        poll.stop();
        boxPoll.start();
        loaded = window->LoadCopyFrom(damaged);
        boxPoll.stop();
        window->close();
    });
    poll.start();
    TfRaum::ShowForResponse(nullptr, h, 48000, "Hall");
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(boxSeen);
    EXPECT_TRUE(boxInFront) << "the box opened behind the room window";
}

// Checks the printout through the text extracted from the PDF. Female is chosen first so that its
// own rating line, text 692, must appear; language texts show up here as T and their number.
TEST_F(StiWindowTest, OnePagePrintout) {
    auto window = computedWindow(48000, 2);
    window->rbFemale->click();
    const std::string pdf = (dir.path() / "sti.pdf").string();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    ASSERT_TRUE(window->PrintTo(printer, "Front row\r\nSecond line"));
    EXPECT_EQ(test::PdfPageCount(pdf), 1);
    const std::string text = test::PdfText(pdf);
    EXPECT_NE(text.find("STI= " + platform::FormatNumber(window->Calc().STIValue(), 4, 3)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("T692"), std::string::npos); // the female rating line
    EXPECT_NE(text.find("Front row"), std::string::npos);
    EXPECT_NE(text.find("Second line"), std::string::npos);
    EXPECT_NE(text.find("T1068"), std::string::npos); // the matrix view's name
    // The printed matrix carries the values.
    EXPECT_NE(text.find(StiValueText(window->Calc().TIMatrix()[3][0])), std::string::npos);
}

TEST_F(StiWindowTest, PicturesInEachFormat) {
    auto window = computedWindow(48000, 2);
    (void)window->grab();
    // The window is never shown, so its layout is settled only by the grab above. The size of
    // pPaint, against which the pictures are checked, must be read after that.
    test::ExpectPicturesInEachFormat(
        dir.path(), window->pPaint->size(),
        [&](const std::string& path, int index) { return window->SavePictureTo(path, index); });
}

} // namespace
} // namespace quorvel
