// The whole report in its original form, byte for byte as a redirected report
// holds it: drive letters and backslashes, code page 850, CR LF line ends.

#include "frontend/dirstat_entry.h"
#include "tests/fake_platform.h"
#include "tests/windows/capture_output.h"
#include "tree/walk_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The report's characters in code page 850, and its line ends, written out by
// hand so that the expected bytes do not come from the program's own table.
std::string original_form(const std::string &utf8)
{
    // Characters outside these five pairs pass through as their UTF-8 bytes, so text with others,
    // such as the shown paths, has to come already in code page 850.
    const std::vector<std::pair<std::string, std::string>> bytes = {
        {"│", "\xB3"}, {"─", "\xC4"}, {"┼", "\xC5"}, {"ü", "\x81"}, {"\n", "\r\n"}};
    std::string result;
    // The header advances nothing: a match skips the whole UTF-8 character (three bytes for "│"),
    // anything else one byte. A match cannot begin inside another character, since UTF-8 lead and
    // continuation bytes differ.
    for (std::size_t i = 0; i < utf8.size();) {
        bool replaced = false;
        for (const auto &[character, byte] : bytes) {
            if (utf8.compare(i, character.size(), character) == 0) {
                result += byte;
                i += character.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            result += utf8[i++];
    }
    return result;
}

// Ends without a line end, because row(), invalid() and closing() each bring their own in front.
// The three line ends at the start are the mark table_for() cuts at.
const std::string HEADER = original_form("\n\n\n     MB's  │ Dateien │ Verzeichnis\n"
                                         "───────────┼─────────┼─────────────────────────────────────────────────────────");

std::string closing(int total)
{
    // Room is counted in UTF-8 bytes, before the conversion: each "│" takes three here and one in
    // the result.
    char line[64];
    std::snprintf(line, sizeof line, "\n           │%8d │\n", total);
    return original_form("\n───────────┼─────────┼─────────────────────────────────────────────────────────" +
                         std::string(line));
}

// The path is appended after the conversion and is compared as given, so callers pass it folded
// and in code page 850.
std::string row(const char *megabytes, int entries, const std::string &shown_path)
{
    char line[64];
    std::snprintf(line, sizeof line, "\n%10s │%8d │ ", megabytes, entries);
    return original_form(line) + shown_path;
}

// Starts with three line ends, which leaves two blank lines between the message and whatever
// precedes it, be it the header or a row.
std::string invalid(const std::string &shown_path)
{
    return original_form("\n\n\nDas Verzeichnis <") + shown_path + original_form("> ist ungültig.");
}

std::string report_for(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "dirstat.exe");
    // Holds pointers into the strings of arguments, so it is filled after the program name is
    // inserted, and arguments must not change until the run is over.
    std::vector<const char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(argument.c_str());
    // The count outlives a run. Without the reset, a test that makes several reports would find
    // the entries of earlier ones in the closing line.
    total_entries = 0;
    // The exit value is 0 for a start directory that cannot be searched as well; such a failure
    // shows in the report's text alone.
    return captured_output([&] { EXPECT_EQ(run_dirstat(static_cast<int>(argv.size()), argv.data()), 0); });
}

// The report from the table header on.
std::string table_for(std::vector<std::string> arguments)
{
    const std::string report = report_for(std::move(arguments));
    // If the mark is missing, find() gives npos and min() turns it into the report's length. The
    // result is then an empty string and a failed comparison, where substr(npos) would throw.
    return report.substr(std::min(report.find("\r\n\r\n\r\n"), report.size()));
}

class OriginalForm : public testing::Test {
protected:
    void SetUp() override { fake_reset(); }
    void TearDown() override
    {
        // Checked after each test: searches must not overlap, and none may be left open when the
        // report is done.
        EXPECT_EQ(fake_overlapping_searches(), 0);
        EXPECT_EQ(fake_open_searches(), 0);
    }
};

TEST_F(OriginalForm, WorkedExampleByteForByte)
{
    // Sizes add up through the tree, entry counts do not. BRIEFE has 204,800 bytes, shown as 0.20
    // at 1,024,000 bytes to the MB, and BILDER 2.00; ARBEIT adds its own 1,536,000 bytes (1.50)
    // and shows 3.70. Its count of 6 is its four entries and the two dot entries, and the closing
    // 14 is 5 + 3 + 6.
    fake_add_directory("C:\\ARBEIT\\",
                       with_dot_entries({fake_directory("BRIEFE"), fake_directory("BILDER"),
                                         fake_file("A.TXT", 1024000), fake_file("B.TXT", 512000)}));
    fake_add_directory("C:\\ARBEIT\\BRIEFE\\", with_dot_entries({fake_file("1.TXT", 100000),
                                                                  fake_file("2.TXT", 100000),
                                                                  fake_file("3.TXT", 4800)}));
    fake_add_directory("C:\\ARBEIT\\BILDER\\", with_dot_entries({fake_file("FOTO.BMP", 2048000)}));

    EXPECT_EQ(report_for({"C:\\ARBEIT"}),
              "\r\nCopyright (C) 2026 Die dirstat-Entwickler\r\n"
              "KALVORIN - Verzeichnis Statistik\r\n"
              "Version 1.3\r\n"
              "\r\n"
              "\r\n"
              "     MB's  \xB3 Dateien \xB3 Verzeichnis\r\n"
              "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5"
              "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
              "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
              "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\r\n"
              "      0.20 \xB3       5 \xB3 C:\\ARBEIT\\BRIEFE\\\r\n"
              "      2.00 \xB3       3 \xB3 C:\\ARBEIT\\BILDER\\\r\n"
              "      3.70 \xB3       6 \xB3 C:\\ARBEIT\\\r\n"
              "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC5"
              "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
              "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
              "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\r\n"
              "           \xB3      14 \xB3\r\n");
}

TEST_F(OriginalForm, FoldingExamplesWithBackslashes)
{
    // Folders are dropped from the left, behind "C:\..\", until the rest fits. The first case
    // keeps 51 characters, as "MNOP\" would make 56; the third keeps 54, as "IJ\" would make 57.
    // In the last, the one name is too long by itself and goes too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\ABCD\\EFGH\\IJKL\\MNOP\\QRST\\UVWX\\YZAB\\CDEF\\GHIJ\\KLMN\\OPQR\\STUV\\WXYZ\\",
         "C:\\..\\QRST\\UVWX\\YZAB\\CDEF\\GHIJ\\KLMN\\OPQR\\STUV\\WXYZ\\"},
        {"C:\\PROGRAMME\\WERKZEUGE\\ENTWICKLUNG\\QUELLTEXTE\\PROJEKT\\UNTERVERZEICHNIS\\DATEN\\",
         "C:\\..\\QUELLTEXTE\\PROJEKT\\UNTERVERZEICHNIS\\DATEN\\"},
        {"C:\\AB\\CD\\EF\\GH\\IJ\\KL\\MN\\OP\\QR\\ST\\UV\\WX\\YZ\\AB\\CD\\EF\\GH\\IJ\\KL\\MN\\OP\\",
         "C:\\..\\KL\\MN\\OP\\QR\\ST\\UV\\WX\\YZ\\AB\\CD\\EF\\GH\\IJ\\KL\\MN\\OP\\"},
        {"C:\\EINSEHRLANGERVERZEICHNISNAMEDERALLEINSCHONLAENGERISTALSFUENFUNDFUENFZIG\\", "C:\\..\\"},
    };
    for (const auto &[path, shown] : cases) {
        // Clears the folders of the case before, so that each path is the one directory known.
        fake_reset();
        fake_add_directory(path, with_dot_entries({fake_file("DATEI", 1024000)}));
        EXPECT_EQ(table_for({path}), HEADER + row("1.00", 3, shown) + closing(3)) << path;
    }
}

