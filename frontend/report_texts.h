#pragma once
// Every fixed text of the report and the constants of its layout.

#include "dirstat_version.h"
#include "frontend/fixed_text.h"
#include "platform/console_charset.h"

#include <cinttypes>

// Paths longer than this many characters are shortened for the path column.
inline constexpr unsigned DISPLAY_PATH_LIMIT = 55;

// One "MB" of the report: 1,000 KiB.
inline constexpr double BYTES_PER_MB = 1024000.0;

inline constexpr auto BANNER = text("\nCopyright (C) 2026 Die dirstat-Entwickler\n"
                                    "KALVORIN - Verzeichnis Statistik\n"
                                    "Version ") +
                               text(DIRSTAT_VERSION);

inline constexpr auto SEPARATOR_BODY = repeat<11>(CONSOLE_LIGHT_HORIZONTAL) + text(CONSOLE_LIGHT_CROSS) +
                                       repeat<9>(CONSOLE_LIGHT_HORIZONTAL) + text(CONSOLE_LIGHT_CROSS) +
                                       repeat<57>(CONSOLE_LIGHT_HORIZONTAL);

inline constexpr auto TABLE_HEADER = text("\n\n\n     MB's  ") + text(CONSOLE_LIGHT_VERTICAL) + text(" Dateien ") +
                                     text(CONSOLE_LIGHT_VERTICAL) + text(" Verzeichnis\n") + SEPARATOR_BODY;

// Arguments: the MB value as text, the entry count, the display path.
inline constexpr auto ROW_FORMAT = text("\n%10s ") + text(CONSOLE_LIGHT_VERTICAL) + text("%8" PRId64 " ") +
                                   text(CONSOLE_LIGHT_VERTICAL) + text(" %s");

// The directory's full path stands between these two.
inline constexpr auto INVALID_DIRECTORY_OPENING = text("\n\n\nDas Verzeichnis <");
inline constexpr auto INVALID_DIRECTORY_CLOSING = text("> ist ung") + text(CONSOLE_SMALL_U_UMLAUT) + text("ltig.");

inline constexpr auto CLOSING_SEPARATOR = text("\n") + SEPARATOR_BODY;

// Argument: the number of entries in all searched directories.
inline constexpr auto TOTAL_LINE_FORMAT = text("\n           ") + text(CONSOLE_LIGHT_VERTICAL) +
                                          text("%8" PRId64 " ") + text(CONSOLE_LIGHT_VERTICAL) + text("\n");
