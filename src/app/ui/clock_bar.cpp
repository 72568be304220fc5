/*
 * Runs a clock with a counter in a toolbar, together with the dialog that sets it up. On each
 * timer tick the bar reads the time, hands it to the engine and shows the view that comes back,
 * then picks the delay to the next tick. Bar, engine and dialog work on one shared settings
 * record, while the clock colours live in the global settings. After the dialog closes, Restart
 * has to run so that the timer, engine, hints and colours follow the record. The dialog needs its
 * time source set and FormActivate called before it is executed, because that call fills its
 * fields.
 */
#include "app/ui/clock_bar.h"

#include "app/help_contexts.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/help_window.h"
#include "core/ui/small_dialogs.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_view_control.h"
#include "traces/file_open_kinds.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSoundEffect>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace quorvel {

using namespace platform;

namespace {

QString qtext(int id, const char* fallback) {
    return QString::fromStdString(LanguageTextOr(id, fallback));
}

// The function-local static is built on first use, so a player can be set at any point of the
// start-up. It is handed out by reference because SetAlarmSoundPlayer replaces it in place.
AlarmSoundPlayer& alarmPlayer() {
    static AlarmSoundPlayer player;
    return player;
}

// The program's alarm: one sound effect, restarted by every call.
void playWithSoundEffect(const std::string& file) {
    static QSoundEffect* effect = nullptr;
    if (!effect) effect = new QSoundEffect(qApp);
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
    // Stopping first makes an alarm that is still sounding begin again from the start. The source
    // is set only when the file differs, so repeating the same alarm keeps the loaded sound.
    effect->stop();
    if (effect->source() != url) effect->setSource(url);
    effect->play();
}

// Green and yellow are fixed colours. Any other state takes the scheme's colour 23, or the
// palette's button colour while no scheme object exists.
QColor counterColour(ClockColour c) {
    return c == ClockColour::Green    ? fromBgr(kClockGreen)
           : c == ClockColour::Yellow ? fromBgr(kClockYellow)
           : ZORGUI                   ? fromBgr(ZORGUI->Color(23))
                                      : QApplication::palette().color(QPalette::Button);
}

// Qt does not fill a child widget's background with its Window colour by itself, so without the
// auto-fill flag the new background would not show.
void paint(QWidget* w, const QColor& back, const QColor& text) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, back);
    SetTextColor(p, QPalette::WindowText, text, back);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

} // namespace

// Hands back the player that was set before, so a caller can put it back later. Setting an empty
// player returns PlayAlarmSound to the built-in sound effect.
AlarmSoundPlayer SetAlarmSoundPlayer(AlarmSoundPlayer player) {
    AlarmSoundPlayer previous = std::move(alarmPlayer());
    alarmPlayer() = std::move(player);
    return previous;
}

// Qt also sends a release after the second press of a double click, so a double click gives
// clicked, doubleClicked and clicked again. A slot on clicked must therefore bear being called
// around a double click.
void TClockPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void TClockPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
    QLabel::mouseDoubleClickEvent(event);
}

// ---- the toolbar ------------------------------------------------------------------------------

