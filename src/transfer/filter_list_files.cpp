/*
 * Converts the EQ curve's sections to text lists and reads two of the three forms back. Writing
 * builds the whole text in memory first, then goes through a temporary file and a rename. Reading
 * splits the text into lines, checks each entry, and clears the curve only when the first usable
 * entry is at hand, so a rejected list leaves the curve as it was. The fixed-column reader depends
 * on the column positions the writer produces, so the two must change together.
 */
#include "transfer/filter_list_files.h"

#include "core/language_texts.h"
#include "dsp/acoustic_conversions.h"
#include "platform/number_format.h"
#include "traces/eq_trace.h"
#include "transfer/peq_editor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::size_t kField = 10;
// Exactly kField characters: "FQ" as rightAligned writes it in the first column.
constexpr std::string_view kTxtHeader = "        FQ";

std::string rightAligned(const std::string& s) {
    // Text longer than the field is not cut; it pushes the columns after it to the right.
    return s.size() >= kField ? s : std::string(kField - s.size(), ' ') + s;
}

std::string trimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return std::string(s.substr(i));
}

std::string trim(std::string_view s) {
    std::string t = trimLeft(s);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
        t.pop_back();
    return t;
}

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string_view field(std::string_view line, std::size_t first, std::size_t count) {
    // substr throws when the start lies beyond the end, so short lines must be caught here. A
    // count past the end is simply shortened.
    if (first >= line.size()) return {};
    return line.substr(first, count);
}

bool number(std::string_view text, double& value) {
    const std::string t = trim(text);
    return !t.empty() && platform::TryStrToFloat(t, value) && std::isfinite(value);
}

double shownBandwidth(const TEQTrace& trace, int i, std::int32_t unit) {
    return ShownBandwidthFromQ(unit, trace.SectionBandwidth(i), trace.SectionFrequency(i));
}

// Six significant digits, then written with six decimals.
std::string rcpNumber(double value) {
    double v = value;
    // Zero has no logarithm, and converting an infinite magnitude to int would be undefined.
    if (v != 0.0 && std::isfinite(v)) {
        const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(v))));
        // 1234.5678 has magnitude 3, which leaves 2 decimals and gives 1234.57, written as
        // 1234.570000.
        const int decimals = 5 - magnitude;
        if (decimals >= 0)
            v = platform::RoundToDecimals(v, decimals);
        else {
            // From a million up, the rounding falls left of the decimal point: 1234567 has
            // decimals −1, so it is divided by 10, rounded to 123457 and scaled back to 1234570.
            const double scale = std::pow(10.0, -decimals);
            v = static_cast<double>(platform::Round(v / scale)) * scale;
        }
    }
    return platform::FloatToStrF(v, platform::FloatFormat::Fixed, 18, 6);
}

std::string tagLine(const std::string& tag, const std::string& value) {
    return "<" + tag + ">" + value + "</" + tag + ">";
}

