/*
 * Lets the user edit one of four colour presets on a private copy of the scheme. Controls write
 * into that copy, mark the page as changed and ask for a repaint; the preview graph and the strips
 * around it then draw from the copy. Loading a preset runs the other way, from copy to controls,
 * with a flag raised so that the controls' signals do not count as edits. The factory sets the
 * callbacks first, then initialisation fills the page; applying saves the copy, sets the preset in
 * use and reloads it.
 */
#include "graphics/ui/set_colors_page.h"

#include "core/colour_contrast.h"
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/ui/qt_message_box.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/cursor_painter.h"
#include "graphics/ui/curve_painters.h"
#include "graphics/ui/gdip_objects.h"
#include "graphics/ui/log_grid.h"
#include "graphics/ui/scale_strips.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

// A position in the list, not a colour number. The list's length depends on two options, so
// FillColourList checks the position against the list it has just built.
int ColourListIndex = 0;

namespace {

// Grid, curves, cursor and frequency strip share these two limits on a logarithmic axis; that
// keeps a frequency at the same x in all of them.
constexpr double kPreviewStart = 40.0;
constexpr double kPreviewEnd = 22000.0;
// The frequency strip's band mode and view type: third-octave labels.
constexpr std::int32_t kThirdOctaveBands = 2;
constexpr std::int32_t kThirdOctaveStrip = 5;
// LevelScaleLabels repeats this range as the plain numbers 40 and 80, so a change here must be
// made there too or the labels leave their grid lines.
constexpr double kPreviewTop = 40.0;
constexpr double kPreviewBottom = -40.0;

// Red goes into the lowest byte: red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023. The
// scheme stores its colours in this order.
std::int32_t toBgr(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// A sample curve: a smooth level over the preview's range (dB at f).
std::vector<TTracePoint> sampleCurve(double offset, double slope, double phaseTurns,
                                     double reference) {
    std::vector<TTracePoint> points;
    for (int i = 0; i <= 200; ++i) {
        // Equal steps of i are equal frequency ratios, so the 201 points lie evenly on the
        // logarithmic axis: i = 0 gives 40 Hz, i = 100 about 938 Hz, i = 200 gives 22 kHz.
        const double f = kPreviewStart * std::pow(kPreviewEnd / kPreviewStart, i / 200.0);
        // Decades from 1 kHz: about -1.4 at 40 Hz, 0 at 1 kHz and 1.34 at 22 kHz. At 1 kHz slope
        // and sine are both zero, so the level there is the plain offset.
        const double x = std::log10(f / 1000.0);
        const double dB = offset + slope * x + 6.0 * std::sin(3.0 * x);
        TTracePoint p;
        p.freq = f;
        // Turns dB back into a magnitude against the reference: +20 dB is ten times the reference,
        // -20 dB a tenth.
        p.mag = reference * std::pow(10.0, dB / 20.0);
        // The remainder wraps the phase into -pi to pi; phaseTurns counts the full turns per
        // decade.
        p.phase = std::remainder(phaseTurns * 2.0 * M_PI * x, 2.0 * M_PI);
        points.push_back(p);
    }
    return points;
}

} // namespace

// The order here is the order in the combo box, and ColourListIndex remembers a position in it.
// The overlay entries sit in the middle, so they shift what follows: position 7 is colour 6 with
// them and colour 9 without.
std::vector<ColourListItem> ColourListItems(bool showOverlay, bool useSkin) {
    std::vector<ColourListItem> items{{349, 1},  {1022, 22}, {350, 2}, {351, 3},
                                      {866, 19}, {352, 4},   {353, 5}};
    if (showOverlay) {
        items.push_back({178, 6});
        items.push_back({751, 16});
    }
    items.insert(items.end(), {{438, 9}, {470, 12}, {471, 13}, {355, 8}});
    // The items keep bare pointers to the suffixes; string literals live for the whole run, so the
    // pointers stay valid after the return.
    static const char* const kDigits[] = {" 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8"};
    for (int i = 0; i < 8; ++i)
        items.push_back({1018, 27 + i, kDigits[i]});
    items.insert(items.end(), {{1019, 35},
                               {1216, 38},
                               {1217, 39},
                               {1116, 37},
                               {1115, 36},
                               {752, 17},
                               {354, 7},
                               {754, 14},
                               {755, 15},
                               {884, 20},
                               {453, 11},
                               {1254, 18},
                               {1255, 40}});
    // The skin colours come last, so switching the skin leaves the positions of the other entries
    // as they were.
    if (useSkin) items.insert(items.end(), {{1090, 23}, {1091, 24}, {1125, 25}, {1126, 26}});
    return items;
}

// A strip beside the preview that paints itself with a function.
class TPaintStrip : public QWidget {
public:
    explicit TPaintStrip(QWidget* parent, std::function<void(QPainter&, QSize)> paint)
        : QWidget(parent), paint_(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The size is read at each paint, so the function needs no notice of a resize.
        paint_(p, size());
    }

private:
    std::function<void(QPainter&, QSize)> paint_;
};

// ---- preview ----------------------------------------------------------------------------------

TColourPreview::TColourPreview(const TGUIScheme& scheme, QWidget* parent)
    : QWidget(parent), scheme_(scheme) {
    // The scheme is held by reference and must outlive the painting. In return an edit of the
    // page's copy shows after a plain update(), with nothing to hand over.
    setMinimumSize(320, 200);
}

// Paints from back to front: background, grid with target curve, sample curves, texts, cursor. If
// a painter throws, the error is reported and the image is returned as far as it was drawn.
QImage TColourPreview::Render(QSize size) const {
    QImage image(size, QImage::Format_RGB32);
    image.fill(PlatformColour(scheme_.Color(1)));
    QPainter painter(&image);
    TCanvas canvas(painter);
    const TGUIScheme& s = scheme_;
    try {
        GitterGUIArgs grid;
        grid.width = size.width();
        grid.height = size.height();
        grid.colours = s;
        grid.fStart = kPreviewStart;
        grid.fEnd = kPreviewEnd;
        grid.step = 10;
        grid.vmin = kPreviewBottom;
        grid.vmax = kPreviewTop;
        grid.sampleRate = 48000;
        grid.fftSize = 32768;
        grid.centreLine = s.CenterLine;
        // The target curve under the grid, in the copy's band and curve colours.
        grid.drawTarget = true;
        // GitterGUI comes first because the cursor below needs the frequency and value scales from
        // here to land on the same grid.
        GridScales scales;
        GitterGUI(canvas, grid, scales);

        // Sample curves relative to a unit reference (0 dB at magnitude 1).
        TMessInfo header;
        // The samples are built from the reference computed out of this same header, so the
        // offsets given below are dB on the preview's axis.
        header.ZeroRef = 1.0;
        header.SampleRate = 48000;
        const double reference = HeaderReferenceMagnitude(header);
        CursorReadout readout;
        // Draws one sample curve. The curves with value mode 1 pass a separate second colour; the
        // others repeat their own colour there.
        auto curve = [&](std::int32_t colour, int width, double offset, double slope,
                         std::int32_t valueMode, std::int32_t second, bool track) {
            CurveArgs a;
            a.colour = s.Color(colour);
            a.secondColour = s.Color(second);
            a.fStart = kPreviewStart;
            a.fEnd = kPreviewEnd;
            a.height = static_cast<std::uint16_t>(size.height());
            a.width = size.width();
            a.penWidth = static_cast<std::uint16_t>(width);
            a.vmin = kPreviewBottom;
            a.vmax = kPreviewTop;
            a.valueMode = valueMode;
            // The cursor stands between grid lines, so it hides none of them.
            a.cursorFrequency = 2500.0;
            // Each curve gets a fresh readout, and it is kept just for the tracked one; otherwise
            // the cursor would show the values of whichever curve was drawn last.
            CursorReadout r;
            DrawTraceCurve(canvas, sampleCurve(offset, slope, 1.0, reference), a, header, r);
            if (track) readout = r;
        };
        // Memory curve and its phase, second curves, the main curve with its phase last.
        curve(8, 1, -25.0, 4.0, 0, 8, false);
        curve(11, 1, 25.0, -2.0, 0, 11, false);
        curve(12, 2, -12.0, -6.0, 1, 13, false);
        curve(9, 3, 12.0, 6.0, 0, 9, false);
        curve(17, 1, -32.0, 0.0, 0, 17, false);
        curve(2, 3, 0.0, 3.0, 1, 5, true);

        // Sample texts of the overlays and the info line.
        const auto text = [&](int id, int colour, int size, int x, int y) {
            // Without solid labels the brush is clear and the text stands straight on the graph;
            // with them it gets a box in colour 1, the preview's own background.
            canvas.Font.Size = size;
            canvas.Font.Color = s.Color(colour);
            canvas.Brush.Clear = !s.solidLabel;
            canvas.Brush.Color = s.Color(1);
            canvas.TextOut(x, y, LanguageText(id));
        };
        // The line positions grow with the label size: at size 10 the three texts start at y = 8,
        // 28 and 48.
        text(178, 6, s.sgLabel, 40, 8);
        text(175, 16, s.sgLabel, 40, 8 + 2 * s.sgLabel);
        text(767, 2, s.sgInfo, 40, 8 + 4 * s.sgLabel);

        CursorArgs c;
        c.height = size.height();
        c.width = size.width();
        c.xScale = scales.frequencyScale;
        c.yScale = scales.valueScale;
        c.startFrequency = kPreviewStart;
        // The whole readout is copied here, so the circle must be set after this line or the copy
        // would overwrite it.
        c.readout = readout;
        // The level point carries its circle, so the cursor's circle size shows as it is set.
        c.readout.Circle = 1;
        c.referenceOffset = 0.0;
        c.scheme = s;
        c.pinkAllowed = s.PinkGrid;
        PaintCursorReadout(canvas, c);
    } catch (...) {
        ReportError("Paint Color Setup, ID: 1");
    }
    return image;
}

void TColourPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Rendered anew at the widget's present size on each paint; there is no cached image to
    // invalidate after an edit.
    p.drawImage(0, 0, Render(size()));
}

