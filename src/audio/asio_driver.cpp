/*
 * Drives one ASIO device through a unit shared by the whole process: a TASIOIO object claims it,
 * loads a driver instance, starts it and moves sample blocks until it closes. OpenDriver must
 * leave an instance behind before StartIO can create buffers and start. From then on the device's
 * buffer switches reach ProcessBuffer, directly or by a window message; it plays the block
 * prepared last time, stores the new input in rings and has the next block filled. ReadBlock takes
 * samples out of those rings through a gate that closes before the rings are replaced or freed. A
 * marker in the settings file surrounds risky driver calls, so a crash can be traced to its driver
 * at the next start.
 */
#include "audio/asio_driver.h"

#include "audio/asio_samples.h"
#include "audio/output_signal.h"
#include "audio/sample_conversion.h"
#include "audio/small_info_window.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "platform/ini.h"
#include "platform/messages/audio_poster.h"
#include "platform/number_format.h"
#include "platform/sync/thread_role.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace quorvel {

namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kRingLength = CaptureRings::kLength;
// Capacity of the fixed array OpenDriver hands to getClockSources; the count that comes back is
// clamped to it.
constexpr std::int32_t kMaxClockSources = 10;
// Time limit given to ringGate_.Close wherever the rings are about to be replaced or freed, or the
// driver let go.
constexpr auto kReaderPatience = 5000ms;

// The unit's state: one driver at a time.
struct AsioUnit {
    // Set from outside by SetAsioHost and not freed here, so the host has to outlive its use by
    // this unit.
    platform::AsioHost* host = nullptr;
    // Shared rather than unique because the start thread in StartDriverGuarded holds a second
    // reference, which keeps the instance alive if the unit drops it while init is still running.
    std::shared_ptr<platform::AsioDriver> driver;
    // Tells which steps must be undone on closing: running needs stop, created buffers need
    // disposeBuffers, and after that the instance is released. The audio callback reads it too,
    // hence the atomic.
    std::atomic<std::int32_t> state{kAsioNoDriver};
    // Read by the device callbacks: atomics, as a new object sets them on the UI thread.
    std::atomic<platform::WindowHandle> window{platform::kNoWindow};
    std::atomic<bool> debug{false};
    std::int32_t outputMode = 2;
    // The object the driver callbacks are delivered to; null makes onBufferSwitch return at once.
    std::atomic<TASIOIO*> object{nullptr};
};

// A function-local static is built on first use, so the unit exists whichever caller comes first.
AsioUnit& unit() {
    static AsioUnit u;
    return u;
}

void debugLog(const std::string& text) {
    if (unit().debug) ReportError(text);
}

std::string upper(std::string s) {
    // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes. The conversion goes byte by byte, so multi-byte
    // characters are not treated as units.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// A driver may fill all 32 bytes without a terminating zero, so the length is bounded by the field
// instead of relying on a terminator.
std::string fieldText(const std::array<char, 32>& field) {
    return std::string(field.data(), strnlen(field.data(), field.size()));
}

// Driver callbacks: plain functions, as the layer calls them.
void onBufferSwitch(std::int32_t half, std::int32_t direct) {
    // Loaded once into a local, so the null check and the call below use the same pointer even if
    // another object takes the unit in between.
    TASIOIO* io = unit().object.load();
    if (!io) return;
    // With direct equal to 1 the block is processed right here on the driver's thread. Otherwise
    // the half's number is posted to the window, and HandleMessage calls ProcessBuffer when the
    // message is served.
    if (direct == 1) {
        const platform::RealTimeThreadMark realTime;
        io->ProcessBuffer(half);
    } else
        platform::PostFromAudioThread(unit().window, platform::WM_ASIOCMD, kAsioCmdBuffer, half);
}

void* onBufferSwitchTimeInfo(void*, std::int32_t half, std::int32_t direct) {
    // Flattens each nonzero direct value to 1, because onBufferSwitch compares with exactly 1 and
    // would send other values down the message path.
    onBufferSwitch(half, direct != 0 ? 1 : 0);
    return nullptr;
}

void onSampleRateChanged(double) {
    debugLog("Driver Message: SR Changed");
    // The reset is posted, not done here: ResetDriver stops and releases the driver, which must
    // not happen inside a call that this same driver is making.
    platform::PostFromAudioThread(unit().window, platform::WM_ASIOCMD, kAsioCmdReset, 0);
}

std::int32_t onMessage(std::int32_t selector, std::int32_t value, void*, double*) {
    debugLog("messages" + std::to_string(selector));
    switch (selector) {
    case platform::kAsioSelectorSupported:
        // Answers whether a selector is handled: values 2 to 7 give 1, the rest 0.
        return value >= 2 && value <= 7 ? 1 : 0;
    case platform::kAsioEngineVersion:
        return 2;
    case platform::kAsioResetRequest:
        // Returns 1 to the driver straight away while the real reset waits in the message queue,
        // for the same reason as in onSampleRateChanged.
        platform::PostFromAudioThread(unit().window, platform::WM_ASIOCMD, kAsioCmdReset, 0);
        debugLog("ResetRequest via message");
        return 1;
    case 6:
    case 7:
        return 1;
    default:
        return 0;
    }
}

// createBuffers receives the address of this table and the driver calls through it later, so it
// needs static storage and must not become a local of the function that creates the buffers.
constexpr platform::AsioCallbacks kCallbacks{onBufferSwitch, onSampleRateChanged, onMessage,
                                             onBufferSwitchTimeInfo};

} // namespace

void SetAsioHost(platform::AsioHost* host) {
    unit().host = host;
}

bool IsOpenAsioLoaded() {
    return unit().host != nullptr;
}

std::int32_t AsioState() {
    return unit().state.load();
}

void BuildAsioDriverList(TAsioDriverList& list) {
    // Cleared before the host check, so without a host the caller gets an empty list and not a
    // stale one.
    list.clear();
    if (!unit().host) return;
    for (const platform::AsioDriverEntry& d : unit().host->Drivers())
        list.push_back({d.id, d.name.substr(0, 511), {}});
}

std::string AsioErrorToText(std::int32_t code) {
    struct Text {
        std::int32_t code;
        int text;
        const char* english; // before a language is loaded
    };
    // Searched from top to bottom by code. For example -997 finds text 4646, while a code absent
    // from the table, say -5, falls through to the general text with \"-5\" appended.
    static constexpr Text kTexts[] = {
        {0, 4641, "Success"},
        {platform::ASE_SUCCESS, 4642, "SUCCESS (Futurecall)"},
        {-1000, 4643, "Hardware input or output is not present or available."},
        {-999, 4644, "Hardware is malfunctioning."},
        {-998, 4645, "Input parameter invalid."},
        {-997, 4646, "Hardware is in a bad mode or used in a bad mode."},
        {-996, 4647, "Hardware is not running when sample position is inquired."},
        {-995, 4648, "Sample clock or rate cannot be determined or is not present."},
        {-994, 4649, "Not enough memory for completing the request."},
    };
    for (const Text& t : kTexts)
        if (t.code == code) return LanguageTextOr(t.text, t.english);
    return LanguageTextOr(4650, "Unknow ASIO Error, ID: ") + std::to_string(code);
}

