#pragma once

// The drawings of the room-acoustics window: the decay graph and the value table on the window's
// 32-bit bitmaps, the bottom strip, and the printed page on any paint device (a printer or a
// PDF file). They read the values and the window state handed in; nothing is kept between
// paints.

#include "graphics/bitmap32.h"
#include "room/room_display.h"

#include <QPainter>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

class TZORGUI;

// What a paint needs of the window.
struct RoomPaintState {
    const TAkustikWerte* current = nullptr;
    const TAkustikWerte* copy = nullptr;       // null unless a copy is loaded and shown
    const TAkustikWerte* loadedCopy = nullptr; // the copy while one is loaded, shown or not
    int range = 6;
    int decimals = 1;
    RoomCurveSwitches curves;
    std::int32_t windowColour = 0xC0C0C0; // platform colours 0x00BBGGRR
    std::int32_t fontColour = 0;
    std::string fontName = "Arial";
};

// The colour scheme in use: the program's, or the factory scheme while there is none.
const TZORGUI& RoomColourScheme();

// A text the value table drew, for those who check it.
struct PaintedCellText {
    int row = 0;    // 1..8
    int column = 0; // 1 broadband, 2..9 bands
    bool copy = false;
    std::string text;
    TRect bounds; // where the text lies
};

void PaintDecayGraph(TBitmap32& bitmap, int width, int height, const RoomPaintState& state);
// The least height of the value table at which every row holds its texts apart: the current
// value, and with `withCopy` the copy's value below it.
int ValueTableHeight(TBitmap32& bitmap, const std::string& fontName, bool withCopy);
// `geometry`, when given, receives the cell edges drawn.
void PaintValueTable(TBitmap32& bitmap, int width, int height, const RoomPaintState& state,
                     std::vector<PaintedCellText>* painted = nullptr,
                     RoomTableGeometry* geometry = nullptr);
// The strip below the table: the close box and the Schroeder summary (and, while a copy is
// loaded, its title, whether or not the copy is shown),
// and below them `reasonLine`, why a broadband decay time is not determined.
// Returns the close box's rectangle.
TRect PaintBottomStrip(TBitmap32& bitmap, int width, int height, const RoomPaintState& state,
                       double volume, const std::string& reasonLine = {});

// The printed page on the painter's device, page rectangle `page` in device pixels, `dpi` its
// vertical resolution.
struct RoomPageTexts {
    std::string name;
    std::string fileName;
    std::string folder;
    std::string measured;
    std::string printed;
    std::string version;
};
void PaintRoomPage(QPainter& painter, const QRect& page, int dpi, const RoomPaintState& state,
                   double volume, const RoomPageTexts& texts);

} // namespace quorvel
