// The calibration reminder of the transfer-function display: a curve measured with pink MLS and
// shown without calibration or the signal's own correction is not flat; the user is told so
// once per program run.

#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_hooks.h"

#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"

#include <QTimer>

namespace quorvel {

namespace {
constexpr std::int32_t kPinkMls = 1;
constexpr int kReminderDelayMs = 5;
bool gReminderShown = false;
} // namespace

TransferHooks& TransferDisplayHooks() {
    static TransferHooks hooks;
    return hooks;
}

bool& CalibrationReminderShown() {
    return gReminderShown;
}

void TFFTDISPLAY::checkCalibrationReminder() {
    if (gReminderShown || data_.FFTMessInfo.Mode != kPinkMls || data_.FFTMessInfo.Calibrated != 0)
        return;
    const auto& pink = TransferDisplayHooks().pinkCorrectionOn;
    if (pink && pink()) return;
    gReminderShown = true;
    infoTimer->start(kReminderDelayMs);
}

void TFFTDISPLAY::infoTimerTimer() {
    infoTimer->stop();
    std::string name;
    MeasurementModeName(kPinkMls, name);
    TMBSilent box(this);
    box.setObjectName(QStringLiteral("CalibrationReminder"));
    box.Setup(QString::fromStdString(name), QString::fromStdString(LanguageText(124)),
              QString::fromStdString(LanguageText(830)));
    box.exec();
}

} // namespace quorvel
