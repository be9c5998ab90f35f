#include "frontend/megabytes_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string megabytes(ByteTotal bytes)
{
    char text[MEGABYTES_TEXT_SIZE];
    format_megabytes(bytes, text);
    return text;
}

TEST(MegabytesText, RoundsInTwoStepsWithHalvesUp)
{
    const std::vector<std::pair<ByteTotal, std::string>> cases = {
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
        {578560, "0.56"}, // 0.565 exactly, but the double quotient lies below it at 0.56499999999999995
        {UINT64_MAX, "18014398509481.98"},
        // Totals past 64 bits, where 16 significant digits leave no decimals or drop whole digits.
        {3 * static_cast<ByteTotal>(INT64_MAX), "27021597764222.98"},
        {(static_cast<ByteTotal>(1) << 70) + 12345, "1152921504606847.00"},
        {static_cast<ByteTotal>(10000000000000000000ull) * 1000, "9765625000000000.00"},
        {~static_cast<ByteTotal>(0), "332306998946229000000000000000000.00"},
    };
    for (const auto &[bytes, shown] : cases)
        EXPECT_EQ(megabytes(bytes), shown) << static_cast<double>(bytes);
}

} // namespace
