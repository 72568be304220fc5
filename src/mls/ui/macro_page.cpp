/*
 * Edits the stored measurement macros one at a time. SelectMacro copies a macro into the controls
 * and SaveMacro copies the controls back, both through the one object macro_. shown_ is the
 * number, from 1, of the macro on screen, clean_ turns false on an unsaved edit, and filling_
 * keeps changes made by loading from counting as edits. Init has to run first: until then ready_
 * blocks saving and the timer that checks the window stands still. The page class at the end ties
 * Init and SaveCurrent to the settings dialog's Start and Apply.
 */
#include "mls/ui/macro_page.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/clamping_spin_box.h"
#include "core/ui/small_dialogs.h"
#include "mls/macro_frame.h"
#include "mls/signal_settings.h"
#include "mls/ui/signal_setup_dialogs.h"
#include "platform/paths.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/trace_environment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QString lt(int n) {
    return QString::fromStdString(LanguageText(n));
}

std::string modeName(std::int32_t type) {
    std::string name;
    MeasurementModeName(type, name);
    return name;
}

// A small button beside a spin edit whose menu puts one of `values` into it.
QToolButton* presetButton(QWidget* parent, QSpinBox* target, std::initializer_list<int> values,
                          const char* log) {
    auto* button = new QToolButton(parent);
    button->setText(QStringLiteral("…"));
    // The array behind an initializer_list is gone after the call, so the click handler needs its
    // own copy of the values.
    std::vector<int> list(values);
    // The handler keeps log as a bare pointer, so the text has to outlive the button; the callers
    // pass string literals.
    QObject::connect(button, &QToolButton::clicked, parent, [button, target, list, log] {
        TTBPopupMenu menu;
        for (int v : list) {
            TTBCustomItem* item = menu.Items().AddNew<TTBItem>();
            item->SetCaption(std::to_string(v));
            item->OnClick = [target, v, log](TTBCustomItem&) {
                // An exception is caught here and logged so that it does not pass through the
                // menu's callback.
                try {
                    target->setValue(v);
                } catch (...) {
                    ReportError(log);
                }
            };
        }
        // The button's lower left corner in screen coordinates, so the menu opens right below it.
        const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
        menu.Popup(at.x(), at.y());
    });
    return button;
}

} // namespace

