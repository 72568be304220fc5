/*
 * Provides two tool windows for the live analyser's delay: TsetLiveDelay changes the delay, and
 * TDelayVorschlag lists suggested ones. TsetLiveDelay keeps the delay in samples; the steps, the
 * presets and the zero command change delay_ and then call sendDelay, which posts it and refreshes
 * the display. SetState goes the other way and takes over the given values without posting. Both
 * windows read the same four suggestion slots: 1 and 3 are the best results, 2 and 4 those limited
 * to delays of 0 and more. Commands travel to the analyser as posted WM_VIEWCMD messages.
 */
#include "rta/ui/live_delay_dialogs.h"

#include "core/colour_scheme.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/canvas.h"
#include "live/delay_suggestion.h"
#include "platform/number_format.h"
#include "platform/qt/virtual_keys.h"
#include "platform/qt/window_caption.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_toolbar.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {
QString Text(int id) {
    return QString::fromStdString(LanguageText(id));
}

// The colours of the two windows: the scheme's when it is in use (window 23, its font 24, the
// value panel 25 and its font 26), else the system's.
struct DialogColours {
    QColor window, font, panel, panelFont;
    bool scheme = false;
};

DialogColours Colours(const QWidget& w) {
    // The scheme object may not exist, so the pointer is tested before it is asked whether the
    // scheme is in use.
    if (ZORGUI && ZORGUI->UseSkin()) {
        const auto scheme = [](int n) {
            return PlatformColour(static_cast<std::int32_t>(ZORGUI->Color(n)));
        };
        return {scheme(23), scheme(24), scheme(25), scheme(26), true};
    }
    const QPalette& p = w.palette();
    // The list stops after the four colours, so scheme keeps its default of false and ApplyColours
    // leaves the OK button to the system.
    return {p.color(QPalette::Button), p.color(QPalette::ButtonText), p.color(QPalette::Base),
            p.color(QPalette::Text)};
}

// The window and its labels and check boxes in the window's colours; `ok`, the OK panel, in the
// inverted ones when they are the scheme's (else a button as the system draws it).
void ApplyColours(QWidget& window, QPushButton& ok, const DialogColours& c) {
    QPalette p = window.palette();
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.font);
    window.setPalette(p);
    // Makes the window paint its background in the Window colour just set.
    window.setAutoFillBackground(true);
    if (!c.scheme) return;
    QPalette okPalette = ok.palette();
    okPalette.setColor(QPalette::Button, c.font);
    okPalette.setColor(QPalette::ButtonText, c.window);
    ok.setPalette(okPalette);
}
} // namespace

// ---- TsetLiveDelay ---------------------------------------------------------------------------

