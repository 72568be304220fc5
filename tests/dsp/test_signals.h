#pragma once

// Test blocks shared by the signal tests and their oracle scripts, and the direct transform the
// fast ones are checked against.

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::test {

// n samples in [-0.5, 0.5) from the 64-bit generator of tests/oracles/real_fft_cases.py (seed
// n unless given), exactly as the scripts make them.
inline std::vector<double> lcgBlock(std::size_t n, std::uint64_t seed) {
    std::vector<double> samples(n);
    std::uint64_t state = seed;
    for (double& s : samples) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        s = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    }
    return samples;
}
inline std::vector<double> lcgBlock(std::size_t n) {
    return lcgBlock(n, n);
}

// The direct sum X(k) = sum over t of x(t)·exp(-2πi·t·k/n) for blocks of n samples, in extended
// precision with the angle reduced exactly (t·k mod n).
class DirectDft {
public:
    explicit DirectDft(std::size_t n) : n_(n), cos_(n), sin_(n) {
        constexpr long double kTwoPi = 6.283185307179586476925286766559L;
        for (std::size_t j = 0; j < n; ++j) {
            const long double a = kTwoPi * static_cast<long double>(j) / n;
            cos_[j] = std::cos(a);
            sin_[j] = std::sin(a);
        }
    }

    std::complex<long double> bin(const std::vector<double>& x, std::size_t k) const {
        long double re = 0, im = 0;
        std::size_t j = 0;
        for (std::size_t t = 0; t < n_; ++t) {
            re += x[t] * cos_[j];
            im -= x[t] * sin_[j];
            j += k;
            if (j >= n_) j %= n_;
        }
        return {re, im};
    }

private:
    std::size_t n_;
    std::vector<long double> cos_, sin_;
};

inline std::complex<long double> directBin(const std::vector<double>& x, std::size_t k) {
    return DirectDft(x.size()).bin(x, k);
}

// Blocks of numbers (any count per line) under header lines such as "n 64", as the oracle
// scripts write them.
inline std::map<std::string, std::vector<double>> readOracleBlocks(const std::string& path) {
    std::map<std::string, std::vector<double>> blocks;
    std::ifstream in(path);
    std::string line;
    std::vector<double>* current = nullptr;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const char c = line[0];
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
            std::istringstream numbers(line);
            double value = 0;
            while (current != nullptr && numbers >> value)
                current->push_back(value);
        } else {
            current = &blocks[line];
        }
    }
    return blocks;
}

} // namespace quorvel::test