// ---- the page ---------------------------------------------------------------------------------

TSetColors::TSetColors(TZORGUI& gui, const TGlobalSettings& settings, QWidget* parent)
    : TSettingsPage(parent), gui_(gui), settings_(settings) {
    // Builds the widgets and connects them; texts and values come later from Init. The ranges are
    // set before the connections, so the value changes they cause reach no handler.
    auto* page = new QVBoxLayout(this);
    page->addWidget(MakePageTitle(this, 173, "Colours"));
    // The preview: the quick-trace strip on top, the level scale left of the graph, the
    // frequency scale below it; all in the page copy's colours.
    auto* preview = new QGridLayout;
    preview->setSpacing(0);
    cbTest = new QComboBox(this);
    cbTest->addItems({"TEST 1", "TEST 2", "TEST 3"});
    // The strips' functions read the page's copy when they paint, so a change of the copy needs
    // just a repaint.
    pbQTSim = new TPaintStrip(this, [this](QPainter& p, QSize size) { paintQuickTraces(p, size); });
    pbQTSim->setObjectName(QStringLiteral("pbQTSim"));
    pbQTSim->setFixedHeight(std::max(24, cbTest->sizeHint().height()));
    // The level scale reaches from the top strip to the bottom one, so that the labels of the
    // graph's top and bottom lines have room above and below them.
    pbSkala = new TPaintStrip(this, [this](QPainter& p, QSize size) { paintLevelScale(p, size); });
    pbSkala->setObjectName(QStringLiteral("pbSkala"));
    pbSkala->setFixedWidth(48);
    cpb = new TColourPreview(copy_, this);
    cpb->setObjectName(QStringLiteral("cpb"));
    pBRight = new TPaintStrip(this, [this](QPainter& p, QSize size) {
        p.fillRect(QRect(QPoint(0, 0), size), stripBackground());
    });
    pBRight->setFixedWidth(12);
    pbFQScale =
        new TPaintStrip(this, [this](QPainter& p, QSize size) { paintFrequencyScale(p, size); });
    pbFQScale->setObjectName(QStringLiteral("pbFQScale"));
    pbFQScale->setFixedHeight(20);
    preview->addWidget(pbQTSim, 0, 1, 1, 2);
    // The test list stands in the top strip, at its right end.
    preview->addWidget(cbTest, 0, 1, 1, 2, Qt::AlignRight | Qt::AlignVCenter);
    // The list shares its cell with the strip and was created before it, so without raising it the
    // strip would cover it.
    cbTest->raise();
    preview->addWidget(pbSkala, 0, 0, 3, 1);
    preview->addWidget(cpb, 1, 1);
    preview->addWidget(pBRight, 1, 2);
    preview->addWidget(pbFQScale, 2, 1);
    preview->setRowStretch(1, 1);
    preview->setColumnStretch(1, 1);
    page->addLayout(preview, 1);

    auto* editors = new QGridLayout;
    page->addLayout(editors);
    // Adds a titled box and returns its layout. Init gives titles by position in groups_, so the
    // order of these calls must match its title table.
    auto group = [&](int row, int column, int span = 1) {
        auto* g = new QGroupBox(this);
        auto* l = new QVBoxLayout(g);
        l->setSpacing(2);
        editors->addWidget(g, row, column, 1, span);
        groups_.push_back(g);
        return l;
    };
    // Fills the given member array through the reference r. Qt makes radio buttons exclusive among
    // those with the same parent.
    auto radios = [&](QVBoxLayout* into, auto& buttons) {
        auto* row = new QHBoxLayout;
        for (QRadioButton*& r : buttons) {
            r = new QRadioButton(this);
            row->addWidget(r);
        }
        // Adding the row to the box's layout makes the box the parent of the buttons. That keeps
        // the choice of the preset to edit apart from the choice of the preset to use.
        into->addLayout(row);
    };

    QVBoxLayout* edit = group(0, 0, 2); // 742: preset to edit
    radios(edit, rgEdit);
    QVBoxLayout* colour = group(1, 0); // 71
    cbColor = new QComboBox(this);
    pColor = new QPushButton(this);
    pColor->setFixedSize(40, 22);
    pSelCol = new QPushButton(this);
    cbUseSkin = new QCheckBox(this);
    auto* colourRow = new QHBoxLayout;
    colourRow->addWidget(cbColor, 1);
    colourRow->addWidget(pColor);
    colourRow->addWidget(pSelCol);
    colour->addLayout(colourRow);
    colour->addWidget(cbUseSkin);
    QVBoxLayout* fonts = group(1, 1); // 749
    // Box and label are references to pointers: the row creates the widgets and leaves them in the
    // caller's variables.
    auto fontRow = [&](QSpinBox*& box, QLabel*& label, int low, int high) {
        auto* row = new QHBoxLayout;
        label = new QLabel(this);
        box = new QSpinBox(this);
        box->setRange(low, high);
        row->addWidget(label);
        row->addWidget(box);
        fonts->addLayout(row);
    };
    QLabel* labels[4] = {};
    fontRow(seLabel, labels[0], 2, 25);
    fontRow(seInfo, labels[1], 2, 25);
    fontRow(seCursor, labels[2], 2, 25);
    QVBoxLayout* cursor = group(2, 0); // 354
    auto* circle = new QHBoxLayout;
    labels[3] = new QLabel(this);
    seCuCircle = new QSpinBox(this);
    seCuCircle->setRange(0, 50);
    circle->addWidget(labels[3]);
    circle->addWidget(seCuCircle);
    cursor->addLayout(circle);
    cbHideCursorText = new QCheckBox(this);
    cursor->addWidget(cbHideCursorText);
    QVBoxLayout* background = group(2, 1); // 587
    cbSolidLabel = new QCheckBox(this);
    cbSolidCursor = new QCheckBox(this);
    background->addWidget(cbSolidLabel);
    background->addWidget(cbSolidCursor);
    QVBoxLayout* pink = group(3, 0); // 613
    cbPinkGrid = new QCheckBox(this);
    cbPinkOnly = new QCheckBox(this);
    cbCenterEQlines = new QCheckBox(this);
    pink->addWidget(cbPinkGrid);
    pink->addWidget(cbPinkOnly);
    pink->addWidget(cbCenterEQlines);
    QVBoxLayout* mode = group(3, 1); // 844
    gbMode[0] = new QRadioButton(this);
    gbMode[1] = new QRadioButton(this);
    mode->addWidget(gbMode[0]);
    mode->addWidget(gbMode[1]);
    QVBoxLayout* use = group(4, 0, 2); // 743: preset to use
    radios(use, rgUsePreset);
    auto* buttons = new QHBoxLayout;
    pToDefault = new QPushButton(this);
    pResetPos = new QPushButton(this);
    buttons->addWidget(pToDefault);
    buttons->addWidget(pResetPos);
    buttons->addStretch(1);
    page->addLayout(buttons);
    // Init sets the label texts by this order: label size, info size, cursor size, circle size.
    fontLabels_ = {labels[0], labels[1], labels[2], labels[3]};

    connect(cbColor, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An empty list reports index -1, which must not replace the remembered position.
        if (index >= 0) ColourListIndex = index;
        showSwatch();
    });
    connect(pColor, &QPushButton::clicked, this, [this] { PickColour(); });
    connect(pSelCol, &QPushButton::clicked, this, [this] { PickColour(); });
    // One handler serves four number fields through a member pointer. The comparison with the copy
    // drops a value that is already stored, so it does not count as an edit.
    const auto spinEdit = [this](QSpinBox* box, std::int32_t TGUIScheme::*field) {
        connect(box, &QSpinBox::valueChanged, this, [this, field](int v) {
            if (initialising_ || copy_.*field == v) return;
            copy_.*field = v;
            mark();
            repaintPreview();
        });
    };
    spinEdit(seLabel, &TGUIScheme::sgLabel);
    spinEdit(seInfo, &TGUIScheme::sgInfo);
    spinEdit(seCursor, &TGUIScheme::sgCursor);
    spinEdit(seCuCircle, &TGUIScheme::Circle);
    // Common handler for check boxes that set one scheme field: store writes the copy first, so
    // the repaint sees the new value.
    const auto option = [this](QCheckBox* box, auto&& store) {
        connect(box, &QCheckBox::toggled, this, [this, store](bool on) {
            if (initialising_) return;
            store(on);
            mark();
            repaintPreview();
        });
    };
    // Box and field are opposites: a ticked box stores solidLabel = false, which gives the
    // preview's texts a clear background. RefreshControls inverts the same way when it fills the
    // box.
    option(cbSolidLabel, [this](bool on) { copy_.solidLabel = !on; });
    option(cbSolidCursor, [this](bool on) { copy_.solidCursor = !on; });
    option(cbCenterEQlines, [this](bool on) { copy_.CenterLine = on; });
    // Bit 1 of Status belongs to this box and bit 2 to the pink-only box, so each changes its own
    // bit: Status 3 with this box unticked becomes 2.
    option(cbHideCursorText,
           [this](bool on) { copy_.Status = on ? copy_.Status | 1u : copy_.Status & ~1u; });
    option(cbPinkOnly,
           [this](bool on) { copy_.Status = on ? copy_.Status | 2u : copy_.Status & ~2u; });
    connect(cbPinkGrid, &QCheckBox::toggled, this, [this](bool on) {
        // Stored even while initialising; RefreshControls sets the box from this same field, so
        // the value does not change then.
        copy_.PinkGrid = on;
        if (initialising_) return;
        mark();
        // Switching the pink grid on also selects its colour, number 19, so that the swatch and
        // the colour dialog are ready for it. Switching it off leaves the selection alone.
        for (std::size_t i = 0; on && i < items_.size(); ++i)
            if (items_[i].colour == 19) cbColor->setCurrentIndex(static_cast<int>(i));
        // Not reached while initialising, which is why RefreshControls sets the enabled state
        // itself.
        cbPinkOnly->setEnabled(on);
        repaintPreview();
    });
    for (int i = 0; i < 2; ++i)
        connect(gbMode[i], &QRadioButton::toggled, this, [this, i](bool on) {
            // A change of mode signals twice, once from the button that goes off; only the one
            // that goes on is stored.
            if (initialising_ || !on) return;
            copy_.Menu = i;
            mark();
        });
    connect(cbUseSkin, &QCheckBox::toggled, this, [this](bool on) {
        if (initialising_) return;
        copy_.UseSkin = on;
        // A change of the skin switch is an edit like any other: closing asks before it is lost.
        mark();
        // The list must be rebuilt because four of its entries exist only with the skin.
        FillColourList(on);
        repaintPreview();
    });
    connect(pToDefault, &QPushButton::clicked, this, [this] { pToDefaultClick(); });
    connect(pResetPos, &QPushButton::clicked, this, [this] {
        // Checked at the click, since the factory assigns the callback after construction.
        if (resetPositions) resetPositions();
    });
    for (int i = 0; i < 4; ++i) {
        // The clicked signal comes from the user and not from setChecked, so Init and a cancelled
        // switch can set these buttons without starting another switch.
        connect(rgEdit[i], &QRadioButton::clicked, this, [this, i] { rgEditClick(i); });
        // The preset to use is taken over on save: choosing it is an edit the save would keep.
        connect(rgUsePreset[i], &QRadioButton::toggled, this, [this](bool on) {
            if (on && !initialising_) MarkChanged();
        });
    }
    // The frequency strip draws with the shared brushes and fonts; made here when nobody made
    // them (the measurement windows are closed while a page is open).
    if (!GPBrushPanel) {
        CreateSharedGdipObjects(gui_, font().family().toStdString());
        // Remembered so that the destructor frees the shared objects only if this page made them;
        // otherwise it would take them from their other users.
        ownsGdipObjects_ = true;
    }
    chooseColour = [this](std::int32_t current) -> std::optional<std::int32_t> {
        const QColor c = QColorDialog::getColor(PlatformColour(current), this);
        // A cancelled dialog returns an invalid colour, passed on as no choice.
        if (!c.isValid()) return std::nullopt;
        return toBgr(c);
    };
    askSaveBeforeSwitch = [this] {
        const QString caption = "Quorvel " + PageText(173) + " " + PageText(741);
        QMessageBox box(QMessageBox::Question, caption, PageText(638) + "\n" + PageText(639),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        SetMessageBoxButtonTexts(box);
        const auto answer = box.exec();
        if (answer == QMessageBox::Yes) return SwitchAnswer::Yes;
        if (answer == QMessageBox::No) return SwitchAnswer::No;
        // Anything but Yes or No, such as closing the box with Escape, counts as Cancel and keeps
        // the edits.
        return SwitchAnswer::Cancel;
    };
}

