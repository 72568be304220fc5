#pragma once

// The target curve's settings window TXCurveSet: a tool window that stays on top and edits the
// program's target curve (X-curve or user curve, room size, line width, offset, visibility).
// Every change the target curve takes is announced by `targetChanged`, on which the measurement
// windows redraw their graphs.

#include <QPointer>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace quorvel {

class TXCurveSet : public QWidget {
    Q_OBJECT

public:
    explicit TXCurveSet(QWidget* parent = nullptr);
    ~TXCurveSet() override;

    // Texts from the language file.
    void setLables();
    // The offset that applies now, and the visibility.
    void showOffsetVal();
    // Whether the live analyser is in its transfer mode (the transfer offset applies then).
    std::function<bool()> isRtaTransferMode;
    // The window the settings window was opened from when that window draws the target curve
    // with the transfer offset (the transfer-function display); null when opened from the live
    // analyser. While it lives, the offset box shows and edits the transfer offset.
    void SetTransferWindow(QWidget* window);

    QRadioButton* rgXCurve = nullptr;
    QRadioButton* rgUser = nullptr;
    QCheckBox* cbShowOnlyTrace = nullptr;
    QCheckBox* cbVisible = nullptr;
    QGroupBox* rgSeats = nullptr;
    QButtonGroup* seats = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QButtonGroup* widths = nullptr;
    QSpinBox* seOffset = nullptr;
    QLabel* Label1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLabel* StatusBar1 = nullptr;

    void SpeedButton1Click();

signals:
    void targetChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillControls();
    void refreshFileControls();
    bool transferOffsetApplies() const;
    void changed(bool reallyChanged);
    void modeClick();
    bool filling_ = false;
    QPointer<QWidget> transferWindow_;
};

// The program's settings window (null while there is none).
TXCurveSet* XCurveSet();
void SetXCurveSet(TXCurveSet* window);
// Brings the window to the front when shown, shows it otherwise. `transferWindow`: the window
// it is opened from draws the target curve with the transfer offset (see SetTransferWindow).
void ShowXCurveSet(QWidget* transferWindow = nullptr);
void HideXCurveSet();
void UpdateXCurveOffset();

} // namespace quorvel
