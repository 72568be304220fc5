// Arbitrary bytes as the registry file. A file the registry takes must show every key and value
// through the accessor, consistently typed, and keep them all when the program adds a value and
// the file is written again. A file it refuses must be kept aside unchanged, and the registry
// must start empty.

#include "platform/registry.h"
#include "platform/text.h"
#include "support/fuzz/fuzz_support.h"
#include "support/temp_dir.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <utility>

namespace {

using namespace quorvel::platform;
using quorvel::fuzz::Check;

// Every key and value, by path and name without regard to case: key paths alone stand for the
// keys, with the type None.
using Contents = std::map<std::string, std::pair<RegistryDataType, std::string>>;

std::string valueData(const Registry& reg, const std::string& name, RegistryDataType type) {
    const auto size = reg.GetDataSize(name);
    Check(size.has_value());
    std::string data;
    switch (type) {
    case RegistryDataType::String: {
        const auto text = reg.ReadString(name);
        Check(text.has_value() && !reg.ReadInteger(name) && !reg.ReadBinary(name));
        data = *text;
        break;
    }
    case RegistryDataType::Integer: {
        const auto number = reg.ReadInteger(name);
        Check(number.has_value() && reg.ReadBool(name) == (*number != 0) && !reg.ReadString(name));
        data = std::to_string(*number);
        Check(*size == 4);
        return data;
    }
    case RegistryDataType::Binary: {
        const auto bytes = reg.ReadBinary(name);
        Check(bytes.has_value() && !reg.ReadString(name));
        Check(reg.ReadFloat(name).has_value() == (bytes->size() == 8));
        data.assign(bytes->begin(), bytes->end());
        break;
    }
    case RegistryDataType::None:
        Check(false);
    }
    Check(*size == data.size());
    return data;
}

// A key name holding the path separator cannot be reached by a path; such keys come only from a
// hand-edited file and are left out of the walk (the rewrite test still keeps them in the file).
void collect(const std::string& path, Contents& out) {
    Registry reg;
    Check(reg.OpenKeyReadOnly(path));
    const std::string folded = ToLowerAscii(path);
    out[folded] = {RegistryDataType::None, {}};
    for (const std::string& name : reg.GetValueNames()) {
        Check(reg.ValueExists(name));
        const RegistryDataType type = reg.GetDataType(name);
        out[folded + '\n' + ToLowerAscii(name)] = {type, valueData(reg, name, type)};
    }
    const auto keys = reg.GetKeyNames();
    Check(reg.HasSubKeys() == !keys.empty());
    for (const std::string& key : keys) {
        if (key.find('\\') != std::string::npos) continue;
        const std::string child = path.empty() ? key : path + '\\' + key;
        Check(reg.KeyExists(child));
        collect(child, out);
    }
}

Contents contents() {
    Contents out;
    collect("", out);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span bytes(data, size);
    const quorvel::fuzz::ScratchFile input("registry.txt", bytes);
    SetRegistryFile(input.path());

    Contents before = contents();
    if (!TakeRegistryNote().empty()) {
        // Refused: the file was moved aside as it was, and nothing of it is visible.
        Check(before == Contents{{"", {RegistryDataType::None, {}}}});
        Check(!std::filesystem::exists(input.path()));
        int aside = 0;
        for (const auto& entry :
             std::filesystem::directory_iterator(quorvel::fuzz::ScratchFolder())) {
            if (entry.path().filename().string().rfind("registry.txt.corrupt-", 0) != 0) continue;
            Check(quorvel::test::readFile(entry.path()) == quorvel::fuzz::AsText(bytes));
            std::filesystem::remove(entry.path());
            ++aside;
        }
        Check(aside == 1);
        return 0;
    }

    // Taken: a value written by the program rewrites the file, which keeps everything else.
    Registry reg;
    Check(reg.OpenKey("Fuzz", true));
    Check(reg.WriteInteger("Check", static_cast<std::int32_t>(size)));
    before["fuzz"] = {RegistryDataType::None, {}};
    before["fuzz\ncheck"] = {RegistryDataType::Integer, std::to_string(size)};
    SetRegistryFile(input.path()); // read the file afresh
    Check(contents() == before);
    Check(TakeRegistryNote().empty());
    return 0;
}
