/*
 * Builds a narrow column of controls and a small floating picker for a level threshold, and passes
 * values both ways between them and the analyser. Values from outside come in through the Show and
 * Set methods, which fill the controls. Input leaves through callbacks that are tested before each
 * call, or as a posted WM_VIEWCMD. The constructor makes the controls and their connections, while
 * Init gives them most of their texts and colours, so it has to run before the panel looks right.
 * Menus and windows asked for by a mouse press open from zero timers, after the press has been
 * handled.
 */
#include "rta/ui/rta_frame.h"

#include "core/colour_contrast.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/ui/screen_placement.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/canvas.h"
#include "live/live_analyser_data.h"
#include "platform/number_format.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {
namespace {

QString Text(int id) {
    return QString::fromStdString(LanguageText(id));
}

// The range line is named by the tool until a run fills it, so that there is something to click.
constexpr int kTraceAnalyserText = 819;

// Read afresh on every call and not kept, so a changed scheme reaches a control the next time it
// is coloured. Without ZORGUI the default scheme 0 stands in.
TGUIScheme CurrentScheme() {
    TGUIScheme s{};
    if (ZORGUI)
        ZORGUI->GetSchemeRecord(s);
    else
        TZORGUI::DefaultScheme(0, s);
    return FormScheme(s);
}

QColor Scheme(int n) {
    return PlatformColour(CurrentScheme().Color(n));
}

// A read-out in scheme colour n on the panel (colour 23): the presets pair trace colours with
// panels of nearly their brightness, so the colour is made readable there, keeping its hue.
QColor Readout(int n) {
    // One copy serves both colours, so the text is measured against the panel of the same scheme.
    const TGUIScheme s = CurrentScheme();
    return PlatformColour(ReadableSchemeText(s.Color(n), s.Color(23)));
}

// A panel's colours; its push buttons are button panels on the same face. The texts follow the
// program's contrast rule on it.
void Colours(QWidget* w, const QColor& back, const QColor& text) {
    // Window, Base and Button all get the back colour, so that one helper fits labels, the spin
    // box and buttons, which paint their faces from different roles.
    QPalette p = w->palette();
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::Base, back);
    p.setColor(QPalette::Button, back);
    SetTextColor(p, QPalette::WindowText, text, back);
    SetTextColor(p, QPalette::Text, text, back);
    SetTextColor(p, QPalette::ButtonText, text, back);
    w->setPalette(p);
    // A plain label does not paint its Window colour unless it is told to fill its background.
    w->setAutoFillBackground(true);
}

} // namespace

TClickPanel::TClickPanel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setAlignment(Qt::AlignCenter);
    setMinimumHeight(22);
}

void TClickPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnClick) {
        // Taken now, because the event no longer exists when the queued call runs.
        const QPoint at = event->globalPosition().toPoint();
        // Queued: a menu or window opened here must not run inside the press.
        QTimer::singleShot(0, this, [this, at] {
            if (OnClick) OnClick(at);
        });
        // The press ends here; other buttons, and a panel without a handler, go to QLabel.
        return;
    }
    QLabel::mousePressEvent(event);
}

// ---- the threshold picker -----------------------------------------------------------------

