/*
 * Turns one readout into the frequency cursor of a graph and a status text. The work runs in a
 * fixed order: the optional header update, angle wrapping, the main text, the pixel positions x,
 * y1 (level) and y2 (second quantity), then reference lines, cursor line, circles and labels,
 * later drawing lying over earlier. The sign of the value mode picks the layout: a negative mode
 * splits the graph into a level part and a lower part, other modes use the full height. Positions
 * have to agree with the curve painters' scaling, because the circles mark points on those curves.
 */
#include "graphics/ui/cursor_painter.h"

#include "core/colour_contrast.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "graphics/graph_axes.h"
#include "graphics/info_header.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "traces/cursor_texts.h"

#include <cmath>
#include <cstdlib>

namespace quorvel {

// The resolver lives in a function-local static, built on the first call, and is handed out by
// reference so that an installer can assign it. It starts empty, which CursorSourceOf checks
// before calling it.
CursorSourceResolver& CursorSourceNames() {
    static CursorSourceResolver resolver;
    return resolver;
}

namespace {

// Markers for a missing value and a missing level. They are compared with ==, which works because
// the curve painters store these same literals, so both places have to change together.
constexpr double kNoValue = -9999.0;
constexpr double kNoLevel = -200.0;
const char* const kDegree = "\xC2\xB0";

std::string ffn(double v, int precision, int decimals) {
    return platform::FormatNumber(v, precision, decimals);
}

std::string degrees(double v) {
    return std::to_string(platform::Round(v)) + kDegree;
}

int absMode(int m) {
    return m < 0 ? -m : m;
}

// The span in seconds of a group-delay cursor mode (by |mode|).
double delaySpan(int mode) {
    const int m = absMode(mode);
    // Modes 3 to 9 double the span from 1 ms: mode 3 gives 0.001 s, mode 5 gives 0.004 s, mode 9
    // gives 0.064 s; 20 and 21 continue the doubling.
    if (m >= 3 && m <= 9) return std::ldexp(1.0, m - 3) / 1000.0;
    if (m == 20) return 0.128;
    if (m == 21) return 0.256;
    return 0.0;
}

bool isDelayMode(int mode) {
    return delaySpan(mode) > 0.0;
}

// Writes a text beside (x, y): right of the point unless it would leave the width, above it
// unless that crosses `limit`.
void textBeside(TCanvas& canvas, const std::string& text, std::int32_t x, std::int32_t y,
                std::int32_t r, std::int32_t width, std::int32_t limit) {
    if (text.empty()) return;
    const std::int32_t tw = canvas.TextWidth(text);
    const std::int32_t th = canvas.TextHeight(text);
    const std::int32_t left = x + r + tw >= width ? x - r - tw : x + r;
    const std::int32_t top = y - r - th > limit ? y - r - th : y + r;
    canvas.TextOut(left, top, text);
}

// A dashed line across the width: a 2-pixel stroke every 6 pixels.
void dashes(TCanvas& canvas, std::int32_t width, std::int32_t y, std::int32_t colour) {
    canvas.Pen.Style = CanvasPenStyle::Solid;
    canvas.Pen.Color = colour;
    for (std::int32_t x = 0; x < width; x += 6)
        canvas.Line(x, y, std::min(x + 2, width), y);
}

} // namespace

CursorSource CursorSourceOf(std::int32_t source, std::int32_t valueMode, double value,
                            const TGUIScheme& scheme) {
    switch (source) {
    case 0: {
        std::int32_t colour = scheme.Color(2);
        if ((valueMode == 257 && value == 0.0) || valueMode == 258) colour = scheme.Color(9);
        return {LanguageText(476), colour};
    }
    case 6:
        return {LanguageText(229), 0};
    case 10:
        return {LanguageText(178), scheme.Color(6)};
    case 7:
    case 8:
        return {};
    default:
        if (source >= 14 && source <= 19) return {};
        if (CursorSourceNames())
            if (auto s = CursorSourceNames()(source)) return *s;
        return {};
    }
}

std::string PaintCursorReadout(TCanvas& canvas, const CursorArgs& a) {
    CursorReadout r = a.readout;
    const std::int32_t mode = a.valueMode;
    const bool negative = mode < 0;
    const std::int32_t base = negative ? a.upperHeight : a.height;
    const std::int32_t lowerTop = negative ? a.upperHeight + DisplayDividerHeight() : 0;
    // This test precedes the header update, so a readout left at its default frequency of 0
    // changes neither header nor canvas when the start frequency is positive.
    if (r.Frequency < a.startFrequency) return {};
    const TGUIScheme& s = a.scheme;
    const bool source0 = a.cursorSource == 0;
    const CursorSource src = CursorSourceOf(a.cursorSource, mode, r.Value, s);

    if (a.updateHeader && a.header != nullptr) {
        a.header->SetCentreText(src.name);
        if (source0 && mode == 256)
            a.header->SetMarkerColors(s.Color(2), s.Color(9), true);
        else
            a.header->SetMarkerColors(src.colour, 0xFFFFFF, false);
        a.header->SetRightTopText(LanguageText(158) + ": " + ffn(r.LevelOffset, 3, 0) + "dB");
    }

    const int am = absMode(mode);
    if (am == 1 || am == 2 || mode == 129) {
        if (r.Value != kNoValue && r.PlotValue != kNoValue && r.Level != kNoLevel) {
            r.Value = WrapDegrees(r.Value, -180.0 - 45.0 * a.phaseShift);
            r.PlotValue = WrapDegrees(r.PlotValue, -180.0);
            if (am == 2) {
                // Modes 2 and -2 lift negative angles by 360, so -90 becomes 270, which suits an
                // axis with 0 at the bottom edge instead of the centre.
                if (r.Value < 0) r.Value += 360.0;
                if (r.PlotValue < 0) r.PlotValue += 360.0;
            }
        } else {
            r.PlotValue = 0.0;
        }
    }

    const double off = r.LevelOffset;
    const std::string unit = a.ratioUnit ? "R" : "dB";
    const std::string offsetPart =
        off != 0.0 ? platform::Concat(", ", LanguageText(158), ": ", ffn(off, 3, 0), "dB")
                   : std::string();
    const std::string invertedPart =
        r.Inverted != 0 ? platform::Concat(" (", LanguageText(1001), ")") : std::string();
    const bool hasLevel = r.Level != kNoLevel;

    // Step 6: the main text.
    std::string t = FormatFrequencyShort(r.Frequency);
    if (source0 && mode == 256) t += platform::Concat(" ", LanguageText(860), ":");
    if (source0 && mode == 257)
        t += platform::Concat(" ", LanguageText(r.Value != 0.0 ? 861 : 860), ":");
    if (hasLevel) t += platform::Concat(" ", ffn(r.Level + off, 4, 1), unit);
    if (am == 1 || am == 2) t += platform::Concat("  ", degrees(r.Value));
    // Mode 129 shows no level, so the text starts over from the frequency and drops what was
    // appended above.
    if (mode == 129) {
        t = FormatFrequencyShort(r.Frequency);
        if (r.Value != kNoValue) t += platform::Concat(" ", degrees(r.Value));
    }
    if (isDelayMode(mode) && r.SampleRate > 0)
        t += platform::Concat(
            "  ", CursorDelayText(r, LanguageText(620), LanguageText(113), LanguageText(814)));

    // Once divided, t0 is the time reference in seconds, the same sum GroupDelayReference makes
    // for the curves: for reference 2, Position 480, Delay 96 and 48000 samples per second give
    // 384 / 48000 = 0.008 s. With a sample rate under 1 it stays undivided, but the delay branches
    // below return before using it.
    double t0 = 0.0;
    if (r.TimeReference == 0) t0 = r.Position;
    if (r.TimeReference == 2) t0 = r.Position - r.Delay;
    if (r.SampleRate >= 1) t0 /= r.SampleRate;

    const double h = a.height;
    const double yS = a.yScale;
    const double p2 = r.PlotValue;
    const double ref = r.ReferenceLevel;
    const auto round = [](double v) { return RoundPixel(v); };
    // y2 of the value-mode table; nothing for modes without a second point.
    const auto secondPoint = [&](std::int32_t m) -> std::optional<std::int32_t> {
        if (m == 1 || m == 129) return round(h / 2 - h / 360 * p2);
        if (m == 2) return round(h - h / 360 * p2);
        if (m > 2 && isDelayMode(m)) {
            if (r.SampleRate < 1) return std::nullopt;
            // The full height spans delaySpan seconds with zero at the centre. In mode 3 (0.001 s)
            // on a height of 400, a sum of 0.00025 s lies 100 pixels above the centre, at y 100.
            return round(h / 2 - h * (p2 + t0) / delaySpan(m));
        }
        if (m == 99) return source0 ? std::optional(round(h - yS * (p2 - ref))) : std::nullopt;
        if (m == 256)
            return source0 ? std::optional(round(h - yS * (p2 - ref + off))) : std::nullopt;
        const double lh = a.lowerHeight;
        if (m == -1) return round((0.5 - p2 / 360) * lh + lowerTop);
        if (m == -2) return round(h - lh / 360 * p2);
        if (m < 0 && isDelayMode(m)) {
            // -100 lies above the lower part, so the tests on y2 further down skip both circle and
            // label.
            if (!hasLevel || r.SampleRate < 1) return -100;
            return round(lowerTop + lh / 2 - lh * (p2 + t0) / delaySpan(m));
        }
        if (m == -99) return round(h - yS * (p2 - ref));
        if (m == -100) return round(h - yS * (p2 - ref + off));
        return std::nullopt;
    };

    std::int32_t y1 = 0;
    std::int32_t y2 = 0;
    std::string t2;
    // A std::range_error raised while placing or drawing ends the painting early; the text built
    // up to that point is still returned.
    try {
        if (negative && r.Value != kNoValue) {
            // With base 400, ref -60, a plot level of -20, no offset and 5 pixels per dB, the
            // level lies 40 dB or 200 pixels above the bottom, at y 200. The offset is added here
            // since the readout carries it separately.
            y1 = round(base - (r.PlotLevel - ref + off) * yS);
            y2 = secondPoint(mode).value_or(0);
            t2 = FormatFrequencyShort(r.Frequency);
            if (mode == -256)
                t2 = hasLevel ? t2 + " " + ffn(r.Level + off, 4, 1) + "dB" : std::string();
            else if (hasLevel)
                t2 += platform::Concat(" ", ffn(r.Level + off, 4, 1), unit);
            t2 = src.name + ": " + t2 + offsetPart + invertedPart;
        } else {
            y1 = mode == 129 ? -100 : round(h - (r.PlotLevel - ref + off) * yS);
            // Modes without a second point fall back to 0, which fails the comparisons of y2 with
            // lowerTop below, so no second circle appears for them.
            y2 = secondPoint(negative ? 0 : mode).value_or(0);
            if (source0) {
                if (mode == 99)
                    t += platform::Concat("  ", ffn(r.Value, 4, 1), a.ratioUnit ? "R" : "dB", "  ",
                                          LanguageText(1065), ": ", ffn(r.Level - r.Value, 4, 1),
                                          a.ratioUnit ? "R" : "db");
                else if (mode == 256)
                    t += platform::Concat("  ", LanguageText(861), ": ", ffn(r.Value + off, 4, 1),
                                          "dB, ", LanguageText(1065), ": ",
                                          ffn(r.Level - r.Value, 4, 1), "dB");
                else if (mode == 258)
                    t = LanguageText(860) + ": " + t;
                else if (mode == 259)
                    t = LanguageText(861) + ": " + t;
            }
            t2 = src.name + ": " + t + offsetPart + invertedPart;
            // When updateHeader is set, the source name goes to the header and the returned text
            // stays short; otherwise the caller gets the full version. The split branch above
            // leaves t without the name.
            if (!a.updateHeader) t = t2;
        }

        std::int32_t x = 0;
        // A start of 0 or less keeps x at 0, since the logarithm needs a positive ratio. With
        // xScale 100, start 20 and a cursor at 200 Hz, x is 100 * ln 10, about 230.
        if (a.startFrequency > 0.0)
            x = a.axis == 1 ? round(a.xScale * std::log(r.Frequency / a.startFrequency))
                            : round((r.Frequency - a.startFrequency) * a.xScale);

        // The texts stand on their box (colour 15) or, without one, on the graph (colour 1).
        canvas.Font.Color =
            ReadableSchemeText(s.Color(14), s.solidCursor ? s.Color(15) : s.Color(1));
        canvas.Brush.Color = s.Color(15);
        canvas.Font.Size = s.sgCursor;
        canvas.Font.Name = DisplayFontName();
        canvas.Pen.Width = 1;
        const std::int32_t c20 = s.Color(20);
        const double g = a.referenceOffset;
        const bool pink = a.pinkAllowed && s.PinkGrid;
        const double perOctave = a.xScale * std::log(2.0);

        if (g > 0.0 && !a.ratioUnit && a.xScale > 0.0) {
            const std::int32_t refY = mode == 256 ? y2 : y1;
            canvas.Pen.Style = CanvasPenStyle::Dot;
            canvas.Pen.Color = c20;
            canvas.Brush.Clear = !s.solidCursor;
            const std::string upper = platform::Concat("+", platform::FloatToStr(g), "dB");
            const std::string lower = platform::Concat("-", platform::FloatToStr(g), "dB");
            if (pink) {
                for (double sign : {-1.0, 1.0}) {
                    const auto lineY = [&](double px) {
                        // The line falls 3 dB per octave to the right and passes the cursor sign *
                        // g dB away from refY. One octave right of x, with g 6, sign -1 and 5
                        // pixels per dB, the offset is 5 * (3 - 6) = -15, so 15 pixels above refY.
                        return round(yS * (3.0 * (px - x) / perOctave + sign * g) + refY);
                    };
                    for (std::int32_t px = 0; px < a.width; px += 3) {
                        const std::int32_t y = lineY(px);
                        if (y < base && y >= 0) canvas.SetPixel(px, y, c20);
                    }
                    const std::int32_t endY = lineY(a.width);
                    const std::string& label = sign < 0 ? upper : lower;
                    if (endY < base)
                        canvas.TextOut(a.width - canvas.TextWidth(label) - 2,
                                       endY - canvas.TextHeight(label), label);
                }
            } else {
                const std::int32_t yUp = round(refY - g * yS);
                const std::int32_t yDown = round(refY + g * yS);
                if (yUp >= 0 && yUp < base) {
                    dashes(canvas, a.width, yUp, c20);
                    canvas.TextOut(a.width - 1 - canvas.TextWidth(upper),
                                   yUp - canvas.TextHeight(upper) / 2, upper);
                }
                if (yDown >= 1 && yDown < base) {
                    dashes(canvas, a.width, yDown, c20);
                    canvas.TextOut(a.width - 1 - canvas.TextWidth(lower),
                                   yDown - canvas.TextHeight(lower) / 2, lower);
                }
            }
        } else if (g == 0.0) {
            const std::int32_t refY = source0 && mode == 256 ? y2 : y1;
            if (pink) {
                if (a.startFrequency > 0.0 && a.xScale > 0.0 && r.Frequency > a.startFrequency &&
                    a.width / perOctave > 0.0)
                    for (std::int32_t px = 0; px < a.width; px += 3) {
                        const std::int32_t y = round(yS * 3.0 * (px - x) / perOctave + refY);
                        // The line only falls to the right, so once it is below the base the rest
                        // is too. A point above the top edge is merely skipped, because later ones
                        // can still come into view.
                        if (y >= base) break;
                        if (y >= 0) canvas.SetPixel(px, y, c20);
                    }
            } else if (refY < base) {
                dashes(canvas, a.width, refY, c20);
            }
        }

        // The cursor line and the circles.
        canvas.Pen.Style = CanvasPenStyle::Solid;
        canvas.Pen.Color = s.Color(7);
        canvas.Pen.Width = 1;
        canvas.Brush.Clear = true;
        const std::int32_t radius = s.Circle;
        if (negative) {
            // Two pieces leave the divider between the parts free: the first ends at row base - 1,
            // the second starts at lowerTop.
            canvas.Line(x, 0, x, base);
            canvas.Line(x, lowerTop, x, a.height);
        } else {
            canvas.Line(x, 0, x, a.height);
        }
        if (hasLevel) {
            if (r.Circle != 0 && y1 + radius < base)
                canvas.Ellipse(x - radius, y1 - radius, x + radius, y1 + radius);
            if (mode != -256 && am >= 1 && am < 257 && y2 - radius > lowerTop)
                canvas.Ellipse(x - radius, y2 - radius, x + radius, y2 + radius);
        }
        if (source0 && mode == 256 && r.Circle != 0 && hasLevel) {
            // When the two points lie within one text height, their labels would overlap. Clearing
            // t2 is the signal for the mode 256 label further down to carry both readings at the
            // midpoint: y1 100 and y2 108 give one text at 104.
            if (std::abs(y2 - y1) <= canvas.TextHeight("Gg"))
                t2.clear();
            else
                t2 = LanguageText(860) + ": " + ffn(r.Level + off, 4, 1) + "dB";
        }

        // The texts.
        if ((s.Status & 1u) == 0) {
            canvas.Brush.Clear = !s.solidCursor;
            canvas.Brush.Color = s.Color(15);
            if (y1 < base) textBeside(canvas, t2, x, y1, radius, a.width, 0);
            // Levels of 2000 and up stand for a point without a magnitude, for which the curve
            // painters store 3000.
            if ((negative || mode == 129) && r.Level < 2000.0 && y2 > lowerTop) {
                std::string t3 = src.name + ": " + FormatFrequencyShort(r.Frequency);
                if ((am == 1 || am == 2 || mode == 129) && r.Value != kNoValue)
                    t3 += platform::Concat("  ", degrees(r.Value));
                if (isDelayMode(mode) && r.SampleRate >= 1)
                    t3 += platform::Concat(
                        "  ", CursorDelayText(r, LanguageText(620), LanguageText(113), "Peak"));
                t3 += invertedPart;
                // The limit is lowerTop here, so a label near the top edge of the lower part goes
                // below its point rather than over the divider.
                textBeside(canvas, t3, x, y2, radius, a.width, lowerTop);
            }
            if (source0 && mode == 256 && hasLevel) {
                std::string t4;
                std::int32_t y4 = y2;
                if (t2.empty()) {
                    t4 = LanguageText(860) + ":" + ffn(r.Level + off, 4, 1) + "dB, ";
                    y4 = (y1 + y2) / 2;
                }
                t4 += platform::Concat(" ", LanguageText(861), ":", ffn(r.Value + off, 4, 1), "dB");
                textBeside(canvas, t4, x, y4, radius, a.width, 0);
            }
        }
    } catch (const std::range_error&) {
        // A readout far off the graph: what was drawn stays.
    }
    if (t.size() > 255) t.resize(255);
    return t;
}

} // namespace quorvel
