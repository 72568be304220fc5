/*
 * Decides what happens when the audio driver cannot start or falls silent. Both entry points call
 * the starter and return at once on success. After a failure, Start offers the virtual sound card
 * only if a configured device is missing, while RestartSilent offers it after any failed restart.
 * If the user agrees, the settings are switched and one more start replaces the outcome in the
 * result.
 */
#include "app/audio_start_policy.h"

#include "audio/audio_control.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/message_box.h"

namespace quorvel {

AudioStartResult TAudioStartPolicy::Start(std::int32_t audioMode, std::int32_t sampleRate) {
    AudioStartResult result;
    // A negative mode does not reach the starter: audio is marked as failed, with no log entry and
    // no question.
    if (audioMode < 0) {
        SetAudioStartFailed(true);
        return result;
    }
    result.outcome = starter_.Start(audioMode, sampleRate);
    if (result.outcome.started) return result;
    // Why there is no sound stays in the error log.
    if (!result.outcome.problem.empty()) ReportError("Audio start: " + result.outcome.problem);
    if (result.outcome.deviceMissing)
        offerVirtualCard(result.outcome.problem, audioMode, sampleRate, result);
    return result;
}

AudioStartResult TAudioStartPolicy::RestartSilent(std::int32_t audioMode, std::int32_t sampleRate,
                                                  std::chrono::milliseconds timeout) {
    AudioStartResult result;
    if (audioMode < 0) return result;
    result.outcome = starter_.Restart(audioMode, sampleRate, timeout);
    if (result.outcome.started) return result;
    std::string text = LanguageTextOr(
        kTextDriverWentSilent,
        "The audio device stopped delivering samples and could not be started again.");
    if (!result.outcome.problem.empty()) text += "\r" + result.outcome.problem;
    offerVirtualCard(text, audioMode, sampleRate, result);
    return result;
}

void TAudioStartPolicy::offerVirtualCard(const std::string& text, std::int32_t audioMode,
                                         std::int32_t sampleRate, AudioStartResult& result) {
    MessageBoxRequest box;
    box.caption = LanguageTextOr(kTextAudioCaption, "Audio");
    box.text =
        text + "\r" + LanguageTextOr(kTextOfferVirtualCard, "Use the virtual sound card instead?");
    box.icon = MessageIcon::Warning;
    box.buttons = MessageButtons::YesNo;
    result.virtualCardOffered = true;
    // Any other answer leaves the failed outcome in the result.
    if (ShowMessageBox(box) != MessageAnswer::Yes) return;
    result.virtualCardChosen = true;
    starter_.ChooseVirtualCard();
    // This start is not followed by another offer, so `virtualCardChosen` can be true while
    // `outcome.started` is false.
    result.outcome = starter_.Start(audioMode, sampleRate);
}

} // namespace quorvel
