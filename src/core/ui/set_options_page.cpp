/*
 * Lets the user pick a language file and edit the general options. On the options page, Init loads
 * the settings into the controls while initialising_ is on, edits mark the page through edited,
 * and Apply writes the controls back. Two values have a page copy beside their controls: the
 * language path, which Apply stores once the file has loaded, and the temperature, kept in °C
 * whichever unit is shown. The language dialog holds folder and file name apart: the list changes
 * the name, the file dialog changes both through SetPath, and GetPath joins them.
 */
#include "core/ui/set_options_page.h"

#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "core/ui/qt_message_box.h"
#include "core/ui/small_dialogs.h"
#include "platform/qt/window_caption.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>
#include <QVBoxLayout>

#include <cctype>
#include <cmath>
#include <filesystem>

namespace quorvel {

namespace {

// The temperature range of the page in °C; the °F range is its conversion. Below freezing is a
// usual outdoor temperature and is kept as it is.
constexpr int kMinCelsius = -30;
// In °F the limits become -22 and 131, so both units cover the same span.
constexpr int kMaxCelsius = 55;

// Rounds to the whole degrees a spin box can show: 21 °C is 69.8 °F and gives 70.
int toFahrenheit(double c) {
    return static_cast<int>(std::lround(c * 1.8 + 32.0));
}

// Start modes in list order: text and stored value.
struct StartMode {
    int text;
    const char* fallback;
    int value;
};
// The stored value does not follow the row: 3 stands in the second one. It travels as the item's
// data, so a change of order here leaves stored settings valid, except that the first row also
// serves for an unknown stored value.
constexpr StartMode kStartModes[] = {
    {961, "No window", 0}, {959, "Live analyser", 3}, {960, "MLS window", 1}};

// The box has no caption yet. Init sets it from its list of captions, where a new box needs an
// entry as well.
QCheckBox* check(QWidget* parent, QLayout* layout) {
    auto* box = new QCheckBox(parent);
    layout->addWidget(box);
    return box;
}

} // namespace

// ---- language choice --------------------------------------------------------------------------

TSelectLanguage::TSelectLanguage(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* layout = new QVBoxLayout(this);
    pFile = new QComboBox(this);
    pFile->setMinimumWidth(320);
    layout->addWidget(pFile);
    pFolder = new QLabel(this);
    pFolder->setFrameShape(QFrame::Panel);
    pFolder->setFrameShadow(QFrame::Sunken);
    pFolder->setMinimumWidth(320);
    layout->addWidget(pFolder);
    // Keeps file_ in step while the user picks from the list. An empty name, as a list without a
    // current entry reports, leaves the last one standing.
    connect(pFile, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        if (!name.isEmpty()) file_ = name.toStdString();
    });
    auto* buttons = new QHBoxLayout;
    // At the first start no language is loaded yet: the buttons keep their own captions.
    const bool texts = LanguageTextCount() > 1123;
    // 1123 is the highest text number used for these buttons, so the count check covers 830 and
    // 408 too.
    Panel3 = new QPushButton(texts ? PageText(1123, "Folder...") : QString("Folder..."), this);
    bOK = new QPushButton(texts ? PageText(830, "OK") : QString("OK"), this);
    bCancel = new QPushButton(texts ? PageText(408, "Cancel") : QString("Cancel"), this);
    buttons->addWidget(Panel3);
    buttons->addStretch(1);
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    layout->addLayout(buttons);
    bOK->setDefault(true);
    connect(Panel3, &QPushButton::clicked, this, [this] { Panel3Click(); });
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    // The second button cancels: the choice made in the dialog is dropped.
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    ApplySchemeColors(*this, false);
}

// Splits the path and lists its folder: "lang/english.qllf" gives the folder "lang" and the
// selected entry "english.qllf". It has to run before the dialog is shown, as the constructor
// leaves the list empty.
void TSelectLanguage::SetPath(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string file = p.filename().string();
    folder_ = p.parent_path().string();
    // Every language file of the folder, by name; the given one stays first when it is not there.
    QStringList names;
    // With the error code, a folder that cannot be opened does not throw: the loop runs over
    // nothing and a given name becomes the one entry.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(p.parent_path(), error)) {
        std::string ext = entry.path().extension().string();
        // tolower is undefined for negative values, which a plain char above 127 can be, hence the
        // cast. Lower case lets .QLLF count as well.
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".qllf" && entry.is_regular_file(error))
            names << QString::fromStdString(entry.path().filename().string());
    }
    names.sort(Qt::CaseInsensitive);
    const QString shown = QString::fromStdString(file);
    if (!shown.isEmpty() && !names.contains(shown)) names.prepend(shown);
    // Clearing and filling would report passing names to the handler in the constructor. They are
    // held back, and file_ is set directly below.
    pFile->blockSignals(true);
    pFile->clear();
    pFile->addItems(names);
    // An empty name is not in the list: indexOf gives -1 and nothing is selected.
    pFile->setCurrentIndex(static_cast<int>(names.indexOf(shown)));
    pFile->blockSignals(false);
    file_ = file;
    pFolder->setText(QString::fromStdString(folder_));
}

