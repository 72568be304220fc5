// Arbitrary bytes as a language file: loading and every accessor must stay defined.
#include "core/language_texts.h"
#include "support/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Loads the input as the language text, accepting a complete or an incomplete result, and then
// calls the name accessors and the lookup by id. The modes run from -1 to 13 and the ids up to
// 5000. The text count must not fall below kLanguageTextCount, however little the input holds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    using fuzz::Check;
    const int result = LoadLanguageText(fuzz::AsText(std::span(data, size)));
    Check(result == kLanguageComplete || result == kLanguageIncomplete);
    Check(LanguageTextCount() >= kLanguageTextCount);
    std::string text;
    for (int mode = -1; mode <= 13; ++mode) {
        RtaModeName(mode, text);
        OutputModeName(mode, mode % 2 == 0, text);
        MeasurementModeName(mode, text);
        text += WindowShapeName(mode) + SmoothingName(mode);
    }
    for (int id : {0, 1, 1382, 1383, 5000})
        text += LanguageText(id);
    Check(!text.empty());
    return 0;
}
