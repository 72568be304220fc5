/*
 * Loads reference coefficients and values from a text file and rebuilds the room responses they
 * belong to. LoadOctaveRooms fills the data; OctaveRoomResponse then shapes seeded noise with its
 * Butterworth sections, applies a decay per band, and adds the direct sound and a noise floor. The
 * noise depends only on seed and sample index, so a case gives the same response at each call.
 */
#include "support/octave_rooms.h"

#include "support/temp_dir.h"

#include <cmath>
#include <cstdint>
#include <sstream>

namespace quorvel::test {

namespace {

constexpr double kOnsetSeconds = 0.01;
constexpr std::array<std::array<double, 8>, 2> kRoomTimes = {{
    {2.0, 1.8, 1.6, 1.4, 1.2, 1.1, 0.9, 0.7},
    {0.8, 0.75, 0.7, 0.6, 0.55, 0.5, 0.45, 0.4},
}};

// Uniform in [-1, 1) from splitmix64(seed * 2^32 + k), as the script draws it.
double uniform(std::uint64_t seed, std::uint64_t k) {
    std::uint64_t z = (seed << 32) + k + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits fit a double exactly: a z >> 11 of 2^52 becomes 0.5, then 0.0.
    return static_cast<double>(z >> 11) * 0x1p-53 * 2.0 - 1.0;
}

// Direct form II transposed, one section after the other.
void filterSections(const double* sos, int sections, std::vector<double>& x) {
    for (int s = 0; s < sections; ++s) {
        const double* c = sos + 6 * s;
        const double b0 = c[0] / c[3], b1 = c[1] / c[3], b2 = c[2] / c[3];
        const double a1 = c[4] / c[3], a2 = c[5] / c[3];
        // Each section starts from rest and overwrites x, which the next section takes as its
        // input.
        double z1 = 0.0, z2 = 0.0;
        for (double& v : x) {
            const double y = b0 * v + z1;
            z1 = b1 * v - a1 * y + z2;
            z2 = b2 * v - a2 * y;
            v = y;
        }
    }
}

} // namespace

OctaveRoomData LoadOctaveRooms(int rate) {
    OctaveRoomData data;
    std::istringstream in(readFile(std::string(QUORVEL_TEST_DIR) + "/data/room/octave_decay_" +
                                   std::to_string(rate) + ".txt"));
    std::string word;
    while (in >> word) {
        if (word == "rate") {
            in >> data.rate;
        } else if (word == "band") {
            int k = 0;
            in >> k;
            for (double& v : data.butterworthSos.at(k))
                in >> v;
        } else if (word == "bank") {
            int k = 0;
            in >> k;
            for (double& v : data.bankSection.at(k))
                in >> v;
        } else if (word == "case") {
            OctaveRoomCase c;
            in >> c.number >> c.room >> c.noiseDb >> c.length;
            for (double& g : c.gains)
                in >> g;
            data.cases.push_back(c);
        } else if (word == "value") {
            int number = 0, kind = 0, k = 0;
            OctaveRoomValues v;
            in >> number >> kind >> k >> v.edt >> v.t20 >> v.t30 >> v.d50 >> v.d80 >> v.c50 >>
                v.c80 >> v.ts >> v.noiseDb >> v.onset;
            // The number is an index into the cases read so far, so a case row must come before
            // its value rows; at() throws otherwise.
            OctaveRoomCase& c = data.cases.at(static_cast<std::size_t>(number));
            if (kind == static_cast<int>(OctaveSignal::Broadband))
                c.broadband = v;
            else if (kind == static_cast<int>(OctaveSignal::Butterworth))
                c.butterworth.at(k) = v;
            else
                c.bank.at(k) = v;
        }
    }
    return data;
}

std::vector<double> OctaveRoomResponse(const OctaveRoomData& data, const OctaveRoomCase& c) {
    const int n = c.length;
    // At 48000 Hz the onset is sample 480; the length must be greater than this.
    const int n0 = static_cast<int>(std::lround(kOnsetSeconds * data.rate));
    const auto& times = kRoomTimes.at(static_cast<std::size_t>(c.room));
    std::vector<double> h(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < 8; ++k) {
        std::vector<double> band(static_cast<std::size_t>(n - n0));
        for (std::size_t j = 0; j < band.size(); ++j)
            band[j] = uniform(100 + k, j);
        filterSections(data.butterworthSos[k].data(), 3, band);
        // The level falls by 60 dB over times[k]: at 2.0 s with a time of 2.0 s the factor is
        // 10^-3.
        for (std::size_t j = 0; j < band.size(); ++j)
            h[n0 + j] += c.gains[k] * band[j] *
                         std::pow(10.0, -3.0 * (static_cast<double>(j) / data.rate) / times[k]);
    }
    // Assigned, not added, so the direct sound replaces the band noise of this sample.
    h[n0] = 1.0;
    // Uniform noise in [-1, 1) has an RMS of 1/sqrt(3), so the factor sqrt(3) makes noiseDb the
    // RMS level: -60 dB gives 0.001.
    const double sigma = std::sqrt(3.0) * std::pow(10.0, c.noiseDb / 20.0);
    for (int j = 0; j < n; ++j)
        h[j] += sigma * uniform(200, j);
    return h;
}

std::vector<double> ButterworthBand(const OctaveRoomData& data, int k, std::vector<double> x) {
    filterSections(data.butterworthSos.at(k).data(), 3, x);
    return x;
}

} // namespace quorvel::test
