// Randomized checks over millions of inputs, against independent reasoning
// rather than a second copy of the code: the MB text against the exact decimal
// expansion of the quotient rounded digit by digit, the path folding against
// invariants that any correct folding keeps and against its steps carried out
// one by one.

#include "frontend/display_path.h"
#include "frontend/megabytes_text.h"
#include "tests/reference_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

long iterations(long fallback)
{
    const char *configured = std::getenv("DIRSTAT_PROPERTY_ITERATIONS");
    return configured != nullptr ? std::atol(configured) : fallback;
}

std::string megabytes(ByteTotal bytes)
{
    char text[MEGABYTES_TEXT_SIZE];
    format_megabytes(bytes, text);
    return text;
}

TEST(Property, MegabytesMatchTheExactDecimalExpansion)
{
    std::mt19937_64 random(12345);
    const long count = iterations(2000000);
    for (long i = 0; i < count; ++i) {
        ByteTotal bytes = random() >> (random() % 64);
        switch (i % 5) {
        case 0: // near a half of the second decimal: 0.005 MB is 5,120 bytes
            bytes = (bytes % 4000000000000ull) / 5120 * 5120 + bytes % 3 - 1;
            break;
        case 1: // quotients that are exact in binary: 1,024,000 = 2^13 * 125
            bytes = bytes / 125 * 125;
            break;
        case 2: // totals past 64 bits
            bytes = (bytes << (random() % 65)) | random();
            break;
        default:
            break;
        }
        ASSERT_EQ(megabytes(bytes), expected_megabytes(bytes)) << static_cast<double>(bytes);
    }
}

std::size_t count_characters(const std::string &text)
{
    return characters(text).size();
}

// Paths of non-empty components, with or without a drive or a final separator.
std::string random_path(std::mt19937_64 &random)
{
    static const std::vector<std::string> pieces = {"a", "bc", "DEF", "Verzeichnis", "\xC3\xA4", "\xE2\x82\xAC",
                                                    "x", "..", "2019", "QUELLTEXTE", "\xF0\x9F\x98\x80", "\\"};
    std::string path = random() % 2 ? "C:" : "";
    const int components = static_cast<int>(random() % 30);
    for (int i = 0; i < components; ++i) {
        path += '/';
        const int length = 1 + static_cast<int>(random() % 3);
        for (int j = 0; j < length; ++j)
            path += pieces[random() % pieces.size()];
    }
    if (random() % 3 != 0)
        path += '/';
    return path;
}

TEST(Property, FoldingKeepsItsInvariants)
{
    std::mt19937_64 random(987);
    const long count = iterations(1000000);
    for (long i = 0; i < count; ++i) {
        const std::string path = random_path(random);
        const unsigned limit = static_cast<unsigned>(random() % 70);
        std::string buffer = path;
        const std::string shown = shorten_display_path(buffer.data(), limit);
        SCOPED_TRACE(path + " limit " + std::to_string(limit) + " -> " + shown);

        const std::size_t first = path.find('/');
        if (limit < 4 || first == std::string::npos || count_characters(path) <= limit) {
            ASSERT_EQ(shown, path);
            continue;
        }
        const std::string prefix = path.substr(0, first + 1);
        // The first fold point: the first separator more than four characters after the first one.
        std::size_t first_fold = path.find('/', first + 1);
        while (first_fold != std::string::npos && count_characters(path.substr(first, first_fold - first)) <= 4)
            first_fold = path.find('/', first_fold + 1);
        if (first_fold == std::string::npos) {
            ASSERT_EQ(shown, path) << "nothing may be folded";
            continue;
        }

        // Whole components replaced by one "..": the prefix, "..", then a suffix of the path from a separator
        // at or after the first fold point.
        ASSERT_EQ(shown.substr(0, first + 1), prefix);
        ASSERT_EQ(shown.substr(first + 1, 2), "..");
        const std::string tail = shown.substr(first + 3);
        ASSERT_FALSE(tail.empty());
        ASSERT_EQ(tail[0], '/');
        const std::size_t tail_start = path.size() - tail.size();
        ASSERT_EQ(path.substr(tail_start), tail);
        ASSERT_GE(tail_start, first_fold);

        if (count_characters(shown) > limit) {
            // Too long still: only when no separator is left to fold at.
            ASSERT_EQ(tail.find('/', 1), std::string::npos);
        } else if (tail_start > first_fold) {
            // Stops as soon as it fits: keeping one component more would not have fitted.
            const std::size_t previous = path.rfind('/', tail_start - 1);
            ASSERT_GT(count_characters(prefix + ".." + path.substr(previous)), limit);
        }

        // The last component survives when it fits after "..", unless it was gathered into the first fold.
        if (path.back() == '/' && path.size() >= 2) {
            const std::size_t before_last = path.rfind('/', path.size() - 2);
            if (before_last >= first_fold && count_characters(prefix + ".." + path.substr(before_last)) <= limit) {
                ASSERT_GE(tail.size(), path.size() - before_last);
            }
        }
    }
}

TEST(Property, FoldingMatchesTheStepsCarriedOutOneByOne)
{
    // Any bytes but the terminator: empty components, stray continuation bytes, separators in a row.
    static const char alphabet[] = "//ab.\xC3\xA4\x80\xE2\x82\xAC\xFF";
    std::mt19937_64 random(4242);
    const long count = iterations(1000000) / 4;
    for (long i = 0; i < count; ++i) {
        std::string path;
        const std::size_t length = random() % 90;
        for (std::size_t j = 0; j < length; ++j)
            path += alphabet[random() % (sizeof alphabet - 1)];
        const unsigned limit = static_cast<unsigned>(random() % 70);
        std::string buffer = path;
        ASSERT_EQ(std::string(shorten_display_path(buffer.data(), limit)), folded_step_by_step(path, limit))
            << path << " limit " << limit;
    }
}

} // namespace
