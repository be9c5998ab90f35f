/*
 * Converts text between UTF-8 and UTF-16 without calling the system. Towards UTF-16, decode_utf8
 * takes one character at a time and moves the caller's pointer on, by at least one byte even for
 * malformed input, so the loops over it end. Towards UTF-8, surrogate pairs are joined before
 * encoding. Both directions write to the caller's buffer and check the room before each character,
 * so none is written in part.
 */
#include "platform/windows/wide_text.h"

namespace {

bool is_lead_surrogate(wchar_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_trail_surrogate(wchar_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::size_t utf8_sequence_length(char lead)
{
    const auto byte = static_cast<unsigned char>(lead);
    if (byte < 0x80)
        return 1;
    // C0 and C1 could only begin overlong two-byte forms, and F5 and above only values past
    // 0x10FFFF, so they give 0 as continuation bytes do.
    if (byte >= 0xC2 && byte <= 0xDF)
        return 2;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 3;
    if (byte >= 0xF0 && byte <= 0xF4)
        return 4;
    return 0;
}

bool is_utf8_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Reads text[0] unchecked, so text must not equal end.
char32_t decode_utf8(const char *&text, const char *end)
{
    // The bits a lead byte carries, and the smallest value, by the sequence's length.
    constexpr unsigned char LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    const std::size_t length = utf8_sequence_length(text[0]);
    if (length == 0) {
        ++text;
        return REPLACEMENT_CHARACTER;
    }
    char32_t value = static_cast<unsigned char>(text[0]) & LEAD_BITS[length];
    for (std::size_t i = 1; i < length; ++i) {
        // Only the lead byte is skipped, so a good character after a broken sequence survives: E2
        // 82 41 gives two replacement characters, then 'A'.
        if (end - text <= static_cast<std::ptrdiff_t>(i) || !is_utf8_continuation(text[i])) {
            ++text;
            return REPLACEMENT_CHARACTER;
        }
        value = value << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    // Catches what the lead byte alone cannot show: E0 80 80 is an overlong 0, and F4 90 80 80
    // would be 0x110000.
    if (value < SMALLEST[length] || value > 0x10FFFF) {
        ++text;
        return REPLACEMENT_CHARACTER;
    }
    text += length;
    return value;
}

std::size_t utf8_to_utf16(const char *text, std::size_t length, wchar_t *wide, std::size_t room)
{
    const char *const end = text + length;
    std::size_t written = 0;
    while (text != end) {
        const char32_t value = decode_utf8(text, end);
        if (value >= 0x10000) {
            // A result of exactly room still means success; room + 1 tells the caller that the
            // text did not fit.
            if (written + 2 > room)
                return room + 1;
            // For 0x1F600 the remainder 0xF600 splits into 0x3D and 0x200, giving D83D DE00.
            wide[written++] = static_cast<wchar_t>(0xD800 + ((value - 0x10000) >> 10));
            wide[written++] = static_cast<wchar_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            if (written + 1 > room)
                return room + 1;
            // A lone surrogate passes unchanged (ED A0 80 becomes D800), so names holding one
            // survive the way to UTF-8 and back.
            wide[written++] = static_cast<wchar_t>(value);
        }
    }
    return written;
}

bool utf16_to_utf8(const wchar_t *wide, std::size_t length, char *text, std::size_t room)
{
    std::size_t written = 0;
    for (std::size_t i = 0; i < length; ++i) {
        char32_t value = wide[i];
        if (is_lead_surrogate(wide[i]) && i + 1 < length && is_trail_surrogate(wide[i + 1])) {
            value = 0x10000 + ((value - 0xD800) << 10) + (static_cast<char32_t>(wide[i + 1]) - 0xDC00);
            ++i;
        }
        char encoded[4];
        std::size_t size = 0;
        if (value < 0x80) {
            encoded[size++] = static_cast<char>(value);
        } else if (value < 0x800) {
            encoded[size++] = static_cast<char>(0xC0 | value >> 6);
            encoded[size++] = static_cast<char>(0x80 | (value & 0x3F));
        } else if (value < 0x10000) {
            encoded[size++] = static_cast<char>(0xE0 | value >> 12);
            encoded[size++] = static_cast<char>(0x80 | (value >> 6 & 0x3F));
            encoded[size++] = static_cast<char>(0x80 | (value & 0x3F));
        } else {
            encoded[size++] = static_cast<char>(0xF0 | value >> 18);
            encoded[size++] = static_cast<char>(0x80 | (value >> 12 & 0x3F));
            encoded[size++] = static_cast<char>(0x80 | (value >> 6 & 0x3F));
            encoded[size++] = static_cast<char>(0x80 | (value & 0x3F));
        }
        // The extra byte keeps room for the terminator. After a false result the text is left
        // unterminated.
        if (written + size + 1 > room)
            return false;
        for (std::size_t k = 0; k < size; ++k)
            text[written++] = encoded[k];
    }
    if (written + 1 > room)
        return false;
    text[written] = '\0';
    return true;
}
