#include "frontend/progress_text.h"

#include "frontend/display_path.h"
#include "frontend/megabytes_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Past the counts, a path is shown only when this many characters of it fit.
constexpr std::size_t SMALLEST_PATH_ROOM = 8;
// In front of a path whose beginning is left out: its end tells where the walk is.
constexpr char CUT_MARK[] = "..";
constexpr std::size_t CUT_MARK_LENGTH = sizeof CUT_MARK - 1;

// The tail of text that has at most limit characters.
const char *last_characters(const char *text, std::size_t limit)
{
    std::size_t count = display_characters(text);
    for (; count > limit; --count) {
        ++text;
        while ((static_cast<unsigned char>(*text) & 0xC0) == 0x80)
            ++text;
    }
    return text;
}

} // namespace

std::size_t format_progress_text(char (&line)[PROGRESS_TEXT_SIZE], unsigned width, const WalkProgress &progress,
                                 char (&path)[PATH_BUFFER_SIZE])
{
    char megabytes[MEGABYTES_TEXT_SIZE];
    format_megabytes(progress.bytes, megabytes);
    const int written = std::snprintf(line, sizeof line, "%lld Verzeichnisse, %lld Dateien, %s MB  ",
                                      static_cast<long long>(progress.directories),
                                      static_cast<long long>(progress.entries), megabytes);
    const std::size_t most = width > 1 ? width - 1 : 0;
    std::size_t length = written > 0 ? static_cast<std::size_t>(written) : 0;
    if (length >= most)
        return most;
    const std::size_t room = most - length;
    if (room < SMALLEST_PATH_ROOM || path[0] == '\0')
        return length;
    mask_control_characters(path);
    const char *shown = path;
    if (display_characters(path) > room) {
        std::memcpy(line + length, CUT_MARK, CUT_MARK_LENGTH);
        length += CUT_MARK_LENGTH;
        shown = last_characters(path, room - CUT_MARK_LENGTH);
    }
    const std::size_t shown_length = std::strlen(shown);
    std::memcpy(line + length, shown, shown_length);
    return length + shown_length;
}
