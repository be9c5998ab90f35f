#pragma once

#include <cstddef>

// Shortens a path in place until it has at most limit characters, by folding
// whole components after the first separator into one "..", from the left,
// and gives back text. A limit below 4, a text without separator or a text
// that already fits stay unchanged; when nothing is left to fold the text may
// stay longer than the limit. Characters are counted as UTF-8: a lead byte
// with its continuation bytes is one character, and continuation bytes
// without a lead byte (invalid UTF-8) add nothing.
char *shorten_display_path(char *text, unsigned limit);

// The number of characters of text, counted as shorten_display_path counts them.
std::size_t display_characters(const char *text);

// Replaces each control character (C0: 0x01-0x1F, DEL: 0x7F, C1: U+0080-U+009F,
// the UTF-8 pairs C2 80-C2 9F) with one '?', so that no name can break a line of
// the report or reach the terminal as an escape sequence; the number of
// characters stays the same.
void mask_control_characters(char *text);

// The length in bytes of the control character that text starts with, 0 when
// it starts with none.
std::size_t control_character_length(const char *text);
