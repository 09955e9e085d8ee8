#include "bank/utf8.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <utf8.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace quizdor::text {

std::optional<std::u32string> DecodeUtf8(std::string_view text, std::size_t* badOffset) {
    const auto bad = utf8::find_invalid(text.begin(), text.end());
    if (bad != text.end()) {
        if (badOffset != nullptr) *badOffset = static_cast<std::size_t>(bad - text.begin());
        return std::nullopt;
    }
    std::u32string out;
    out.reserve(text.size());
    utf8::unchecked::utf8to32(text.begin(), text.end(), std::back_inserter(out));
    return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
    utf8::append(static_cast<std::uint32_t>(cp), std::back_inserter(out));
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) AppendUtf8(out, cp);
    return out;
}

char32_t ToLower(char32_t cp) {
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
}

char32_t ToUpper(char32_t cp) {
    return static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp)));
}

std::u32string ToLower(std::u32string_view text) {
    std::u32string out(text);
    for (char32_t& cp : out) cp = ToLower(cp);
    return out;
}

std::u32string ToUpper(std::u32string_view text) {
    std::u32string out(text);
    for (char32_t& cp : out) cp = ToUpper(cp);
    return out;
}

namespace {

// ICU's Latin-ASCII transliteration, kept only where it gives one plain letter
// (æ → "ae" and ß → "ss" are letters of their own, not a letter with a mark).
// Transliterating one code point at a time is slow, so each answer is kept.
class BaseLetters {
  public:
    BaseLetters() {
        UErrorCode status = U_ZERO_ERROR;
        latinAscii_.reset(
            icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) latinAscii_.reset();
    }

    char32_t Of(char32_t cp) {
        std::lock_guard lock(mutex_);
        auto [it, added] = known_.try_emplace(cp, cp);
        if (added && latinAscii_) {
            icu::UnicodeString text(static_cast<UChar32>(cp));
            latinAscii_->transliterate(text);
            if (text.length() == 1 && text[0] < 0x80 && u_isalpha(text[0])) it->second = text[0];
        }
        return it->second;
    }

  private:
    std::mutex mutex_;
    std::unique_ptr<icu::Transliterator> latinAscii_;
    std::unordered_map<char32_t, char32_t> known_;
};

}  // namespace

char32_t StripDiacritic(char32_t cp) {
    if (cp < 0x80 || !u_islower(static_cast<UChar32>(cp))) return cp;
    static BaseLetters letters;
    return letters.Of(cp);
}

bool IsLetter(char32_t cp) {
    return u_isalpha(static_cast<UChar32>(cp)) || IsCombiningMark(cp);
}

bool IsUnusualSpace(char32_t cp) {
    return cp == 0xA0 || cp == 0xAD || (cp >= 0x2000 && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202F) || (cp >= 0x205F && cp <= 0x2064) || cp == 0x3000 ||
           cp == 0xFEFF;
}

std::string CodePointName(char32_t cp) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
    return buffer;
}

}  // namespace quizdor::text
