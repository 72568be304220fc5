#pragma once

// The program-wide microphone correction and the files it is loaded from.
//
// The correction is one header (MicCalInfo) and two tables: the points of the file
// (MicCorrectionTable, frequency / linear magnitude / phase, at most 310, in file order) and the
// same spread over the bins of a 32768-point transform (MicCorrectionBins, magnitude factor and
// phase per bin). A file is either a microphone calibration file (".QMC": a record with the
// sample rate, then points with levels in dB) or a correction file (a smoothed ".QLD", linear
// magnitudes). A file measured at another sample rate than the current one is never used, and a
// file that cannot be read leaves both tables as they were.
//
// The loaders run on the UI thread; they replace the tables while holding `Lock`, which the
// live calculations may hold while they read them.

#include "core/complex.h"
#include "core/mess_info.h"
#include "platform/sync/critical_section.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

inline constexpr std::size_t kMicCorrectionPoints = 310;
inline constexpr std::size_t kMicCorrectionBinCount = 65536;
inline constexpr int kMicBinTableSize = 32768;

struct MicCorrectionState {
    // The loaded file's header; data type -1: none loaded. Its shown byte switches the
    // correction on (loading leaves it off); the live calculations divide its zero reference
    // by a table entry's magnitude.
    TMessInfo MicCalInfo = EmptyMessInfo();
    std::array<TTracePoint, kMicCorrectionPoints> MicCorrectionTable{};
    // Magnitude factor and phase per bin of spacing sample rate / 32768; an entry whose
    // magnitude is not above 0 corrects nothing.
    std::vector<TPolar> MicCorrectionBins = std::vector<TPolar>(kMicCorrectionBinCount);
    // Folder of the last file loaded; the file dialog opens there.
    std::string MicCalFolder;
    platform::CriticalSection Lock;
};
MicCorrectionState& MicCorrection();

// Results of LoadMicCalFile.
inline constexpr int kMicLoaded = 0;
inline constexpr int kMicRateMismatch = 1; // info is cleared
inline constexpr int kMicFileMissing = 2;
inline constexpr int kMicFailed = 10;

// Loads the file that info's file path names into the tables, for the current sample rate.
// On success the folder becomes MicCalFolder and the file goes to the top of the MICCal list.
// A refused file leaves the language text that says why in `refusalText` (when given).
int LoadMicCalFile(TMessInfo& info, int sampleRate, int* refusalText = nullptr);
// The program's correction from a stored file name: loads it and keeps its header as
// MicCalInfo (correction switched off); a file that cannot be used leaves no correction loaded.
// True when the file was loaded.
bool LoadProgramMicCorrection(const std::string& file, int sampleRate);
// Switches the loaded correction on or off; nothing is switched on while no file is loaded.
void ApplyMicCorrectionSwitch(bool on);

// The user's own choices in a window, kept for the next start. TakeProgramMicCorrection makes a
// file just loaded (info as LoadMicCalFile or ChooseMicCalFile filled it) the program's correction
// and its file the stored one ("Mic Cal Data"); SwitchProgramMicCorrection switches the loaded
// correction and stores the switch ("Use Mic Corr").
void TakeProgramMicCorrection(const TMessInfo& info);
void SwitchProgramMicCorrection(bool on);

// Shows the file-open dialog and loads the choice; true when a file was chosen and loaded.
// Cancelling leaves info and the tables as they were; a refused file gets a box that names it
// and says why.
bool ChooseMicCalFile(TMessInfo& info, int sampleRate);
// Reads a ".QMC" / a correction ".QLD" named by info's file path; true when the tables were
// replaced. A file of another sample rate leaves the tables alone and gives false with info's
// sample rate set to the file's (LoadMicCor also tells the user, text 450).
// With `refusalText` the reason of a refusal goes there and no box is shown.
bool LoadMicCal(TMessInfo& info, int sampleRate, int* refusalText = nullptr);
bool LoadMicCor(TMessInfo& info, int sampleRate, int* refusalText = nullptr);

// Spreads a point list (ending with its first point at or above fs/2) over the bins 0..n/2 of
// spacing fs/n by linear interpolation: bin 0 is (0, 0), bins below the first point (1, 0); the
// last segment runs on up to fs, so bins up to n - 1 may be written. Bins beyond bins.size() are
// never written. Always true.
bool MakeBinTable(std::span<const TTracePoint> points, std::span<TPolar> bins, int n, double fs);

// The table's points that carry a frequency, ordered by it: a calibration file lists them
// ascending, a correction saved from the standard grid descending with its closing point at the
// sample rate. A frequency that comes again is taken once.
std::vector<TTracePoint> CorrectionPointsByFrequency(std::span<const TTracePoint> table);
// The correction at frequency f from points ordered by frequency: linear between the neighbours
// in magnitude and in phase (the phase step taken the short way round), the end points holding
// beyond the ends. False without points.
bool CorrectionAtFrequency(std::span<const TTracePoint> byFrequency, double f, double& magnitude,
                           double& phase);
// The program's correction at the frequencies of the standard grid's points first ..
// first + out.size() - 1 for sample rate fs (TraceGrid310), read between the file's points:
// magnitude (0: none there) and phase per point, and the zero reference the magnitudes divide.
// False while no file is loaded.
bool MicCorrectionOnGrid(double fs, std::size_t first, std::span<TPolar> out, double& zeroRef);

} // namespace quorvel
