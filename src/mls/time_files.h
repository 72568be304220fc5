#pragma once

// The MLS window's time files: reading a record into the impulse buffer from an older ".QTF"
// time signal, a 16-bit mono ".WAV" or a ".QLD" time file, and writing the current record as a
// 16-bit WAVE file or as a ".PXD" time-domain text file. A read never writes into the caller's
// buffer: it gives the samples and the header, and the caller takes them over only when the read
// succeeded, so a refused file leaves the response on screen as it was.

#include "core/mess_info.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// The longest record the impulse buffer holds.
inline constexpr std::int32_t kMaxTimeFileSamples = 524288;

// File kinds by extension.
inline constexpr int kTimeFileNone = 0;
inline constexpr int kTimeFileQtf = 1;
inline constexpr int kTimeFileWav = 2;
inline constexpr int kTimeFileQld = 3;
int TimeFileKind(const std::string& path);

// Whether a ".QLD" header's data type is a time signal (N doubles of a response): a spectrum's
// magnitudes and phases, or any other payload, would be drawn as samples.
bool IsTimeSignalType(std::int32_t dataType);

enum class TimeFileStatus {
    Ok,
    Missing,
    UnknownKind,
    ReadFailed,
    TooLong,    // more samples than the buffer holds
    BadLength,  // no samples, a negative count, or more than the file holds
    BadRate,    // a sample rate no measurement file can carry (1 kHz to 1 MHz)
    BadHeader,  // a date, level, rate or frequency of the header that no recording can have
    NoRiff,     // WAVE: no RIFF "WAVE" form
    NoFormat,   // WAVE: no "fmt " chunk
    Stereo,     // WAVE: more than one channel
    NotPcm,     // WAVE: not integer PCM
    NotSixteen, // WAVE: another sample size
    NoData,     // WAVE: no "data" chunk
    NotTime,    // a measurement file that holds no time signal (a spectrum, a curve ...)
};

struct TTimeFileRead {
    TimeFileStatus Status = TimeFileStatus::ReadFailed;
    TMessInfo Header{};
    std::vector<double> Samples;
    // WAVE: the index of the largest magnitude.
    std::int32_t PeakIndex = -1;
};

// Reads a time file of kind 1..3. `inputResolution` is the program's input resolution (the
// value an older ".QTF" file takes); `now` the date-time the header gets where the file has none.
TTimeFileRead ReadTimeFile(const std::string& path, int kind, std::int32_t inputResolution,
                           double now);

// The language texts of a refusal (first the message, then the caption where the program shows
// one; 0 where there is none).
struct TTimeFileTexts {
    int Text = 715;
    int Caption = 0;
};
TTimeFileTexts TimeFileStatusTexts(TimeFileStatus status);

// The 16-bit samples of a WAVE export: round(x × 32766 / peak) with the peak taken over the
// samples written, limited to ±32767; a silent record gives zeros.
std::vector<std::int16_t> WaveExportSamples(std::span<const double> samples);
// A one-channel 16-bit WAVE file of the samples; false when it cannot be written.
bool SaveTimeWave(const std::string& path, std::span<const double> samples,
                  std::int32_t sampleRate);

// The ".PXD" text (lines end with CR LF, numbers with "." whatever the locale).
std::string PxdText(std::int32_t resolution, std::int32_t sampleRate, const std::string& fileName,
                    std::span<const double> samples, const std::string& title, double now);
// Writes it: 0 on success, 1 on failure.
int ExportPxd(std::int32_t resolution, std::int32_t n, std::int32_t sampleRate,
              const std::string& fileName, std::span<const double> samples,
              const std::string& title, double now);

// A ".QLD" time file: the header and the samples.
bool SaveTimeQld(const std::string& path, const TMessInfo& header, std::span<const double> samples);

// The input of the deconvolution made from a raw record: the record's own last 200 samples
// first, then its first N − 200 (an MLS period is circular, so this moves the pre-roll in front).
// A record of 200 samples or fewer is returned as it is.
std::vector<double> RotateRawRecord(std::span<const double> record);

} // namespace quorvel
