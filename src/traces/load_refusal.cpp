/*
 * Keeps the reason of the last refused load for each thread and turns such reasons into text for
 * the user. Readers note their log words here; LoadRefusalTextId looks the words up in kReasons,
 * and FileRefusalText joins the result with the path for the message box.
 */
#include "traces/load_refusal.h"

#include "core/language_texts.h"
#include "platform/paths.h"

#include <array>

namespace quorvel {

namespace {

thread_local std::string lastRefusal;

// The log's words of the readers' reasons, each with the text that says it; the first entry
// whose words the reason holds is taken, so longer words stand before their shorter parts.
struct Reason {
    std::string_view words;
    int text;
};
constexpr int kTextUnknownDamage = 4939;
constexpr std::array kReasons{
    Reason{"missing", 4930},
    Reason{"cannot be read", 4920},
    Reason{"shorter than its header", 4926},
    Reason{"shorter than its project record", 4945},
    Reason{"shorter than its first record", 4921},
    Reason{"shorter than its leading records", 4921},
    Reason{"sample rate", 4922},
    Reason{"header number", 4928},
    Reason{"lower frequency limit", 4928},
    Reason{"level offset", 4928},
    Reason{"file ends before its closing point", 4924},
    Reason{"file ends before its last", 4931},
    Reason{"inside a band record", 4932},
    Reason{"band record count", 4933},
    Reason{"no band records", 4933},
    Reason{"list too short", 4933},
    Reason{"band record", 4934},
    Reason{"not a finite number", 4925},
    Reason{"no point below half the sample rate", 4935},
    Reason{"no points", 4935},
    Reason{"more points than", 4947},
    Reason{"bin count", 4936},
    Reason{"not loadable", 4937},
    Reason{"not a smoothed curve", 4927},
    Reason{"not a spectrum", 4937},
    Reason{"version", 4938},
    Reason{"negative settings", 4940},
    Reason{"loudspeaker count", 4941},
    Reason{"info line count", 4942},
    Reason{"negative sum traces", 4943},
    Reason{"longer than its field", 4944},
    Reason{"no loudspeaker", 4946},
};

} // namespace

// The words "inside a band record" must stay, as kReasons finds text 4932 by them. 7 bytes too
// many give "ends inside a band record, 7 bytes past its last whole record".
std::string BandRecordCutReason(std::size_t bytesPast) {
    return "ends inside a band record, " + std::to_string(bytesPast) +
           " bytes past its last whole record";
}

void NoteLoadRefusal(std::string_view why) {
    lastRefusal.assign(why);
}

void ClearLoadRefusal() {
    lastRefusal.clear();
}

// The reference is to the calling thread's own string, so its content changes with that thread's
// next note or clear.
const std::string& LastLoadRefusal() {
    return lastRefusal;
}

// The words may stand anywhere in the reason. "band record 3 not a finite number" holds those of
// two entries and gets 4934, because "band record" stands above "not a finite number".
int LoadRefusalTextId(std::string_view why) {
    for (const Reason& r : kReasons)
        if (why.find(r.words) != std::string_view::npos) return r.text;
    // An empty reason ends here too, as it holds none of the words.
    return kTextUnknownDamage;
}

std::string FileRefusalText(int first, const std::string& path, std::string_view why) {
    return LanguageText(first) + "\r" + path + "\r" + LanguageText(LoadRefusalTextId(why));
}

std::string FileRefusalCaption(const std::string& path) {
    return platform::ExtractFileName(path);
}

} // namespace quorvel
