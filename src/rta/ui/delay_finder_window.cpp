/*
 * Measures the delay between two input channels and lets the user move a marker over the response
 * before taking the value. bbOKClick reads both channels, passes them to MeasureDelay and stores a
 * found result in selection_. The arrow buttons, keys, picture clicks and range buttons then
 * change selection_, and the readout and the picture are drawn from it. The answer leaves through
 * one delay memory: bbCancelClick writes the selected samples and the rate, the other ways out
 * write kNoDelayResult. Because bbOKClick handles events while it waits, measuring_ keeps it from
 * running twice and left_ tells it that the window has been left.
 */
#include "rta/ui/delay_finder_window.h"

#include "audio/audio_control.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/ui/readable_style.h"
#include "core/ui/small_dialogs.h"
#include "dsp/acoustic_conversions.h"
#include "dsp/impulse_response.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_toolbar.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

// Together with the pause before each try this bounds the wait for input: 500 tries of 25 ms are
// 12.5 s, plus the time taken by the reads and the events handled between them.
constexpr int kTries = 500;
constexpr int kTryPauseMs = 25;
// Half widths of the picture in milliseconds. The index is the same number as the button id in
// ranges_ and the value kept by RememberedRange, so the three must stay in step.
constexpr int kRanges[4] = {1, 2, 5, 10};
constexpr const char* kSection = "DelayFinder";
// The low-cut frequencies offered in the menu (Hz); 0 is off.
constexpr std::int32_t kLowCuts[] = {0, 20, 40, 60, 80, 100, 150, 200, 300, 500, 1000};

// The range index, kept while the program runs.
int& RememberedRange() {
    // Index 0 is the +/- 1 ms range, which the first window of a program run opens with. A later
    // window finds the last choice here, since the variable does not belong to a window.
    static int index = 0;
    return index;
}

QString Text(int id) {
    return QString::fromStdString(LanguageText(id));
}

// The low cut as the status bar and the menu name it.
QString LowCutText(std::int32_t hz) {
    if (hz == 0) return Text(2941);
    // From 1000 Hz up the value is divided down to kHz, so 1000 is formatted as 1.0 with one
    // decimal, while 500 stays a whole number of Hz.
    if (hz >= 1000)
        return QString::fromStdString(platform::FormatFixed(hz / 1000.0, 6, 1)) +
               QStringLiteral(" kHz");
    return QString::number(hz) + QStringLiteral(" Hz");
}

// Memories are numbered from 1 but stored from 0, so Memory(1) is Delaytime[0]. There is no range
// check here: n = 0 would turn into a huge index, so callers must pass a valid number.
TDelayMemory& Memory(int n) {
    return GlobalSettings().Reg.Delaytime[static_cast<std::size_t>(n - 1)];
}

} // namespace

// The picture holds only a reference to the window and asks it for the selection and the colours
// at each paint, so it has no copy to keep up to date.
TDelayPicture::TDelayPicture(TRTADelay& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setObjectName(QStringLiteral("pIR"));
    setMinimumSize(400, 220);
}

