/*
 * Turns stored times into milliseconds and prints their pairwise differences. Either loader
 * replaces the first five entries and the caption number, while SetCursors fills the last two, so
 * the two steps may come in either order. A cell shows its column's time minus its row's time, so
 * swapping the two flips the sign.
 */
#include "traces/delay_matrix.h"

#include "core/language_texts.h"
#include "dsp/acoustic_conversions.h"
#include "platform/number_format.h"
#include "platform/text.h"

#include <cmath>

namespace quorvel {

void TDelayMatrix::LoadFromDelayMemories(std::span<const TDelayMemory> memories) {
    for (std::size_t i = 0; i < 5; ++i) {
        // The rate test comes first, so the division never meets a zero rate; 480 samples at 48000
        // give 10 ms.
        const bool has = i < memories.size() && memories[i].SampleRate >= 1;
        times_[i] = has ? memories[i].Delay * 1000.0 / memories[i].SampleRate : 0.0;
    }
    captionText_ = 1165;
}

void TDelayMatrix::LoadFromTimeMarkers(std::span<const TTimeMarker> markers) {
    for (std::size_t i = 0; i < 5; ++i)
        times_[i] = i < markers.size() && markers[i].HasValue() ? markers[i].GetValue() : 0.0;
    captionText_ = 1164;
}

bool TDelayMatrix::SetCursors(double cursorSamples, double markerSamples, double sampleRate) {
    // Written as a negation so that NaN is refused as well.
    if (!(sampleRate > 0)) return false;
    times_[5] = cursorSamples * 1000.0 / sampleRate;
    times_[6] = markerSamples * 1000.0 / sampleRate;
    return true;
}

std::string TDelayMatrix::Name(int i) {
    if (i >= 1 && i <= 5) return platform::Concat("D", std::to_string(i));
    return LanguageText(i == 6 ? 354 : 453);
}

std::string TDelayMatrix::Heading(int i) {
    if (i >= 1 && i <= 5) return std::to_string(i);
    return i == 6 ? "C" : "M";
}

std::pair<std::string, std::string> TDelayMatrix::CellLines(int column, int row) const {
    const double d = Time(column) - Time(row);
    // The magnitude picks the precision, so -1500 ms is printed with one decimal like 1500 ms.
    const double a = std::abs(d);
    std::string ms;
    if (a < 1000.0)
        ms = platform::FormatNumber(d, 5, 2);
    else if (a < 10000.0)
        ms = platform::FormatNumber(d, 6, 1);
    else
        ms = platform::FormatNumber(d, 7, 0);
    return {ms + "ms", FormatDelayAsDistance(d)};
}

std::string TDelayMatrix::Description(int column, int row) const {
    if (column == row) return {};
    // Index 0 is a heading, so only the other index names a time; (0, 0) has already left through
    // the equality test.
    if (column == 0 || row == 0) {
        const int i = column == 0 ? row : column;
        return Name(i) + ": " + platform::FormatNumber(Time(i), 5, 3) + "ms, " +
               FormatDelayAsDistance(Time(i));
    }
    const double d = Time(column) - Time(row);
    return Name(row) + ": " + platform::FormatNumber(Time(row), 5, 2) + "ms, " + Name(column) +
           ": " + platform::FormatNumber(Time(column), 5, 2) +
           "ms, Delta: " + platform::FormatNumber(d, 6, 3) + "ms, " + FormatDelayAsDistance(d);
}

} // namespace quorvel
