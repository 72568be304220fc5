// The generator panel: its controls (signal choice, frequency, level, start button and the preset
// popups), what they do to the generator record and the output table, the panel's popup with the
// choice between the short and the long signal list, and the panel's keyboard rules: the signal
// combo takes no keys, and a click into a spin edit hands the focus to the combo, so that Up,
// Down and G always reach the level and the generator.

#include "app/generator_logic.h"
#include "app/ui/audio_commands.h"
#include "app/ui/main_window.h"
#include "app/ui/main_window_helpers.h"
#include "audio/output_signal.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/ui/clamping_spin_box.h"
#include "dsp/signal_generator.h"
#include "graphics/ui/display_widgets.h"
#include "mls/signal_settings.h"
#include "mls/ui/sweep_set.h"
#include "platform/sync/synchronize.h"
#include "platform/text.h"
#include "toolbars/ui/tb_popup.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <optional>

namespace quorvel {

namespace {

// Swallows what would change the combo's choice from the keyboard and moves the focus out of
// the spin edits after a click on their arrows. A click into the number keeps the focus there
// for typing; the typed value counts once Enter is pressed (not at every digit: typing -50
// would sound at -5 dB on the way), and then the focus goes back to the combo.
class GeneratorInputFilter final : public QObject {
public:
    GeneratorInputFilter(TZORMAT& main, QComboBox* combo) : QObject(&main), main_(main) {
        combo->installEventFilter(this);
    }
    void watchSpinEdit(QSpinBox* spin) {
        spin->installEventFilter(this);
        spin->setKeyboardTracking(false);
        connect(spin, &QSpinBox::editingFinished, &main_, [spin, main = &main_] {
            // Enter, not the focus leaving for another control.
            if (spin->hasFocus()) main->seVolClick();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == main_.cbOutMode && event->type() == QEvent::KeyPress)
            return main_.cbOutModeKeyPress(*static_cast<QKeyEvent*>(event));
        // Presses on the number itself reach the line edit inside, not the spin box.
        if (event->type() == QEvent::MouseButtonPress && watched != main_.cbOutMode)
            // After the press has done its work (the arrow steps the value).
            QTimer::singleShot(0, &main_, [main = &main_] { main->seVolClick(); });
        return false;
    }

private:
    TZORMAT& main_;
};

QString modeName(std::int32_t kind) {
    std::string text;
    OutputModeName(kind, false, text);
    if (text.empty()) {
        static const char* const kNames[] = {"MLS",    "Pink",     "Sine 1k", "Sine",    "Sweep",
                                             "",       "",         "",        "Pink LP", "Square",
                                             "Saw up", "Saw down", "Triangle"};
        if (kind >= 0 && kind < 13) text = kNames[kind];
    }
    return QString::fromStdString(text);
}

} // namespace

void TZORMAT::buildSignalPopup() {
    pSigGen = new TTBPopupMenu(this);
    pmiShowAllSignals = pSigGen->Items().AddNew<TTBItem>();
    pmiShowAllSignals->SetName("pmiShowAllSignals");
    pmiShowAllSignals->SetCaption("Show all signals");
    pmiShowAllSignals->OnClick = [this](TTBCustomItem&) { pmiShowAllSignalsClick(); };
    if (audioCommands_) audioCommands_->AddPopupItems(pSigGen->Items());
    pSigGen->OnPopup = [this](TTBPopupMenu&) { pSigGenPopup(); };
    // The popup of the generator panel: a right click on the panel or its signal choice.
    for (QWidget* w : std::initializer_list<QWidget*>{gbSignal, cbOutMode}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& at) {
            const QPoint global = w->mapToGlobal(at);
            pSigGen->Popup(global.x(), global.y());
        });
    }
    auto* filter = new GeneratorInputFilter(*this, cbOutMode);
    filter->watchSpinEdit(seVol);
    filter->watchSpinEdit(seFrequenz);
}

void TZORMAT::setSignalPopupCaptions() {
    pmiShowAllSignals->SetCaption(LanguageTextOr(1244, "Show all signals"));
}

void TZORMAT::pSigGenPopup() {
    pmiShowAllSignals->SetChecked(startup_ && startup_->Settings().Output.ShowAllSignals);
    if (audioCommands_) audioCommands_->pSigGenPopup();
}