// The title is set after construction by the code that opens the dialog, so the width is fitted
// when the change arrives.
void TSelectLanguage::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange) platform::WidenForCaption(*this);
}

// Does not check that the file exists; SetPath may have listed a name the folder does not contain.
std::string TSelectLanguage::GetPath() const {
    return folder_ + "/" + file_;
}

void TSelectLanguage::Panel3Click() {
    // The dialog stays up while the file dialog runs: hiding it would end its modal run as a
    // cancel. The file dialog belongs to it and stays on top, so that it opens in front of it and
    // of the splash.
    QFileDialog dialog(this, windowTitle(), QString::fromStdString(GetPath()),
                       windowTitle() + " (*.qllf *.QLLF)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setDefaultSuffix(QStringLiteral("qllf"));
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString chosen = dialog.selectedFiles().constFirst();
    // Going through SetPath moves folder, list and selection together, so the list then offers the
    // other language files beside the chosen one.
    if (QFileInfo::exists(chosen)) SetPath(chosen.toStdString());
}

// Runs the dialog modally and returns the full path, or an empty string when it is cancelled. An
// empty folderCaption keeps the button text the constructor chose.
std::string ChooseLanguageFileDialog(const std::string& caption, const std::string& suggested,
                                     const std::string& folderCaption) {
    TSelectLanguage dialog;
    dialog.setWindowTitle(QString::fromStdString(caption));
    if (!folderCaption.empty()) dialog.Panel3->setText(QString::fromStdString(folderCaption));
    dialog.SetPath(suggested);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.GetPath();
}

// ---- options page ----------------------------------------------------------------------------

TSetoptions::TSetoptions(TGlobalSettings& settings, QWidget* parent)
    : TSettingsPage(parent), s_(settings) {
    auto* page = new QVBoxLayout(this);
    page->addWidget(MakePageTitle(this, 101, "Options"));
    auto* grid = new QGridLayout;
    page->addLayout(grid);
    page->addStretch(1);
    // Notes the box in groups_ as well. Init titles the groups by their index there, so the order
    // of these calls has to match its list.
    auto group = [&](int row, int column) {
        auto* g = new QGroupBox(this);
        auto* l = new QVBoxLayout(g);
        l->setSpacing(2);
        grid->addWidget(g, row, column);
        groups_.push_back(g);
        return std::pair{g, l};
    };

    auto [general, gl] = group(0, 0); // 931
    cbShowInfoOnSave = check(general, gl);
    CheckBox13 = check(general, gl);
    ShowStatus = check(general, gl);
    cbWindowsHeader = check(general, gl);
    cbAutofit = check(general, gl);
    cbshowze = check(general, gl);
    CheckBox14 = check(general, gl);
    CheckBox1 = check(general, gl);
    CheckBox2 = check(general, gl);
    CheckBox4 = check(general, gl);
    CheckBox8 = check(general, gl);
    cbEMCalDetail = check(general, gl);
    CheckBox7 = check(general, gl);

    auto [display, dl] = group(0, 1); // 93
    // Radio buttons with the same parent exclude one another. Each set therefore gets a box of its
    // own as parent and needs no separate button group.
    RadioGroup5 = new QGroupBox(display);
    auto* r5 = new QVBoxLayout(RadioGroup5);
    for (QRadioButton*& r : longshow) {
        r = new QRadioButton(RadioGroup5);
        r5->addWidget(r);
    }
    dl->addWidget(RadioGroup5);
    cbStaticGap = check(display, dl);
    auto* jpeg = new QHBoxLayout;
    seJQ = new QSpinBox(display);
    seJQ->setRange(1, 100);
    jpeg->addWidget(new QLabel("JPEG %", display));
    jpeg->addWidget(seJQ);
    dl->addLayout(jpeg);

    auto [ascii, al] = group(1, 0); // 843
    auto* offset = new QHBoxLayout;
    seAOff = new QSpinBox(ascii);
    seAOff->setRange(-20, 120);
    offset->addWidget(new QLabel(PageText(158, "Offset"), ascii));
    offset->addWidget(seAOff);
    al->addLayout(offset);
    CheckBox16 = check(ascii, al);

    auto [climate, cl] = group(1, 1); // 91
    RadioGroup3 = new QGroupBox(climate);
    auto* r3 = new QVBoxLayout(RadioGroup3);
    units[0] = new QRadioButton(QString::fromUtf8("ISO   (m,°C)"), RadioGroup3);
    units[1] = new QRadioButton(QString::fromUtf8("USA  (ft,°F)"), RadioGroup3);
    r3->addWidget(units[0]);
    r3->addWidget(units[1]);
    cl->addWidget(RadioGroup3);
    auto* temp = new QHBoxLayout;
    seTemp = new QSpinBox(climate);
    lTempUnit = new QLabel(climate);
    temp->addWidget(seTemp);
    temp->addWidget(lTempUnit);
    cl->addLayout(temp);

    auto [start, sl] = group(2, 0); // 966
    cbstartMode = new QComboBox(start);
    sl->addWidget(cbstartMode);
    cbLockOtherStart = check(start, sl);

    auto [language, ll] = group(2, 1); // 740
    lLanguage = new QLabel(language);
    lLanguage->setWordWrap(true);
    pChangeLanguage = new QPushButton(language);
    ll->addWidget(lLanguage);
    ll->addWidget(pChangeLanguage);

    // Every edit is a change the user may want to keep: closing asks before it is lost.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::toggled, this, [this] { edited(); });
    for (QRadioButton* r : longshow)
        connect(r, &QRadioButton::toggled, this, [this] { edited(); });
    // seTemp is left out: its change also has to reach the page's °C copy, so it has a handler of
    // its own.
    for (QSpinBox* box : {seJQ, seAOff})
        connect(box, &QSpinBox::valueChanged, this, [this] { edited(); });
    connect(seTemp, &QSpinBox::valueChanged, this, [this] { seTempChange(); });
    // Watching one of the two buttons is enough: they exclude each other, so this one toggles
    // whichever is chosen. Connecting both would run the handler twice for one switch.
    connect(units[0], &QRadioButton::toggled, this, [this] { RadioGroup3Click(); });
    connect(cbstartMode, &QComboBox::currentIndexChanged, this, [this] { cbstartModeChange(); });
    connect(pChangeLanguage, &QPushButton::clicked, this, [this] { pChangeLanguageClick(); });
    chooseLanguage = [this](const std::string& current) {
        TSelectLanguage dialog(this);
        dialog.setWindowTitle(PageText(740, "Language"));
        dialog.SetPath(current);
        return dialog.exec() == QDialog::Accepted ? dialog.GetPath() : std::string();
    };
}

void TSetoptions::edited() {
    if (!initialising_) MarkChanged();
}

bool TSetoptions::usUnits() const {
    return units[1]->isChecked();
}

// Can run again to take the page back to the stored settings; the page's unsaved edits are lost.
void TSetoptions::Init() {
    initialising_ = true;
    languagePath_ = s_.Allgemein.Sprache;
    const std::pair<int, const char*> groupTexts[] = {{931, "General"},      {93, "Display"},
                                                      {843, "ASCII export"}, {91, "Temperature"},
                                                      {966, "Start"},        {740, "Language"}};
    for (std::size_t i = 0; i < groups_.size(); ++i)
        groups_[i]->setTitle(PageText(groupTexts[i].first, groupTexts[i].second));
    // Matched by pointer, so the order is free here, unlike that of the group titles above.
    const std::pair<QCheckBox*, int> captions[] = {
        {cbShowInfoOnSave, 670}, {CheckBox13, 570}, {ShowStatus, 510},  {cbWindowsHeader, 146},
        {cbAutofit, 357},        {cbshowze, 324},   {CheckBox16, 143},  {CheckBox14, 247},
        {CheckBox1, 141},        {CheckBox2, 2980}, {CheckBox4, 144},   {CheckBox8, 97},
        {cbEMCalDetail, 360},    {CheckBox7, 596},  {cbStaticGap, 738}, {cbLockOtherStart, 962}};
    for (const auto& [box, text] : captions)
        box->setText(PageText(text));
    RadioGroup5->setTitle(PageText(531));
    for (int i = 0; i < 3; ++i)
        longshow[i]->setText(PageText(532 + i));
    RadioGroup3->setTitle(PageText(92, "Units"));
    pChangeLanguage->setText(PageText(710, "Change"));

    cbShowInfoOnSave->setChecked(s_.Messung.ShowInfoOnSave);
    CheckBox13->setChecked(s_.Gitter.Immer0db);
    ShowStatus->setChecked(s_.Reg.StatusAn);
    seJQ->setValue(s_.Anzeige.JPEG);
    cbWindowsHeader->setChecked(s_.Allgemein.Kopfzeile);
    // The number is used as an index, so a stored value outside 0 to 2 goes to the nearer end: 5
    // selects the last button, -1 the first.
    longshow[std::clamp(s_.Reg.Longshow, 0, 2)]->setChecked(true);
    cbAutofit->setChecked(s_.Reg.Autofit);
    cbshowze->setChecked(s_.Reg.ShowZe);
    // Without PeakSync the box cannot be changed but still shows the stored value, which Apply
    // writes back as it is.
    cbshowze->setEnabled(s_.Reg.PeakSync);
    seAOff->setValue(s_.Reg.ASCII1);
    CheckBox16->setChecked(s_.Reg.ASCII2);
    CheckBox14->setChecked(s_.Reg.OPromt);
    CheckBox1->setChecked(s_.Reg.QDELAY);
    CheckBox2->setChecked(s_.Reg.AveragesReset);
    CheckBox4->setChecked(s_.Reg.ALGS);
    CheckBox8->setChecked(s_.Reg.WCAL);
    cbEMCalDetail->setChecked(s_.Reg.WDR);
    // Comes before the temperature because ShowTemperature asks these buttons for the unit. If the
    // first button toggles here, RadioGroup3Click runs at once with the earlier temperature_; the
    // next two lines replace what it showed.
    units[s_.Reg.ISO ? 0 : 1]->setChecked(true);
    temperature_ = std::round(GetTemperature());
    ShowTemperature(temperature_);
    CheckBox7->setChecked(s_.Anzeige.Name);
    cbStaticGap->setChecked(s_.Anzeige.StaticGap);
    lLanguage->setText(QString::fromStdString(languagePath_));

    // Emptied first, or a second Init would list the modes twice. An unknown stored mode falls
    // back to the first row, which stores 0.
    cbstartMode->clear();
    int selected = 0;
    for (std::size_t i = 0; i < std::size(kStartModes); ++i) {
        cbstartMode->addItem(PageText(kStartModes[i].text, kStartModes[i].fallback),
                             kStartModes[i].value);
        if (kStartModes[i].value == s_.Allgemein.StartUp) selected = static_cast<int>(i);
    }
    cbstartMode->setCurrentIndex(selected);
    cbLockOtherStart->setChecked(s_.Allgemein.EnableOtherM);
    // Repeated here from cbstartModeChange, since no signal comes when the index stays the same.
    cbLockOtherStart->setEnabled(cbstartMode->currentData().toInt() != 0);

    SetupSaved = true;
    initialising_ = false;
    ApplySchemeColors(*this, true);
}

// Takes °C whichever unit is shown, and converts for display alone.
void TSetoptions::ShowTemperature(double t) {
    const bool us = usUnits();
    // Init calls this in the middle of loading, so the earlier state is put back at the end
    // instead of plain false.
    const bool wasInitialising = initialising_;
    // Showing a value is no edit: the page copy stays what it is.
    initialising_ = true;
    // Setting the range can move the value by itself. On a switch from 70 °F to °C the new range
    // cuts 70 to 55, and without the flag seTempChange would take that as 55 °C.
    if (us) {
        seTemp->setRange(toFahrenheit(kMinCelsius), toFahrenheit(kMaxCelsius));
        seTemp->setValue(toFahrenheit(t));
    } else {
        seTemp->setRange(kMinCelsius, kMaxCelsius);
        seTemp->setValue(static_cast<int>(std::lround(t)));
    }
    lTempUnit->setText(QString::fromUtf8(us ? "°F" : "°C"));
    initialising_ = wasInitialising;
}

// Keeps the unrounded conversion: 70 °F becomes 38 * 5 / 9 = 21.11 °C.
void TSetoptions::seTempChange() {
    if (initialising_) return;
    const double v = seTemp->value();
    temperature_ = usUnits() ? (v - 32.0) * 5.0 / 9.0 : v;
    MarkChanged();
}

// Changes what is shown and leaves temperature_ alone, so switching to and fro does not let
// rounding errors grow.
void TSetoptions::RadioGroup3Click() {
    ShowTemperature(std::round(temperature_));
    edited();
}

// Also runs while Init refills the list. With no current entry the data is invalid and toInt gives
// 0, which disables the box until a row is selected.
void TSetoptions::cbstartModeChange() {
    edited();
    cbLockOtherStart->setEnabled(cbstartMode->currentData().toInt() != 0);
}

// Takes the path into the page's copy; the file itself is loaded in Apply. Choosing the same path
// again is no edit.
void TSetoptions::pChangeLanguageClick() {
    if (!chooseLanguage) return;
    const std::string chosen = chooseLanguage(languagePath_);
    if (chosen.empty()) return; // cancelled: the page keeps its path
    if (chosen != languagePath_) {
        languagePath_ = chosen;
        edited();
    }
    lLanguage->setText(QString::fromStdString(languagePath_));
}

// The temperature and the language can fail. Each failure is reported in a message box and does
// not stop the rest, so the values further down are still written.
void TSetoptions::Apply() {
    s_.Messung.ShowInfoOnSave = cbShowInfoOnSave->isChecked();
    s_.Reg.StatusAn = ShowStatus->isChecked();
    s_.Anzeige.JPEG = seJQ->value();
    s_.Reg.Autofit = cbAutofit->isChecked();
    for (int i = 0; i < 3; ++i)
        if (longshow[i]->isChecked()) s_.Reg.Longshow = i;
    s_.Reg.ASCII1 = seAOff->value();
    s_.Reg.ASCII2 = CheckBox16->isChecked();
    s_.Reg.OPromt = CheckBox14->isChecked();
    s_.Reg.ShowZe = cbshowze->isChecked();
    s_.Allgemein.Kopfzeile = cbWindowsHeader->isChecked();
    s_.Reg.QDELAY = CheckBox1->isChecked();
    s_.Reg.AveragesReset = CheckBox2->isChecked();
    s_.Reg.ALGS = CheckBox4->isChecked();
    s_.Reg.WCAL = CheckBox8->isChecked();
    s_.Reg.WDR = cbEMCalDetail->isChecked();
    try {
        // Stored ahead of the temperature, so the chosen unit stands even when SetTemperature
        // throws.
        s_.Reg.ISO = !usUnits();
        const double shown = seTemp->value();
        // Converts the number in the box, not temperature_: 68 °F gives 36 * 5 / 9 = 20 °C.
        const double celsius = usUnits() ? (shown - 32.0) * 5.0 / 9.0 : shown;
        SetTemperature(celsius);
        // Read back after the call, so that the settings hold the temperature then in force. An
        // exception from the setter skips this line and the stored value stays.
        s_.Reg.Temperatur = GetTemperature();
    } catch (...) {
        MessageBoxRequest box;
        box.text = LanguageText(85);
        box.icon = MessageIcon::Information;
        ShowMessageBox(box);
    }
    // A new language is taken only when its file loads; otherwise the program keeps the one it
    // has, and the stored path stays the one that works.
    if (languagePath_ != s_.Allgemein.Sprache) {
        if (LoadLanguageFile(languagePath_) != kLanguageNone) {
            s_.Allgemein.Sprache = languagePath_;
        } else {
            ReportError("Language file not loaded: " + languagePath_);
            MessageBoxRequest box;
            box.text = PageText(1660, "The language file could not be loaded:").toStdString() +
                       "\r" + languagePath_;
            box.icon = MessageIcon::Warning;
            ShowMessageBox(box);
            // Back to the working path, so that the next Apply does not try the same file and
            // report it again.
            languagePath_ = s_.Allgemein.Sprache;
        }
    }
    s_.Anzeige.Name = CheckBox7->isChecked();
    s_.Gitter.Immer0db = CheckBox13->isChecked();
    s_.Anzeige.StaticGap = cbStaticGap->isChecked();
    // The item's data is stored, not its row: the second row gives 3.
    s_.Allgemein.StartUp = cbstartMode->currentData().toInt();
    s_.Allgemein.EnableOtherM = cbLockOtherStart->isChecked();
}

// The page is made when the factory is called. Factory and page both refer to `settings`, which
// has to outlive them.
SettingsPageFactory OptionsPageFactory(TGlobalSettings& settings) {
    return [&settings](QWidget* parent) -> std::unique_ptr<TSettingsPage> {
        return std::make_unique<TSetoptions>(settings, parent);
    };
}

} // namespace quorvel
