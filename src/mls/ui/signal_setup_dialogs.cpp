/*
 * Takes a signal's settings object through a modal dialog: the values are copied into the widgets,
 * the user edits them, and they are copied back only after OK. While a dialog is open its state is
 * the widgets plus three members: the correction file, the length it was chosen for (cfs_) and
 * whether the user wants it used (userChoice_). UpdateCorrectionBox derives the "use" box from
 * these, so it has to run after a change of length or file. The constructors build the widgets
 * without settings, so ReadFrom or Prepare must come before exec. The sweep dialog follows the
 * same scheme as the sequence dialogs without sharing their base class.
 */
#include "mls/ui/signal_setup_dialogs.h"

#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/ui/clamping_spin_box.h"
#include "core/ui/help_window.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/canvas.h"
#include "platform/paths.h"
#include "traces/trace_environment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>
#include <utility>

namespace quorvel {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QString lt(int n) {
    return qs(LanguageText(n));
}

std::string modeName(std::int32_t type) {
    std::string name;
    MeasurementModeName(type, name);
    return name;
}

// An empty name counts as no file and is not passed to the platform call.
bool fileExists(const std::string& path) {
    return !path.empty() && platform::FileExists(path);
}

// Finds the list entry for a power of two by rounding log2(value) - offset. A length of 16384 with
// offset 12 gives 14 - 12 = entry 2. Values between two powers go to the nearer exponent, values
// outside the list go to its first or last entry, and zero, negative or NaN values give entry 0,
// since their logarithm is unusable.
int log2Entry(double value, double offset, int count) {
    if (!(value > 0)) return 0;
    const int e = static_cast<int>(std::lround(std::log2(value) - offset));
    return std::clamp(e, 0, count - 1);
}

// Scheme colours 23/24 for the form and 25/26 for its lists, their faces and opened rows
// included, while the scheme is in use.
void applyColours(QWidget& form) {
    ApplySchemeColors(form, true);
}

// Loading again starts beside the current file; with no file, or one that no longer exists, it
// starts in the stored LastCalDir.
std::string startFolder(const std::string& file) {
    if (fileExists(file)) return platform::ExtractFileDir(file);
    return GlobalSettings().Dateien.LastCalDir;
}

// The complex-correction group of the sweep and noise dialogs: the file, "use" and "load".
struct CorrectionBox {
    QGroupBox* group;
    QLabel* file;
    QCheckBox* use;
    QPushButton* load;
};
// The widgets belong to the group and the group to the dialog, so Qt deletes them; the returned
// struct only carries the pointers for the caller to store in its own members.
CorrectionBox addCorrectionBox(QDialog& dialog, QVBoxLayout& layout) {
    CorrectionBox c{};
    c.group = new QGroupBox(lt(734), &dialog);
    auto* box = new QVBoxLayout(c.group);
    c.file = new QLabel(c.group);
    c.file->setObjectName(QStringLiteral("Panel1"));
    c.file->setFrameShape(QFrame::Panel);
    c.file->setFrameShadow(QFrame::Sunken);
    box->addWidget(c.file);
    auto* row = new QHBoxLayout;
    c.use = new QCheckBox(lt(288), c.group);
    c.use->setObjectName(QStringLiteral("CheckBox1"));
    c.load = new QPushButton(lt(578), c.group);
    c.load->setObjectName(QStringLiteral("BitBtn3"));
    row->addWidget(c.use);
    row->addStretch(1);
    row->addWidget(c.load);
    box->addLayout(row);
    layout.addWidget(c.group);
    return c;
}

// OK (the default) and Cancel at the right of a row.
std::pair<QPushButton*, QPushButton*> addOkCancel(QDialog& dialog, QVBoxLayout& layout,
                                                  const char* okName, const char* cancelName) {
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(lt(295), &dialog);
    ok->setObjectName(QString::fromLatin1(okName));
    ok->setDefault(true);
    auto* cancel = new QPushButton(lt(408), &dialog);
    cancel->setObjectName(QString::fromLatin1(cancelName));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout.addLayout(buttons);
    return {ok, cancel};
}

} // namespace

