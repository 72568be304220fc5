#pragma once

// The data page (TSetDaten: live-analyser refresh, delay mode, impedance reference, FFT mode and
// the three measurement weight classes) and the evaluation page (TSetAuswertung: X-check lower
// frequency, THD order, the five frequency ranges, phase, overlay and quick-trace options). Every
// edit marks the page unsaved; nothing reaches the settings before Apply.

#include "core/global_settings.h"
#include "core/ui/settings_page.h"

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quorvel {

// The impedance reference a text stands for: a number above 0, else nothing.
std::optional<double> ParseImpedanceReference(const QString& text);

class TSetDaten final : public TSettingsPage {
    Q_OBJECT

public:
    explicit TSetDaten(TGlobalSettings& settings, QWidget* parent = nullptr);
    void Start() override { Init(); }
    void Apply() override;
    void Init();
    // The colour dialog; tests replace it. Returns the chosen colour or nothing.
    std::function<std::optional<std::int32_t>(std::int32_t current)> chooseColour;
    void ChooseWeightColour(int weightClass);
    // Whether the indicator beside the impedance field shows a usable value.
    bool ImpedanceValid() const { return impedanceValid_; }
    std::int32_t WeightColour(int weightClass) const { return colours_[weightClass]; }

    QSpinBox* seMATRate = nullptr;
    QCheckBox* cbMPer = nullptr;
    QCheckBox* cbRMSFull = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* cbPlupf = nullptr;
    QCheckBox* cbLiveDirect = nullptr;
    QLineEdit* edImpR = nullptr;
    QFrame* shImp = nullptr;
    QComboBox* cbFFTMode = nullptr;
    std::array<QPushButton*, 3> pBCol{};    // pB1Col .. pB3Col
    std::array<QSpinBox*, 3> seWeight{};    // SpinEdit20, SpinEdit22, SpinEdit24
    std::array<QSpinBox*, 3> seLineWidth{}; // seStrich, SpinEdit21, SpinEdit23

private:
    void edited();
    void edImpRChange();
    void showColour(int weightClass);

    TGlobalSettings& s_;
    bool initialising_ = false;
    bool impedanceValid_ = false;
    std::array<std::int32_t, 3> colours_{};
    std::vector<QGroupBox*> groups_;
};

class TSetAuswertung final : public TSettingsPage {
    Q_OBJECT

public:
    explicit TSetAuswertung(TGlobalSettings& settings, QWidget* parent = nullptr);
    void Start() override { Init(); }
    void Apply() override;
    void Init();

    QSpinBox* eAutoXLow = nullptr;
    QSpinBox* seTHDOrder = nullptr;
    // Low, mid, high, transfer user range, live-analyser user range: from and to.
    std::array<QSpinBox*, 5> seRangeLow{};
    std::array<QSpinBox*, 5> seRangeHigh{};
    QCheckBox* cbACIQ = nullptr;
    QCheckBox* cbACIBW = nullptr;
    QCheckBox* cbACIO = nullptr;
    QCheckBox* cbUWP = nullptr;
    QCheckBox* cbShowPhaseWrap = nullptr;
    QCheckBox* cbShowOverlay = nullptr;
    QCheckBox* cbQTEdit = nullptr;
    QCheckBox* cbShowQTDelay = nullptr;
    QCheckBox* cbShowCohGlobal = nullptr;

private:
    void edited();

    TGlobalSettings& s_;
    bool initialising_ = false;
    std::vector<QGroupBox*> groups_;
};

SettingsPageFactory DataPageFactory(TGlobalSettings& settings);
SettingsPageFactory EvaluationPageFactory(TGlobalSettings& settings);

} // namespace quorvel
