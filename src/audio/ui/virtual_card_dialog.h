#pragma once

// The virtual sound card's own settings window, which the ASIO setup dialog's control-panel
// button opens for it (TfVirtualCard): the device under test's delay, gain and noise, and the
// room it plays into (none, synthesised with a decay time per octave, or a WAV file). The card
// takes the settings for the streams it starts afterwards; they are kept in section "Virtual" of
// the audio settings file. The device's filters are kept as they are.

#include "platform/audio/virtual_device_settings.h"

#include <QDialog>

#include <array>
#include <string>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

class TfVirtualCard final : public QDialog {
    Q_OBJECT

public:
    explicit TfVirtualCard(QWidget* parent = nullptr);
    void Load(const platform::VirtualDeviceSettings& settings);
    // What the controls hold, on top of what was loaded (the filters).
    platform::VirtualDeviceSettings Settings() const;
    void cbRoomChange();

    QLabel* lDelay = nullptr;
    QDoubleSpinBox* seDelay = nullptr;
    QLabel* lGain = nullptr;
    QDoubleSpinBox* seGain = nullptr;
    QLabel* lNoise = nullptr;
    QDoubleSpinBox* seNoise = nullptr;
    QLabel* lRoom = nullptr;
    QComboBox* cbRoom = nullptr;
    QLabel* lRoomFile = nullptr;
    QLineEdit* edRoomFile = nullptr;
    QLabel* lDecay = nullptr;
    std::array<QLabel*, 8> lOctaves{};
    std::array<QDoubleSpinBox*, 8> seDecay{};
    QLabel* lNote = nullptr;
    QPushButton* bbOK = nullptr;
    QPushButton* bbCancel = nullptr;

private:
    platform::VirtualDeviceSettings loaded_;
};

// Lets the ASIO-like layer's control panel of the virtual card open TfVirtualCard, which saves
// what OK takes into `settingsFile`.
void InstallVirtualCardPanel(const std::string& settingsFile);

} // namespace quorvel
