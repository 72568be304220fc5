#pragma once

// Small power-of-two FFTs for the virtual sound card (room synthesis and fast convolution). The
// engine has its own transforms; the platform tier cannot use them, and needs far less.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::platform {

using Complex = std::complex<double>;

bool IsPowerOfTwo(std::size_t n);
// Smallest power of two >= n (1 for 0).
std::size_t NextPowerOfTwo(std::size_t n);

// In-place complex FFT of a power-of-two size, X(k) = sum x(t) e^(-2 pi i t k / n), unscaled in
// both directions (Inverse gives n times the signal).
class ComplexFft {
public:
    explicit ComplexFft(std::size_t size);
    std::size_t Size() const { return size_; }
    void Forward(Complex* data) const { transform(data, false); }
    void Inverse(Complex* data) const { transform(data, true); }

private:
    void transform(Complex* data, bool inverse) const;

    std::size_t size_;
    std::vector<std::uint32_t> reversed_;
    std::vector<Complex> twiddle_; // e^(-2 pi i k / n), k < n/2
};

// FFT of a real signal of power-of-two length n >= 2 through a complex FFT of n/2.
// Forward: n samples -> n/2 + 1 bins (unscaled). Inverse: n/2 + 1 bins -> n samples, scaled by
// 1/n, so Inverse(Forward(x)) is x. Keeps a work buffer: one object per thread.
class RealFft {
public:
    explicit RealFft(std::size_t size);
    std::size_t Size() const { return size_; }
    std::size_t Bins() const { return size_ / 2 + 1; }
    void Forward(const double* in, Complex* out);
    void Inverse(const Complex* in, double* out);

private:
    std::size_t size_;
    ComplexFft half_;
    std::vector<Complex> rotation_; // e^(-2 pi i k / n), k <= n/2
    std::vector<Complex> work_;
};

} // namespace quorvel::platform
