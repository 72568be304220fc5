#pragma once

// The side frame of the transfer-function display: the level offset with its preset menu, the
// automatic level, the three phase-compensation buttons, the trace analyser's range line and the
// two delay lines of the shown measurement. It keeps no data: its controls forward to the
// display, which calls the setters back.

#include "core/mess_info.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QSpinBox;
class QToolButton;

namespace quorvel {

class TTBPopupMenu;

// What the frame asks of the display it stands beside.
struct FrameFFTHooks {
    std::function<void(std::int32_t dB, bool updateFrame)> setLevelOffset;
    std::function<void()> autoLevel;
    // 0 compensate to the impulse peak, 1 at 1 kHz, 2 off.
    std::function<void(std::int32_t which)> phaseCompensation;
    std::function<void()> toggleRangeAnalyser;
};

class TFrameFFT : public QWidget {
public:
    explicit TFrameFFT(QWidget* parent = nullptr);
    ~TFrameFFT() override;

    // Buttons whose command the display does not offer are disabled.
    void SetHooks(FrameFFTHooks hooks);
    void SetTexts();
    void SetGain(std::int32_t dB);
    void ShowDelayInfo(const TMessInfo& header);
    void SetRangeInfo(const std::string& text);
    void ShowDelayPanel(bool visible);
    // The button of the compensation in force (numbered as the hook's) is the pressed one.
    void ShowCompensation(std::int32_t which);
    // The compensations to the impulse peak and at 1 kHz enabled or not (off always is), as the
    // display's items are.
    void EnableCompensations(bool peakAnd1k);
    void UpdateGainColor();

    // Handlers.
    void SFFTOChange();
    void N0dB1Click(std::int32_t tag);
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void Label1Click();

    QSpinBox* SFFTO = nullptr;
    QLabel* lGain = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QWidget* Panel1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* Label1 = nullptr;
    TTBPopupMenu* gainPop2 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FrameFFTHooks hooks_;
    bool settingGain_ = false;
};

} // namespace quorvel