TSetColors::~TSetColors() {
    if (ownsGdipObjects_) FreeSharedGdipObjects();
    // The target curve goes back to what the user set.
    if (targetPreviewOn_ && swapTargetPreview) {
        // An exception that leaves a destructor ends the program, so it is caught and reported
        // here.
        try {
            swapTargetPreview(false);
        } catch (...) {
            ReportError("Farbsetup, target curve preview");
        }
    }
}

int TSetColors::checkedIndex(const std::array<QRadioButton*, 4>& group) const {
    for (int i = 0; i < 4; ++i)
        if (group[static_cast<std::size_t>(i)]->isChecked()) return i;
    // With no button checked the first preset counts.
    return 0;
}

// Records an edit of the copy twice: changed_ makes rgEditClick ask before another preset replaces
// the copy, while MarkChanged tells the settings page that there is something to apply. Filling
// the controls must do neither.
void TSetColors::mark() {
    if (initialising_) return;
    changed_ = true;
    MarkChanged();
}

void TSetColors::Init() {
    // Stays set until the end of Init, because checking buttons and filling fields below fires the
    // same signals as the user's edits.
    initialising_ = true;
    const std::pair<int, const char*> titles[] = {
        {742, "Edit"},       {71, "Colour"},     {749, "Fonts"}, {354, "Cursor"},
        {587, "Background"}, {613, "Pink grid"}, {844, "Mode"},  {743, "Use"}};
    for (std::size_t i = 0; i < groups_.size(); ++i)
        groups_[i]->setTitle(PageText(titles[i].first, titles[i].second));
    fontLabels_[0]->setText(PageText(568));
    fontLabels_[1]->setText(PageText(569));
    fontLabels_[2]->setText(PageText(354));
    fontLabels_[3]->setText(PageText(626));
    gbMode[0]->setText(PageText(845, "Live Modus"));
    gbMode[1]->setText(PageText(846, "Lab Modus"));
    pToDefault->setText(PageText(1110, "Default"));
    cbSolidLabel->setText(PageText(352));
    cbSolidCursor->setText(PageText(354));
    cbPinkGrid->setText(PageText(739));
    cbCenterEQlines->setText(PageText(956));
    pResetPos->setText(PageText(1138, "Reset positions"));
    pSelCol->setText(PageText(710, "Change"));
    cbHideCursorText->setText(PageText(990));
    cbPinkOnly->setText(PageText(991));
    cbUseSkin->setText(PageText(1092));
    for (int i = 0; i < 4; ++i) {
        rgEdit[i]->setText(PageText(756) + " " + QString::number(i + 1));
        rgUsePreset[i]->setText(PageText(756) + " " + QString::number(i + 1));
    }
    cbTest->setCurrentIndex(0);
    // While the page is open the target curve shows as the preview draws it: the plain X-curve.
    if (swapTargetPreview && !targetPreviewOn_) {
        swapTargetPreview(true);
        // Set after the call has returned, so the destructor undoes only a swap that went through;
        // a second Init does not swap again.
        targetPreviewOn_ = true;
    }
    // The number indexes an array of four, so one out of range is brought to the nearest end: -1
    // becomes 0 and 7 becomes 3.
    rgUsePreset[static_cast<std::size_t>(std::clamp(gui_.PresetNumber(), 0, 3))]->setChecked(true);
    // No preset has the number -1, so LoadForEdit below loads even when the same preset was being
    // edited before.
    edited_ = -1;
    // A preset the settings file does not hold yet would load with the reader's defaults rather
    // than as the program shows it: it is written first.
    gui_.KeepLiveSchemeAsPreset();
    const int preset = std::clamp(gui_.PresetNumber(), 0, 3);
    rgEdit[static_cast<std::size_t>(preset)]->setChecked(true);
    LoadForEdit(preset);
    ApplySchemeColors(*this, true);
    initialising_ = false;
}

