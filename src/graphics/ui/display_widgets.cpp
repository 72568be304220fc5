/*
 * Paints and drives small widgets and graph marks: a clickable weight button, a meter segment, a
 * status window, a translucent frequency band and scheme-coloured combo rows. The button and the
 * segment keep their state in members and repaint from those, so a setter has to change the member
 * and then ask for the repaint. Status windows are driven by events: the handler set by
 * InstallSmallInfoWindowForms owns the forms by id, and fills, places and shows a new one in that
 * order. Its text is painted synchronously, because the calling thread may be blocked. The band
 * functions draw straight onto the caller's canvas and leave its pen changed.
 */
#include "graphics/ui/display_widgets.h"

#include "audio/small_info_window.h"
#include "core/colour_contrast.h"
#include "core/colour_scheme.h"
#include "core/ui/small_dialogs.h"
#include "graphics/display_elements.h"
#include "graphics/graph_axes.h"
#include "platform/qt/window_caption.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <map>
#include <memory>

namespace quorvel {

// ----- Tfaktor

Tfaktor::Tfaktor(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(false);
}

// Reading the weight can change the state: a new button in state 0 moves to 2 here and returns
// Weights[2], and the next click carries on from 2.
std::int32_t Tfaktor::GetGewicht() {
    if (state_ < 1 || state_ > 3) state_ = 2;
    return Weights[static_cast<std::size_t>(state_)];
}

// Values outside 0..3 fall back to 2, which keeps the array index valid. 0 refreshes the tooltip
// and the caption but leaves state_ and the colour as they were.
void Tfaktor::SetGewicht(std::int32_t v) {
    if (v != 0 && (v < 1 || v > 3)) v = 2;
    const auto i = static_cast<std::size_t>(v);
    if (v != 0) {
        background_ = Colours[i];
        update();
        state_ = v;
    }
    setToolTip(QString::fromStdString(TextHint + ": " + Texts[i]));
    // The width is read at this moment: from 60 pixels up the full text is the caption, below that
    // the short form, or nothing for 0. A later resize does not choose again until the next
    // SetGewicht.
    caption_ = width() >= 60 ? Texts[i] : (v == 0 ? std::string() : Chars[i]);
    update();
}

void Tfaktor::Click() {
    // The state changes before the callback runs, so OnClick already reads the new weight.
    SetGewicht(NextWeightState(state_));
    if (OnClick) OnClick();
}

void Tfaktor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor back = PlatformColour(background_);
    painter.fillRect(rect(), back);
    // Black or white, whichever stands out from the fill: the initial 0x800000 has lightness 64
    // and gets white text.
    painter.setPen(back.lightness() < 128 ? Qt::white : Qt::black);
    painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(caption_));
}

void Tfaktor::mouseReleaseEvent(QMouseEvent* event) {
    // The button acts on release, and a release outside its area does nothing, so a press can be
    // cancelled by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Click();
}

// ----- VU_Element

VU_Element::VU_Element(QWidget* parent) : QWidget(parent) {}

bool VU_Element::Update(double level) {
    // Strictly greater: a level equal to the threshold stays dark, and so does a NaN, since that
    // comparison is false. The repaint is requested on a change alone, which keeps frequent meter
    // updates cheap.
    const bool lit = level > threshold_;
    if (lit != lit_) {
        brush_ = lit ? Pon : Poff;
        lit_ = lit;
        update();
    }
    return lit;
}

// The threshold is stored as a linear value because Update compares linear levels. The segment
// goes dark until the next Update judges it against the new threshold.
void VU_Element::SetLevel(double db) {
    threshold_ = VuThresholdFromDb(db);
    Reset();
}

void VU_Element::SetOffColour(std::int32_t colour) {
    Poff = colour;
    // A lit segment keeps its colour for now and takes the new Poff when Update or Reset turns it
    // off.
    if (!lit_) brush_ = Poff;
    update();
}

