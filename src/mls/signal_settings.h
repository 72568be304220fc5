#pragma once

// The test signals of the impulse-response measurement: white and pink maximum-length sequences,
// the MIR signal (noise played with its reference) and the logarithmic sweep. Each object holds
// the signal's length, its number of averages and an optional complex-correction file, reads and
// writes its own section of an ini file the caller names, and describes itself in one line.
//
// Lengths are checked wherever they enter: a sequence or MIR length is a power of two from 4096
// to 524288 samples, a sweep record (twice the sweep) a power of two from 32768 to 524288. A
// length read from a file that breaks this takes the default, so that no measurement is ever
// prepared for a buffer it does not fit.

#include <cstdint>
#include <string>

namespace quorvel {

// Measurement signal numbers (`MeasurementType`).
inline constexpr std::int32_t kMeasureWhiteMls = 0;
inline constexpr std::int32_t kMeasurePinkMls = 1;
inline constexpr std::int32_t kMeasureMir = 2;
inline constexpr std::int32_t kMeasureOszi = 3;
inline constexpr std::int32_t kMeasureSweep = 4;

inline constexpr std::int32_t kMinSignalLength = 4096;
inline constexpr std::int32_t kMaxSignalLength = 524288;
inline constexpr std::int32_t kMinSweepTotal = 32768;
inline constexpr std::int32_t kShortSweepLength = 1536;

// A power of two from `low` to `high`.
bool IsValidSignalLength(std::int64_t length, std::int64_t low = kMinSignalLength,
                         std::int64_t high = kMaxSignalLength);

// How a signal's descriptions name its averages: "No averaging" for one, else
// "Averages: n periods" in the user's language.
std::string AveragesText(std::int32_t averages);

// What the three sequence-like signals share; the section name and the extra keys differ.
class TSignalSettingsBase {
public:
    std::int32_t Length() const { return Length_; }
    void SetLength(std::int32_t v) { Length_ = v; }
    std::int32_t Averages() const { return Averages_; }
    void SetAverages(std::int32_t v) { Averages_ = v; }
    bool CorrOn() const { return CorrOn_; }
    void SetCorrOn(bool v) { CorrOn_ = v; }
    const std::string& GetCFile() const { return CFile_; }
    void SetCFile(std::string v) { CFile_ = std::move(v); }
    std::int32_t CFS() const { return CFS_; }
    void SetCFS(std::int32_t v) { CFS_ = v; }
    // The correction file the last load asked for that does not exist (the correction is then
    // off); empty when there is none.
    const std::string& MissingCFile() const { return MissingCFile_; }

protected:
    std::string MissingCFile_;
    std::int32_t Averages_ = 1;
    std::int32_t Length_ = 16384;
    bool CorrOn_ = false;
    std::string CFile_;
    std::int32_t CFS_ = 0;
};

class TMLSWhite : public TSignalSettingsBase {
public:
    bool Load(const std::string& fileName);
    bool Save(const std::string& fileName) const;
    std::string InfoText(double sampleRate) const;
};

class TmlsPink : public TSignalSettingsBase {
public:
    bool Load(const std::string& fileName);
    bool Save(const std::string& fileName) const;
    std::string InfoText(double sampleRate) const;
    std::int32_t MMode() const { return mMode_; }

private:
    std::int32_t mMode_ = 10;
};

class TMIR : public TSignalSettingsBase {
public:
    bool Load(const std::string& fileName);
    bool Save(const std::string& fileName) const;
    std::string InfoText(double sampleRate) const;
    bool Sync() const { return Sync_; }
    void SetSync(bool v) { Sync_ = v; }
    std::int32_t WinID() const { return WinID_; }
    void SetWinID(std::int32_t v) { WinID_ = v; }

private:
    bool Sync_ = true;
    std::int32_t WinID_ = 5;
};

class TSweepMess {
public:
    // Load and Save report failures of the file access by their result.
    bool Load(const std::string& fileName);
    bool Save(const std::string& fileName) const;
    std::string InfoText(double sampleRate) const;

    double Low() const { return Low_; }
    double High() const { return High_; }
    void SetLow(double v) { Low_ = v; }
    void SetHigh(double v) { High_ = v; }
    std::int32_t Size() const { return Size_; }
    std::int32_t TotalLength() const { return TotalLength_; }
    // Sets the sweep size; the record is twice it.
    void SetSize(std::int32_t size) {
        Size_ = size;
        TotalLength_ = 2 * size;
    }
    std::int32_t SweepLength() const { return Short_ ? kShortSweepLength : Size_; }
    std::int32_t Averages() const { return Averages_; }
    void SetAverages(std::int32_t v) { Averages_ = v; }
    std::int32_t STIFilter() const { return STIFilter_; }
    void SetSTIFilter(std::int32_t v) { STIFilter_ = v; }
    bool Short() const { return Short_; }
    void SetShort(bool v) { Short_ = v; }
    bool UseCC() const { return UseCC_; }
    void SetUseCC(bool v) { UseCC_ = v; }
    const std::string& Mcf() const { return Mcf_; }
    void SetMcf(std::string v) { Mcf_ = std::move(v); }
    std::int32_t CFS() const { return CFS_; }
    void SetCFS(std::int32_t v) { CFS_ = v; }

private:
    std::int32_t Size_ = 65536;
    std::int32_t TotalLength_ = 131072;
    double Low_ = 40.0;
    double High_ = 20000.0;
    std::int32_t Averages_ = 1;
    std::string Mcf_;
    bool UseCC_ = false;
    std::int32_t CFS_ = 0;
    std::int32_t STIFilter_ = 0;
    bool Short_ = false;
};

// The program's four signal objects, loaded from the main settings file by the main window.
TMLSWhite& MLSWhite();
TmlsPink& mlsPink();
TMIR& MIR();
TSweepMess& SweepMess();
// Loads all four from the main settings file (program start); false when one could not be read.
bool LoadMeasurementSignals(const std::string& fileName);

} // namespace quorvel
