#pragma once

// Real sound devices through RtAudio: ALSA, PulseAudio (PipeWire through its PulseAudio
// service) and JACK, one backend per API.

#include "platform/audio/audio_backend.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

struct RtAudioOptions {
    // JACK: the client name (the ports are "<name>:outport 0" ... and "<name>:inport 0" ...) and
    // whether the ports are connected to the system's at start.
    std::string clientName = "Quorvel";
    bool autoConnect = true;
};

class RtAudioBackend final : public AudioBackend {
public:
    // Null when this program was built without RtAudio or RtAudio without the API
    // ("alsa", "pulse" or "jack").
    static std::unique_ptr<RtAudioBackend> Create(std::string_view api,
                                                  RtAudioOptions options = {});
    ~RtAudioBackend() override;

    std::string Name() const override { return api_; }
    std::vector<AudioDeviceInfo> Devices() override;
    AudioOpenResult Open(const AudioStreamParameters& parameters, AudioCallback& callback) override;

private:
    RtAudioBackend(std::string api, RtAudioOptions options);
    std::string api_;
    RtAudioOptions options_;
};

// The APIs RtAudio was built with, by name, in the order they are offered.
std::vector<std::string> RtAudioApis();

// The version of the RtAudio library the program runs with; empty without RtAudio.
std::string RtAudioVersion();

// The hardware backends of this machine: one per API RtAudio offers (JACK, PulseAudio, ALSA).
std::vector<std::unique_ptr<AudioBackend>> HardwareAudioBackends();

} // namespace quorvel::platform
