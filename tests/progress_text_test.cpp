// The line that shows how far the walk has got: what it says, and that it fits the terminal.

#include "frontend/display_path.h"
#include "frontend/progress_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string progress_text(unsigned width, const std::string &path)
{
    static char line[PROGRESS_TEXT_SIZE];
    static char walked[PATH_BUFFER_SIZE];
    std::strcpy(walked, path.c_str());
    const WalkProgress progress{1234, 56789, 3 * 1024000 + 5120};
    return std::string(line, format_progress_text(line, width, progress, walked));
}

TEST(ProgressText, CountsThenPathFoldedToTheWidth)
{
    const std::string counts = "1234 Verzeichnisse, 56789 Dateien, 3.01 MB  ";
    const struct {
        unsigned width;
        std::string path;
        std::string expected;
    } cases[] = {
        {80, "/home/anna/", counts + "/home/anna/"},
        // The end of a long path tells where the walk is.
        {60, "/home/anna/projekte/dirstat/build/", counts + "..irstat/build/"},
        // Characters, not bytes: each "ü" is one.
        {56, "/home/ümläüte/üüüü/", counts + "..üte/üüüü/"},
        // No name reaches the terminal as an escape sequence.
        {80, "/tmp/\x1b[2J/", counts + "/tmp/?[2J/"},
        // Too narrow for a useful piece of path: the counts alone, cut to fit.
        {50, "/home/anna/", counts},
        {20, "/home/anna/", counts.substr(0, 19)},
        {0, "/home/anna/", ""},
        // The line before the walk has offered a path.
        {80, "", counts},
    };
    for (const auto &[width, path, expected] : cases) {
        const std::string text = progress_text(width, path);
        EXPECT_EQ(text, expected) << width << " " << path;
        EXPECT_LT(display_characters(text.c_str()), width > 0 ? width : 1) << width << " " << path;
    }
}

} // namespace
