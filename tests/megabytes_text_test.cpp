#include "frontend/megabytes_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string megabytes(std::uint64_t bytes)
{
    char text[MEGABYTES_TEXT_SIZE];
    format_megabytes(bytes, text);
    return text;
}

TEST(MegabytesText, RoundsInTwoStepsWithHalvesUp)
{
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0.00"},
        {1, "0.00"},
        {5119, "0.00"},  // 0.004999...
        {5120, "0.01"},  // 0.005 exactly
        {15360, "0.02"}, // 0.015: the double lies just below, 16 digits bring it back to the half
        {46080, "0.05"},
        {128000, "0.13"},
        {204800, "0.20"},
        {3788800, "3.70"},
        {1024000, "1.00"},
        {1023999, "1.00"},
        {4294967296, "4194.30"},  // 2^32 bytes: past any 32-bit total
        {5368709120, "5242.88"},  // a 5 GiB file
        {10239989760, "9999.99"}, // 9999.99 exactly
        {10239994880, "10000.00"}, // 9999.995: carries into a fifth integer digit
        {UINT64_MAX, "18014398509481.98"},
    };
    for (const auto &[bytes, shown] : cases)
        EXPECT_EQ(megabytes(bytes), shown) << bytes;
}

} // namespace
