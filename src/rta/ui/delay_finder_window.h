#pragma once

// The delay finder `TRTADelay`: a modal window of the live analyser that measures the delay
// between the two inputs from one long impulse response and lets the user pick the delay on a
// zoomed picture around the response's peak. Its answer is left in delay memory 10: the
// selected delay when the user accepts, "no result" (65535) when the user cancels or closes it,
// also while a measurement is still running.

#include "live/delay_finder.h"

#include <QDialog>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;

namespace quorvel {

class TTBCustomItem;
class TTBDock;
class TTBToolbar;

class TRTADelay;

// The picture of the response around its peak.
class TDelayPicture : public QWidget {
    Q_OBJECT
public:
    TDelayPicture(TRTADelay& owner, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TRTADelay& owner_;
};

class TRTADelay : public QDialog {
    Q_OBJECT

public:
    // `settingsFile` keeps the low-cut frequency; `colour` gives the scheme's colours.
    TRTADelay(QWidget* parent, double sampleRate, std::int32_t timeOffset, std::string settingsFile,
              std::function<QColor(int)> colour);
    ~TRTADelay() override;

    // Measures (the Measure button).
    void bbOKClick();
    // Takes the selected delay (the accept button).
    void bbCancelClick();
    // Leaves without a delay (the cancel button).
    void bbUSEClick();
    void sbLClick();
    void sbRightClick();
    void pAufPeakClick();
    // A click at x on the picture `width` pixels wide.
    void ClickPicture(double x, double width);
    void SetRangeIndex(int index);
    // Stores the selection in memory 1..5 after asking.
    void StoreInMemory(int memory);
    // A low-cut item: ticks it and takes its frequency (Hz, 0 = off).
    void LCOFF1Click(TTBCustomItem& item, std::int32_t frequency);

    const DelaySelection& Selection() const { return selection_; }
    bool Measuring() const { return measuring_; }
    std::int32_t LowCut() const { return lowCut_; }
    double SampleRate() const { return sampleRate_; }
    QColor Colour(int n) const { return colour_(n); }
    // Asked before a memory is overwritten; tests answer it themselves.
    std::function<bool(const QString& caption, const QString& text)> confirm;

    QLabel* Panel1 = nullptr;
    QLabel* Panel2 = nullptr;
    QLabel* Panel3 = nullptr;
    QLabel* status0 = nullptr;
    QLabel* status1 = nullptr;
    QPushButton* bbOK = nullptr;
    QPushButton* bbCancel = nullptr;
    QPushButton* bbUSE = nullptr;
    QToolButton* sbL = nullptr;
    QToolButton* sbRight = nullptr;
    QPushButton* pAufPeak = nullptr;
    QToolButton* sbD[5] = {};
    QGroupBox* rgRange = nullptr;
    TDelayPicture* pIR = nullptr;
    TTBDock* TBDock1 = nullptr;
    TTBToolbar* TBToolbar1 = nullptr;
    // The low-cut submenu and its items (off first), with the frequency each stands for.
    TTBCustomItem* LowCut1 = nullptr;
    std::vector<std::pair<TTBCustomItem*, std::int32_t>> lowCutItems;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void applyColours();
    void showReadout();
    void showLowCut();
    void setResultButtons(bool on);
    void leaveWithoutDelay();

    double sampleRate_;
    std::int32_t timeOffset_;
    std::string settingsFile_;
    std::function<QColor(int)> colour_;
    std::int32_t lowCut_ = 40;
    bool repeat_ = false;
    bool measuring_ = false;
    bool left_ = false; // cancelled or closed: a running measurement keeps its result to itself
    DelaySelection selection_;
    QButtonGroup* ranges_ = nullptr;
};

} // namespace quorvel
