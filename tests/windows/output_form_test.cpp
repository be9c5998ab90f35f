// The Windows process layer: the report's conversion on its way out, and the
// text conversions at the system calls.

#include "platform/standard_output.h"
#include "platform/windows/code_page_850.h"
#include "platform/windows/wide_text.h"
#include "tests/windows/capture_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>
#include <windows.h>

namespace {

std::string written(const std::string &text)
{
    return captured_output([&] { EXPECT_EQ(write_standard_output(text.data(), text.size()), 0); });
}

TEST(StandardOutput, RedirectedReportIsCodePage850WithCrLf)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"MB's  \xE2\x94\x82 x\n", "MB's  \xB3 x\r\n"},
        {"\xE2\x94\x80\xE2\x94\xBC ung\xC3\xBCltig", "\xC4\xC5 ung\x81ltig"},
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\xC3\xA9", "\x84\x94\x81\x8E\x99\x9A\xE1\x82"},
        // Characters code page 850 lacks: euro sign, CJK, an emoji (one '?' for its four bytes).
        {"\xE2\x82\xAC \xE6\x97\xA5 \xF0\x9F\x98\x80", "? ? ?"},
        // A lone surrogate carried from a name, and bytes that are no UTF-8.
        {"\xED\xA0\x80|\xFF|\xC3|", "?|?|?|"},
        {"", ""},
    };
    for (const auto &[text, bytes] : cases)
        EXPECT_EQ(written(text), bytes) << text;

    // Longer than one chunk of the conversion.
    std::string many_lines;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        many_lines += "\xE2\x94\x82\n";
        expected += "\xB3\r\n";
    }
    EXPECT_EQ(written(many_lines), expected);
}

// Pieces written one after another, as the report's rows come.
std::string written_in_pieces(const std::vector<std::string> &pieces)
{
    return captured_output([&] {
        for (const std::string &piece : pieces)
            EXPECT_EQ(write_standard_output(piece.data(), piece.size()), 0);
    });
}

TEST(StandardOutput, ACharacterCutBetweenPiecesGoesOutWhole)
{
    // Characters of two, three and four bytes, bytes that are no UTF-8, a line
    // end; cut in two at every byte, and written byte by byte.
    const std::string text = "a\xC3\xBC" "b\xE2\x94\x82" "c\xF0\x9F\x98\x80" "d\xC3|\xE2\x94|\xFF\n";
    const std::string whole = "a\x81" "b\xB3" "c?d?|??|?\r\n";
    EXPECT_EQ(written(text), whole);
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(written_in_pieces({text.substr(0, cut), text.substr(cut)}), whole) << cut;
    std::vector<std::string> bytes;
    for (const char byte : text)
        bytes.emplace_back(1, byte);
    EXPECT_EQ(written_in_pieces(bytes), whole);
}

TEST(StandardOutput, LineEndsAtEveryPlaceOfAChunk)
{
    // The conversion goes out in chunks of 4,096 units; CR LF takes two, so one
    // falls at a chunk's last unit, at the next chunk's first, and across them.
    for (std::size_t before = 4090; before <= 4100; ++before) {
        const std::string text = std::string(before, 'x') + "\n" + std::string(before, 'y') + "\n";
        EXPECT_EQ(written(text), std::string(before, 'x') + "\r\n" + std::string(before, 'y') + "\r\n") << before;
    }
}

TEST(CodePage850, EveryUpperByteAsAnIndependentTableHasIt)
{
    // The characters of the bytes 0x80 to 0xFF, generated with Python's codec:
    // [ord(bytes([b]).decode("cp850")) for b in range(0x80, 0x100)]
    constexpr char32_t upper_half[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 0x80
        0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 0x88
        0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 0x90
        0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, // 0x98
        0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // 0xA0
        0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // 0xA8
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, // 0xB0
        0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, // 0xB8
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, // 0xC0
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, // 0xC8
        0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, // 0xD0
        0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, // 0xD8
        0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, // 0xE0
        0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, // 0xE8
        0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, // 0xF0
        0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0, // 0xF8
    };
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte)
        EXPECT_EQ(static_cast<unsigned char>(code_page_850_byte(upper_half[byte - 0x80])), byte)
            << std::hex << "U+" << static_cast<unsigned>(upper_half[byte - 0x80]);
}

TEST(StandardOutput, FailuresGiveErrnoValues)
{
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    CloseHandle(read_end);
    const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);

    SetStdHandle(STD_OUTPUT_HANDLE, write_end);
    const int reader_gone = write_standard_output("x\n", 2);
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    const int no_output = write_standard_output("x\n", 2);
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(write_end);

    EXPECT_EQ(reader_gone, EPIPE);
    EXPECT_EQ(no_output, EBADF);
}

TEST(WideText, RoundTripsEveryName)
{
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {"ARBEIT", L"ARBEIT"},
        {"\xC3\x9C" "bergr\xC3\xB6\xC3\x9F" "e", L"\u00DCbergr\u00F6\u00DFe"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
        // Lone surrogates, which NTFS names may hold.
        {"a\xED\xA0\x80" "b\xED\xBF\xBF", std::wstring{L'a', 0xD800, L'b', 0xDFFF}},
    };
    for (const auto &[utf8, utf16] : cases) {
        wchar_t wide[64];
        const std::size_t length = utf8_to_utf16(utf8.data(), utf8.size(), wide, 64);
        EXPECT_EQ(std::wstring(wide, length), utf16) << utf8;
        char back[64];
        ASSERT_TRUE(utf16_to_utf8(utf16.data(), utf16.size(), back, sizeof back));
        EXPECT_EQ(std::string(back), utf8);
    }
}

TEST(WideText, MalformedInputAndShortRoom)
{
    const std::string malformed = "\xFF" "a\xC3" "b\xE0\x80\x80\xF4\x90\x80\x80";
    wchar_t wide[32];
    const std::size_t length = utf8_to_utf16(malformed.data(), malformed.size(), wide, 32);
    // Every byte that starts no well-formed sequence (overlong forms and values
    // past U+10FFFF included) is one U+FFFD.
    EXPECT_EQ(std::wstring(wide, length), L"\uFFFDa\uFFFDb\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");

    EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80", 4, wide, 1), 2u);
    EXPECT_EQ(utf8_to_utf16("abc", 3, wide, 3), 3u);
    EXPECT_EQ(utf8_to_utf16("abc", 3, wide, 2), 3u);
    char text[4];
    EXPECT_TRUE(utf16_to_utf8(L"abc", 3, text, 4));
    EXPECT_FALSE(utf16_to_utf8(L"abc", 3, text, 3));
    EXPECT_FALSE(utf16_to_utf8(L"\u00FC\u00FC", 2, text, 4));
}

} // namespace