TClockBar::TClockBar(QWidget* form, TTBDock* dock, TClockSettings& record)
    : QWidget(nullptr), record_(&record), engine_(record), now_([] { return Now(); }) {
    setObjectName(QStringLiteral("TBUhrBody"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(2);
    pUhr = new TClockPanel(QStringLiteral("00:00"), this);
    pUhr->setObjectName(QStringLiteral("pUhr"));
    pCount = new TClockPanel(QStringLiteral("00:00:00"), this);
    pCount->setObjectName(QStringLiteral("pCount"));
    lClock = new TClockPanel(this);
    lClock->setObjectName(QStringLiteral("lClock"));
    QFont big = pUhr->font();
    big.setBold(true);
    for (QLabel* l : {static_cast<QLabel*>(pUhr), static_cast<QLabel*>(pCount)}) {
        l->setFont(big);
        l->setAlignment(Qt::AlignCenter);
        l->setMargin(2);
        // The digits change every second; the panels keep their width.
        l->setMinimumWidth(QFontMetrics(big).horizontalAdvance(QStringLiteral("88:88:88")) + 8);
    }
    // Counter and label share one container, which show hides or shows as a whole through pCount's
    // parent. Moving pCount to another parent would change what gets hidden.
    auto* counter = new QWidget(this);
    auto* counterRow = new QHBoxLayout(counter);
    counterRow->setContentsMargins(0, 0, 0, 0);
    counterRow->addWidget(pCount);
    counterRow->addWidget(lClock);
    row->addWidget(pUhr);
    row->addWidget(counter);
    pCount->setAutoFillBackground(true);
    lClock->setAutoFillBackground(true);

    // A double click runs puhrClick as well. That does no harm, as it only silences the alarm,
    // which aSetClockExecute does first anyway.
    connect(pUhr, &TClockPanel::clicked, this, &TClockBar::puhrClick);
    connect(pUhr, &TClockPanel::doubleClicked, this, &TClockBar::aSetClockExecute);
    for (TClockPanel* p : {pCount, lClock}) {
        connect(p, &TClockPanel::clicked, this, &TClockBar::pCountClick);
        connect(p, &TClockPanel::doubleClicked, this, &TClockBar::pCountClick);
    }

    TBUhr = new TTBToolbar(form);
    TBUhr->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    TBUhr->setObjectName(QStringLiteral("TBUhr"));
    TBUhr->SetDefaultDock(dock);
    // The toolbar lays its controls out by their present size.
    adjustSize();
    // The toolbar's item owns the panels from here on.
    setParent(TBUhr->ClientWidget());
    AddControl(TBUhr->Items(), this);
    TBUhr->SetCurrentDock(dock);

    Clocktimer = new QTimer(this);
    Clocktimer->setInterval(kClockTickMs);
    // A coarse Qt timer may be off by about 5 percent, which is 50 ms in a second and could make
    // the seconds change unevenly.
    Clocktimer->setTimerType(Qt::PreciseTimer);
    connect(Clocktimer, &QTimer::timeout, this, &TClockBar::ClocktimerTimer);
    // Kept as a replaceable function so that the dialog can be swapped for another action. The
    // dialog gets the bar's own time source before FormActivate, which may already show the
    // present time. The result of exec is not passed on, so the caller cannot tell OK from Cancel.
    runDialog = [this] {
        TSettime dialog(*record_, window());
        dialog.now = now_;
        dialog.FormActivate();
        dialog.exec();
    };
    ApplyClockColors();
    UpdateClockHints();
    // The first tick is run by hand, so the panels show real values at once instead of the zeros
    // they were built with, and the timer starts with an interval that fits the present moment.
    ClocktimerTimer();
    Clocktimer->start();
}

TClockBar::~TClockBar() = default;

void TClockBar::ClocktimerTimer() {
    // The time is read once, so that the view and the delay to the next tick are worked out from
    // the same moment.
    const platform::TDateTime now = now_();
    const ClockView v = engine_.Tick(now);
    show(v);
    // Whether the timer runs is Restart's choice; how soon it comes again is the tick's.
    const std::int32_t next = NextClockTickMs(v, now);
    // Setting the interval of a running QTimer starts its wait anew, so it is left alone when the
    // value is unchanged.
    if (Clocktimer->interval() != next) Clocktimer->setInterval(next);
}

// Puts a view on the panels. A view without a toolbar hides it and ends there, before any alarm or
// text. The opposite does not happen here: only Restart makes the toolbar visible again, so a
// clock the user closed stays closed while the ticks go on.
void TClockBar::show(const ClockView& v) {
    if (!v.toolbarVisible) {
        TBUhr->SetVisible(false);
        return;
    }
    pCount->parentWidget()->setVisible(v.counterVisible);
    if (v.counterVisible) {
        colourCounter(v.colour);
        pCount->setText(QString::fromStdString(v.counterText));
        QString label = QString::fromStdString(v.targetText);
        // The engine gives just the time of the target or start, and the words come from the
        // language texts: "14:30" becomes "Countdown to 14:30". In other modes the text stays as
        // it is.
        if (v.mode == kClockCountdown) label = qtext(1161, "Countdown to") + ' ' + label;
        if (v.mode == kClockCountUp) label = qtext(1162, "Started at") + ' ' + label;
        lClock->setText(label);
    }
    if (v.playAlarm) PlayAlarmSound();
    pUhr->setText(QString::fromStdString(v.clockText));
    // Comes last because the new texts and the counter's visibility can change the size the bar
    // needs.
    relayout();
}

bool TClockBar::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Resizes from elsewhere (the toolbar's arrangement) and new panel sizes; the resizes of
    // relayout itself are left alone, so the two cannot take turns for ever.
    const bool changed = event->type() == QEvent::LayoutRequest ||
                         (event->type() == QEvent::Resize && !relayingOut_);
    // Several events in a row lead to one queued relayout. It waits for the event loop, so the
    // layout is not changed while the event that asked for it is still being handled. With the bar
    // as context object, Qt drops the call if the bar is deleted first.
    if (changed && !relayoutQueued_) {
        relayoutQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                relayoutQueued_ = false;
                relayout();
            },
            Qt::QueuedConnection);
    }
    return handled;
}