// Returns a reference to one static function object, so assigning to it replaces the picker for
// all dialogs here. They fetch it again at each press of the load button, so a replacement also
// works for a dialog that is already open.
CorrectionFilePicker& SignalSetupFilePicker() {
    static CorrectionFilePicker picker = [](const std::string& folder, std::int32_t rate,
                                            std::int32_t size) -> std::optional<std::string> {
        const TraceUi& ui = GetTraceUi();
        // Without an installed open dialog the answer is the same as for a cancel, and the callers
        // leave their file unchanged.
        if (!ui.OpenDialog) return std::nullopt;
        FileDialogRequest r;
        r.Caption = LanguageText(785);
        r.Folder = folder;
        r.Kind = 7;
        r.SampleRate = rate;
        r.Size = size;
        r.WithQld = true;
        return ui.OpenDialog(r);
    };
    return picker;
}

// ---- white, pink, MIR ------------------------------------------------------------------------

TSignalSetupDialog::TSignalSetupDialog(std::int32_t signal, double sampleRate, int shortenTo,
                                       bool pinkRules, QWidget* parent)
    : QDialog(parent), sampleRate_(sampleRate > 0 ? sampleRate : 48000), shortenTo_(shortenTo),
      pinkRules_(pinkRules) {
    setWindowFlag(Qt::Tool);
    setWindowTitle(qs(modeName(signal)));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    Label1 = new QLabel(lt(signal == kMeasureMir ? 583 : 106), this);
    cbSize = new QComboBox(this);
    cbSize->setObjectName(QStringLiteral("cbSize"));
    for (int i = 0; i < 8; ++i) {
        // Entry 0 is 4096 samples and shows 4, entry 7 is 524288 and shows 512. The duration
        // beside it is in microseconds: 1e6 / 48000 * 4096 gives 85333. The fallback rate of 48000
        // keeps this division valid when no rate is given.
        const std::int64_t n = std::int64_t{1} << (i + 12);
        cbSize->addItem(qs(std::to_string(4 << i) + " " + LanguageText(805) + ", " +
                           FormatMicroseconds(std::lround(1e6 / sampleRate_ * n))));
    }
    form->addRow(Label1, cbSize);
    Label3 = new QLabel(lt(1167), this);
    cbWiederholung = new QComboBox(this);
    cbWiederholung->setObjectName(QStringLiteral("cbWiederholung"));
    // Entry 0 stands for a single run and has its own text; the entries after it show 2 to 128.
    cbWiederholung->addItem(lt(64));
    for (int i = 1; i < 8; ++i)
        cbWiederholung->addItem(QString::number(1 << i) + QStringLiteral(" ") + lt(284));
    form->addRow(Label3, cbWiederholung);
    layout->addLayout(form);
    // Kept so that a derived dialog can append rows to the same form after this constructor has
    // finished.
    extraRows_ = form;

    const CorrectionBox correction = addCorrectionBox(*this, *layout);
    GroupBox1 = correction.group;
    Panel1 = correction.file;
    CheckBox1 = correction.use;
    BitBtn3 = correction.load;

    std::tie(BitBtn1, BitBtn2) = addOkCancel(*this, *layout, "BitBtn1", "BitBtn2");
    applyColours(*this);

    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, &TSignalSetupDialog::Button1Click);
    connect(cbSize, &QComboBox::currentIndexChanged, this,
            &TSignalSetupDialog::UpdateCorrectionBox);
    // Uses clicked rather than toggled, because clicked is not emitted by setChecked.
    // UpdateCorrectionBox can therefore clear the tick for a length that does not fit without
    // overwriting what the user asked for.
    connect(CheckBox1, &QCheckBox::clicked, this, [this](bool on) {
        if (CheckBox1->isEnabled()) userChoice_ = on;
    });
}

// Inverse of the log2Entry call in readCommon: entry 2 gives 1 << 14 = 16384. A list without a
// selection reports -1, which is treated as entry 0 so that the shift stays valid.
std::int32_t TSignalSetupDialog::ChosenLength() const {
    return 1 << (std::max(0, cbSize->currentIndex()) + 12);
}