// Draws the grid, then the curve, then the marker of the selected delay over it, and the range
// text last. Everything goes into an off-screen image first and reaches the widget in a single
// step.
void TDelayPicture::paintEvent(QPaintEvent*) {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    const int w = image.width(), h = image.height();
    p.fillRect(image.rect(), owner_.Colour(1));
    // Nine lines in each direction at tenths of the size. The fifth is solid and marks the middle:
    // the response's peak across and the zero level down. With w = 641 the first vertical line is
    // at 64 and the fifth at 320.
    for (int i = 1; i <= 9; ++i) {
        QPen pen(owner_.Colour(3), 1, i == 5 ? Qt::SolidLine : Qt::DashLine);
        p.setPen(pen);
        const int x = static_cast<int>(std::lround(i * (w - 1) / 10.0));
        const int y = static_cast<int>(std::lround(i * h / 10.0));
        p.drawLine(x, 0, x, h);
        p.drawLine(0, y, w, y);
    }
    const DelaySelection& s = owner_.Selection();
    const std::int32_t r = s.Limit();
    // The largest magnitude sets the vertical scale, so a weak response fills the picture as well
    // as a strong one.
    double peak = 0.0;
    for (double v : s.Window())
        peak = std::max(peak, std::abs(v));
    // A peak of 0 would divide by zero in the scale and a limit of 0 in the x positions. Without a
    // usable selection only the grid and the range text appear.
    if (s.Valid() && peak > 0.0 && r > 0) {
        // The peak reaches 45 % of the height from the middle. With h = 400 and a peak of 0.5 the
        // scale is 360, so that sample lies 180 pixels off the middle line.
        const double scale = h * 0.45 / peak;
        QPolygon line;
        // Runs over 2 * r + 1 points, r on each side of the peak, so t = r falls on the middle of
        // the width.
        for (std::int32_t t = 0; t <= 2 * r; ++t)
            line << QPoint(static_cast<int>(std::lround(t * double(w) / (2 * r))),
                           static_cast<int>(std::lround(h * 0.5 - s.PictureSample(t) * scale)));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(owner_.Colour(2), 2));
        p.drawPolyline(line);
        QColor c = owner_.Colour(7);
        c.setAlpha(230);
        p.setPen(QPen(c, 1));
        // The marker is placed by its distance from the peak. With r = 48, w = 480, the peak at
        // sample 1000 and 1010 selected, it is 58 * 480 / 96 = 290, which is 50 pixels right of
        // the middle.
        const int x =
            static_cast<int>(std::lround((r - s.Peak() + s.Selected()) * double(w) / (2 * r)));
        p.drawLine(x, h, x, 0);
    }
    p.setPen(PaintedTextColour(owner_.Colour(4), owner_.Colour(1)));
    p.drawText(QPoint(2, 2 + p.fontMetrics().ascent()), QStringLiteral("+/- %1ms").arg(s.Range()));
    // Painting on the image has to end before the image is used as the source for the widget.
    p.end();
    QPainter(this).drawImage(0, 0, image);
}

// Reacts to any mouse button. The current width goes along with x because the window turns the
// pixel into a sample and does not track the picture's size.
void TDelayPicture::mousePressEvent(QMouseEvent* event) {
    owner_.ClickPicture(event->position().x(), width());
}

