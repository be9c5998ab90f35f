// The program's entry on Windows. The command line arrives in UTF-16, so that
// any name can be given; the program takes it in UTF-8.

#include "frontend/dirstat_entry.h"
#include "platform/path_form.h"
#include "platform/windows/wide_text.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>

int wmain(int argc, wchar_t **argv)
{
    auto **arguments = new (std::nothrow) char *[static_cast<std::size_t>(argc) + 1];
    if (arguments == nullptr) {
        std::fputs("dirstat: out of memory\n", stderr);
        return 1;
    }
    for (int i = 0; i < argc; ++i) {
        const std::size_t length = std::wcslen(argv[i]);
        const std::size_t room = UTF8_BYTES_PER_UTF16_UNIT * length + 1;
        arguments[i] = new (std::nothrow) char[room];
        if (arguments[i] == nullptr) {
            std::fputs("dirstat: out of memory\n", stderr);
            return 1;
        }
        utf16_to_utf8(argv[i], length, arguments[i], room);
    }
    arguments[argc] = nullptr;
    return run_dirstat(argc, arguments);
}
