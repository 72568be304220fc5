/*
 * Builds the modal setup dialogs in which the user picks devices, resolution, buffer length and
 * sample rate for the wave and DirectSound drivers, and the notice form for an ASIO crash. Both
 * setup dialogs share a base form and run the same course: captions, then Init, which stores the
 * driver and fills the lists, then exec, then Choice, which reads the controls back. Refresh asks
 * the driver which rates it accepts for the chosen device pair, and OK stays disabled until one
 * passes. The flag busy_ keeps list changes made by Init from starting a refresh.
 */
#include "audio/ui/audio_setup_dialogs.h"

#include "audio/ui/owner_drawn_lists.h"
#include "core/language_texts.h"
#include "core/ui/help_window.h"
#include "core/ui/small_dialogs.h"
#include "platform/number_format.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

// References to the pointer fields of one side of the form. buildDirection assigns through them,
// so one function creates the input and the output controls and the results land in the form's own
// members, which are null until then.
struct Direction {
    QGroupBox*& group;
    QComboBox*& devices;
    QRadioButton*& r16;
    QRadioButton*& r24;
    QRadioButton*& r32;
    QCheckBox*& ext;
    QLabel*& label;
    QSpinBox*& ms;
    QToolButton*& popup;
};

// Creates one side's controls and hands back the group box for the caller's layout. The three
// radio buttons have this group box as parent, which makes Qt treat them as exclusive among
// themselves and independent of the other side's three.
QGroupBox* buildDirection(QDialog& dialog, const Direction& d, const std::vector<int>& times,
                          int initialMs) {
    d.group = new QGroupBox(&dialog);
    auto* grid = new QGridLayout(d.group);
    d.devices = new QComboBox(d.group);
    grid->addWidget(d.devices, 0, 0, 1, 4);
    d.r16 = new QRadioButton("16Bit", d.group);
    d.r24 = new QRadioButton("24Bit", d.group);
    d.r32 = new QRadioButton("32Bit", d.group);
    grid->addWidget(d.r16, 1, 0);
    grid->addWidget(d.r24, 1, 1);
    grid->addWidget(d.r32, 1, 2);
    d.ext = new QCheckBox(d.group);
    grid->addWidget(d.ext, 2, 0, 1, 4);
    d.label = new QLabel(d.group);
    grid->addWidget(d.label, 3, 0, 1, 2);
    d.ms = new QSpinBox(d.group);
    // The spin box clamps values set by code as well as typed ones, so a driver buffer of 2 ms
    // shows as 5.
    d.ms->setRange(5, 500);
    d.ms->setValue(initialMs);
    d.ms->setSuffix(" ms");
    grid->addWidget(d.ms, 3, 2);
    d.popup = new QToolButton(d.group);
    d.popup->setText("...");
    // The buffer lengths on offer, a popup menu of the toolbar library below the button.
    auto* menu = new TTBPopupMenu(d.popup);
    // The slots outlive this call while d refers to a temporary of the caller, so they capture the
    // plain pointers and not d.
    QSpinBox* spin = d.ms;
    for (const int t : times) {
        TTBCustomItem* item = menu->Items().AddNew<TTBItem>();
        item->SetCaption(std::to_string(t) + " ms");
        item->OnClick = [spin, t](TTBCustomItem&) { spin->setValue(t); };
    }
    QToolButton* button = d.popup;
    QObject::connect(button, &QToolButton::clicked, menu, [button, menu] {
        const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
        menu->Popup(at.x(), at.y());
    });
    grid->addWidget(d.popup, 3, 3);
    return d.group;
}

// Only 44100 gives 44.1; any other rate reads 48, so a third rate in the scans would need a case
// here.
QString rateText(std::int32_t rate) {
    return QString(rate == 44100 ? "44.1 " : "48 ") + AudioText(757, "kHz");
}

} // namespace

QString AudioText(int id, const char* fallback) {
    const std::string t = LanguageText(id);
    return QString::fromStdString(t.empty() ? std::string(fallback) : t);
}

// ---- the shared form -------------------------------------------------------------------------

