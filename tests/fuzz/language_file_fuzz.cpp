// Arbitrary bytes as a language file: loading and every accessor must stay defined.
#include "core/language_texts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const int result =
        LoadLanguageText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (result != kLanguageComplete && result != kLanguageIncomplete) __builtin_trap();
    if (LanguageTextCount() < kLanguageTextCount) __builtin_trap();
    std::string text;
    for (int mode = -1; mode <= 13; ++mode) {
        RtaModeName(mode, text);
        OutputModeName(mode, mode % 2 == 0, text);
        MeasurementModeName(mode, text);
        text += WindowShapeName(mode) + SmoothingName(mode);
    }
    for (int id : {0, 1, 1382, 1383, 5000})
        text += LanguageText(id);
    if (text.empty()) __builtin_trap();
    return 0;
}