// Fits the bar to its size hint and has the toolbar place its items again. Returning when the size
// already matches is what ends the chain of layout requests and relayouts.
void TClockBar::relayout() {
    if (!TBUhr) return;
    const QSize want = sizeHint();
    if (want == size()) return;
    // Stays set across both the resize and Arrange, since either can send the bar a Resize event
    // that event() would otherwise answer with another relayout.
    relayingOut_ = true;
    resize(want);
    TBUhr->View().InvalidatePositions();
    TBUhr->Arrange();
    relayingOut_ = false;
}

void TClockBar::colourCounter(ClockColour colour) {
    paint(pCount, counterColour(colour), Qt::black);
    paint(lClock, counterColour(colour), Qt::black);
}

// Plays only while bit 0 of the engine's AlarmActive is set and the record names a file. A player
// set through SetAlarmSoundPlayer takes the place of the sound effect.
void TClockBar::PlayAlarmSound() {
    if ((engine_.AlarmActive & 1u) == 0) return;
    const std::string file = record_->SoundFileName();
    if (file.empty()) return;
    if (alarmPlayer())
        alarmPlayer()(file);
    else
        playWithSoundEffect(file);
}

void TClockBar::puhrClick() {
    engine_.Silence();
}

// When the engine returns no view, the panels stay as they are.
void TClockBar::pCountClick() {
    if (const std::optional<ClockView> v = engine_.CountClick(now_())) {
        show(*v);
        // Draws the new state without waiting for the handler to end. Other waiting events, such
        // as clicks and timer ticks, run inside this call too, so it should stay the last step.
        QCoreApplication::processEvents();
    }
}

// Restart follows a cancelled dialog as well as an accepted one, because runDialog reports no
// result. If something throws, the error is reported and the colours are applied again, since
// Restart may not have got that far.
void TClockBar::aSetClockExecute() {
    try {
        engine_.Silence();
        if (runDialog) runDialog();
        Restart();
    } catch (...) {
        ReportError("Uhr Klick in Start Zor");
        ApplyClockColors();
    }
}

// Brings the bar in line with the record after a change. The order matters: the engine is rearmed
// before the tick so that the tick judges the new settings, and the colours come after it because
// the counter's colour is read from the engine.
void TClockBar::Restart() {
    UpdateClockHints();
    // Relies on the order of the mode values: each mode below kClockHidden is one in which the
    // clock runs.
    const bool running = record_->Mode < kClockHidden;
    if (running)
        Clocktimer->start();
    else
        Clocktimer->stop();
    // Also a clock the user closed comes back: "Set clock" shows it again.
    TBUhr->SetVisible(running);
    engine_.Rearm();
    // This also runs in hidden mode, where the timer has been stopped. A new interval does not
    // start a stopped QTimer, so it stays off.
    ClocktimerTimer();
    ApplyClockColors();
}

// Only countdown and count-up have a time worth showing. In the other modes the hint stays empty,
// which removes an earlier tooltip.
void TClockBar::UpdateClockHints() {
    QString hint;
    const std::string time = FormatDateTime(kShortTimeFormat, record_->Time);
    if (record_->Mode == kClockCountdown)
        hint = qtext(1161, "Countdown to") + ' ' + QString::fromStdString(time);
    else if (record_->Mode == kClockCountUp)
        hint = qtext(1162, "Started at") + ' ' + QString::fromStdString(time);
    for (QWidget* w :
         {static_cast<QWidget*>(TBUhr), static_cast<QWidget*>(pUhr), static_cast<QWidget*>(pCount)})
        w->setToolTip(hint);
}

// Three sources in order: the user's own colours when they are not linked, the scheme's colours 23
// and 24 when a skin is in use, and otherwise the palette's button colours. The counter panels are
// left out of this and get the colour of the engine's state.
void TClockBar::ApplyClockColors() {
    const auto& a = GlobalSettings().Anzeige;
    QColor back;
    QColor text;
    if (!a.LinkClockColor) {
        back = fromBgr(static_cast<std::uint32_t>(a.cClock));
        text = fromBgr(static_cast<std::uint32_t>(a.cClockFont));
    } else if (ZORGUI && ZORGUI->UseSkin()) {
        back = fromBgr(ZORGUI->Color(23));
        text = fromBgr(ZORGUI->Color(24));
    } else {
        back = QApplication::palette().color(QPalette::Button);
        text = QApplication::palette().color(QPalette::ButtonText);
    }
    paint(pUhr, back, text);
    paint(this, back, text);
    paint(TBUhr, back, text);
    colourCounter(engine_.Colour());
}

