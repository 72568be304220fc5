#pragma once

// The audio settings page (TSetIO): the driver layer (wave, DirectSound, ASIO), the ASIO driver,
// the settings dialog of the chosen layer and a few audio options. While it is shown the page
// owns its own driver objects, made with its own window and the audio settings file; applying
// the page saves the chosen driver's settings and the options (SaveSettings), closing it frees
// the drivers (FreeDrivers). The main window hosts it through CreateAudioSettingsPage.

#include "audio/asio_driver.h"
#include "audio/direct_driver.h"
#include "audio/wave_driver.h"
#include "core/ui/settings_page.h"
#include "platform/messages/window_messages.h"

#include <QPixmap>
#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QPainter;
class QRect;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace quorvel {

class TASIOAssign;

// What the page needs of its host.
struct AudioPageContext {
    std::string settingsFile;                   // "AudioSettings140.ini" in the data folder
    platform::WaveApi* wave = nullptr;          // the wave layer (must outlive the page)
    platform::DirectSoundApi* direct = nullptr; // the looping-buffer layer
    TASIOAssign* assignments = nullptr;         // the program's assignment table, if any
    platform::WindowHandle mainWindow = platform::kNoWindow;
};

class TSetIO final : public QWidget {
    Q_OBJECT

public:
    TSetIO(AudioPageContext context, QWidget* parent = nullptr);
    ~TSetIO() override;

    void Init();
    void SaveSettings();
    void StopDrivers();
    void FreeDrivers();
    void SelectWave();
    void SelectDirectSound();
    void SelectAsio();
    void ApplyModeChoice();
    void ScanAsio();

    // -1 before Init, then 0 wave, 1 DirectSound, 2 ASIO.
    int PageMode() const { return pageMode_; }
    // Whether what the page shows is what is configured (false after an edit).
    bool SetupSaved() const { return setupSaved_; }
    TWaveIO* WaveIO() const { return wave_.get(); }
    TDirectIO* DirectIO() const { return direct_.get(); }
    TASIOIO* AsioIO() const { return asio_.get(); }
    platform::WindowHandle PageWindow() const { return window_; }

    QLabel* pTop = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* cbModeOut = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QPushButton* bbSetup = nullptr;
    QGroupBox* gbAsio = nullptr;
    QLabel* lAsioTreiber = nullptr;
    QComboBox* cbAsioTreiber = nullptr;
    QPushButton* bSetAsio = nullptr;
    QPushButton* bbASIOScan = nullptr;
    QPushButton* pUpdate = nullptr;
    QGroupBox* GroupBox24 = nullptr;
    QGroupBox* GroupBox27 = nullptr;
    QLabel* Label40 = nullptr;
    QSpinBox* SpinEdit17 = nullptr;
    QLabel* lSetTime = nullptr;
    QSpinBox* seSetTime = nullptr;
    QGroupBox* GroupBox17 = nullptr;
    QCheckBox* cbFlipStart = nullptr;
    QGroupBox* gbInputRouting = nullptr;
    QComboBox* cbInputRouting = nullptr;
    QCheckBox* cbFlipMeter = nullptr;
    QPushButton* bbUnlock = nullptr;
    QLabel* pSoundInfo = nullptr;
    QLabel* Panel1 = nullptr;
    // The icons of the three driver layers in the driver list: wave and DirectSound 16 x 16,
    // ASIO 32 x 32 (its middle rows show in a list row).
    QPixmap iWave;
    QPixmap DSound;
    QPixmap IAsio;

    // The driver list's item painting: the scheme's item first, then the entry in the list's
    // colours with its layer's icon before the text.
    void cbModeOutDrawItem(QPainter& painter, int index, const QRect& rect, bool selected) const;

private:
    void cbModeOutChange();
    void cbAsioTreiberChange();
    void bAsioSetClick();
    void bSetupClick();
    void bbASIOScanClick();
    void bbUnlockClick();
    void CheckBox17Click();
    void setAssignmentChannels();
    // An edit: the page and the program-wide flag hold a change not taken over.
    void markChanged();

    AudioPageContext context_;
    platform::WindowHandle window_ = platform::kNoWindow;
    std::unique_ptr<TWaveIO> wave_;
    std::unique_ptr<TDirectIO> direct_;
    std::unique_ptr<TASIOIO> asio_;
    bool initialising_ = false;
    int pageMode_ = -1;
    bool waveAvailable_ = false;
    bool asioAvailable_ = false;
    bool setupSaved_ = true;
    // The device dialogs the drivers ran before the page installed its own.
    WaveSetupDialog previousWaveDialog_;
    DirectSetupDialog previousDirectDialog_;
};

// The page for the main window's settings hosting: created, initialised, ready to show.
std::unique_ptr<TSetIO> CreateAudioSettingsPage(AudioPageContext context,
                                                QWidget* parent = nullptr);

// The audio settings page as the main window hosts its pages (TZORMAT::RegisterSettingsPage):
// its start routine fills the page, its apply routine saves, its close frees the page's drivers.
SettingsPageFactory AudioSettingsPageFactory(AudioPageContext context);

} // namespace quorvel
