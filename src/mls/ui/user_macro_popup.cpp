/*
 * Turns the stored measurement macros into text and offers them in a painted pick list, with an
 * information window beside it. Reading a macro means loading it into the one TZorMakro that the
 * caller shares, so each reader works inside a MacroLoad scope that puts the earlier macro back.
 * The list gathers its names and descriptions once, in its constructor, and paints from those
 * copies. A choice leaves the list as a dialog result code. The information window reads its macro
 * anew on each ShowMacro and hands Up, Down and Enter back to the list as key events.
 */
#include "mls/ui/user_macro_popup.h"

#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "mls/macro.h"
#include "mls/signal_settings.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Loads macro n for the duration of a scope and the macro loaded before afterwards.
class MacroLoad {
public:
    // Number() is read in the initialiser list, before the body calls Load, so it still names the
    // macro that was loaded earlier.
    MacroLoad(TZorMakro& macro, std::int32_t n) : macro_(macro), previous_(macro.Number()) {
        ok_ = macro_.Load(n);
    }
    // A previous number below 1 means there was no numbered macro to return to; the object then
    // stays on macro n.
    ~MacroLoad() {
        if (previous_ >= 1) macro_.Load(previous_);
    }
    // A copy would load the previous macro a second time, at the end of its own life.
    MacroLoad(const MacroLoad&) = delete;
    MacroLoad& operator=(const MacroLoad&) = delete;
    bool ok() const { return ok_; }

private:
    TZorMakro& macro_;
    std::int32_t previous_;
    bool ok_ = false;
};

// The description of a signal's settings as a file holds them, read into an object of its own.
template <class Signal>
std::string describe(const std::string& file, std::int32_t sampleRate) {
    Signal s;
    s.Load(file);
    return s.InfoText(sampleRate);
}

std::string signalDescription(const TZorMakro& macro, std::int32_t sampleRate) {
    const std::string file = macro.FileName();
    switch (macro.Modus()) {
    case kMeasureWhiteMls:
        return describe<TMLSWhite>(file, sampleRate);
    case kMeasurePinkMls:
        return describe<TmlsPink>(file, sampleRate);
    case kMeasureMir:
        return describe<TMIR>(file, sampleRate);
    case kMeasureSweep:
        return describe<TSweepMess>(file, sampleRate);
    default:
        // Other modes have no signal description; MacroDescription still builds the rest of the
        // line.
        return {};
    }
}

// Microseconds as milliseconds with one decimal.
std::string ms(std::int32_t us) {
    // Rounding to whole tenths comes first, with halves going away from zero: 1250 us is 12.5,
    // rounds to 13 and prints "1.3", where formatting 1.25 directly would print "1.2".
    const double tenths = std::round(us / 100.0) / 10.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", tenths);
    return text;
}

} // namespace

// Returns an empty string when the macro cannot be loaded. The text is built while `load` is
// alive, because every getter reads the macro currently loaded.
std::string MacroDescription(TZorMakro& macro, std::int32_t n, std::int32_t sampleRate) {
    const MacroLoad load(macro, n);
    if (!load.ok()) return {};
    std::string text = signalDescription(macro, sampleRate);
    // Sizes below 7 are exponents: 0 gives 2 << 0 = "2k" and 6 gives 2 << 6 = "128k". From 7 up
    // there is no size to print, only a fixed text.
    if (macro.FFTSize() < 7)
        text += ", " + LanguageText(58) + ": " + std::to_string(2 << macro.FFTSize()) + "k, ";
    else
        text += ", " + LanguageText(59) + ", ";
    text += LanguageText(macro.Endlos() ? 812 : 811);
    // The limit counts bytes of the std::string, not characters.
    if (text.size() > 255) text.resize(255);
    return text;
}