bool CheckAsioResult(std::int32_t code, bool showSuccess, bool silent) {
    // Two codes count as success: 0 and ASE_SUCCESS. Testing a result for 0 alone would turn the
    // second into an error.
    const bool ok = code == 0 || code == platform::ASE_SUCCESS;
    // The flags work on opposite outcomes: silent suppresses the box for a failure, showSuccess
    // asks for one on success. With both false, only failures are shown. The return value does not
    // depend on either.
    if ((!ok && !silent) || (ok && showSuccess)) {
        MessageBoxRequest box;
        box.caption = LanguageTextOr(4640, "ASIO DLL");
        box.text = AsioErrorToText(code);
        box.icon = ok ? MessageIcon::Information : MessageIcon::Stop;
        ShowMessageBox(box);
    }
    return ok;
}

TASIOIO* ASIOIO() {
    return unit().object.load();
}

bool AsioOutputsSecondChannel() {
    TASIOIO* io = ASIOIO();
    if (!io) return false;
    const std::int32_t mode = unit().outputMode;
    // Mode 2 drives a pair of neighbouring channels. Mode 3 has a second channel only when the
    // split reference differs from the output; with both on channel 1, say, one buffer serves for
    // both.
    return mode == 2 || (mode == 3 && io->GetSplitRefID() != io->GetOutputChannel());
}

// ---- creation and settings ----------------------------------------------------------------

constexpr int kTextControlPanel = 129;
constexpr int kTextNoDeviceSettings = 3470;

TASIOIO::TASIOIO(std::string settingsFile, platform::WindowHandle window)
    : settingsFile_(std::move(settingsFile)), window_(window) {
    AsioUnit& u = unit();
    // One driver at a time: an object made while another one's driver runs (the audio settings
    // page's, say) stops that driver before it takes the unit, so that no callback still runs
    // on what it changes.
    if (TASIOIO* owner = u.object.load(); owner && owner != this) owner->CloseDriver(true);
    // The window and state are set before the object pointer, so a callback that finds this object
    // also finds its window.
    u.window = window;
    u.state = kAsioNoDriver;
    u.object = this;
    if (!IsOpenAsioLoaded() || !RefreshDriverList()) {
        available_ = false;
        CloseDriver(true);
        // No layer or no driver: ASIO is simply unavailable; the settings page says so.
        debugLog(IsOpenAsioLoaded() ? "CSF: 807" : "CSF: 822");
        return;
    }
    platform::IniFile ini(settingsFile_);
    readCrashList();
    reenabled_ = ini.ReadInteger(kAsioSection, "CID", -1);
    crashed_ = ini.ReadBool(kAsioSection, "Crashed", false);
    // The marker was still set, so the last guarded driver call did not come to its end. The
    // driver is entered in the crash list and none is opened in this run of the constructor, which
    // keeps a crashing driver from stopping each start.
    if (crashed_) {
        releaseInstance();
        const std::string name = ReadCrashDriverName();
        if (std::find(crashedDrivers_.begin(), crashedDrivers_.end(), name) ==
            crashedDrivers_.end())
            crashedDrivers_.push_back(name);
        scan_ = true;
        // The marker stays until the audio settings page has told the user
        // (ClearCrashMarker) or a guarded call of the driver ends.
        writeCrashList();
        available_ = true;
        return;
    }
    const std::string stored = ini.ReadString(kAsioSection, "Treiber", "");
    // Index 0 is the fallback when the stored driver name is no longer in the list.
    selected_ = 0;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(list_.size()); ++i)
        if (DriverName(i) == stored) {
            selected_ = i;
            break;
        }
    std::int32_t rate = ini.ReadInteger(kAsioSection, "SampleRate", 48000);
    // SaveSettings stores -1 when no driver could report a rate; that is read back here as 48000.
    if (rate < 0) rate = 48000;
    // Must be set before OpenDriver, which calls restoreChosenRate and takes the wanted rate from
    // this field.
    chosenRate_ = rate;
    OpenDriver(selected_, false);
    if (u.driver) {
        // Prefers the stored rate and falls back to 44100. chosenRate_ keeps the stored value even
        // after the fallback, so a later opening tries it again.
        if (u.driver->canSampleRate(rate) == 0)
            u.driver->setSampleRate(rate);
        else if (u.driver->canSampleRate(44100) == 0)
            u.driver->setSampleRate(44100);
    }
    // The value -1 stands for an unreadable rate and doubles as the test for an open, working
    // driver: the settings below are read only when a rate came back.
    double reported = -1;
    if (!u.driver || u.driver->getSampleRate(&reported) != 0) reported = -1;
    debugLog("reported samplerate: " + std::to_string(std::lround(reported)));
    if (reported >= 0) {
        scan_ = ini.ReadBool(kAsioSection, "Scan", true);
        delayMode_ = ini.ReadInteger(kAsioSection, "AAUSEDelay", 0);
        SetOutputChannelMode(ini.ReadInteger(kAsioSection, "OutCMode", 2));
        splitRef_ = ini.ReadInteger(kAsioSection, "splitRefID", 1);
        u.debug = ini.ReadBool(kAsioSection, "Debug", false);
        // Has to follow OpenDriver, since SetClockSource accepts only ids found in the clock list
        // filled there.
        SetClockSource(ini.ReadInteger(kAsioSection, "ClockSourceID", 0));
    } else {
        debugLog("CSF: 779, SR: " + std::to_string(std::lround(reported)));
        CloseDriver(true);
    }
    // Means that the layer and at least one driver exist; it stays true even if the selected
    // driver could not be opened.
    available_ = true;
}

TASIOIO::~TASIOIO() {
    debugLog("CSF: 1648");
    // A later object that took the unit over owns the driver now, not this one.
    if (unit().object.load() == this) CloseDriver(true);
    ForgetAudioDriver(this);
    // Readers have to be out before the members are destroyed, because ReadBlock works on the
    // rings this object owns.
    ringGate_.Close(kReaderPatience);
    TASIOIO* self = this;
    // Clears the unit's pointer only if it still names this object; a later object that has taken
    // over stays registered.
    unit().object.compare_exchange_strong(self, nullptr);
}

