#pragma once
// The characters beyond ASCII that the report uses, as the program holds them:
// UTF-8, with plain "\n" line ends. write_standard_output turns both into what
// the platform's console or files expect (code page 850 and CR LF on Windows).

inline constexpr char CONSOLE_LIGHT_VERTICAL[] = "\u2502";
inline constexpr char CONSOLE_LIGHT_HORIZONTAL[] = "\u2500";
inline constexpr char CONSOLE_LIGHT_CROSS[] = "\u253C";
inline constexpr char CONSOLE_SMALL_U_UMLAUT[] = "\u00FC";
