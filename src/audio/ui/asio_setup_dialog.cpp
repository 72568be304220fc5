/*
 * Builds the dialogs that set up an ASIO driver, edit and recall its named channel assignments,
 * bind them to quick buttons and re-enable disabled drivers. The setup dialog runs in a fixed
 * order: ApplyTexts fills the output mode list, Init selects the driver's present values in it,
 * and ApplyAsioSetup carries the choices over once the dialog has closed. Sample rate and clock
 * source go to the driver as soon as the user picks them, while split reference, output mode and
 * delay mode wait for OK. Changes to assignments go straight into the shared table when the editor
 * is accepted, whatever button later closes the setup dialog. The driver and the table are
 * borrowed pointers that must outlive the dialogs.
 */
#include "audio/ui/asio_setup_dialog.h"

#include "audio/ui/audio_setup_dialogs.h"
#include "audio/ui/owner_drawn_lists.h"
#include "audio/ui/virtual_card_dialog.h"
#include "core/hot_keys.h"
#include "core/ui/small_dialogs.h"
#include "platform/number_format.h"
#include "platform/qt/window_caption.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Any value other than 1 and 2 gets the split reference text, so a caller must pass a mode from 1
// to 3 for the text to be true.
QString outputModeText(std::int32_t mode) {
    return mode == 1   ? AudioText(1193, "Single channels")
           : mode == 2 ? AudioText(1194, "Channel pairs")
                       : AudioText(1195, "Channel with split reference");
}

// Entries of a list of the driver's assignments: name and record index, in table order.
void addAssignments(QComboBox& list, const TASIOAssign& table, const std::string& device) {
    // The position i counts this device's assignments, while index is set to the record's place in
    // the whole table. With records for devices A, B, A, the second entry for A has i = 1 but
    // carries index 2, and it is the index that the table's getters take.
    const std::int32_t n = table.CountForDevice(device);
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t index = -1;
        const std::string name = table.GetNameForDevice(i, device, index);
        list.addItem(qs(name), index);
    }
}

// The status bar's one text, in its middle and in the dialog's colours.
QLabel* centredStatusText(QStatusBar& bar) {
    auto* text = new QLabel(&bar);
    text->setAlignment(Qt::AlignCenter);
    // The stretch of 1 gives the label the bar's whole free width; without it the centring would
    // act only within the label's own size.
    bar.addWidget(text, 1);
    return text;
}

// A row with OK and Cancel at its right end, wired to the dialog's accept and reject.
QHBoxLayout* okCancelRow(QDialog& dialog, QPushButton*& ok, QPushButton*& cancel,
                         const QString& okText, const QString& cancelText) {
    // The row has no parent yet, so the caller must add it to the dialog's layout. The buttons
    // belong to the dialog and come back through the references, which lets each dialog switch its
    // OK on and off later.
    auto* row = new QHBoxLayout;
    ok = new QPushButton(okText, &dialog);
    cancel = new QPushButton(cancelText, &dialog);
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return row;
}

} // namespace

// ---- assignment editor -----------------------------------------------------------------------