std::string readFile(const std::string& path, bool& ok) {
    // Binary mode keeps the line ends as they are in the file. ok reports only whether the file
    // could be opened.
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    if (!ok) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::string FilterListUnitLabel(std::int32_t unit) {
    switch (unit) {
    case kUnitRelative:
        return "BW";
    case kUnitOctaves:
        return "BWO";
    default:
        return "Q";
    }
}

std::string FilterListText(FilterListForm form, const TEQTrace& trace, std::int32_t unit) {
    std::string out;
    const std::vector<int> order = SectionsByFrequency(trace);
    if (form == FilterListForm::Rcp) {
        for (const char* line :
             {"<ROPEEQSETTINGS_3C10>", "<EQ>", "<REMARKS>Created by Quorvel</REMARKS>",
              "<EQ_ON>1.000000</EQ_ON>"})
            (out += line) += kCrLf;
        // Filters are numbered from 1 in frequency order, not by their section index. Switched-off
        // sections are written too, with a FILTER value of 0, and Q is written whatever the unit
        // argument says.
        int n = 0;
        for (int i : order) {
            const std::string k = std::to_string(++n);
            (out += tagLine("FILTER_" + k, trace.SectionActive(i) ? "1.000000" : "0.000000")) +=
                kCrLf;
            (out += tagLine("F_" + k, rcpNumber(trace.SectionFrequency(i)))) += kCrLf;
            (out += tagLine("Q_" + k, rcpNumber(RoundOneDecimal(trace.SectionBandwidth(i))))) +=
                kCrLf;
            (out += tagLine("G_" + k, rcpNumber(trace.SectionGain(i)))) += kCrLf;
        }
        (out += "</EQ>") += kCrLf;
        (out += "</ROPEEQSETTINGS_3C10>") += kCrLf;
        return out;
    }
    const std::string label = FilterListUnitLabel(unit);
    if (form == FilterListForm::Csv) {
        (out += "FQ,GAIN(dB)," + label) += kCrLf;
        for (int i : order) {
            // This table has no column for the on/off state, so switched-off sections are left
            // out.
            if (!trace.SectionActive(i)) continue;
            out += platform::FormatFixed(trace.SectionFrequency(i), 6, 1) + "," +
                   platform::FormatFixed(trace.SectionGain(i), 3, 1) + "," +
                   platform::FormatFixed(shownBandwidth(trace, i, unit), 3, 1);
            out += kCrLf;
        }
        return out;
    }
    // Three fields of 10 with single blanks between them give 32 characters. Counted from 0, the
    // columns start at 0, 11 and 22, which is what ReadFilterListTxt cuts by.
    const auto line = [&out](const std::string& a, const std::string& b, const std::string& c) {
        out += rightAligned(a) + " " + rightAligned(b) + " " + rightAligned(c);
        out += kCrLf;
    };
    line("FQ", "GAIN(dB)", label);
    for (int i : order) {
        if (!trace.SectionActive(i)) continue;
        line(platform::FormatFixed(trace.SectionFrequency(i), 6, 1),
             platform::FormatFixed(trace.SectionGain(i), 3, 1) + "dB",
             platform::FormatFixed(shownBandwidth(trace, i, unit), 3, 1));
    }
    // Both shelves are written whatever their gain, with the slope named in the bandwidth column;
    // that name is how the reader tells them from sections.
    const TShelfParams high = trace.GetHighShelf();
    line(platform::FormatFixed(high.Frequency, 6, 1), platform::FormatFixed(high.Gain, 3, 1) + "dB",
         high.Slope == kShelfFirstOrder ? "HIGH-6" : "HIGH-12");
    const TShelfParams low = trace.GetLowShelf();
    line(platform::FormatFixed(low.Frequency, 6, 1), platform::FormatFixed(low.Gain, 3, 1) + "dB",
         low.Slope == kShelfFirstOrder ? "LOW-6" : "LOW-12");
    return out;
}

bool WriteFilterList(const std::string& path, FilterListForm form, const TEQTrace& trace,
                     std::int32_t unit, std::string& error) {
    const std::string text = FilterListText(form, trace, unit);
    // The temporary file lies in the target's directory, so the rename need not cross file
    // systems.
    const std::string temporary = path + ".part~";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the last buffered bytes, so a full disk may show only here. The stream
        // is therefore tested after close, not straight after write.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            error = "cannot write " + temporary;
            return false;
        }
    }
    std::error_code ec;
    // The error_code form reports failure without throwing, which leaves room to delete the
    // temporary file and return the message.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        error = ec.message();
        return false;
    }
    return true;
}

std::int32_t FilterListUnitOfLabel(std::string_view label) {
    const std::string l = lower(trim(label));
    struct Known {
        std::int32_t unit;
        std::vector<std::string> names;
    };
    // Besides the current language's texts, fixed names in several languages are accepted, so a
    // list can be read under another language setting. If a name occurs under two units, the first
    // entry wins.
    const std::array<Known, 3> known{
        Known{kUnitQ,
              {"Güte (Q)", "Quality Factor (Q)", "Q", "Factor de Calidad (Q)", LanguageText(896)}},
        Known{kUnitRelative,
              {"Bandbreite", "Bandwidth", "Ancho de Banda", LanguageText(897), "BW"}},
        Known{kUnitOctaves,
              {"Bandbreite (Oktaven)", "Bandwidth (Octaves)", "Ancho de Banda (Oct.)",
               LanguageText(898), "BWO"}}};
    for (const Known& k : known)
        for (const std::string& name : k.names)
            if (!name.empty() && lower(name) == l) return k.unit;
    return -1;
}

int ReadFilterListTxt(std::string_view text, TEQTrace& trace, std::int32_t& unit) {
    const std::vector<std::string> lines = SplitLines(text);
    if (lines.empty() || lines.front().substr(0, kField) != kTxtHeader) return kListBadHeader;
    // The label is cut from the blank before the third column and may be up to 40 characters long,
    // since full names exceed the 10-character field.
    const std::int32_t fileUnit = FilterListUnitOfLabel(field(lines.front(), 21, 40));
    if (fileUnit < 0) return kListUnknownLabel;
    unit = fileUnit;
    bool cleared = false;
    // Delays clearing until an entry has passed its checks. The flag also tells the end of the
    // function whether anything was loaded.
    const auto clearOnce = [&] {
        if (!cleared) trace.Clear(true);
        cleared = true;
    };
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::string_view line = lines[n];
        double f = 0.0;
        double gain = 0.0;
        // The gain is cut from 10 to 18, which takes the separating blank and the number but stops
        // before the "dB" at 19 and 20. Lines failing here are skipped, not treated as errors.
        if (!number(field(line, 0, 10), f) || f <= 0.0 || !number(field(line, 10, 9), gain))
            continue;
        const std::string tag = trim(field(line, 21, 11));
        if (tag == "HIGH-6" || tag == "HIGH-12" || tag == "LOW-6" || tag == "LOW-12") {
            // Only the ending decides the order: "LOW-6" is first order, while "LOW-12" does not
            // end in "-6" and is second order.
            const std::int32_t slope = tag.ends_with("-6") ? kShelfFirstOrder : kShelfSecondOrder;
            clearOnce();
            if (tag.starts_with("HIGH"))
                trace.SetHighShelf(slope, f, gain);
            else
                trace.SetLowShelf(slope, f, gain);
            continue;
        }
        double shown = 0.0;
        if (!number(tag, shown)) continue;
        // The conversion uses the unit from the file's header and the section's own frequency,
        // because the curve stores Q.
        const double q = QFromShownBandwidth(fileUnit, shown, f);
        // Comes before clearOnce, so an entry without a positive Q cannot wipe the curve.
        if (!(q > 0.0)) continue;
        clearOnce();
        trace.AddSection(f, gain, q);
    }
    if (!cleared) return kListNoEntries;
    // Done once after the last entry rather than for each one.
    trace.Recalculate();
    return kListLoaded;
}

