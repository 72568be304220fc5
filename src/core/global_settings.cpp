/*
 * Converts the binary settings records (feedback finder, clock, delay memories, time-window
 * limits) to packed bytes and back, and holds the process-wide settings object. A Serialize
 * function pushes its fields through ByteWriter, and the matching Parse function pulls them from
 * ByteReader in the same order, so a change to one side must be made in the other and in the size
 * constant. Parsing rejects a block of the wrong length before reading anything. GlobalSettings
 * builds the shared object on first use and later hands out the same reference.
 */
#include "core/global_settings.h"

#include "core/language_texts.h"
#include "core/settings_table.h"
#include "platform/sync/thread_role.h"
#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace quorvel {

namespace {

// Packed little-endian fields, written and read in member order.
class ByteWriter {
public:
    template <class T>
    void put(T value) {
        using U = std::make_unsigned_t<T>;
        // Working on the unsigned form gives negative values a defined bit pattern and makes the
        // right shift bring in zeros. A Trigger of -20 becomes 0xFFFFFFEC and is stored as EC FF
        // FF FF.
        auto bits = static_cast<U>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(bits & 0xFF));
            bits = static_cast<U>(bits >> 8);
        }
    }
    void putDouble(double value) { put(std::bit_cast<std::uint64_t>(value)); }
    void putBytes(std::span<const std::uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// Reads fields back from a borrowed span, with pos_ as the cursor. There is no bounds check here:
// callers compare the total size first, and their reads must add up to exactly that size. The
// bytes must outlive the reader.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    template <class T>
    T get() {
        using U = std::make_unsigned_t<T>;
        U bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bits = static_cast<U>(bits | (static_cast<U>(bytes_[pos_ + i]) << (8 * i)));
        pos_ += sizeof(T);
        return static_cast<T>(bits);
    }
    double getDouble() { return std::bit_cast<double>(get<std::uint64_t>()); }
    void getBytes(std::span<std::uint8_t> out) {
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), out.size(), out.begin());
        pos_ += out.size();
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

} // namespace

// Byte 0 holds the length, so at most 255 bytes are taken from the 256-byte field and the read
// cannot run past its end.
std::string TClockSettings::SoundFileName() const {
    const std::size_t length = SoundFile[0];
    return std::string(reinterpret_cast<const char*>(SoundFile.data() + 1), length);
}

void TClockSettings::SetSoundFileName(std::string_view name) {
    const std::size_t length = std::min<std::size_t>(name.size(), SoundFile.size() - 1);
    // Clearing the whole field first removes the tail of a longer earlier name, which would
    // otherwise be stored and make equal names compare unequal.
    SoundFile.fill(0);
    SoundFile[0] = static_cast<std::uint8_t>(length);
    std::memcpy(SoundFile.data() + 1, name.data(), length);
}

// Fields are written one by one because the struct may contain padding after AutoRearm; the packed
// form is 4 + 4 + 4 + 1 + 4 = 17 bytes.
Bytes SerializeFBFSettings(const TFBFSettings& value) {
    ByteWriter out;
    out.put(value.Resolution);
    out.put(value.Trigger);
    out.put(value.TransformSize);
    out.put(value.AutoRearm);
    out.put(value.ReleaseStep);
    return out.take();
}

std::optional<TFBFSettings> ParseFBFSettings(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kFBFSettingsSize) return std::nullopt;
    ByteReader in(bytes);
    TFBFSettings value;
    value.Resolution = in.get<std::int32_t>();
    value.Trigger = in.get<std::int32_t>();
    value.TransformSize = in.get<std::int32_t>();
    value.AutoRearm = in.get<std::uint8_t>();
    value.ReleaseStep = in.get<std::int32_t>();
    return value;
}

Bytes SerializeClockSettings(const TClockSettings& value) {
    ByteWriter out;
    out.putDouble(value.Time);
    out.put(value.Mode);
    out.put(value.Flags);
    out.putBytes(value.SoundFile);
    return out.take();
}

// The size check covers 8 + 2 + 4 + 256 = 270 bytes. The sound field is copied whole, including
// whatever follows the name, so serialising the result gives the same bytes again.
std::optional<TClockSettings> ParseClockSettings(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kClockSettingsSize) return std::nullopt;
    ByteReader in(bytes);
    TClockSettings value;
    value.Time = in.getDouble();
    value.Mode = in.get<std::uint16_t>();
    value.Flags = in.get<std::uint32_t>();
    in.getBytes(value.SoundFile);
    return value;
}

Bytes SerializeDelayMemories(const TDelayMemories& value) {
    ByteWriter out;
    for (const TDelayMemory& memory : value) {
        out.put(memory.Delay);
        out.put(memory.SampleRate);
        out.put(memory.Spare);
    }
    return out.take();
}

std::optional<TDelayMemories> ParseDelayMemories(std::span<const std::uint8_t> bytes) {
    // Ten memories of 4 + 4 + 1 bytes make 90; a shorter or longer block yields nothing rather
    // than a partly filled table.
    if (bytes.size() != kDelayMemoryCount * kDelayMemorySize) return std::nullopt;
    ByteReader in(bytes);
    TDelayMemories value;
    for (TDelayMemory& memory : value) {
        memory.Delay = in.get<std::int32_t>();
        memory.SampleRate = in.get<std::int32_t>();
        memory.Spare = in.get<std::uint8_t>();
    }
    return value;
}

Bytes SerializeAbsWindows(const TAbsWindows& value) {
    ByteWriter out;
    for (const std::int64_t limit : value)
        out.put(limit);
    return out.take();
}

std::optional<TAbsWindows> ParseAbsWindows(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kAbsWindowsSize) return std::nullopt;
    ByteReader in(bytes);
    TAbsWindows value;
    for (std::int64_t& limit : value)
        limit = in.get<std::int64_t>();
    return value;
}

TGlobalSettings& GlobalSettings() {
    // The store has no lock: only the UI thread (and code before and after the windows) uses it;
    // a worker works on the copy it took when it started.
    assert(!platform::OnWorkerThread() && "a worker thread used the settings store");
    // The initialiser runs once, on the first call, so defaults are in place before any caller
    // sees the object.
    static TGlobalSettings settings = [] {
        TGlobalSettings initial;
        ApplyDefaults(initial, SettingsDefaultsContext{});
        return initial;
    }();
    return settings;
}

// Entry i sits at index i - 1. The formula gives entry 3 a Post of 15600 and the number 1 in its
// name, and entry 12 a Post of 42600 and the number 10. Names use the language text as it is at
// the time of the call.
void InitDefaultUserWindows(TGlobalSettings& settings) {
    for (int i = 1; i <= kUserWindowCount; ++i) {
        TUserWindow& window = settings.UserWindows[static_cast<std::size_t>(i - 1)];
        window.SyncMode = 1;
        window.Pre = 400;
        window.Post = 3000 * i + 6600;
        window.Name = platform::Utf8Left(LanguageText(321) + " " + std::to_string(i - 2),
                                         kUserWindowNameLength);
    }
    // Must follow the loop, which gave this entry 12600. With Pre 400 the window spans 20000
    // microseconds, matching its name; the first entry's 400 + 9600 gives 10 ms without a
    // correction.
    settings.UserWindows[1].Post = 19600;
    settings.UserWindows[0].Name = "FIX 10ms";
    settings.UserWindows[1].Name = "FIX 20ms";
}

} // namespace quorvel
