// The whole report, byte for byte, for trees held by the fake listing layer.

#include "frontend/dirstat_entry.h"
#include "tests/fake_platform.h"
#include "tree/walk_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The bars fall after 11 and 9 columns, matching the ten-character MB field with its blank and the
// count field in the rows below.
const std::string SEPARATOR = "───────────┼─────────┼─────────────────────────────────────────────────────────";
// Ends without a newline because each row and each message brings its own leading one, so expected
// tables are built by plain concatenation.
const std::string HEADER = "\n\n\n     MB's  │ Dateien │ Verzeichnis\n" + SEPARATOR;
const std::string BANNER_TITLE = "KALVORIN - Verzeichnis Statistik\n";

// The end of a table, where total is the sum of the count column over all rows shown. closing(14)
// puts 14 right-aligned in eight places after an empty MB column.
std::string closing(int total)
{
    char line[64];
    std::snprintf(line, sizeof line, "\n           │%8d │\n", total);
    return "\n" + SEPARATOR + line;
}

// The message that stands where a directory's row would have been. It starts with three newlines,
// as the header does, and adds nothing to the total.
std::string invalid(const std::string &path)
{
    return "\n\n\nDas Verzeichnis <" + path + "> ist ungültig.";
}

// One run's output, cut at the first run of three newlines, which is where HEADER begins.
struct Report {
    std::string banner;
    std::string table; // from the header on
    int status;
};

// Runs the program in this process with the given arguments after a program name, and captures
// what it writes to standard output.
Report run(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "dirstat");
    // The pointers refer into the strings of arguments, so the program name has to be inserted
    // first: a later insertion could move the strings.
    std::vector<const char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(argument.c_str());
    // The count is a global that outlives a run. Tests that call run several times would otherwise
    // see the earlier totals added to the closing line.
    total_entries = 0;
    testing::internal::CaptureStdout();
    const int status = run_dirstat(static_cast<int>(argv.size()), argv.data());
    const std::string output = testing::internal::GetCapturedStdout();
    const std::size_t header = output.find("\n\n\n");
    // Without a header the whole output becomes the banner and the table stays empty, so the
    // comparison fails with a readable difference; substr at npos would throw instead.
    return {output.substr(0, header), header == std::string::npos ? "" : output.substr(header), status};
}

class ReportWalk : public testing::Test {
protected:
    void SetUp() override { fake_reset(); }
    // Checked after each test on top of its report, so a search left open or overlapping another
    // fails a test even when the text is right.
    void TearDown() override
    {
        EXPECT_EQ(fake_overlapping_searches(), 0);
        EXPECT_EQ(fake_open_searches(), 0);
    }
};

// Sizes include everything below a directory, counts only its own entries. BRIEFE has 204,800
// bytes, which is 0.20, and 3 files plus 2 dot entries give 5. ARBEIT has 1.50 of its own plus
// 0.20 and 2.00, giving 3.70, but counts just its 6 entries. The total is 5 + 3 + 6 = 14.
TEST_F(ReportWalk, WorkedExampleExactly)
{
    fake_add_directory("C:/ARBEIT/", with_dot_entries({fake_directory("BRIEFE"), fake_directory("BILDER"),
                                                        fake_file("A.TXT", 1024000), fake_file("B.TXT", 512000)}));
    fake_add_directory("C:/ARBEIT/BRIEFE/", with_dot_entries({fake_file("1.TXT", 100000), fake_file("2.TXT", 100000),
                                                               fake_file("3.TXT", 4800)}));
    fake_add_directory("C:/ARBEIT/BILDER/", with_dot_entries({fake_file("FOTO.BMP", 2048000)}));

    const Report report = run({"C:/ARBEIT"});

    EXPECT_EQ(report.banner.substr(0, 1), "\n");
    EXPECT_NE(report.banner.find(BANNER_TITLE), std::string::npos);
    EXPECT_EQ(report.banner.substr(report.banner.size() - 4), " 1.3");
    EXPECT_EQ(report.table, "\n\n\n     MB's  │ Dateien │ Verzeichnis\n"
                            "───────────┼─────────┼─────────────────────────────────────────────────────────\n"
                            "      0.20 │       5 │ C:/ARBEIT/BRIEFE/\n"
                            "      2.00 │       3 │ C:/ARBEIT/BILDER/\n"
                            "      3.70 │       6 │ C:/ARBEIT/\n"
                            "───────────┼─────────┼─────────────────────────────────────────────────────────\n"
                            "           │      14 │\n");
    EXPECT_EQ(report.status, 0);
}

