#pragma once

// The clock toolbar `TBUhr` of the main window's master dock: the time of day `pUhr` and the
// counter `pCount` with its label `lClock`, driven by the timer `Clocktimer` (250 ms while a
// counter runs, once a minute for the time of day alone); the alarm sound; and the clock dialog
// `TSettime`.

#include "app/clock.h"

#include <QDialog>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace quorvel {

class TTBToolbar;
class TTBDock;

// Plays the alarm sound file; a new call restarts it. Tests install a recorder; the program's
// player is Qt Multimedia's sound effect.
using AlarmSoundPlayer = std::function<void(const std::string& file)>;
// Installs the player (empty: the program's own); returns the previous one.
AlarmSoundPlayer SetAlarmSoundPlayer(AlarmSoundPlayer player);

// A label that tells of single and double clicks.
class TClockPanel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();
    void doubleClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TClockBar : public QWidget {
    Q_OBJECT

public:
    // The record and the colour settings live with the program's settings. The toolbar is made
    // on `form` and docked in `dock`.
    TClockBar(QWidget* form, TTBDock* dock, TClockSettings& record);
    ~TClockBar() override;

    TTBToolbar* Toolbar() const { return TBUhr; }
    TClockEngine& Engine() { return engine_; }
    // The clock of the ticks (the system's local time unless a test sets another).
    void SetNow(std::function<platform::TDateTime()> now) { now_ = std::move(now); }

    void ClocktimerTimer();
    void PlayAlarmSound();
    void puhrClick();
    void pCountClick();
    // The clock dialog, and afterwards the timer, the toolbar and the colours as it left them.
    void aSetClockExecute();
    // The clock as the record now says: hints, the timer and the toolbar (both exactly in modes
    // 0 to 2), blinking re-armed, one tick, the colours.
    void Restart();
    void UpdateClockHints();
    void ApplyClockColors();
    // The dialog's run (a test answers it); the default shows TSettime modally.
    std::function<void()> runDialog;

    TTBToolbar* TBUhr = nullptr;
    TClockPanel* pUhr = nullptr;
    TClockPanel* pCount = nullptr;
    TClockPanel* lClock = nullptr;
    QTimer* Clocktimer = nullptr;

protected:
    // A change of the panels' layout (the counter shown or hidden, a new font) resizes the
    // toolbar at once, not only with the next tick.
    bool event(QEvent* event) override;

private:
    void show(const ClockView& view);
    void colourCounter(ClockColour colour);
    // The toolbar follows the panels' size (the counter shown or not, another label).
    void relayout();

    TClockSettings* record_;
    TClockEngine engine_;
    std::function<platform::TDateTime()> now_;
    bool relayingOut_ = false;
    bool relayoutQueued_ = false;
};

// "Timer Setup": the clock's mode, target time, alarm sound and colours.
class TSettime : public QDialog {
    Q_OBJECT

public:
    TSettime(TClockSettings& record, QWidget* parent = nullptr);
    void FormActivate();
    void ShowTime(platform::TDateTime t);
    void seMinChange();
    void bResetTimeClick();
    // Takes a chosen sound file; a path longer than the record keeps is refused with a message.
    void TakeSoundFile(const std::string& file);
    void Panel1Click();
    void Panel2Click();
    void bbOKClick();

    QRadioButton* RadioGroup1[4] = {};
    QGroupBox* RadioGroupBox = nullptr;
    QSpinBox* seStunden = nullptr;
    QSpinBox* Edit1 = nullptr; // the minute edit with its up-down UpDown1 (−1..60)
    QPushButton* bResetTime = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* cbLinkColor = nullptr;
    QLabel* Panel1 = nullptr;
    QLabel* Panel2 = nullptr;
    QPushButton* bbOK = nullptr;
    QPushButton* bbCancel = nullptr;
    std::function<platform::TDateTime()> now;
    // The file dialog's choice (a test answers it); empty: cancelled.
    std::function<std::string()> chooseSoundFile;

private:
    int selectedMode() const;
    TClockSettings* record_;
    std::string soundFile_;
    bool wrapping_ = false;
};

} // namespace quorvel
