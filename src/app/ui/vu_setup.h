#pragma once

// The level meters' settings dialog TVUSetup (a click on the level number): weighting, RMS
// integration time, peak hold time and the absolute-value option, each a choice of fixed values.

#include <QDialog>

#include <cstdint>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;

namespace quorvel {

// One offered value: its caption (language text number and the words before and after it) and
// the value stored in the settings.
struct VUChoice {
    const char* prefix;
    int text;
    std::int32_t value;
};

// The three lists in the order the dialog shows them.
const std::vector<VUChoice>& VUWeightingChoices();
const std::vector<VUChoice>& VURmsTimeChoices();
const std::vector<VUChoice>& VUPeakFallChoices();
// The index of the entry holding `value`, else 0.
int VUChoiceIndex(const std::vector<VUChoice>& list, std::int32_t value);

struct VUSettings {
    std::int32_t FilterModeVU = 1;
    std::int32_t RMSTimeMS = 100;
    std::int32_t PeakFallTime = 10;
    bool ShowAbsVal = true;
};

class TVUSetup : public QDialog {
    Q_OBJECT

public:
    explicit TVUSetup(const VUSettings& current, QWidget* parent = nullptr);
    // What the dialog shows now.
    VUSettings Selected() const;

    QGroupBox* rgFilter = nullptr;
    QGroupBox* rgRms = nullptr;
    QGroupBox* rgPeak = nullptr;
    QButtonGroup* filterButtons = nullptr;
    QButtonGroup* rmsButtons = nullptr;
    QButtonGroup* peakButtons = nullptr;
    QCheckBox* cbAbs = nullptr;

private:
    void updateAbsEnabled();
};

} // namespace quorvel