// sampleRate_ falls back to 48000 when the rate is zero or less, so the window check and the
// signal texts work with a positive rate.
TSetMakro::TSetMakro(const std::string& folder, double sampleRate, QWidget* parent)
    : QWidget(parent), macro_(folder, static_cast<std::int32_t>(sampleRate)),
      sampleRate_(sampleRate > 0 ? sampleRate : 48000) {
    setObjectName(QStringLiteral("TSetMakro"));
    auto* outer = new QVBoxLayout(this);
    pTop = new QLabel(lt(67) + QStringLiteral(" -> ") + lt(7), this);
    QFont big = pTop->font();
    big.setPointSize(14);
    pTop->setFont(big);
    outer->addWidget(pTop);
    auto* columns = new QHBoxLayout;
    outer->addLayout(columns, 1);

    RadioGroupBox = new QGroupBox(lt(373), this);
    auto* radios = new QVBoxLayout(RadioGroupBox);
    // Button i stands for macro i + 1. Init and SelectMacro index this array up to kMacroCount, so
    // that count must not exceed the 12 buttons made here.
    for (int i = 0; i < 12; ++i) {
        RadioGroup1[i] = new QRadioButton(RadioGroupBox);
        RadioGroup1[i]->setObjectName(QStringLiteral("RadioGroup1_%1").arg(i + 1));
        radios->addWidget(RadioGroup1[i]);
        // Qt sends clicked for the user's click but not for setChecked, so SelectMacro can mark a
        // button without starting itself again.
        connect(RadioGroup1[i], &QRadioButton::clicked, this, [this, i] { RadioGroup1Click(i); });
    }
    radios->addStretch(1);
    columns->addWidget(RadioGroupBox);

    auto* right = new QVBoxLayout;
    columns->addLayout(right, 1);
    auto* gbName = new QGroupBox(lt(932), this);
    auto* nameForm = new QFormLayout(gbName);
    Edit1 = new QLineEdit(gbName);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    edShortName = new QLineEdit(gbName);
    edShortName->setObjectName(QStringLiteral("edShortName"));
    nameForm->addRow(lt(932), Edit1);
    nameForm->addRow(lt(1149), edShortName);
    right->addWidget(gbName);

    auto* GroupBox7 = new QGroupBox(lt(474), this);
    auto* signalForm = new QFormLayout(GroupBox7);
    cbSignalMode = new QComboBox(GroupBox7);
    cbSignalMode->setObjectName(QStringLiteral("cbSignalMode"));
    // The measuring type travels as item data and is found again with findData. The order matters
    // too: ApplySignalMode takes the first two entries as the MLS types.
    for (std::int32_t type : {kMeasureWhiteMls, kMeasurePinkMls, kMeasureMir, kMeasureSweep})
        cbSignalMode->addItem(QString::fromStdString(modeName(type)), type);
    signalForm->addRow(lt(549), cbSignalMode);
    auto* detailRow = new QHBoxLayout;
    Label1 = new QLabel(GroupBox7);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    pDetails = new QPushButton(lt(840), GroupBox7);
    pDetails->setObjectName(QStringLiteral("pDetails"));
    detailRow->addWidget(Label1, 1);
    detailRow->addWidget(pDetails);
    signalForm->addRow(detailRow);
    cbMacroFFT = new QComboBox(GroupBox7);
    cbMacroFFT->setObjectName(QStringLiteral("cbMacroFFT"));
    // Codes 0 to 5 show as 2, 4, 8, 16, 32 and 64; code 3, for instance, gives 2 << 3 = 16. The
    // code itself is the item's data, which FftCode reads back.
    for (int code = 0; code <= 5; ++code)
        cbMacroFFT->addItem(QString::number(2 << code) + QStringLiteral(" ") + lt(789), code);
    cbMacroFFT->addItem(lt(59), kMacroFftSmooth);
    cbMacroFFT->addItem(lt(518), kMacroFftSmoothPeak);
    signalForm->addRow(lt(107), cbMacroFFT);
    cbmakrosmooth = new QComboBox(GroupBox7);
    cbmakrosmooth->setObjectName(QStringLiteral("cbmakrosmooth"));
    // The index in this list is the stored smoothing value, so entries must not be reordered or
    // left out.
    for (int s = 0; s <= 7; ++s)
        cbmakrosmooth->addItem(QString::fromStdString(SmoothingName(s)));
    signalForm->addRow(lt(160), cbmakrosmooth);
    CheckBox11 = new QCheckBox(lt(70), GroupBox7);
    CheckBox11->setObjectName(QStringLiteral("CheckBox11"));
    signalForm->addRow(CheckBox11);
    right->addWidget(GroupBox7);

    GroupBox9 = new QGroupBox(lt(210), this);
    GroupBox9->setObjectName(QStringLiteral("GroupBox9"));
    auto* windowGrid = new QGridLayout(GroupBox9);
    cbMacroSync = new QComboBox(GroupBox9);
    cbMacroSync->setObjectName(QStringLiteral("cbMacroSync"));
    // The index is the stored sync mode, and its text numbers run from 454 to 456 in the same
    // order.
    for (int m = 0; m < 3; ++m)
        cbMacroSync->addItem(lt(454 + m));
    windowGrid->addWidget(cbMacroSync, 0, 0, 1, 3);
    PRE = new QLabel(GroupBox9);
    SpinEdit6 = new TClampingSpinBox(GroupBox9);
    SpinEdit6->setObjectName(QStringLiteral("SpinEdit6"));
    // Pre may be negative, down to -5000 µs, and one of the presets uses that. A stored value
    // outside the range is pulled to its nearest end when SelectMacro sets it.
    SpinEdit6->setRange(-5000, 2000000);
    SpinEdit6->setSingleStep(100);
    SpinEdit6->setSuffix(QStringLiteral(" µs"));
    pPre = presetButton(GroupBox9, SpinEdit6, {50, 100, 200, 500, 1000, -1000}, "Set Pre");
    Label16 = new QLabel(GroupBox9);
    SpinEdit7 = new TClampingSpinBox(GroupBox9);
    SpinEdit7->setObjectName(QStringLiteral("SpinEdit7"));
    SpinEdit7->setRange(200, 2000000);
    SpinEdit7->setSingleStep(100);
    SpinEdit7->setSuffix(QStringLiteral(" µs"));
    pPost = presetButton(GroupBox9, SpinEdit7, {15000, 20000, 40000, 60000, 100000}, "Set Post");
    windowGrid->addWidget(PRE, 1, 0);
    windowGrid->addWidget(SpinEdit6, 1, 1);
    windowGrid->addWidget(pPre, 1, 2);
    windowGrid->addWidget(Label16, 2, 0);
    windowGrid->addWidget(SpinEdit7, 2, 1);
    windowGrid->addWidget(pPost, 2, 2);
    CheckBox26 = new QCheckBox(lt(519), GroupBox9);
    CheckBox26->setObjectName(QStringLiteral("CheckBox26"));
    windowGrid->addWidget(CheckBox26, 3, 0, 1, 3);
    CheckBox27 = new QCheckBox(lt(786), GroupBox9);
    CheckBox27->setObjectName(QStringLiteral("CheckBox27"));
    cbRoundWindow = new QComboBox(GroupBox9);
    cbRoundWindow->setObjectName(QStringLiteral("cbRoundWindow"));
    // As with the smoothing list, the index is the stored shape number, 0 to 5.
    for (int s = 0; s <= 5; ++s)
        cbRoundWindow->addItem(QString::fromStdString(WindowShapeName(s)));
    windowGrid->addWidget(CheckBox27, 4, 0);
    windowGrid->addWidget(cbRoundWindow, 4, 1, 1, 2);
    Label2 = new QLabel(lt(467), GroupBox9);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont warn = Label2->font();
    warn.setPointSize(10);
    warn.setBold(true);
    Label2->setFont(warn);
    // The warning shows only on the group's red: in white there.
    QPalette warnColours = Label2->palette();
    warnColours.setColor(QPalette::WindowText, Qt::white);
    Label2->setPalette(warnColours);
    // Stays hidden until wCheckTimerTimer finds a window that does not fit.
    Label2->hide();
    windowGrid->addWidget(Label2, 5, 0, 1, 3);
    right->addWidget(GroupBox9);

    auto* files = new QHBoxLayout;
    GroupBox31 = new QGroupBox(lt(168), this);
    auto* cal = new QVBoxLayout(GroupBox31);
    Label28 = new QLabel(GroupBox31);
    SpeedButton2 = new QPushButton(lt(578), GroupBox31);
    SpeedButton2->setToolTip(lt(169));
    useCal = new QCheckBox(lt(288), GroupBox31);
    cal->addWidget(Label28);
    cal->addWidget(SpeedButton2);
    cal->addWidget(useCal);
    GroupBox32 = new QGroupBox(lt(286), this);
    auto* mic = new QVBoxLayout(GroupBox32);
    Label34 = new QLabel(GroupBox32);
    SpeedButton3 = new QPushButton(lt(578), GroupBox32);
    SpeedButton3->setToolTip(lt(171));
    CheckBox25 = new QCheckBox(lt(288), GroupBox32);
    mic->addWidget(Label34);
    mic->addWidget(SpeedButton3);
    mic->addWidget(CheckBox25);
    GroupBox3 = new QGroupBox(lt(645), this);
    auto* pcomp = new QVBoxLayout(GroupBox3);
    cbPComp = new QComboBox(GroupBox3);
    cbPComp->setObjectName(QStringLiteral("cbPComp"));
    // The stored value is the item's data and not a position in the list, so these entries could
    // be reordered.
    cbPComp->addItem(lt(646), 0);
    cbPComp->addItem(lt(653), 1);
    cbPComp->addItem(lt(652), 2);
    pcomp->addWidget(cbPComp);
    files->addWidget(GroupBox31);
    files->addWidget(GroupBox32);
    files->addWidget(GroupBox3);
    right->addLayout(files);
    right->addStretch(1);

    ApplySchemeColors(*this, true);
    // The edits and lists in the list colours 25 with font colour 26, the spin edits included.
    for (QWidget* edit : std::initializer_list<QWidget*>{Edit1, edShortName, SpinEdit6, SpinEdit7})
        ApplySchemeListColors(*edit);

    wCheckTimer = new QTimer(this);
    // Created but not started: Init starts it once a macro is on screen.
    wCheckTimer->setInterval(50);
    connect(wCheckTimer, &QTimer::timeout, this, &TSetMakro::wCheckTimerTimer);

    // The activated signal comes from a choice by the user alone, so setting the index in
    // SelectMacro does not run this handler.
    connect(cbSignalMode, &QComboBox::activated, this, [this] {
        changed();
        ApplySignalMode();
    });
    connect(pDetails, &QPushButton::clicked, this, &TSetMakro::btDetailsClick);
    // The signal's description opens its set-up as the button beside it does.
    Label1->installEventFilter(this);
    Label1->setCursor(Qt::PointingHandCursor);
    connect(cbMacroFFT, &QComboBox::activated, this, [this] {
        changed();
        cbMacroFFTChange();
    });
    // currentIndexChanged also fires when code sets the index; while a macro is being loaded,
    // filling_ keeps changed() from taking that for an edit.
    connect(cbMacroSync, &QComboBox::currentIndexChanged, this, [this] {
        changed();
        cbMacroSyncChange();
    });
    connect(CheckBox26, &QCheckBox::toggled, this, [this](bool on) {
        changed();
        // The window can be edited only while this box is off and the FFT code is not the peak
        // one. The handler reads the FFT list, so that list has to be set before the box.
        EnableWindowControls(!on && FftCode() <= kMacroFftSmooth);
    });
    connect(CheckBox27, &QCheckBox::toggled, this, [this](bool on) {
        changed();
        cbRoundWindow->setEnabled(on);
    });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(1); });
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { SpeedButton2Click(2); });
    // Fires on Enter or when the edit loses the focus, so the list of macros takes the new name
    // before anything is saved.
    connect(Edit1, &QLineEdit::editingFinished, this, &TSetMakro::RenameInList);
    for (QSpinBox* s : {SpinEdit6, SpinEdit7})
        connect(s, &QSpinBox::valueChanged, this, &TSetMakro::changed);
    connect(Edit1, &QLineEdit::textEdited, this, &TSetMakro::changed);
    connect(edShortName, &QLineEdit::textEdited, this, &TSetMakro::changed);
    for (QComboBox* c : {cbRoundWindow, cbPComp, cbmakrosmooth})
        connect(c, &QComboBox::activated, this, &TSetMakro::changed);
    for (QCheckBox* c : {CheckBox11, useCal, CheckBox25})
        connect(c, &QCheckBox::toggled, this, &TSetMakro::changed);

    // Held as a function object, so another way of asking can be put in its place. An empty result
    // means no choice was made, which is also the answer when the program has no open dialog.
    askFile = [this](int tag, const std::string& folder) -> std::optional<std::string> {
        const TraceUi& ui = GetTraceUi();
        if (!ui.OpenDialog) return std::nullopt;
        FileDialogRequest r;
        r.Folder = folder;
        if (tag == 1) {
            r.Caption = LanguageText(200);
            // The codes below kMacroFftSmooth take calibrations of one FFT size, the smoothed ones
            // a different file type without a size. For code 3 the size asked for is 2048 << 3 =
            // 16384, the entry shown as 16.
            const bool plain = FftCode() < kMacroFftSmooth;
            r.Filter = LanguageText(198) + (plain ? "|*.cal" : "|*.csm");
            r.Kind = plain ? 5 : 4;
            // Spectra of the FFT size chosen: twice their point count.
            if (plain) r.Size = 2048 << FftCode();
        } else {
            r.Caption = LanguageText(201);
            r.Filter = LanguageText(202) + "|*.qmc";
            r.Kind = 4;
        }
        r.SampleRate = static_cast<int>(sampleRate_);
        return ui.OpenDialog(r);
    };
    // Loads the chosen type's settings from the given file, shows their dialog and saves them to
    // the same file. The && skips the save unless the dialog returned 1, so a cancelled dialog
    // leaves the file alone; true means accepted and saved.
    editSignal = [this](std::int32_t type, const std::string& file) {
        // A local object: the program's own signal settings stay as they are.
        switch (type) {
        case kMeasureWhiteMls: {
            TMLSWhite s;
            s.Load(file);
            return ShowSetup(s, sampleRate_, this) == 1 && s.Save(file);
        }
        case kMeasurePinkMls: {
            TmlsPink s;
            s.Load(file);
            return ShowSetup(s, sampleRate_, this) == 1 && s.Save(file);
        }
        case kMeasureMir: {
            TMIR s;
            s.Load(file);
            return ShowSetup(s, sampleRate_, this) == 1 && s.Save(file);
        }
        case kMeasureSweep: {
            TSweepMess s;
            s.Load(file);
            return ShowSetup(s, sampleRate_, this) == 1 && s.Save(file);
        }
        default:
            return false;
        }
    };
}