TRTADelay::TRTADelay(QWidget* parent, double sampleRate, std::int32_t timeOffset,
                     std::string settingsFile, std::function<QColor(int)> colour)
    : QDialog(parent), sampleRate_(sampleRate), timeOffset_(ClampTimeOffset(timeOffset)),
      settingsFile_(std::move(settingsFile)), colour_(std::move(colour)) {
    setObjectName(QStringLiteral("TRTADelay"));
    setWindowTitle(Text(1034));
    // Set at once, so that the memory reads as "no result" until bbCancelClick writes a delay, and
    // an answer from an earlier window cannot be taken for this one.
    Memory(kDelayResultMemory).Delay = kNoDelayResult;
    // With an empty path nothing is read here or written in the destructor, and lowCut_ keeps its
    // initial 40 Hz. A negative stored value is raised to 0, which means off.
    if (!settingsFile_.empty()) {
        const platform::IniFile ini(settingsFile_);
        lowCut_ = std::max(0, ini.ReadInteger(kSection, "LCFQ", 40));
    }

    auto* outer = new QVBoxLayout(this);
    TBDock1 = new TTBDock(this, dpTop);
    TBDock1->setObjectName(QStringLiteral("TBDock1"));
    TBToolbar1 = new TTBToolbar(this);
    TBToolbar1->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    TBToolbar1->setObjectName(QStringLiteral("TBToolbar1"));
    TBToolbar1->SetMenuBar(true);
    LowCut1 = TBToolbar1->Items().AddNew<TTBSubmenuItem>();
    LowCut1->SetCaption(LanguageText(2940));
    for (std::int32_t hz : kLowCuts) {
        TTBCustomItem* i = LowCut1->AddNew<TTBItem>();
        // The menu's off entry takes text 135, while the status bar shows text 2941 for the same 0
        // Hz through LowCutText.
        i->SetCaption(hz == 0 ? LanguageText(135) : LowCutText(hz).toStdString());
        i->SetRadioItem(true);
        i->SetGroupIndex(1);
        // hz is captured by value because the loop variable is gone by the time the item is
        // clicked.
        i->OnClick = [this, hz](TTBCustomItem& item) { LCOFF1Click(item, hz); };
        lowCutItems.emplace_back(i, hz);
        if (hz == 0) LowCut1->AddNew<TTBSeparatorItem>();
    }
    TBToolbar1->SetCurrentDock(TBDock1);
    outer->addWidget(TBDock1);

    pIR = new TDelayPicture(*this, this);
    outer->addWidget(pIR, 1);

    auto* steer = new QHBoxLayout;
    sbL = new QToolButton(this);
    sbL->setArrowType(Qt::LeftArrow);
    sbRight = new QToolButton(this);
    sbRight->setArrowType(Qt::RightArrow);
    pAufPeak = new QPushButton(this);
    pAufPeak->setObjectName(QStringLiteral("pAufPeak"));
    pAufPeak->setText(Text(632));
    // Push buttons in a dialog are auto-default, which lets Enter press them. This is switched off
    // here and for the three buttons of the bottom row.
    pAufPeak->setAutoDefault(false);
    steer->addWidget(sbL);
    steer->addStretch(1);
    steer->addWidget(pAufPeak);
    steer->addStretch(1);
    steer->addWidget(sbRight);
    outer->addLayout(steer);

    auto* row = new QHBoxLayout;
    rgRange = new QGroupBox(Text(608), this);
    auto* rangeRow = new QHBoxLayout(rgRange);
    ranges_ = new QButtonGroup(this);
    // The button id is the index into kRanges, which lets idClicked hand it straight to
    // SetRangeIndex.
    for (int i = 0; i < 4; ++i) {
        auto* b = new QRadioButton(QStringLiteral("+/- %1 ms").arg(kRanges[i]), rgRange);
        ranges_->addButton(b, i);
        rangeRow->addWidget(b);
    }
    row->addWidget(rgRange);
    auto* panels = new QHBoxLayout;
    // The pairs carry the addresses of the members, so the loop can create the labels in place.
    // showReadout later fills them with the time, the distance and the polarity.
    for (auto [label, hint] : {std::pair{&Panel1, 397}, {&Panel2, 398}, {&Panel3, 399}}) {
        *label = new QLabel(this);
        (*label)->setFrameShape(QFrame::Panel);
        (*label)->setFrameShadow(QFrame::Sunken);
        (*label)->setMinimumWidth(90);
        (*label)->setAlignment(Qt::AlignCenter);
        (*label)->setToolTip(Text(hint));
        panels->addWidget(*label);
    }
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel3->setObjectName(QStringLiteral("Panel3"));
    row->addLayout(panels);
    outer->addLayout(row);

    auto* buttons = new QHBoxLayout;
    for (int i = 0; i < 5; ++i) {
        sbD[i] = new QToolButton(this);
        sbD[i]->setText(QStringLiteral("D%1").arg(i + 1));
        sbD[i]->setToolTip(Text(394) + QString::number(i + 1));
        // There is nothing to store before a measurement. setResultButtons enables these five
        // together with bbCancel once a delay is found.
        sbD[i]->setEnabled(false);
        connect(sbD[i], &QToolButton::clicked, this, [this, i] { StoreInMemory(i + 1); });
        buttons->addWidget(sbD[i]);
    }
    buttons->addStretch(1);
    bbOK = new QPushButton(Text(406), this);
    bbOK->setToolTip(Text(395));
    bbCancel = new QPushButton(Text(295), this);
    bbCancel->setToolTip(Text(396));
    // Despite its name this button accepts the selected delay, so it starts disabled like the
    // memory buttons.
    bbCancel->setEnabled(false);
    bbUSE = new QPushButton(Text(408), this);
    bbUSE->setToolTip(Text(409));
    for (QPushButton* b : {bbOK, bbCancel, bbUSE}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);

    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    status0 = new QLabel(this);
    status1 = new QLabel(this);
    status1->setText(QString());
    bar->addWidget(status0);
    bar->addWidget(status1, 1);
    outer->addWidget(bar);

    connect(sbL, &QToolButton::clicked, this, [this] { sbLClick(); });
    connect(sbRight, &QToolButton::clicked, this, [this] { sbRightClick(); });
    connect(pAufPeak, &QPushButton::clicked, this, [this] { pAufPeakClick(); });
    connect(bbOK, &QPushButton::clicked, this, [this] { bbOKClick(); });
    connect(bbCancel, &QPushButton::clicked, this, [this] { bbCancelClick(); });
    connect(bbUSE, &QPushButton::clicked, this, [this] { bbUSEClick(); });
    // idClicked comes from user clicks and not from setChecked, so the setChecked call in
    // SetRangeIndex does not lead back here.
    connect(ranges_, &QButtonGroup::idClicked, this, [this](int id) { SetRangeIndex(id); });

    // These calls need the widgets built above: SetRangeIndex uses ranges_ and pIR, showLowCut
    // uses status0 and lowCutItems, and showReadout uses the three panels.
    applyColours();
    SetRangeIndex(RememberedRange());
    showLowCut();
    showReadout();
    // The arrow keys and P step the picture whatever control has the focus.
    qApp->installEventFilter(this);
    resize(640, 420);
}