void TASIOIO::readCrashList() {
    platform::IniFile ini(settingsFile_);
    crashedDrivers_.clear();
    // The count limits what is read, so entries left in the file beyond it by a longer, earlier
    // list are ignored. Empty names are skipped, which may leave fewer entries than the count
    // says.
    const std::int32_t count = ini.ReadInteger(kAsioSection, "CC", 0);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string name = ini.ReadString(kAsioSection, "CS" + std::to_string(i), "");
        if (!name.empty()) crashedDrivers_.push_back(name);
    }
}

bool TASIOIO::writeCrashList() {
    platform::IniFile ini(settingsFile_);
    bool written =
        ini.WriteInteger(kAsioSection, "CC", static_cast<std::int32_t>(crashedDrivers_.size()));
    for (std::size_t i = 0; i < crashedDrivers_.size(); ++i)
        written =
            ini.WriteString(kAsioSection, "CS" + std::to_string(i), crashedDrivers_[i]) && written;
    return written;
}

bool TASIOIO::RefreshDriverList() {
    BuildAsioDriverList(list_);
    return !list_.empty();
}

std::int32_t TASIOIO::DriverCount() const {
    // An empty list gives -1, not 0, so callers must not use the result as a size without checking
    // it.
    return list_.empty() ? -1 : static_cast<std::int32_t>(list_.size());
}

// Returns the upper-case name, the form used in the settings file and the crash list. An index
// outside the list has a side effect: the selection falls back to 0 and \"---\" is returned, so
// this is no neutral way to probe an index.
std::string TASIOIO::DriverName(std::int32_t index) {
    if (index >= 0 && index < static_cast<std::int32_t>(list_.size()))
        return upper(list_[static_cast<std::size_t>(index)].name);
    debugLog("Driver not in List, Driver ID: " + std::to_string(index));
    selected_ = 0;
    return "---";
}

std::string TASIOIO::CurrentDriverNameChecked() {
    return selected_ < 0 ? "No valid ASIO Device" : DriverName(selected_);
}

std::string TASIOIO::ReadCrashDriverName() const {
    return platform::IniFile(settingsFile_).ReadString(kAsioSection, "CRASHDRIVER", "Not found");
}

bool TASIOIO::IsDriverDisabled(std::int32_t index) {
    // A negative index asks about the selected driver. The comparison ignores case on both sides,
    // so entries stored in another case still match.
    const std::string name = DriverName(index < 0 ? selected_ : index);
    for (const std::string& c : crashedDrivers_)
        if (upper(c) == upper(name)) return true;
    return false;
}

// Here entry is a position in the crash list, not in the driver list. The matching driver index is
// looked up by name and stored as \"CID\"; it is -1 if that driver is no longer installed.
bool TASIOIO::ReenableDriver(std::int32_t entry) {
    if (entry < 0 || entry >= static_cast<std::int32_t>(crashedDrivers_.size())) return false;
    const std::string name = crashedDrivers_[static_cast<std::size_t>(entry)];
    std::int32_t j = -1;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(list_.size()) && j < 0; ++i)
        if (upper(list_[static_cast<std::size_t>(i)].name) == name) j = i;
    const std::vector<std::string> before = crashedDrivers_;
    crashedDrivers_.erase(crashedDrivers_.begin() + entry);
    platform::IniFile ini(settingsFile_);
    // A driver is enabled again only when the settings say so: otherwise the next start would
    // still take it for crashed.
    if (!writeCrashList() || !ini.WriteInteger(kAsioSection, "CID", j) ||
        !ini.WriteBool(kAsioSection, "Scan", false)) {
        // Puts the list in memory back as it was, so that the driver stays disabled in this
        // session too when the settings could not be written.
        crashedDrivers_ = before;
        return false;
    }
    scan_ = false;
    reenabled_ = j;
    return true;
}

void TASIOIO::ClearCrashMarker() {
    platform::IniFile(settingsFile_).WriteBool(kAsioSection, "CRASHED", false);
}

void TASIOIO::crashMarker(bool on, const std::string& name) {
    platform::IniFile ini(settingsFile_);
    // The name is written before the flag, so a set flag goes with the name of the call it guards.
    // Clearing leaves the name in place.
    if (on) ini.WriteString(kAsioSection, "CRASHDRIVER", name);
    ini.WriteBool(kAsioSection, "CRASHED", on);
}

// The init call runs on a thread of its own; its result is adopted only when it comes in time.
// A call that does not return is abandoned: the thread keeps its own reference to the instance
// and to its result, so nothing it touches goes away under it.
bool TASIOIO::StartDriverGuarded() {
    // Runs the driver's init with a time limit and reports whether it succeeded. A null driver, a
    // result of 0 or less, an exception and a timeout all end as failure.
    AsioUnit& u = unit();
    debugLog("Enter Driver Start");
    u.state = kAsioCreated;
    struct Outcome {
        std::atomic<int> result{-1}; // -1 running, 0 failed, 1 initialised
    };
    auto outcome = std::make_shared<Outcome>();
    std::shared_ptr<platform::AsioDriver> driver = u.driver;
    const platform::WindowHandle window = u.window;
    std::thread([driver, outcome, window] {
        const platform::WorkerThreadMark worker;
        // Exceptions are caught inside the thread because one leaving a thread function would
        // terminate the whole program.
        int r = 0;
        try {
            r = driver && driver->init(static_cast<std::uintptr_t>(window)) > 0 ? 1 : 0;
        } catch (...) {
            r = 0;
        }
        outcome->result.store(r);
    }).detach();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAsioStartGuardMs);
    // Polls in steps of 50 ms and handles messages meanwhile, so the window stays responsive.
    // Message handlers can therefore run in the middle of this function.
    while (outcome->result.load() < 0 && std::chrono::steady_clock::now() < deadline)
        platform::ProcessMessages(std::chrono::milliseconds(50));
    // Compared with 1, not with \"not 0\": after a timeout the result is still -1, and that has to
    // count as failure.
    const bool ok = outcome->result.load() == 1;
    u.state = ok ? kAsioInitialised : kAsioNoDriver;
    if (!ok) {
        MessageBoxRequest box;
        box.caption = CurrentDriverName();
        box.text = LanguageText(1286) + "\r" + LanguageText(1287) + "\r" + LanguageText(1288) +
                   "\r" + LanguageText(1289);
        if (driver && !driver->getErrorMessage().empty())
            box.text += "\r" + driver->getErrorMessage();
        box.icon = MessageIcon::Warning;
        box.systemModal = true;
        ShowMessageBox(box);
        // While the box was up the state said there was no driver. The instance is still held,
        // though, so the state goes back to created and CloseDriver can release it in the normal
        // way.
        u.state = kAsioCreated;
        scan_ = false;
    }
    return ok;
}

bool TASIOIO::IsDriverLoaded() const {
    // Requires both an instance and a positive state; a pointer alone does not mean the driver can
    // be asked for channels or rates.
    return unit().driver && unit().state > 0;
}

