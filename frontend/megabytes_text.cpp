#include "frontend/megabytes_text.h"

#include "frontend/report_texts.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int SIGNIFICANT_DIGITS = 16;
// Enough digits to hold the exact decimal expansion of any quotient of a
// 64-bit byte count: the C library prints it exactly at this precision.
constexpr int EXACT_DIGITS = 100;

struct DecimalDigits {
    int digit[EXACT_DIGITS];
    int exponent; // the first digit stands for 10^exponent
};

DecimalDigits exact_digits(double value)
{
    char scientific[EXACT_DIGITS + 16];
    std::snprintf(scientific, sizeof scientific, "%.*e", EXACT_DIGITS - 1, value);
    DecimalDigits result{};
    int count = 0;
    const char *at = scientific;
    for (; *at != 'e'; ++at)
        if (*at != '.')
            result.digit[count++] = *at - '0';
    result.exponent = std::atoi(at + 1);
    return result;
}

// Rounds to 16 significant digits, halves up; the digits after them become 0.
void round_to_significant(DecimalDigits &number)
{
    const bool up = number.digit[SIGNIFICANT_DIGITS] >= 5;
    for (int i = SIGNIFICANT_DIGITS; i < EXACT_DIGITS; ++i)
        number.digit[i] = 0;
    if (!up)
        return;
    int i = SIGNIFICANT_DIGITS - 1;
    for (; i >= 0 && number.digit[i] == 9; --i)
        number.digit[i] = 0;
    if (i >= 0) {
        ++number.digit[i];
        return;
    }
    // 9.99...9 became 10: one digit more before the point.
    number.digit[0] = 1;
    ++number.exponent;
}

int digit_at_power(const DecimalDigits &number, int power)
{
    const int index = number.exponent - power;
    return index >= 0 && index < EXACT_DIGITS ? number.digit[index] : 0;
}

} // namespace

void format_megabytes(std::uint64_t bytes, char (&text)[MEGABYTES_TEXT_SIZE])
{
    DecimalDigits number = exact_digits(static_cast<double>(bytes) / BYTES_PER_MB);
    round_to_significant(number);
    std::uint64_t hundredths = 0;
    for (int power = number.exponent; power >= -2; --power)
        hundredths = hundredths * 10 + static_cast<std::uint64_t>(digit_at_power(number, power));
    if (digit_at_power(number, -3) >= 5)
        ++hundredths;
    std::snprintf(text, sizeof text, "%" PRIu64 ".%02" PRIu64, hundredths / 100, hundredths % 100);
}
