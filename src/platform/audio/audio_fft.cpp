/*
 * Computes power-of-two Fourier transforms: complex ones in place, real ones through a complex
 * transform of half the length. The constructors build the bit-reversal and rotation tables once,
 * and the transforms only read them. RealFft packs neighbouring samples into one complex value and
 * separates or merges the two spectra around the half-length transform. Its work buffer is shared
 * by Forward and Inverse, so one RealFft must not run two transforms at once.
 */
#include "platform/audio/audio_fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace quorvel::platform {

namespace {

// Plain products: std::complex's operator* checks for infinities on every call.
inline Complex Mul(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// e^(-2 pi i k / n) from the exact angle, so large sizes keep full accuracy.
Complex Twiddle(std::size_t k, std::size_t n) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    return {std::cos(angle), std::sin(angle)};
}

} // namespace

bool IsPowerOfTwo(std::size_t n) {
    // Subtracting 1 flips the lowest set bit and those below it: 8 & 7 is 0, but 6 & 5 is 4. Zero
    // would pass that test, hence its own check.
    return n != 0 && (n & (n - 1)) == 0;
}

std::size_t NextPowerOfTwo(std::size_t n) {
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

ComplexFft::ComplexFft(std::size_t size) : size_(size) {
    if (!IsPowerOfTwo(size)) throw std::invalid_argument("FFT size must be a power of two");
    reversed_.resize(size);
    unsigned bits = 0;
    while ((std::size_t{1} << bits) < size)
        ++bits;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint32_t r = 0;
        // Mirrors the low bits of i: with size 8, index 3 (011) maps to 6 (110).
        for (unsigned b = 0; b < bits; ++b)
            if (i & (std::size_t{1} << b)) r |= std::uint32_t{1} << (bits - 1 - b);
        reversed_[i] = r;
    }
    twiddle_.resize(size / 2);
    for (std::size_t k = 0; k < size / 2; ++k)
        twiddle_[k] = Twiddle(k, size);
}

void ComplexFft::transform(Complex* data, bool inverse) const {
    // Swapping only when i is the smaller index handles each pair once; a second swap would undo
    // the first.
    for (std::size_t i = 0; i < size_; ++i)
        if (i < reversed_[i]) std::swap(data[i], data[reversed_[i]]);
    for (std::size_t len = 2; len <= size_; len <<= 1) {
        const std::size_t half = len / 2;
        // The table holds angles for the full size, so shorter stages stride through it: size 8
        // and len 4 use entries 0 and 2.
        const std::size_t step = size_ / len;
        for (std::size_t start = 0; start < size_; start += len) {
            Complex* a = data + start;
            Complex* b = a + half;
            for (std::size_t k = 0; k < half; ++k) {
                Complex w = twiddle_[k * step];
                if (inverse) w = std::conj(w);
                const Complex v = Mul(b[k], w);
                b[k] = a[k] - v;
                a[k] += v;
            }
        }
    }
}

RealFft::RealFft(std::size_t size) : size_(size), half_(size >= 2 ? size / 2 : 0) {
    if (size < 2) throw std::invalid_argument("real FFT size must be at least 2");
    rotation_.resize(size / 2 + 1);
    for (std::size_t k = 0; k <= size / 2; ++k)
        rotation_[k] = Twiddle(k, size);
    work_.resize(size / 2);
}

void RealFft::Forward(const double* in, Complex* out) {
    const std::size_t m = size_ / 2;
    for (std::size_t t = 0; t < m; ++t)
        work_[t] = {in[2 * t], in[2 * t + 1]};
    half_.Forward(work_.data());
    // Split the packed transform into the spectra of the even and the odd samples.
    for (std::size_t k = 0; k <= m; ++k) {
        // The modulo wraps bin m to bin 0, so k = 0 and k = m both pair work_[0] with itself.
        const Complex z = work_[k % m];
        const Complex zc = std::conj(work_[(m - k) % m]);
        const Complex even = 0.5 * (z + zc);
        // The difference holds i times the odd spectrum, doubled; the factor -0.5i undoes both.
        const Complex odd = Complex(0.0, -0.5) * (z - zc);
        out[k] = even + Mul(rotation_[k], odd);
    }
}

void RealFft::Inverse(const Complex* in, double* out) {
    const std::size_t m = size_ / 2;
    for (std::size_t k = 0; k < m; ++k) {
        const Complex x = in[k];
        const Complex xc = std::conj(in[m - k]);
        const Complex even = 0.5 * (x + xc);
        const Complex odd = Mul(0.5 * (x - xc), std::conj(rotation_[k]));
        // Adds i times odd, which puts the odd samples back into the imaginary parts.
        work_[k] = even + Complex(-odd.imag(), odd.real());
    }
    half_.Inverse(work_.data());
    const double scale = 1.0 / static_cast<double>(m);
    for (std::size_t t = 0; t < m; ++t) {
        out[2 * t] = work_[t].real() * scale;
        out[2 * t + 1] = work_[t].imag() * scale;
    }
}

} // namespace quorvel::platform
