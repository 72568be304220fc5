#pragma once

// The options page (TSetoptions): start mode, language, units and air temperature, file-dialog
// and export options, warnings and a few display switches; and the language choice dialog
// (TSelectLanguage) the page and the first start use. Nothing reaches the settings before Apply.

#include "core/global_settings.h"
#include "core/ui/settings_page.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace quorvel {

// Picks a language file (".qllf"): its name and folder in two panels, a button that opens the
// file dialog, OK and Cancel. The name panel lists every language file of the folder, so that each
// language the program came with can be picked there without the file dialog.
class TSelectLanguage : public QDialog {
    Q_OBJECT

public:
    explicit TSelectLanguage(QWidget* parent = nullptr);
    void SetPath(const std::string& path);
    std::string GetPath() const;
    // The folder button: the file dialog starts at the shown file; a chosen file that exists is
    // shown. Cancelling changes nothing.
    void Panel3Click();

    QComboBox* pFile = nullptr; // the language files of the folder, the shown one selected
    QLabel* pFolder = nullptr;
    QPushButton* Panel3 = nullptr; // the folder button
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;

protected:
    // A new caption widens the dialog to show the whole of it in the title bar.
    void changeEvent(QEvent* event) override;

private:
    std::string folder_;
    std::string file_;
};

// The first start's question for a language file: the dialog at `suggested`, its folder button
// captioned `folderCaption` when one is given (no language is loaded yet); the chosen path, or
// empty when the user cancels.
std::string ChooseLanguageFileDialog(const std::string& caption, const std::string& suggested,
                                     const std::string& folderCaption = {});

class TSetoptions final : public TSettingsPage {
    Q_OBJECT

public:
    explicit TSetoptions(TGlobalSettings& settings, QWidget* parent = nullptr);

    void Start() override { Init(); }
    void Apply() override;
    void Init();
    // t in whole degrees Celsius (negative allowed): shown in the units chosen.
    void ShowTemperature(double t);
    void pChangeLanguageClick();
    // Runs the language dialog; empty when it was cancelled. Tests replace it.
    std::function<std::string(const std::string& current)> chooseLanguage;

    double TemperatureCopy() const { return temperature_; }
    const std::string& LanguagePath() const { return languagePath_; }

    QCheckBox* cbShowInfoOnSave = nullptr;
    QCheckBox* CheckBox13 = nullptr;
    QCheckBox* ShowStatus = nullptr;
    QSpinBox* seJQ = nullptr;
    QCheckBox* cbWindowsHeader = nullptr;
    QGroupBox* RadioGroup5 = nullptr;
    QRadioButton* longshow[3] = {};
    QCheckBox* cbAutofit = nullptr;
    QCheckBox* cbshowze = nullptr;
    QSpinBox* seAOff = nullptr;
    QCheckBox* CheckBox16 = nullptr;
    QCheckBox* CheckBox14 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    QCheckBox* cbEMCalDetail = nullptr;
    QGroupBox* RadioGroup3 = nullptr;
    QRadioButton* units[2] = {};
    QSpinBox* seTemp = nullptr;
    QLabel* lTempUnit = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    QCheckBox* cbStaticGap = nullptr;
    QComboBox* cbstartMode = nullptr;
    QCheckBox* cbLockOtherStart = nullptr;
    QLabel* lLanguage = nullptr;
    QPushButton* pChangeLanguage = nullptr;

private:
    void edited();
    bool usUnits() const;
    void seTempChange();
    void RadioGroup3Click();
    void cbstartModeChange();

    TGlobalSettings& s_;
    bool initialising_ = false;
    std::string languagePath_;
    double temperature_ = 20.0;
    std::vector<QGroupBox*> groups_;
};

SettingsPageFactory OptionsPageFactory(TGlobalSettings& settings);

} // namespace quorvel