TsetLiveDelay::TsetLiveDelay(QWidget* owner, platform::WindowHandle analyser,
                             const TDelaySuggestion* suggestions, std::function<void()> search)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint), analyser_(analyser),
      suggestions_(suggestions), search_(std::move(search)) {
    // The suggestions are held by pointer and not copied, so they must outlive the window. Null is
    // allowed: the presets are then disabled and TakeSuggestion does nothing.
    setObjectName(QStringLiteral("SetDelayForLive"));
    setWindowTitle(Text(1381));
    auto* outer = new QVBoxLayout(this);
    TBDock1 = new TTBDock(this, dpTop);
    TBDock1->setObjectName(QStringLiteral("TBDock1"));
    TBToolbar1 = new TTBToolbar(this);
    TBToolbar1->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    TBToolbar1->setObjectName(QStringLiteral("TBToolbar1"));
    TBToolbar1->SetMenuBar(true);
    const auto item = [](TTBCustomItem& parent, const std::string& caption,
                         std::function<void()> click) {
        TTBCustomItem* i = parent.AddNew<TTBItem>();
        i->SetCaption(caption);
        // The item keeps its own copy of the handler, since the parameter ends with this call.
        i->OnClick = [click = std::move(click)](TTBCustomItem&) { click(); };
        return i;
    };
    TTBCustomItem& root = TBToolbar1->Items();
    auto* presets = root.AddNew<TTBSubmenuItem>();
    presets->SetCaption(LanguageText(1377));
    presets->SetHint(LanguageText(1382));
    // The list order fixes the slot numbers: power1 takes slot 1, powerZ1 2, flat1 3 and flatZ1 4.
    // UpdateSuggestionMenu goes through the same order. The captions are left empty here and
    // filled by that method at the end of the constructor.
    int slot = 1;
    for (TTBCustomItem** a : {&power1, &powerZ1, &flat1, &flatZ1}) {
        *a = item(*presets, std::string(), [this, slot] { TakeSuggestion(slot); });
        ++slot;
    }
    presets->AddNew<TTBSeparatorItem>();
    ZeroDelay1 = item(*presets, LanguageText(337), [this] { ZeroDelay(); });
    auto* tools = root.AddNew<TTBSubmenuItem>();
    tools->SetCaption(LanguageText(803));
    auto* quick = tools->AddNew<TTBSubmenuItem>();
    quick->SetCaption(LanguageText(1374));
    // Kept in a member so that UpdateMenuState can switch the whole submenu and not the eight
    // items one by one.
    SavetoQuicktrace1 = quick;
    for (int n = 1; n <= 8; ++n) {
        // The command carries the trace number 1 to 8, while the array counts from 0.
        sQT[n - 1] = item(*quick, LanguageText(1018) + " " + std::to_string(n), [this, n] {
            send(kViewLiveAddToQuickTrace, static_cast<platform::LParam>(n));
        });
        // The number is followed by a fixed 1, so the third item is named "sQT31".
        sQT[n - 1]->SetName("sQT" + std::to_string(n) + "1");
    }
    tools->AddNew<TTBSeparatorItem>();
    DelayVorschlag1 = item(*tools, LanguageText(1366), [this] {
        // The search function may be unset; the item then does nothing.
        if (search_) search_();
    });
    TBToolbar1->SetCurrentDock(TBDock1);
    outer->addWidget(TBDock1);

    auto* row = new QGridLayout;
    const auto stepButton = [&](Qt::ArrowType arrow, const QString& hint) {
        auto* b = new QToolButton(this);
        b->setArrowType(arrow);
        b->setToolTip(hint);
        return b;
    };
    UpDown1Up = stepButton(Qt::UpArrow, Text(12));
    UpDown1Down = stepButton(Qt::DownArrow, Text(12));
    UpDown2Up = stepButton(Qt::UpArrow, Text(9));
    UpDown2Down = stepButton(Qt::DownArrow, Text(9));
    // The first pair moves by single samples, the second by about a millisecond. In the grid the
    // millisecond pair stands left of the display and the sample pair right of it.
    connect(UpDown1Up, &QToolButton::clicked, this, [this] { StepSamples(1); });
    connect(UpDown1Down, &QToolButton::clicked, this, [this] { StepSamples(-1); });
    connect(UpDown2Up, &QToolButton::clicked, this, [this] { StepMilliseconds(1); });
    connect(UpDown2Down, &QToolButton::clicked, this, [this] { StepMilliseconds(-1); });
    pbDelay = new QLabel(this);
    pbDelay->setObjectName(QStringLiteral("pbDelay"));
    pbDelay->setAlignment(Qt::AlignCenter);
    pbDelay->setMinimumWidth(120);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(12);
    pbDelay->setFont(f);
    // A label does not fill its background by itself, so without this the panel colour set further
    // down would not show.
    pbDelay->setAutoFillBackground(true);
    row->addWidget(UpDown2Up, 0, 0);
    row->addWidget(UpDown2Down, 1, 0);
    row->addWidget(pbDelay, 0, 1, 2, 1);
    row->addWidget(UpDown1Up, 0, 2);
    row->addWidget(UpDown1Down, 1, 2);
    outer->addLayout(row);
    cbInvert = new QCheckBox(Text(289), this);
    cbUseDelay = new QCheckBox(Text(1375), this);
    cbShowTrace = new QCheckBox(Text(217), this);
    cbInvert->setObjectName(QStringLiteral("cbInvert"));
    cbUseDelay->setObjectName(QStringLiteral("cbUseDelay"));
    cbShowTrace->setObjectName(QStringLiteral("cbShowTrace"));
    // clicked is sent for the user's clicks and not for setChecked. SetState can therefore update
    // the boxes without an echo to the analyser, but ZeroDelay and TakeSuggestion have to send
    // their changes themselves.
    connect(cbInvert, &QCheckBox::clicked, this, [this](bool on) { send(kViewLiveAddInvert, on); });
    connect(cbUseDelay, &QCheckBox::clicked, this,
            [this](bool on) { send(kViewLiveAddUseDelay, on); });
    connect(cbShowTrace, &QCheckBox::clicked, this, [this](bool on) {
        send(kViewLiveAddShow, on);
        // Whether the trace is shown decides if it can be saved, so the quick trace submenu has to
        // follow the box.
        UpdateMenuState();
    });
    outer->addWidget(cbInvert);
    outer->addWidget(cbUseDelay);
    outer->addWidget(cbShowTrace);
    Panel1 = new QPushButton(Text(830), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Goes through close() so that closeEvent tells the analyser.
    connect(Panel1, &QPushButton::clicked, this, [this] { close(); });
    outer->addWidget(Panel1);
    const DialogColours colours = Colours(*this);
    ApplyColours(*this, *Panel1, colours);
    // The menu bar's dock and bar wear the window's face, as the delay finder's do.
    for (QWidget* w : {static_cast<QWidget*>(TBDock1), static_cast<QWidget*>(TBToolbar1)})
        ApplyFaceColours(*w, colours.window, colours.font);
    QPalette delayPalette = pbDelay->palette();
    delayPalette.setColor(QPalette::Window, colours.panel);
    delayPalette.setColor(QPalette::WindowText, colours.panelFont);
    pbDelay->setPalette(delayPalette);
    platform::WidenForCaption(*this);
    // Gives the presets their captions and sets which items are enabled to begin with. The delay
    // display stays empty until SetState or a change of the delay fills it.
    UpdateSuggestionMenu();
    UpdateMenuState();
}

void TsetLiveDelay::send(platform::WParam code, platform::LParam arg) {
    platform::PostMessage(analyser_, platform::WM_VIEWCMD, code, arg);
}

// At 48000 Hz a delay of 48 samples gives 1 ms, formatted with three decimals.
QString TsetLiveDelay::DelayText() const {
    return QString::fromStdString(platform::FormatFixed(delay_ * msPerSample_, 6, 3)) +
           QStringLiteral("ms");
}

// The analyser gets the delay in samples; milliseconds are used for the display only. Whoever
// changes delay_ on the user's behalf ends with this call, or the analyser and the display would
// keep the old value.
void TsetLiveDelay::sendDelay() {
    send(kViewLiveAddDelay, static_cast<platform::LParam>(delay_));
    pbDelay->setText(DelayText());
}

// Takes over a state from outside, so nothing is posted. The factor must be worked out before
// DelayText uses it.
void TsetLiveDelay::SetState(std::int32_t delay, bool inverted, double sampleRate, bool useDelay,
                             bool showTrace) {
    delay_ = delay;
    sampleRate_ = sampleRate;
    // A rate of 0 or less gives the factor 0, so the display shows a delay of 0 and nothing is
    // divided by zero.
    msPerSample_ = sampleRate > 0.0 ? 1000.0 / sampleRate : 0.0;
    cbInvert->setChecked(inverted);
    cbUseDelay->setChecked(useDelay);
    cbShowTrace->setChecked(showTrace);
    pbDelay->setText(DelayText());
}

void TsetLiveDelay::SetActive(bool active) {
    active_ = active;
    UpdateMenuState();
}

void TsetLiveDelay::SetQuickTraceImages(TTBImageListBase* images) {
    for (int n = 1; n <= 8; ++n) {
        sQT[n - 1]->SetImages(images);
        // Each trace lies three images after the one before: trace 1 uses image 10 and trace 8
        // image 31. Without a list the index is -1, for no image.
        sQT[n - 1]->SetImageIndex(images ? 3 * n + 7 : -1);
    }
}

// Saving to a quick trace needs an active state and a shown trace; the search and the box itself
// need only the active state. Called whenever either of the two changes by SetActive or by a
// click.
void TsetLiveDelay::UpdateMenuState() {
    SavetoQuicktrace1->SetEnabled(active_ && cbShowTrace->isChecked());
    DelayVorschlag1->SetEnabled(active_);
    cbShowTrace->setEnabled(active_);
}

// Has to be called again after the suggestions change, because the captions and enabled states are
// taken from them only here.
void TsetLiveDelay::UpdateSuggestionMenu() {
    if (!suggestions_) {
        for (TTBCustomItem* a : {power1, powerZ1, flat1, flatZ1})
            a->SetEnabled(false);
        return;
    }
    const TDelaySuggestion& s = *suggestions_;
    int slot = 1;
    for (TTBCustomItem* a : {power1, powerZ1, flat1, flatZ1})
        a->SetCaption(s.DescribeSlot(slot++, false));
    power1->SetEnabled(s.IsValid(1));
    flat1->SetEnabled(s.IsValid(3));
    // Over delays of 0 and more the result differs only when the best one lies below 0.
    powerZ1->SetEnabled(s.IsValid(2) && s.GetDelayMs(1) < 0.0);
    flatZ1->SetEnabled(s.IsValid(4) && s.GetDelayMs(3) < 0.0);
}

void TsetLiveDelay::StepSamples(int n) {
    delay_ += n;
    sendDelay();
}

void TsetLiveDelay::StepMilliseconds(int n) {
    // The step is rounded to whole samples: 48 at 48000 Hz, but 44 at 44100 Hz, which is slightly
    // less than a millisecond. A negative n steps down, and the delay may go below 0.
    delay_ += n * static_cast<std::int32_t>(platform::Round(sampleRate_ * 0.001));
    sendDelay();
}

// Clears the inversion along with the delay but leaves the use-delay box as it is. The box change
// sends nothing by itself, hence the separate message.
void TsetLiveDelay::ZeroDelay() {
    delay_ = 0;
    cbInvert->setChecked(false);
    send(kViewLiveAddInvert, 0);
    sendDelay();
}

void TsetLiveDelay::TakeSuggestion(int slot) {
    // Checked again here because the menu shows the state of the last update, and the suggestion
    // may have changed since.
    if (!suggestions_ || !suggestions_->IsValid(slot)) return;
    delay_ = suggestions_->GetDelaySamples(slot, static_cast<std::int32_t>(sampleRate_));
    // A suggestion consists of a delay and a polarity, so both are taken over. Use of the delay is
    // switched on as well, and the delay itself is posted last.
    cbInvert->setChecked(suggestions_->GetFlag(slot));
    send(kViewLiveAddInvert, cbInvert->isChecked());
    cbUseDelay->setChecked(true);
    send(kViewLiveAddUseDelay, 1);
    sendDelay();
}

void TsetLiveDelay::keyPressEvent(QKeyEvent* event) {
    // Only a plain Z resets the delay; with a modifier it goes to the dialog's normal key
    // handling.
    if (event->key() == Qt::Key_Z && event->modifiers() == Qt::NoModifier) {
        ZeroDelay();
        return;
    }
    if (event->key() == Qt::Key_L) {
        // The analyser's key: its handler decides (Shift+L opens this dialog).
        if (auto* rta = qobject_cast<TRTA*>(parentWidget()))
            rta->handleKey('L', platform::ShiftStateFromQt(event->modifiers()));
        // L is used up here with any modifiers, even when the parent is not the analyser window.
        return;
    }
    QDialog::keyPressEvent(event);
}

// Hides the window and reports the closing. QDialog's own handler is not called, so closing this
// way does not pass through reject().
void TsetLiveDelay::closeEvent(QCloseEvent* event) {
    hide();
    send(kViewLiveDelayClosed, 0);
    event->accept();
}

// ---- TDelayVorschlag -------------------------------------------------------------------------

TDelayVorschlag::TDelayVorschlag(QWidget* owner, platform::WindowHandle analyser)
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint), analyser_(analyser) {
    setObjectName(QStringLiteral("DelayVorschlag"));
    setWindowTitle(Text(1366));
    auto* outer = new QVBoxLayout(this);
    // Builds one titled box with two labels and assigns them to the caller's members through the
    // references.
    const auto group = [&](const char* name, int title, QLabel*& a, QLabel*& b) {
        auto* g = new QGroupBox(Text(title), this);
        g->setObjectName(QString::fromLatin1(name));
        auto* l = new QVBoxLayout(g);
        a = new QLabel(g);
        b = new QLabel(g);
        l->addWidget(a);
        l->addWidget(b);
        outer->addWidget(g);
    };
    group("gbMaxEnergy", 1367, Label3, lmaxZero);
    group("gbFlat", 1368, lMinFlat, lFlatZero);
    group("gbInfo", 1370, lFQRange, lTimeRange);
    Panel1 = new QPushButton(Text(830), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    connect(Panel1, &QPushButton::clicked, this, [this] {
        // With an analyser the button only reports that the user is done and leaves the window
        // open for the receiver to deal with. Without one the window closes itself.
        if (analyser_ != platform::kNoWindow)
            platform::PostMessage(analyser_, platform::WM_VIEWCMD, kViewSuggestionDone, 0);
        else
            close();
    });
    outer->addWidget(Panel1);
    ApplyColours(*this, *Panel1, Colours(*this));
    platform::WidenForCaption(*this);
}

// Rewrites all six labels. In each result box the upper label shows the best result, slot 1 or 3,
// and the lower one the result for delays of 0 and more, slot 2 or 4.
void TDelayVorschlag::Fill(double lower, double upper, double startMs, double endMs,
                           const TDelaySuggestion& s) {
    const QString to = QStringLiteral(" ") + Text(1371) + QStringLiteral(" ");
    lFQRange->setText(QString::fromStdString(FormatFrequency(0, lower)) + to +
                      QString::fromStdString(FormatFrequency(0, upper)));
    // The times are rounded to whole milliseconds, so 12.6 is shown as 13ms.
    lTimeRange->setText(QString::number(std::lround(startMs)) + QStringLiteral("ms") + to +
                        QString::number(std::lround(endMs)) + QStringLiteral("ms"));
    Label3->setText(QString::fromStdString(s.FormatSlot(1, false)));
    lMinFlat->setText(QString::fromStdString(s.FormatSlot(3, false)));
    lmaxZero->setText(QString::fromStdString(s.FormatSlot(2, true)));
    lFlatZero->setText(QString::fromStdString(s.FormatSlot(4, true)));
}

// Text 1366, also the title of the suggestion window, followed by the frequency range in brackets.
// Text 1371 joins the two bounds, as in Fill.
std::string DelaySuggestionCaption(double low, double high) {
    return LanguageText(1366) + " (" + FormatFrequency(0, low) + " " + LanguageText(1371) + " " +
           FormatFrequency(0, high) + ")";
}

} // namespace quorvel
