#pragma once

// The texts and positions the transfer-function display shows besides its curves: the range
// readout of the ±N dB cursor, the delay lines of the side frame, the peak frequency of the
// main curve, the cursor column and the settings of the "FFT" section.

#include "core/mess_info.h"

#include <cstdint>
#include <string>

namespace quorvel {

struct RangeReadoutArgs {
    double cursorLevel = 0.0;   // dB
    double rangeLevel = 0.0;    // dB
    double bandwidth = 0.0;     // Hz
    double centre = 0.0;        // Hz
    double edge = 0.0;          // Hz
    std::int32_t cuinfMode = 2; // 1 centre from two edges, 2 centre and one edge
    std::int32_t aci = 1;       // bit 0 Q, bit 1 relative bandwidth, bit 2 octaves
};
// What the range cursor adds to the cursor readout; "---" for a band of positive width
// without a centre.
std::string RangeReadoutText(const RangeReadoutArgs& a);

// The two delay lines of the side frame for a header: the delay (ms) and the distance with the
// inversion note. "---" in the first when the header has no delay or no sample rate.
struct DelayInfoLines {
    std::string delay;
    std::string distance;
};
DelayInfoLines DelayInfoText(const TMessInfo& header);

// Frequency of bin `index` of a spectrum of `curveLength` points (its own transform length,
// not the program's FFT size); 0 for a length or rate not above 0.
double LinearPeakFrequency(std::int32_t index, std::int32_t sampleRate, std::int32_t curveLength);

// Pixel column of f on a logarithmic axis that starts at lowFFT: round(ln(f/lowFFT)·xScale);
// 0 when lowFFT is 5 Hz or below.
std::int32_t CursorColumn(double f, double lowFFT, double xScale);

// The settings of the "FFT" section the window reads at set-up.
struct FftSectionSettings {
    std::int32_t RangeDB = 60;
    std::int32_t GridStepDB = 5;
    bool PhaseOn = false;
    bool Flip = false;
};
FftSectionSettings ReadFftSection(const std::string& iniFile);
// round(range / 10), halves to even, at least 1.
std::int32_t AutoGridStep(std::int32_t rangeDB);
// The cursor band setting: 0, 3, 6 or 10 dB as rounded, else −1.
double AcceptedCursorBand(double value);

} // namespace quorvel
