/*
 * Reads RTF in one pass, byte by byte, and rebuilds it as formatted blocks of a plain-text page.
 * Control words steer a small state: the group depth, the table being read, and the current colour
 * and weight. Text bytes collect in a run that is written out before the colour, the weight or the
 * block changes, so a run has one format. The font and the tab stop are noted on the way and set
 * for the whole page after the last byte. Two helpers go the other way and express the page's font
 * in the units of RTF.
 */
#include "crash/ui/rich_edit.h"

#include <QColor>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <cctype>
#include <string>
#include <vector>

namespace quorvel::crash {

namespace {

// Twips a pixel at the 96 dots an inch the converters count with.
constexpr double kTwipsPerPixel = 15.0;

// A cursor over the RTF: the loop in RichEditLoadText and word() advance the same position. It
// only views the bytes, so the caller's buffer must outlive it.
struct Reader {
    std::string_view rtf;
    std::size_t at = 0;

    struct Word {
        std::string name;
        // Tells a bare word from one with an explicit 0: \b turns bold on and \b0 turns it off,
        // though number is 0 for both.
        bool hasNumber = false;
        int number = 0;
    };
    // A control word after its backslash (letters, an optional signed number, one blank that
    // ends it and belongs to it).
    Word word() {
        Word w;
        while (at < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[at])))
            w.name += rtf[at++];
        bool negative = false;
        if (at < rtf.size() && rtf[at] == '-') {
            negative = true;
            ++at;
        }
        while (at < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[at]))) {
            w.hasNumber = true;
            w.number = w.number * 10 + (rtf[at++] - '0');
        }
        if (negative) w.number = -w.number;
        if (at < rtf.size() && rtf[at] == ' ') ++at;
        return w;
    }
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