// ---- the dialog -------------------------------------------------------------------------------

TSettime::TSettime(TClockSettings& record, QWidget* parent)
    : QDialog(parent), now([] { return Now(); }), record_(&record) {
    setObjectName(QStringLiteral("TSettime"));
    setWindowTitle(qtext(1159, "Timer Setup"));
    SetHelpContext(this, kClockHelpContext);
    auto* layout = new QVBoxLayout(this);

    RadioGroupBox = new QGroupBox(qtext(301, "Mode"), this);
    RadioGroupBox->setObjectName(QStringLiteral("RadioGroup1"));
    auto* radios = new QVBoxLayout(RadioGroupBox);
    // The position in this list is stored as the record's Mode, so the order must match the kClock
    // mode values. Adding or moving an entry changes what saved settings mean.
    const std::pair<int, const char*> items[4] = {
        {302, "Clock"}, {303, "Countdown"}, {304, "Stopwatch"}, {1124, "Hide clock"}};
    for (int k = 0; k < 4; ++k) {
        RadioGroup1[k] = new QRadioButton(qtext(items[k].first, items[k].second), RadioGroupBox);
        radios->addWidget(RadioGroup1[k]);
    }
    layout->addWidget(RadioGroupBox);

    auto* timeRow = new QHBoxLayout;
    seStunden = new QSpinBox(this);
    seStunden->setObjectName(QStringLiteral("seStunden"));
    seStunden->setRange(0, 23);
    Edit1 = new QSpinBox(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // One step beyond the minutes at both ends, so that the arrows can cross the hour. Stepping up
    // from 10:59 gives 60, and seMinChange passes 10 and 60 to WrapClockMinute for the new pair.
    Edit1->setRange(-1, 60);
    bResetTime = new QPushButton(qtext(1163, "Reset"), this);
    timeRow->addWidget(seStunden);
    // The hours' and minutes' separator: two dots a pixel wide blend with the face unless drawn
    // bold.
    auto* separator = new QLabel(QStringLiteral(":"), this);
    QFont bold = separator->font();
    bold.setBold(true);
    separator->setFont(bold);
    timeRow->addWidget(separator);
    timeRow->addWidget(Edit1);
    timeRow->addWidget(bResetTime);
    layout->addLayout(timeRow);

    auto* sound = new QGroupBox(qtext(305, "Sound"), this);
    sound->setObjectName(QStringLiteral("GroupBox3"));
    auto* soundRow = new QHBoxLayout(sound);
    SpeedButton1 = new QToolButton(sound);
    SpeedButton1->setText(QStringLiteral("…"));
    SpeedButton1->setToolTip(qtext(1160, "Choose sound"));
    CheckBox1 = new QCheckBox(qtext(306, "Play sound"), sound);
    soundRow->addWidget(SpeedButton1);
    soundRow->addWidget(CheckBox1, 1);
    layout->addWidget(sound);

    auto* colours = new QGroupBox(qtext(71, "Colour"), this);
    colours->setObjectName(QStringLiteral("gbColor"));
    auto* colourRow = new QHBoxLayout(colours);
    cbLinkColor = new QCheckBox(qtext(103, "Link colour"), colours);
    Panel1 = new TClockPanel(qtext(349, "Background"), colours);
    Panel2 = new TClockPanel(qtext(440, "Text"), colours);
    for (QLabel* p : {Panel1, Panel2}) {
        p->setAlignment(Qt::AlignCenter);
        p->setMargin(4);
        p->setFrameShape(QFrame::Box);
    }
    colourRow->addWidget(cbLinkColor);
    colourRow->addWidget(Panel1);
    colourRow->addWidget(Panel2);
    layout->addWidget(colours);

    auto* buttons = new QHBoxLayout;
    bbOK = new QPushButton(qtext(295, "OK"), this);
    bbOK->setObjectName(QStringLiteral("bbOK"));
    bbOK->setDefault(true);
    bbCancel = new QPushButton(qtext(408, "Cancel"), this);
    buttons->addStretch(1);
    buttons->addWidget(bbOK);
    buttons->addWidget(bbCancel);
    layout->addLayout(buttons);
    ApplySchemeColors(*this, true);

    connect(Edit1, &QSpinBox::valueChanged, this, &TSettime::seMinChange);
    // A minute edit that holds no number (emptied, or a lone sign) cannot be taken over.
    // (The box's own signal stays quiet while its text is no number: its editor tells.)
    connect(
        Edit1->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, [this](const QString& text) {
            bool number = false;
            const int minute = text.trimmed().toInt(&number);
            bbOK->setEnabled(number && minute >= Edit1->minimum() && minute <= Edit1->maximum());
        });
    connect(bResetTime, &QPushButton::clicked, this, &TSettime::bResetTimeClick);
    // The HotKeysOff object lives until the end of the lambda and so spans the whole file choice.
    // An empty result means nothing was chosen, and the present sound file stays.
    connect(SpeedButton1, &QToolButton::clicked, this, [this] {
        HotKeysOff off;
        const std::string file = chooseSoundFile ? chooseSoundFile() : std::string();
        if (!file.empty()) TakeSoundFile(file);
    });
    // The casts hold only because this constructor creates both labels as TClockPanel. Making them
    // plain labels would break them.
    connect(static_cast<TClockPanel*>(Panel1), &TClockPanel::clicked, this, &TSettime::Panel1Click);
    connect(static_cast<TClockPanel*>(Panel2), &TClockPanel::clicked, this, &TSettime::Panel2Click);
    connect(bbOK, &QPushButton::clicked, this, &TSettime::bbOKClick);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The button's slot looks this member up at the time of the click, so it can be set after the
    // connection and replaced later. Given a full path as its start, the dialog opens in that
    // folder with the file selected.
    chooseSoundFile = [this] {
        const QString start = soundFile_.empty() ? QString() : QString::fromStdString(soundFile_);
        return QFileDialog::getOpenFileName(
                   this, qtext(1160, "Choose sound"), start,
                   QString::fromStdString(DialogFilterName(qtext(208, "Sound files").toStdString(),
                                                           {"*.wav", "*.WAV"})))
            .toStdString();
    };
}

// Loads the record and the colour settings into the fields. A stored time that is not finite or
// cannot be decoded is replaced by the present time, as is the time in plain clock mode.
void TSettime::FormActivate() {
    const bool valid = std::isfinite(record_->Time) && DecodeDateTime(record_->Time).has_value();
    ShowTime(record_->Mode == kClockOnly || !valid ? now() : record_->Time);
    // A mode above 3 would index past the four buttons. A stored 7, for example, selects the last
    // one, "Hide clock".
    RadioGroup1[std::min<int>(record_->Mode, 3)]->setChecked(true);
    soundFile_ = record_->SoundFileName();
    // With an error code, exists does not throw for a path it cannot examine but returns false, so
    // such a file counts as missing.
    std::error_code ec;
    const bool exists = !soundFile_.empty() && std::filesystem::exists(soundFile_, ec);
    if (exists) {
        CheckBox1->setText(qtext(306, "Play sound") + QStringLiteral(": ") +
                           QFileInfo(QString::fromStdString(soundFile_)).fileName());
    } else {
        // A sound file that is gone no longer plays.
        record_->Flags &= ~1u;
        CheckBox1->setText(qtext(306, "Play sound"));
    }
    // Read after the check above, so a missing file leaves the box unticked even if the record had
    // the sound switched on.
    CheckBox1->setChecked((record_->Flags & 1u) != 0);
    const auto& a = GlobalSettings().Anzeige;
    cbLinkColor->setChecked(a.LinkClockColor);
    // Both panels show the background and text colours together as a preview. Their palettes also
    // hold the choice until bbOKClick reads it back from Panel1.
    for (QLabel* p : {Panel1, Panel2}) {
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, fromBgr(static_cast<std::uint32_t>(a.cClock)));
        pal.setColor(QPalette::WindowText, fromBgr(static_cast<std::uint32_t>(a.cClockFont)));
        p->setPalette(pal);
        p->setAutoFillBackground(true);
    }
}