// Drops the instance without stop, disposeBuffers or closing the ring gate, so it fits only where
// no streaming was set up, as in the constructor's crash branch.
void TASIOIO::releaseInstance() {
    unit().driver.reset();
    unit().state = kAsioNoDriver;
}

// Loads and initialises a driver and leaves it ready for StartIO, without buffers or sound. force
// skips the crash-list check only; the range check still applies. A return of true means that the
// buffer sizes could be read.
bool TASIOIO::OpenDriver(std::int32_t index, bool force) {
    AsioUnit& u = unit();
    if (!force && IsDriverDisabled(index)) return false;
    if (index < 0 || index >= static_cast<std::int32_t>(list_.size())) return false;
    bool result = false;
    // Set before the first call into the driver: if the process dies anywhere below, the next
    // start finds this driver's name.
    crashMarker(true, DriverName(index));
    try {
        groups_.clear();
        debugLog("Call stop from 412");
        // Called without its own guard, here and further down, because this function already holds
        // the marker; a guarded close would clear it at its end and leave the remaining driver
        // calls unmarked.
        CloseDriver(false);
        if (u.host) {
            std::unique_ptr<platform::AsioDriver> d =
                u.host->CreateInstance(list_[static_cast<std::size_t>(index)].classId);
            // The unique pointer from the host becomes a shared one, which StartDriverGuarded
            // needs for its thread.
            u.driver = std::move(d);
        }
        u.state = u.driver ? kAsioCreated : kAsioNoDriver;
        debugLog("Try to start Driver: " + list_[static_cast<std::size_t>(index)].name);
        if (u.state == kAsioCreated) StartDriverGuarded();
        if (u.state == kAsioInitialised) {
            std::array<platform::AsioClockSource, kMaxClockSources> sources{};
            // Goes in as the array's capacity and comes back as the number of sources. The clamp
            // below keeps a negative or too large answer from running past the array.
            std::int32_t count = kMaxClockSources;
            u.driver->getClockSources(sources.data(), &count);
            clocks_.assign(sources.begin(),
                           sources.begin() + std::clamp(count, 0, kMaxClockSources));
            debugLog("-> Start okay");
            // A usable device needs two inputs, one for each measuring channel, and one output.
            // Otherwise the counts become -1, which the later check in this function treats as
            // failure too.
            if (u.driver->getChannels(&inputs_, &outputs_) != 0 || outputs_ < 1 || inputs_ < 2) {
                inputs_ = outputs_ = -1;
                debugLog("CSF 497");
                CloseDriver(false);
            } else {
                double rate = 0;
                if (u.driver->getSampleRate(&rate) != 0) {
                    inputs_ = outputs_ = -1;
                    debugLog("CSF: 485");
                    CloseDriver(false);
                } else {
                    // Any rate other than 44100 or 48000 is first moved to 48000, then the chosen
                    // rate is restored if the driver accepts it. A device found at 96000 with
                    // 44100 chosen thus goes 96000, 48000, 44100.
                    if (std::lround(rate) != 44100 && std::lround(rate) != 48000)
                        debugLog("SR 48000 " + AsioErrorToText(u.driver->setSampleRate(48000.0)));
                    restoreChosenRate();
                }
            }
        }
        debugLog("Start vor Step 2: " + std::to_string(u.state.load()) +
                 ", NIC: " + std::to_string(inputs_) + ", Noc: " + std::to_string(outputs_) +
                 ", SR: " + std::to_string(GetSampleRate()));
        if (u.state == kAsioInitialised) {
            // Changed only once the driver is initialised, so a failed start leaves the earlier
            // selection as it was.
            selected_ = index;
            std::int32_t mn = 0, mx = 0, gran = 0;
            const std::int32_t r = u.driver->getBufferSize(&mn, &mx, &bufferSize_, &gran);
            result = r == 0;
            if (!result) ReportError("Get BS: " + AsioErrorToText(r));
            // Preferred sizes of 16 frames or fewer are refused by making the channel counts
            // invalid, which the next check turns into a close. Sizes from 17 to 63 pass here;
            // StartIO then replaces them with the driver's maximum.
            if (bufferSize_ <= 16) inputs_ = outputs_ = -1;
            if (inputs_ < 2 || outputs_ < 1) {
                debugLog("CSF: 557");
                CloseDriver(false);
                result = false;
            } else {
                std::int32_t previous = -1;
                for (std::int32_t ch = 0; ch < outputs_; ++ch) {
                    platform::AsioChannelInfo ci;
                    ci.channel = ch;
                    ci.isInput = 0;
                    const std::int32_t e = u.driver->getChannelInfo(&ci);
                    if (e != 0) {
                        ReportError("Scan Buffer Out: " + AsioErrorToText(e));
                        inputs_ = outputs_ = -1;
                        break;
                    }
                    // Collects the first channel of each run of equal group numbers. Four outputs
                    // with groups 0, 0, 1, 1 give groups_ = {0, 2}; in mode 2 an output number is
                    // an index into this list, not a channel.
                    if (ci.channelGroup != previous) groups_.push_back(ch);
                    previous = ci.channelGroup;
                }
            }
        }
    } catch (...) {
        result = false;
        debugLog("Stop IO via Exception");
        CloseDriver(false);
    }
    crashMarker(false, {}); // cleared on every path
    return result;
}

// Tries a driver by opening it and creating buffers, without starting it. The driver is closed at
// the end whatever the result, so the caller has to open one again, and a successful opening also
// changes the selection.
bool TASIOIO::TestDriver(std::int32_t index) {
    AsioUnit& u = unit();
    debugLog("Enter Check");
    bool r = OpenDriver(index, false);
    debugLog(r ? "Start Check" : "Check Fail");
    // With a single output the buffer test is left out and the result of OpenDriver stands.
    if (r && u.driver && inputs_ > 1 && outputs_ > 1) {
        std::array<platform::AsioBufferInfo, 4> infos{};
        for (int i = 0; i < 4; ++i) {
            // Entries 0 and 1 are inputs 0 and 1, entries 2 and 3 are outputs 0 and 1, so inputs
            // come first as in StartIO.
            infos[static_cast<std::size_t>(i)].isInput = i < 2;
            infos[static_cast<std::size_t>(i)].channelNum = i % 2;
        }
        const std::int32_t e = u.driver->createBuffers(infos.data(), 4, bufferSize_, &kCallbacks);
        r = e == 0;
        if (r)
            u.state = u.state + 1;
        else
            ReportError("Testcreate: " + AsioErrorToText(e));
    }
    platform::ProcessMessages();
    debugLog("Testcreate: " + std::to_string(u.state.load()));
    if (!r) debugLog("Testresult negativ");
    StoppeTreiber();
    return r;
}

