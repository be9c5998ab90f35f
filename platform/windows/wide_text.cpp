#include "platform/windows/wide_text.h"

namespace {

bool is_continuation(const char *text, const char *end, std::size_t offset)
{
    return end - text > static_cast<std::ptrdiff_t>(offset) &&
           (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80;
}

bool is_lead_surrogate(wchar_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_trail_surrogate(wchar_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

char32_t decode_utf8(const char *&text, const char *end)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++text;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        ++text;
        return REPLACEMENT_CHARACTER;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(text, end, i)) {
            ++text;
            return REPLACEMENT_CHARACTER;
        }
        value = value << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF) {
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
            if (written + 2 > room)
                return room + 1;
            wide[written++] = static_cast<wchar_t>(0xD800 + ((value - 0x10000) >> 10));
            wide[written++] = static_cast<wchar_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            if (written + 1 > room)
                return room + 1;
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
