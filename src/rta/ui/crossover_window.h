#pragma once

// The crossover check's window: where the live transfer function and a stored one cross, their
// phase and time difference there, and the group delay of each (dsp/crossover_check.h).

#include "dsp/crossover_check.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

namespace quorvel {

class TAutoCross : public QDialog {
    Q_OBJECT

public:
    explicit TAutoCross(QWidget* parent = nullptr);

    // Runs the check and shows its texts; the crossing frequency, or -100 without one.
    double CheckCrossover(const CrossoverCurve& curve1, const CrossoverCurve& curve2,
                          double startFrequency);
    const CrossoverResult& Result() const { return result_; }

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* Button1 = nullptr;

private:
    CrossoverResult result_;
};

} // namespace quorvel