void TZORMAT::pmiShowAllSignalsClick() {
    if (!startup_) return;
    const bool wasMuted = IsOutputMuted();
    const QVariant kind = cbOutMode->currentData();
    if (!wasMuted) SetOutputMuted(true);
    bool& showAll = startup_->Settings().Output.ShowAllSignals;
    showAll = !showAll;
    pmiShowAllSignals->SetChecked(showAll);
    FillOutputModeList();
    // A kind the list no longer offers gives way to pink noise, silent.
    const bool stillOffered = kind.isValid() && cbOutMode->findData(kind) >= 0;
    if (!wasMuted && stillOffered) SetOutputMuted(false);
    cbOutModeChange();
}

bool TZORMAT::cbOutModeKeyPress(const QKeyEvent& key) {
    // Moving on with the Tab keys stays possible; every other key is the main window's.
    return key.key() != Qt::Key_Tab && key.key() != Qt::Key_Backtab;
}

void TZORMAT::seVolClick() {
    if (cbOutMode->isVisible() && cbOutMode->isEnabled() && cbOutMode->focusPolicy() != Qt::NoFocus)
        cbOutMode->setFocus(Qt::OtherFocusReason);
}

using namespace main_window;

void TZORMAT::buildGeneratorPanel(QWidget* parent) {
    pTonGenerator = new QWidget(parent);
    pTonGenerator->setObjectName(QStringLiteral("pTonGenerator"));
    auto* genLayout = new QVBoxLayout(pTonGenerator);
    genLayout->setContentsMargins(0, 0, 0, 0);
    gbSignal = new QGroupBox(QStringLiteral("Generator"), pTonGenerator);
    auto* grid = new QVBoxLayout(gbSignal);

    cbOutMode = new QComboBox(gbSignal);
    UseSchemeComboItems(*cbOutMode);
    cbOutMode->setObjectName(QStringLiteral("cbOutMode"));
    grid->addWidget(cbOutMode);

    auto* freqRow = new QHBoxLayout;
    seFrequenz = new TClampingSpinBox(gbSignal);
    seFrequenz->setObjectName(QStringLiteral("seFrequenz"));
    seFrequenz->setRange(kMinGeneratorFrequency, kMaxGeneratorFrequency);
    seFrequenz->setValue(1000);
    seFrequenz->setSuffix(QStringLiteral(" Hz"));
    seFrequenz->setButtonSymbols(QAbstractSpinBox::NoButtons);
    sbFrequenzUp = new QToolButton(gbSignal);
    sbFrequenzUp->setArrowType(Qt::UpArrow);
    sbFrequenzDown = new QToolButton(gbSignal);
    sbFrequenzDown->setArrowType(Qt::DownArrow);
    // The preset popups are the toolbar library's popup menus, opened below their buttons.
    puFrequenz = new TTBPopupMenu(this);
    for (const FrequencyPreset& preset : kFrequencyPresets) {
        TTBCustomItem* item = puFrequenz->Items().AddNew<TTBItem>();
        item->SetCaption(preset.caption);
        item->SetName(preset.name);
        item->OnClick = [this, hz = preset.hz](TTBCustomItem&) { SetFrequency(hz); };
    }
    puFrequenz->OnPopup = [this](TTBPopupMenu&) { puFrequenzPopup(); };
    puFrequenzButton = new QToolButton(gbSignal);
    puFrequenzButton->setObjectName(QStringLiteral("puFrequenzButton"));
    puFrequenzButton->setText(QStringLiteral("…"));
    freqRow->addWidget(seFrequenz, 1);
    freqRow->addWidget(sbFrequenzUp);
    freqRow->addWidget(sbFrequenzDown);
    freqRow->addWidget(puFrequenzButton);
    grid->addLayout(freqRow);

    auto* volRow = new QHBoxLayout;
    lVol = new QLabel(QStringLiteral("Level"), gbSignal);
    volRow->addWidget(lVol);
    seVol = new TClampingSpinBox(gbSignal);
    seVol->setObjectName(QStringLiteral("seVol"));
    seVol->setRange(kMinGeneratorLevel, kMaxGeneratorLevel);
    seVol->setValue(-33);
    seVol->setSuffix(QStringLiteral(" dB"));
    pNoise = new TTBPopupMenu(this);
    for (std::int32_t tag : kLevelPresets) {
        TTBCustomItem* item = pNoise->Items().AddNew<TTBItem>();
        item->SetCaption(std::to_string(tag));
        // N101 for -10 dB up to N601 for -60 dB.
        item->SetName(platform::Concat("N", std::to_string(-tag / 10), "01"));
        item->OnClick = [this, tag](TTBCustomItem&) { SetVolume(tag); };
    }
    pNoiseButton = new QToolButton(gbSignal);
    pNoiseButton->setObjectName(QStringLiteral("pNoiseButton"));
    pNoiseButton->setText(QStringLiteral("…"));
    volRow->addWidget(seVol, 1);
    volRow->addWidget(pNoiseButton);
    grid->addLayout(volRow);

    auto* startRow = new QHBoxLayout;
    sbSoundStart = new QToolButton(gbSignal);
    sbSoundStart->setObjectName(QStringLiteral("sbSoundStart"));
    sbSoundStart->setCheckable(true);
    SpeedButton1 = new QToolButton(gbSignal);
    SpeedButton1->setText(QStringLiteral("SweepSet"));
    SpeedButton1->setVisible(false);
    startRow->addWidget(sbSoundStart, 1);
    startRow->addWidget(SpeedButton1);
    grid->addLayout(startRow);
    genLayout->addWidget(gbSignal);
    // The ASIO assignment buttons (shown while an ASIO driver runs); their popup items join the
    // box's popup (buildSignalPopup).
    audioCommands_ = new TAudioCommands(*this, gbSignal);

    connect(cbOutMode, &QComboBox::currentIndexChanged, this, &TZORMAT::cbOutModeChange);
    // The sweep set-up: the generator stops while it is open, a cancel keeps its parameters.
    connect(SpeedButton1, &QToolButton::clicked, this, [this] {
        const bool wasMuted = IsOutputMuted();
        ToggleGenerator(false);
        TSinus params = CopySignalSettings();
        if (RunSweepSetup(params, params.SampleRate, DataFile(kMainSettingsFileName), this)) {
            {
                const GeneratorHold lock;
                SignalSettings() = params;
            }
            if (outputSignal_) outputSignal_->SetSignal(CopySignalSettings(), false);
            ResetGenerator(false);
        }
        ToggleGenerator(!wasMuted);
    });
    connect(seFrequenz, &QSpinBox::valueChanged, this, &TZORMAT::seFrequenzChange);
    connect(seVol, &QSpinBox::valueChanged, this, &TZORMAT::seVolChange);
    connect(sbFrequenzUp, &QToolButton::clicked, this, [this] { StepFrequency(true); });
    connect(sbFrequenzDown, &QToolButton::clicked, this, [this] { StepFrequency(false); });
    connect(sbSoundStart, &QToolButton::clicked, this, [this] { pSoundstartClick(); });
    // The button is down exactly while the output sounds, whoever muted or unmuted it: a trace
    // stored with "Stop on assign", a dialog that silences the output while it is open.
    const platform::WindowHandle handle = Handle();
    const QPointer<TZORMAT> self(this);
    SetOutputMuteObserver([handle, self] {
        if (!platform::IsUiThread())
            platform::PostMessage(handle, platform::WM_GENERATORCMD, kGeneratorShowState, 0);
        else if (self)
            self->ShowGeneratorState();
    });
    auto popupBelow = [](TTBPopupMenu* menu, QToolButton* button) {
        const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
        menu->Popup(at.x(), at.y());
    };
    connect(puFrequenzButton, &QToolButton::clicked, this,
            [this, popupBelow] { popupBelow(puFrequenz, puFrequenzButton); });
    connect(pNoiseButton, &QToolButton::clicked, this,
            [this, popupBelow] { popupBelow(pNoise, pNoiseButton); });
    buildSignalPopup();
}

