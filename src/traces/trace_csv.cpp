#include "traces/trace_csv.h"

#include "core/language_texts.h"
#include "core/message_box.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "traces/mem_trace.h"
#include "traces/trace_grid.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

namespace quorvel {

namespace {

constexpr int kCsvTextCaption = 1137;
constexpr int kCsvTextNoCurve = 1703;
constexpr int kCsvTextLinesRefused = 2760;
constexpr int kCsvTextCurveRead = 2761;

std::string_view csvWithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

bool csvBlankLine(std::string_view line) {
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The step from one phase to the next as numpy's unwrap takes it: a jump of π or more is
// brought into [-π, π].
double csvUnwrapStep(double step) {
    return std::abs(step) < std::numbers::pi ? step : std::remainder(step, 2.0 * std::numbers::pi);
}

void csvAddLine(TraceCsvContent& content, std::string_view line) {
    if (csvBlankLine(line)) return;
    const std::optional<TTracePoint> p = ParseTraceCsvLine(line);
    if (p && (content.points.empty() || p->freq > content.points.back().freq))
        content.points.push_back(*p);
    else
        ++content.refused;
}

} // namespace

std::optional<TTracePoint> ParseTraceCsvLine(std::string_view line) {
    line = csvWithoutLineEnd(line);
    const std::size_t first = line.find(',');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = line.find(',', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    double f = 0, level = 0, phase = 0;
    if (!platform::TryStrToFloat(line.substr(0, first), f) ||
        !platform::TryStrToFloat(line.substr(first + 1, second - first - 1), level) ||
        !platform::TryStrToFloat(line.substr(second + 1), phase))
        return std::nullopt;
    // The parser gives finite numbers only; the level must also stay one as a magnitude.
    const double magnitude = std::pow(10.0, level / 20.0);
    if (!(f > 0.0) || !std::isfinite(magnitude) || !(magnitude > 0.0)) return std::nullopt;
    return TTracePoint{f, magnitude, phase / 180.0 * std::numbers::pi};
}

TraceCsvContent ParseTraceCsv(std::string_view text) {
    TraceCsvContent content;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        csvAddLine(content, text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return content;
}

std::optional<TraceCsvContent> ReadTraceCsvFile(const std::string& path) {
    std::ifstream in(platform::NativePath(path), std::ios::binary);
    if (!in) return std::nullopt;
    TraceCsvContent content;
    std::string line;
    // Line by line, so that a long file is never held twice.
    while (std::getline(in, line))
        csvAddLine(content, line);
    if (in.bad()) return std::nullopt;
    return content;
}

std::vector<TTracePoint> TraceCsvCurve(std::span<const TTracePoint> points) {
    // A trace holds kMaxCurvePoints points, the closing one at the rate among them.
    if (points.size() < kMaxCurvePoints) return {points.begin(), points.end()};
    std::vector<double> logF(points.size()), level(points.size()), phase(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        logF[i] = std::log(points[i].freq);
        level[i] = 20.0 * std::log10(points[i].mag);
        phase[i] = i == 0 ? points[i].phase
                          : phase[i - 1] + csvUnwrapStep(points[i].phase - points[i - 1].phase);
    }
    std::vector<TTracePoint> curve;
    const double lowest = points.front().freq;
    const double highest = points.back().freq;
    for (std::size_t k = 0; k + 1 < kTraceGridPoints; ++k) {
        const double f = TraceGridFrequency(kTraceCsvRate, k);
        if (f < lowest) continue;
        if (f > highest) break;
        const double x = std::log(f);
        // The last point at or below f, and the one after it.
        const auto above = std::upper_bound(logF.begin(), logF.end(), x);
        const std::size_t i =
            std::min<std::size_t>(static_cast<std::size_t>(above - logF.begin()), logF.size() - 1);
        const std::size_t a = i == 0 ? 0 : i - 1;
        // Frequencies a rounding step apart can share their logarithm.
        const double t = logF[i] > logF[a] ? (x - logF[a]) / (logF[i] - logF[a]) : 0.0;
        const double dB = level[a] + (level[i] - level[a]) * t;
        const double radians = phase[a] + (phase[i] - phase[a]) * t;
        curve.push_back(
            {f, std::pow(10.0, dB / 20.0), std::remainder(radians, 2.0 * std::numbers::pi)});
    }
    return curve;
}

std::string TraceCsvName(const std::string& path) {
    return platform::ChangeFileExt(platform::ExtractFileName(path), "");
}

bool SetTraceFromCsv(TMemTrace& trace, std::string_view name, const TraceCsvContent& content) {
    const std::vector<TTracePoint> curve = TraceCsvCurve(content.points);
    // A trace shows what lies below half its rate; a curve that starts above has nothing to show.
    if (curve.empty() || !(curve.front().freq < kTraceCsvRate / 2)) return false;
    trace.SetFromPoints(name, curve, static_cast<int>(curve.size()) - 1);
    return true;
}

void ReportTraceCsvImport(const std::string& path, int refused, bool curve) {
    if (curve && refused == 0) return;
    MessageBoxRequest box;
    box.caption = LanguageText(kCsvTextCaption);
    box.icon = curve ? MessageIcon::Information : MessageIcon::Warning;
    box.text = LanguageText(curve ? kCsvTextCurveRead : kCsvTextNoCurve) + "\r" + path;
    if (refused > 0)
        box.text += platform::Concat("\r", LanguageTextWithNumber(kCsvTextLinesRefused, refused));
    ShowMessageBox(box);
}

} // namespace quorvel
