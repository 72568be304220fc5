/*
 * Moves the settings of the four measurement signals between the shared objects and their ini
 * sections, and describes each signal in one line of text. The three sequence-like signals read
 * their common keys through readCommon, which repairs the length and the averages and switches off
 * a correction that does not fit; the sweep does its own checks. Load and Save turn a
 * std::exception into a false result. LoadMeasurementSignals fills the program-wide objects, which
 * are function-local statics.
 */
#include "mls/signal_settings.h"

#include "core/helpers.h"
#include "core/language_texts.h"
#include "platform/ini.h"
#include "platform/text.h"

#include <cmath>
#include <exception>
#include <filesystem>

namespace quorvel {

namespace {

// Equal to the initial Length_ in the header, so a file without the key and an object that was
// never loaded agree.
constexpr std::int32_t kDefaultLength = 16384;
// A sweep size, half of the record: 2 × 65536 = 131072 samples.
constexpr std::int32_t kDefaultSweepSize = 65536;

// 5000 is no power of two and gives 16384; 8192 stays as it is.
std::int32_t checkedLength(std::int32_t length) {
    return IsValidSignalLength(length) ? length : kDefaultLength;
}

// Zero and negative counts become 1; there is no upper limit.
std::int32_t checkedAverages(std::int32_t averages) {
    return averages < 1 ? 1 : averages;
}

// Rounded to whole units of 1024: 16384 gives "16" and 524288 gives "512".
std::string kiloSamples(std::int64_t length) {
    return std::to_string(std::llround(static_cast<double>(length) / 1024.0));
}

// 1e6 / sampleRate is the time of one sample in microseconds: 16384 samples at 48000 Hz give
// 341333.
std::string duration(double sampleRate, std::int64_t length) {
    // Written as a negated comparison so that NaN is caught along with zero and negative rates.
    if (!(sampleRate > 0.0)) return FormatMicroseconds(0);
    return FormatMicroseconds(std::llround(1e6 / sampleRate * static_cast<double>(length)));
}

std::string averagesPart(std::int32_t averages) {
    return ", " + AveragesText(averages);
}

} // namespace

std::string AveragesText(std::int32_t averages) {
    if (averages == 1) return LanguageText(64);
    return LanguageText(284) + ": " + std::to_string(averages) + " " + LanguageText(802);
}

namespace {

// The duration is that of one period; the averages are named after it but do not multiply it.
std::string sequenceInfo(std::int32_t signal, const TSignalSettingsBase& s, double sampleRate) {
    std::string name;
    MeasurementModeName(signal, name);
    return name + ", " + kiloSamples(s.Length()) + LanguageText(789) + ", " +
           duration(sampleRate, s.Length()) + averagesPart(s.Averages());
}

// The missing file has to be tested first: the load that recorded it also switched the correction
// off, so CorrOn() alone would yield an empty part and hide the notice.
std::string correctionPart(const TSignalSettingsBase& s) {
    if (!s.MissingCFile().empty()) {
        std::string text = LanguageText(1449);
        // A translation without the placeholder is used as it stands; replace at npos would throw.
        if (const std::size_t at = text.find("%1"); at != std::string::npos)
            text.replace(at, 2, ShortenLeft(s.MissingCFile(), 40));
        return ", " + text;
    }
    return s.CorrOn() ? ", " + ShortenLeft(s.GetCFile(), 40) : std::string();
}

// The limit counts bytes, not characters.
std::string limited(std::string text) {
    if (text.size() > 255) text.resize(255);
    return text;
}

// The error_code overload makes a failed query count as "no file" instead of throwing. A directory
// does not count either.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Reads the keys the three sequence-like sections share. A correction whose file does not
// exist stays off, and the file is named in `missing`.
void readCommon(const platform::IniFile& ini, std::string_view section, std::int32_t& length,
                std::int32_t& averages, bool& corrOn, std::string& file, std::int32_t& cfs,
                std::string& missing) {
    length = checkedLength(ini.ReadInteger(section, "Length", kDefaultLength));
    cfs = ini.ReadInteger(section, "CFS", 0);
    averages = checkedAverages(ini.ReadInteger(section, "AV", 1));
    // Compared with the length after its check, so the length must be read first: Length=5000 with
    // CFS=5000 becomes 16384 against 5000, and the correction goes off.
    corrOn = ini.ReadBool(section, "CorrOn", false) && cfs == length;
    file = ini.ReadString(section, "CFile", "");
    // Cleared on each load, or a name from an earlier file would still be reported.
    missing.clear();
    // Reached with corrOn set only when the lengths match, so a mismatch switches the correction
    // off without naming a file. `file` keeps the stored name in either case.
    if (corrOn && !fileExists(file)) {
        corrOn = false;
        missing = file;
    }
}

} // namespace

// length & (length - 1) removes the lowest set bit, which leaves zero for a power of two: 4096 &
// 4095 = 0, but 6144 & 6143 = 4096. Zero itself passes the bit test, so `low` has to be at least 1
// to keep it out.
bool IsValidSignalLength(std::int64_t length, std::int64_t low, std::int64_t high) {
    return length >= low && length <= high && (length & (length - 1)) == 0;
}

// ---- white MLS

bool TMLSWhite::Load(const std::string& fileName) {
    try {
        const platform::IniFile ini(fileName);
        // The fields are filled one after the other, so an exception midway leaves the earlier
        // ones changed.
        readCommon(ini, "MLSWhite", Length_, Averages_, CorrOn_, CFile_, CFS_, MissingCFile_);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TMLSWhite::Save(const std::string& fileName) const {
    try {
        platform::IniFile ini(fileName);
        ini.BeginUpdate();
        ini.WriteInteger("MLSWhite", "Length", Length_);
        ini.WriteInteger("MLSWhite", "AV", Averages_);
        ini.WriteBool("MLSWhite", "CorrOn", CorrOn_);
        ini.WriteString("MLSWhite", "CFile", CFile_);
        ini.WriteInteger("MLSWhite", "CFS", CFS_);
        // The results of the single writes are not looked at; this one decides what the caller
        // gets.
        return ini.EndUpdate();
    } catch (const std::exception&) {
        return false;
    }
}

std::string TMLSWhite::InfoText(double sampleRate) const {
    return limited(
        platform::Concat(sequenceInfo(kMeasureWhiteMls, *this, sampleRate), correctionPart(*this)));
}

// ---- pink MLS

bool TmlsPink::Load(const std::string& fileName) {
    try {
        const platform::IniFile ini(fileName);
        readCommon(ini, "MLSPink", Length_, Averages_, CorrOn_, CFile_, CFS_, MissingCFile_);
        // Any integer is accepted; 10 is also the initial value of the member.
        mMode_ = ini.ReadInteger("MLSPink", "MMode", 10);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TmlsPink::Save(const std::string& fileName) const {
    try {
        platform::IniFile ini(fileName);
        ini.BeginUpdate();
        ini.WriteInteger("MLSPink", "Length", Length_);
        ini.WriteInteger("MLSPink", "AV", Averages_);
        ini.WriteInteger("MLSPink", "MMode", mMode_);
        // The setters can change Length_ or CFS_ after a load, so the match is tested again: a
        // correction left on after a length change is stored as off.
        ini.WriteBool("MLSPink", "CorrOn", CorrOn_ && CFS_ == Length_);
        ini.WriteString("MLSPink", "CFile", CFile_);
        ini.WriteInteger("MLSPink", "CFS", CFS_);
        return ini.EndUpdate();
    } catch (const std::exception&) {
        return false;
    }
}

std::string TmlsPink::InfoText(double sampleRate) const {
    return limited(
        platform::Concat(sequenceInfo(kMeasurePinkMls, *this, sampleRate), correctionPart(*this)));
}

// ---- MIR

bool TMIR::Load(const std::string& fileName) {
    try {
        const platform::IniFile ini(fileName);
        readCommon(ini, "MIR", Length_, Averages_, CorrOn_, CFile_, CFS_, MissingCFile_);
        Sync_ = ini.ReadBool("MIR", "Sync", true);
        WinID_ = ini.ReadInteger("MIR", "WinID", 5);
        // Kept within 0..5 before InfoText hands it to WindowShapeName; -1 and 6 both give 5.
        if (WinID_ < 0 || WinID_ > 5) WinID_ = 5;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TMIR::Save(const std::string& fileName) const {
    try {
        platform::IniFile ini(fileName);
        ini.BeginUpdate();
        ini.WriteInteger("MIR", "Length", Length_);
        ini.WriteInteger("MIR", "AV", Averages_);
        ini.WriteBool("MIR", "CorrOn", CorrOn_);
        ini.WriteString("MIR", "CFile", CFile_);
        ini.WriteBool("MIR", "Sync", Sync_);
        ini.WriteInteger("MIR", "WinID", WinID_);
        ini.WriteInteger("MIR", "CFS", CFS_);
        return ini.EndUpdate();
    } catch (const std::exception&) {
        return false;
    }
}

std::string TMIR::InfoText(double sampleRate) const {
    return limited(platform::Concat(sequenceInfo(kMeasureMir, *this, sampleRate), ", ",
                                    LanguageText(51), " ", WindowShapeName(WinID_),
                                    correctionPart(*this)));
}

// ---- sweep

bool TSweepMess::Load(const std::string& fileName) {
    try {
        const platform::IniFile ini(fileName);
        std::int32_t size = ini.ReadInteger("Sweep", "Size", kDefaultSweepSize);
        // The check applies to the record, and 2ll doubles in 64 bits because a large stored size
        // would overflow 32. Size 8192 gives 16384, below the minimum of 32768, and takes the
        // default.
        if (!IsValidSignalLength(2ll * size, kMinSweepTotal, kMaxSignalLength))
            size = kDefaultSweepSize;
        // Also sets TotalLength_, which the UseCC test below needs.
        SetSize(size);
        CFS_ = ini.ReadInteger("Sweep", "CFS", 0);
        Low_ = ini.ReadFloat("Sweep", "Low", 40.0);
        High_ = ini.ReadFloat("Sweep", "High", 20000.0);
        // Both limits fall back together, since one default beside a stored value could still be
        // out of order: Low=500 with High=100 gives 40 and 20000. NaN fails the comparisons too.
        if (!(Low_ > 0.0) || !(High_ > Low_)) {
            Low_ = 40.0;
            High_ = 20000.0;
        }
        Mcf_ = ini.ReadString("Sweep", "Mcf", "");
        // CFS has to equal the whole record, not the sweep size: 131072 for size 65536. Mcf_ must
        // be read before this line.
        UseCC_ = ini.ReadBool("Sweep", "UseCC", false) && fileExists(Mcf_) && TotalLength_ == CFS_;
        Averages_ = checkedAverages(ini.ReadInteger("Sweep", "AV", 1));
        Short_ = ini.ReadBool("Sweep", "Short", false);
        STIFilter_ = ini.ReadInteger("Sweep", "STIFilter", 0);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// TotalLength_ is not stored, as SetSize derives it again on loading.
bool TSweepMess::Save(const std::string& fileName) const {
    try {
        platform::IniFile ini(fileName);
        ini.BeginUpdate();
        ini.WriteInteger("Sweep", "size", Size_);
        ini.WriteInteger("Sweep", "CFS", CFS_);
        ini.WriteInteger("Sweep", "AV", Averages_);
        ini.WriteFloat("Sweep", "Low", Low_);
        ini.WriteFloat("Sweep", "High", High_);
        ini.WriteString("Sweep", "MCF", Mcf_);
        ini.WriteBool("Sweep", "UseCC", UseCC_);
        ini.WriteBool("Sweep", "Short", Short_);
        ini.WriteInteger("Sweep", "STIFilter", STIFilter_);
        return ini.EndUpdate();
    } catch (const std::exception&) {
        return false;
    }
}

std::string TSweepMess::InfoText(double sampleRate) const {
    (void)sampleRate;
    std::string name;
    MeasurementModeName(kMeasureSweep, name);
    // The length named is that of the record, so size 65536 shows 128, with or without Short_.
    std::string text = name + ", " + LanguageText(504) + ": " + kiloSamples(TotalLength_) +
                       LanguageText(789) + ", " + LanguageText(800) + ": " +
                       FormatFrequency(0, Low_) + " " + LanguageText(801) + " " +
                       FormatFrequency(0, High_);
    if (Short_) text += ", " + LanguageText(666);
    if (STIFilter_ == 1) text += ", " + LanguageText(691);
    if (STIFilter_ == 2) text += ", " + LanguageText(692);
    text += averagesPart(Averages_);
    if (UseCC_) text += ", " + Mcf_;
    return limited(text);
}

// Built on the first call, which C++ makes thread-safe for a local static; the same holds for the
// three accessors below.
TMLSWhite& MLSWhite() {
    static TMLSWhite object;
    return object;
}
TmlsPink& mlsPink() {
    static TmlsPink object;
    return object;
}
TMIR& MIR() {
    static TMIR object;
    return object;
}
TSweepMess& SweepMess() {
    static TSweepMess object;
    return object;
}

bool LoadMeasurementSignals(const std::string& fileName) {
    // Each object is tried, whatever the one before did.
    bool ok = MLSWhite().Load(fileName);
    // The call stands left of && because the operator would skip it once `ok` is false.
    ok = mlsPink().Load(fileName) && ok;
    ok = MIR().Load(fileName) && ok;
    ok = SweepMess().Load(fileName) && ok;
    return ok;
}

} // namespace quorvel