void TASIOIO::SaveSettings(TASIOAssign* assignments) {
    platform::IniFile ini(settingsFile_);
    // An object that found the crash marker read none of the other settings and opened no
    // driver: the user's driver and rate stay as stored.
    if (crashed_) {
        writeCrashList();
        return;
    }
    if (assignments && !list_.empty()) {
        const std::string device = DriverName(selected_);
        // Makes sure the driver in use has an assignment: if none is found, one is added with
        // output 0, reference input 0 and measurement input 1.
        if (assignments->IndexOfDevice(device) < 0)
            assignments->Add(LanguageText(1196), device, 0, 0, 1); // the table cuts the name
    }
    ini.WriteInteger(kAsioSection, "OutCMode", GetOutputChannelMode());
    ini.WriteInteger(kAsioSection, "SplitRefID", splitRef_);
    ini.WriteInteger(kAsioSection, "AAUSEDelay", delayMode_);
    ini.WriteBool(kAsioSection, "Scan", scan_);
    ini.WriteString(kAsioSection, "Treiber", list_.empty() ? "" : DriverName(selected_));
    const std::int32_t rate = GetSampleRate();
    ini.WriteInteger(kAsioSection, "SampleRate", rate);
    ini.WriteInteger(kAsioSection, "Buffer", bufferSize_);
    ini.WriteInteger("Common", "SampleRate", rate);
    // May be -1 when no source is marked as current; SetClockSource ignores negative ids when the
    // value is read back.
    ini.WriteInteger(kAsioSection, "ClockSourceID", CurrentClockSource());
    writeCrashList();
}

std::int32_t TASIOIO::GetOutputChannelMode() const {
    const std::int32_t m = unit().outputMode;
    return m >= 1 && m <= 3 ? m : 2;
}

void TASIOIO::SetOutputChannelMode(std::int32_t mode) {
    unit().outputMode = mode >= 1 && mode <= 3 ? mode : 2;
}

std::int32_t TASIOIO::InputChannelCount() const {
    return IsDriverLoaded() ? inputs_ : -1;
}

std::int32_t TASIOIO::OutputChannelCount(std::int32_t mode) const {
    if (!IsDriverLoaded()) return -1;
    // Modes 1 and 3 choose single channels, the other mode chooses groups. Eight outputs in four
    // groups count as 8 or as 4.
    return mode == 1 || mode == 3 ? outputs_ : static_cast<std::int32_t>(groups_.size());
}

std::string TASIOIO::InputChannelName(std::int32_t channel) {
    if (!IsDriverLoaded() || channel < 0 || channel >= inputs_) return {};
    platform::AsioChannelInfo ci;
    ci.channel = channel;
    ci.isInput = 1;
    unit().driver->getChannelInfo(&ci);
    return upper(fieldText(ci.name));
}

std::string TASIOIO::OutputChannelName(std::int32_t index, std::int32_t mode) {
    // The limit depends on the mode: in mode 2 the index runs over groups_, in modes 1 and 3 over
    // the channels themselves.
    const bool valid = IsDriverLoaded() && index >= 0 &&
                       ((mode == 2 && index < static_cast<std::int32_t>(groups_.size())) ||
                        ((mode == 1 || mode == 3) && index < outputs_));
    if (!valid) return "No valid Out Channel";
    platform::AsioChannelInfo ci;
    // In mode 2 the name of a group's first channel stands for the pair.
    ci.channel = mode == 2 ? groups_[static_cast<std::size_t>(index)] : index;
    ci.isInput = 0;
    CheckAsioResult(unit().driver->getChannelInfo(&ci), false, false);
    return upper(fieldText(ci.name));
}

bool TASIOIO::SetChannels(std::int32_t input1, std::int32_t input2, std::int32_t output) {
    // Accepted only between opening and buffer creation, because StartIO fixes the channels in the
    // buffers. SetChannelsAndRestart is the way to change them while running.
    if (unit().state != kAsioInitialised) return false;
    const bool ok1 = input1 >= 0 && input1 < inputs_;
    const bool ok2 = input2 >= 0 && input2 < inputs_;
    const bool ok3 = output >= 0 && output < outputs_;
    // Each valid channel is taken on its own, even if another one is refused. With two inputs, (0,
    // 5, 0) sets the first input and the output, keeps the second input and returns false.
    if (ok1) input1_ = input1;
    if (ok2) input2_ = input2;
    if (ok3) outputChannel_ = output;
    return ok1 && ok2 && ok3;
}

std::int32_t TASIOIO::GetSampleRate() {
    double rate = -1;
    if (!IsDriverLoaded() || unit().driver->getSampleRate(&rate) != 0) return -1;
    // Drivers report the rate as a double; rounding makes 47999.99 into 48000 where a plain cast
    // would give 47999.
    return static_cast<std::int32_t>(std::lround(rate));
}

void TASIOIO::SetSampleRate(double rate) {
    auto& d = unit().driver;
    if (!d) return;
    const std::int32_t r = d->setSampleRate(rate);
    if (r != 0 && r != platform::ASE_InvalidMode)
        CheckAsioResult(d->setSampleRate(rate), true, false);
    // Remembers what the driver reports after the attempt, not what was asked for, so a refused
    // rate does not become the chosen one.
    rememberRate();
}

void TASIOIO::rememberRate() {
    // A failed query gives -1 and leaves the earlier choice alone, so closing a driver does not
    // lose it.
    if (const std::int32_t rate = GetSampleRate(); rate > 0) chosenRate_ = rate;
}

void TASIOIO::restoreChosenRate() {
    auto& d = unit().driver;
    double rate = 0;
    // Leaves the device alone when there is nothing to restore, the rate cannot be read or it
    // already matches, which avoids a needless rate change.
    if (!d || chosenRate_ <= 0 || d->getSampleRate(&rate) != 0 || std::lround(rate) == chosenRate_)
        return;
    if (d->canSampleRate(chosenRate_) == 0) d->setSampleRate(chosenRate_);
}

bool TASIOIO::CanSampleRate(std::int32_t rate) {
    return IsDriverLoaded() && unit().driver->canSampleRate(rate) == 0;
}

void TASIOIO::ShowControlPanel() {
    if (!IsDriverLoaded()) return;
    const std::int32_t r = unit().driver->controlPanel();
    if (r == platform::ASE_NotPresent) {
        // A device without a settings window of its own: say so, rather than nothing at all.
        MessageBoxRequest box;
        box.caption = LanguageTextOr(kTextControlPanel, "Control panel");
        std::string text = LanguageTextOr(kTextNoDeviceSettings,
                                          "The device \"%s\" has no settings window of its own.");
        if (const auto at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, CurrentDriverNameChecked());
        box.text = text;
        box.icon = MessageIcon::Information;
        ShowMessageBox(box);
    } else {
        CheckAsioResult(r, false, false);
    }
    // A rate chosen in the driver's own panel is the user's choice too.
    rememberRate();
}

