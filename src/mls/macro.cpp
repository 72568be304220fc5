/*
 * Keeps one macro in memory and moves it between its fields and its ini file. Load picks the
 * number that the file name, Save and SignalText then use, so it has to come first. A file without
 * a stored mode gets factory values: the macro's own fields change in memory only, while the
 * signal sections go to the ini file during the load. Setters touch memory alone until Save.
 * Standard exceptions thrown while loading, saving or reading a signal's length end as a false
 * result or a length of zero.
 */
#include "mls/macro.h"

#include "core/language_texts.h"
#include "mls/signal_settings.h"
#include "platform/ini.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace quorvel {

namespace {

// The error_code form reports a path that cannot be examined as false instead of throwing.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

} // namespace

TZorMakro::TZorMakro(const std::string& folder, std::int32_t sampleRate, std::string correctionDir)
    : defaultRate_(sampleRate), correctionDir_(std::move(correctionDir)) {
    std::error_code ec;
    // A folder that does not exist leaves Folder_ empty, and FileName then yields a bare relative
    // name such as "Makro3.ini".
    if (std::filesystem::is_directory(folder, ec)) Folder_ = folder;
    // Has to follow the folder check, since it takes over the checked value.
    if (correctionDir_.empty()) correctionDir_ = Folder_;
}

std::string TZorMakro::FileName(std::int32_t n) const {
    std::string name =
        (std::filesystem::path(Folder_) / ("Makro" + std::to_string(n) + ".ini")).string();
    if (name.size() > 255) name.resize(255);
    return name;
}

bool TZorMakro::SetFFTSize(std::int32_t v) {
    // Checked before the narrowing to a byte, where 256 would turn into 0.
    if (v < 0 || v > 255) return false;
    FFTSize_ = static_cast<std::uint8_t>(v);
    return true;
}

