#pragma once

// The trace analyser's settings dialog `TTATSet`: the level below the peak, the range evaluated,
// the search direction, whether the tool stays active, and the colour and width of its marks.
// The live analyser and the transfer-function window both open it on the program's stored
// settings.

#include "dsp/trace_analyser.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QSpinBox;

namespace quorvel {

// The program's stored analyser settings (section "TAT"), and their store after an OK.
TATSettings StoredTraceAnalyserSettings();
void StoreTraceAnalyserSettings(const TATSettings& settings);

class TTATSet : public QDialog {
    Q_OBJECT

public:
    TTATSet(const TATSettings& settings, QWidget* parent = nullptr);
    // The settings as the controls show them (what OK stores).
    TATSettings Settings() const;

    QGroupBox* RadioGroup1 = nullptr; // the level
    QButtonGroup* levels = nullptr;
    QSpinBox* SpinEdit1 = nullptr;    // the user level
    QGroupBox* RadioGroup2 = nullptr; // the range evaluated
    QButtonGroup* ranges = nullptr;
    QGroupBox* RadioGroup3 = nullptr; // the search direction
    QButtonGroup* starts = nullptr;
    QGroupBox* GroupBox1 = nullptr; // options
    QCheckBox* CheckBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr; // the marks' colour and width
    QPushButton* Button1 = nullptr; // colour
    QSpinBox* SpinEdit2 = nullptr;  // pen width
    QPushButton* BitBtn1 = nullptr; // OK
    QPushButton* BitBtn2 = nullptr; // cancel

private:
    TATSettings settings_;
};

} // namespace quorvel
