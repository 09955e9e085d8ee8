#include "bank/utf8.h"

#include <gtest/gtest.h>

namespace quizdor::text {
namespace {

TEST(Utf8, DecodesRomanianTextToCodePoints) {
    const auto cps = DecodeUtf8("Știință ăâîșț");
    ASSERT_TRUE(cps.has_value());
    EXPECT_EQ(*cps, U"Știință ăâîșț");
    EXPECT_EQ(EncodeUtf8(*cps), "Știință ăâîșț");
    EXPECT_EQ(EncodeUtf8(U"€𝄞"), "\xE2\x82\xAC\xF0\x9D\x84\x9E");
}

TEST(Utf8, RejectsMalformedSequencesAndReportsTheirOffset) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t offset;
    };
    const Case cases[] = {
        {"lone continuation byte", "ab\x80", 2},
        {"truncated two-byte sequence", "ab\xC4", 2},
        {"truncated at a non-continuation", "\xE2\x82z", 0},
        {"overlong slash", "x\xC0\xAF", 1},
        {"overlong three-byte NUL", "\xE0\x80\x80", 0},
        {"UTF-16 surrogate", "ok\xED\xA0\x80", 2},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"Latin-1 ă from a wrong code page", "Art\xE3", 3},
    };
    for (const Case& c : cases) {
        std::size_t offset = 999;
        EXPECT_FALSE(DecodeUtf8(c.bytes, &offset).has_value()) << c.name;
        EXPECT_EQ(offset, c.offset) << c.name;
    }
}

TEST(Utf8, CaseMappingCoversRomanianAndForeignLetters) {
    const std::u32string upper = U"AĂÂÎȘȚŞŢÉÖŁŽΩЖ";
    const std::u32string lower = U"aăâîșțşţéöłžωж";
    EXPECT_EQ(ToLower(upper), lower);
    EXPECT_EQ(ToUpper(lower), upper);
    // Signs that look like letters keep their case-less value.
    EXPECT_EQ(ToLower(U"×÷1-"), U"×÷1-");
}

TEST(Utf8, StripsDiacriticsToTheBaseLetter) {
    std::u32string text = U"ăâîșțşţéèçñøõãłžő";
    for (char32_t& cp : text) cp = StripDiacritic(cp);
    EXPECT_EQ(text, U"aaiststeecnooalzo");
}

}  // namespace
}  // namespace quizdor::text