TfSetLSParam::TfSetLSParam(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The small windows of the assignments show their whole captions.
    platform::WidenForEveryCaption(*this);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    edName = new QLineEdit(this);
    cbInRef = new QComboBox(this);
    cbInMic = new QComboBox(this);
    cbOut = new QComboBox(this);
    for (auto& l : Labels)
        l = new QLabel(this);
    Labels[0]->setText(AudioText(98, "Input") + " " + AudioText(860, "Reference"));
    Labels[1]->setText(AudioText(98, "Input") + " " + AudioText(861, "Measurement"));
    Labels[2]->setText(AudioText(99, "Output"));
    Labels[3]->setText(AudioText(934, "Name"));
    grid->addWidget(Labels[3], 0, 0);
    grid->addWidget(edName, 0, 1);
    grid->addWidget(Labels[0], 1, 0);
    grid->addWidget(cbInRef, 1, 1);
    grid->addWidget(Labels[1], 2, 0);
    grid->addWidget(cbInMic, 2, 1);
    grid->addWidget(Labels[2], 3, 0);
    grid->addWidget(cbOut, 3, 1);
    layout->addLayout(grid);
    layout->addLayout(
        okCancelRow(*this, BitBtn1, BitBtn2, AudioText(830, "OK"), AudioText(408, "Cancel")));
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    lDriver = centredStatusText(*StatusBar1);
    layout->addWidget(StatusBar1);
    ApplySchemeColors(*this, true);
    for (QComboBox* list : {cbInRef, cbInMic, cbOut})
        UseOwnerDrawnItemsWithScheme(*list);
    // currentIndexChanged also fires for changes made by code, so the state of OK follows while
    // the lists are being filled. The output list takes no part in that check.
    connect(cbInRef, &QComboBox::currentIndexChanged, this, [this] { cbInRefChange(); });
    connect(cbInMic, &QComboBox::currentIndexChanged, this, [this] { cbInRefChange(); });
    connect(edName, &QLineEdit::textChanged, this, [this] { cbInRefChange(); });
    // What the user changes makes the setup unsaved; the lists filled when the editor opens do
    // not.
    for (QComboBox* list : {cbInRef, cbInMic})
        connect(list, &QComboBox::activated, this, [] { quorvel::SetupSaved = false; });
    // textEdited comes from typing and not from setText, so the name put in by the code that opens
    // the editor does not count as a change.
    connect(edName, &QLineEdit::textEdited, this, [] { quorvel::SetupSaved = false; });
}

// Must come before FillChannels, which does nothing without a driver. The pointer is kept, so the
// driver has to outlive the editor.
void TfSetLSParam::SetDriver(TASIOIO& driver) {
    driver_ = &driver;
    lDriver->setText(qs(driver.DriverName(driver.GetDriverIndex())));
}

void TfSetLSParam::FillChannels(std::int32_t outputMode, std::int32_t reference,
                                std::int32_t measurement, std::int32_t output) {
    if (!driver_) return;
    cbInRef->clear();
    cbInMic->clear();
    cbOut->clear();
    const std::int32_t inputs = driver_->InputChannelCount();
    for (std::int32_t i = 0; i < inputs; ++i) {
        cbInRef->addItem(qs(driver_->InputChannelName(i)));
        cbInMic->addItem(qs(driver_->InputChannelName(i)));
    }
    // The number and names of the outputs depend on the mode, so an output index has a meaning
    // only together with the mode it was chosen in.
    const std::int32_t outputs = driver_->OutputChannelCount(outputMode);
    for (std::int32_t i = 0; i < outputs; ++i)
        cbOut->addItem(qs(driver_->OutputChannelName(i, outputMode)));
    // Falling back to 0 and 1 keeps the two inputs apart when both stored channels are out of
    // range. A mixed case can still collide: with 4 inputs, a stored reference of 6 and
    // measurement of 0 become 0 and 0, and OK stays off until the user picks another channel.
    cbInRef->setCurrentIndex(reference >= 0 && reference < inputs ? reference : 0);
    cbInMic->setCurrentIndex(measurement >= 0 && measurement < inputs ? measurement : 1);
    cbOut->setCurrentIndex(output >= 0 && output < outputs ? output : 0);
    // Called directly because the signals come only when an index really changes. For lists that
    // were empty and stay empty no signal arrives, and OK would keep the enabled state it was
    // created with.
    cbInRefChange();
}

// OK needs two different inputs and a name of at least three characters. Reference 0, measurement
// 1 and "New" pass; both inputs on 1, or the name "LS", do not. Two empty lists both report -1,
// count as equal and so keep OK off.
void TfSetLSParam::cbInRefChange() {
    BitBtn1->setEnabled(cbInRef->currentIndex() != cbInMic->currentIndex() &&
                        edName->text().size() > 2);
}

// ---- setup dialog ----------------------------------------------------------------------------