// Returns true when preset n was loaded into the copy and the controls; false when it is already
// being edited or when loading failed.
bool TSetColors::LoadForEdit(int n) {
    if (n == edited_) return false;
    // The step goes into the error report: 2 means that reading the preset failed, 4 that filling
    // the controls did.
    int step = 2;
    try {
        gui_.LoadPreset(n, copy_);
        step = 3;
        // Taken over after the load, so a preset that could not be read does not become the one
        // that a later save writes to.
        edited_ = n;
        step = 4;
        RefreshControls();
        return true;
    } catch (...) {
        ReportError("Load selected Preset in FarbSetup, ID: " + std::to_string(step));
        return false;
    }
}

void TSetColors::RefreshControls() {
    // Init calls this with the flag already set; restoring the old value rather than clearing it
    // keeps the rest of Init quiet.
    const bool wasInitialising = initialising_;
    initialising_ = true;
    seLabel->setValue(copy_.sgLabel);
    seInfo->setValue(copy_.sgInfo);
    seCursor->setValue(copy_.sgCursor);
    seCuCircle->setValue(copy_.Circle);
    cbSolidCursor->setChecked(!copy_.solidCursor);
    cbSolidLabel->setChecked(!copy_.solidLabel);
    cbPinkGrid->setChecked(copy_.PinkGrid);
    // Menu 1 selects the second button, other values the first.
    gbMode[copy_.Menu == 1 ? 1 : 0]->setChecked(true);
    cbCenterEQlines->setChecked(copy_.CenterLine);
    cbHideCursorText->setChecked(copy_.Status & 1u);
    cbPinkOnly->setChecked(copy_.Status & 2u);
    cbPinkOnly->setEnabled(copy_.PinkGrid);
    cbUseSkin->setChecked(copy_.UseSkin);
    // The copy now counts as unedited. A caller whose new values are still unsaved must set the
    // flag again afterwards, as pToDefaultClick does.
    changed_ = false;
    SetupSaved = true;
    FillColourList(copy_.UseSkin);
    initialising_ = wasInitialising;
    repaintPreview();
}

