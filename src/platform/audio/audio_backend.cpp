/*
 * Flattens the devices of several backends into one list of named entries, rebuilt as a whole by
 * Refresh, and looks up names, backends and sample rates by linear search.
 */
#include "platform/audio/audio_backend.h"

#include <algorithm>

namespace quorvel::platform {

bool AudioDeviceInfo::SupportsRate(int rate) const {
    return std::find(sampleRates.begin(), sampleRates.end(), rate) != sampleRates.end();
}

AudioDevices::AudioDevices(std::vector<std::unique_ptr<AudioBackend>> backends)
    : backends_(std::move(backends)) {
    Refresh();
}

AudioDevices::~AudioDevices() = default;

void AudioDevices::Refresh() {
    // The list is rebuilt from nothing, so an index from Find or a reference into Entries() must
    // not be kept across this call.
    entries_.clear();
    for (const auto& backend : backends_) {
        if (!backend) continue;
        const std::vector<AudioDeviceInfo> devices = backend->Devices();
        const std::string api = backend->Name();
        for (std::size_t i = 0; i < devices.size(); ++i) {
            AudioDeviceEntry entry;
            entry.backend = backend.get();
            // Position in this one Devices() result, so it can go stale if the backend later lists
            // its devices differently.
            entry.index = static_cast<int>(i);
            entry.info = devices[i];
            // A device "hw" of backend "alsa" becomes "alsa: hw".
            entry.name = api == "virtual" ? devices[i].name : api + ": " + devices[i].name;
            entries_.push_back(std::move(entry));
        }
    }
}

std::optional<std::size_t> AudioDevices::Find(std::string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].name == name) return i;
    return std::nullopt;
}

AudioBackend* AudioDevices::Backend(std::string_view backendName) const {
    for (const auto& backend : backends_)
        if (backend && backend->Name() == backendName) return backend.get();
    return nullptr;
}

} // namespace quorvel::platform