// Unlike MacroDescription, a failed load yields a fixed two-line text, so the information window
// has something to show.
std::string MacroRecipe(TZorMakro& macro, std::int32_t n) {
    const MacroLoad load(macro, n);
    if (!load.ok()) return LanguageText(414) + "\n" + LanguageText(45);
    std::string mode;
    MeasurementModeName(macro.Modus(), mode);
    std::string text = "\n" + mode + "\n" + macro.SignalText() + "\n" + macro.FFTSizeText() + "\n" +
                       LanguageText(160) + ": " + SmoothingName(macro.Glaettung()) + "\n";
    // The edge window is listed only when it is switched on and a shape above 0 is chosen.
    if (macro.RoundEdge() && macro.FensterRE() > 0)
        text += LanguageText(786) + ": " + WindowShapeName(macro.FensterRE()) + "\n";
    const std::int32_t sync = macro.FensterMode();
    // The clamp keeps the text number within 454 to 456: a mode of -1 reads 454 and a mode of 5
    // reads 456.
    text += LanguageText(454 + std::clamp(sync, 0, 2)) + "\n";
    const std::string pre = ms(macro.FensterStart());
    const std::string post = ms(macro.FensterEnde());
    const std::string unit = LanguageText(792);
    // The same two times are labelled by mode: mode 1 names both with texts of its own, while mode
    // 2 and the default share the label of the second time.
    switch (sync) {
    case 1:
        text +=
            LanguageText(790) + ":" + pre + unit + "\n" + LanguageText(791) + ": " + post + unit;
        break;
    case 2:
        text += LanguageText(793) + ": " + pre + unit + "\n" + LanguageText(121) + post + unit;
        break;
    default:
        text += "L: " + pre + unit + "\n" + LanguageText(121) + post + unit;
    }
    text += "\n\n" + LanguageText(macro.Endlos() ? 787 : 788) + "\n\n";
    if (macro.UseCal()) text += "Cal: " + macro.GetCal() + "\n";
    if (macro.UseMic()) text += "Mic: " + macro.GetMic() + "\n";
    return text;
}

// ---- pop-up ---------------------------------------------------------------------------------

