// UTF-8 (utfcpp) and the Unicode case and diacritic mappings of the bank's text (ICU).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quizdor::text {

// Decodes `text`; on malformed input returns nothing and sets `badOffset` to the byte
// offset of the first bad sequence (overlong forms, surrogates and values past U+10FFFF
// are malformed too).
std::optional<std::u32string> DecodeUtf8(std::string_view text, std::size_t* badOffset = nullptr);
std::string EncodeUtf8(std::u32string_view text);
void AppendUtf8(std::string& out, char32_t cp);

char32_t ToLower(char32_t cp);
char32_t ToUpper(char32_t cp);
std::u32string ToLower(std::u32string_view text);
std::u32string ToUpper(std::u32string_view text);

// The base letter of a lower-case letter with a diacritic (ă → a, ș → s, é → e);
// other code points are returned unchanged.
char32_t StripDiacritic(char32_t cp);

bool IsLetter(char32_t cp);
inline bool IsDigit(char32_t cp) {
    return cp >= U'0' && cp <= U'9';
}
inline bool IsCombiningMark(char32_t cp) {
    return cp >= 0x0300 && cp <= 0x036F;
}
// Spaces other than U+0020 and invisible format characters that do not belong in the bank.
bool IsUnusualSpace(char32_t cp);
inline bool IsControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// "U+015F" style name of a code point, for messages.
std::string CodePointName(char32_t cp);

}  // namespace quizdor::text
