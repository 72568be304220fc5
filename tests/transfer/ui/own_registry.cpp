// The transfer-function window keeps its toolbar layout in the registry: each test of this
// program starts with an empty registry of its own, never the user's.
#include "platform/registry.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class OwnRegistry : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (!dir_) dir_ = std::make_unique<quorvel::test::TempDir>();
        ++count_;
        quorvel::platform::SetRegistryFile(
            (dir_->path() / ("registry" + std::to_string(count_) + ".txt")).string());
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        quorvel::platform::SetRegistryFile("");
        dir_.reset();
    }

    std::unique_ptr<quorvel::test::TempDir> dir_;
    int count_ = 0;
};

const bool ownRegistry = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new OwnRegistry);
    return true;
}();

} // namespace