// The flag keeps seMinChange from reacting to values set by the program, where it would work on a
// new hour and minute that are only partly in place.
void TSettime::ShowTime(TDateTime t) {
    const auto [hour, minute] = ClockDialogTime(t);
    wrapping_ = true;
    seStunden->setValue(hour);
    Edit1->setValue(minute);
    wrapping_ = false;
}

// Runs for each change of the minutes and writes back the wrapped pair. Edit1's setValue signals a
// change again, and the flag stops that second call at the top.
void TSettime::seMinChange() {
    if (wrapping_) return;
    const auto [hour, minute] = WrapClockMinute(seStunden->value(), Edit1->value());
    wrapping_ = true;
    seStunden->setValue(hour);
    Edit1->setValue(minute);
    wrapping_ = false;
    // After wrapping, the box holds a usable number. This also brings OK back after bbOKClick has
    // switched it off.
    bbOK->setEnabled(true);
}

// For the stopwatch the new start goes into the record at once, without waiting for OK. In the
// other modes only the fields change.
void TSettime::bResetTimeClick() {
    if (selectedMode() == kClockCountUp) record_->Time = now();
    ShowTime(now());
}

void TSettime::TakeSoundFile(const std::string& file) {
    // The limit counts bytes, not characters. In UTF-8 an umlaut takes two, so a path of 250
    // characters with six umlauts has 256 bytes. A refused path leaves the earlier file in place.
    if (file.size() > kMaxClockSoundPath) {
        MessageBoxRequest box;
        box.caption = LanguageTextOr(1159, "Timer Setup");
        box.text = LanguageTextOr(1700, "The path of the sound file is too long (at most 255 "
                                        "bytes):") +
                   "\r" + file;
        box.icon = MessageIcon::Warning;
        ShowMessageBox(box);
        return;
    }
    std::error_code ec;
    // The path is kept even if the file does not exist; only its name is then left off the
    // caption.
    soundFile_ = file;
    if (std::filesystem::exists(file, ec))
        CheckBox1->setText(qtext(306, "Play sound") + QStringLiteral(": ") +
                           QFileInfo(QString::fromStdString(file)).fileName());
    else
        CheckBox1->setText(qtext(306, "Play sound"));
}