void RichEditLoadText(QPlainTextEdit& page, std::string_view rtf) {
    Reader r{rtf};
    std::vector<QColor> colours; // entry 0: the page's own text colour
    std::string fontName;
    int halfPoints = 0;
    int tabTwips = 0;
    // What the text runs are written with.
    int colour = 0;
    bool bold = false;
    // The destination of the group being read: text, the font table or the colour table, and
    // the group depth where that table began.
    enum class Into { Text, Fonts, Colours, Skip };
    Into into = Into::Text;
    int depth = 0;
    int tableDepth = 0;
    std::string tableText;
    QColor pending(0, 0, 0);

    QTextDocument& doc = *page.document();
    doc.clear();
    QTextCursor cursor(&doc);
    // Holds bytes, not characters: a UTF-8 character written as two escapes, such as \'c3\'a9, is
    // whole again when flush() decodes the run.
    std::string run;
    // Has to run before colour, bold or the block changes, since it applies their present values
    // to text already collected. A colour number that is 0, negative or past the table falls back
    // to the page's palette colour.
    const auto flush = [&] {
        if (run.empty()) return;
        QTextCharFormat f;
        if (colour > 0 && colour < static_cast<int>(colours.size()))
            f.setForeground(colours[static_cast<std::size_t>(colour)]);
        else
            f.setForeground(page.palette().text());
        f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
        cursor.insertText(QString::fromUtf8(run.data(), static_cast<qsizetype>(run.size())), f);
        run.clear();
    };
    // Bytes of the colour table are dropped here, because only its semicolons and colour words
    // count.
    const auto text = [&](char c) {
        if (into == Into::Text)
            run += c;
        else if (into == Into::Fonts)
            tableText += c;
    };

    while (r.at < rtf.size()) {
        const char c = rtf[r.at++];
        if (c == '{') {
            ++depth;
            continue;
        }
        if (c == '}') {
            // A table ends with the brace of the group that opened it, not with an inner one: in
            // {\rtf1{\fonttbl{\f0 Courier;}}} the table begins at depth 2, so the brace that
            // closes the \f0 group at depth 3 leaves it open.
            if (into != Into::Text && depth == tableDepth) {
                if (into == Into::Fonts && fontName.empty()) {
                    // Without a semicolon find gives npos, and the name is the whole text.
                    const auto end = tableText.find(';');
                    fontName = tableText.substr(0, end);
                    while (!fontName.empty() && fontName.front() == ' ')
                        fontName.erase(0, 1);
                }
                into = Into::Text;
            }
            --depth;
            continue;
        }
        // Line ends in the RTF source are not text; new blocks come from \par.
        if (c == '\r' || c == '\n') continue;
        if (c != '\\') {
            // A semicolon completes an entry even when no colour words came before it. In
            // {\colortbl ;\red0\green0\blue128;} the first makes entry 0 and the second makes
            // entry 1, which \cf1 picks.
            if (into == Into::Colours && c == ';') {
                colours.push_back(pending);
                pending = QColor(0, 0, 0);
                continue;
            }
            text(c);
            continue;
        }
        if (r.at >= rtf.size()) break;
        const char next = rtf[r.at];
        if (!std::isalpha(static_cast<unsigned char>(next))) {
            ++r.at;
            if (next == '\\' || next == '{' || next == '}') {
                text(next);
            } else if (next == '\'' && r.at + 1 < rtf.size()) {
                const int high = hexDigit(rtf[r.at]);
                const int low = hexDigit(rtf[r.at + 1]);
                // Both digits are consumed even if one is not hexadecimal; the escape then adds
                // nothing.
                r.at += 2;
                if (high >= 0 && low >= 0) text(static_cast<char>(high * 16 + low));
            }
            continue;
        }
        const Reader::Word w = r.word();
        if (w.name == "fonttbl" || w.name == "colortbl") {
            into = w.name == "fonttbl" ? Into::Fonts : Into::Colours;
            tableDepth = depth;
            tableText.clear();
            if (into == Into::Colours) colours.clear();
        } else if (into == Into::Colours) {
            if (w.name == "red") pending.setRed(w.number);
            if (w.name == "green") pending.setGreen(w.number);
            if (w.name == "blue") pending.setBlue(w.number);
        } else if (into != Into::Text) {
            // The font's family and pitch words.
        } else if (w.name == "par") {
            flush();
            cursor.insertBlock();
        } else if (w.name == "tab") {
            run += '\t';
        } else if (w.name == "cf") {
            flush();
            colour = w.number;
        } else if (w.name == "b") {
            flush();
            bold = !w.hasNumber || w.number != 0;
        } else if (w.name == "fs") {
            halfPoints = w.number;
        } else if (w.name == "tx") {
            tabTwips = w.number;
        }
    }
    flush();

    QFont font = page.font();
    if (!fontName.empty()) {
        font.setFamily(QString::fromStdString(fontName));
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    // \fs counts half points: \fs17 gives 8.5 points.
    if (halfPoints > 0) font.setPointSizeF(halfPoints / 2.0);
    page.setFont(font);
    QTextOption option = doc.defaultTextOption();
    // \tx1440 becomes 1440 / 15 = 96 pixels. Without a \tx the list is emptied, so that a stop
    // from an earlier load does not stay.
    if (tabTwips > 0)
        option.setTabs({QTextOption::Tab(tabTwips / kTwipsPerPixel, QTextOption::LeftTab)});
    else
        option.setTabs({});
    doc.setDefaultTextOption(option);
    page.moveCursor(QTextCursor::Start);
}

RtfFont RichEditFont(const QPlainTextEdit& page) {
    RtfFont f;
    f.name = page.font().family().toStdString();
    // pointSize() is -1 for a font whose size was set in pixels; 8 is reported then.
    f.size = page.font().pointSize() > 0 ? page.font().pointSize() : 8;
    return f;
}

// With a "-" 7 pixels wide this gives 21 * 7 * 15 = 2205 twips. Loading \tx2205 divides by the
// same 15 and gets the 147 pixels back.
int RichEditCPUTabStop(const QPlainTextEdit& page) {
    const QFontMetrics metrics(page.font());
    return static_cast<int>(metrics.horizontalAdvance(QString(21, QLatin1Char('-'))) *
                            kTwipsPerPixel);
}

} // namespace quorvel::crash
