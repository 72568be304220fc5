#pragma once

// The device dialogs of the wave driver ("WAVE SETUP", TFSetWave) and of the DirectSound driver
// ("DIRECT SOUND SETUP", TFSetDirect): input and output device, resolutions, extensible format
// per direction, buffer lengths in milliseconds and the sample rates the driver's format test
// accepts for the chosen pair; the DirectSound dialog also offers to avoid the full-duplex start.
// Both share one layout (TDeviceSetupForm); each has its own refresh rules. The ASIO crash
// notice form (TASIOCrash) is here too.
//
// InstallAudioSetupDialogs lets the drivers' ShowSetupDialog run these dialogs modally.

#include "audio/direct_driver.h"
#include "audio/wave_driver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>

#include <optional>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace quorvel {

// A language text, or `fallback` when the language has none.
QString AudioText(int id, const char* fallback = "");

class TDeviceSetupForm : public QDialog {
    Q_OBJECT

public:
    // The sample-rate entry's rate in Hz (0 when none is selected).
    std::int32_t SelectedRate() const;
    // The resolution of the checked radio button of a direction, else `fallback`.
    std::int32_t CheckedBits(bool input, std::int32_t fallback) const;

    QGroupBox* GroupBox1 = nullptr;
    QComboBox* cbInput = nullptr;
    QRadioButton* RadioButton1 = nullptr; // input 16 bit
    QRadioButton* RadioButton2 = nullptr; // 24
    QRadioButton* RadioButton3 = nullptr; // 32
    QCheckBox* CheckBox1 = nullptr;       // extensible input
    QLabel* Label1 = nullptr;
    QSpinBox* seLIn = nullptr;
    QToolButton* popIn = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QComboBox* cbOutput = nullptr;
    QRadioButton* RadioButton4 = nullptr;
    QRadioButton* RadioButton5 = nullptr;
    QRadioButton* RadioButton6 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QLabel* Label2 = nullptr;
    QSpinBox* seLout = nullptr;
    QToolButton* popOut = nullptr;
    QLabel* lSR = nullptr;
    QComboBox* cbSampleRate = nullptr;
    QPushButton* bbOk = nullptr;
    QPushButton* bbCancel = nullptr;

protected:
    // `popupTimes`: the entries of both buffer-length popups, in ms.
    TDeviceSetupForm(QWidget* parent, const std::vector<int>& popupTimes, int initialMs);
    void setCaptionTexts(const QString& inputGroup, const QString& checkBoxes,
                         const QString& cancel, const QString& ok, const QString& outputGroup);
    // Adds the rate entry ("44.1" or "48" and text 757).
    void addRate(std::int32_t rate);
    // Enables the radio buttons by the packed format flags and checks the wanted ones again.
    void applyFormatFlags(std::int32_t flags, std::int32_t wantedIn, std::int32_t wantedOut);
    // The device lists and the extensible-format boxes from the driver.
    template <class Driver>
    void fillFrom(const Driver& driver) {
        cbInput->clear();
        cbOutput->clear();
        for (std::int32_t i = 0; i < driver.InputDeviceCount(); ++i)
            cbInput->addItem(QString::fromStdString(driver.InputDeviceName(i)));
        for (std::int32_t i = 0; i < driver.OutputDeviceCount(); ++i)
            cbOutput->addItem(QString::fromStdString(driver.OutputDeviceName(i)));
        CheckBox1->setChecked(driver.GetExtendedIn());
        CheckBox2->setChecked(driver.GetExtendedOut());
    }
    // The spin edits from buffer lengths in frames at the selected rate.
    void showBufferLengths(std::int32_t inputFrames, std::int32_t outputFrames);
    QWidget* extraArea = nullptr; // where a dialog adds its own controls
    bool busy_ = false;
};

class TFSetWave final : public TDeviceSetupForm {
    Q_OBJECT

public:
    explicit TFSetWave(QWidget* parent = nullptr);
    void SetCaptions(const WaveSetupCaptions& captions);
    void Init(std::int32_t inputIndex, TWaveIO& driver, std::int32_t outputIndex);
    bool Refresh();
    // What OK hands back.
    WaveSetupChoice Choice() const;

private:
    void cbInput1Change();
    TWaveIO* driver_ = nullptr;
    int lastInput_ = -1;
    int lastOutput_ = -1;
};

class TFSetDirect final : public TDeviceSetupForm {
    Q_OBJECT

public:
    explicit TFSetDirect(QWidget* parent = nullptr);
    void SetCaptions(const DirectSetupCaptions& captions);
    void Init(std::int32_t inputIndex, TDirectIO& driver, std::int32_t outputIndex);
    void Refresh();
    DirectSetupChoice Choice() const;

    QGroupBox* GroupBox3 = nullptr;
    QCheckBox* cbNoFD = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;

private:
    TDirectIO* driver_ = nullptr;
};

// The ASIO crash notice: its labels carry the language texts of the crash message.
class TASIOCrash final : public QDialog {
    Q_OBJECT

public:
    explicit TASIOCrash(QWidget* parent = nullptr);
    QPushButton* Button1 = nullptr;
    std::vector<QLabel*> Labels; // Label1 .. Label11
};

// Lets TWaveIO::ShowSetupDialog and TDirectIO::ShowSetupDialog run the dialogs (modal, over
// `parent`).
void InstallAudioSetupDialogs(QWidget* parent);

} // namespace quorvel
