#include "app/help_contexts.h"
#include "core/help_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// F1 in the live analyser opens the page of the mode it shows, in both languages.
TEST(HelpContextsTest, EachLiveModeLeadsToAPageOfItsOwn) {
    const fs::path help = fs::path(QUORVEL_SOURCE_DIR) / "help";
    THelpContextMap map;
    ASSERT_TRUE(map.Load((help / "contexts.txt").string()));
    const auto page = [&](std::int32_t mode) {
        return map.PageOf(HelpContextOfWindow(kModeAnalyser, mode)).value_or("");
    };
    std::set<std::string> pages;
    for (const std::int32_t mode : {1, 2, 3, 6, 7, 8}) {
        const std::string p = page(mode);
        ASSERT_FALSE(p.empty()) << mode;
        EXPECT_NE(p, "analyser.html") << mode;
        EXPECT_TRUE(fs::exists(help / "en" / p)) << p;
        EXPECT_TRUE(fs::exists(help / "de" / p)) << p;
        pages.insert(p);
    }
    EXPECT_EQ(pages.size(), 6u);
    // The three band modes share one page; no mode (the analyser closing) the general one.
    EXPECT_EQ(page(4), page(3));
    EXPECT_EQ(page(5), page(3));
    EXPECT_EQ(page(0), "analyser.html");
}

} // namespace
} // namespace quorvel
