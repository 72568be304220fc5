#pragma once

// Room tests run with language texts "T<n>", the error log in a fresh folder and ISO units.

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::test {

class RoomTest : public testing::Test {
protected:
    void SetUp() override {
        StartErrorLog();
        SetErrorLogFolder(dir.path().string());
        std::string texts;
        // Beyond the loader's minimum: the newest texts are numbered higher.
        for (int n = 0; n < 2800; ++n)
            texts += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(texts);
        savedIso_ = GlobalSettings().Reg.ISO;
        GlobalSettings().Reg.ISO = true;
    }
    void TearDown() override {
        GlobalSettings().Reg.ISO = savedIso_;
        SetErrorLogFolder("");
    }
    std::string errorLog() const { return readFile(ErrorLogPath()); }

    TempDir dir;

private:
    bool savedIso_ = true;
};

} // namespace quorvel::test