// Sets the new background on both panels, keeping the two previews alike. Panel2Click depends on
// this when it reads the present text colour from Panel1. A cancelled colour dialog returns an
// invalid colour and changes nothing.
void TSettime::Panel1Click() {
    const QColor c = QColorDialog::getColor(Panel1->palette().color(QPalette::Window), this);
    if (!c.isValid()) return;
    for (QLabel* p : {Panel1, Panel2}) {
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, c);
        p->setPalette(pal);
    }
}

void TSettime::Panel2Click() {
    const QColor c = QColorDialog::getColor(Panel1->palette().color(QPalette::WindowText), this);
    if (!c.isValid()) return;
    for (QLabel* p : {Panel1, Panel2}) {
        QPalette pal = p->palette();
        pal.setColor(QPalette::WindowText, c);
        p->setPalette(pal);
    }
}

int TSettime::selectedMode() const {
    for (int k = 0; k < 4; ++k)
        if (RadioGroup1[k]->isChecked()) return k;
    // With no button checked, as before FormActivate has run, the first mode counts as selected.
    return 0;
}

// Writes the fields to the record and the global settings, where Restart picks them up. Accepting
// comes last, so an exception on the way leaves the dialog open.
void TSettime::bbOKClick() {
    try {
        const int mode = selectedMode();
        record_->Mode = static_cast<std::uint16_t>(mode);
        const TDateTime t = now();
        // The hours and minutes entered count only for a countdown. If NextClockTarget finds no
        // target, the present time is used, as in all the other modes; a stopwatch thus starts at
        // the moment OK is pressed.
        if (mode == kClockCountdown)
            record_->Time = NextClockTarget(t, seStunden->value(), Edit1->value()).value_or(t);
        else
            record_->Time = t;
        record_->Flags = CheckBox1->isChecked() ? 1u : 0u;
        record_->SetSoundFileName(soundFile_);
        auto& a = GlobalSettings().Anzeige;
        a.LinkClockColor = cbLinkColor->isChecked();
        // Packs red into the lowest byte, the order fromBgr reads back. Red 255, green 128 and
        // blue 0 give 255 + 128 * 256 = 33023.
        const auto bgr = [](const QColor& c) {
            return static_cast<std::int32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
        };
        a.cClock = bgr(Panel1->palette().color(QPalette::Window));
        a.cClockFont = bgr(Panel1->palette().color(QPalette::WindowText));
        accept();
    } catch (...) {
        // The dialog stays open with OK switched off, and a change of the minutes enables it again
        // for another try.
        bbOK->setEnabled(false);
    }
}

} // namespace quorvel
