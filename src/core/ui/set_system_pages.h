#pragma once

// The sampling page (TSetSampling: synchronisation and time-offset options), the system page
// (TSetSystem: the two thread priorities and what the program runs on) and the time-window page
// (TSetWindows: the ten user time windows and the level choice). Each edits a copy and writes it
// into the settings only in Apply.

#include "core/global_settings.h"
#include "core/ui/settings_page.h"

#include <array>
#include <cstdint>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;

namespace quorvel {

// The length of 32768 samples in microseconds at the sample rate, rounded; nothing for a rate
// at or below 0.
std::optional<std::int32_t> WindowSpanMicroseconds(std::int32_t sampleRate);
// The largest post value of a time window: the span, less pre in sync mode 1.
std::optional<std::int32_t> PostMaximum(std::int32_t sampleRate, std::int32_t syncMode,
                                        std::int32_t pre);
// The largest pre value: 524288 in sync modes 0 and 2, the span less post in sync mode 1.
std::optional<std::int32_t> PreMaximum(std::int32_t sampleRate, std::int32_t syncMode,
                                       std::int32_t post);

class TSetSampling final : public TSettingsPage {
    Q_OBJECT

public:
    explicit TSetSampling(TGlobalSettings& settings, QWidget* parent = nullptr);
    void Start() override { Init(); }
    void Apply() override;
    void Init();

    QCheckBox* cbra = nullptr;
    QGroupBox* RadioGroup4 = nullptr;
    std::array<QRadioButton*, 2> syncMode{};
    QSpinBox* SpinEdit13 = nullptr;
    QCheckBox* Resync = nullptr;
    QSpinBox* rec = nullptr;
    QCheckBox* oFrames = nullptr;
    QSpinBox* SpinEdit14 = nullptr;

private:
    void edited();
    TGlobalSettings& s_;
    bool initialising_ = false;
    std::vector<QGroupBox*> groups_;
};

class TSetSystem final : public TSettingsPage {
    Q_OBJECT

public:
    explicit TSetSystem(TGlobalSettings& settings, QWidget* parent = nullptr);
    void Start() override { Init(); }
    void Apply() override;
    void Init();
    void Label1Click();

    QSpinBox* SpinEdit8 = nullptr;
    QSpinBox* SpinEdit9 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label20 = nullptr;
    QLabel* Label25 = nullptr;
    QGroupBox* gbVersion = nullptr;
    QLabel* Label30 = nullptr;
    QLabel* Label1 = nullptr;

private:
    void edited();
    TGlobalSettings& s_;
    bool initialising_ = false;
    QGroupBox* priorities_ = nullptr;
};

class TSetWindows final : public TSettingsPage {
    Q_OBJECT

public:
    explicit TSetWindows(TGlobalSettings& settings, QWidget* parent = nullptr);
    void Start() override { Init(); }
    void Apply() override;
    void Init();
    // Entry n (3 to 12) of the page's copy of the table takes what is shown, or is shown.
    void StoreShown(int n);
    void ShowEntry(int n);
    const std::array<TUserWindow, kUserWindowCount>& Copy() const { return copy_; }
    int ShownId() const { return shownId_; }

    QSpinBox* seID = nullptr;
    QLineEdit* Edit4 = nullptr;
    QSpinBox* SpinEdit3 = nullptr; // pre
    QSpinBox* SpinEdit2 = nullptr; // post
    QComboBox* cbWinSync = nullptr;
    QLabel* lPre = nullptr;
    QLabel* lPost = nullptr;
    QGroupBox* RadioGroup12 = nullptr;
    std::array<QRadioButton*, 6> levels{};

private:
    void edited();
    void seIDChange();
    void cbWinSyncChange();
    void SpinEdit3Change();
    void SpinEdit2Change();
    void showSyncTexts(int mode);

    TGlobalSettings& s_;
    bool initialising_ = false;
    std::array<TUserWindow, kUserWindowCount> copy_{};
    int shownId_ = 1;
};

SettingsPageFactory SamplingPageFactory(TGlobalSettings& settings);
SettingsPageFactory SystemPageFactory(TGlobalSettings& settings);
SettingsPageFactory TimeWindowPageFactory(TGlobalSettings& settings);

} // namespace quorvel