std::string TASIOIO::ClockSourceName(std::int32_t position) const {
    if (position < 0 || position >= ClockSourceCount())
        return "Invalid ID: " + std::to_string(position);
    return fieldText(clocks_[static_cast<std::size_t>(position)].name);
}

std::int32_t TASIOIO::ClockSourceIndex(std::int32_t position) const {
    if (position < 0 || position >= ClockSourceCount()) return -1;
    // Translates a position in the list into the driver's own id. The two can differ, and
    // SetClockSource expects the id.
    return clocks_[static_cast<std::size_t>(position)].index;
}

std::int32_t TASIOIO::CurrentClockSource() const {
    std::int32_t id = -1;
    for (const auto& c : clocks_)
        if (c.isCurrentSource == 1) id = c.index;
    return id;
}

bool TASIOIO::SetClockSource(std::int32_t id) {
    // Asking for the source already marked as current returns false as well, so false does not
    // necessarily mean an error.
    if (!unit().driver || id < 0 || id == CurrentClockSource()) return false;
    if (std::none_of(clocks_.begin(), clocks_.end(), [id](const auto& c) { return c.index == id; }))
        return false;
    // The success box appears only in debug mode; a failure is shown in either case.
    return CheckAsioResult(unit().driver->setClockSource(id), unit().debug, false);
}

std::string TASIOIO::DescribeSettings(bool multiLine) {
    const std::string s = multiLine ? "\r" : ", ";
    // Without an initialised driver there is nothing to query, so a short text is returned before
    // the first driver call below.
    if (unit().state <= kAsioCreated)
        return "ASIO: " + CurrentDriverName() + " " + LanguageText(413);
    std::int32_t mn = 0, mx = 0, p = 0, g = 0;
    unit().driver->getBufferSize(&mn, &mx, &p, &g);
    const std::int32_t mode = GetOutputChannelMode();
    std::string text = "ASIO: " + CurrentDriverName() + s + LanguageText(860) +
                       "1: " + InputChannelName(input1_) + s + LanguageText(861) +
                       "2: " + InputChannelName(input2_) + s;
    text += mode == 1   ? LanguageText(1193)
            : mode == 2 ? LanguageText(1194)
                        : LanguageText(1195) + ": " + OutputChannelName(splitRef_, 3);
    text += s + LanguageText(865) + ": " + OutputChannelName(outputChannel_, mode) + s;
    const std::int32_t rate = GetSampleRate();
    text += "SR: " + std::to_string(rate) + s;
    if (rate > 0) {
        // Length of one buffer in milliseconds: 512 frames at 48000 give 512 * 1000 / 48000, shown
        // as 10.7. The check on rate keeps out a division by zero and the -1 of a failed query.
        text += LanguageText(886) + ": " +
                platform::FloatToStrF(p * 1000.0 / rate, platform::FloatFormat::Fixed, 3, 1) + s;
    }
    // Before the first start (the settings page opens the driver without starting it) the
    // formats are not known yet: the driver tells the sample types of the channels in use.
    const auto typeName = [&](std::int32_t format, std::int32_t channel, bool input) {
        if (format >= 0) return AsioSampleTypeName(AsioFormatToSampleType(format));
        platform::AsioChannelInfo info;
        info.channel = channel;
        info.isInput = input ? 1 : 0;
        if (channel < 0 || unit().driver->getChannelInfo(&info) != 0) return std::string("---");
        const std::string name = AsioSampleTypeName(info.type);
        return name.empty() ? "---" : name;
    };
    // Works out the same channel that StartIO places in infos_[2], so the sample type shown before
    // the start belongs to the channel whose type is used after it.
    std::int32_t firstOutput = outputChannel_;
    if (mode == 2)
        firstOutput =
            outputChannel_ >= 0 && outputChannel_ < static_cast<std::int32_t>(groups_.size())
                ? groups_[static_cast<std::size_t>(outputChannel_)]
                : -1;
    else if (mode == 3)
        firstOutput = std::min(splitRef_, outputChannel_);
    text += "Out: " + typeName(outputFormat_, firstOutput, false) +
            ", In: " + typeName(inputFormat_, std::min(input1_, input2_), true);
    return text;
}

// ---- streaming -----------------------------------------------------------------------------