void TSetColors::FillColourList(bool skin) {
    items_ = ColourListItems(settings_.Option.ShowOverlay, skin);
    // Clearing the box and adding its first item both change the current index. Unblocked, the
    // handler would store 0 in ColourListIndex and the remembered position would be lost.
    const QSignalBlocker block(cbColor);
    cbColor->clear();
    for (const ColourListItem& item : items_)
        cbColor->addItem(PageText(item.text) + item.suffix);
    // A position beyond the list shows the first entry: 37 fits the 38 entries with overlay and
    // skin but not the 34 without skin. ColourListIndex itself keeps 37, so switching the skin
    // back on finds the entry again.
    const int index = ColourListIndex >= 0 && ColourListIndex < static_cast<int>(items_.size())
                          ? ColourListIndex
                          : 0;
    cbColor->setCurrentIndex(index);
    // Called directly because the blocked signal does not do it.
    showSwatch();
}

int TSetColors::SelectedColour() const {
    const int index = cbColor->currentIndex();
    // Without a valid selection colour 1 stands in, so callers get a number they can look up.
    if (index < 0 || index >= static_cast<int>(items_.size())) return 1;
    return items_[static_cast<std::size_t>(index)].colour;
}

void TSetColors::showSwatch() {
    pColor->setStyleSheet(QStringLiteral("background: %1;")
                              .arg(PlatformColour(copy_.Color(SelectedColour())).name()));
}

