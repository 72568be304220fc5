#pragma once

// The crossover check window: a stay-on-top tool window of the live analyser that shows where
// two measured branches cross, their phase and time difference there, and their group delays.

#include "core/mess_info.h"

#include <QDialog>

#include <optional>
#include <span>
#include <string>

class QGroupBox;
class QLabel;
class QPushButton;

namespace quorvel {

class TAutoCross : public QDialog {
    Q_OBJECT

public:
    explicit TAutoCross(QWidget* parent = nullptr);

    // Runs the check and fills the labels; the crossing frequency, or nothing when the curves do
    // not cross (or cannot be compared), so that no caller takes a missing result for a
    // frequency.
    std::optional<double> CheckCrossover(std::span<const TTracePoint> curve1,
                                         std::span<const TTracePoint> curve2,
                                         const std::string& name2, const std::string& name1,
                                         const TMessInfo& header2, const TMessInfo& header1);
    void Button1Click() { close(); }

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QPushButton* Button1 = nullptr;
};

} // namespace quorvel