TEST_F(OriginalForm, NamesInCodePage850OrAsQuestionMarks)
{
    // Ü, ö and ß are in code page 850; the euro sign, the CJK characters and the
    // emoji are not and show as one '?' each; C0 and C1 controls as '?' too.
    const std::string name = "\xC3\x9C" "bergr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC" "uro \xE6\x97\xA5\xE6\x9C\xAC"
                             " \xF0\x9F\x98\x80 \x07\xC2\x85";
    const std::string shown = "\x9A" "bergr\x94\xE1" "e ?uro ?? ? ??";
    // LEER is listed here but never added as a directory, so searching it fails. It still counts
    // as an entry of D:\, which has no dot entries: 2 there and 3 below make the closing 5.
    fake_add_directory("D:\\", {fake_directory(name), fake_directory("LEER")});
    fake_add_directory("D:\\" + name + "\\", with_dot_entries({fake_file("A", 512000)}));

    EXPECT_EQ(table_for({"D:"}), HEADER + row("0.50", 3, "D:\\" + shown + "\\") + invalid("D:\\LEER\\") +
                                     row("0.50", 2, "D:\\") + closing(5));
}

TEST_F(OriginalForm, StartPaths)
{
    fake_add_directory("C:\\PROJEKTE\\ALT\\", with_dot_entries({}));
    // No dot entries, as in a root: the count is 1.
    fake_add_directory("C:\\", {fake_file("F", 0)});
    fake_add_directory("\\\\SERVER\\FREIGABE\\DATEN\\", with_dot_entries({}));
    fake_add_directory("C:/TEMP/\\", with_dot_entries({}));
    const std::string alt = HEADER + row("0.00", 2, "C:\\PROJEKTE\\ALT\\") + closing(2);

    // Drives count from 1 for A, so 3 is C.
    fake_set_current_drive(3, "C:\\");
    // Given without drive and leading backslash; the expected path shows the drive root put in
    // front and a backslash behind.
    fake_set_current_directory("PROJEKTE\\ALT");
    EXPECT_EQ(table_for({}), alt);
    // Two arguments are treated like none: the current directory is reported.
    EXPECT_EQ(table_for({"EINS", "ZWEI"}), alt);
    fake_set_current_directory("");
    EXPECT_EQ(table_for({}), HEADER + row("0.00", 1, "C:\\") + closing(1));
    EXPECT_EQ(table_for({"C:"}), HEADER + row("0.00", 1, "C:\\") + closing(1));
    // Only the backslash counts as the final separator.
    EXPECT_EQ(table_for({"C:/TEMP/"}), HEADER + row("0.00", 2, "C:/TEMP/\\") + closing(2));
    EXPECT_EQ(table_for({"C:\\FEHLT"}), HEADER + invalid("C:\\FEHLT\\") + closing(0));
    // An empty argument is not the same as none: it stays empty, gets no backslash and is reported
    // as invalid.
    EXPECT_EQ(table_for({""}), HEADER + invalid("") + closing(0));

    // A current directory on no drive, a network path, is used as it stands.
    fake_set_current_drive(0, "");
    // With an empty drive root nothing goes in front of the path, and just the final backslash is
    // added.
    fake_set_current_directory("\\\\SERVER\\FREIGABE\\DATEN");
    EXPECT_EQ(table_for({}), HEADER + row("0.00", 2, "\\\\SERVER\\FREIGABE\\DATEN\\") + closing(2));
}

} // namespace