// The filter is taken off first, so no key reaches a window that is being destroyed. The low cut
// is saved however the window was left, so a change made before cancelling is kept too.
TRTADelay::~TRTADelay() {
    qApp->removeEventFilter(this);
    if (!settingsFile_.empty()) {
        platform::IniFile ini(settingsFile_);
        ini.WriteInteger(kSection, "LCFQ", lowCut_);
    }
}

void TRTADelay::applyColours() {
    // With the scheme in use the window takes its colours 23 and 24 (the system's without it):
    // the three panels write in the window's text colour, the push buttons (the peak button
    // among them) are panels on the window's face, and the menu bar's dock and bar (floating
    // too) wear that face.
    if (!ZORGUI || !ZORGUI->UseSkin()) return;
    ApplySchemeColors(*this, false);
    const TFormColours c = CurrentFormColours();
    for (QWidget* w : {static_cast<QWidget*>(TBDock1), static_cast<QWidget*>(TBToolbar1)})
        ApplyFaceColours(*w, c.face, c.text);
}

void TRTADelay::showLowCut() {
    status0->setText(LowCutText(lowCut_));
    // A stored frequency the menu does not offer leaves every item unticked.
    for (auto& [item, hz] : lowCutItems)
        item->SetChecked(hz == lowCut_);
}

// The new frequency counts from the next call of MeasureDelay, including one for a measurement
// still waiting for input. A result already on display is not worked out again.
void TRTADelay::LCOFF1Click(TTBCustomItem& item, std::int32_t frequency) {
    lowCut_ = std::max<std::int32_t>(0, frequency);
    showLowCut();
    item.SetChecked(true);
}

void TRTADelay::setResultButtons(bool on) {
    for (QToolButton* b : sbD)
        b->setEnabled(on);
    bbCancel->setEnabled(on);
}

// Brings the picture and the three panels in line with selection_, so it has to follow each change
// of the selected sample.
void TRTADelay::showReadout() {
    pIR->update();
    // Without a selection the panels are emptied, and a sample rate of 0 or less must not reach
    // the division below.
    if (!selection_.Valid() || sampleRate_ <= 0.0) {
        Panel1->clear();
        Panel2->clear();
        Panel3->clear();
        return;
    }
    // Samples to milliseconds: 480 samples at 48000 Hz are 10 ms.
    const double ms = selection_.Selected() * 1000.0 / sampleRate_;
    Panel1->setText(QString::fromStdString(platform::FormatFixed(ms, 6, 3)) + QStringLiteral("ms"));
    Panel2->setText(QString::fromStdString(platform::FormatFixed(DelayMsToDistance(ms), 5, 2)) +
                    (GlobalSettings().Reg.ISO ? QStringLiteral("m") : QStringLiteral("ft")));
    Panel3->setText(selection_.SelectionPositive() ? QStringLiteral("POS") : QStringLiteral("NEG"));
}

