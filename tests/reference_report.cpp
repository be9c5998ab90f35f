// Independent reasoning about the report's two computations, for the property
// tests and the fuzz target: the exact decimal expansion of the MB quotient
// rounded digit by digit, and the folding steps carried out one by one on a
// list of characters with real replacements.

#include "tests/reference_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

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

} // namespace

// The C library prints the exact expansion of a double at this precision.
std::string expected_megabytes(ByteTotal bytes)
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

std::string folded_step_by_step(const std::string &path, unsigned limit)
{
    // A separator is a character whose first byte is '/'; stray continuation bytes after it belong
    // to the component that follows, so a fold after it takes them along.
    // Continuation bytes at the very start belong to no character and stay in front.
    std::size_t stray = 0;
    while (stray < path.size() && (static_cast<unsigned char>(path[stray]) & 0xC0) == 0x80)
        ++stray;
    const auto is_separator = [](const std::string &character) { return character[0] == '/'; };
    std::vector<std::string> text = characters(path.substr(stray));
    const auto first = std::find_if(text.begin(), text.end(), is_separator);
    if (limit < 4 || first == text.end())
        return path;
    const std::size_t f = static_cast<std::size_t>(first - text.begin());
    std::size_t k = 0;
    while (text.size() > limit) {
        std::size_t n = f + k + 1;
        while (n < text.size() && !is_separator(text[n]))
            ++n;
        if (n >= text.size())
            break;
        if (n - f > 4) {
            text.erase(text.begin() + static_cast<long>(f) + 1, text.begin() + static_cast<long>(n));
            text.insert(text.begin() + static_cast<long>(f) + 1, {".", "."});
            text[f].resize(1);
            k = 0;
        } else {
            k = n - f;
        }
    }
    std::string result = path.substr(0, stray);
    for (const std::string &character : text)
        result += character;
    return result;
}
