#pragma once

// Small display elements shared by several windows: the three-state weight button, one segment
// of a level meter, the small stay-on-top information window, the translucent band and band
// range on a logarithmic graph, and the owner-drawn combo item in the colour scheme.

#include "audio/small_info_window.h"
#include "graphics/ui/canvas.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QPainter;

namespace quorvel {

class TZORGUI;

// A weight button: each click cycles 1 -> 2 -> 3 -> 1; each state has a colour, a weight, a text
// and a one-character caption. A new button is in state 0 (no weight chosen).
class Tfaktor : public QWidget {
public:
    explicit Tfaktor(QWidget* parent = nullptr);

    // The state's weight; a state outside 1..3 becomes 2 first (without a repaint).
    std::int32_t GetGewicht();
    void SetGewicht(std::int32_t v);
    std::int32_t State() const { return state_; }
    // The click: next state, then OnClick.
    void Click();

    std::array<std::int32_t, 4> Colours{0, 0x0000FF, 0x00FFFF,
                                        0x800000};   // Primary, Secondary, Tertiar
    std::array<std::int32_t, 4> Weights{0, 1, 2, 3}; // GewichtP, S, T
    std::array<std::string, 4> Texts{};              // TextP, S, T (0: none)
    std::array<std::string, 4> Chars{};              // CharP, S, T
    std::string TextHint;
    std::function<void()> OnClick;

    const std::string& Caption() const { return caption_; }
    std::int32_t BackgroundColour() const { return background_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::int32_t state_ = 0;
    std::int32_t background_ = 0x800000;
    std::string caption_;
};

// One level-meter segment: lit while the level is above its threshold.
class VU_Element : public QWidget {
public:
    explicit VU_Element(QWidget* parent = nullptr);

    std::int32_t Pon = 0x00FF00;  // lime
    std::int32_t Poff = 0x800080; // purple
    std::int32_t Pen = 0x000000;  // the outline

    // Lights the segment when level (linear) > threshold; returns the lit state.
    bool Update(double level);
    void SetLevel(double db);
    void Reset();
    double GetLevel() const;
    bool Lit() const { return lit_; }
    std::int32_t BrushColour() const { return brush_; }
    // The off colour, taken at once by an element that is off (the recolouring of a window).
    void SetOffColour(std::int32_t colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double threshold_ = 1.0;
    bool lit_ = false;
    std::int32_t brush_ = 0x800080;
};

// The small information window's form: 240 x 28 pixels, one label at (8, 8).
class TsmallInfoForm : public QWidget {
public:
    TsmallInfoForm(const TZORGUI* scheme, QWidget* parent = nullptr);
    void FormCreate(const TZORGUI* scheme);
    // Shows the text at once, widening the window when the text needs it.
    void ShowText(const QString& text);
    // Shows the window with its text at once, also inside a step that serves no events of its
    // own (a driver's start).
    void ShowNow();
    // Near the top right of the screen's available area. The window's height is its outer one,
    // the window manager's title bar included: a window placed below its own height clears the
    // first one's text. Placed again once the window manager has framed it.
    void PlaceAtTopRight(InfoWindowTop top, int rightMargin);
    QLabel* lText = nullptr;

protected:
    void moveEvent(QMoveEvent* event) override;
    // A new caption widens the window to the left to show the whole of it in the title bar.
    void changeEvent(QEvent* event) override;

private:
    void place();
    void paintNow();

    bool placed_ = false;
    InfoWindowTop top_ = InfoWindowTop::Margin;
    int rightMargin_ = 20;
    int placedFrameHeight_ = 0;
    bool exposeAwaited_ = false;
};
// Shows the engine's small information windows in such forms.
void InstallSmallInfoWindowForms();

// Blends a band of the colour over the columns strictly between x1 and x2 (top to bottom);
// false when nothing was drawn.
bool PaintTranslucentBand(TCanvas& canvas, std::int32_t x1, std::int32_t x2, std::uint8_t alpha,
                          std::int32_t colour, std::int32_t bottom, std::int32_t top);
// Marks a frequency band on a logarithmic axis (mode 1: f1, f2 edges; mode 2: f1 an edge, f2 the
// centre): translucent band, a line at the other edge, a dotted line at the centre.
void PaintBandRange(TCanvas& canvas, std::int32_t top, std::int32_t bottom, double xScale,
                    double f1, double f2, double startFrequency, std::int32_t mode,
                    std::int32_t lineColour, std::int32_t bandColour, std::uint8_t alpha,
                    double& centre, double& otherEdge, double& bandwidth);

// Paints one combo item in the colour scheme (system colours while the scheme is off).
void DrawComboItem(QPainter& painter, const QComboBox& combo, int index, const QRect& rect,
                   const TZORGUI* scheme, bool selected);
// The combo's list items are drawn by DrawComboItem with the program's scheme, and its closed
// face takes the scheme's list colours (25 back, 26 text) while the scheme is on.
void UseSchemeComboItems(QComboBox& combo);

} // namespace quorvel
