#include "frontend/megabytes_text.h"

#include "frontend/report_texts.h"

#include <bit>
#include <cinttypes>
#include <cstdio>

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr int SIGNIFICANT_DIGITS = 16;
constexpr std::uint64_t SIXTEEN_DIGITS_LOW = 1000000000000000ull; // 10^15
constexpr std::uint64_t SIXTEEN_DIGITS_HIGH = 10 * SIXTEEN_DIGITS_LOW;

constexpr Wide power_of(unsigned base, int exponent)
{
    Wide result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= base;
    return result;
}

// Gives the value rounded half up to an integer, where the value is
// mantissa * 10^scale * 2^binary_exponent exactly.
Wide rounded_scaled(std::uint64_t mantissa, int binary_exponent, int scale)
{
    // mantissa < 2^53 and scale <= 22 keep mantissa * 5^scale below 2^105.
    Wide product = static_cast<Wide>(mantissa) * power_of(5, scale);
    const int shift = binary_exponent + scale;
    if (shift >= 0)
        return product << shift;
    if (shift <= -127)
        return 0;
    const Wide half = static_cast<Wide>(1) << (-shift - 1);
    const Wide remainder = product & ((half << 1) - 1);
    return (product >> -shift) + (remainder >= half ? 1 : 0);
}

} // namespace

void format_megabytes(std::uint64_t bytes, char (&text)[MEGABYTES_TEXT_SIZE])
{
    const double quotient = static_cast<double>(bytes) / BYTES_PER_MB;
    std::uint64_t hundredths = 0;
    if (quotient > 0) {
        // quotient = mantissa * 2^binary_exponent exactly; read off the bits so that no
        // floating-point library is needed. Byte counts never give subnormal quotients.
        const auto bits = std::bit_cast<std::uint64_t>(quotient);
        const std::uint64_t mantissa = (bits & ((1ull << 52) - 1)) | (1ull << 52);
        const int binary_exponent = static_cast<int>(bits >> 52) - 1075;

        // Step one: 16 significant digits, digits = quotient * 10^scale.
        // A first guess from log10(2) ~ 1233 / 4096; the loops below settle it.
        int scale = SIGNIFICANT_DIGITS - 1 - ((binary_exponent + 52) * 1233 >> 12);
        Wide digits = rounded_scaled(mantissa, binary_exponent, scale);
        while (digits >= SIXTEEN_DIGITS_HIGH && scale > 2)
            digits = rounded_scaled(mantissa, binary_exponent, --scale);
        while (digits < SIXTEEN_DIGITS_LOW)
            digits = rounded_scaled(mantissa, binary_exponent, ++scale);

        // Step two: from scale decimals to two, again half up.
        const Wide divisor = power_of(10, scale - 2);
        const bool half_or_more = divisor > 1 && digits % divisor >= divisor / 2;
        hundredths = static_cast<std::uint64_t>(digits / divisor + (half_or_more ? 1 : 0));
    }
    std::snprintf(text, sizeof text, "%" PRIu64 ".%02" PRIu64, hundredths / 100, hundredths % 100);
}