void TSetColors::repaintPreview() {
    // The scale is as wide as its widest label at the label size.
    const QFontMetrics metrics(levelFont(), pbSkala);
    // Measured with the font the labels are drawn in, plus 6 pixels: a text of 50 pixels gives a
    // width of 56, one of 30 stays at the minimum of 48.
    pbSkala->setFixedWidth(std::max(48, metrics.horizontalAdvance(QStringLiteral("-40dB")) + 6));
    cpb->update();
    pbSkala->update();
    pbQTSim->update();
    pBRight->update();
    pbFQScale->update();
}

QColor TSetColors::stripBackground() const {
    // The text colours on the strips are adjusted against this background, so fill and text must
    // both take it from here.
    return copy_.UseSkin ? PlatformColour(copy_.Color(23))
                         : PlatformColour(SystemColour(kSysColourBtnFace));
}

// The third-octave labels of the preview's 40 Hz to 22 kHz axis in colour 4 at the label size,
// drawn as the graphs' scale strips are: lifted to read on the strip.
void TSetColors::paintFrequencyScale(QPainter& p, QSize size) const {
    const QColor background = stripBackground();
    QImage strip(size, QImage::Format_ARGB32_Premultiplied);
    strip.fill(background);
    {
        // The block ends the drawing objects before the finished strip is drawn onto the widget.
        auto graphics = TGPGraphics::CreateFromHDC(&strip);
        const auto back =
            TGPSolidBrush::Create(ColorRefToARGB(static_cast<std::uint32_t>(toBgr(background))));
        const auto text = TGPSolidBrush::Create(ColorRefToARGB(
            static_cast<std::uint32_t>(ReadableSchemeText(copy_.Color(4), toBgr(background)))));
        const auto labelFont = TGPFont::CreateFromName(
            font().family().toStdString(), static_cast<float>(std::max(2, copy_.sgLabel)));
        // The strip stands under the graph: where it reaches further, its end lies further up
        // the same scale.
        const double graphWidth = std::max(1, cpb->width());
        // The exponent is the strip's width as a share of the graph's. Equal widths give 22 kHz; a
        // strip of 510 pixels under a graph of 500 gives 40 * 550^1.02, about 24,960 Hz.
        const double fEnd =
            kPreviewStart * std::pow(kPreviewEnd / kPreviewStart, size.width() / graphWidth);
        // The end frequency comes before the start in this call; both are doubles, so the compiler
        // would not notice a swap.
        PaintScaleStripGP(graphics.get(), kThirdOctaveBands, kThirdOctaveStrip, false, fEnd,
                          kPreviewStart, 0, 1, back.get(), text.get(), labelFont.get());
    }
    p.drawImage(0, 0, strip);
}

