#include "frontend/display_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ShortenCase {
    std::string path;
    unsigned limit;
    std::string shown;
};

std::string shortened(std::string path, unsigned limit)
{
    path.push_back('\0');
    return shorten_display_path(path.data(), limit);
}

TEST(ShortenDisplayPath, FoldsLeadingComponentsUntilThePathFits)
{
    const std::vector<ShortenCase> cases = {
        // The documented examples, '/' in place of the backslash.
        {"C:/ABCD/EFGH/IJKL/MNOP/QRST/UVWX/YZAB/CDEF/GHIJ/KLMN/OPQR/STUV/WXYZ/", 55,
         "C:/../QRST/UVWX/YZAB/CDEF/GHIJ/KLMN/OPQR/STUV/WXYZ/"},
        {"C:/PROGRAMME/WERKZEUGE/ENTWICKLUNG/QUELLTEXTE/PROJEKT/UNTERVERZEICHNIS/DATEN/", 55,
         "C:/../QUELLTEXTE/PROJEKT/UNTERVERZEICHNIS/DATEN/"},
        {"C:/AB/CD/EF/GH/IJ/KL/MN/OP/QR/ST/UV/WX/YZ/AB/CD/EF/GH/IJ/KL/MN/OP/", 55,
         "C:/../KL/MN/OP/QR/ST/UV/WX/YZ/AB/CD/EF/GH/IJ/KL/MN/OP/"},
        {"C:/EINSEHRLANGERVERZEICHNISNAMEDERALLEINSCHONLAENGERISTALSFUENFUNDFUENFZIG/", 55, "C:/../"},
        // An absolute path folds right after the root.
        {"/home/user/PROGRAMME/WERKZEUGE/ENTWICKLUNG/QUELLTEXTE/PROJEKT/UNTERVERZEICHNIS/", 55,
         "/../ENTWICKLUNG/QUELLTEXTE/PROJEKT/UNTERVERZEICHNIS/"},
        // Short leading components are gathered into the first fold.
        {"C:/A/B/C/DEFGHIJ/K/", 12, "C:/../K/"},
        // A relative path keeps its first component.
        {"ARCHIV/2019/BELEGE/RECHNUNGEN/", 21, "ARCHIV/../RECHNUNGEN/"},
        {"ARCHIV/2019/BELEGE/RECHNUNGEN/", 20, "ARCHIV/../"},
        // Fits already, or exactly at the limit.
        {"C:/ARBEIT/BRIEFE/", 55, "C:/ARBEIT/BRIEFE/"},
        {"/abc/defg/", 10, "/abc/defg/"},
        // No separator at all: nothing to fold at.
        {"EINSEHRLANGERNAMEOHNETRENNZEICHENDERNICHTPASSTABERBLEIBT", 10,
         "EINSEHRLANGERNAMEOHNETRENNZEICHENDERNICHTPASSTABERBLEIBT"},
        // Nothing left to fold: the text stays longer than the limit.
        {"/ab/", 4, "/ab/"},
        {"X/ABCDEFGHIJKLMNOP", 5, "X/ABCDEFGHIJKLMNOP"},
        // Empty components are gathered like short ones.
        {"/a//bcdefgh/ijk/", 8, "/../ijk/"},
        {"", 55, ""},
    };
    for (const ShortenCase &c : cases)
        EXPECT_EQ(shortened(c.path, c.limit), c.shown) << c.path << " limit " << c.limit;
}

TEST(ShortenDisplayPath, LimitsBelowFourLeaveTheTextAlone)
{
    const std::string path = "C:/PROGRAMME/WERKZEUGE/ENTWICKLUNG/";
    for (unsigned limit = 0; limit < 4; ++limit)
        EXPECT_EQ(shortened(path, limit), path) << limit;
    EXPECT_EQ(shortened(path, 4), "C:/../");
}

TEST(ShortenDisplayPath, CountsUtf8CharactersNotBytes)
{
    // Four umlauts of two bytes each: 17 characters in 21 bytes.
    const std::string path = "/\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F/abcdefghij/";
    EXPECT_EQ(shortened(path, 17), path);
    EXPECT_EQ(shortened(path, 16), "/../abcdefghij/");
    // Three umlauts lie within four characters of the first separator: gathered with the next component.
    EXPECT_EQ(shortened("/\xC3\xA4\xC3\xB6\xC3\xBC/xy/abcdefgh/", 16), "/../abcdefgh/");
    // Three-byte characters in the kept part survive whole.
    EXPECT_EQ(shortened("/abcdef/\xE2\x82\xAC\xE2\x82\xAC/", 7), "/../\xE2\x82\xAC\xE2\x82\xAC/");
}

TEST(MaskControlCharacters, ShowsEachControlCharacterAsOneQuestionMark)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\x01\nb\x1F\x7F c\xC3\xA4\x80\xFF/", "a??b?? c\xC3\xA4\x80\xFF/"}, // C0, DEL; stray bytes stay
        {"x\xC2\x9B" "31m/\xC2\x80\xC2\x9F/", "x?31m/?" "?/"},            // C1 controls, two bytes each
        {"\xC2\xA0\xC2\xA9\xC3\x9B/", "\xC2\xA0\xC2\xA9\xC3\x9B/"}, // U+00A0 and beyond are no controls
        {"\x9B/\xC2", "\x9B/\xC2"},                                   // no lead byte, or a lead byte at the end
    };
    for (const auto &[text, shown] : cases) {
        std::string masked = text;
        mask_control_characters(masked.data());
        EXPECT_EQ(masked.c_str(), shown) << text;
    }
}

} // namespace