void VU_Element::Reset() {
    lit_ = false;
    brush_ = Poff;
    update();
}

double VU_Element::GetLevel() const {
    return VuDbFromThreshold(threshold_);
}

void VU_Element::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QPen(PlatformColour(Pen), 2));
    painter.setBrush(PlatformColour(brush_));
    // Inset by one pixel so that the two-pixel outline, centred on the rectangle's edge, lies
    // fully inside the widget.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

// ----- the small information window

TsmallInfoForm::TsmallInfoForm(const TZORGUI* scheme, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    // A status window never takes the keyboard from the window or box the user works in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(240, 28);
    lText = new QLabel(this);
    lText->move(8, 8);
    // The label has to exist by now, as FormCreate sets its font and palette.
    FormCreate(scheme);
}

void TsmallInfoForm::FormCreate(const TZORGUI* scheme) {
    QFont font(QString::fromStdString(DisplayFontName()));
    font.setPointSize(8);
    lText->setFont(font);
    // A null scheme counts as switched off, and the system's button colours are used.
    const bool skin = scheme != nullptr && scheme->UseSkin();
    const QColor form = PlatformColour(static_cast<std::int32_t>(
        skin ? scheme->Color(23) : ResolveSystemColour(kSysColourBtnFace)));
    const QColor text = PlatformColour(static_cast<std::int32_t>(
        skin ? scheme->Color(24) : ResolveSystemColour(kSysColourBtnText)));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, form);
    SetTextColor(palette, QPalette::WindowText, text, form);
    setPalette(palette);
    setAutoFillBackground(true);
    lText->setPalette(palette);
}

void TsmallInfoForm::ShowText(const QString& text) {
    lText->setText(text);
    lText->adjustSize();
    // A longer text widens the window to the left; the right edge stays where it was.
    const int wanted = std::max(240, lText->x() + lText->width() + 8);
    // The window grows but does not shrink for a shorter text. A label 300 wide needs 8 + 300 + 8
    // = 316 pixels: a visible window at x 1000, 240 wide, moves to 924 and keeps its right edge at
    // 1240. A hidden one is only resized, so it must be placed after its text is set.
    if (wanted > width()) {
        const int right = x() + width();
        resize(wanted, height());
        if (isVisible()) move(right - wanted, y());
    }
    paintNow();
}

void TsmallInfoForm::ShowNow() {
    show();
    raise();
    paintNow();
}

namespace {
// How long a status window just shown waits for the window system to map it.
constexpr int kExposeWaitMs = 1000;
} // namespace

void TsmallInfoForm::paintNow() {
    if (!isVisible()) return;
    // The steps that show these windows (driver starts and stops) block the user interface's
    // thread and serve only the program's own messages. A window shown a moment ago is painted
    // once the window system has mapped it: its events alone come through here, neither the
    // user's input nor timers nor the end of the session's notifier, so that the step goes on
    // undisturbed. Waited for once: a window kept unmapped does not hold up every step.
    QWindow* window = windowHandle();
    // Polling belongs to the thread that owns the widget; from another thread the wait is skipped.
    // The flag is set before events are served, so a nested call cannot start a second wait.
    if (window && !window->isExposed() && !exposeAwaited_ && QThread::currentThread() == thread()) {
        exposeAwaited_ = true;
        constexpr QEventLoop::ProcessEventsFlags windowSystemOnly =
            QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
            QEventLoop::X11ExcludeTimers;
        const QDeadlineTimer deadline(kExposeWaitMs);
        QCoreApplication::processEvents(windowSystemOnly);
        // Ends as soon as the window is exposed, or after about a second; the pause of 2 ms keeps
        // the loop from using a full core.
        while (!window->isExposed() && !deadline.hasExpired()) {
            QThread::msleep(2);
            QCoreApplication::processEvents(windowSystemOnly);
        }
    }
    // Paints within this call, whereas update() would wait for an event loop that a blocking step
    // does not run.
    repaint();
}