TAThresSelect::TAThresSelect(TRTAFrame& frame, platform::WindowHandle analyser)
    : QWidget(&frame, Qt::Tool | Qt::WindowStaysOnTopHint), frame_(frame), analyser_(analyser) {
    setObjectName(QStringLiteral("AThresSelect"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(Text(1337));
    QFont f(QStringLiteral("Arial"));
    setFont(f);
    Colours(this, Scheme(23), Scheme(24));
    auto* row = new QHBoxLayout(this);
    auto* column = new QVBoxLayout;
    for (int k = 0; k < 6; ++k) {
        // The captions run from -30 for k = 0 to -80 for k = 5 and must agree with the positions
        // Panel1Click works out from the same index.
        const int tag = -30 - 10 * k;
        Panel[k] = new TClickPanel(QString::number(tag), this);
        Panel[k]->setObjectName(QStringLiteral("Panel%1").arg(k + 1));
        Colours(Panel[k], Scheme(25), Scheme(26));
        Panel[k]->OnClick = [this, k](QPoint) { Panel1Click(k); };
        column->addWidget(Panel[k]);
    }
    pOff = new TClickPanel(Text(135), this);
    pOff->setObjectName(QStringLiteral("pOff"));
    pOff->OnClick = [this](QPoint) { pOffClick(); };
    column->addWidget(pOff);
    row->addLayout(column);
    tbAmpThres = new QSlider(Qt::Vertical, this);
    tbAmpThres->setObjectName(QStringLiteral("tbAmpThres"));
    tbAmpThres->setRange(30, 100);
    // Top of the bar is -30 dB, the bottom off, as the panels beside it.
    tbAmpThres->setInvertedAppearance(true);
    // Set before the signal is connected, so building the picker posts no threshold to the
    // analyser.
    tbAmpThres->setValue(100);
    connect(tbAmpThres, &QSlider::valueChanged, this, [this](int p) { tbAmpThresChange(p); });
    row->addWidget(tbAmpThres);
    resize(134, 295);
    // Matches the slider's start at 100: off is shown and current_ is -300.
    ShowOffState(true);
}

// Index 2 gives position 50, which the slider's signal turns into -50 dB. If the slider is already
// there, no signal comes and nothing is posted.
void TAThresSelect::Panel1Click(int index) {
    tbAmpThres->setValue(30 + 10 * index);
}

// A position is the level without its sign: 42 stands for -42 dB, while 100, the end of the bar,
// stands for off and becomes -300. Clicks and outside values pass through here too, so this is the
// one place that posts the threshold.
void TAThresSelect::tbAmpThresChange(int position) {
    previous_ = current_;
    const std::int32_t t = position >= 100 ? -300 : -position;
    if (t == current_) return;
    current_ = t;
    platform::PostMessage(analyser_, platform::WM_VIEWCMD, kViewLevelLimit, t);
    ShowOffState(t < -100);
}

// Switches between off and the last level. From -50, the first click keeps -50 in previous_ and
// moves the slider to 100; the second finds current_ at -300 and goes back to -50. With no earlier
// level previous_ is still -300, and SetThreshold returns at once.
void TAThresSelect::pOffClick() {
    if (current_ < -99) {
        SetThreshold(previous_);
    } else {
        previous_ = current_;
        tbAmpThres->setValue(100);
    }
}

void TAThresSelect::SetThreshold(double value) {
    const auto v = static_cast<std::int32_t>(platform::Round(value));
    // A value the picker already holds ends here, so it is not posted a second time.
    if (v == current_) return;
    // -42 gives position 42, -300 gives 100, and a level above -30 is held at the slider's upper
    // end, 30.
    const int position = v < -99 ? 100 : std::clamp(-v, 30, 100);
    // A slider set to the value it already has emits no signal, so the handler is called directly
    // in that case.
    if (tbAmpThres->value() == position)
        tbAmpThresChange(position);
    else
        tbAmpThres->setValue(position);
    ShowOffState(v < -100);
}

// Turning the state on also forces current_ to -300, so the sunken panel and the stored value
// agree. The two scheme colours change places to mark the pressed look.
void TAThresSelect::ShowOffState(bool on) {
    offShown_ = on;
    if (on) {
        current_ = -300;
        Colours(pOff, Scheme(26), Scheme(25));
        pOff->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    } else {
        Colours(pOff, Scheme(25), Scheme(26));
        pOff->setFrameStyle(QFrame::Panel | QFrame::Raised);
    }
}

void TAThresSelect::closeEvent(QCloseEvent* event) {
    // The window goes at once: a close it refused would also refuse the application's end (the
    // main window closed, its event loop would wait for this window for good).
    event->accept();
    // A second close before the timer has run must not queue another deletion.
    if (closing_) return;
    closing_ = true;
    // The panel frees the picker once this event is over.
    QTimer::singleShot(0, &frame_, [f = &frame_] { f->CloseThresholdPicker(); });
}

// ---- the side panel -------------------------------------------------------------------------

TRTAFrame::TRTAFrame(QWidget* parent) : QFrame(parent) {
    // The object names given here are the keys by which ApplyLayout finds the controls; a renamed
    // control no longer gets its layout rules.
    setObjectName(QStringLiteral("RTAFrame"));
    setFixedWidth(115);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(4);
    lTraceName = new QLabel(QStringLiteral("----"), this);
    lTraceName->setObjectName(QStringLiteral("lTraceName"));
    column->addWidget(lTraceName);
    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setFixedHeight(6);
    // SetTraceName changes just the palette's Window colour of this bar, which shows only because
    // the background is filled.
    Shape1->setAutoFillBackground(true);
    column->addWidget(Shape1);
    // Neither widget has a click signal, so eventFilter picks up their presses.
    lTraceName->installEventFilter(this);
    Shape1->installEventFilter(this);
    seOffset = new QSpinBox(this);
    seOffset->setObjectName(QStringLiteral("seOffset"));
    seOffset->setRange(kOffsetEditorLow, kOffsetEditorHigh);
    seOffset->setSuffix(QStringLiteral(" dB"));
    // Stepped with the arrows and the presets only.
    if (auto* edit = seOffset->findChild<QLineEdit*>()) edit->setReadOnly(true);
    seOffset->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(seOffset, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int v) { seOffsetChange(v); });
    // PopGain is created at the end of this constructor; the lambda reads the member only when the
    // menu is asked for.
    connect(seOffset, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QPoint g = seOffset->mapToGlobal(at);
        PopGain->Popup(g.x(), g.y());
    });
    // A double click on the number lands on the spin box's inner line edit and not on the box
    // itself, so the child widgets are watched as well.
    seOffset->installEventFilter(this);
    for (QObject* child : seOffset->children())
        if (auto* w = qobject_cast<QWidget*>(child)) w->installEventFilter(this);
    column->addWidget(seOffset);
    sbAutoCenter = new QToolButton(this);
    sbAutoCenter->setObjectName(QStringLiteral("sbAutoCenter"));
    sbAutoCenter->setText(QStringLiteral("0 dB"));
    connect(sbAutoCenter, &QToolButton::clicked, this, [this] {
        if (autoCenter) autoCenter();
    });
    column->addWidget(sbAutoCenter);
    PAmpThres = new TClickPanel(QString(), this);
    PAmpThres->setObjectName(QStringLiteral("PAmpThres"));
    PAmpThres->OnClick = [this](QPoint g) { PAmpThresClick(g); };
    column->addWidget(PAmpThres);
    pCOHTHRES = new TClickPanel(QStringLiteral("0%"), this);
    pCOHTHRES->setObjectName(QStringLiteral("pCOHTHRES"));
    pCOHTHRES->OnClick = [this](QPoint g) {
        if (popupCoherence) popupCoherence(g);
    };
    column->addWidget(pCOHTHRES);
    column->addStretch(1);

    auto* pUnten = new QWidget(this);
    pUnten->setObjectName(QStringLiteral("pUnten"));
    auto* bottom = new QVBoxLayout(pUnten);
    bottom->setContentsMargins(0, 0, 0, 0);
    gbCI = new QGroupBox(pUnten);
    gbCI->setObjectName(QStringLiteral("gbCI"));
    auto* box = new QVBoxLayout(gbCI);
    box->setContentsMargins(2, 2, 2, 2);
    // Each call appends to the box's layout, so the order of the calls below is the order on the
    // panel.
    const auto label = [&](const char* name) {
        auto* l = new QLabel(gbCI);
        l->setObjectName(QString::fromLatin1(name));
        box->addWidget(l);
        return l;
    };
    lWL = label("lWL");
    lPer = label("lPer");
    lPMain = label("lPMain");
    LPMem = label("LPMem");
    LPD = label("LPD");
    lDeltapT = label("lDeltapT");
    // A press on the box or one of its labels opens the live-add menu (eventFilter); no
    // context menu of their own and none of the panel's.
    for (QWidget* w :
         {static_cast<QWidget*>(gbCI), static_cast<QWidget*>(lWL), static_cast<QWidget*>(lPer),
          static_cast<QWidget*>(lPMain), static_cast<QWidget*>(LPMem), static_cast<QWidget*>(LPD),
          static_cast<QWidget*>(lDeltapT)}) {
        w->setContextMenuPolicy(Qt::PreventContextMenu);
        w->installEventFilter(this);
    }
    bottom->addWidget(gbCI);
    lPComp = new QLabel(pUnten);
    lPComp->setObjectName(QStringLiteral("lPComp"));
    lPComp->setWordWrap(true);
    // Stays hidden until ShowCompensation gets mode 1 or 2.
    lPComp->hide();
    bottom->addWidget(lPComp);
    Label4 = new TClickPanel(QString(), pUnten);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setWordWrap(true);
    Label4->OnClick = [this](QPoint) {
        if (traceAnalyser) traceAnalyser();
    };
    bottom->addWidget(Label4);
    auto* buttons = new QVBoxLayout;
    sbReset = new QToolButton(pUnten);
    sbReset->setObjectName(QStringLiteral("sbReset"));
    connect(sbReset, &QToolButton::clicked, this, [this] { sbResetClick(); });
    sbGO = new QToolButton(pUnten);
    sbGO->setObjectName(QStringLiteral("sbGO"));
    sbGO->setText(QStringLiteral("GO"));
    sbGO->setCheckable(true);
    // Checked means running, the reverse of the hold flag that setHold and SetGoState use.
    sbGO->setChecked(true);
    // Connected to clicked, which setChecked does not emit, so SetGoState can update the button
    // without calling setHold.
    connect(sbGO, &QToolButton::clicked, this, [this] { pGOClick(); });
    buttons->addWidget(sbReset);
    buttons->addWidget(sbGO);
    bottom->addLayout(buttons);
    column->addWidget(pUnten);

    PopGain = new TTBPopupMenu(this);
    const int tags[] = {100, 80, 60, 40, 20, 0};
    for (int k = 0; k < 6; ++k) {
        TTBCustomItem* item = PopGain->Items().AddNew<TTBItem>();
        // Names count down while the list is built: "TBItem6" is 100 dB and "TBItem1" is 0 dB.
        item->SetName("TBItem" + std::to_string(6 - k));
        item->SetCaption(std::to_string(tags[k]) + " dB");
        // Copied for the lambda, since the array is gone once the constructor returns.
        const int tag = tags[k];
        item->OnClick = [this, tag](TTBCustomItem&) { SetOffset(tag); };
    }
    PopGain->Items().AddNew<TTBSeparatorItem>();
    tbMoveTrace = PopGain->Items().AddNew<TTBItem>();
    tbMoveTrace->SetName("tbMoveTrace");
    tbMoveTrace->SetCaption(LanguageTextOr(3970, "Move trace"));
    tbMoveTrace->OnClick = [this](TTBCustomItem&) {
        if (moveTrace) moveTrace();
    };
}