std::int32_t TSignalSetupDialog::ChosenAverages() const {
    return 1 << std::max(0, cbWiederholung->currentIndex());
}

// Fills the shared widgets. The file, its length and the wish to use it must be in place before
// the closing UpdateCorrectionBox, which works out the final tick and enabled state from them.
// checkedWhenFileExists is only the wish: the box stays clear if the file does not fit the length.
void TSignalSetupDialog::readCommon(const TSignalSettingsBase& s, bool checkedWhenFileExists) {
    cbWiederholung->setCurrentIndex(log2Entry(s.Averages(), 0, 8));
    file_ = s.GetCFile();
    cfs_ = s.CFS();
    Panel1->setText(qs(ShortenLeft(file_, shortenTo_)));
    userChoice_ = checkedWhenFileExists;
    CheckBox1->setChecked(checkedWhenFileExists);
    CheckBox1->setEnabled(fileExists(file_));
    // Blocked so that selecting the length does not run the slot as well. The explicit call below
    // is needed in any case, since an index that stays the same emits no signal.
    const QSignalBlocker block(cbSize);
    cbSize->setCurrentIndex(log2Entry(s.Length(), 12, 8));
    UpdateCorrectionBox();
}

// The correction can be used only if its file exists and was chosen for exactly the selected
// length. The tick is recomputed from userChoice_, so it survives a detour: with cfs_ 16384 and
// the wish set, going to 32768 clears and disables the box, and going back to 16384 ticks it
// again.
void TSignalSetupDialog::UpdateCorrectionBox() {
    const bool fits = ChosenLength() == cfs_ && fileExists(file_);
    CheckBox1->setEnabled(fits);
    CheckBox1->setChecked(fits && userChoice_);
    // The pink dialog also greys out the file name when the file does not fit; the others leave it
    // enabled.
    if (pinkRules_) Panel1->setEnabled(fits);
}

// Asks the picker for a correction of half the sequence length, for example 8192 for 16384
// samples. A cancel or an empty name changes nothing.
void TSignalSetupDialog::Button1Click() {
    const std::optional<std::string> chosen = SignalSetupFilePicker()(
        startFolder(file_), static_cast<std::int32_t>(sampleRate_), ChosenLength() / 2);
    if (!chosen || chosen->empty()) return;
    file_ = *chosen;
    Panel1->setText(qs(ShortenLeft(file_, shortenTo_)));
    // The full length is taken from the list and not read from the file. It ties the file to this
    // length, so that UpdateCorrectionBox accepts it now and rejects it once another length is
    // selected.
    cfs_ = ChosenLength();
    userChoice_ = true;
    UpdateCorrectionBox();
}

TsetMlsWhite::TsetMlsWhite(double sampleRate, QWidget* parent)
    : TSignalSetupDialog(kMeasureWhiteMls, sampleRate, 35, false, parent) {
    setObjectName(QStringLiteral("TsetMlsWhite"));
}

// If the stored length and CFS differ, the wish itself starts as false, so selecting the matching
// length later enables the box but leaves it unticked.
void TsetMlsWhite::ReadFrom(const TMLSWhite& s) {
    readCommon(s, s.CorrOn() && s.Length() == s.CFS());
}

// A file that has vanished is stored as an empty name with the correction off, while the length it
// was made for is still written.
void TsetMlsWhite::WriteTo(TMLSWhite& s) const {
    s.SetLength(ChosenLength());
    s.SetCFS(cfs_);
    s.SetAverages(ChosenAverages());
    s.SetCorrOn(CheckBox1->isChecked() && fileExists(file_));
    s.SetCFile(fileExists(file_) ? file_ : std::string());
}

TSetMLSPink::TSetMLSPink(double sampleRate, QWidget* parent)
    : TSignalSetupDialog(kMeasurePinkMls, sampleRate, 35, true, parent) {
    setObjectName(QStringLiteral("TSetMLSPink"));
}