QFont TSetColors::levelFont() const {
    QFont font = pbSkala->font();
    // Qt refuses a point size of zero or less, so the size is held at 2 or more. Width, layout and
    // painting of the scale share this font and therefore agree.
    font.setPointSize(std::max(2, copy_.sgLabel));
    return font;
}

std::vector<TSetColors::LevelLabel> TSetColors::LevelScaleLabels() const {
    const QFontMetrics metrics(levelFont(), pbSkala);
    const int textHeight = metrics.height();
    const int stripHeight = pbSkala->height();
    // The graph's level axis: +40 dB at its top, -40 dB at its bottom.
    const int top = cpb->y() - pbSkala->y();
    const int height = cpb->height();
    std::vector<LevelLabel> labels;
    for (int level = 40; level >= -40; level -= 10) {
        LevelLabel label;
        // Distance from +40 dB as a share of the 80 dB range: on a graph 400 high, +10 dB lies at
        // 30 * 400 / 80 = 150 below its top, and -40 dB at 400. The graph's offset within the
        // taller scale is added.
        label.line = top + static_cast<int>(std::lround((40.0 - level) * height / 80.0));
        label.text = QString::number(level) + "dB";
        // Centred on its line; a label too tall for the room beyond the graph's top or bottom
        // line is moved inside the scale rather than cut.
        label.box =
            QRect(0, label.line - textHeight / 2, std::max(1, pbSkala->width() - 2), textHeight);
        // Row stripHeight - 1 is the last visible one: in a scale 444 high a box reaching row 448
        // moves up to end at 443. The top is checked second, so a label taller than the scale
        // keeps its upper part. The line value stays where the level is.
        if (label.box.bottom() >= stripHeight) label.box.moveBottom(stripHeight - 1);
        if (label.box.top() < 0) label.box.moveTop(0);
        labels.push_back(label);
    }
    return labels;
}

