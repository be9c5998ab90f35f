#include "frontend/megabytes_text.h"

#include "frontend/report_texts.h"

#include <bit>
#include <cstdint>

namespace {

using Wide = ByteTotal;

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

// Gives value / divisor rounded half up.
Wide divided_half_up(Wide value, Wide divisor)
{
    const Wide remainder = value % divisor;
    return value / divisor + (remainder >= divisor - remainder ? 1 : 0);
}

// Gives the value rounded half up to an integer, where the value is
// mantissa * 10^scale * 2^binary_exponent exactly.
Wide rounded_scaled(std::uint64_t mantissa, int binary_exponent, int scale)
{
    // Only quotients of 10^16 and more drop whole digits; those are integers far below 2^128.
    if (scale < 0)
        return divided_half_up(static_cast<Wide>(mantissa) << binary_exponent, power_of(10, -scale));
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

// Writes hundredths as a decimal with two places behind the point.
void write_hundredths(Wide hundredths, char (&text)[MEGABYTES_TEXT_SIZE])
{
    char reversed[MEGABYTES_TEXT_SIZE];
    std::size_t length = 0;
    do {
        if (length == 2)
            reversed[length++] = '.';
        reversed[length++] = static_cast<char>('0' + static_cast<int>(hundredths % 10));
        hundredths /= 10;
    } while (hundredths != 0 || length < 4);
    for (std::size_t i = 0; i < length; ++i)
        text[i] = reversed[length - 1 - i];
    text[length] = '\0';
}

} // namespace

void format_megabytes(ByteTotal bytes, char (&text)[MEGABYTES_TEXT_SIZE])
{
    const double quotient = static_cast<double>(bytes) / BYTES_PER_MB;
    Wide hundredths = 0;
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
        while (digits >= SIXTEEN_DIGITS_HIGH)
            digits = rounded_scaled(mantissa, binary_exponent, --scale);
        while (digits < SIXTEEN_DIGITS_LOW)
            digits = rounded_scaled(mantissa, binary_exponent, ++scale);

        // Step two: from scale decimals to two, again half up.
        hundredths = scale >= 2 ? divided_half_up(digits, power_of(10, scale - 2)) : digits * power_of(10, 2 - scale);
    }
    write_hundredths(hundredths, text);
}