// Unlike the white dialog, this keeps the stored wish even if the lengths differ: the box starts
// clear, but it gets its tick as soon as the user selects the length that fits the file.
void TSetMLSPink::ReadFrom(const TmlsPink& s) {
    readCommon(s, s.CorrOn());
}

void TSetMLSPink::WriteTo(TmlsPink& s) const {
    s.SetLength(ChosenLength());
    s.SetCFS(cfs_);
    s.SetAverages(ChosenAverages());
    // A disabled box counts as off, whatever its tick says.
    s.SetCorrOn(CheckBox1->isChecked() && CheckBox1->isEnabled() && fileExists(file_));
    s.SetCFile(fileExists(file_) ? file_ : std::string());
}

TSetMIR::TSetMIR(double sampleRate, QWidget* parent)
    : TSignalSetupDialog(kMeasureMir, sampleRate, 50, false, parent) {
    setObjectName(QStringLiteral("TSetMIR"));
    // The length list of the base class under a second name, not another widget. Its signal
    // connection is bound to the object, so the new object name does not disturb it.
    cbInfo1 = cbSize;
    cbInfo1->setObjectName(QStringLiteral("cbInfo1"));
    Label2 = new QLabel(lt(913), this);
    cbInfo2 = new QComboBox(this);
    cbInfo2->setObjectName(QStringLiteral("cbInfo2"));
    // The position in the list is the window number itself; ReadFrom and WriteTo pass it through
    // unchanged.
    for (int shape = 0; shape <= 5; ++shape)
        cbInfo2->addItem(qs(WindowShapeName(shape)));
    ApplySchemeListColors(*cbInfo2); // made after the form took its colours
    cbSync = new QCheckBox(lt(2100), this);
    cbSync->setObjectName(QStringLiteral("cbSync"));
    // The base class holds its form as a plain QLayout, so it is cast back before rows can be
    // added.
    if (auto* form = qobject_cast<QFormLayout*>(extraRows_)) {
        form->addRow(Label2, cbInfo2);
        form->addRow(QString(), cbSync);
    }
}

// A window number outside 0 to 5 is moved to the nearest valid entry, so the list always has a
// selection for WriteTo to read.
void TSetMIR::ReadFrom(const TMIR& s) {
    cbSync->setChecked(s.Sync());
    cbInfo2->setCurrentIndex(std::clamp(s.WinID(), 0, 5));
    readCommon(s, fileExists(s.GetCFile()) && s.CorrOn() && s.Length() == s.CFS());
}

// Unlike the two MLS dialogs, this keeps the file name even if the file is missing at the moment;
// only the correction is switched off.
void TSetMIR::WriteTo(TMIR& s) const {
    s.SetWinID(cbInfo2->currentIndex());
    s.SetLength(ChosenLength());
    s.SetCFS(cfs_);
    s.SetAverages(ChosenAverages());
    s.SetSync(cbSync->isChecked());
    s.SetCFile(file_);
    s.SetCorrOn(fileExists(file_) && CheckBox1->isChecked());
}

// ---- sweep -----------------------------------------------------------------------------------

