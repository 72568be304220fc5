#pragma once

// The report pages of the crash dialog are written as RTF (crash/sys_services.h: the text
// escaped, coloured line by line, wrapped with the font and colour tables). A page shows that
// RTF as it says: this reads the part of RTF the page converters write and puts the text into
// the page with its colours, bold runs, font and tab stop, so that the colours have one source,
// the converters.

#include "crash/sys_services.h"

#include <string_view>

class QPlainTextEdit;

namespace quorvel::crash {

// Loads `rtf` into the page (its earlier text goes): groups, the font table's first font, the
// colour table, \cfN, \b, \b0, \par, \tab, \pard, \txN, \fsN, the escaped "\\", "\{", "\}"
// and "\'hh"; other control words are passed over. The text is read as UTF-8.
void RichEditLoadText(QPlainTextEdit& page, std::string_view rtf);

// The page's font as the converters name it.
RtfFont RichEditFont(const QPlainTextEdit& page);
// The tab stop of the CPU page, in twips: the width of 21 "-" in the page's font.
int RichEditCPUTabStop(const QPlainTextEdit& page);

} // namespace quorvel::crash