// Once the range check has passed, the number is set and the fields are filled one by one, so a
// failure on the way returns false with the earlier ones already replaced.
bool TZorMakro::Load(std::int32_t n) {
    if (n < 1 || n > kMacroCount) return false;
    Number_ = n;
    try {
        const platform::IniFile ini(FileName(n));
        Name_ = ini.ReadString("Allgemein", "Name", "Makro " + std::to_string(n));
        // Read after the name, because its default is the first 15 bytes of it. The default also
        // hides a missing key, so ValueExists asks for that separately.
        Kurzname_ = ini.ReadString("Allgemein", "Kurzname", Name_.substr(0, 15));
        const bool storedShortName = ini.ValueExists("Allgemein", "Kurzname");
        Cal_ = ini.ReadString("Korrektur", "Cal", "");
        Mic_ = ini.ReadString("Korrektur", "Mic", "");
        // A correction counts as on only when its file exists; the path is kept either way.
        UseCal_ = ini.ReadBool("Korrektur", "UseCal", false) && fileExists(Cal_);
        UseMic_ = ini.ReadBool("Korrektur", "UseMic", false) && fileExists(Mic_);
        // -1 marks a file without a mode and brings in the factory values below.
        Modus_ = ini.ReadInteger("Messung", "Modus", -1);
        Endlos_ = ini.ReadBool("Messung", "Endlos", false);
        SampleRate_ = ini.ReadInteger("Messung", "SampleRate", defaultRate_);
        FadeIn_ = ini.ReadBool("Messung", "FadeIn", true);
        FestesFenster_ = ini.ReadBool("Auswertung", "FestesFenster", false);
        RoundEdge_ = ini.ReadBool("Auswertung", "Round Edge", false);
        const std::int32_t fft = ini.ReadInteger("Auswertung", "FFTSize", 4);
        // The throw ends in the catch below, so Load returns false and FFTSize_ keeps its old
        // code.
        if (fft < 0 || fft > 255) throw std::range_error("FFTSize");
        FFTSize_ = static_cast<std::uint8_t>(fft);
        Glaettung_ = ini.ReadInteger("Auswertung", "Glaettung", 1);
        FensterRE_ = ini.ReadInteger("Auswertung", "Fenster RE", 4);
        PComp_ = ini.ReadInteger("Auswertung", "PComp", 0);
        Fenster_.Name.clear();
        Fenster_.Pre = ini.ReadInteger("Fenster", "Start", 200);
        Fenster_.Post = ini.ReadInteger("Fenster", "Ende", 9800);
        Fenster_.SyncMode = ini.ReadInteger("Fenster", "Mode", 1);
        if (Modus_ == -1) {
            applyFactory();
            // A short name never stored follows the factory name, not the number's placeholder
            // read before it ("Makro 3" would label the sweep macro).
            if (!storedShortName) Kurzname_ = Name_.substr(0, 15);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Starts from what Load has just read and overwrites part of it. The mode is set only in memory,
// so until Save stores one, each Load fills in the factory values and, for macros 1 to 4, writes
// the signal sections again.
void TZorMakro::applyFactory() {
    // Macros 5 to 12 get just mode 0 and keep the values and defaults Load read.
    if (Number_ > 4) {
        Modus_ = 0;
        return;
    }
    platform::IniFile ini(FileName(Number_));
    SampleRate_ = 48000;
    FadeIn_ = true;
    FensterRE_ = 4;
    Fenster_.Pre = 400;
    // Together with Pre this spans 32768 samples at 48 kHz: 682666.67 - 400 = 682266.67 µs,
    // rounded to 682267.
    Fenster_.Post = 682267;
    Fenster_.SyncMode = 1;
    // The sweep section of the two factory sweeps: 40 Hz to 20 kHz, one average, no correction.
    const auto writeSweep = [&ini](std::int32_t size, bool isShort) {
        ini.WriteInteger("Sweep", "size", size);
        ini.WriteInteger("Sweep", "CFS", 0);
        ini.WriteInteger("Sweep", "AV", 1);
        ini.WriteFloat("Sweep", "Low", 40);
        ini.WriteFloat("Sweep", "High", 20000);
        ini.WriteBool("Sweep", "UseCC", false);
        ini.WriteBool("Sweep", "Short", isShort);
    };
    // Fields a case leaves out keep what Load read or the common values above: macro 3, for one,
    // sets neither Endlos_ nor RoundEdge_.
    switch (Number_) {
    case 1:
        Name_ = "Speaker in Room";
        Modus_ = 1;
        Endlos_ = false;
        RoundEdge_ = true;
        FFTSize_ = 101;
        Glaettung_ = 1;
        ini.WriteInteger("MLSPink", "Length", 131072);
        ini.WriteInteger("MLSPink", "AV", 1);
        ini.WriteInteger("MLSPink", "MMode", 10);
        ini.WriteBool("MLSPink", "CorrOn", true);
        ini.WriteString("MLSPink", "CFile",
                        (std::filesystem::path(correctionDir_) / "sircc.QLD").string());
        ini.WriteInteger("MLSPink", "CFS", 131072);
        break;
    case 2:
        Name_ = "EQ Measurement";
        Modus_ = 0;
        Endlos_ = true;
        RoundEdge_ = true;
        FFTSize_ = 4;
        // Replaces the long window: 400 + 40000 = 40400 µs, well inside the 682667 µs that the
        // 32768 samples of FFT code 4 last.
        Fenster_.Post = 40000;
        ini.WriteInteger("MLSWhite", "Length", 32768);
        ini.WriteInteger("MLSWhite", "AV", 1);
        break;
    case 3:
        Name_ = "Sweepy Joes";
        Modus_ = 4;
        FFTSize_ = 101;
        Glaettung_ = 1;
        writeSweep(131072, false);
        break;
    // Reached by macro 4 alone, as Load refuses numbers below 1 and those above 4 have returned
    // already.
    default:
        Name_ = "Chirping Bird";
        Modus_ = 4;
        Endlos_ = false;
        RoundEdge_ = true;
        FFTSize_ = 101;
        Glaettung_ = 1;
        writeSweep(32768, true);
        break;
    }
}

bool TZorMakro::Save() const {
    // Number_ is -1 until Load accepts a number.
    if (Number_ < 1 || Number_ > kMacroCount) return false;
    try {
        platform::IniFile ini(FileName());
        ini.BeginUpdate();
        ini.WriteString("Allgemein", "Name", Name_);
        ini.WriteString("Korrektur", "Cal", Cal_);
        ini.WriteString("Korrektur", "Mic", Mic_);
        // Stored as off when the file is gone by now; the flag in memory stays as it was.
        ini.WriteBool("Korrektur", "UseCal", UseCal_ && fileExists(Cal_));
        ini.WriteBool("Korrektur", "UseMic", UseMic_ && fileExists(Mic_));
        ini.WriteInteger("Messung", "Modus", Modus_);
        ini.WriteBool("Auswertung", "FestesFenster", FestesFenster_);
        ini.WriteBool("Auswertung", "Round Edge", RoundEdge_);
        ini.WriteInteger("Auswertung", "FFTSize", FFTSize_);
        ini.WriteBool("Messung", "Endlos", Endlos_);
        ini.WriteInteger("Auswertung", "Glaettung", Glaettung_);
        ini.WriteInteger("Messung", "SampleRate", SampleRate_);
        ini.WriteBool("Messung", "FadeIn", FadeIn_);
        ini.WriteInteger("Auswertung", "Fenster RE", FensterRE_);
        ini.WriteInteger("Fenster", "Start", Fenster_.Pre);
        ini.WriteInteger("Fenster", "Ende", Fenster_.Post);
        ini.WriteInteger("Fenster", "Mode", Fenster_.SyncMode);
        ini.WriteInteger("Auswertung", "PComp", PComp_);
        ini.WriteString("Allgemein", "Kurzname", Kurzname_);
        return ini.EndUpdate();
    } catch (const std::exception&) {
        return false;
    }
}

std::string TZorMakro::FFTSizeText() const {
    // 2 << code gives 2 for code 0 and 32 for code 4; greater codes get a text without a size.
    if (FFTSize_ <= 4) return LanguageText(107) + ": " + std::to_string(2 << FFTSize_) + "kB";
    return LanguageText(59);
}

std::string TZorMakro::SignalText() const {
    // The length the macro's run measures with: its signal read from the macro file as the run
    // reads it, with the signal settings' own defaults and checks.
    std::int32_t length = 0;
    try {
        const std::string file = FileName();
        // Takes the signal by value, so the file is loaded into a temporary object and the length
        // is read from that.
        const auto read = [&file](auto signal) {
            signal.Load(file);
            return signal;
        };
        switch (Modus_) {
        case kMeasureWhiteMls:
            length = read(TMLSWhite{}).Length();
            break;
        case kMeasurePinkMls:
            length = read(TmlsPink{}).Length();
            break;
        case kMeasureMir:
            length = read(TMIR{}).Length();
            break;
        case kMeasureSweep:
            length = read(TSweepMess{}).Size();
            break;
        default:
            break;
        }
    } catch (const std::exception&) {
        length = 0;
    }
    // Rounded to whole units of 1024, so 131072 samples read 128. A mode without a signal or a
    // failed read shows 0.
    return LanguageText(656) + ": " + std::to_string(std::lround(length / 1024.0)) + " kSamples";
}

} // namespace quorvel