TDeviceSetupForm::TDeviceSetupForm(QWidget* parent, const std::vector<int>& popupTimes,
                                   int initialMs)
    : QDialog(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* directions = new QHBoxLayout;
    directions->addWidget(buildDirection(*this,
                                         {GroupBox1, cbInput, RadioButton1, RadioButton2,
                                          RadioButton3, CheckBox1, Label1, seLIn, popIn},
                                         popupTimes, initialMs));
    directions->addWidget(buildDirection(*this,
                                         {GroupBox2, cbOutput, RadioButton4, RadioButton5,
                                          RadioButton6, CheckBox2, Label2, seLout, popOut},
                                         popupTimes, initialMs));
    layout->addLayout(directions);
    // Empty in the base form. The layout installs itself on the widget, so a derived constructor
    // reaches it through extraArea->layout().
    extraArea = new QWidget(this);
    new QVBoxLayout(extraArea);
    extraArea->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(extraArea);
    auto* rates = new QHBoxLayout;
    lSR = new QLabel(this);
    cbSampleRate = new QComboBox(this);
    rates->addWidget(lSR);
    rates->addWidget(cbSampleRate, 1);
    layout->addLayout(rates);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    bbOk = new QPushButton(this);
    bbCancel = new QPushButton(this);
    bbOk->setDefault(true);
    buttons->addWidget(bbOk);
    buttons->addWidget(bbCancel);
    layout->addLayout(buttons);
    connect(bbOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bbCancel, &QPushButton::clicked, this, &QDialog::reject);
    // With the colour scheme the form takes its colours and the three lists are drawn by
    // their owner; without it they stay plain lists in the system's colours.
    ApplySchemeColors(*this, true);
    for (QComboBox* list : {cbInput, cbOutput, cbSampleRate})
        UseOwnerDrawnItemsWithScheme(*list);
}

void TDeviceSetupForm::setCaptionTexts(const QString& inputGroup, const QString& checkBoxes,
                                       const QString& cancel, const QString& ok,
                                       const QString& outputGroup) {
    GroupBox1->setTitle(inputGroup);
    GroupBox2->setTitle(outputGroup);
    CheckBox1->setText(checkBoxes);
    CheckBox2->setText(checkBoxes);
    bbCancel->setText(cancel);
    bbOk->setText(ok);
    lSR->setText(AudioText(746, "Sample rate"));
}

std::int32_t TDeviceSetupForm::SelectedRate() const {
    return cbSampleRate->currentIndex() < 0 ? 0 : cbSampleRate->currentData().toInt();
}

// The fallback matters before the first applyFormatFlags, when no button of the direction is
// checked: Refresh passes the driver's resolution then. Later the user's own choice wins.
std::int32_t TDeviceSetupForm::CheckedBits(bool input, std::int32_t fallback) const {
    QRadioButton* const r16 = input ? RadioButton1 : RadioButton4;
    QRadioButton* const r24 = input ? RadioButton2 : RadioButton5;
    QRadioButton* const r32 = input ? RadioButton3 : RadioButton6;
    return r16->isChecked() ? 16 : r24->isChecked() ? 24 : r32->isChecked() ? 32 : fallback;
}

void TDeviceSetupForm::addRate(std::int32_t rate) {
    cbSampleRate->addItem(rateText(rate), rate);
}

// Enabling follows the flags, checking follows the wanted values, and setChecked works on a
// disabled button too. A wanted value other than 24 or 32 falls to the 16-bit button, so each
// direction ends with one button checked.
void TDeviceSetupForm::applyFormatFlags(std::int32_t flags, std::int32_t wantedIn,
                                        std::int32_t wantedOut) {
    RadioButton1->setEnabled(flags & kWaveIn16);
    RadioButton2->setEnabled(flags & kWaveIn24);
    RadioButton3->setEnabled(flags & kWaveIn32);
    RadioButton4->setEnabled(flags & kWaveOut16);
    RadioButton5->setEnabled(flags & kWaveOut24);
    RadioButton6->setEnabled(flags & kWaveOut32);
    // A wanted resolution keeps its check mark even when its test failed.
    (wantedIn == 32   ? RadioButton3
     : wantedIn == 24 ? RadioButton2
                      : RadioButton1)
        ->setChecked(true);
    (wantedOut == 32   ? RadioButton6
     : wantedOut == 24 ? RadioButton5
                       : RadioButton4)
        ->setChecked(true);
}

// Converts frames to milliseconds, for example 1323 frames at 44100 Hz to 30 ms. The selected rate
// is the divisor and is 0 without a selection, so a rate has to be selected first; both Init
// methods call this only when the scan left an entry.
void TDeviceSetupForm::showBufferLengths(std::int32_t inputFrames, std::int32_t outputFrames) {
    const double rate = SelectedRate();
    seLIn->setValue(static_cast<int>(platform::Round(inputFrames * 1000.0 / rate)));
    seLout->setValue(static_cast<int>(platform::Round(outputFrames * 1000.0 / rate)));
}