// ---- generator -----------------------------------------------------------------------------

std::vector<std::int32_t> TZORMAT::OfferedKinds() const {
    std::vector<std::int32_t> kinds;
    for (int i = 0; i < cbOutMode->count(); ++i)
        kinds.push_back(cbOutMode->itemData(i).toInt());
    return kinds;
}

void TZORMAT::FillOutputModeList() {
    const QVariant before = cbOutMode->currentData();
    const QSignalBlocker block(cbOutMode);
    cbOutMode->clear();
    for (std::int32_t kind : OutputModeKinds(startup_->Settings().Output.ShowAllSignals))
        cbOutMode->addItem(modeName(kind), kind);
    const int index = before.isValid() ? cbOutMode->findData(before) : -1;
    cbOutMode->setCurrentIndex(index >= 0 ? index : 1);
}

void TZORMAT::BuildGeneratorSignal(std::int32_t order) {
    static platform::Mutex generatorMutex;
    platform::MutexHold generator(&generatorMutex, 10000);
    if (!generator.held()) return;
    ToggleGenerator(false);
    const GeneratorHold lock;
    TSinus& signal = SignalSettings();
    signal.SampleRate = startup_->Settings().Allgemein.SampleRate;
    std::vector<double> table =
        BuildGeneratorTable(signal.Kind, order, signal.SampleRate, signal.Period);
    platform::MutexHold output(OutputMutex(), 1000);
    if (!output.held()) return;
    OutputSampleTable() = std::move(table);
    SetOutputTablePos(0);
}

