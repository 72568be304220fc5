#pragma once

// The generator's sweep set-up: start and stop frequency and the length of one sweep, with four
// stored presets that the user recalls and overwrites.

#include "dsp/signal_generator.h"
#include "mls/sweep_presets.h"

#include <QDialog>

#include <functional>
#include <initializer_list>
#include <string>

class QPushButton;
class QToolButton;
class QWidget;
class QSpinBox;
class QLabel;

namespace quorvel {

class TTBPopupMenu;
class TTBCustomItem;

class TSweepSet final : public QDialog {
    Q_OBJECT
public:
    // `params` are the generator's parameters (start, stop, period, rate); `settingsFile` keeps
    // the presets; `sampleRate` is the program's rate.
    TSweepSet(const TSinus& params, double sampleRate, std::string settingsFile,
              QWidget* parent = nullptr);
    ~TSweepSet() override;

    std::string PresetText(int n) const;
    void ShowPresets();
    // Load item n (1..4): the spin edits take the preset exactly as stored.
    void P21Click(int n);
    // Assign item n (1..4): the preset takes the spin edits.
    void P12Click(int n);
    // OK: the generator's parameters as the dialog sets them.
    TSinus Result() const;
    const TSweepPresets& Presets() const { return presets_; }

    QSpinBox* seStart = nullptr;
    QSpinBox* seStop = nullptr;
    QSpinBox* seLang = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* Preset1 = nullptr;
    QPushButton* Assign1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label6 = nullptr;
    TTBPopupMenu* PresetMenu = nullptr;
    TTBPopupMenu* AssignMenu = nullptr;
    TTBCustomItem* LoadItems[kSweepPresetCount] = {};
    // The value pop-ups beside the three spin edits: usual start and stop frequencies and sweep
    // lengths (items z1..z5, their tags the length in ms).
    TTBPopupMenu* pStart = nullptr;
    TTBPopupMenu* pStop = nullptr;
    TTBPopupMenu* pLang = nullptr;

private:
    QWidget* withValues(QSpinBox* edit, TTBPopupMenu*& menu, const char* name,
                        std::initializer_list<int> values,
                        const std::function<std::string(int)>& caption);
    void seStartChange();
    void seStopChange();
    TSinus params_;
    double sampleRate_;
    std::string settingsFile_;
    TSweepPresets presets_;
};

// The main window's sweep set-up action: shows the dialog on a copy of `params`; true (with
// `params` changed) when it was confirmed.
bool RunSweepSetup(TSinus& params, double sampleRate, const std::string& settingsFile,
                   QWidget* parent);

} // namespace quorvel