TFSetAsio::TFSetAsio(TASIOAssign* assignments, QWidget* parent)
    : QDialog(parent), assignments_(assignments) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    platform::WidenForEveryCaption(*this);
    auto* layout = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    auto row = [&](QLabel*& label, QComboBox*& list, int r) {
        label = new QLabel(this);
        list = new QComboBox(this);
        grid->addWidget(label, r, 0);
        grid->addWidget(list, r, 1);
    };
    row(lDelay, cbUseDelay, 0);
    row(lOutMode, cbOutMode, 1);
    row(LSplitRef, cbSplitRef, 2);
    row(lCS, cbCS, 3);
    row(lSR, cbSampleRate, 4);
    bbTools = new QPushButton(this);
    grid->addWidget(bbTools, 5, 0, 1, 2);
    // The buttons start without text; ApplyTexts gives them the captions the caller passed in.
    grid->addLayout(okCancelRow(*this, bbOK, bbCancel, {}, {}), 6, 0, 1, 2);
    layout->addLayout(grid, 1);
    auto* pAA = new QVBoxLayout;
    lbAsioAssign = new QListWidget(this);
    bbEdit = new QPushButton(this);
    bbNew = new QPushButton(this);
    bbDel = new QPushButton(this);
    // Nothing can be edited until a driver is known: Init switches New on, and lbAsioAssignClick
    // decides about the other two from the selected row.
    bbEdit->setEnabled(false);
    bbNew->setEnabled(false);
    bbDel->setEnabled(false);
    pAA->addWidget(lbAsioAssign, 1);
    pAA->addWidget(bbNew);
    pAA->addWidget(bbEdit);
    pAA->addWidget(bbDel);
    layout->addLayout(pAA, 1);

    ApplySchemeColors(*this, true);
    LSplitRef->setText(AudioText(1190, "Split reference"));
    // The number stored with each entry is the mode handed to the driver, not the row. Mode 2
    // stands in row 0, which makes it the choice when the driver reports a mode that is not
    // listed.
    cbUseDelay->addItem(AudioText(1120, "Delay mode 2"), 2);
    cbUseDelay->addItem(AudioText(1119, "Delay mode 1"), 1);
    cbUseDelay->addItem(AudioText(1121, "No delay"), 0);

    connect(bbTools, &QPushButton::clicked, this, [this] {
        if (!driver_) return;
        driver_->ShowControlPanel();
        // The panel belongs to the driver and may change its settings, so the supported rates and
        // the present one are asked for again.
        FillSampleRates();
        raise();
    });
    // The rate listed applies at once, also when the user picks a delay mode: a driver that runs
    // at a rate the list does not hold runs at the listed one from then on.
    const auto applyRate = [this] {
        if (!driver_ || cbSampleRate->currentIndex() < 0) return;
        driver_->SetSampleRate(cbSampleRate->currentData().toInt());
        // The clock sources are read again after a rate change so that the list shows what the
        // driver reports now.
        FillClockSources();
    };
    connect(cbSampleRate, &QComboBox::activated, this, applyRate);
    connect(cbUseDelay, &QComboBox::activated, this, applyRate);
    connect(cbOutMode, &QComboBox::activated, this, [this] {
        // Kept in the dialog alone for now. The editor already offers the outputs of the newly
        // chosen mode, while the driver keeps its own mode until OK.
        outputMode_ = cbOutMode->currentData().toInt();
        cbSplitRef->setEnabled(outputMode_ == 3);
    });
    // The value sent is the driver's own source index stored with the entry, which can differ from
    // the row. Negative indices are not passed on.
    connect(cbCS, &QComboBox::activated, this, [this] {
        if (driver_ && cbCS->currentIndex() >= 0 && cbCS->currentData().toInt() >= 0)
            driver_->SetClockSource(cbCS->currentData().toInt());
    });
    connect(bbNew, &QPushButton::clicked, this, [this] { bbNewClick(); });
    connect(bbEdit, &QPushButton::clicked, this, [this] { bbEditClick(); });
    connect(bbDel, &QPushButton::clicked, this, [this] { bbDelClick(); });
    // Also fires when the list is cleared and the current row is lost, so Edit and Delete follow a
    // rebuild as well as a click.
    connect(lbAsioAssign, &QListWidget::currentRowChanged, this, [this] { lbAsioAssignClick(); });
    connect(lbAsioAssign, &QListWidget::itemDoubleClicked, this, [this] {
        // A double click reaches the item even while Edit is disabled, so the button's state is
        // checked to keep both ways in under the same rule.
        if (bbEdit->isEnabled()) bbEditClick();
    });
}

