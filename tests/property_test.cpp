// Randomized checks over millions of inputs, against independent reasoning
// rather than a second copy of the code: the MB text against the exact decimal
// expansion of the quotient rounded digit by digit, the path folding against
// invariants that any correct folding keeps.

#include "frontend/display_path.h"
#include "frontend/megabytes_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

long iterations(long fallback)
{
    const char *configured = std::getenv("DIRSTAT_PROPERTY_ITERATIONS");
    return configured != nullptr ? std::atol(configured) : fallback;
}

// Adds one unit at the last digit of a digit string; true when it carried out of the first.
bool increment(std::string &digits)
{
    for (auto at = digits.rbegin(); at != digits.rend(); ++at) {
        if (*at != '9') {
            ++*at;
            return false;
        }
        *at = '0';
    }
    digits.insert(digits.begin(), '1');
    return true;
}

// The C library prints the exact expansion of a double at this precision; the
// quotient is rounded half up to 16 significant digits and then to two decimals.
std::string expected_megabytes(std::uint64_t bytes)
{
    char scientific[160];
    std::snprintf(scientific, sizeof scientific, "%.110e", static_cast<double>(bytes) / 1024000.0);
    std::string digits;
    const char *at = scientific;
    for (; *at != 'e'; ++at)
        if (*at != '.')
            digits.push_back(*at);
    int exponent = std::atoi(at + 1);
    if (digits.find_first_not_of('0') == std::string::npos)
        return "0.00";
    const bool up = digits[16] >= '5';
    digits.resize(16);
    if (up && increment(digits)) {
        digits.pop_back();
        ++exponent;
    }
    // Written out with the decimal point: integer part and fraction.
    std::string integer;
    std::string fraction;
    for (int power = std::max(exponent, 0); power >= -20; --power) {
        const int index = exponent - power;
        const char digit = index >= 0 && index < 16 ? digits[static_cast<std::size_t>(index)] : '0';
        (power >= 0 ? integer : fraction).push_back(digit);
    }
    std::string hundredths = integer + fraction.substr(0, 2);
    if (fraction[2] >= '5')
        increment(hundredths);
    std::string whole = hundredths.substr(0, hundredths.size() - 2);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    return whole + "." + hundredths.substr(hundredths.size() - 2);
}

std::string megabytes(std::uint64_t bytes)
{
    char text[MEGABYTES_TEXT_SIZE];
    format_megabytes(bytes, text);
    return text;
}

TEST(Property, MegabytesMatchTheExactDecimalExpansion)
{
    std::mt19937_64 random(12345);
    const long count = iterations(2000000);
    for (long i = 0; i < count; ++i) {
        std::uint64_t bytes = random() >> (random() % 64);
        switch (i % 4) {
        case 0: // near a half of the second decimal: 0.005 MB is 5,120 bytes
            bytes = (bytes % 4000000000000ull) / 5120 * 5120 + bytes % 3 - 1;
            break;
        case 1: // quotients that are exact in binary: 1,024,000 = 2^13 * 125
            bytes = bytes / 125 * 125;
            break;
        default:
            break;
        }
        ASSERT_EQ(megabytes(bytes), expected_megabytes(bytes)) << bytes;
    }
}

// Characters of a UTF-8 text: a lead byte with its continuation bytes.
std::vector<std::string> characters(const std::string &text)
{
    std::vector<std::string> result;
    for (char byte : text) {
        if ((static_cast<unsigned char>(byte) & 0xC0) == 0x80 && !result.empty())
            result.back().push_back(byte);
        else
            result.emplace_back(1, byte);
    }
    return result;
}

std::size_t count_characters(const std::string &text)
{
    return characters(text).size();
}

// Paths of non-empty components, with or without a drive or a final separator.
std::string random_path(std::mt19937_64 &random)
{
    static const std::vector<std::string> pieces = {"a", "bc", "DEF", "Verzeichnis", "\xC3\xA4", "\xE2\x82\xAC",
                                                    "x", "..", "2019", "QUELLTEXTE", "\xF0\x9F\x98\x80", "\\"};
    std::string path = random() % 2 ? "C:" : "";
    const int components = static_cast<int>(random() % 30);
    for (int i = 0; i < components; ++i) {
        path += '/';
        const int length = 1 + static_cast<int>(random() % 3);
        for (int j = 0; j < length; ++j)
            path += pieces[random() % pieces.size()];
    }
    if (random() % 3 != 0)
        path += '/';
    return path;
}

TEST(Property, FoldingKeepsItsInvariants)
{
    std::mt19937_64 random(987);
    const long count = iterations(1000000);
    for (long i = 0; i < count; ++i) {
        const std::string path = random_path(random);
        const unsigned limit = static_cast<unsigned>(random() % 70);
        std::string buffer = path;
        const std::string shown = shorten_display_path(buffer.data(), limit);
        SCOPED_TRACE(path + " limit " + std::to_string(limit) + " -> " + shown);

        const std::size_t first = path.find('/');
        if (limit < 4 || first == std::string::npos || count_characters(path) <= limit) {
            ASSERT_EQ(shown, path);
            continue;
        }
        const std::string prefix = path.substr(0, first + 1);
        // The first fold point: the first separator more than four characters after the first one.
        std::size_t first_fold = path.find('/', first + 1);
        while (first_fold != std::string::npos && count_characters(path.substr(first, first_fold - first)) <= 4)
            first_fold = path.find('/', first_fold + 1);
        if (first_fold == std::string::npos) {
            ASSERT_EQ(shown, path) << "nothing may be folded";
            continue;
        }

        // Whole components replaced by one "..": the prefix, "..", then a suffix of the path from a separator
        // at or after the first fold point.
        ASSERT_EQ(shown.substr(0, first + 1), prefix);
        ASSERT_EQ(shown.substr(first + 1, 2), "..");
        const std::string tail = shown.substr(first + 3);
        ASSERT_FALSE(tail.empty());
        ASSERT_EQ(tail[0], '/');
        const std::size_t tail_start = path.size() - tail.size();
        ASSERT_EQ(path.substr(tail_start), tail);
        ASSERT_GE(tail_start, first_fold);

        if (count_characters(shown) > limit) {
            // Too long still: only when no separator is left to fold at.
            ASSERT_EQ(tail.find('/', 1), std::string::npos);
        } else if (tail_start > first_fold) {
            // Stops as soon as it fits: keeping one component more would not have fitted.
            const std::size_t previous = path.rfind('/', tail_start - 1);
            ASSERT_GT(count_characters(prefix + ".." + path.substr(previous)), limit);
        }

        // The last component survives when it fits after "..", unless it was gathered into the first fold.
        if (path.back() == '/' && path.size() >= 2) {
            const std::size_t before_last = path.rfind('/', path.size() - 2);
            if (before_last >= first_fold && count_characters(prefix + ".." + path.substr(before_last)) <= limit) {
                ASSERT_GE(tail.size(), path.size() - before_last);
            }
        }
    }
}

} // namespace