TSetMakro::~TSetMakro() = default;

// Makes a left click on the signal's description work like the button. btDetailsClick keeps
// pDetails disabled while its dialog is open, so testing that here stops a second dialog.
// Returning true ends the handling of the event.
bool TSetMakro::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && pDetails->isEnabled()) {
        btDetailsClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The common slot for edits. Setting a control from code sends the same signals as a user's
// change, so they count only while filling_ is off.
void TSetMakro::changed() {
    if (!filling_) clean_ = false;
}

// Without a selection there is no item data, and the result is code 0, the smallest FFT.
std::int32_t TSetMakro::FftCode() const {
    return cbMacroFFT->currentIndex() >= 0 ? cbMacroFFT->currentData().toInt() : 0;
}

// Reads the names of the macros for the list, then shows the one used last. It can run again on
// the same widget, so it resets the state first.
void TSetMakro::Init() {
    ready_ = false;
    filling_ = true;
    try {
        // macro_ is reused for each file and ends up holding the last one read, so SelectMacro has
        // to load its macro again.
        for (int n = 1; n <= kMacroCount; ++n) {
            const bool loaded = macro_.Load(n);
            const std::string name = loaded ? macro_.GetName() : std::string();
            // A macro that fails to load or has no name is listed by its number.
            RadioGroup1[n - 1]->setText(
                QString::fromStdString(name.empty() ? std::to_string(n) : name));
        }
    } catch (...) {
        ReportError("Config Makro Start");
    }
    filling_ = false;
    const int last = GlobalSettings().Makro.Mode;
    // With no macro shown and nothing edited, the SelectMacro call below does not ask about
    // saving, even when Init runs a second time.
    shown_ = 0;
    clean_ = true;
    ready_ = true;
    // A stored number outside 1 to kMacroCount, such as 0, opens macro 3 instead.
    SelectMacro(last >= 1 && last <= kMacroCount ? last : 3);
    clean_ = true;
    // Started last, so that the first check finds filled controls and a macro number in shown_.
    wCheckTimer->start();
}

// Loads macro n into the controls after offering to save edits of the one shown before. A number
// out of range changes nothing.
void TSetMakro::SelectMacro(int n) {
    if (n < 1 || n > kMacroCount) return;
    try {
        if (n != shown_ && shown_ > 0 && !clean_) {
            MessageBoxRequest r;
            r.caption = LanguageText(581);
            r.text = LanguageText(87);
            r.icon = MessageIcon::Question;
            r.buttons = MessageButtons::YesNo;
            // Has to happen before macro_.Load(n): the controls still hold the old macro, and
            // SaveMacro uses the same macro_ object.
            if (ShowMessageBox(r) == MessageAnswer::Yes) SaveMacro(shown_);
        }
        filling_ = true;
        macro_.Load(n);
        RadioGroup1[n - 1]->setChecked(true);
        Edit1->setText(QString::fromStdString(macro_.GetName()));
        // findData gives -1 for a type the list does not have; the first entry is shown then, and
        // a later save stores that one.
        const int signal = cbSignalMode->findData(macro_.Modus());
        cbSignalMode->setCurrentIndex(signal >= 0 ? signal : 0);
        const int fft = cbMacroFFT->findData(static_cast<int>(macro_.FFTSize()));
        cbMacroFFT->setCurrentIndex(fft >= 0 ? fft : 0);
        CheckBox11->setChecked(macro_.Endlos());
        edShortName->setText(QString::fromStdString(macro_.GetKurzname()));
        // Comes after the FFT list because the box's toggled handler asks FftCode.
        CheckBox26->setChecked(macro_.FestesFenster());
        CheckBox27->setChecked(macro_.RoundEdge());
        SpinEdit6->setValue(macro_.FensterStart());
        SpinEdit7->setValue(macro_.FensterEnde());
        // An index outside the list would leave the box without a selection, so a stored value
        // such as 5 is shown as 2.
        cbMacroSync->setCurrentIndex(std::clamp(macro_.FensterMode(), 0, 2));
        // Called directly because the list sends no signal when the new macro has the same sync
        // mode as the one before, and the captions still have to be set the first time.
        cbMacroSyncChange();
        cbmakrosmooth->setCurrentIndex(std::clamp(macro_.Glaettung(), 0, 7));
        // The full paths are kept in the members for saving; the labels show just the file names.
        cal_ = macro_.GetCal();
        mic_ = macro_.GetMic();
        Label28->setText(QString::fromStdString(platform::ExtractFileName(cal_)));
        Label34->setText(QString::fromStdString(platform::ExtractFileName(mic_)));
        // The box can be ticked only when the file exists. With the file gone it is cleared as
        // well, and a later save stores it as off.
        useCal->setEnabled(!cal_.empty() && platform::FileExists(cal_));
        useCal->setChecked(useCal->isEnabled() && macro_.UseCal());
        const std::int32_t code = macro_.FFTSize();
        GroupBox32->setVisible(code >= kMacroFftSmooth);
        CheckBox25->setEnabled(!mic_.empty() && platform::FileExists(mic_));
        CheckBox25->setChecked(CheckBox25->isEnabled() && macro_.UseMic());
        cbRoundWindow->setCurrentIndex(std::clamp(macro_.FensterRE(), 0, 5));
        cbRoundWindow->setEnabled(CheckBox27->isChecked());
        GroupBox3->setVisible(code > 30);
        const int pcomp = cbPComp->findData(macro_.PComp());
        cbPComp->setCurrentIndex(pcomp >= 0 ? pcomp : 0);
        // Set after the boxes, so this decides and not what the toggled handler of CheckBox26 did
        // on the way.
        EnableWindowControls(code <= kMacroFftSmooth && !macro_.FestesFenster());
        // Held window times belong to the macro shown before. Kept on, they would be written into
        // this one when its FFT entry is changed.
        holding_ = false;
        // Has to be set before ShowSignalInfo, which finds the macro's file through shown_.
        shown_ = n;
        ShowSignalInfo();
        filling_ = false;
        clean_ = true;
    } catch (...) {
        // Without this reset after a failure, changed() would go on ignoring the user's edits.
        filling_ = false;
        ReportError("Setuser: " + std::to_string(n));
    }
}

// Writes the controls into macro n. They are read as they stand, so n has to be the macro on
// screen, which both callers ensure by passing shown_.
void TSetMakro::SaveMacro(int n) {
    if (!ready_) return;
    try {
        // Loading first brings back the stored macro, so values this page does not set stay as
        // they were, and the name below is compared with the stored one. If it cannot be loaded,
        // nothing is written.
        if (!macro_.Load(n)) return;
        const std::int32_t code = FftCode();
        macro_.SetFensterRE(cbRoundWindow->currentIndex());
        macro_.SetModus(cbSignalMode->currentData().toInt());
        macro_.SetFFTSize(code);
        // The choice applies to the smoothed FFT codes; the plain ones store 0 whatever the hidden
        // list holds.
        macro_.SetPComp(code >= kMacroFftSmooth ? cbPComp->currentData().toInt() : 0);
        macro_.SetFestesFenster(CheckBox26->isChecked());
        macro_.SetRoundEdge(CheckBox27->isChecked());
        macro_.SetUseCal(useCal->isChecked());
        macro_.SetUseMic(CheckBox25->isChecked());
        macro_.SetCal(cal_);
        macro_.SetMic(mic_);
        macro_.SetEndlos(CheckBox11->isChecked());
        macro_.SetFensterStart(SpinEdit6->value());
        macro_.SetFensterEnde(SpinEdit7->value());
        macro_.SetKurzname(edShortName->text().toStdString());
        // The peak code is stored with sync mode 1, the impulse peak, even if the list shows
        // another mode.
        macro_.SetFensterMode(code == kMacroFftSmoothPeak ? 1 : cbMacroSync->currentIndex());
        macro_.SetGlaettung(cbmakrosmooth->currentIndex());
        if (Edit1->text().toStdString() != macro_.GetName()) {
            macro_.SetName(Edit1->text().toStdString());
            RenameInList();
        }
        macro_.Save();
        // After an exception this line is not reached, so the edits still count as unsaved.
        if (n == shown_) clean_ = true;
    } catch (...) {
        ReportError("Saveuser, ID: " + std::to_string(n));
    }
}

void TSetMakro::SaveCurrent() {
    SaveMacro(shown_);
}

void TSetMakro::RadioGroup1Click(int entry) {
    // Asks about the shown macro (and saves it only on Yes) before the other one is shown.
    SelectMacro(entry + 1);
}

// The length in samples of the shown macro's signal, read from its file with the settings class of
// the given type. The window check calls this at each tick of the timer, so settings changed in
// the signal's dialog count at the next tick. An unknown type gives 0.
std::int32_t TSetMakro::signalLength(std::int32_t type) const {
    const std::string file = macro_.FileName(shown_);
    switch (type) {
    case kMeasureWhiteMls: {
        TMLSWhite s;
        s.Load(file);
        return s.Length();
    }
    case kMeasurePinkMls: {
        TmlsPink s;
        s.Load(file);
        return s.Length();
    }
    case kMeasureMir: {
        TMIR s;
        s.Load(file);
        return s.Length();
    }
    case kMeasureSweep: {
        TSweepMess s;
        s.Load(file);
        // A sweep counts with its total length, the other types with Length.
        return s.TotalLength();
    }
    default:
        return 0;
    }
}

// Describes the signal type chosen in the list, not the one stored, with the settings in the
// macro's file. An unknown type leaves the label as it is.
void TSetMakro::ShowSignalInfo() {
    if (shown_ < 1) return;
    const std::int32_t type = cbSignalMode->currentData().toInt();
    const std::string file = macro_.FileName(shown_);
    std::string info;
    // Local objects: the program's signal settings are not touched by looking at a macro.
    switch (type) {
    case kMeasureWhiteMls: {
        TMLSWhite s;
        s.Load(file);
        info = s.InfoText(sampleRate_);
        break;
    }
    case kMeasurePinkMls: {
        TmlsPink s;
        s.Load(file);
        info = s.InfoText(sampleRate_);
        break;
    }
    case kMeasureMir: {
        TMIR s;
        s.Load(file);
        info = s.InfoText(sampleRate_);
        break;
    }
    case kMeasureSweep: {
        TSweepMess s;
        s.Load(file);
        info = s.InfoText(sampleRate_);
        break;
    }
    default:
        return;
    }
    Label1->setText(QString::fromStdString(info));
}

void TSetMakro::ApplySignalMode() {
    // Indexes 0 and 1 are the white and pink MLS, as the constructor fills the list; the other two
    // types have no use for this group.
    GroupBox3->setVisible(cbSignalMode->currentIndex() <= 1 && FftCode() >= kMacroFftSmooth);
    ShowSignalInfo();
}

// Checks the values in the controls rather than those in macro_, so edits are judged before they
// are saved.
bool TSetMakro::WindowFits() const {
    try {
        const std::int32_t type = cbSignalMode->currentData().toInt();
        return MacroWindowFits(CheckBox26->isChecked(), SpinEdit6->value(), SpinEdit7->value(),
                               FftCode(), signalLength(type), sampleRate_);
    } catch (...) {
        // The check itself failed: said in the log, and the user's window is not refused for it.
        ReportError("Makro window check");
        return true;
    }
}

// Switches the two times, their preset buttons and the sync mode together, so that none stays open
// while the others are locked.
void TSetMakro::EnableWindowControls(bool on) {
    SpinEdit6->setEnabled(on);
    SpinEdit7->setEnabled(on);
    cbMacroSync->setEnabled(on);
    pPre->setEnabled(on);
    pPost->setEnabled(on);
}

// Shows the text of the edit, which may not be saved yet.
void TSetMakro::RenameInList() {
    try {
        if (shown_ >= 1 && shown_ <= kMacroCount) RadioGroup1[shown_ - 1]->setText(Edit1->text());
    } catch (...) {
        ReportError("Changing name in Set Makro");
    }
}

// Adapts the page to the chosen FFT entry. The peak entry imposes its own window times, so the
// user's times are put aside on the way in and brought back on the way out.
void TSetMakro::cbMacroFFTChange() {
    if (cbMacroFFT->currentIndex() < 0) return;
    const std::int32_t code = FftCode();
    cbMacroSyncChange();
    const bool controls = code <= kMacroFftSmooth && !CheckBox26->isChecked();
    GroupBox32->setVisible(code >= kMacroFftSmooth);
    GroupBox3->setVisible(code >= kMacroFftSmooth);
    if (code != kMacroFftSmoothPeak) {
        // Say the user had 1000 and 20000 µs: choosing the peak entry and then a plain one brings
        // both back. A macro loaded with the peak code has nothing held, so its times stay.
        if (holding_) {
            SpinEdit6->setValue(heldPre_);
            SpinEdit7->setValue(heldPost_);
            holding_ = false;
        }
        EnableWindowControls(controls);
    } else {
        // Only the first switch to the peak entry keeps the times. Choosing it again would
        // otherwise replace the user's values with the calculated ones.
        if (!holding_) {
            heldPre_ = SpinEdit6->value();
            heldPost_ = SpinEdit7->value();
            holding_ = true;
        }
        const TMacroWindowTimes t = SmoothFftWindowTimes(sampleRate_);
        // The maximum is raised before the value is set, because a spin box cuts a value above its
        // maximum. It is never lowered here.
        SpinEdit7->setMaximum(std::max(SpinEdit7->maximum(), t.Post));
        SpinEdit6->setValue(t.Pre);
        SpinEdit7->setValue(t.Post);
        // The times follow from the sample rate for this entry, so they are not open to editing.
        EnableWindowControls(false);
    }
}

void TSetMakro::cbMacroSyncChange() {
    const int mode = cbMacroSync->currentIndex();
    // The tables hold text numbers indexed by sync mode, so a new mode needs an entry in each of
    // the four and a wider clamp below.
    static constexpr int kPre[] = {794, 790, 793};
    static constexpr int kPost[] = {121, 791, 121};
    static constexpr int kPreHint[] = {113, 109, 459};
    static constexpr int kPostHint[] = {458, 110, 458};
    // A list without a selection has index -1, which would read before the tables; it is treated
    // as mode 0.
    const int m = std::clamp(mode, 0, 2);
    PRE->setText(lt(kPre[m]) + QStringLiteral(":"));
    Label16->setText(lt(kPost[m]) + (m == 1 ? QStringLiteral(":") : QString()));
    SpinEdit6->setToolTip(lt(kPreHint[m]));
    SpinEdit7->setToolTip(lt(kPostHint[m]));
}

void TSetMakro::btDetailsClick() {
    // Disabled while the dialog runs, which also blocks a click on the description, since
    // eventFilter tests this button.
    pDetails->setEnabled(false);
    // The dialog saves straight into the shown macro's file, so its changes do not wait for
    // SaveMacro and do not touch clean_.
    if (editSignal && shown_ > 0)
        editSignal(cbSignalMode->currentData().toInt(), macro_.FileName(shown_));
    // Refreshes the description from the file, which the dialog may have rewritten.
    ApplySignalMode();
    pDetails->setEnabled(true);
}

// Chooses the calibration file for tag 1 and the microphone file for any other tag.
void TSetMakro::SpeedButton2Click(int tag) {
    changed();
    const std::string current = tag == 1 ? cal_ : mic_;
    // The dialog starts in the folder of the current file, or in the last calibration folder when
    // there is none.
    const std::string folder =
        current.empty() ? GlobalSettings().Dateien.LastCalDir : platform::ExtractFileDir(current);
    const std::optional<std::string> chosen = askFile ? askFile(tag, folder) : std::nullopt;
    // A cancelled dialog or an empty name keeps the file chosen before.
    if (!chosen || chosen->empty()) return;
    if (tag == 1) {
        cal_ = *chosen;
        Label28->setText(QString::fromStdString(platform::ExtractFileName(cal_)));
        // Choosing a file makes the box available but does not tick it.
        useCal->setEnabled(true);
    } else {
        mic_ = *chosen;
        Label34->setText(QString::fromStdString(platform::ExtractFileName(mic_)));
        CheckBox25->setEnabled(true);
    }
}

void TSetMakro::wCheckTimerTimer() {
    // autoFillBackground doubles as the memory of the last result: it is on while the group is
    // red. The palette is therefore rebuilt only when the result changes, not at each tick of 50
    // ms.
    const bool fits = WindowFits();
    // The group's own back turns red; its controls keep their colours (a style sheet on the group
    // would give them the style's plain ones).
    if (fits != !GroupBox9->autoFillBackground()) {
        QPalette p = GroupBox9->palette();
        p.setColor(QPalette::Window, fits ? palette().color(QPalette::Window) : QColor(Qt::red));
        // Its captions in white on the red, in the form's font colour otherwise.
        SetTextColor(p, QPalette::WindowText,
                     fits ? palette().color(QPalette::Active, QPalette::WindowText)
                          : QColor(Qt::white),
                     p.color(QPalette::Window));
        GroupBox9->setPalette(p);
        // The Window colour of a child widget is painted only with this on; off again, the form's
        // own background shows through.
        GroupBox9->setAutoFillBackground(!fits);
    }
    Label2->setVisible(!fits);
}

// ---- page ------------------------------------------------------------------------------------

namespace {

// Puts the macro editor into a scroll area, so it stays usable in a dialog smaller than the form.
class MacroPage final : public TSettingsPage {
public:
    MacroPage(const std::string& folder, double sampleRate, QWidget* parent)
        : TSettingsPage(parent) {
        setObjectName(QStringLiteral("MacroPage"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        // The scroll area becomes the editor's owner and deletes it, so frame_ is a plain pointer
        // that must not be deleted here.
        frame_ = new TSetMakro(folder, sampleRate, scroll);
        scroll->setWidget(frame_);
        layout->addWidget(scroll);
    }
    void Start() override { frame_->Init(); }
    void Apply() override { frame_->SaveCurrent(); }

private:
    TSetMakro* frame_;
};

} // namespace

SettingsPageFactory MacroSettingsPageFactory(std::string folder, double sampleRate) {
    // The folder is moved into the returned function, which can therefore be kept and called long
    // after this call, and more than once.
    return [folder = std::move(folder), sampleRate](QWidget* parent) {
        // The caller owns the page although it also has a Qt parent. It must be deleted or
        // released before that parent goes, because a parent deletes its children.
        return std::unique_ptr<TSettingsPage>(new MacroPage(folder, sampleRate, parent));
    };
}

} // namespace quorvel
