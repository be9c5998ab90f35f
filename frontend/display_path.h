#pragma once

// Shortens a path in place until it has at most limit characters, by folding
// whole components after the first separator into one "..", from the left,
// and gives back text. A limit below 4, a text without separator or a text
// that already fits stay unchanged; when nothing is left to fold the text may
// stay longer than the limit. Characters are counted as UTF-8: a lead byte
// with its continuation bytes is one character, and continuation bytes
// without a lead byte (invalid UTF-8) add nothing.
char *shorten_display_path(char *text, unsigned limit);

// Replaces control characters (0x01-0x1F and 0x7F) with '?', so that no name
// can break a line of the report or reach the terminal as an escape sequence.
void mask_control_characters(char *text);

// True for a control character that mask_control_characters replaces.
bool is_control_character(char byte);