// The picker holds a reference to this panel, so it is deleted while the panel is still whole and
// not left to the QWidget base, which would delete it as a child later.
TRTAFrame::~TRTAFrame() {
    CloseThresholdPicker();
}

// Reads texts and colours again, so a further call takes over a changed language or scheme. It
// also empties the level readouts and the range line. An open picker is closed because it takes
// its texts and colours in its constructor; the next click builds a new one.
void TRTAFrame::Init() {
    CloseThresholdPicker();
    sbAutoCenter->setToolTip(Text(218));
    PAmpThres->setToolTip(Text(498));
    pCOHTHRES->setToolTip(Text(495));
    seOffset->setToolTip(Text(158));
    sbGO->setToolTip(Text(904));
    lWL->setToolTip(Text(983));
    lPer->setToolTip(Text(984));
    LPD->setToolTip(Text(985));
    Label4->setToolTip(Text(kTraceAnalyserText));
    ShowAnalyzer(QString());
    lDeltapT->setToolTip(Text(986));
    sbGO->setText(Text(745));
    gbCI->setTitle(Text(354));
    sbReset->setText(Text(1032));
    for (QLabel* l : {lWL, lPer, lPMain, LPMem, LPD, lDeltapT})
        l->clear();
    QFont bold = LPD->font();
    bold.setBold(true);
    LPD->setFont(bold);
    lDeltapT->setFont(bold);
    // The panel comes first, as children without a palette of their own inherit from it; the
    // controls with special colours follow.
    Colours(this, Scheme(23), Scheme(24));
    // The buttons "0 dB", "New search" and "Hold" are button panels on the panel's face.
    for (QToolButton* b : {sbAutoCenter, sbReset, sbGO}) {
        // Without a skin the default palette also removes colours that an earlier call put on the
        // button.
        if (ZORGUI && ZORGUI->UseSkin())
            ApplyButtonPanelColours(*b, Scheme(23), Scheme(24));
        else
            b->setPalette(QPalette()); // the panel's, as the system's colours give it
    }
    Colours(PAmpThres, Scheme(25), Scheme(26));
    Colours(pCOHTHRES, Scheme(25), Scheme(26));
    for (QLabel* l : {lWL, lPer, LPD, lDeltapT})
        Colours(l, Scheme(23), Readout(24));
    // Starting colours for both values; a caller that has chosen others must set them again after
    // Init.
    SetMainValueColour(5);
    SetMemoryValueColour(13);
    colourOffsetEditor(seOffset->value());
}