// Must run before Init, which looks up the driver's mode in the list filled here; with an empty
// list that lookup finds nothing and no mode is selected. Clearing first lets the texts be applied
// again without doubling the entries.
void TFSetAsio::ApplyTexts(const QString& ok, const QString& cancel) {
    cbOutMode->clear();
    for (std::int32_t mode = 1; mode <= 3; ++mode)
        cbOutMode->addItem(outputModeText(mode), mode);
    lDelay->setText(AudioText(1191, "Delay"));
    lOutMode->setText(AudioText(1192, "Output mode"));
    lSR->setText(AudioText(746, "Sample rate"));
    bbNew->setText(AudioText(117, "New"));
    bbTools->setText(AudioText(129, "Control panel"));
    bbEdit->setText(AudioText(840, "Edit"));
    bbDel->setText(AudioText(704, "Delete"));
    lCS->setText(AudioText(1348, "Clock source"));
    bbOK->setText(ok);
    bbCancel->setText(cancel);
}

// Without a driver the dialog stays as the constructor left it, and the slots and fill methods
// return early.
void TFSetAsio::Init(TASIOIO* driver) {
    driver_ = driver;
    if (!driver) return;
    // The virtual card's settings window is what the control-panel button opens for it; it
    // saves into the driver's settings file.
    InstallVirtualCardPanel(driver->SettingsFile());
    // Read before anything in the dialog can change the rate, because Cancel restores this value.
    rateAtOpen_ = driver->GetSampleRate();
    // Filling the list selects row 0, so the driver's split reference has to be selected
    // afterwards.
    FillSplitRefs();
    const std::int32_t split = driver->GetSplitRefID();
    cbSplitRef->setCurrentIndex(split >= 0 && split < cbSplitRef->count() ? split : 0);
    int mode = cbOutMode->findData(driver->GetOutputChannelMode());
    // A mode that is not listed is replaced by 2 in the driver itself, not just on screen. If the
    // driver reports 0, findData gives -1, the driver is set to 2 and row 1 is selected.
    if (mode < 0) {
        driver->SetOutputChannelMode(2);
        mode = cbOutMode->findData(2);
    }
    cbOutMode->setCurrentIndex(mode);
    // Read back after the possible correction, so the dialog's copy and the driver start out
    // equal.
    outputMode_ = driver->GetOutputChannelMode();
    // Setting the index in code does not send activated, so the handler that enables this list has
    // not run and the state is set here.
    cbSplitRef->setEnabled(outputMode_ == 3);
    FillSampleRates();
    setWindowTitle(AudioText(1168, "ASIO") + " " + qs(driver->CurrentDriverNameChecked()));
    bbTools->setEnabled(bbOK->isEnabled());
    FillAssignments();
    FillClockSources();
    lbAsioAssign->setEnabled(true);
    cbUseDelay->setEnabled(true);
    bbNew->setEnabled(true);
}

void TFSetAsio::FillSampleRates() {
    cbSampleRate->clear();
    if (!driver_) return;
    int chosen = -1;
    const std::int32_t rate = driver_->GetSampleRate();
    for (const std::int32_t r : {44100, 48000}) {
        // An unsupported rate gets no row, so the row number says nothing about the rate; readers
        // use the value stored with the entry.
        if (!driver_->CanSampleRate(r)) continue;
        cbSampleRate->addItem(QString(r == 44100 ? "44.1 " : "48 ") + AudioText(757, "kHz"), r);
        if (rate == r) chosen = cbSampleRate->count() - 1;
    }
    // A driver at 96000 that supports both rates shows 48 kHz, the last entry, and its own rate is
    // not touched here. If neither rate is supported, count() - 1 is -1 and nothing is selected,
    // which ApplyAsioSetup takes as a reason to change nothing.
    cbSampleRate->setCurrentIndex(chosen >= 0 ? chosen : cbSampleRate->count() - 1);
}

void TFSetAsio::FillClockSources() {
    cbCS->clear();
    if (!driver_) return;
    for (std::int32_t i = 0; i < driver_->ClockSourceCount(); ++i)
        cbCS->addItem(qs(driver_->ClockSourceName(i)), driver_->ClockSourceIndex(i));
    cbCS->setEnabled(cbCS->count() > 1);
    const int current = cbCS->findData(driver_->CurrentClockSource());
    // A single source is shown whether or not the driver reports it as current. With several, the
    // current one is found by its driver index, and row 0 stands in when it is not listed. This
    // sends no activated signal, so the driver's source stays as it is.
    if (cbCS->count() > 0) cbCS->setCurrentIndex(cbCS->count() > 1 && current >= 0 ? current : 0);
}