void TsmallInfoForm::PlaceAtTopRight(InfoWindowTop top, int rightMargin) {
    top_ = top;
    rightMargin_ = rightMargin;
    placed_ = true;
    place();
}

void TsmallInfoForm::place() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The outer size: the same as the inner one until the window manager has framed the window.
    const QRect outer = frameGeometry();
    // Stored before move(), which can call moveEvent at once: with the height already recorded,
    // that event finds no difference and does not enter place() again.
    placedFrameHeight_ = outer.height();
    int y = 5;
    if (top_ == InfoWindowTop::BelowOwnHeight) y = outer.height() + 5;
    if (top_ == InfoWindowTop::FurtherBelowOwnHeight) y = outer.height() + 10;
    // On an area 1920 wide at the origin, a 240 x 28 window with margin 20 goes to x 1660, and to
    // y 33 below its own height. Once a frame makes it 58 high, y becomes 63.
    move(area.x() + area.width() - outer.width() - rightMargin_, area.y() + y);
}

void TsmallInfoForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The frame arrives after the window was shown; a window placed below its own height moves
    // down by the title bar then. A move by the user keeps the window where the user put it.
    if (placed_ && top_ != InfoWindowTop::Margin && frameGeometry().height() != placedFrameHeight_)
        place();
}

void TsmallInfoForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowTitleChange) return;
    // The right edge is taken before the caption can widen the window, so that the move below can
    // restore it.
    const int right = x() + width();
    platform::WidenForCaption(*this);
    if (isVisible() && x() + width() != right) move(right - width(), y());
}

void InstallSmallInfoWindowForms() {
    SetSmallInfoWindowHandler([](const SmallInfoWindowEvent& e) {
        // The map owns the windows, so erasing an entry destroys its form. An unknown id is
        // ignored by Text and Close.
        static std::map<std::uint64_t, std::unique_ptr<TsmallInfoForm>> forms;
        switch (e.kind) {
        case SmallInfoWindowEvent::Kind::Open: {
            auto form = std::make_unique<TsmallInfoForm>(ZORGUI);
            form->setWindowTitle(QString::fromStdString(e.caption));
            // Caption and text come before placing because both can change the width that the
            // position is computed from. The form is still hidden, so nothing is painted yet.
            form->ShowText(QString::fromStdString(e.text));
            form->PlaceAtTopRight(e.top, e.rightMargin);
            form->ShowNow();
            forms[e.id] = std::move(form);
            break;
        }
        case SmallInfoWindowEvent::Kind::Text:
            if (auto it = forms.find(e.id); it != forms.end()) {
                it->second->setWindowTitle(QString::fromStdString(e.caption));
                it->second->ShowText(QString::fromStdString(e.text));
            }
            break;
        case SmallInfoWindowEvent::Kind::Close:
            forms.erase(e.id);
            break;
        }
    });
}

// ----- bands

bool PaintTranslucentBand(TCanvas& canvas, std::int32_t x1, std::int32_t x2, std::uint8_t alpha,
                          std::int32_t colour, std::int32_t bottom, std::int32_t top) {
    QPainter& painter = canvas.Painter();
    std::int32_t clipRight = painter.device() != nullptr ? painter.device()->width() : x1;
    // QRect's right() is the last column inside, so adding 1 gives an exclusive limit like the
    // device width.
    if (painter.hasClipping())
        clipRight = std::min(clipRight, painter.clipBoundingRect().toAlignedRect().right() + 1);
    BandColumns columns{};
    if (!TranslucentBandColumns(x1, x2, alpha, clipRight, columns) || bottom <= top) return false;
    QColor c = PlatformColour(colour);
    c.setAlpha(alpha);
    // Both border columns stay free: left 10 and right 15 fill columns 11 to 14. Row `bottom` is
    // not filled either.
    painter.fillRect(QRect(columns.left + 1, top, columns.right - columns.left - 1, bottom - top),
                     c);
    return true;
}

