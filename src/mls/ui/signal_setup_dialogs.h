#pragma once

// The set-up dialogs of the four measurement signals: white and pink MLS (TsetMlsWhite,
// TSetMLSPink), MIR (TSetMIR) and the sweep (TfSetSweep). Each is filled from its settings object
// (ReadFrom / Prepare), lets the user choose length, averages and a complex-correction file made
// for that length, and on OK writes the choices back (ShowSetup).

#include "mls/signal_settings.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace quorvel {

// Picks a correction file (caption, start folder, sample rate, length of the correction);
// nothing when cancelled. By default the program's file-open dialog of complex corrections.
using CorrectionFilePicker = std::function<std::optional<std::string>(
    const std::string& folder, std::int32_t sampleRate, std::int32_t length)>;
CorrectionFilePicker& SignalSetupFilePicker();

// What the three sequence dialogs share: the length list (entry i: 2^(i+12) samples), the
// averages list (entry i: 2^i), the correction box and the buttons.
class TSignalSetupDialog : public QDialog {
    Q_OBJECT
public:
    TSignalSetupDialog(std::int32_t signal, double sampleRate, int shortenTo, bool pinkRules,
                       QWidget* parent);

    QComboBox* cbSize = nullptr;
    QComboBox* cbWiederholung = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label3 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;

    void UpdateCorrectionBox();
    // Chooses a correction file for the chosen length (BitBtn3).
    void Button1Click();
    std::int32_t ChosenLength() const;
    std::int32_t ChosenAverages() const;
    const std::string& File() const { return file_; }
    std::int32_t DialogCFS() const { return cfs_; }

protected:
    void readCommon(const TSignalSettingsBase& s, bool checkedWhenFileExists);
    std::string file_;
    std::int32_t cfs_ = 0;
    bool userChoice_ = false;
    double sampleRate_;
    int shortenTo_;
    bool pinkRules_;
    QLayout* extraRows_ = nullptr;
};

class TsetMlsWhite final : public TSignalSetupDialog {
    Q_OBJECT
public:
    explicit TsetMlsWhite(double sampleRate, QWidget* parent = nullptr);
    void ReadFrom(const TMLSWhite& s);
    void WriteTo(TMLSWhite& s) const;
};

class TSetMLSPink final : public TSignalSetupDialog {
    Q_OBJECT
public:
    explicit TSetMLSPink(double sampleRate, QWidget* parent = nullptr);
    void ReadFrom(const TmlsPink& s);
    void WriteTo(TmlsPink& s) const;
};

class TSetMIR final : public TSignalSetupDialog {
    Q_OBJECT
public:
    explicit TSetMIR(double sampleRate, QWidget* parent = nullptr);
    void ReadFrom(const TMIR& s);
    void WriteTo(TMIR& s) const;
    QComboBox* cbInfo1 = nullptr; // the length list
    QComboBox* cbInfo2 = nullptr; // window shape
    QCheckBox* cbSync = nullptr;
    QLabel* Label2 = nullptr;
};

class TfSetSweep final : public QDialog {
    Q_OBJECT
public:
    explicit TfSetSweep(QWidget* parent = nullptr);
    void Prepare(const TSweepMess& s, double sampleRate);
    void WriteTo(TSweepMess& s) const;
    void UpdateCorrectionBox();
    void BitBtn3Click();

    QSpinBox* seLow = nullptr;
    QSpinBox* seHigh = nullptr;
    QComboBox* cbSize = nullptr;
    QComboBox* cbSTIFilter = nullptr;
    QComboBox* cbAV = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* cbShort = nullptr;
    QLabel* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;
    QPushButton* BitBtn3 = nullptr;

private:
    std::string file_;
    std::int32_t cfs_ = 0;
    bool userChoice_ = false;
    double sampleRate_ = 48000;
};

// Shows the dialog of the object modally; on OK the choices are written back. The modal result
// (1 OK, 2 cancel).
int ShowSetup(TMLSWhite& s, double sampleRate, QWidget* parent);
int ShowSetup(TmlsPink& s, double sampleRate, QWidget* parent);
int ShowSetup(TMIR& s, double sampleRate, QWidget* parent);
int ShowSetup(TSweepMess& s, double sampleRate, QWidget* parent);
// The dialog of signal `type` (0, 1, 2 or 4) on the program's object; 0 for other types.
int ShowSignalSetup(std::int32_t type, double sampleRate, QWidget* parent);

} // namespace quorvel