void TFSetAsio::FillSplitRefs() {
    cbSplitRef->clear();
    if (!driver_) return;
    // The names are those of output mode 3, whatever mode is active. The row number itself is the
    // split reference ID used by Init and ApplyAsioSetup, so rows must not be skipped or sorted.
    for (std::int32_t i = 0; i < driver_->OutputChannelCount(3); ++i)
        cbSplitRef->addItem(qs(driver_->OutputChannelName(i, 3)));
    if (cbSplitRef->count() > 0) cbSplitRef->setCurrentIndex(0);
}

void TFSetAsio::FillAssignments() {
    if (!assignments_ || !driver_) return;
    const std::string device = driver_->CurrentDriverNameChecked();
    lbAsioAssign->clear();
    // A device without assignments gets one at once: output 0, reference 0, measurement 1. It is
    // written to the table, not just shown, so it stays there even if the dialog is cancelled.
    if (assignments_->CountForDevice(device) < 1) {
        const std::int32_t index =
            assignments_->Add(AudioText(1196, "Default").toStdString(), device, 0, 0, 1);
        auto* item = new QListWidgetItem(qs(assignments_->GetName(index)), lbAsioAssign);
        item->setData(Qt::UserRole, index);
        return;
    }
    for (std::int32_t i = 0; i < assignments_->CountForDevice(device); ++i) {
        std::int32_t index = -1;
        const std::string name = assignments_->GetNameForDevice(i, device, index);
        auto* item = new QListWidgetItem(qs(name), lbAsioAssign);
        item->setData(Qt::UserRole, index);
    }
    // After the rebuild no row is current, so this turns Edit and Delete off until the user
    // selects one.
    lbAsioAssignClick();
}

void TFSetAsio::lbAsioAssignClick() {
    const int row = lbAsioAssign->currentRow();
    const bool edit = assignments_ && row >= 0 && row < assignments_->Count();
    bbEdit->setEnabled(edit);
    // The first row can be edited but not deleted, so the driver keeps at least one assignment:
    // row 0 enables Edit alone, row 2 enables both.
    bbDel->setEnabled(edit && row > 0);
}

bool TFSetAsio::editorUsable() const {
    // Two inputs are the minimum because reference and measurement must differ; with one, the
    // editor could not be accepted. The outputs are counted for the mode chosen in the dialog, the
    // same one the editor lists.
    return assignments_ && driver_ && driver_->InputChannelCount() > 1 &&
           driver_->OutputChannelCount(outputMode_) > 0;
}

bool TFSetAsio::runEditor(TfSetLSParam& editor) {
    if (editorHook) return editorHook(editor);
    return editor.exec() == QDialog::Accepted;
}

void TFSetAsio::bbNewClick() {
    if (!editorUsable()) return;
    TfSetLSParam editor(this);
    editor.SetDriver(*driver_);
    // Starts from the first two inputs and the first output, a pair that already meets the
    // editor's rule for different inputs.
    editor.FillChannels(outputMode_, 0, 1, 0);
    editor.edName->setText(AudioText(117, "New"));
    editor.setWindowTitle(AudioText(117, "New") + " " + AudioText(1007, "assignment"));
    if (!runEditor(editor)) return;
    // The table takes output, reference, measurement in that order, unlike FillChannels, where the
    // output comes last. All three are plain integers, so a swap would compile unnoticed.
    assignments_->Add(editor.edName->text().toStdString(),
                      driver_->DriverName(driver_->GetDriverIndex()), editor.cbOut->currentIndex(),
                      editor.cbInRef->currentIndex(), editor.cbInMic->currentIndex());
    FillAssignments();
}