// Waits for a block of input, measures it and shows the outcome. The window can be left while this
// runs; the loop then stops at its next check of left_, the data is not evaluated, and the lines
// at the end still restore the cursor and the buttons.
void TRTADelay::bbOKClick() {
    // processEvents below lets new clicks and keys in, so a second call can arrive before the
    // first has finished.
    if (measuring_) return;
    measuring_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The buttons of an earlier result go off for the new run. In this method only a found delay
    // turns them on again; after another outcome they stay off.
    setResultButtons(false);
    bbOK->setEnabled(false);
    status1->setText(Text(361));
    // Lets the new status text and the disabled buttons be painted before the first pause blocks
    // the thread.
    QCoreApplication::processEvents();

    const std::int32_t n = DelayFinderReadLength(timeOffset_);
    std::vector<double> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
    bool got = false;
    for (int i = 0; i < kTries && !left_; ++i) {
        QThread::msleep(kTryPauseMs);
        std::int32_t last = -1;
        if (ReadInputBlock(a.data(), b.data(), n, kDelayFinderBlock, true, 0, repeat_, last)) {
            got = true;
            break;
        }
        // The window answers while it waits, also to the cancel button.
        QCoreApplication::processEvents();
    }
    // Leaves -1 only once MeasureDelay has returned, so without a block of input the level hints
    // below do not apply.
    std::int32_t status = -1;
    if (got && !left_) {
        // Passed to ReadInputBlock from now on: the first successful read of this window was made
        // with false, later ones are made with true.
        repeat_ = true;
        try {
            const DelayFinderResult r =
                MeasureDelay(a, b, sampleRate_, lowCut_, timeOffset_,
                             std::chrono::milliseconds(GlobalSettings().Messung.LazzyDel));
            status = r.status;
            status1->setText(
                QString::fromStdString(IRSourceName(static_cast<std::uint32_t>(r.status))));
            // The status can report success although the outcome is a negative range, so the
            // status text set just before is replaced.
            if (r.status == kIRSuccess && r.outcome == DelayFinderResult::Outcome::NegativeRange) {
                status1->setText(QStringLiteral("Negative Range Error"));
            } else if (r.outcome == DelayFinderResult::Outcome::Found) {
                // A new DelaySelection does not know the chosen range, so it is set again before
                // anything is drawn.
                selection_ = DelaySelection(r, sampleRate_);
                selection_.SetRange(kRanges[std::clamp(RememberedRange(), 0, 3)]);
                showReadout();
                setResultButtons(true);
                bbCancel->setFocus();
            }
        } catch (...) {
            // Whatever is thrown while measuring ends here. If it got past, the wait cursor would
            // stay and measuring_ would block each further measurement.
            status1->setText(QStringLiteral("Error during Sampling"));
        }
    }
    // The status bar's hint tells what to do about the level of this measurement only.
    status1->setToolTip(QString());
    if (status == kIRLevelTooLow)
        status1->setToolTip(Text(140));
    else if (status == kIRLevelTooHigh)
        status1->setToolTip(Text(139));
    QApplication::restoreOverrideCursor();
    bbUSE->setEnabled(true);
    bbOK->setEnabled(true);
    measuring_ = false;
}

// Hands over the selected delay in samples together with the rate they count at, rounded to whole
// Hz, so that a reader of the memory can turn it into time.
void TRTADelay::bbCancelClick() {
    if (!selection_.Valid() || left_) return;
    TDelayMemory& m = Memory(kDelayResultMemory);
    m.Delay = selection_.Selected();
    m.SampleRate = static_cast<std::int32_t>(std::lround(sampleRate_));
    // Set before accept(), so that closeEvent does not call leaveWithoutDelay for a window that
    // has already given its answer.
    left_ = true;
    accept();
}

