#pragma once

// The raw WAVE loader ("Dirty Wav Loader"): reads 2^k 16-bit PCM samples of one channel of a
// WAVE file from an offset, as the MLS window's record.

#include "mls/raw_wave.h"

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QGroupBox;

namespace quorvel {

class TDirtyLoad final : public QDialog {
    Q_OBJECT
public:
    explicit TDirtyLoad(QWidget* parent = nullptr);
    // Reads the file's format; false when it is no WAVE file.
    bool Open(const std::string& path);
    void SpinEdit1Change();
    // Reads the samples; false (a box says why) for a non-PCM or non-16-bit file.
    bool LoadSamples();
    const std::vector<double>& Samples() const { return samples_; }
    const TRawWaveInfo& Info() const { return info_; }

    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* Channel1 = nullptr;
    QRadioButton* Channel2 = nullptr;
    QSpinBox* SpinEdit1 = nullptr; // the length exponent
    QSpinBox* SpinEdit2 = nullptr; // the offset
    QLabel* Label1 = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

private:
    std::string path_;
    TRawWaveInfo info_;
    std::vector<double> samples_;
};

} // namespace quorvel