TEST_F(ReportWalk, WhatIsWalkedAndWhatIsOnlyCounted)
{
    fake_add_directory("/T/", with_dot_entries({
                                  fake_directory("UNLESBAR"),                        // cannot be searched
                                  fake_directory(".cache"),                          // counted, never walked
                                  fake_directory("ODD", FILE_DIRECTORY | 0x40),      // a further bit: not walked
                                  fake_directory("HIDDEN", FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM |
                                                               FILE_READONLY | FILE_ARCHIVED), // walked
                                  fake_file(".profile", 2048000, FILE_HIDDEN),
                                  fake_directory("EMPTY"),
                              }));
    // The large files are bait: entering .cache or ODD would add a row and raise the size of /T/
    // by about 976 MB. As expected below, /T/ has 2.00 from .profile and 1.00 from HIDDEN, and all
    // six names plus two dot entries count, 8 in all.
    fake_add_directory("/T/.cache/", with_dot_entries({fake_file("BIG", 999999999)}));
    fake_add_directory("/T/ODD/", with_dot_entries({fake_file("BIG", 999999999)}));
    fake_add_directory("/T/HIDDEN/", with_dot_entries({fake_file("X", 1024000)}));
    fake_add_directory("/T/EMPTY/", with_dot_entries({}));

    const Report report = run({"/T/"});

    EXPECT_EQ(report.table, HEADER + invalid("/T/UNLESBAR/") +
                                "\n      1.00 │       3 │ /T/HIDDEN/"
                                "\n      0.00 │       2 │ /T/EMPTY/"
                                "\n      3.00 │       8 │ /T/" +
                                closing(13));
}

// A listing that cannot be read to its end is no listing: what it gave before
// the error is neither shown, nor walked, nor added to its parent.
TEST_F(ReportWalk, ListingThatFailsPartWayCannotBeSearched)
{
    fake_add_directory("/T/", with_dot_entries({fake_directory("PART"), fake_file("f", 1024000)}));
    fake_add_directory("/T/PART/", with_dot_entries({fake_directory("SUB"), fake_file("big", 2048000),
                                                      fake_file("more", 1)}));
    fake_add_directory("/T/PART/SUB/", with_dot_entries({fake_file("x", 5)}));
    fake_fail_listing("/T/PART/", 4, ERROR_READ_FAULT);

    // PART itself still counts as an entry of /T/, so the row shows 4 entries and only the 1.00 of
    // f.
    const Report below = run({"/T"});
    EXPECT_EQ(below.table, HEADER + invalid("/T/PART/") + "\n      1.00 │       4 │ /T/" + closing(4));
    EXPECT_EQ(below.status, 0);

    // Now the start directory fails too, after PART may already have been delivered. Nothing below
    // it may be reported, so its message stands alone and the total is 0.
    fake_fail_listing("/T/", 3, ERROR_READ_FAULT);
    EXPECT_EQ(run({"/T"}).table, HEADER + invalid("/T/") + closing(0));
}

// The dot entries are counted only where the listing delivers them; nothing is added or subtracted
// for a root that has none.
TEST_F(ReportWalk, RootWithoutDotEntriesCountsExactlyItsEntries)
{
    fake_add_directory("/", {fake_file("a", 512000), fake_directory("sub")});
    fake_add_directory("/sub/", {fake_file("b", 512000)});

    EXPECT_EQ(run({"/"}).table, HEADER +
                                    "\n      0.50 │       1 │ /sub/"
                                    "\n      1.00 │       2 │ /" +
                                    closing(3));
}

TEST_F(ReportWalk, StartDirectoryThatCannotBeSearched)
{
    fake_add_directory("/LEER/", {});
    // Each argument with the path shown for it. A final separator is added except to the empty
    // argument, and even an unusable start ends with status 0 and a total of 0.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/LEER", "/LEER/"},       // delivers no entry at all
        {"/FEHLT", "/FEHLT/"},     // does not exist
        {"", ""},                  // names no directory
        {"A\x1B[2J", "A?[2J/"},    // control characters never reach the terminal
    };
    for (const auto &[argument, shown] : cases) {
        const Report report = run({argument});
        EXPECT_EQ(report.table, HEADER + invalid(shown) + closing(0)) << argument;
        EXPECT_EQ(report.status, 0);
    }
}

