#pragma once

// Little-endian reading and writing of the packed records of measurement, calibration and
// project files. Writers put each value at an explicit offset or append it; the reader is a
// cursor that never reads past its bytes and remembers when a read ran short.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559,
              "file doubles are IEEE 754 binary64");

inline void PutU8(std::span<std::uint8_t> out, std::size_t offset, std::uint8_t value) {
    out[offset] = value;
}

inline void PutU32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void PutI32(std::span<std::uint8_t> out, std::size_t offset, std::int32_t value) {
    PutU32(out, offset, static_cast<std::uint32_t>(value));
}

inline void PutF64(std::span<std::uint8_t> out, std::size_t offset, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < 8; ++i)
        out[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

inline std::uint32_t GetU32(std::span<const std::uint8_t> in, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(in[offset + i]) << (8 * i);
    return value;
}

inline std::int32_t GetI32(std::span<const std::uint8_t> in, std::size_t offset) {
    return static_cast<std::int32_t>(GetU32(in, offset));
}

inline double GetF64(std::span<const std::uint8_t> in, std::size_t offset) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(in[offset + i]) << (8 * i);
    return std::bit_cast<double>(bits);
}

// File bytes as a span of unsigned bytes.
inline std::span<const std::uint8_t> AsBytes(std::string_view bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Appends values to a byte string: the image of a file that is then written at once.
class ByteSink {
public:
    void U8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void U32(std::uint32_t value) { put(value, 4); }
    void I32(std::int32_t value) { put(static_cast<std::uint32_t>(value), 4); }
    void F64(double value) { put(std::bit_cast<std::uint64_t>(value), 8); }
    void Bytes(std::span<const std::uint8_t> data) {
        bytes_.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    const std::string& Data() const { return bytes_; }
    std::string Take() { return std::move(bytes_); }

private:
    void put(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes_.push_back(static_cast<char>(static_cast<std::uint8_t>(value >> (8 * i))));
    }
    std::string bytes_;
};

// Reads values in order from a fixed run of bytes. A read past the end yields 0 and marks the
// cursor failed; nothing is read outside the bytes.
class ByteCursor {
public:
    explicit ByteCursor(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t Position() const { return pos_; }
    std::size_t Remaining() const { return data_.size() - pos_; }
    bool Ok() const { return ok_; }
    bool Has(std::size_t count) const { return Remaining() >= count; }
    // Moves to an absolute offset (at most the end).
    bool Seek(std::size_t offset) {
        if (offset > data_.size()) return fail();
        pos_ = offset;
        return true;
    }
    // The next `count` bytes (empty and failed when fewer remain).
    std::span<const std::uint8_t> Take(std::size_t count) {
        if (!Has(count)) {
            fail();
            return {};
        }
        const auto out = data_.subspan(pos_, count);
        pos_ += count;
        return out;
    }
    std::uint8_t U8() {
        const auto b = Take(1);
        return b.empty() ? 0 : b[0];
    }
    std::int32_t I32() {
        const auto b = Take(4);
        return b.empty() ? 0 : GetI32(b, 0);
    }
    double F64() {
        const auto b = Take(8);
        return b.empty() ? 0.0 : GetF64(b, 0);
    }

private:
    bool fail() {
        ok_ = false;
        return false;
    }
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

} // namespace quorvel
