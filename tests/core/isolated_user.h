#pragma once

// A user account of its own for a test: the per-user data, config and runtime folders, the
// registry file and the error log all point into a temporary folder while the object lives, so
// that no test touches the real user's files.

#include "core/error_log.h"
#include "core/message_box.h"
#include "platform/registry.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::test {

// Records every message box instead of showing it, answering with `answer` (or the default).
class RecordedBoxes {
public:
    explicit RecordedBoxes(std::optional<MessageAnswer> answer = std::nullopt) {
        previous_ = SetMessageBoxHandler([this, answer](const MessageBoxRequest& request) {
            boxes.push_back(request);
            return answer.value_or(DefaultAnswer(request));
        });
    }
    ~RecordedBoxes() { SetMessageBoxHandler(previous_); }
    RecordedBoxes(const RecordedBoxes&) = delete;
    RecordedBoxes& operator=(const RecordedBoxes&) = delete;

    std::vector<MessageBoxRequest> boxes;

private:
    MessageBoxHandler previous_;
};

class IsolatedUser {
public:
    IsolatedUser()
        : data_("XDG_DATA_HOME", (dir / "data").string()),
          config_("XDG_CONFIG_HOME", (dir / "config").string()),
          runtime_("QUORVEL_RUNTIME_DIR", (dir / "run").string()),
          registryVariable_(platform::kRegistryFileVariable, registryFile().string()) {
        std::filesystem::create_directories(dir / "data");
        std::filesystem::create_directories(dir / "config");
        std::filesystem::create_directories(dir / "run");
        std::filesystem::create_directories(dir / "program");
        platform::SetRegistryFile(registryFile().string());
        SetErrorLogFolder((dir / "log").string());
        std::filesystem::create_directories(dir / "log");
    }
    ~IsolatedUser() {
        platform::SetRegistryFile("");
        SetErrorLogFolder("");
    }
    IsolatedUser(const IsolatedUser&) = delete;
    IsolatedUser& operator=(const IsolatedUser&) = delete;

    std::filesystem::path registryFile() const { return dir / "config" / "registry.txt"; }
    std::filesystem::path dataHome() const { return dir / "data"; }
    // The data folder the default rule gives this user.
    std::filesystem::path dataDir() const { return dir / "data" / "Dravwerk" / "Quorvel Common"; }
    std::filesystem::path programFolder() const { return dir / "program"; }
    // Makes the next registry access read the file again, as a new process would.
    void reloadRegistry() const { platform::SetRegistryFile(registryFile().string()); }

    TempDir dir;

private:
    ScopedEnv data_;
    ScopedEnv config_;
    ScopedEnv runtime_;
    ScopedEnv registryVariable_;
};

} // namespace quorvel::test
