// Pictures of the two windows for looking at them: with QUORVEL_SCREENSHOTS naming a folder, the
// room and STI windows of a synthesised room are drawn offscreen in English and saved there as
// PNG files, with their printouts as PDF files. Skipped otherwise.

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "graphics/ui/qt_text_renderer.h"
#include "room/room_test_support.h"
#include "room/ui/room_window.h"
#include "room/ui/sti_window.h"
#include "support/octave_rooms.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPrinter>

#include <cstdlib>

namespace quorvel {
namespace {

// Uses a plain TEST instead of the RoomTest fixture, which would load "T<n>" texts, so language,
// units and room size are set here. Both windows get the same response, so their pictures and
// printouts belong together.
TEST(RoomScreenshots, BothWindows) {
    const char* folder = std::getenv("QUORVEL_SCREENSHOTS");
    if (!folder) GTEST_SKIP() << "QUORVEL_SCREENSHOTS not set";
    const std::string out(folder);
    ASSERT_GT(
        LoadLanguageText(test::readFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf")),
        0);
    InstallQtBitmapTextRenderer();
    GlobalSettings().Reg.ISO = true;
    GlobalSettings().IR.ROOMSIZESF = 2400;
    GlobalSettings().STI = {true, 0.4, true, 0, 0.2};
    const test::OctaveRoomData data = test::LoadOctaveRooms(48000);
    // Guards the access to the first case below; the second room is fetched with at(), which
    // throws if there are fewer than three.
    ASSERT_FALSE(data.cases.empty());
    const std::vector<double> h = test::OctaveRoomResponse(data, data.cases[0]);

    TfRaum room;
    ASSERT_TRUE(room.SetImpulseResponse(h, 48000, "Concert hall, stage to row 12"));
    room.resize(760, 640);
    ASSERT_TRUE(room.CalculateBands());
    room.show();
    // Lets Qt deliver the pending show and layout events before the window is captured.
    QCoreApplication::processEvents();
    ASSERT_TRUE(room.grab().save(QString::fromStdString(out + "/room_window.png")));
    {
        // The same window beside a second room loaded as a comparison copy.
        TfRaum other;
        const std::vector<double> second = test::OctaveRoomResponse(data, data.cases.at(2));
        ASSERT_TRUE(other.SetImpulseResponse(second, 48000, "Small studio"));
        ASSERT_TRUE(other.CalculateBands());
        // The second room reaches the first window through a copy file, which stays in the output
        // folder beside the pictures.
        ASSERT_TRUE(other.SaveCopyTo(out + "/studio.qld"));
        ASSERT_TRUE(room.LoadCopyFrom(out + "/studio.qld"));
        QCoreApplication::processEvents();
        ASSERT_TRUE(room.grab().save(QString::fromStdString(out + "/room_window_copy.png")));
        room.tbShowKopieClick();
    }
    QPrinter roomPrinter(QPrinter::HighResolution);
    // PDF output needs no installed printer. Format and file name have to be set before printing
    // starts.
    roomPrinter.setOutputFormat(QPrinter::PdfFormat);
    roomPrinter.setOutputFileName(QString::fromStdString(out + "/room_print.pdf"));
    ASSERT_TRUE(room.PrintTo(roomPrinter));
    room.hide();

    TSTIWindow sti;
    sti.SetImpulseResponse(h, 48000, "Concert hall, stage to row 12");
    sti.resize(640, 600);
    sti.FormShow();
    sti.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(sti.grab().save(QString::fromStdString(out + "/sti_window.png")));
    sti.awMOFClick();
    // grab() renders the widget afresh, so the switch to the curves shows without another round of
    // the event loop.
    ASSERT_TRUE(sti.grab().save(QString::fromStdString(out + "/sti_window_curves.png")));
    // Returns to the matrix view before the printout is made.
    sti.modeMatrixClick();
    QPrinter stiPrinter(QPrinter::HighResolution);
    stiPrinter.setOutputFormat(QPrinter::PdfFormat);
    stiPrinter.setOutputFileName(QString::fromStdString(out + "/sti_print.pdf"));
    ASSERT_TRUE(
        sti.PrintTo(stiPrinter, "Measured from the stage to row 12, seat 4.\r\nHall empty."));
    sti.hide();
}

} // namespace
} // namespace quorvel