TfSetSweep::TfSetSweep(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfSetSweep"));
    SetHelpContext(this, 1135);
    setWindowFlag(Qt::Tool);
    setWindowTitle(qs(modeName(kMeasureSweep)));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    Label2 = new QLabel(lt(800), this);
    seLow = new TClampingSpinBox(this);
    seLow->setObjectName(QStringLiteral("seLow"));
    seLow->setRange(16, 5000);
    seLow->setSingleStep(10);
    form->addRow(Label2, seLow);
    Label3 = new QLabel(lt(801), this);
    seHigh = new TClampingSpinBox(this);
    seHigh->setObjectName(QStringLiteral("seHigh"));
    seHigh->setSingleStep(100);
    // The upper limit depends on the sample rate and is set in Prepare. Until then the range holds
    // no more than this minimum.
    seHigh->setMinimum(200);
    form->addRow(Label3, seHigh);
    Label1 = new QLabel(lt(504), this);
    cbSize = new QComboBox(this);
    cbSize->setObjectName(QStringLiteral("cbSize"));
    // Entries show 32 to 512 and stand for 2^(i+15) samples, from 32768 to 524288.
    for (int i = 0; i < 5; ++i)
        cbSize->addItem(QString::number(32 << i) + QStringLiteral(" ") + lt(789));
    form->addRow(Label1, cbSize);
    Label4 = new QLabel(lt(1167), this);
    cbAV = new QComboBox(this);
    cbAV->setObjectName(QStringLiteral("cbAV"));
    cbAV->addItem(lt(64));
    for (int i = 1; i < 7; ++i)
        cbAV->addItem(QString::number(1 << i) + QStringLiteral(" ") + lt(284));
    form->addRow(Label4, cbAV);
    Label5 = new QLabel(lt(1074), this);
    cbSTIFilter = new QComboBox(this);
    cbSTIFilter->setObjectName(QStringLiteral("cbSTIFilter"));
    // The filter number travels as item data, and Prepare and WriteTo use that data instead of the
    // position, so the order of the entries can change without altering stored settings.
    cbSTIFilter->addItem(lt(1075), 0);
    cbSTIFilter->addItem(lt(691), 1);
    cbSTIFilter->addItem(lt(692), 2);
    form->addRow(Label5, cbSTIFilter);
    cbShort = new QCheckBox(lt(666), this);
    cbShort->setObjectName(QStringLiteral("cbShort"));
    form->addRow(QString(), cbShort);
    layout->addLayout(form);

    const CorrectionBox correction = addCorrectionBox(*this, *layout);
    GroupBox1 = correction.group;
    Panel1 = correction.file;
    CheckBox1 = correction.use;
    BitBtn3 = correction.load;

    std::tie(bOK, bCancel) = addOkCancel(*this, *layout, "bOK", "bCancel");
    applyColours(*this);

    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, &TfSetSweep::BitBtn3Click);
    connect(cbSize, &QComboBox::currentIndexChanged, this, &TfSetSweep::UpdateCorrectionBox);
    // As in the sequence dialogs, only a real click changes the wish, not the setChecked calls
    // made here.
    connect(CheckBox1, &QCheckBox::clicked, this, [this](bool on) {
        if (CheckBox1->isEnabled()) userChoice_ = on;
    });
}

// Fills all widgets and must run before the dialog is shown. An unusable sample rate is replaced
// by 48000.
void TfSetSweep::Prepare(const TSweepMess& s, double sampleRate) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 48000;
    seLow->setValue(static_cast<int>(std::lround(s.Low())));
    // The limit comes before the value because a spin box cuts a value to its current range. It
    // lies 2 Hz below half the sample rate: 23998 at 48000.
    seHigh->setMaximum(static_cast<int>(std::lround(sampleRate_ / 2 - 2)));
    seHigh->setValue(static_cast<int>(std::lround(s.High())));
    file_ = s.Mcf();
    cfs_ = s.CFS();
    Panel1->setText(qs(ShortenLeft(file_, 40)));
    // An unknown filter number is not found (-1) and selects the first entry.
    const int sti = cbSTIFilter->findData(s.STIFilter());
    cbSTIFilter->setCurrentIndex(sti >= 0 ? sti : 0);
    cbAV->setCurrentIndex(log2Entry(s.Averages(), 0, 7));
    // The lengths are not compared here, so a mismatch hides the tick without losing the wish.
    userChoice_ = s.UseCC() && fileExists(file_);
    {
        // The slot stays silent while the stored length is selected, for example 65536 as 16 - 15
        // = entry 1; UpdateCorrectionBox is called once below with everything in place.
        const QSignalBlocker block(cbSize);
        cbSize->setCurrentIndex(log2Entry(s.TotalLength(), 15, 5));
    }
    CheckBox1->setChecked(userChoice_);
    UpdateCorrectionBox();
    cbShort->setChecked(s.Short());
}