bool TASIOIO::StartIO(AsioOutputFillFunction fill) {
    AsioUnit& u = unit();
    if (!StartDriverGuarded()) {
        ReportError("Failed to Start Driver");
        inputFormat_ = outputFormat_ = -1;
        return false;
    }
    debugLog("Enter Test 1");
    bool result = true;
    TsmallInfoWindow status("Start ASIO IO", InfoWindowTop::BelowOwnHeight, "Start ASIO IO Device");
    if (u.state == kAsioInitialised) {
        debugLog("A new Start 2");
        status.SetText("Get Buffer Information");
        u.driver->future(2, nullptr);
        std::int32_t mn = 0, mx = 0, gran = 0;
        CheckAsioResult(u.driver->getBufferSize(&mn, &mx, &bufferSize_, &gran), false, false);
        // Very small preferred sizes are replaced by the driver's largest: a preference of 32 with
        // a maximum of 2048 runs at 2048.
        if (bufferSize_ < 64) bufferSize_ = mx;
        status.SetText("Set Buffer Memory, Size: " + std::to_string(bufferSize_));
        // The rings are replaced only while no reader can be inside.
        ringGate_.Close(kReaderPatience);
        rings_ = std::make_unique<CaptureRings>(0);
        // Readers take this atomic plain pointer, not the unique_ptr, which may not be read while
        // another thread changes it. It is renewed together with the rings.
        ringsForReaders_.store(rings_.get());
        // Room for 8 bytes a sample, whatever the format turns out to be: 512 frames take 4096
        // bytes. The format is only found out further down.
        raw1_.assign(static_cast<std::size_t>(bufferSize_) * 8, 0);
        raw2_.assign(static_cast<std::size_t>(bufferSize_) * 8, 0);
        outputBlock_.assign(static_cast<std::size_t>(bufferSize_) * 8, 0);
        status.SetText("Assing Output Processing");
        fill_ = fill;
        status.SetText("Prepare Buffer Information");
        outputReadyOn_ = true;
        infos_ = {};
        infos_[0].isInput = infos_[1].isInput = 1;
        // The lower channel goes into infos_[0], and the slots remember where each input ended up.
        // With input1_ = 3 and input2_ = 1, infos_ holds 1 and 3, inputSlot1_ is 1 and inputSlot2_
        // is 0, so ProcessBuffer still delivers the inputs in the order chosen.
        if (input2_ < input1_) {
            infos_[0].channelNum = input2_;
            infos_[1].channelNum = input1_;
            inputSlot1_ = 1;
            inputSlot2_ = 0;
        } else {
            infos_[0].channelNum = input1_;
            infos_[1].channelNum = input2_;
            inputSlot1_ = 0;
            inputSlot2_ = 1;
        }
        platform::AsioChannelInfo ci;
        ci.channel = infos_[0].channelNum;
        ci.isInput = 1;
        CheckAsioResult(u.driver->getChannelInfo(&ci), false, false);
        // Read from the first entry only; ConvertInput uses this one format for both inputs.
        inputFormat_ = AsioSampleTypeToFormat(ci.type);
        debugLog("In: " + AsioSampleTypeName(ci.type));
        if (inputFormat_ < 0) {
            // The remaining steps still run, but the final check sees the false result and closes
            // the driver.
            result = false;
            MessageBoxRequest box;
            box.caption = LanguageTextOr(4651, "Unsupported ASIO Format");
            box.text = AsioSampleTypeName(ci.type);
            box.icon = MessageIcon::Stop;
            ShowMessageBox(box);
        }
        const std::int32_t mode = GetOutputChannelMode();
        const bool mono = mode == 1 || (mode == 3 && splitRef_ == outputChannel_);
        // Number of entries passed to createBuffers: 3 with one output, 4 with a pair. It stays 0
        // when the chosen output does not exist, and then no buffers are made and the start fails.
        std::int32_t count = 0;
        if (mono) {
            if (outputChannel_ < outputs_) {
                infos_[2].channelNum = outputChannel_;
                count = 3;
            }
        } else if (mode == 2) {
            // The group's first channel needs a neighbour to form a pair. With groups_ = {0, 2}
            // and four outputs, output 1 uses channels 2 and 3; a group starting at the last
            // channel is refused.
            if (outputChannel_ >= 0 && outputChannel_ < static_cast<std::int32_t>(groups_.size()) &&
                groups_[static_cast<std::size_t>(outputChannel_)] + 1 < outputs_) {
                infos_[2].channelNum = groups_[static_cast<std::size_t>(outputChannel_)];
                infos_[3].channelNum = infos_[2].channelNum + 1;
                count = 4;
            }
        } else if (splitRef_ >= 0 && splitRef_ < outputs_ && outputChannel_ < outputs_) {
            infos_[2].channelNum = std::min(splitRef_, outputChannel_);
            infos_[3].channelNum = std::max(splitRef_, outputChannel_);
            count = 4;
        }
        secondOutput_ = count == 4;
        outputFormat_ = -1;
        if (count > 0) {
            platform::AsioChannelInfo co;
            co.channel = infos_[2].channelNum;
            co.isInput = 0;
            // The one output's type is checked; of a pair only the first one's is read.
            const platform::AsioError info = u.driver->getChannelInfo(&co);
            if (mono) CheckAsioResult(info, false, false);
            outputFormat_ = AsioSampleTypeToFormat(co.type);
            debugLog((mono ? "A: " : "B: ") + AsioSampleTypeName(co.type));
            status.SetText(mono ? "Create ASIO Buffers (mono out)"
                                : "Create ASIO Buffers (Two channels)");
            if (outputFormat_ >= 0 &&
                CheckAsioResult(
                    u.driver->createBuffers(infos_.data(), count, bufferSize_, &kCallbacks), false,
                    false))
                u.state = kAsioBuffersCreated;
            debugLog((mono ? "Create Buffer A: " : "Create Buffer B: ") +
                     std::to_string(u.state.load()));
        }
    }
    debugLog("Create Fertig: " + std::to_string(u.state.load()));
    bool running = false;
    if (u.state == kAsioBuffersCreated) {
        status.SetText("Fill Output Buffers");
        ProcessBuffer(0);
        ProcessBuffer(1);
        // Opened only after the new rings are in place. Readers still get nothing until the state
        // is running, because ReadBlock checks that first.
        ringGate_.Open();
        status.SetText("Start ASIO Input and Output");
        status.Hold(100ms);
        debugLog("StartIT");
        running = CheckAsioResult(u.driver->start(), false, false);
        // Set after start has returned, so a buffer switch arriving earlier does no more than post
        // its heartbeat.
        if (running) u.state = kAsioRunning;
    }
    if (!running) {
        // The failing step stays readable for a while before the driver is closed.
        result = false;
        status.Hold(5000ms);
    }
    debugLog("Endstart: " + std::to_string(u.state.load()));
    if (u.state < kAsioRunning || !result) {
        debugLog("CSF: 1042, " + std::to_string(u.state.load()));
        CloseDriver(true);
        result = false;
    }
    status.Hold(500ms);
    return result;
}

// Takes back the steps of the start in reverse: stop, dispose of the buffers, let the readers out,
// release the instance. With guard, the crash marker covers these calls; a caller that holds the
// marker itself passes false.
void TASIOIO::CloseDriver(bool guard) {
    AsioUnit& u = unit();
    if (!u.driver) {
        debugLog("No ASIO driver");
        u.state = kAsioNoDriver;
        return;
    }
    if (guard) crashMarker(true, DriverName(selected_));
    if (u.state == kAsioRunning) {
        CheckAsioResult(u.driver->stop(), false, false);
        u.state = kAsioBuffersCreated;
        // The switches the device posted before it stopped are served while the buffers they
        // name still exist; past the running state they only say the audio is alive.
        if (platform::IsWindow(window_)) platform::ProcessMessages();
    }
    if (u.state == kAsioBuffersCreated) {
        platform::ProcessMessages();
        CheckAsioResult(u.driver->disposeBuffers(), false, false);
        u.state = kAsioInitialised;
    }
    // Readers leave the rings before the driver goes; the rings themselves stay until the next
    // start or the object's end, so a late reader never finds them freed.
    ringGate_.Close(kReaderPatience);
    u.driver.reset();
    u.state = kAsioNoDriver;
    if (guard) crashMarker(false, {});
}

// A shorter close for TestDriver: it sets no crash marker, serves no messages and leaves the ring
// gate alone, since a test starts no streaming. CloseDriver is the one to use after StartIO.
void TASIOIO::StoppeTreiber() {
    AsioUnit& u = unit();
    debugLog("Enter StoppeTreiber: " + std::to_string(u.state.load()));
    if (u.state == kAsioRunning) {
        CheckAsioResult(u.driver->stop(), false, false);
        u.state = kAsioBuffersCreated;
    }
    if (u.state == kAsioBuffersCreated) {
        CheckAsioResult(u.driver->disposeBuffers(), false, false);
        u.state = kAsioInitialised;
    }
    u.driver.reset();
    u.state = kAsioNoDriver;
}

