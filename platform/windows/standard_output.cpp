// The report on Windows: into a file or a pipe it goes as code page 850 with
// CR LF line ends, the bytes of its original form whatever the machine's code
// pages; into a console window as Unicode, so that every character shows right
// whatever the console's code page. The report comes in pieces that may end
// inside a character (rows held back for their turn are cut where their
// chunks end): such a character's first bytes wait for the next piece.

#include "platform/standard_output.h"

#include "platform/windows/code_page_850.h"
#include "platform/windows/wide_text.h"

#include <cerrno>
#include <cstring>
#include <windows.h>

namespace {

constexpr std::size_t CHUNK_UNITS = 4096;
constexpr std::size_t MOST_BYTES_PER_CHARACTER = 4;
// The most units one character takes: CR LF, or a surrogate pair.
constexpr std::size_t MOST_UNITS_PER_CHARACTER = 2;

int errno_for(DWORD error)
{
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    default:
        return EIO;
    }
}

BOOL write_file_once(HANDLE out, const char *bytes, DWORD length, DWORD *written)
{
    return WriteFile(out, bytes, length, written, nullptr);
}

BOOL write_console_once(HANDLE out, const wchar_t *units, DWORD length, DWORD *written)
{
    return WriteConsoleW(out, units, length, written, nullptr);
}

// Writes all of units through write_once, which may take fewer than it is given.
template <typename Unit, BOOL (*write_once)(HANDLE, const Unit *, DWORD, DWORD *)>
int write_all(HANDLE out, const Unit *units, std::size_t length)
{
    while (length > 0) {
        DWORD written = 0;
        if (!write_once(out, units, static_cast<DWORD>(length), &written))
            return errno_for(GetLastError());
        if (written == 0)
            return EIO;
        units += written;
        length -= written;
    }
    return 0;
}

std::size_t encode_code_page_850(char32_t character, char *bytes)
{
    bytes[0] = code_page_850_byte(character);
    return 1;
}

std::size_t encode_utf16(char32_t character, wchar_t *units)
{
    if (character >= 0x10000) {
        units[0] = static_cast<wchar_t>(0xD800 + ((character - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + ((character - 0x10000) & 0x3FF));
        return 2;
    }
    // A lone surrogate carried in a name cannot be shown.
    const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
    units[0] = static_cast<wchar_t>(surrogate ? REPLACEMENT_CHARACTER : character);
    return 1;
}

// Converts text character by character with encode, "\n" becoming CR LF, and
// hands the result to write in chunks.
template <typename Unit>
int convert_and_write(HANDLE out, const char *text, std::size_t length,
                      std::size_t (*encode)(char32_t, Unit *), int (*write)(HANDLE, const Unit *, std::size_t))
{
    Unit chunk[CHUNK_UNITS];
    std::size_t used = 0;
    const char *const end = text + length;
    while (text != end) {
        if (used + MOST_UNITS_PER_CHARACTER > CHUNK_UNITS) {
            if (const int error = write(out, chunk, used))
                return error;
            used = 0;
        }
        const char32_t character = decode_utf8(text, end);
        if (character == U'\n') {
            chunk[used++] = '\r';
            chunk[used++] = '\n';
        } else {
            used += encode(character, chunk + used);
        }
    }
    return used > 0 ? write(out, chunk, used) : 0;
}

// Asked once per handle rather than for each of the many small pieces of the report.
bool is_console(HANDLE out)
{
    static HANDLE asked = nullptr;
    static bool console = false;
    if (out != asked) {
        DWORD mode = 0;
        console = GetConsoleMode(out, &mode) != 0;
        asked = out;
    }
    return console;
}

// The first bytes of a character that the last piece ended inside.
char carried[MOST_BYTES_PER_CHARACTER];
std::size_t carried_length = 0;

// How many bytes at the end of text[0, length) begin a character that goes on past it.
std::size_t unfinished_tail(const char *text, std::size_t length)
{
    for (std::size_t back = 1; back < MOST_BYTES_PER_CHARACTER && back <= length; ++back) {
        const char byte = text[length - back];
        if (!is_utf8_continuation(byte))
            return utf8_sequence_length(byte) > back ? back : 0;
    }
    return 0;
}

// Text in the form the handle takes.
int write_converted(HANDLE out, const char *text, std::size_t length)
{
    if (is_console(out))
        return convert_and_write<wchar_t>(out, text, length, encode_utf16, write_all<wchar_t, write_console_once>);
    return convert_and_write<char>(out, text, length, encode_code_page_850, write_all<char, write_file_once>);
}

} // namespace

int write_standard_output(const char *text, std::size_t length)
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return EBADF;
    if (carried_length > 0) {
        // Finished with this piece's first bytes; or, where they do not go on with it, written as it is.
        const std::size_t needed = utf8_sequence_length(carried[0]);
        while (carried_length < needed && length > 0 && is_utf8_continuation(*text)) {
            carried[carried_length++] = *text++;
            --length;
        }
        if (carried_length < needed && length == 0)
            return 0;
        const std::size_t joined = carried_length;
        carried_length = 0;
        if (const int error = write_converted(out, carried, joined))
            return error;
    }
    carried_length = unfinished_tail(text, length);
    std::memcpy(carried, text + length - carried_length, carried_length);
    return write_converted(out, text, length - carried_length);
}
