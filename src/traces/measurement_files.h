#pragma once

// The measurement files: writers and readers of unsmoothed spectra, smoothed curves and band
// lists (".QLD" with the 1886-byte header, the old 1900-byte header, and the oldest headerless
// ".QFR" and ".QMR" files, which are brought to version 2 in place), the classifier FindModeEX,
// the overlay curve, and the display name of a file.
//
// Writers wait for the program's writing lock ("Zorsavefft") before they write anything, write
// the whole file under a temporary name and rename it over the target, and report a failure as
// false. Readers read the whole file first, check every count and size against the file and the
// caller's array, and change the caller's header and array only when the file is good; a bad
// file is refused with a line in the error log and a message. All of this runs on the UI thread.

#include "core/complex.h"
#include "core/mess_info.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// A bin of an unsmoothed spectrum: linear magnitude and phase in radians.
using TSpectrumBin = TPolar;

// Kinds of FindModeEX.
inline constexpr int kFileUnknown = -1;
inline constexpr int kFileTimeSignal = 0;
inline constexpr int kFileSpectrum = 1;
inline constexpr int kFileSmoothed = 2;
inline constexpr int kFileOldSpectrum = 3; // ".QFR"
inline constexpr int kFileOldSmoothed = 4; // ".QMR"
inline constexpr int kFileCalibrationCsm = 5;
inline constexpr int kFileOldTimeSignal = 6; // ".QTF"
inline constexpr int kFileCalibrationCal = 7;
inline constexpr int kFileMicCalibration = 8; // ".QMC"
inline constexpr int kFileOldHeaderTime = 20;
inline constexpr int kFileOldHeaderSpectrum = 21;
inline constexpr int kFileOldHeaderSmoothed = 22;
inline constexpr int kFileBandList = 30;

// Largest spectrum a file may hold (bins), and the points of a smoothed curve the overlay holds.
inline constexpr std::size_t kMaxSpectrumBins = std::size_t{1} << 19;
inline constexpr std::size_t kOverlayPointCapacity = 1024;
inline constexpr std::size_t kOverlayBandCount = 310;

// Header file path := path; an empty name becomes the file name, a blank and the header's
// date-time; with "ShowInfoOnSave" the information dialog (caption text 516) may edit name and
// weight.
void PrepareFileHeader(TMessInfo& header, const std::string& path);

// Writers. Each fills the header through PrepareFileHeader (WriteFFTNormal and SaveTraceFile
// first empty its name, so that it gets the default) and writes header and payload.
// WriteFFTNormal: header.Count bins (bins must hold them). SaveTraceFile: the points up to and
// including the first at or above half the sample rate or not above 0 (points must hold such a
// point). SaveBandList: list[0..high].
bool WriteFFTNormal(const std::string& path, TMessInfo& header, std::span<const TSpectrumBin> bins);
bool SaveTraceFile(const std::string& path, TMessInfo& header, std::span<const TTracePoint> points);
bool SaveBandList(const std::string& path, TMessInfo& header, std::span<const TTransferPoint> list,
                  int high);

// Readers. LoadFFTNormal reads kinds 1, 3 and 21 (N bins, at most bins.size()); LoadFFTSmooth
// kinds 2, 4 and 22 (the points up to the closing one, at most points.size()); LoadTransfer a
// band list into list[0..high], the entries after the last record read getting the sample rate
// as frequency. Old ".QFR"/".QMR" files of version 1 are updated in place first.
bool LoadFFTNormal(const std::string& path, TMessInfo& header, std::span<TSpectrumBin> bins);
bool LoadFFTSmooth(const std::string& path, TMessInfo& header, std::span<TTracePoint> points);
bool LoadTransfer(const std::string& path, TMessInfo& header, std::span<TTransferPoint> list,
                  int high);

// Readers for callers that report a failure themselves: nothing is shown or logged, `why` says
// what was wrong, and the caller's header and array change only on success. ReadSmoothedCurve
// reads kinds 2, 4 and 22 with every point up to the closing one (bounded by the file's size);
// ReadBandListFile reads a band list into list[0..high] as LoadTransfer does.
bool ReadSmoothedCurve(const std::string& path, TMessInfo& header, std::vector<TTracePoint>& points,
                       std::string& why);
bool ReadBandListFile(const std::string& path, TMessInfo& header, std::span<TTransferPoint> list,
                      int high, std::string& why);

// The kind of a measurement or calibration file (kFile*), from its extension and, for ".QLD",
// from its header: the file's size must fit the payload of the header's data type, which tells
// a current header from an old one.
int FindModeEX(const std::string& path);

// The text a curve is listed under, by the "Longshow" setting: 0 file path, 1 file name,
// 2 name; empty otherwise.
std::string FileDisplayName(const TMessInfo& header);

// Reads the updated bytes of an old file as its loader would; false with the reason when they
// do not read as such a file.
using UpdatedFileCheck = std::function<bool(const std::string& updated, std::string& why)>;

// Bring an old ".QFR" / ".QMR" file of version 1 to version 2 in place and tell the user. The
// file is written only when it is of version 1 and its updated bytes pass `check`; any other file
// (damaged, cut short, of a newer or unknown version) is left byte for byte as it was. False
// (logged, with the reason in `why`) when the file was not updated.
bool UpdateFileVersion(const std::string& path, const UpdatedFileCheck& check, std::string& why);
bool UpdateSmoothFileVersion(const std::string& path, const UpdatedFileCheck& check,
                             std::string& why);

// The overlay curve behind the live analyser and the transfer-function display.
struct OverlayCurve {
    TMessInfo OverlayInfo = EmptyMessInfo();
    std::vector<TSpectrumBin> OverlayBins;
    std::vector<TTracePoint> OverlayPoints = std::vector<TTracePoint>(kOverlayPointCapacity);
    std::vector<TTransferPoint> OverlayBands;
};
OverlayCurve& Overlay();

// Loads a spectrum, smoothed curve or band list as the overlay. The overlay keeps its level
// offset; a file that cannot be loaded leaves the overlay as it was, except that a file of any
// other kind empties OverlayBands.
bool LoadOverlayFile(const std::string& path);

} // namespace quorvel
