#pragma once
// The characters beyond ASCII that the report uses, in the console's encoding
// (UTF-8 here). Line ends are plain "\n": the C library's text streams turn them
// into whatever the console expects.

inline constexpr char CONSOLE_LIGHT_VERTICAL[] = "\u2502";
inline constexpr char CONSOLE_LIGHT_HORIZONTAL[] = "\u2500";
inline constexpr char CONSOLE_LIGHT_CROSS[] = "\u253C";
inline constexpr char CONSOLE_SMALL_U_UMLAUT[] = "\u00FC";