// centre and otherEdge are inputs as well as results: in modes other than 1 and 2 the caller's
// values stay and are used for the drawing. Below a start frequency of 5 the results are set and
// nothing is drawn.
void PaintBandRange(TCanvas& canvas, std::int32_t top, std::int32_t bottom, double xScale,
                    double f1, double f2, double startFrequency, std::int32_t mode,
                    std::int32_t lineColour, std::int32_t bandColour, std::uint8_t alpha,
                    double& centre, double& otherEdge, double& bandwidth) {
    const BandRange band = ComputeBandRange(f1, f2, startFrequency, mode);
    if (startFrequency < 5.0) {
        centre = band.centre;
        otherEdge = band.otherEdge;
        bandwidth = band.bandwidth;
        return;
    }
    if (mode == 1 || mode == 2) {
        centre = band.centre;
        otherEdge = band.otherEdge;
        bandwidth = band.bandwidth;
    }
    if (!band.draw) return;
    const std::int32_t xOther = BandRangeX(otherEdge, startFrequency, xScale);
    // PaintTranslucentBand takes bottom before top, the reverse of this function's own order.
    PaintTranslucentBand(canvas, BandRangeX(f1, startFrequency, xScale), xOther, alpha, bandColour,
                         bottom, top);
    canvas.Pen.Style = CanvasPenStyle::Solid;
    canvas.Pen.Width = 1;
    canvas.Pen.Color = lineColour;
    canvas.Line(xOther, top, xOther, bottom);
    if (centre > startFrequency) {
        const std::int32_t xc = BandRangeX(centre, startFrequency, xScale);
        // Two pixels in every five: with top 0 and bottom 10, rows 0, 1, 5 and 6 are set. A centre
        // at or below the start frequency gets no dots.
        for (std::int32_t y = top; y < bottom; y += 5) {
            canvas.SetPixel(xc, y, lineColour);
            canvas.SetPixel(xc, y + 1, lineColour);
        }
    }
}

void DrawComboItem(QPainter& painter, const QComboBox& combo, int index, const QRect& rect,
                   const TZORGUI* scheme, bool selected) {
    if (index < 0 || index >= combo.count()) return;
    const bool skin = scheme != nullptr && scheme->UseSkin();
    std::uint32_t brush = skin ? scheme->Color(25) : ResolveSystemColour(kSysColourWindow);
    std::uint32_t text = skin ? scheme->Color(26) : ResolveSystemColour(kSysColourWindowText);
    // Swapped before the contrast step, so that the pair actually drawn is the one judged.
    if (selected) std::swap(brush, text);
    // The text readable on its fill by the program's contrast rule, the selected row's too.
    text = ReadableTextColour(text, brush);
    painter.fillRect(rect, PlatformColour(static_cast<std::int32_t>(brush)));
    painter.setPen(PlatformColour(static_cast<std::int32_t>(text)));
    painter.setFont(combo.font());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop, combo.itemText(index));
}

namespace {

class SchemeComboDelegate : public QStyledItemDelegate {
public:
    // The combo is also the delegate's parent and deletes it, so the stored pointer stays valid
    // for as long as the delegate can paint.
    SchemeComboDelegate(QComboBox& combo) : QStyledItemDelegate(&combo), combo_(&combo) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // DrawComboItem changes pen and font, and the view goes on using the same painter for
        // further rows. ZORGUI is read at each paint, so a changed scheme shows at the next
        // repaint.
        painter->save();
        DrawComboItem(*painter, *combo_, index.row(), option.rect, ZORGUI,
                      option.state.testFlag(QStyle::State_Selected));
        painter->restore();
    }

private:
    QComboBox* combo_;
};

} // namespace

void UseSchemeComboItems(QComboBox& combo) {
    combo.setItemDelegate(new SchemeComboDelegate(combo));
    ApplySchemeListColors(combo);
}

} // namespace quorvel