void TSetColors::paintLevelScale(QPainter& p, QSize size) const {
    p.fillRect(QRect(QPoint(0, 0), size), stripBackground());
    p.setFont(levelFont());
    // Colour 4 is the one the frequency strip uses too, adjusted in the same way to read on the
    // background.
    p.setPen(PlatformColour(ReadableSchemeText(copy_.Color(4), toBgr(stripBackground()))));
    for (const LevelLabel& label : LevelScaleLabels())
        p.drawText(label.box, Qt::AlignRight | Qt::AlignVCenter, label.text);
}

void TSetColors::paintQuickTraces(QPainter& p, QSize size) const {
    p.fillRect(QRect(QPoint(0, 0), size), stripBackground());
    QFont font = p.font();
    // The program's own label size goes first; the copy's size serves when there is no ZORGUI
    // object.
    font.setPointSize(std::max(2, ZORGUI ? ZORGUI->LabelFontSize() : copy_.sgLabel));
    p.setFont(font);
    int x = 4;
    // Reads x by reference, so a square lands wherever x stands at the call.
    const auto square = [&](int colour, const QString& label) {
        const QRect r(x, 3, 18, 18);
        const QColor fill = PlatformColour(copy_.Color(colour));
        p.fillRect(r, fill);
        // The digit in black or white, whichever stands out more, as on the quick-trace bars.
        p.setPen(ContrastRatio(QColor(Qt::black), fill) >= ContrastRatio(QColor(Qt::white), fill)
                     ? QColor(Qt::black)
                     : QColor(Qt::white));
        p.drawText(r, Qt::AlignCenter, label);
    };
    // Squares of 18 pixels at a pitch of 22: they start at x = 4, 26 and so on up to 158, and x
    // ends at 180.
    for (int i = 0; i < 8; ++i, x += 22)
        square(27 + i, QString::number(i + 1));
    // Makes the last step 24 instead of 22, so the sum square starts at 182, a little apart from
    // the eight; the header text follows at 212.
    x += 24 - 22;
    square(35, QString::fromUtf8("\u03A3"));
    x += 30;
    const std::int32_t header = copy_.UseSkin
                                    ? copy_.Color(24)
                                    : static_cast<std::int32_t>(SystemColour(kSysColourBtnText));
    p.setPen(PlatformColour(ReadableSchemeText(header, toBgr(stripBackground()))));
    p.drawText(QRect(x, 0, size.width() - x, size.height()), Qt::AlignVCenter, "HEADER");
}

void TSetColors::PickColour() {
    if (!chooseColour) return;
    const int n = SelectedColour();
    const std::optional<std::int32_t> chosen = chooseColour(copy_.Color(n));
    // A cancelled dialog and an unchanged colour both leave the page unmarked, so no needless
    // question follows.
    if (!chosen || *chosen == copy_.Color(n)) return;
    copy_.Color(n) = *chosen;
    showSwatch();
    mark();
    repaintPreview();
}

void TSetColors::pToDefaultClick() {
    TZORGUI::DefaultScheme(edited_, copy_);
    // Has to run before the flag is set, because it clears changed_ after filling the controls.
    RefreshControls();
    // The factory scheme replaces the preset only on save: an edit like any other.
    changed_ = true;
    MarkChanged();
}

void TSetColors::rgEditClick(int index) {
    if (index == edited_) return;
    if (changed_) {
        // Without a question callback the pending edits are dropped, as if the answer were No.
        const SwitchAnswer answer = askSaveBeforeSwitch ? askSaveBeforeSwitch() : SwitchAnswer::No;
        if (answer == SwitchAnswer::Cancel) {
            // The click has already moved the mark to the other button; this puts it back on the
            // preset still being edited.
            rgEdit[static_cast<std::size_t>(edited_)]->setChecked(true);
            return;
        }
        // Saves under the old number, and before LoadForEdit overwrites the copy.
        if (answer == SwitchAnswer::Yes) gui_.SavePreset(edited_, copy_);
        SetupSaved = true;
        changed_ = false;
    }
    LoadForEdit(index);
}

void TSetColors::Apply() {
    // The order matters: the copy is saved and the number set before the current preset is loaded,
    // so the program picks up the new colours when the edited preset is also the one in use.
    gui_.SavePreset(edited_, copy_);
    gui_.SetPresetNumber(checkedIndex(rgUsePreset));
    gui_.LoadCurrentPreset();
    changed_ = false;
}

SettingsPageFactory ColourPageFactory(TZORGUI& gui, const TGlobalSettings& settings,
                                      std::function<void()> resetPositions,
                                      std::function<bool(bool)> swapTargetPreview) {
    // gui and settings are captured by reference and must outlive the factory and its pages; the
    // two callbacks are copied.
    return [&gui, &settings, resetPositions,
            swapTargetPreview](QWidget* parent) -> std::unique_ptr<TSettingsPage> {
        auto page = std::make_unique<TSetColors>(gui, settings, parent);
        page->resetPositions = resetPositions;
        // Both callbacks are set before the page is handed out, because Init already uses this one
        // to switch the target curve to its preview state.
        page->swapTargetPreview = swapTargetPreview;
        return page;
    };
}

} // namespace quorvel