void TRTAFrame::colourOffsetEditor(int value) {
    // Inverted colours while an offset is active.
    if (value == 0)
        Colours(seOffset, Scheme(25), Scheme(26));
    else
        Colours(seOffset, Scheme(26), Scheme(25));
}

// A disabled editor still shows and colours its value but does not hand it to the analyser.
void TRTAFrame::seOffsetChange(int value) {
    if (seOffset->isEnabled() && setOffset) setOffset(value);
    colourOffsetEditor(value);
}

// An unchanged value emits no signal from the spin box, so the handler is called directly and the
// analyser hears a repeated choice too.
void TRTAFrame::SetOffset(std::int32_t dB) {
    if (seOffset->value() == dB)
        seOffsetChange(dB);
    else
        seOffset->setValue(dB);
}

void TRTAFrame::ShowOffset(std::int32_t dB) {
    {
        // With the signal blocked, setOffset is not called; the colouring that normally hangs on
        // the same signal is therefore done by hand below.
        const QSignalBlocker quiet(seOffset);
        seOffset->setValue(dB);
    }
    // Uses the editor's own value, because the spin box limits it: 150 is shown as 120.
    colourOffsetEditor(seOffset->value());
}

void TRTAFrame::ShowAmpThreshold(double dB) {
    PAmpThres->setText(
        dB > -100.0 ? QString::fromStdString(platform::FormatNumber(dB, 3, 0) + " dB") : Text(135));
    // The pointer is null when no picker exists. SetThreshold drops a level the picker already
    // holds, so one it posted itself does not go round again.
    if (picker_) picker_->SetThreshold(dB);
}