namespace {

// A widget whose painting is done by a callback, so that TPopUserMakro can draw the rows from its
// own names, descriptions and highlight.
class ListBox : public QWidget {
public:
    ListBox(std::function<void(QPainter&, const QRect&)> paint, QWidget* parent)
        : QWidget(parent), paint_(std::move(paint)) {
        setObjectName(QStringLiteral("pBListe"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // An exception must not leave a Qt event handler, so it is reported here and the rest of
        // this paint is dropped.
        try {
            paint_(p, rect());
        } catch (...) {
            ReportError("Macro list paint");
        }
    }

private:
    std::function<void(QPainter&, const QRect&)> paint_;
};

constexpr int kRowHeight = 36;

} // namespace

// Loads each macro twice, once for its name and once inside MacroDescription. No reference to
// `macro` is kept, so later changes to a macro do not reach an open list.
TPopUserMakro::TPopUserMakro(TZorMakro& macro, std::int32_t sampleRate, std::int32_t highlighted,
                             QWidget* parent)
    : QDialog(parent), highlighted_(highlighted) {
    setObjectName(QStringLiteral("TPopUserMakro"));
    setWindowTitle(qs(LanguageText(7)));
    setToolTip(qs(LanguageText(152)));
    for (int n = 1; n <= kMacroPopUpRows; ++n) {
        const MacroLoad load(macro, n);
        // A macro that fails to load gets an empty name but keeps its row, so row r stays macro r
        // + 1.
        names_[static_cast<std::size_t>(n - 1)] = load.ok() ? macro.GetName() : std::string();
    }
    for (int n = 1; n <= kMacroPopUpRows; ++n)
        descriptions_[static_cast<std::size_t>(n - 1)] = MacroDescription(macro, n, sampleRate);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    ApplySchemeColors(*this, false);
    auto* close = new QPushButton(qs(LanguageText(513)), this);
    close->setObjectName(QStringLiteral("Panel1"));
    QFont big = close->font();
    big.setPointSize(14);
    close->setFont(big);
    // Result 2 lies below 100, the first result that stands for a macro, so closing this way runs
    // nothing.
    connect(close, &QPushButton::clicked, this, [this] { done(2); });
    // The keys belong to the list (Enter runs the highlighted macro), never to the button.
    close->setFocusPolicy(Qt::NoFocus);
    close->setAutoDefault(false);
    layout->addWidget(close);
    pBListe = new ListBox([this](QPainter& p, const QRect& r) { paintList(p, r); }, this);
    pBListe->setFocusPolicy(Qt::StrongFocus);
    // Focus given to the dialog goes to the list. The list does not handle keys itself, so Qt
    // passes them up to the dialog's keyPressEvent.
    setFocusProxy(pBListe);
    pBListe->setFixedHeight(kRowHeight * kMacroPopUpRows);
    // Mouse presses on the list are handled in eventFilter below.
    pBListe->installEventFilter(this);
    layout->addWidget(pBListe);
    // As wide as the widest description.
    QFont small = font();
    // Must match the small font in paintList, or the measured width no longer fits the drawn text.
    // paintList draws in a box 24 pixels narrower than the list, so the 40 added below leave 16 to
    // spare.
    small.setPointSize(8);
    const QFontMetrics metrics(small);
    int width = 200;
    for (const std::string& d : descriptions_)
        width = std::max(width, metrics.horizontalAdvance(qs(d)) + 40);
    pBListe->setMinimumWidth(width);
}

// Scales y to a row: at height 432, y = 35 gives 420 / 432 = 0, y = 36 gives 1 and y = 431 gives
// 11. Requiring y < h keeps the result below 12, and the height test also rules out a division by
// zero.
int TPopUserMakro::RowAt(int y) const {
    const int h = pBListe->height();
    if (h <= kMacroPopUpRows || y < 0 || y >= h) return -1;
    return kMacroPopUpRows * y / h;
}

void TPopUserMakro::paintList(QPainter& p, const QRect& r) {
    const QColor form = palette().window().color();
    const QColor ink = palette().windowText().color();
    p.fillRect(r, form);
    // The pitch leaves out the one-pixel separator: 432 / 12 - 1 = 35, so rows start at 0, 36, 72
    // and the line lies at top + 35. This has to agree with RowAt, or a click would choose a
    // neighbouring row.
    const int pitch = static_cast<int>(std::lround(r.height() / double(kMacroPopUpRows))) - 1;
    QFont bold = font();
    bold.setPointSize(10);
    bold.setBold(true);
    QFont small = font();
    small.setPointSize(8);
    for (int row = 0; row < kMacroPopUpRows; ++row) {
        const int top = row * (pitch + 1);
        const bool current = row + 1 == highlighted_;
        if (current) p.fillRect(QRect(0, top, r.width(), pitch), ink);
        if (row < kMacroPopUpRows - 1) {
            p.setPen(ink);
            p.drawLine(0, top + pitch, r.width(), top + pitch);
        }
        // The highlighted row is filled with the text colour, so its text takes the background
        // colour.
        p.setPen(current ? form : ink);
        p.setFont(bold);
        const int nameHeight = QFontMetrics(bold).height();
        p.drawText(QRect(20, top + 2, r.width() - 24, nameHeight), Qt::AlignLeft | Qt::AlignTop,
                   qs(names_[static_cast<std::size_t>(row)]));
        p.setFont(small);
        p.drawText(QRect(20, top + 2 + nameHeight, r.width() - 24, pitch - nameHeight - 2),
                   Qt::AlignLeft | Qt::AlignTop, qs(descriptions_[static_cast<std::size_t>(row)]));
    }
}

// Takes over presses on the list; returning true keeps them from the list itself. The left button
// closes the dialog, row 0 giving 100, while the right button only moves the highlight and asks
// for the information window.
bool TPopUserMakro::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pBListe && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int row = RowAt(static_cast<int>(mouse->position().y()));
        if (row < 0) return true;
        if (mouse->button() == Qt::LeftButton) {
            done(100 + row);
        } else if (mouse->button() == Qt::RightButton) {
            highlighted_ = row + 1;
            pBListe->update();
            if (showInfo) showInfo(highlighted_);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TPopUserMakro::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        reject();
    } else if (key == Qt::Key_I) {
        if (showInfo && highlighted_ >= 1) showInfo(highlighted_);
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (highlighted_ >= 1 && highlighted_ <= kMacroPopUpRows) done(99 + highlighted_);
    } else if (key == Qt::Key_Down || key == Qt::Key_Up) {
        const int step = key == Qt::Key_Down ? 1 : -1;
        // Without a highlight, Down starts from 0 and reaches macro 1, and Up starts from 13 and
        // reaches macro 12. The clamp stops at both ends instead of wrapping round.
        const int start = highlighted_ >= 1 ? highlighted_ : (step > 0 ? 0 : kMacroPopUpRows + 1);
        highlighted_ = std::clamp(start + step, 1, kMacroPopUpRows);
        // Both callbacks are optional, and calling an empty std::function throws, so each is
        // tested first.
        if (infoShown && infoShown() && showInfo) showInfo(highlighted_);
        pBListe->update();
    } else if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        // Digit 1 gives 102, which is macro 3, and digit 9 gives 110, macro 11. Macros 1 and 2
        // have no digit.
        done(99 + 3 + (key - Qt::Key_1));
    } else if (key == Qt::Key_0) {
        done(99 + 12);
    } else {
        QDialog::keyPressEvent(event);
    }
}

