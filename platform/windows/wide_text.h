#pragma once
// UTF-8 inside the program, UTF-16 at the system calls. NTFS names need not be
// valid UTF-16 (a lone surrogate is allowed), so such a unit is carried through
// as the three-byte form of its value: every name listed can be searched again.

#include <cstddef>

// The bytes of the UTF-8 sequence that lead starts (1 to 4), or 0 when it
// starts none (a continuation byte, or one never used in UTF-8).
std::size_t utf8_sequence_length(char lead);
bool is_utf8_continuation(char byte);

// Decodes the character at text (before end) and moves text past it. A byte that
// starts no well-formed sequence gives U+FFFD and is passed on its own.
char32_t decode_utf8(const char *&text, const char *end);

// Writes the UTF-16 form of text[0, length) to wide, at most room units; gives
// the number of units written, or room + 1 when they do not fit.
std::size_t utf8_to_utf16(const char *text, std::size_t length, wchar_t *wide, std::size_t room);

// Writes the UTF-8 form of wide[0, length) and a terminator to text, at most room
// bytes in all; false when they do not fit.
bool utf16_to_utf8(const wchar_t *wide, std::size_t length, char *text, std::size_t room);

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
