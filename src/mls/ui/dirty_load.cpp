/*
 * Builds the dialog that chooses a channel, a power-of-two length and an offset of a WAVE file,
 * and reads those samples. Open has to run before the dialog is used, because it sets path_ and
 * info_, on which the offset's range and LoadSamples depend. The first button runs LoadSamples and
 * closes the dialog only when that succeeds; the record then waits in samples_ for the caller.
 */
#include "mls/ui/dirty_load.h"

#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/clamping_spin_box.h"
#include "platform/paths.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quorvel {

namespace {
QString lt(int n) {
    return QString::fromStdString(LanguageText(n));
}

void info(int text, int caption) {
    MessageBoxRequest r;
    r.text = LanguageText(text);
    r.caption = LanguageText(caption);
    r.icon = MessageIcon::Information;
    ShowMessageBox(r);
}
} // namespace

TDirtyLoad::TDirtyLoad(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TDirtyLoad"));
    setWindowTitle(QStringLiteral("Dirty Wav Loader"));
    auto* layout = new QVBoxLayout(this);
    RadioGroup1 = new QGroupBox(lt(281), this);
    auto* radios = new QHBoxLayout(RadioGroup1);
    Channel1 = new QRadioButton(QStringLiteral("Channel 1"), RadioGroup1);
    Channel2 = new QRadioButton(QStringLiteral("Channel 2"), RadioGroup1);
    Channel1->setChecked(true);
    radios->addWidget(Channel1);
    radios->addWidget(Channel2);
    layout->addWidget(RadioGroup1);
    auto* form = new QFormLayout;
    SpinEdit1 = new TClampingSpinBox(this);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // Longer records than the impulse buffer are not offered.
    SpinEdit1->setRange(kRawWaveMinExponent, kRawWaveMaxExponent);
    SpinEdit1->setValue(kRawWaveDefaultExponent);
    SpinEdit1->setPrefix(QStringLiteral("2^"));
    Label1 = new QLabel(lt(536), this);
    SpinEdit2 = new TClampingSpinBox(this);
    SpinEdit2->setObjectName(QStringLiteral("SpinEdit2"));
    // Offset 0 is the sole choice until Open knows the number of frames.
    SpinEdit2->setRange(0, 0);
    form->addRow(QStringLiteral("N"), SpinEdit1);
    form->addRow(Label1, SpinEdit2);
    layout->addLayout(form);
    auto* status = new QHBoxLayout;
    StatusPanel0 = new QLabel(this);
    StatusPanel1 = new QLabel(this);
    status->addWidget(StatusPanel0, 1);
    status->addWidget(StatusPanel1);
    layout->addLayout(status);
    auto* buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(lt(295), this);
    BitBtn2 = new QPushButton(lt(408), this);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    layout->addLayout(buttons);
    // Connected after the exponent has its range and value: setting those earlier would call
    // SpinEdit1Change while SpinEdit2 is still null.
    connect(SpinEdit1, &QSpinBox::valueChanged, this, &TDirtyLoad::SpinEdit1Change);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        // A refused read leaves the dialog open, so another file setting can be tried or the
        // dialog cancelled.
        if (LoadSamples()) accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

bool TDirtyLoad::Open(const std::string& path) {
    path_ = path;
    StatusPanel0->setText(QString::fromStdString(platform::ExtractFileName(path)));
    info_ = ReadRawWaveInfo(path);
    if (!info_.Ok) {
        ReportError(info_.Error + " " + path);
        return false;
    }
    // With a single channel the choice is locked on Channel1, so LoadSamples asks for channel
    // index 0.
    const bool stereo = info_.Channels > 1;
    RadioGroup1->setEnabled(stereo);
    Channel1->setChecked(true);
    StatusPanel1->setText(QString::number(info_.Frames) + QStringLiteral(" Samples"));
    // Called directly, since a new file does not change the exponent and so sends no valueChanged.
    SpinEdit1Change();
    return true;
}

void TDirtyLoad::SpinEdit1Change() {
    // Never a negative maximum, also for files shorter than the chosen length.
    const std::int64_t max = RawWaveMaxOffset(info_.Frames, SpinEdit1->value());
    // The offset is 64-bit but a spin box holds an int, hence the limit. Qt lowers the current
    // value with the maximum, so an offset that fitted a shorter length is pulled back when a
    // longer one is chosen.
    SpinEdit2->setMaximum(static_cast<int>(std::min<std::int64_t>(max, 0x7FFFFFFF)));
}

bool TDirtyLoad::LoadSamples() {
    // The exponent is passed as it stands, not as a sample count, and the channel as an index from
    // 0.
    const RawWaveStatus status =
        LoadRawWaveSamples(path_, info_, SpinEdit1->value(), SpinEdit2->value(),
                           Channel2->isChecked() ? 1 : 0, samples_);
    switch (status) {
    case RawWaveStatus::NotPcm:
        info(16, 17);
        return false;
    case RawWaveStatus::NotSixteen:
        info(18, 19);
        return false;
    case RawWaveStatus::ReadFailed:
        ReportError("Dirty Wav Loader " + path_);
        return false;
    default:
        return true;
    }
}

} // namespace quorvel