void TRTAFrame::ShowTraceControls(bool visible) {
    for (QWidget* w : {static_cast<QWidget*>(seOffset), static_cast<QWidget*>(sbAutoCenter),
                       static_cast<QWidget*>(Shape1), static_cast<QWidget*>(lTraceName)})
        w->setVisible(visible);
}

void TRTAFrame::ShowLevelBox(bool visible) {
    gbCI->setVisible(visible);
}

void TRTAFrame::UpdateLevelHints(std::int32_t liveMode) {
    // Outside mode 2 the memory value has no hint; clearing it keeps the text of an earlier mode 2
    // from staying behind.
    if (liveMode != 2) {
        LPMem->setToolTip(QString());
        lPMain->setToolTip(Text(261));
        return;
    }
    // The setting is read here, so a change to it shows in the hints only after another call.
    const QString unwrapped =
        GlobalSettings().Messung.UnwrappedPhase ? QStringLiteral(" ") + Text(987) : QString();
    lPMain->setToolTip(Text(981) + unwrapped);
    LPMem->setToolTip(Text(982) + unwrapped);
}

void TRTAFrame::SetMainValueColour(int schemeColour) {
    Colours(lPMain, Scheme(23), Readout(schemeColour));
}

void TRTAFrame::SetMemoryValueColour(int schemeColour) {
    Colours(LPMem, Scheme(23), Readout(schemeColour));
}

void TRTAFrame::SetTraceName(const QColor& colour, const QString& name) {
    QPalette p = Shape1->palette();
    p.setColor(QPalette::Window, colour);
    Shape1->setPalette(p);
    // Up to 15 characters stay as they are; a name of 20 is cut to its first 13 plus three dots,
    // 16 in all.
    lTraceName->setText(name.size() < 16 ? name : name.left(13) + QStringLiteral("..."));
}