// Besides writing "no result" this sets left_, which ends the waiting loop in bbOKClick. Only the
// Delay field is changed; the stored sample rate stays.
void TRTADelay::leaveWithoutDelay() {
    Memory(kDelayResultMemory).Delay = kNoDelayResult;
    left_ = true;
}

// Ends with accept() just like bbCancelClick, so the dialog's return code does not tell the two
// apart. A caller has to look at the delay memory.
void TRTADelay::bbUSEClick() {
    leaveWithoutDelay();
    accept();
}

// QDialog comes here for the Escape key and from its own closeEvent while the dialog is visible.
// On closing, "no result" may therefore be written twice, with the same value.
void TRTADelay::reject() {
    leaveWithoutDelay();
    QDialog::reject();
}

void TRTADelay::closeEvent(QCloseEvent* event) {
    // Closing after a measurement takes nothing over.
    if (!left_) leaveWithoutDelay();
    QDialog::closeEvent(event);
}

void TRTADelay::ClickPicture(double x, double width) {
    if (!selection_.Valid()) return;
    selection_.ClickAt(x, width);
    showReadout();
}

// Steps without checking Valid(), and the left arrow key calls it before any measurement as well.
// The same holds for sbRightClick and pAufPeakClick.
void TRTADelay::sbLClick() {
    selection_.StepLeft();
    showReadout();
}

void TRTADelay::sbRightClick() {
    selection_.StepRight();
    showReadout();
}

void TRTADelay::pAufPeakClick() {
    selection_.ToPeak();
    showReadout();
}

// Serves both the constructor and the range buttons. An index outside 0..3 falls back to 0; index
// 2, for example, selects +/- 5 ms. The choice is remembered for the next window and for the next
// result in bbOKClick.
void TRTADelay::SetRangeIndex(int index) {
    if (index < 0 || index > 3) index = 0;
    RememberedRange() = index;
    if (QAbstractButton* b = ranges_->button(index)) b->setChecked(true);
    selection_.SetRange(kRanges[index]);
    pIR->update();
}

void TRTADelay::StoreInMemory(int memory) {
    if (memory < 1 || memory > 5 || !selection_.Valid()) return;
    const QString caption = Text(391);
    const QString text = Text(394) + QString::number(memory) + QStringLiteral(" ?");
    // A set confirm function answers in place of the message box. Anything but yes leaves the
    // memory as it was.
    const bool yes = confirm ? confirm(caption, text)
                             : QMessageBox::question(this, caption, text) == QMessageBox::Yes;
    if (!yes) return;
    TDelayMemory& m = Memory(memory);
    m.Delay = selection_.Selected();
    m.SampleRate = static_cast<std::int32_t>(std::lround(sampleRate_));
    bbCancel->setEnabled(true);
    bbOK->setEnabled(true);
}

// Installed on the application, so it sees key presses before the focused control does. Returning
// true keeps them from it; otherwise an arrow key would also move between the range buttons. While
// the window is hidden, keys pass through untouched.
bool TRTADelay::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && isVisible()) {
        const auto* k = static_cast<QKeyEvent*>(event);
        const bool plain =
            (k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
        switch (k->key()) {
        case Qt::Key_Left:
            sbLClick();
            return true;
        case Qt::Key_Right:
            sbRightClick();
            return true;
        case Qt::Key_P:
            pAufPeakClick();
            return true;
        case Qt::Key_F3:
            // F3 and F7 count only without Shift, Ctrl or Alt and while their button is enabled;
            // otherwise the key goes on to its target. The arrows and P work with modifiers too.
            if (plain && bbCancel->isEnabled()) {
                bbCancel->click();
                return true;
            }
            break;
        case Qt::Key_F7:
            if (plain && bbOK->isEnabled()) {
                bbOK->click();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quorvel
