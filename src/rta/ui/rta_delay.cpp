// The live analyser's delay finder and the application of the live delay.

#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "graphics/ui/paint_box32.h"
#include "live/delay_finder.h"
#include "platform/number_format.h"
#include "rta/rta_engine.h"
#include "rta/ui/delay_finder_window.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"

#include <QMessageBox>

#include <atomic>
#include <cmath>
#include <vector>

namespace quorvel {

namespace {
constexpr std::int32_t kSignalCheckSamples = 4096;
constexpr double kSignalThreshold = 0.01;

bool CarriesSignal(const std::vector<double>& block) {
    for (double v : block)
        if (std::abs(v) > kSignalThreshold) return true;
    return false;
}
} // namespace

void TRTA::DelayfinderExecute() {
    static std::atomic<bool> busy{false};
    if (!engine_ || closing_ || busy.exchange(true)) return;
    try {
        if (!engine_->PauseForDelayFinder()) ReportError("TO Start Delayfinder");
        // Without signal on both inputs and the generator muted the measurement has nothing to
        // measure: the user may start the generator first.
        std::vector<double> a(kSignalCheckSamples), b(kSignalCheckSamples);
        std::int32_t last = -1;
        bool run = true;
        const bool read =
            ReadInputBlock(a.data(), b.data(), kSignalCheckSamples, 0, false, 0, false, last);
        if (read && !(CarriesSignal(a) && CarriesSignal(b)) && IsOutputMuted()) {
            const auto answer =
                QMessageBox::question(this, QString::fromStdString(LanguageText(364)),
                                      QString::fromStdString(LanguageText(892)),
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            if (answer == QMessageBox::Cancel) run = false;
        }
        if (run) {
            TRTADelay finder(this, engine_->SampleRate(),
                             engine_->Data().Settings().TimeOffsetSamples, settingsFile_,
                             [this](int n) { return SchemeColour(n); });
            finder.exec();
            const TDelayMemory& result = GlobalSettings().Reg.Delaytime[kDelayResultMemory - 1];
            if (result.Delay < kNoDelayResult) {
                engine_->ApplyDelay(result.Delay);
                ApplyDelay(false);
                platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewDelayBox, 0);
            }
        }
        engine_->ResumeAfterDelayFinder();
    } catch (...) {
        ReportError("Delayfinder Execute");
    }
    busy.store(false);
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewRepaint, 0);
}

void TRTA::ApplyDelay(bool restart) {
    if (!engine_) return;
    RTAMessInfo().Delay = RTAMessInfo().EvalDelay = engine_->DelaySamples();
    if (restart && engine_->LiveMode() == kModeTransfer) engine_->Data().restartTransfer();
    pbDel->Invalidate();
    // The background carries the header with the delay.
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewClearData, 0);
}

void TRTA::LiveDelayPopup() {
    if (!engine_) return;
    const std::int32_t fs = engine_->SampleRate();
    if (fs <= 0) return;
    for (int k = 1; k <= kLiveDelayMemories; ++k) {
        TDelayMemory& m = GlobalSettings().Reg.Delaytime[static_cast<std::size_t>(k - 1)];
        if (m.SampleRate == 0) m.SampleRate = fs;
        LiveD[k - 1]->SetCaption(platform::FormatFixed(m.Delay * 1000.0 / m.SampleRate, 6, 3) +
                                 "ms");
    }
    // The item that takes the present delay as the reference names the one it keeps.
    if (SetDelayRef)
        SetDelayRef->SetCaption(LanguageText(1291) + ": " +
                                platform::FormatFixed(delayReference_ * 1000.0 / fs, 6, 3) + "ms");
}

void TRTA::LabD5Click(int memory) {
    if (!engine_ || memory < 1 || memory > kDelayMemoryCount) return;
    const TDelayMemory& m = GlobalSettings().Reg.Delaytime[static_cast<std::size_t>(memory - 1)];
    const std::int32_t fs = engine_->SampleRate();
    // A delay stored at another sample rate is the same time at this one.
    const std::int32_t d = DelayAtRate(m.Delay, m.SampleRate, fs);
    // The impulse cursor stays on the same sample of the signal.
    NewCursorPos(engine_->DelaySamples(), d, engine_->Settings().ImpulseSize,
                 engine_->Settings().ImpulseSize);
    engine_->ApplyDelay(d);
    ApplyDelay(false);
}

void TRTA::NewSearch() {
    if (!engine_) return;
    // The delay thread measures the delay between the inputs as they come, without the live
    // delay: its next result is the delay to apply.
    if (engine_->LiveMode() == kModeTransfer) traces_->RequestSingleDelay();
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewClearData, 0);
    PostPaintRequest();
}

} // namespace quorvel
