#pragma once

// What the room and speech-intelligibility windows share to put their results out: the picture
// save dialog with one filter per picture encoder, the picture writer that uses the encoder the
// user chose, the print dialog (which always offers printing to a PDF file), the font face of the
// windows and the colours of a window.

#include "core/ui/picture_dialog.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QPrinter;
class QVBoxLayout;
class QWidget;

namespace quorvel {

// Runs the print dialog; true when the user chose to print.
bool RunPrintDialog(QPrinter& printer, QWidget* parent);

// The font face of the measurement windows.
std::string WindowFontName();

// Window and font colours as platform colour values 0x00BBGGRR: the scheme's colours 23 and 24
// when the colour scheme is on, otherwise the system's button face and button text; the font
// colour lifted to the program's readable contrast on the window colour.
std::int32_t WindowColour();
std::int32_t WindowFontColour();
QColor ToQColor(std::int32_t platformColour);

// Gives a measurement window its colours and an empty vertical layout without margins.
QVBoxLayout* SetUpWindowFrame(QDialog& window, std::int32_t windowColour, std::int32_t fontColour);

// Runs `activate` from the event loop whenever the window is shown or becomes the active window
// (some window systems never activate a window); the handler decides whether there is work.
void RunOnActivation(QWidget& window, std::function<void()> activate);

// The room and speech-intelligibility windows are modal: each comes up in front of the program's
// windows that stay on top (the trace manager, the status windows), which would otherwise cover
// the one window that takes the input.
void KeepInFront(QDialog& window);

class TTBCustomItem;
// A menu item with its caption whose click runs `click`.
TTBCustomItem* AddMenuItem(TTBCustomItem& parent, const std::string& caption,
                           std::function<void()> click);

} // namespace quorvel