void TFSetAsio::bbEditClick() {
    QListWidgetItem* item = lbAsioAssign->currentItem();
    if (!item || !editorUsable()) return;
    // The record index in the table, not the row. It is copied out here because FillAssignments
    // destroys the item when it rebuilds the list.
    const std::int32_t r = item->data(Qt::UserRole).toInt();
    TfSetLSParam editor(this);
    editor.SetDriver(*driver_);
    editor.FillChannels(outputMode_, assignments_->GetRefChannel(r), assignments_->GetMicChannel(r),
                        assignments_->GetOutChannel(r));
    editor.edName->setText(qs(assignments_->GetName(r)));
    editor.setWindowTitle(AudioText(840, "Edit") + ": " + qs(assignments_->GetName(r)));
    if (!runEditor(editor)) return;
    assignments_->Update(r, editor.edName->text().toStdString(), editor.cbOut->currentIndex(),
                         editor.cbInRef->currentIndex(), editor.cbInMic->currentIndex(),
                         driver_->DriverName(driver_->GetDriverIndex()));
    FillAssignments();
}

// The list is rebuilt after the deletion so that the remaining rows get their record indices
// afresh; item no longer exists after that.
void TFSetAsio::bbDelClick() {
    QListWidgetItem* item = lbAsioAssign->currentItem();
    if (!assignments_ || !item) return;
    assignments_->Delete(item->data(Qt::UserRole).toInt());
    FillAssignments();
}

void ApplyAsioSetup(TFSetAsio& dialog, TASIOIO& driver, bool ok) {
    if (!ok) {
        // Cancel leaves the driver as it was, the rate chosen meanwhile included.
        if (dialog.RateAtOpen() > 0 && driver.GetSampleRate() != dialog.RateAtOpen())
            driver.SetSampleRate(dialog.RateAtOpen());
        return;
    }
    // With no supported rate listed there is no value to set, and the other settings are left
    // alone too.
    if (dialog.cbSampleRate->currentIndex() < 0) return;
    // The override cursor is a stack in Qt, so each set needs its restore; an early return added
    // between the two would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    driver.SetSplitRefID(dialog.cbSplitRef->currentIndex());
    driver.SetOutputChannelMode(dialog.cbOutMode->currentData().toInt());
    driver.SetDelayMode(dialog.cbUseDelay->currentData().toInt());
    driver.SetSampleRate(dialog.cbSampleRate->currentData().toInt());
    QApplication::restoreOverrideCursor();
}

bool RunAsioSetupDialog(TASIOIO& driver, TASIOAssign* assignments, const QString& ok,
                        const QString& cancel, QWidget* parent) {
    TFSetAsio dialog(assignments, parent);
    dialog.ApplyTexts(ok, cancel);
    dialog.Init(&driver);
    // The delay mode is selected here because Init does not do it. An unknown mode selects row 0,
    // which holds mode 2, and OK then writes that to the driver.
    const int delay = dialog.cbUseDelay->findData(driver.GetDelayMode());
    dialog.cbUseDelay->setCurrentIndex(delay >= 0 ? delay : 0);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Runs while the dialog object still exists, because the choices are read from its lists.
    ApplyAsioSetup(dialog, driver, accepted);
    return accepted;
}