// ---- wave ------------------------------------------------------------------------------------

TFSetWave::TFSetWave(QWidget* parent) : TDeviceSetupForm(parent, {10, 40, 60, 80, 150, 300}, 30) {
    setObjectName("WAVE SETUP");
    setWindowTitle(AudioText(384, "WAVE SETUP"));
    SetHelpContext(this, 1805);
    // currentIndexChanged also fires when code moves the index, hence the busy_ test in
    // cbInput1Change. The check boxes use clicked, which setChecked does not emit, so fillFrom can
    // set them without a refresh.
    connect(cbInput, &QComboBox::currentIndexChanged, this, [this] { cbInput1Change(); });
    connect(cbOutput, &QComboBox::currentIndexChanged, this, [this] { cbInput1Change(); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { Refresh(); });
    connect(CheckBox2, &QCheckBox::clicked, this, [this] { Refresh(); });
}

void TFSetWave::SetCaptions(const WaveSetupCaptions& c) {
    setCaptionTexts(QString::fromStdString(c.inputGroup), QString::fromStdString(c.checkBoxes),
                    QString::fromStdString(c.cancel), QString::fromStdString(c.ok),
                    QString::fromStdString(c.outputGroup));
    setWindowTitle(AudioText(384, "WAVE SETUP"));
    Label1->setText(AudioText(886, "Buffer length"));
    Label2->setText(AudioText(886, "Buffer length"));
}

// Lists and indexes are set under busy_, since each step would otherwise start a format test on a
// half-set pair; one Refresh follows once both devices stand. When no rate passes, the buffer
// boxes are hidden and Choice then reports 0 ms for both.
void TFSetWave::Init(std::int32_t inputIndex, TWaveIO& driver, std::int32_t outputIndex) {
    driver_ = &driver;
    busy_ = true;
    fillFrom(driver);
    cbInput->setCurrentIndex(inputIndex);
    cbOutput->setCurrentIndex(outputIndex);
    // Read back from the lists and not taken from the parameters, because an index outside a list
    // leaves that list at -1.
    lastInput_ = cbInput->currentIndex();
    lastOutput_ = cbOutput->currentIndex();
    busy_ = false;
    const bool ok = Refresh();
    if (ok) {
        showBufferLengths(driver.GetInputBufferSize(), driver.GetOutputBufferSize());
    }
    seLIn->setVisible(ok);
    seLout->setVisible(ok);
}

// Returns true when at least one rate passed and one is selected. OK goes off before the device
// check and the scan, so a return of false from there on leaves it disabled.
bool TFSetWave::Refresh() {
    if (busy_ || !driver_) return false;
    bbOk->setEnabled(false);
    if (cbInput->currentIndex() < 0 || cbOutput->currentIndex() < 0) return false;
    const std::int32_t previous =
        cbSampleRate->currentIndex() < 1 ? driver_->GetSampleRate() : SelectedRate();
    const QSignalBlocker block(cbSampleRate);
    cbSampleRate->clear();
    const std::int32_t wantedIn = CheckedBits(true, driver_->GetInputResolution());
    const std::int32_t wantedOut = CheckedBits(false, driver_->GetOutputResolution());
    int kept = -1;
    std::int32_t flags = 0;
    for (const std::int32_t rate : {44100, 48000}) {
        if (driver_->ScanFormats(rate, CheckBox2->isChecked(), CheckBox1->isChecked(),
                                 cbInput->currentIndex(), cbOutput->currentIndex(), flags)) {
            addRate(rate);
            if (previous == rate) kept = cbSampleRate->count() - 1;
        }
    }
    if (cbSampleRate->count() == 0) return false;
    // Keeps the earlier rate if it passed again, else takes the last entry: with an earlier rate
    // of 96000 and both rates passing, kept is -1 and row 1, 48 kHz, is chosen.
    cbSampleRate->setCurrentIndex(kept >= 0 ? kept : cbSampleRate->count() - 1);
    applyFormatFlags(flags, wantedIn, wantedOut);
    bbOk->setEnabled(true);
    return true;
}

// Serves both device lists. After Init has recorded its pair, a new one is remembered only once
// its refresh succeeded. If the pair was (0, 0) and the user picks input 2 in vain, both lists go
// back to 0.
void TFSetWave::cbInput1Change() {
    if (busy_) return;
    if (cbInput->currentIndex() == lastInput_ && cbOutput->currentIndex() == lastOutput_) return;
    if (Refresh()) {
        lastInput_ = cbInput->currentIndex();
        lastOutput_ = cbOutput->currentIndex();
        return;
    }
    // Neither rate passes with the new pair: the previous pair comes back.
    busy_ = true;
    cbInput->setCurrentIndex(lastInput_);
    cbOutput->setCurrentIndex(lastOutput_);
    busy_ = false;
    // The failed refresh emptied the rate list and disabled OK, so the restored pair has to be
    // tested again to fill the list.
    Refresh();
}

WaveSetupChoice TFSetWave::Choice() const {
    WaveSetupChoice c;
    c.inputDevice = cbInput->currentIndex();
    c.outputDevice = cbOutput->currentIndex();
    c.sampleRate = SelectedRate();
    c.inputResolution = CheckedBits(true, 16);
    c.outputResolution = CheckedBits(false, 16);
    // Choice runs after exec, when the dialog is closed and isVisible would be false for its
    // controls. isVisibleTo leaves the dialog's own state out and tells whether the box itself was
    // hidden, as Init does when no rate passed.
    c.inputBufferMs = seLIn->isVisibleTo(this) ? seLIn->value() : 0;
    c.outputBufferMs = seLout->isVisibleTo(this) ? seLout->value() : 0;
    c.extendedIn = CheckBox1->isChecked();
    c.extendedOut = CheckBox2->isChecked();
    return c;
}

// ---- DirectSound -----------------------------------------------------------------------------

TFSetDirect::TFSetDirect(QWidget* parent)
    : TDeviceSetupForm(parent, {15, 20, 30, 40, 60, 80, 150}, 5) {
    setObjectName("DIRECT SOUND SETUP");
    setWindowTitle(AudioText(385, "DIRECT SOUND SETUP"));
    SetHelpContext(this, 1807);
    // The base's labels beside the spin boxes live on as Label3 and Label4, while Label1 and
    // Label2 become new labels added to each group. Code that uses Label1 or Label2 after this
    // point reaches the new ones.
    Label3 = Label1;
    Label4 = Label2;
    Label1 = new QLabel(GroupBox1);
    Label2 = new QLabel(GroupBox2);
    GroupBox1->layout()->addWidget(Label1);
    GroupBox2->layout()->addWidget(Label2);
    GroupBox3 = new QGroupBox(extraArea);
    auto* box = new QVBoxLayout(GroupBox3);
    cbNoFD = new QCheckBox(GroupBox3);
    box->addWidget(cbNoFD);
    extraArea->layout()->addWidget(GroupBox3);
    // Unlike the wave dialog, this one does not return to an earlier pair: a pair without a rate
    // stays chosen, with OK disabled.
    connect(cbInput, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    connect(cbOutput, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    connect(cbNoFD, &QCheckBox::clicked, this, [this] { Refresh(); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { Refresh(); });
    connect(CheckBox2, &QCheckBox::clicked, this, [this] { Refresh(); });
}

void TFSetDirect::SetCaptions(const DirectSetupCaptions& c) {
    setCaptionTexts(QString::fromStdString(c.inputGroup), QString::fromStdString(c.checkBoxes),
                    QString::fromStdString(c.cancel), QString::fromStdString(c.ok),
                    QString::fromStdString(c.outputGroup));
    GroupBox3->setTitle(AudioText(102, "Options"));
    Label3->setText(AudioText(886, "Buffer length"));
    Label4->setText(AudioText(886, "Buffer length"));
    cbNoFD->setText(AudioText(1215, "No full-duplex start"));
    setWindowTitle(AudioText(385, "DIRECT SOUND SETUP"));
}

void TFSetDirect::Init(std::int32_t inputIndex, TDirectIO& driver, std::int32_t outputIndex) {
    driver_ = &driver;
    busy_ = true;
    fillFrom(driver);
    cbNoFD->setChecked(driver.ForceSplitStart());
    cbInput->setCurrentIndex(inputIndex);
    cbOutput->setCurrentIndex(outputIndex);
    busy_ = false;
    Refresh();
    // Without a rate there is nothing to convert the driver's frames by, so fixed lengths go into
    // the boxes.
    if (cbSampleRate->count() == 0) {
        seLIn->setValue(30);
        seLout->setValue(33);
    } else {
        showBufferLengths(driver.GetInputBufferSize(), driver.GetOutputBufferSize());
    }
}

void TFSetDirect::Refresh() {
    if (busy_ || !driver_) return;
    bbOk->setEnabled(false);
    if (cbInput->currentIndex() < 0 || cbOutput->currentIndex() < 0) return;
    // Set after the early returns, which would otherwise leave the wait cursor on.
    setCursor(Qt::WaitCursor);
    const std::int32_t wantedIn = CheckedBits(true, driver_->GetInputResolution());
    const std::int32_t wantedOut = CheckedBits(false, driver_->GetOutputResolution());
    const std::int32_t previous =
        cbSampleRate->currentIndex() < 1 ? driver_->GetSampleRate() : SelectedRate();
    const QSignalBlocker block(cbSampleRate);
    cbSampleRate->clear();
    // The page's choice for the test; after a full-duplex test the driver's own choice.
    bool fullDuplex = !cbNoFD->isChecked();
    int kept = -1;
    // One fullDuplex variable goes through both tests, so what the 44100 test leaves in it is what
    // the 48000 test starts from, and the check box below shows its final state.
    for (const std::int32_t rate : {44100, 48000}) {
        if (driver_->ScanFormats(fullDuplex, rate, cbInput->currentIndex(),
                                 cbOutput->currentIndex(), CheckBox1->isChecked(),
                                 CheckBox2->isChecked())) {
            addRate(rate);
            if (previous == rate) kept = cbSampleRate->count() - 1;
        }
    }
    if (cbSampleRate->count() > 0)
        cbSampleRate->setCurrentIndex(kept >= 0 ? kept : cbSampleRate->count() - 1);
    {
        const QSignalBlocker noFd(cbNoFD);
        cbNoFD->setChecked(!fullDuplex);
    }
    applyFormatFlags(driver_->FormatFlags(), wantedIn, wantedOut);
    Label1->clear();
    Label2->clear();
    bbOk->setEnabled(cbSampleRate->count() > 0);
    unsetCursor();
}

DirectSetupChoice TFSetDirect::Choice() const {
    DirectSetupChoice c;
    c.inputDevice = cbInput->currentIndex();
    c.outputDevice = cbOutput->currentIndex();
    c.sampleRate = SelectedRate();
    c.inputResolution = CheckedBits(true, 16);
    c.outputResolution = CheckedBits(false, 16);
    c.inputBufferMs = seLIn->value();
    c.outputBufferMs = seLout->value();
    c.extendedIn = CheckBox1->isChecked();
    c.extendedOut = CheckBox2->isChecked();
    c.forceSplitStart = cbNoFD->isChecked();
    return c;
}

// ---- ASIO crash notice -----------------------------------------------------------------------

TASIOCrash::TASIOCrash(QWidget* parent) : QDialog(parent) {
    setWindowTitle("ASIOCrash");
    auto* layout = new QVBoxLayout(this);
    for (int i = 1; i <= 11; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QString("Label%1").arg(i));
        Labels.push_back(label);
        layout->addWidget(label);
    }
    // Label1, Label2 and Label4 to Label10 carry texts 1049 to 1057 in that order.
    const int withText[] = {1, 2, 4, 5, 6, 7, 8, 9, 10};
    // The numbers in withText count from 1, the vector from 0: k = 2 names Label4, so Labels[3]
    // gets text 1051. Label3 and Label11 are not listed and stay empty.
    for (int k = 0; k < 9; ++k)
        Labels[withText[k] - 1]->setText(AudioText(1049 + k));
    Button1 = new QPushButton(AudioText(830, "OK"), this);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

// ---- installing ------------------------------------------------------------------------------

void InstallAudioSetupDialogs(QWidget* parent) {
    // The handlers keep the bare parent pointer, so they must be replaced before that widget is
    // destroyed; TSetIO does this in its destructor. The dialog lives on the stack, so Choice has
    // to be taken before the lambda returns. Cancelling gives nullopt.
    SetWaveSetupDialog(
        [parent](TWaveIO& driver,
                 const WaveSetupCaptions& captions) -> std::optional<WaveSetupChoice> {
            TFSetWave dialog(parent);
            dialog.SetCaptions(captions);
            dialog.Init(driver.InputDevice(), driver, driver.OutputDevice());
            if (dialog.exec() != QDialog::Accepted) return std::nullopt;
            return dialog.Choice();
        });
    SetDirectSetupDialog(
        [parent](TDirectIO& driver,
                 const DirectSetupCaptions& captions) -> std::optional<DirectSetupChoice> {
            TFSetDirect dialog(parent);
            dialog.SetCaptions(captions);
            dialog.Init(driver.InputDevice(), driver, driver.OutputDevice());
            if (dialog.exec() != QDialog::Accepted) return std::nullopt;
            return dialog.Choice();
        });
}

} // namespace quorvel