TEST_F(ReportWalk, DefaultStartPathIsTheCurrentDirectory)
{
    // The three candidates hold 2, 1 and 3 entries, so the count as well as the path tells which
    // one was walked.
    fake_add_directory("/PROJEKTE/ALT/", with_dot_entries({}));
    fake_add_directory("/", {fake_file("f", 0)});
    fake_add_directory("./", with_dot_entries({fake_file("f", 0)}));
    const std::string alt = HEADER + "\n      0.00 │       2 │ /PROJEKTE/ALT/" + closing(2);

    fake_set_current_directory("PROJEKTE/ALT");
    EXPECT_EQ(run({}).table, alt);
    EXPECT_EQ(run({"EINS", "ZWEI"}).table, alt); // two arguments are ignored

    fake_set_current_directory("");
    EXPECT_EQ(run({}).table, HEADER + "\n      0.00 │       1 │ /" + closing(1));

    // With no current directory to ask for, the walk falls back to the relative path ./ and shows
    // it that way.
    fake_remove_current_directory();
    EXPECT_EQ(run({}).table, HEADER + "\n      0.00 │       3 │ ./" + closing(3));
}

TEST_F(ReportWalk, PathsPastThePathLimitAreReportedWhole)
{
    // A chain of 'd' directories whose paths, "/" + "d/" * n, cross the limit of 4092 characters.
    std::string path = "/";
    int depth = 0;
    // A path of n levels has 1 + 2n characters. The last one added has n = 2045 and 4,091
    // characters; the loop then leaves path at 4,093, one past the limit, after 2,046 rounds.
    for (; path.size() <= 4092; ++depth) {
        fake_add_directory(path, with_dot_entries({fake_directory("d"), fake_file("f", 1024)}));
        path += "d/";
    }
    fake_add_directory(path, with_dot_entries({})); // exists, but its path is too long to search

    const Report report = run({"/"});

    EXPECT_NE(report.table.find(invalid(path)), std::string::npos);
    // The first message in the table is the one for the full path, so no shorter or folded path
    // was reported before it.
    EXPECT_EQ(report.table.find(invalid(path)), report.table.find("\n\n\nDas"));
    // Rows, unlike messages, fold a long path: the middle directories collapse into "..".
    EXPECT_NE(report.table.find("\n      0.00 │       4 │ /../d/d/"), std::string::npos);
    ASSERT_EQ(depth, 2046);
    // 2046 files of 1,024 bytes.
    const std::string last_row = "\n      2.05 │       4 │ /" + closing(4 * depth);
    // 2,046 × 1,024 bytes are 2,095,104, or 2.046 MB, shown as 2.05. Only the end is compared,
    // since the table has thousands of rows.
    EXPECT_EQ(report.table.substr(report.table.size() - last_row.size()), last_row);

    // An argument that is too long is reported in full too, with its final separator.
    const std::string too_long(4092, 'x');
    EXPECT_EQ(run({too_long}).table, HEADER + invalid(too_long + "/") + closing(0));
}

// Only the shown text changes: the directories are still found by their raw names. A two-byte
// control character gives one question mark, in rows and messages alike. The literals are split
// before "2J" because the 2 would otherwise be read as part of the hexadecimal escape.
TEST_F(ReportWalk, ControlCharactersInNamesShowAsQuestionMarks)
{
    // U+009B is a one-character escape sequence for many terminals, as ESC [ is.
    fake_add_directory("/T/", with_dot_entries({fake_directory("zeile\nneu"), fake_directory("weg\t"),
                                                fake_directory("csi\xC2\x9B" "2J"), fake_directory("c1\xC2\x85")}));
    fake_add_directory("/T/zeile\nneu/", with_dot_entries({}));
    fake_add_directory("/T/csi\xC2\x9B" "2J/", with_dot_entries({}));

    EXPECT_EQ(run({"/T"}).table, HEADER +
                                     "\n      0.00 │       2 │ /T/zeile?neu/" + invalid("/T/weg?/") +
                                     "\n      0.00 │       2 │ /T/csi?2J/" + invalid("/T/c1?/") +
                                     "\n      0.00 │       6 │ /T/" + closing(10));
}

TEST_F(ReportWalk, TotalsPast64BitsAddUpExactly)
{
    // Three files of 2^63 - 1 bytes, as sparse files on a 64-bit file system may be.
    constexpr ULONGLONG LARGEST = 0x7FFFFFFFFFFFFFFFull;
    // A's two files make 2^64 - 2 bytes, which just fits in 64 bits; adding c in the parent goes
    // past it. Sizes wider than the ten-character field push the bar to the right rather than
    // being cut.
    fake_add_directory("/T/", with_dot_entries({fake_directory("A"), fake_file("c", LARGEST)}));
    fake_add_directory("/T/A/", with_dot_entries({fake_file("a", LARGEST), fake_file("b", LARGEST)}));

    EXPECT_EQ(run({"/T"}).table, HEADER +
                                     "\n18014398509481.98 │       4 │ /T/A/"
                                     "\n27021597764222.98 │       4 │ /T/" +
                                     closing(8));
}

} // namespace