TreenableDriver::TreenableDriver(const std::vector<std::string>& drivers, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(AudioText(1363, "Re-enable crashed drivers"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(AudioText(1364, "Choose the driver to enable again:"), this);
    layout->addWidget(Label1);
    cbDriverName = new QComboBox(this);
    layout->addWidget(cbDriverName);
    layout->addLayout(okCancelRow(*this, bbUnlock, bbCancel, AudioText(1365, "Enable"),
                                  AudioText(408, "Cancel")));
    ApplySchemeColors(*this, true);
    UseOwnerDrawnItems(*cbDriverName);
    // The rows keep the order of the names passed in, since RunAsioUnlockDialog hands the selected
    // row to the driver as the position in its list of disabled drivers.
    for (const std::string& name : drivers)
        cbDriverName->addItem(qs(name));
    if (cbDriverName->count() > 0) cbDriverName->setCurrentIndex(0);
    cbDriverName->setEnabled(cbDriverName->count() > 1);
}

AsioUnlockResult RunAsioUnlockDialog(TASIOIO& driver, QWidget* parent) {
    // An empty list counts as Cancelled, so the caller cannot tell it from a user who closed the
    // dialog.
    if (driver.DisabledDrivers().empty()) return AsioUnlockResult::Cancelled;
    TreenableDriver dialog(driver.DisabledDrivers(), parent);
    if (dialog.exec() != QDialog::Accepted || dialog.cbDriverName->currentIndex() < 0)
        return AsioUnlockResult::Cancelled;
    return driver.ReenableDriver(dialog.cbDriverName->currentIndex()) ? AsioUnlockResult::Reenabled
                                                                      : AsioUnlockResult::Failed;
}

// ---- recall dialog ---------------------------------------------------------------------------

TAARecall::TAARecall(TASIOAssign* assignments, TASIOIO* driver, std::int32_t sampleRate,
                     QWidget* parent)
    : QDialog(parent), assignments_(assignments), driver_(driver), sampleRate_(sampleRate) {
    platform::WidenForEveryCaption(*this);
    auto* layout = new QVBoxLayout(this);
    gbAktuell = new QGroupBox(this);
    gbNeu = new QGroupBox(this);
    auto* current = new QVBoxLayout(gbAktuell);
    auto* chosen = new QVBoxLayout(gbNeu);
    // Labels 0 to 2 describe the active assignment and 3 to 6 the chosen one, whose extra label
    // shows the delay. ShowAssignment and cbNeuChange rely on this split.
    for (std::size_t i = 0; i < Labels.size(); ++i) {
        Labels[i] = new QLabel(i < 3 ? gbAktuell : gbNeu);
        (i < 3 ? current : chosen)->addWidget(Labels[i]);
    }
    cbNeu = new QComboBox(this);
    layout->addWidget(gbAktuell);
    layout->addWidget(cbNeu);
    layout->addWidget(gbNeu);
    layout->addLayout(
        // The dialogs' own Cancel: text 445 leaves the settings pages ("Exit setup").
        okCancelRow(*this, BitBtn1, BitBtn2, AudioText(830, "OK"), AudioText(408, "Cancel")));
    sb = new QStatusBar(this);
    sb->setSizeGripEnabled(false);
    lStatus = centredStatusText(*sb);
    QFont small = lStatus->font();
    small.setPointSize(8);
    lStatus->setFont(small);
    layout->addWidget(sb);
    ApplySchemeColors(*this, true);
    if (assignments_ && driver_) {
        const std::string device = driver_->CurrentDriverNameChecked();
        // With a single assignment there is nothing to switch to, so the list stays empty and is
        // disabled below.
        if (assignments_->CountForDevice(device) > 1) addAssignments(*cbNeu, *assignments_, device);
        if (cbNeu->count() > 0) cbNeu->setCurrentIndex(0);
        const std::int32_t mode = driver_->GetOutputChannelMode();
        QString status = outputModeText(mode);
        if (mode == 3) status += ": " + qs(driver_->OutputChannelName(driver_->GetSplitRefID(), 3));
        lStatus->setText(status);
    }
    cbNeu->setEnabled(cbNeu->count() > 1);
    if (!assignments_) BitBtn1->setEnabled(false);
    // Connected after the list is filled, so selecting row 0 above does not run cbNeuChange. Until
    // that method runs, from a caller or a change by the user, the lower group is blank and
    // Chosen() returns -1.
    connect(cbNeu, &QComboBox::currentIndexChanged, this, [this] { cbNeuChange(); });
}

// Expects both the driver and the table to be set; the two callers check that. The output's name
// is looked up in the driver's present mode, so the same assignment can read differently after a
// mode change.
void TAARecall::describe(std::int32_t a, QLabel* reference, QLabel* measurement, QLabel* output) {
    reference->setText(AudioText(860, "Reference") + ": " +
                       qs(driver_->InputChannelName(assignments_->GetRefChannel(a))));
    measurement->setText(AudioText(861, "Measurement") + ": " +
                         qs(driver_->InputChannelName(assignments_->GetMicChannel(a))));
    output->setText(AudioText(99, "Output") + ": " +
                    qs(driver_->OutputChannelName(assignments_->GetOutChannel(a),
                                                  driver_->GetOutputChannelMode())));
}

// Call this before cbNeuChange, which compares the chosen record with the one stored here; a later
// call does not update the state of OK.
void TAARecall::ShowAssignment(std::int32_t index) {
    if (!driver_ || !assignments_) return;
    gbAktuell->setTitle(qs(assignments_->GetName(index)));
    describe(index, Labels[0], Labels[1], Labels[2]);
    current_ = index;
}

void TAARecall::cbNeuChange() {
    const std::int32_t a = cbNeu->currentData().toInt();
    chosen_ = a;
    if (!driver_ || !assignments_) return;
    const std::int32_t mode = driver_->GetOutputChannelMode();
    // A stored assignment may not fit the driver as it is now. An output of 5, for instance, is
    // refused while the present mode offers 4 outputs, because the valid indices end at 3.
    const bool valid = assignments_->GetRefChannel(a) < driver_->InputChannelCount() &&
                       assignments_->GetMicChannel(a) < driver_->InputChannelCount() &&
                       assignments_->GetOutChannel(a) < driver_->OutputChannelCount(mode);
    gbNeu->setTitle(qs(assignments_->GetName(a)));
    describe(a, Labels[3], Labels[4], Labels[5]);
    // The delay is held in samples: 441 samples at 44100 Hz give 441 * 1000 / 44100 = 10 ms. A
    // sample rate of zero or less is raised to 1 to avoid dividing by zero.
    const double ms = assignments_->GetDelay(a) * 1000.0 / std::max(sampleRate_, 1);
    Labels[6]->setText(AudioText(806, "Delay") + ": " +
                       qs(platform::FloatToStrF(ms, platform::FloatFormat::Fixed, 6, 3)) + "ms");
    // Choosing the assignment that is already active would change nothing, so OK is off for it as
    // well.
    BitBtn1->setEnabled(a != current_ && valid);
}

// ---- small selector --------------------------------------------------------------------------

TTSASS::TTSASS(QWidget* parent) : QDialog(parent, Qt::Tool) {
    platform::WidenForEveryCaption(*this);
    auto* layout = new QVBoxLayout(this);
    cbASS = new QComboBox(this);
    layout->addWidget(cbASS);
    ApplySchemeColors(*this, true);
}

void TTSASS::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    // The dialog has no buttons, so QDialog's own handling of Enter would find no default button
    // to press; accepting has to be done here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- quick buttons ---------------------------------------------------------------------------

TaatoButton::TaatoButton(TASIOAssign* assignments, TASIOIO* driver,
                         const std::array<std::int32_t, 4>& bindings, QWidget* parent)
    : QDialog(parent) {
    platform::WidenForEveryCaption(*this);
    setWindowTitle(AudioText(1304, "ASIO ASSIGN TO BUTTON"));
    auto* layout = new QVBoxLayout(this);
    for (std::size_t k = 0; k < Lists.size(); ++k) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QString::number(k + 1), this));
        Lists[k] = new QComboBox(this);
        row->addWidget(Lists[k], 1);
        layout->addLayout(row);
        // Without a table or a driver the lists stay empty, and Bindings then reports kNone for
        // all four.
        if (!assignments || !driver) continue;
        Lists[k]->addItem(AudioText(1305, "None"), kNone);
        addAssignments(*Lists[k], *assignments, driver->CurrentDriverNameChecked());
        // Negative bindings are read as none. A record that is missing from this driver's list
        // also falls back to row 0, "None". If the list holds records 0 and 2, the bindings 2, -1,
        // 7, 999 show record 2 and three times "None", and OK without a change returns 2, 999,
        // 999, 999.
        const std::int32_t bound = bindings[k] < 0 ? kNone : bindings[k];
        const int entry = Lists[k]->findData(bound);
        Lists[k]->setCurrentIndex(entry >= 0 ? entry : 0);
    }
    layout->addLayout(
        okCancelRow(*this, BitBtn1, BitBtn2, AudioText(830, "OK"), AudioText(408, "Cancel")));
    ApplySchemeColors(*this, true);
    for (QComboBox* list : Lists)
        UseOwnerDrawnItems(*list);
}

std::array<std::int32_t, 4> TaatoButton::Bindings() const {
    std::array<std::int32_t, 4> b{};
    // Returns record indices of the table, not rows, so the result can be passed back to the
    // constructor as bindings.
    for (std::size_t k = 0; k < Lists.size(); ++k)
        b[k] = Lists[k]->currentIndex() < 0 ? kNone : Lists[k]->currentData().toInt();
    return b;
}

} // namespace quorvel