// Same rule as in the sequence dialogs, with this list's offset: entry 0 is 1 << 15 = 32768
// samples.
void TfSetSweep::UpdateCorrectionBox() {
    const std::int32_t total = 1 << (std::max(0, cbSize->currentIndex()) + 15);
    const bool fits = total == cfs_ && fileExists(file_);
    CheckBox1->setEnabled(fits);
    CheckBox1->setChecked(fits && userChoice_);
}

void TfSetSweep::BitBtn3Click() {
    const std::int32_t total = 1 << (std::max(0, cbSize->currentIndex()) + 15);
    const std::optional<std::string> chosen = SignalSetupFilePicker()(
        startFolder(file_), static_cast<std::int32_t>(sampleRate_), total / 2);
    if (!chosen || chosen->empty()) return;
    file_ = *chosen;
    Panel1->setText(qs(ShortenLeft(file_, 40)));
    // The file is remembered with the full length, although the picker was asked for half of it,
    // because UpdateCorrectionBox compares full lengths.
    cfs_ = total;
    userChoice_ = true;
    UpdateCorrectionBox();
}

void TfSetSweep::WriteTo(TSweepMess& s) const {
    s.SetShort(cbShort->isChecked());
    s.SetLow(seLow->value());
    s.SetHigh(seHigh->value());
    s.SetMcf(file_);
    // SetSize takes half the total length, whereas Prepare reads TotalLength: entry 0 writes 16384
    // for a total of 32768.
    s.SetSize((1 << (std::max(0, cbSize->currentIndex()) + 15)) / 2);
    // For a missing file the name is kept, but its length is written as 0 and the correction is
    // off.
    s.SetCFS(fileExists(file_) ? cfs_ : 0);
    s.SetAverages(1 << std::max(0, cbAV->currentIndex()));
    s.SetUseCC(fileExists(file_) && CheckBox1->isChecked());
    s.SetSTIFilter(cbSTIFilter->currentData().toInt());
}

// ---- ShowSetup -------------------------------------------------------------------------------

namespace {
// Works for a dialog class that can be built from sample rate and parent and offers ReadFrom and
// WriteTo for the settings type. Any way of closing other than OK gives 2 and leaves s untouched.
template <class Dialog, class Settings>
int runSetup(Settings& s, double sampleRate, QWidget* parent) {
    Dialog dialog(sampleRate, parent);
    dialog.ReadFrom(s);
    const int result = dialog.exec() == QDialog::Accepted ? 1 : 2;
    if (result == 1) dialog.WriteTo(s);
    return result;
}
} // namespace

int ShowSetup(TMLSWhite& s, double sampleRate, QWidget* parent) {
    return runSetup<TsetMlsWhite>(s, sampleRate, parent);
}

int ShowSetup(TmlsPink& s, double sampleRate, QWidget* parent) {
    return runSetup<TSetMLSPink>(s, sampleRate, parent);
}

int ShowSetup(TMIR& s, double sampleRate, QWidget* parent) {
    return runSetup<TSetMIR>(s, sampleRate, parent);
}

// Not routed through runSetup, because this dialog takes the sample rate in Prepare rather than in
// its constructor.
int ShowSetup(TSweepMess& s, double sampleRate, QWidget* parent) {
    TfSetSweep dialog(parent);
    dialog.Prepare(s, sampleRate);
    const int result = dialog.exec() == QDialog::Accepted ? 1 : 2;
    if (result == 1) dialog.WriteTo(s);
    return result;
}

int ShowSignalSetup(std::int32_t type, double sampleRate, QWidget* parent) {
    switch (type) {
    case kMeasureWhiteMls:
        return ShowSetup(MLSWhite(), sampleRate, parent);
    case kMeasurePinkMls:
        return ShowSetup(mlsPink(), sampleRate, parent);
    case kMeasureMir:
        return ShowSetup(MIR(), sampleRate, parent);
    case kMeasureSweep:
        return ShowSetup(SweepMess(), sampleRate, parent);
    // Differs from both modal results, so the caller can tell that no dialog was shown.
    default:
        return 0;
    }
}

} // namespace quorvel
