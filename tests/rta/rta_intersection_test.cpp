// The intersection finder against curves whose crossing is known by construction.

#include "rta/rta_intersection.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel::test {
namespace {

std::vector<TTransferPoint> Live(const std::vector<double>& dB) {
    std::vector<TTransferPoint> p(dB.size());
    for (std::size_t i = 0; i < dB.size(); ++i) {
        p[i].freq = 100.0 * static_cast<double>(i + 1);
        p[i].magDb = dB[i];
    }
    return p;
}

TEST(RTAIntersection, CrossingsAgainstTheirConstruction) {
    struct Row {
        const char* name;
        std::vector<double> live, memory;
        double lowerLimit;
        std::optional<int> expected;
    };
    const Row rows[] = {
        // Memory falls through the flat live curve between records 2 and 3; record 3 is closer.
        {"falling, the later record closer", {0, 0, 0, 0, 0, 0}, {6, 4, 2, -1, -3, -5}, 0.0, 3},
        // The same with record 2 closer.
        {"falling, the earlier record closer", {0, 0, 0, 0, 0, 0}, {6, 4, 1, -3, -5, -7}, 0.0, 2},
        // A tie keeps the earlier record.
        {"tie", {0, 0, 0, 0, 0, 0}, {6, 4, 2, -2, -4, -6}, 0.0, 2},
        // Rising from below: it stops where the memory reaches the live curve.
        {"rising", {0, 0, 0, 0, 0, 0}, {-6, -4, -2, 0, 2, 4}, 0.0, 3},
        // The search starts at the first record at or above the limit (400 Hz: record 3).
        {"from the limit", {0, 0, 0, 0, 0, 0, 0}, {-1, 1, 3, 2, 1, -1, -2}, 400.0, 4},
        // They do not cross before the last record.
        {"no crossing", {0, 0, 0, 0, 0}, {1, 2, 3, 4, 5}, 0.0, std::nullopt},
        {"crossing only at the last record", {0, 0, 0, 0, 0}, {4, 3, 2, 1, -1}, 0.0, std::nullopt},
        // No record reaches the limit.
        {"limit above every record", {0, 0, 0}, {1, -1, -2}, 5000.0, std::nullopt},
    };
    for (const Row& r : rows) {
        const auto live = Live(r.live);
        const auto memory = [&](int i) { return r.memory[static_cast<std::size_t>(i)]; };
        EXPECT_EQ(FindIntersection(live, memory, r.lowerLimit), r.expected) << r.name;
    }
}

} // namespace
} // namespace quorvel::test
