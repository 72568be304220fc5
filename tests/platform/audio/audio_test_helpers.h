/*
 * Lets the audio tests compare simulated devices with an independent Python script. Each case is
 * written as a raw sample file and a JSON description, the script runs once over all descriptions,
 * and its output files are read back in the order of the cases. Seeded noise and a
 * largest-difference measure serve the tests on both sides of that comparison.
 */
#pragma once

// Shared by the audio tests: float64 files for the Python oracles and running them.

#include "platform/audio/simulated_device.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorvel::test {

inline void writeDoubles(const std::filesystem::path& file, const std::vector<double>& values) {
    // Bare doubles in the machine's byte order, with no header: the number of values follows from
    // the file size alone.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()),
              static_cast<std::streamsize>(values.size() * sizeof(double)));
}

inline std::vector<double> readDoubles(const std::filesystem::path& file) {
    const std::string bytes = readFile(file);
    // The division rounds down, so a file of 20 bytes gives two values and its last four bytes are
    // ignored.
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

inline std::string number(double v) {
    char text[40];
    // 17 significant digits bring any finite double back exactly when parsed. std::to_string would
    // keep six decimals and turn 1e-7 into zero.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

struct OracleCase {
    std::vector<double> input;
    platform::SimulatedDeviceParameters device;
};

// The noise-free answers of simulated devices to their inputs, from
// tests/oracles/simulated_device.py in one run; empty vectors when the oracle failed (its output
// is in dir/oracle.log).
inline std::vector<std::vector<double>> oracleResponses(const TempDir& dir,
                                                        const std::vector<OracleCase>& cases) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string n = std::to_string(i);
        const platform::SimulatedDeviceParameters& p = cases[i].device;
        writeDoubles(dir / ("input" + n + ".f64"), cases[i].input);
        std::string json = "{\"input\": \"" + (dir / ("input" + n + ".f64")).string() +
                           "\", \"output\": \"" + (dir / ("expected" + n + ".f64")).string() +
                           "\", \"delay\": " + std::to_string(p.delaySamples) +
                           ", \"gain\": " + number(p.gain) + ", \"biquads\": [";
        // The comma goes before each section but the first, so a device without sections gives a
        // valid empty list.
        for (std::size_t b = 0; b < p.biquads.size(); ++b) {
            const auto& c = p.biquads[b];
            json += (b ? ", [" : "[") + number(c.b0) + ", " + number(c.b1) + ", " + number(c.b2) +
                    ", " + number(c.a1) + ", " + number(c.a2) + "]";
        }
        json += "], \"room\": ";
        // An empty room is passed as null, without a file.
        if (p.room.empty()) {
            json += "null}";
        } else {
            writeDoubles(dir / ("room" + n + ".f64"), p.room);
            json += "\"" + (dir / ("room" + n + ".f64")).string() + "\"}";
        }
        writeFile(dir / ("case" + n + ".json"), json);
        files.push_back((dir / ("case" + n + ".json")).string());
    }
    // Sized before the script runs, so that after a failure callers can still index one empty
    // answer for each case.
    std::vector<std::vector<double>> answers(cases.size());
    if (!runOracle("simulated_device.py", files, dir / "oracle.log")) return answers;
    for (std::size_t i = 0; i < cases.size(); ++i)
        answers[i] = readDoubles(dir / ("expected" + std::to_string(i) + ".f64"));
    return answers;
}

inline std::vector<double> oracleResponse(const TempDir& dir, const std::vector<double>& input,
                                          const platform::SimulatedDeviceParameters& p) {
    // The file names count from 0 in every call, so a second call with the same dir overwrites the
    // files of the first.
    return oracleResponses(dir, {{input, p}}).front();
}

inline double maxAbsDifference(const std::vector<double>& a, const std::vector<double>& b) {
    // Different lengths count as infinitely far apart, so an empty oracle answer fails against a
    // signal at any finite tolerance.
    if (a.size() != b.size()) return INFINITY;
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Reproducible test signals.
inline std::vector<double> noiseSignal(std::size_t n, std::uint64_t seed, double scale = 0.5) {
    // A new generator for each call: the same seed, length and scale give the same samples,
    // whatever ran before.
    platform::GaussianNoise noise(seed);
    std::vector<double> x(n);
    for (double& v : x)
        v = scale * noise.Next();
    return x;
}

} // namespace quorvel::test