// ---- information window ----------------------------------------------------------------------

TMakroinfo::TMakroinfo(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("TMakroinfo"));
    setWindowTitle(QStringLiteral("Information"));
    ApplySchemeColors(*this, false);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont f = Label1->font();
    f.setPointSize(10);
    Label1->setFont(f);
    layout->addWidget(Label1);
}

// The inner scope ends the first load before MacroRecipe makes its own. A macro that fails to load
// leaves the title empty and shows the recipe's fallback text.
void TMakroinfo::ShowMacro(TZorMakro& macro, std::int32_t n) {
    std::string name;
    {
        const MacroLoad load(macro, n);
        if (load.ok()) name = macro.GetName();
    }
    setWindowTitle(qs(name));
    Label1->setText(qs(MacroRecipe(macro, n)));
    // Recipes differ in length, so the window is fitted to each new text.
    adjustSize();
}

// Null when there is no parent or the parent is another kind of window; callers test for it.
QWidget* TMakroinfo::popUp() const {
    return qobject_cast<TPopUserMakro*>(parentWidget());
}

void TMakroinfo::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget* list = popUp();
    if (list && (key == Qt::Key_Down || key == Qt::Key_Up)) {
        // The pop-up moves its highlight (and shows that macro here); this window stays in front.
        QKeyEvent passed(QEvent::KeyPress, key, event->modifiers());
        // sendEvent returns only after the pop-up has handled the key, so an event on the stack is
        // enough.
        QApplication::sendEvent(list, &passed);
        raise();
        return;
    }
    if (list && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // Hiding comes first, while the pop-up is still open, so hideEvent can bring it forward;
        // the Enter sent next may close it.
        hide();
        QKeyEvent passed(QEvent::KeyPress, key, event->modifiers());
        QApplication::sendEvent(list, &passed);
        return;
    }
    QDialog::keyPressEvent(event);
}

void TMakroinfo::mouseReleaseEvent(QMouseEvent*) {
    hide();
}

void TMakroinfo::mouseDoubleClickEvent(QMouseEvent*) {
    hide();
}

void TMakroinfo::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // The pop-up comes back to the front and takes the keys again.
    if (QWidget* list = popUp(); list && list->isVisible()) {
        // Activating a minimized window does not restore it, so that is done first.
        if (list->isMinimized()) list->showNormal();
        list->activateWindow();
    }
}

// Gaining and losing activation send the same event type; isActiveWindow() picks out the gain.
void TMakroinfo::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The keys stay with the pop-up beside it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        if (QWidget* list = popUp(); list && list->isVisible()) list->activateWindow();
}

} // namespace quorvel