void TASIOIO::ProcessBuffer(std::int32_t half) {
    PostAudioHeartbeat(window_);
    // Outside the running state the heartbeat is all that happens. The check on half matters
    // because the value indexes the driver's two buffers and may come from a window message.
    if (unit().state != kAsioRunning || half < 0 || half > 1) return;
    const int outBytes = OutputSampleBytes(outputFormat_);
    const std::size_t outLength = static_cast<std::size_t>(bufferSize_) * outBytes;
    // Only tries the lock, since waiting here could hold up the audio thread. If it is taken, this
    // half is not written and keeps its earlier content.
    if (outputLock_.try_lock()) {
        // Plays the block that ConvertInput filled during an earlier switch. This adds a block of
        // delay but hands the output over before the input is converted.
        std::memcpy(infos_[2].buffers[static_cast<std::size_t>(half)], outputBlock_.data(),
                    outLength);
        if (secondOutput_ && AsioOutputsSecondChannel())
            std::memcpy(infos_[3].buffers[static_cast<std::size_t>(half)], outputBlock_.data(),
                        outLength);
        outputLock_.unlock();
    }
    // Called after the output is copied. The first nonzero answer switches the call off until the
    // next StartIO, so a driver without this feature is not asked at every block.
    if (outputReadyOn_) outputReadyOn_ = unit().driver->outputReady() == 0;
    const int inBytes = std::max(1, OutputSampleBytes(inputFormat_));
    const std::size_t inLength = static_cast<std::size_t>(bufferSize_) * inBytes;
    // The input is copied out of the driver's buffers first, so that ConvertInput works on memory
    // of its own and can also be called by a separate message.
    std::memcpy(
        raw1_.data(),
        infos_[static_cast<std::size_t>(inputSlot1_)].buffers[static_cast<std::size_t>(half)],
        inLength);
    std::memcpy(
        raw2_.data(),
        infos_[static_cast<std::size_t>(inputSlot2_)].buffers[static_cast<std::size_t>(half)],
        inLength);
    ConvertInput();
    // The reset is carried out here, after the write, and not on the thread that asked for it, so
    // it cannot fall into the middle of a block.
    if (relatch_.exchange(false)) rings_->ResetSamplingCounter();
}

void TASIOIO::ConvertInput() {
    // Without a known format or rings the input is dropped, but the output block below is still
    // filled, so playback does not depend on the capture side.
    if (inputFormat_ >= 0 && inputFormat_ <= 7 && rings_) {
        const int bytes = OutputSampleBytes(inputFormat_);
        const std::uint8_t* a = raw1_.data();
        const std::uint8_t* b = raw2_.data();
        const std::int32_t format = inputFormat_;
        // The rings ask for one frame at a time. Its bytes start at frame number times sample
        // size: with 3-byte samples, frame 5 begins at byte 15.
        rings_->Write(bufferSize_, [&](std::int32_t i, double& x, double& y) {
            ConvertAsioInput(a + i * bytes, 1, format, &x);
            ConvertAsioInput(b + i * bytes, 1, format, &y);
        });
    }
    // The same lock guards the copy in ProcessBuffer, so a half-filled block is not played. If it
    // is taken, the old block stays and is played again.
    if (fill_ && outputLock_.try_lock()) {
        fill_(outputBlock_.data(), bufferSize_, outputFormat_);
        outputLock_.unlock();
    }
}

void TASIOIO::ResetDriver() {
    debugLog("Driver Reset");
    // Kept across the close so that streaming resumes with the same signal source.
    const AsioOutputFillFunction fill = fill_;
    CloseDriver(true);
    // Opens without force, so a driver that is on the crash list is not restarted. StartIO runs
    // only if opening succeeded.
    if (!OpenDriver(selected_, false) || !StartIO(fill)) {
        MessageBoxRequest box;
        box.caption = "ASIO";
        box.text = CurrentDriverName() + ": " + LanguageText(413);
        box.icon = MessageIcon::Warning;
        ShowMessageBox(box);
        ReportError("ASIO driver stopped: " + CurrentDriverName());
    }
}

void TASIOIO::SetChannelsAndRestart(std::int32_t input1, std::int32_t input2, std::int32_t output) {
    // Channels out of range are passed over without a message and the previous ones stay in use.
    if (input1 >= 0 && input1 < inputs_) input1_ = input1;
    if (input2 >= 0 && input2 < inputs_) input2_ = input2;
    if (output >= 0 && output < outputs_) outputChannel_ = output;
    // A running driver has to be closed and opened again, because its buffers are tied to the old
    // channels. In other states StartIO works on the driver as it is, which must already be open.
    if (unit().state == kAsioRunning) {
        debugLog("CSF: 1730");
        CloseDriver(true);
        OpenDriver(selected_, false);
    }
    StartIO(fill_);
}

std::int32_t TASIOIO::GetInputBits() const {
    return AsioFormatBits(inputFormat_);
}

std::int32_t TASIOIO::GetOutputBits() const {
    return AsioFormatBits(outputFormat_);
}

bool TASIOIO::HandleMessage(platform::WParam code, platform::LParam lParam) {
    switch (code) {
    case kAsioCmdBuffer:
        // The message carries the buffer half in lParam, as onBufferSwitch posted it;
        // ProcessBuffer rejects anything but 0 and 1.
        ProcessBuffer(static_cast<std::int32_t>(lParam));
        return true;
    case kAsioCmdConvert:
        ConvertInput();
        return true;
    case kAsioCmdReset:
        ResetDriver();
        return true;
    default:
        return false;
    }
}

std::string TASIOIO::DeviceError() const {
    return unit().driver ? unit().driver->LastError() : std::string();
}

bool TASIOIO::ReadBlock(double* bufA, double* bufB, std::int32_t n, std::int32_t minNew,
                        bool relatch, std::int32_t delay, bool sinceReset, bool,
                        std::int32_t& lastPos) {
    if (unit().state != kAsioRunning) return false;
    // Until the pending reset is done the counter still belongs to the time before it, so a reader
    // asking for samples since the reset is turned away and has to try again.
    if (sinceReset && relatch_.load()) return false; // the latch comes with the next switch
    // The pass is held until this function returns and so covers the whole Read; StartIO closes
    // the gate before it replaces the rings.
    const ReaderGate::Pass pass = ringGate_.Enter();
    if (!pass) return false;
    CaptureRings* rings = ringsForReaders_.load();
    // The inputs of an assignment are never exchanged: SwapInputs is the other drivers' matter.
    return rings && rings->Read(bufA, bufB, n, minNew, relatch, delay, sinceReset, false, lastPos);
}

bool TASIOIO::ResetSamplingCounter() {
    // Only leaves a request; ProcessBuffer carries it out at the next switch while running. The
    // return of true means accepted, not done.
    relatch_ = true;
    return true;
}

} // namespace quorvel
