// The report goes out as it is held: UTF-8 with "\n" line ends.

#include "platform/standard_output.h"

#include <cerrno>
#include <cstdio>

int write_standard_output(const char *text, std::size_t length)
{
    errno = 0;
    if (std::fwrite(text, 1, length, stdout) == length)
        return 0;
    return errno != 0 ? errno : EIO;
}