void TRTAFrame::SetCoherenceText(const QString& text) {
    pCOHTHRES->setText(text);
}

void TRTAFrame::SetGoState(bool hold) {
    sbGO->setChecked(!hold);
}

void TRTAFrame::ShowAnalyzer(const QString& text) {
    Label4->setText(text.isEmpty() ? Text(kTraceAnalyserText) : text);
}

void TRTAFrame::ShowCompensation(std::int32_t mode, std::int32_t microseconds) {
    // Any mode other than 1 or 2 hides the line, not just 0.
    if (mode != 1 && mode != 2) {
        lPComp->hide();
        return;
    }
    lPComp->setText(Text(mode == 2 ? 652 : 653) + QStringLiteral(": ") +
                    QString::fromStdString(FormatMicroseconds(microseconds)));
    lPComp->setToolTip(Text(645));
    lPComp->show();
}

void TRTAFrame::PAmpThresClick(QPoint global) {
    // Made on the first click and reused until it is closed or Init runs.
    if (!picker_) picker_ = new TAThresSelect(*this, analyser);
    // Opens to the left of the click: with a width of 134, a click at x = 500 asks for x = 366,
    // before the position is fitted to the screen.
    MoveInsideScreen(*picker_, QPoint(global.x() - picker_->width(), global.y()));
    // Without a levelLimit callback the picker opens as off.
    picker_->SetThreshold(levelLimit ? levelLimit() : -300.0);
    picker_->show();
    picker_->raise();
}

// Deletes at once, so it must not be called from inside one of the picker's own events; closeEvent
// queues it for that reason. The QPointer turns null with the deletion, which makes a repeated
// call do nothing.
void TRTAFrame::CloseThresholdPicker() {
    if (picker_) delete picker_.data();
}

void TRTAFrame::pGOClick() {
    // The button has already changed its state when clicked arrives, so an unchecked button means
    // that hold was just asked for.
    if (setHold) setHold(!sbGO->isChecked());
}

// Without a newSearch callback the analyser window is sent the command to clear its data.
void TRTAFrame::sbResetClick() {
    if (newSearch)
        newSearch();
    else
        platform::PostMessage(analyser, platform::WM_VIEWCMD, kViewClearData, 0);
}

bool TRTAFrame::eventFilter(QObject* watched, QEvent* event) {
    // The name, clicked, or the name or its colour clicked with the right button.
    if (event->type() == QEvent::MouseButtonPress && (watched == lTraceName || watched == Shape1)) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // The left button counts on the name alone; the right button counts on the name and on the
        // colour bar.
        const bool name = watched == lTraceName && press->button() == Qt::LeftButton;
        if ((name || press->button() == Qt::RightButton) && popupSelectedTrace) {
            const QPoint at = press->globalPosition().toPoint();
            // Queued: the menu must not run inside the press.
            QTimer::singleShot(0, this, [this, at] {
                if (popupSelectedTrace) popupSelectedTrace(at);
            });
            return true;
        }
    }
    // The level box: its menu while the analyser allows it.
    if (event->type() == QEvent::MouseButtonPress &&
        (watched == gbCI || watched->parent() == gbCI)) {
        // No button is singled out here, so a left or a right press opens the menu. When the menu
        // is not allowed, the press goes on to the widget as usual.
        if (!levelBoxMenuAllowed_ || !popupTraces) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        QTimer::singleShot(0, this, [this, at] {
            if (popupTraces) popupTraces(at);
        });
        return true;
    }
    // A double click on the offset editor puts the offset back to 0 dB.
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == seOffset || watched->parent() == seOffset)) {
        // Goes through SetOffset, so the analyser gets the 0 even if the editor already shows it.
        SetOffset(0);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

bool TRTAFrame::ApplyLayout(const std::string& name, RTAProp prop, bool value) {
    // The search goes down through nested widgets, so controls inside pUnten and gbCI are found as
    // well.
    QWidget* w = findChild<QWidget*>(QString::fromStdString(name));
    if (!w) return false;
    if (prop == RTAProp::Visible) w->setVisible(value);
    // Disabling seOffset this way also stops seOffsetChange from passing offsets on.
    if (prop == RTAProp::Enabled) w->setEnabled(value);
    return true;
}

} // namespace quorvel
