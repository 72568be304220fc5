/*
 * Edits start frequency, stop frequency and duration of a generator sweep and keeps a set of
 * stored presets. The constructor fills the edits from the given parameters and loads the presets;
 * from then on the change slots make the two frequencies limit each other. Recalling a preset
 * lifts these limits for a moment, while assigning one changes only the copy in memory until the
 * destructor saves it. Result builds the new parameters from the edits, and RunSweepSetup hands
 * them over only after OK.
 */
#include "mls/ui/sweep_set.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/ui/clamping_spin_box.h"
#include "mls/ui/spin_value_menu.h"
#include "platform/text.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvel {

namespace {
QString lt(int n) {
    return QString::fromStdString(LanguageText(n));
}

} // namespace

TSweepSet::TSweepSet(const TSinus& params, double sampleRate, std::string settingsFile,
                     QWidget* parent)
    : QDialog(parent), params_(params), sampleRate_(sampleRate > 0 ? sampleRate : 48000),
      settingsFile_(std::move(settingsFile)) {
    setObjectName(QStringLiteral("TSweepSet"));
    setWindowTitle(lt(775));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    Label1 = new QLabel(lt(800), this);
    seStart = new TClampingSpinBox(this);
    seStart->setObjectName(QStringLiteral("seStart"));
    Label2 = new QLabel(lt(801), this);
    seStop = new TClampingSpinBox(this);
    seStop->setObjectName(QStringLiteral("seStop"));
    Label3 = new QLabel(lt(906), this);
    seLang = new TClampingSpinBox(this);
    seLang->setObjectName(QStringLiteral("seLang"));
    seLang->setRange(200, 30000);
    seLang->setSingleStep(100);
    Label6 = new QLabel(lt(792), this);
    auto* lengthRow = new QHBoxLayout;
    lengthRow->addWidget(Label6);
    const auto hz = [](int f) { return FormatFrequency(0, f); };
    // The edit counts milliseconds and the formatter takes microseconds: 20000 becomes 20000000.
    // The multiplication is done in 64 bits so that long times cannot overflow.
    const auto ms = [](int t) { return FormatMicroseconds(std::int64_t{t} * 1000); };
    form->addRow(Label1, withValues(seStart, pStart, "pStart", {20, 40, 60, 100, 250, 500}, hz));
    form->addRow(Label2,
                 withValues(seStop, pStop, "pStop", {20000, 15000, 10000, 7500, 5000, 1000}, hz));
    // The row already holds Label6, so the edit is inserted at position 0 to stand before it.
    lengthRow->insertWidget(
        0, withValues(seLang, pLang, "pLang", {1000, 2000, 5000, 10000, 20000}, ms));
    form->addRow(Label3, lengthRow);
    layout->addLayout(form);

    // Ranges come before values, since setValue cuts to the current range. With F1 20, F2 20000
    // and a rate of 48000, stop may run from 20 to 24000 and start from 10 to 20000. Parameters
    // without usable frequencies fall back to 10 Hz and half the sample rate.
    seStop->setRange(static_cast<int>(params_.F1 > 0 ? params_.F1 : 10),
                     static_cast<int>(std::lround(sampleRate_ / 2)));
    seStart->setRange(10, static_cast<int>(params_.F2 > 10 ? params_.F2 : sampleRate_ / 2));
    seStart->setValue(static_cast<int>(std::lround(params_.F1)));
    seStop->setValue(static_cast<int>(std::lround(params_.F2)));
    // Turns samples into milliseconds: 96000 samples at 48000 Hz give 2000. Without a rate this
    // would divide by zero, so the edit then stays at its minimum of 200.
    if (params_.SampleRate > 0)
        seLang->setValue(static_cast<int>(
            std::lround(static_cast<double>(params_.Period) / params_.SampleRate * 1000.0)));
    // Connected only after the starting values are in, so the slots do not run on a half-filled
    // form; the two direct calls then set limits and steps once.
    connect(seStart, &QSpinBox::valueChanged, this, &TSweepSet::seStartChange);
    connect(seStop, &QSpinBox::valueChanged, this, &TSweepSet::seStopChange);
    seStartChange();
    seStopChange();

    // The presets: a menu to recall them and one to overwrite them.
    presets_.Load(settingsFile_);
    PresetMenu = new TTBPopupMenu(this);
    AssignMenu = new TTBPopupMenu(this);
    for (int n = 1; n <= kSweepPresetCount; ++n) {
        TTBCustomItem* load = PresetMenu->Items().AddNew<TTBItem>();
        load->SetName(platform::Concat("P", std::to_string(n), "1"));
        load->OnClick = [this, n](TTBCustomItem&) { P21Click(n); };
        // Kept because the caption of a recall item shows the preset's values and is rewritten by
        // ShowPresets; the assign items have a fixed caption.
        LoadItems[n - 1] = load;
        TTBCustomItem* assign = AssignMenu->Items().AddNew<TTBItem>();
        assign->SetName(platform::Concat("P", std::to_string(n), "2"));
        assign->SetCaption(LanguageText(756) + " " + std::to_string(n));
        assign->OnClick = [this, n](TTBCustomItem&) { P12Click(n); };
    }
    auto* buttons = new QHBoxLayout;
    Preset1 = new QPushButton(lt(756), this);
    Preset1->setObjectName(QStringLiteral("Preset1"));
    Assign1 = new QPushButton(lt(711), this);
    Assign1->setObjectName(QStringLiteral("Assign1"));
    BitBtn1 = new QPushButton(lt(295), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(lt(408), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addWidget(Preset1);
    buttons->addWidget(Assign1);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    layout->addLayout(buttons);
    const auto popupBelow = [](QPushButton* b, TTBPopupMenu* m) {
        const QPoint at = b->mapToGlobal(QPoint(0, b->height()));
        m->Popup(at.x(), at.y());
    };
    // popupBelow is local to the constructor, so it is copied into the handler; a reference would
    // dangle by the time of a click.
    connect(Preset1, &QPushButton::clicked, this, [=, this] { popupBelow(Preset1, PresetMenu); });
    connect(Assign1, &QPushButton::clicked, this, [=, this] { popupBelow(Assign1, AssignMenu); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    ShowPresets();
}

// Stores the new menu in the caller's member through the reference. The duration menu also gets
// item names z1, z2 and so on; the test for it relies on seLang having been created before the
// first call.
QWidget* TSweepSet::withValues(QSpinBox* edit, TTBPopupMenu*& menu, const char* name,
                               std::initializer_list<int> values,
                               const std::function<std::string(int)>& caption) {
    const SpinValueMenu made = SpinEditWithValueMenu(this, edit, name, values, caption);
    menu = made.menu;
    if (edit == seLang)
        for (int i = 0; i < menu->Items().Count(); ++i)
            menu->Items().Items(i)->SetName(platform::Concat("z", std::to_string(i + 1)));
    return made.box;
}

// Runs after OK and Cancel alike, so assigned presets are kept even if the sweep itself is
// cancelled.
TSweepSet::~TSweepSet() {
    presets_.Save(settingsFile_);
}

// Presets are numbered from 1 in the menus and from 0 in the store, hence n - 1.
std::string TSweepSet::PresetText(int n) const {
    const TSweepPreset& p = presets_.Preset(n - 1);
    return LanguageText(800) + " " + FormatFrequency(0, p.Start) + " " + LanguageText(801) + " " +
           FormatFrequency(0, p.Stop) + ", " + LanguageText(906) + " " +
           FormatMicroseconds(static_cast<std::int64_t>(p.Zeit) * 1000);
}

void TSweepSet::ShowPresets() {
    for (int n = 1; n <= kSweepPresetCount; ++n)
        LoadItems[n - 1]->SetCaption(PresetText(n));
}

void TSweepSet::P21Click(int n) {
    try {
        const TSweepPreset p = presets_.Preset(n - 1);
        // The limits follow the preset, so that it comes back as it was stored (only the
        // Nyquist frequency bounds it).
        const int nyquist = static_cast<int>(std::lround(sampleRate_ / 2));
        // With signals on, setting the start would run seStartChange and narrow the stop range
        // again before the stop is set. Without the wider ranges, a preset of 20 to 1000 Hz
        // recalled while the start is at 5000 would have its stop cut to 5000.
        const QSignalBlocker a(seStart);
        const QSignalBlocker b(seStop);
        seStart->setRange(10, nyquist);
        seStop->setRange(10, nyquist);
        seStart->setValue(p.Start);
        seStop->setValue(p.Stop);
        // A preset longer than the current limit raises it rather than being shortened; the higher
        // limit stays until the dialog closes.
        seLang->setMaximum(std::max(seLang->maximum(), p.Zeit));
        seLang->setValue(p.Zeit);
        // The blocked slots did not run, so their work is done here: mutual limits first, then the
        // steps. A preset whose start lies above its stop has its start lowered to the stop.
        seStart->setMaximum(seStop->value());
        seStop->setMinimum(seStart->value());
        seStart->setSingleStep(SweepFrequencyStep(seStart->value()));
        seStop->setSingleStep(SweepFrequencyStep(seStop->value()));
    } catch (...) {
        // The exception ends here, as Qt does not support exceptions passing out of a handler
        // through its event loop.
        ReportError("Sweep loading values for ID: " + std::to_string(n));
    }
}

// Overwrites the preset with the current edits without asking, then renews the captions so that
// the recall menu shows the new values.
void TSweepSet::P12Click(int n) {
    presets_.SetPreset(n - 1, {seStart->value(), seStop->value(), seLang->value()});
    ShowPresets();
}

// Together with seStopChange this keeps start at or below stop: each edit's value is the other's
// limit. The step depends on the frequency, so it is renewed with each change.
void TSweepSet::seStartChange() {
    seStop->setMinimum(seStart->value());
    seStart->setSingleStep(SweepFrequencyStep(seStart->value()));
}

void TSweepSet::seStopChange() {
    seStart->setMaximum(seStop->value());
    seStop->setSingleStep(SweepFrequencyStep(seStop->value()));
}

// Starts from a copy of the given parameters, so the fields not edited here pass through
// unchanged. The duration is converted with the parameters' own sample rate, or with the dialog's
// if they have none, and the period and delay are set before SetGeneratorDelay receives them.
TSinus TSweepSet::Result() const {
    TSinus p = params_;
    p.F1 = seStart->value();
    p.F2 = seStop->value();
    const double rate = p.SampleRate > 0 ? p.SampleRate : sampleRate_;
    p.Period = SweepPeriodSamples(seLang->value(), rate);
    p.DelayMs = 0;
    SetGeneratorDelay(p); // the sweep fills the whole period
    return p;
}

// On cancel params stays as it was. The presets are saved on both paths, when the local dialog is
// destroyed.
bool RunSweepSetup(TSinus& params, double sampleRate, const std::string& settingsFile,
                   QWidget* parent) {
    TSweepSet dialog(params, sampleRate, settingsFile, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    params = dialog.Result();
    return true;
}

} // namespace quorvel
