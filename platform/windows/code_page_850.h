#pragma once
// The console code page of the report's original form.

// The code page 850 byte of a character, or '?' for a character it lacks.
char code_page_850_byte(char32_t character);
