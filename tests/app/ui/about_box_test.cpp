/*
 * Builds the about box, checks that its label has some text and saves a screenshot.
 */
#include "app/ui/about_box.h"

#include "support/ui/screenshots.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace quorvel {
namespace {

TEST(SmallDialogs, AboutShowsTheVersion) {
    TfAbout about;
    EXPECT_FALSE(about.Label2->text().isEmpty());
    test::SaveScreenshot(about, "about");
}

} // namespace
} // namespace quorvel
