#include "frontend/display_path.h"

#include "platform/path_form.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr unsigned SMALLEST_LIMIT = 4;
// A fold replaces what lies between the first separator and a later one only
// when they are more than this many characters apart.
constexpr std::size_t LARGEST_UNFOLDED_DISTANCE = 4;
constexpr char FOLD_MARK[] = "..";
constexpr std::size_t FOLD_MARK_LENGTH = sizeof FOLD_MARK - 1;

bool starts_character(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

std::size_t count_characters(const char *begin, const char *end)
{
    std::size_t count = 0;
    for (; begin != end; ++begin)
        count += starts_character(*begin) ? 1 : 0;
    return count;
}

} // namespace

char *shorten_display_path(char *text, unsigned limit)
{
    if (limit < SMALLEST_LIMIT)
        return text;
    char *const first = std::strchr(text, PATH_SEPARATOR);
    if (first == nullptr)
        return text;

    // The folds are worked out first and carried out in one move at the end: the
    // shortened text is everything up to the first separator, then, once folded,
    // the fold mark and everything from kept on. Distances count characters of
    // that text from the first separator.
    const char *const end = first + std::strlen(first);
    std::size_t length = count_characters(text, end);
    char *kept = nullptr;
    char *scan = first + 1;
    std::size_t scan_distance = 1;
    while (length > limit) {
        char *next = scan;
        std::size_t distance = scan_distance;
        for (; next != end && *next != PATH_SEPARATOR; ++next)
            distance += starts_character(*next) ? 1 : 0;
        if (next == end)
            break;
        if (distance > LARGEST_UNFOLDED_DISTANCE) {
            length -= distance - 1 - FOLD_MARK_LENGTH;
            kept = next;
            scan = next;
            scan_distance = 1 + FOLD_MARK_LENGTH;
        } else {
            scan = next + 1;
            scan_distance = distance + 1;
        }
    }
    if (kept != nullptr) {
        std::memmove(first + 1 + FOLD_MARK_LENGTH, kept, static_cast<std::size_t>(end - kept) + 1);
        std::memcpy(first + 1, FOLD_MARK, FOLD_MARK_LENGTH);
    }
    return text;
}

std::size_t control_character_length(const char *text)
{
    const auto first = static_cast<unsigned char>(text[0]);
    if ((first >= 0x01 && first <= 0x1F) || first == 0x7F)
        return 1;
    const auto second = static_cast<unsigned char>(text[1]);
    return first == 0xC2 && second >= 0x80 && second <= 0x9F ? 2 : 0;
}

void mask_control_characters(char *text)
{
    char *kept = text;
    while (*text != '\0') {
        const std::size_t control = control_character_length(text);
        if (control == 0) {
            *kept++ = *text++;
        } else {
            *kept++ = '?';
            text += control;
        }
    }
    *kept = '\0';
}
