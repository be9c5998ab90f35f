// libFuzzer target: the MB text and the path folding against the independent
// references. Input: 8 bytes of byte count, 1 byte of limit, then the path.

#include "frontend/display_path.h"
#include "frontend/megabytes_text.h"
#include "tests/reference_report.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr std::size_t header = sizeof(std::uint64_t) + 1;
    if (size < header)
        return 0;
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, data, sizeof bytes);
    char text[MEGABYTES_TEXT_SIZE];
    format_megabytes(bytes, text);
    if (expected_megabytes(bytes) != text)
        std::abort();

    const unsigned limit = data[sizeof bytes] % 80;
    std::string path(reinterpret_cast<const char *>(data + header), size - header);
    path.resize(std::strlen(path.c_str()));
    std::string buffer = path;
    if (folded_step_by_step(path, limit) != shorten_display_path(buffer.data(), limit))
        std::abort();
    return 0;
}
