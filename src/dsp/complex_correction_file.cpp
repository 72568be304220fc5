/*
 * Converts a complex correction curve to and from its file form, a measurement header followed by
 * pairs of doubles. Writing stamps the type, mode and count into a copy of the header. Reading
 * checks the header, the count, the payload size and finally each value, and hands over the result
 * only when all of them pass.
 */
#include "dsp/complex_correction_file.h"

#include "core/byte_io.h"

#include <bit>
#include <cmath>

namespace quorvel {

// The count comes from values, whatever the given header says. ParseComplexCorrection reads back
// only power-of-two counts up to kMaxComplexCorrectionCount, so callers should supply such a
// length.
std::string SerializeComplexCorrection(const TMessInfo& header, std::span<const TComplex> values) {
    TMessInfo info = header;
    info.DataType = kDataComplexCorrection;
    info.Mode = kModeCorrection;
    info.Count = static_cast<std::int32_t>(values.size());
    ByteSink sink;
    const MessInfoBytes headerBytes = SerializeMessInfo(info);
    sink.Bytes(headerBytes);
    for (const TComplex& v : values) {
        sink.F64(v.re);
        sink.F64(v.im);
    }
    return sink.Take();
}

ComplexCorrectionParse ParseComplexCorrection(std::span<const std::uint8_t> bytes,
                                              ComplexCorrectionFile& file) {
    if (bytes.size() < kMessInfoSize) return ComplexCorrectionParse::NotACorrection;
    const TMessInfo header = DeserializeMessInfo(bytes.first<kMessInfoSize>());
    // The type decides between the two failures: up to here the bytes may be some other file, from
    // here on a mismatch means a damaged correction.
    if (header.DataType != kDataComplexCorrection) return ComplexCorrectionParse::NotACorrection;
    if (std::string why; !CheckHeaderNumbers(header, why)) return ComplexCorrectionParse::Damaged;
    const std::int32_t count = header.Count;
    if (count <= 0 || count > kMaxComplexCorrectionCount ||
        !std::has_single_bit(static_cast<std::uint32_t>(count)))
        return ComplexCorrectionParse::Damaged;
    const std::span<const std::uint8_t> payload = bytes.subspan(kMessInfoSize);
    // The count is already bounded, which limits both this product and the allocation below. Bytes
    // beyond the last value are ignored.
    if (payload.size() < std::size_t(count) * kComplexCorrectionValueSize)
        return ComplexCorrectionParse::Damaged;
    std::vector<TComplex> values(static_cast<std::size_t>(count));
    bool anyDivisor = false;
    for (std::size_t k = 0; k < values.size(); ++k) {
        values[k].re = GetF64(payload, k * kComplexCorrectionValueSize);
        values[k].im = GetF64(payload, k * kComplexCorrectionValueSize + 8);
        if (!std::isfinite(values[k].re) || !std::isfinite(values[k].im))
            return ComplexCorrectionParse::Damaged;
        // What the division takes as zero: its squared magnitude underflows.
        anyDivisor = anyDivisor || values[k].re * values[k].re + values[k].im * values[k].im > 0.0;
    }
    // At least one value must be usable as a divisor; a curve of nothing but 1e-200 fails, as its
    // squares underflow to 0.
    if (!anyDivisor) return ComplexCorrectionParse::Damaged;
    // The caller's record is first touched here, so a failed parse leaves it unchanged.
    file.header = header;
    file.values = std::move(values);
    return ComplexCorrectionParse::Ok;
}

} // namespace quorvel
