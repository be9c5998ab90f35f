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

// Whether the text has at most limit characters; reads no further than it must.
bool fits(const char *begin, const char *end, std::size_t limit)
{
    std::size_t count = 0;
    for (; begin != end; ++begin)
        if (starts_character(*begin) && ++count > limit)
            return false;
    return true;
}

// The first separator a fold may end at: more than LARGEST_UNFOLDED_DISTANCE
// characters after the first separator, which counts as one; nullptr if none.
const char *first_fold_point(const char *first, const char *end)
{
    const char *scan = first;
    for (std::size_t distance = 0; scan != end && distance <= LARGEST_UNFOLDED_DISTANCE; ++scan)
        distance += starts_character(*scan) ? 1 : 0;
    return static_cast<const char *>(std::memchr(scan, PATH_SEPARATOR, static_cast<std::size_t>(end - scan)));
}

// After a fold, the next may end at any separator but the one right behind
// its own (with no character between): up to that one, only the first
// separator, the fold mark and the fold's separator lie between, no more than
// LARGEST_UNFOLDED_DISTANCE characters. So in a run of separators fold points
// take turns, from the run's start or from the first fold point.
bool is_fold_point(const char *separator, const char *first_fold)
{
    bool fold_point = true;
    for (const char *scan = separator; scan != first_fold;) {
        --scan;
        if (*scan == PATH_SEPARATOR)
            fold_point = !fold_point;
        else if (starts_character(*scan))
            break;
    }
    return fold_point;
}

const char *previous_separator(const char *separator)
{
    while (*--separator != PATH_SEPARATOR) {
    }
    return separator;
}

// Where the folds end: the first fold point that leaves at most room characters
// from it to the end, or the last fold point when none does. The text is
// looked at from its end, no further back than the room reaches, so a long path
// costs no more than a short one.
const char *last_fold(const char *first_fold, const char *end, std::size_t room)
{
    const char *fitting = nullptr;
    std::size_t rest = 0;
    for (const char *scan = end; scan != first_fold;) {
        --scan;
        rest += starts_character(*scan) ? 1 : 0;
        if (rest > room)
            break;
        if (*scan == PATH_SEPARATOR)
            fitting = scan;
    }
    const char *const candidate = fitting != nullptr ? fitting : previous_separator(end);
    if (is_fold_point(candidate, first_fold))
        return candidate;
    // The separator after one that is no fold point is one.
    if (fitting != nullptr) {
        const auto *next = static_cast<const char *>(
            std::memchr(fitting + 1, PATH_SEPARATOR, static_cast<std::size_t>(end - fitting - 1)));
        if (next != nullptr)
            return next;
    }
    return previous_separator(candidate);
}

} // namespace

std::size_t display_characters(const char *text)
{
    return count_characters(text, text + std::strlen(text));
}

char *shorten_display_path(char *text, unsigned limit)
{
    if (limit < SMALLEST_LIMIT)
        return text;
    char *const first = std::strchr(text, PATH_SEPARATOR);
    if (first == nullptr)
        return text;
    const char *const end = first + std::strlen(first);
    if (fits(text, end, limit))
        return text;
    const char *const first_fold = first_fold_point(first, end);
    if (first_fold == nullptr)
        return text;
    // The shortened text is everything up to the first separator, the fold
    // mark, and everything from where the folds end on.
    const std::size_t in_front = count_characters(text, first + 1) + FOLD_MARK_LENGTH;
    const char *const kept = last_fold(first_fold, end, limit > in_front ? limit - in_front : 0);
    std::memmove(first + 1 + FOLD_MARK_LENGTH, kept, static_cast<std::size_t>(end - kept) + 1);
    std::memcpy(first + 1, FOLD_MARK, FOLD_MARK_LENGTH);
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
