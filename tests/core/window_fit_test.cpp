#include "core/window_fit.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(WindowFit, StoredRectanglesGoInsideTheAvailableArea) {
    // A screen of 1920 x 1080 with a panel of 30 pixels at the top.
    const ScreenRect area{0, 30, 1920, 1080};
    struct Case {
        const char* what;
        ScreenRect stored;
        ScreenRect shown;
    } cases[] = {
        {"inside stays", {100, 200, 900, 800}, {100, 200, 900, 800}},
        {"the whole screen loses the panel", {0, 0, 1920, 1080}, {0, 30, 1920, 1080}},
        {"larger than the area becomes the area", {-50, 20, 9000, 7000}, {0, 30, 1920, 1080}},
        {"below the bottom moves up", {100, 900, 900, 1300}, {100, 680, 900, 1080}},
        {"beyond the right moves left", {1500, 100, 2100, 500}, {1320, 100, 1920, 500}},
        {"left of the screen moves right", {-300, 100, 300, 500}, {0, 100, 600, 500}},
        {"too tall keeps its width and left", {10, 40, 810, 1500}, {10, 30, 810, 1080}},
        {"empty becomes the area", {0, 0, 0, 0}, {0, 30, 1920, 1080}},
        {"reversed becomes the area", {500, 500, 100, 100}, {0, 30, 1920, 1080}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitIntoArea(c.stored, area), c.shown) << c.what;
        // Placing what was shown again moves nothing: no drift from start to start.
        EXPECT_EQ(FitIntoArea(c.shown, area), c.shown) << c.what;
    }
}

} // namespace
} // namespace quorvel