int ReadFilterListTxtFile(const std::string& path, TEQTrace& trace, std::int32_t& unit) {
    bool ok = false;
    const std::string text = readFile(path, ok);
    // An unreadable file leaves both the curve and the caller's unit untouched.
    return ok ? ReadFilterListTxt(text, trace, unit) : kListUnreadable;
}

// Collects one filter by searching all lines for its tags, so their order in the file does not
// matter. A missing tag leaves the default, and the −1 for frequency and Q makes the filter
// unusable to ReadFilterListRcp.
RcpFilter ReadRcpFilter(const std::vector<std::string>& lines, int n) {
    // The value of the first line holding the opening tag; found = the line exists, closed = its
    // closing tag follows on it.
    struct Tagged {
        bool found = false;
        bool closed = false;
        std::string value;
    };
    const auto find = [&lines](const std::string& tag) {
        Tagged t;
        const std::string open = "<" + tag + ">";
        const std::string close = "</" + tag + ">";
        for (const std::string& line : lines) {
            const std::size_t at = line.find(open);
            if (at == std::string::npos) continue;
            t.found = true;
            const std::size_t from = at + open.size();
            const std::size_t end = line.find(close, from);
            if (end != std::string::npos) {
                t.closed = true;
                t.value = line.substr(from, end - from);
            }
            // The search ends at the first line with the opening tag even if it is not closed
            // there; a later duplicate is not used.
            break;
        }
        return t;
    };
    // Text that is not a number counts as 0, which the switches below read as off.
    const auto rounded = [](const std::string& s) {
        double v = 0.0;
        return number(s, v) ? platform::Round(v) : std::int64_t{0};
    };
    RcpFilter r;
    const std::string k = std::to_string(n);
    // EQ_ON is the master switch: without it r.on stays false, and the FILTER value can only
    // switch the filter off again, not on.
    if (const Tagged t = find("EQ_ON"); t.closed) r.on = rounded(t.value) > 0;
    if (const Tagged t = find("FILTER_" + k); t.closed) {
        const std::int64_t v = rounded(t.value);
        r.on = r.on && (v == 1 || v == 2);
        // A value of 2 fixes the gain at −18 dB. The non-zero gain then makes the code below pass
        // over the G tag.
        if (v == 2) r.gain = -18.0;
    }
    if (const Tagged t = find("F_" + k); t.found) {
        double v = 0.0;
        r.frequency = t.closed && number(t.value, v) ? v : -1.0;
    }
    if (r.gain == 0.0)
        if (const Tagged t = find("G_" + k); t.closed) number(t.value, r.gain);
    if (const Tagged t = find("Q_" + k); t.closed) number(t.value, r.q);
    return r;
}

int ReadFilterListRcp(std::string_view text, TEQTrace& trace) {
    const std::vector<std::string> lines = SplitLines(text);
    const auto usable = [](const RcpFilter& f) { return f.frequency > 0.0 && f.q > 0.0; };
    // AddSection is given no on/off state, so SetSection follows to apply it. A negative index
    // means no section was added, and there is nothing to set.
    const auto append = [&trace](const RcpFilter& f) {
        const int i = trace.AddSection(f.frequency, f.gain, f.q);
        if (i >= 0) trace.SetSection(f.on, i, f.frequency, f.gain, f.q);
    };
    // Filter 1 is read and checked before Clear, so a list without it leaves the curve alone.
    const RcpFilter first = ReadRcpFilter(lines, 1);
    if (!usable(first)) return kListNoEntries;
    trace.Clear(true);
    append(first);
    // An unusable filter is passed over without ending the loop: with 2 invalid, 3 and 4 are still
    // loaded.
    for (int n = 2; n <= 4; ++n)
        if (const RcpFilter f = ReadRcpFilter(lines, n); usable(f)) append(f);
    return kListLoaded;
}

int ReadFilterListRcpFile(const std::string& path, TEQTrace& trace) {
    bool ok = false;
    const std::string text = readFile(path, ok);
    return ok ? ReadFilterListRcp(text, trace) : kListUnreadable;
}

} // namespace quorvel