void TZORMAT::ToggleGenerator(bool on) {
    SetOutputMuted(!on);
    ShowGeneratorState();
}

void TZORMAT::ShowGeneratorState() {
    const QSignalBlocker block(sbSoundStart);
    sbSoundStart->setChecked(!IsOutputMuted());
}

void TZORMAT::SetOutputMode(std::int32_t kind, std::int32_t order) {
    const int selected = cbOutMode->currentIndex();
    if (selected < 0 || cbOutMode->itemData(selected).toInt() != kind) {
        int index = cbOutMode->findData(kind);
        if (index < 0) {
            kind = kSignalPinkMls;
            index = cbOutMode->findData(kind);
        }
        if (index < 0) return;
        const QSignalBlocker block(cbOutMode);
        cbOutMode->setCurrentIndex(index);
    }
    const bool wasMuted = IsOutputMuted();
    ToggleGenerator(false);
    std::string hint;
    OutputModeName(kind, true, hint);
    sbSoundStart->setToolTip(QString::fromStdString(hint));
    const bool freq = FrequencyEditShown(kind);
    {
        const GeneratorHold lock;
        TSinus& signal = SignalSettings();
        signal.Kind = kind;
        if (kind == kSignalSine1k) signal.Frequency = 1000;
        if (freq) signal.Frequency = seFrequenz->value();
    }
    seFrequenz->setEnabled(freq);
    for (QWidget* w : std::initializer_list<QWidget*>{seFrequenz, sbFrequenzUp, sbFrequenzDown,
                                                      puFrequenzButton})
        w->setVisible(freq);
    SpeedButton1->setVisible(kind == kSignalSweep);
    BuildGeneratorSignal(order);
    if (outputSignal_) outputSignal_->SetSignal(CopySignalSettings(), false);
    ResetGenerator(false);
    ToggleGenerator(!wasMuted);
}

void TZORMAT::cbOutModeChange() {
    const int index = cbOutMode->currentIndex();
    if (index < 0) return;
    const std::int32_t kind = cbOutMode->itemData(index).toInt();
    if (kind != CopySignalSettings().Kind || OutputSampleTable().empty())
        SetOutputMode(kind, kGeneratorMlsOrder);
}

void TZORMAT::seFrequenzChange() {
    {
        const GeneratorHold lock;
        SignalSettings().Frequency = seFrequenz->value();
    }
    if (outputSignal_) outputSignal_->SetSignal(CopySignalSettings(), false);
    if (startup_) startup_->Settings().Audio.Frequenz = seFrequenz->value();
}

void TZORMAT::seVolChange() {
    const int dB = seVol->value();
    if (dB < kMinGeneratorLevel || dB > kMaxGeneratorLevel) {
        ReportError("Invalid volume setting (0.. -80)");
        SetOutputLevelDb(kMinGeneratorLevel);
        return;
    }
    SetOutputLevelDb(dB);
    if (startup_) startup_->Settings().Audio.Volume = dB;
}

void TZORMAT::SetFrequency(int hz) {
    seFrequenz->setValue(hz);
}
void TZORMAT::SetVolume(int dB) {
    seVol->setValue(dB);
}

void TZORMAT::StepFrequency(bool up) {
    seFrequenz->setValue(FrequencyStep(up, seFrequenz->value(), RTAMessInfo().SampleRate));
}

void TZORMAT::puFrequenzPopup() {
    const std::int32_t rate = startup_->Settings().Allgemein.SampleRate;
    TTBCustomItem& items = puFrequenz->Items();
    for (int i = 0; i < items.Count(); ++i)
        items.Items(i)->SetVisible(rate >
                                   kFrequencyPresets[static_cast<std::size_t>(i)].shownAboveRate);
}

void TZORMAT::pSoundstartClick() {
    if (IsOutputMuted()) ResetGenerator(false);
    ToggleGenerator(IsOutputMuted());
}

void TZORMAT::EnableSoundStart() {
    sbSoundStart->setEnabled(true);
}

} // namespace quorvel
