/*
 * Decodes little-endian integers and doubles from a byte span and builds the same layout in a
 * growing vector. The fixed-width reads all go through the bounds check in Take, which moves the
 * position, while Skip and Seek check for themselves. A failure is sticky: no method sets the
 * reader back to good, so a caller can read a run of fields and ask Ok once at the end. The reader
 * does not own its bytes, so they must outlive it.
 */
#pragma once

// A bounded little-endian reader over bytes from outside (data blocks, debug files): every read
// is checked against the size, a short read yields 0 and marks the reader failed, and nothing is
// read outside the bytes. And its writing counterpart for the build tool and the tests.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel::crash {

class BoundedReader {
public:
    // A start past the end is clamped to the size and the reader begins failed, so pos_ never
    // exceeds the size and Remaining cannot wrap.
    explicit BoundedReader(std::span<const std::uint8_t> data, std::size_t pos = 0)
        : data_(data), pos_(pos <= data.size() ? pos : data.size()), ok_(pos <= data.size()) {}

    std::size_t Position() const { return pos_; }
    std::size_t Size() const { return data_.size(); }
    std::size_t Remaining() const { return data_.size() - pos_; }
    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ >= data_.size(); }

    // The end itself is a valid target. Unlike Skip and Take, a refused Seek leaves the position
    // where it was.
    bool Seek(std::uint64_t offset) {
        if (offset > data_.size()) return fail();
        pos_ = static_cast<std::size_t>(offset);
        return true;
    }
    bool Skip(std::uint64_t count) {
        if (count > Remaining()) {
            pos_ = data_.size();
            return fail();
        }
        pos_ += static_cast<std::size_t>(count);
        return true;
    }
    std::span<const std::uint8_t> Take(std::uint64_t count) {
        if (count > Remaining()) {
            pos_ = data_.size();
            fail();
            return {};
        }
        const auto out = data_.subspan(pos_, static_cast<std::size_t>(count));
        pos_ += static_cast<std::size_t>(count);
        return out;
    }
    // Least significant byte first: the bytes 34 12 give 0x1234. The value holds at most 8 bytes.
    std::uint64_t Unsigned(int bytes) {
        const auto b = Take(static_cast<std::uint64_t>(bytes));
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < b.size(); ++i)
            value |= static_cast<std::uint64_t>(b[i]) << (8 * i);
        return value;
    }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    double F64() { return std::bit_cast<double>(Unsigned(8)); }
    // Lets a caller mark the data bad for its own reasons and return the false in one step.
    bool Fail() { return fail(); }

private:
    bool fail() {
        ok_ = false;
        return false;
    }
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

class ByteWriter {
public:
    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v) { put(v, 2); }
    void U32(std::uint32_t v) { put(v, 4); }
    void F64(double v) { put(std::bit_cast<std::uint64_t>(v), 8); }
    void Bytes(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
    void Text(const std::string& t) { bytes_.insert(bytes_.end(), t.begin(), t.end()); }
    std::vector<std::uint8_t>& Data() { return bytes_; }

private:
    void put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> bytes_;
};

} // namespace quorvel::crash
