// The ASIO branch of the main window's driver start and stop.
#include "app/audio_driver_control.h"
#include "audio/asio_assign.h"
#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "core/error_log.h"

namespace quorvel {

// Each early return leaves `outcome.started` false, and Start then calls Stop, which comes back to
// stopAsio to free the object and clear the assignment. `p` is Start's own progress number, so its
// error report can tell the set-up (20) from the rate and streaming step (21).
void TAudioDriverControl::startAsio(AudioStartOutcome& outcome, int& p) {
    p = 20;
    // A new driver object each time: the old one is closed and freed first.
    stopAsio();
    asio_ = std::make_unique<TASIOIO>(settingsFile_, window_);
    if (!asio_->IsAvailable()) {
        outcome.problem = "No ASIO driver is available.";
        return;
    }
    if (!IsOutputMuted()) SetOutputMuted(true);
    // A driver that crashed the program is not opened: that, not its channels, is the cause.
    if (asio_->GetCrashedFlag() || asio_->IsDriverDisabled(-1)) {
        const std::string crashed =
            asio_->GetCrashedFlag() ? asio_->ReadCrashDriverName() : asio_->CurrentDriverName();
        outcome.problem = "The ASIO driver \"" + crashed +
                          "\" is disabled: it crashed the program in an earlier run. The audio "
                          "settings page can enable it again.";
        return;
    }
    const std::string driver = asio_->CurrentDriverName();
    // A missing table gives -1 as well, so it ends in the same failure as a driver the table does
    // not list.
    const std::int32_t index = assignments_ ? assignments_->IndexOfDevice(driver) : -1;
    if (index < 0) {
        outcome.problem = "No channel assignment for the ASIO driver \"" + driver + "\".";
        outcome.asioWithoutAssignment = driver;
        return;
    }
    activeAssignment_ = index;
    if (!asio_->SetChannels(assignments_->GetRefChannel(index), assignments_->GetMicChannel(index),
                            assignments_->GetOutChannel(index))) {
        outcome.problem = "The channels of the assignment \"" + assignments_->GetName(index) +
                          "\" are not available on \"" + driver + "\".";
        return;
    }
    p = 21;
    // A requested rate of 0 takes over the driver's rate, so SetSampleRate is then not called.
    // With 48000 requested and the driver at 44100, the driver is asked to change before streaming
    // starts.
    if (outcome.sampleRate == 0) outcome.sampleRate = asio_->GetSampleRate();
    if (outcome.sampleRate > 0 && asio_->GetSampleRate() != outcome.sampleRate)
        asio_->SetSampleRate(outcome.sampleRate);
    if (asio_->DriverCount() < 1 || !asio_->StartIO(FillAsioOutput)) {
        outcome.problem = "The ASIO driver \"" + driver + "\" could not be started.";
        return;
    }
    // The rate the driver really runs at is the program's rate.
    const std::int32_t running = asio_->GetSampleRate();
    // If the driver stayed at 44100 although 48000 was requested, 44100 is reported. A reading of
    // 0 or less keeps the earlier value.
    if (running > 0) outcome.sampleRate = running;
    outcome.started = true;
}

bool TAudioDriverControl::SelectAsioAssignment(std::int32_t index) {
    // The range is checked before the table is read, and choosing the active assignment again does
    // not restart the driver.
    if (!asio_ || !assignments_ || index == activeAssignment_ || index < 0 ||
        index >= assignments_->Count())
        return false;
    activeAssignment_ = index;
    asio_->SetChannelsAndRestart(assignments_->GetRefChannel(index),
                                 assignments_->GetMicChannel(index),
                                 assignments_->GetOutChannel(index));
    return true;
}

void TAudioDriverControl::stopAsio() {
    activeAssignment_ = -1;
    if (!asio_) return;
    // The capture read must let go of the object before it is closed and freed.
    ForgetAudioDriver(asio_.get());
    try {
        asio_->SaveSettings();
        asio_->CloseDriver(true);
    } catch (const std::exception& e) {
        // A failed save or close is only logged, so the object is still freed below.
        ReportError(std::string("Close Wave Driver, ASIO ") + e.what());
    }
    // Waiting messages are delivered while `asio_` still exists, because HandleMessage passes ASIO
    // commands to it.
    platform::ProcessMessages();
    asio_.reset();
}

} // namespace quorvel
