#include "tools/lint/line_checks.h"

#include "bank/utf8.h"

#include <set>

namespace quizdor::lint {
using namespace quizdor::text;
namespace {

struct Lookalike {
    char32_t letter;
    const char* advice;
};

// Letters that turn up when Romanian text passes through the wrong keyboard layout or
// code page. Cedilla ş ţ are always wrong; the others are wrong unless the word is reviewed.
constexpr Lookalike kCedilla[] = {
    {0x015F, "cedilla ş (U+015F); write comma-below ș (U+0219)"},
    {0x0163, "cedilla ţ (U+0163); write comma-below ț (U+021B)"},
    {0x015E, "cedilla Ş (U+015E); write comma-below Ș (U+0218)"},
    {0x0162, "cedilla Ţ (U+0162); write comma-below Ț (U+021A)"},
};
constexpr Lookalike kLookalikes[] = {
    {0x00E3, "ã (a with tilde) where ă (a with breve) is likely meant"},
    {0x00C3, "Ã (A with tilde) where Ă (A with breve) is likely meant"},
    {0x01CE, "ǎ (a with caron) where ă (a with breve) is likely meant"},
    {0x01CD, "Ǎ (A with caron) where Ă (A with breve) is likely meant"},
    {0x0203, "ȃ (a with inverted breve) where ă is likely meant"},
};

std::string WordAround(const std::u32string& text, std::size_t at) {
    std::size_t begin = at;
    while (begin > 0 && IsLetter(text[begin - 1])) --begin;
    std::size_t end = at;
    while (end < text.size() && IsLetter(text[end])) ++end;
    return EncodeUtf8(std::u32string_view(text).substr(begin, end - begin));
}

}  // namespace

void CheckLineText(const std::string& file, int line, std::string_view text, std::size_t maxLength,
                   const char* role, const ReviewedWord& reviewed, std::vector<Fault>& faults) {
    const auto add = [&](std::string kind, std::string message) {
        faults.push_back({file, line, Severity::error, std::move(kind), std::move(message)});
    };
    if (text.empty()) {
        add("empty-line", std::string("empty line (") + role + ")");
        return;
    }
    const std::u32string cps = DecodeUtf8(text).value_or(std::u32string());

    const auto isSpace = [](char32_t cp) {
        return cp == U' ' || cp == U'\t' || IsUnusualSpace(cp);
    };
    if (isSpace(cps.front())) add("spacing", "leading space");
    if (isSpace(cps.back())) add("spacing", "trailing space");
    if (text.find("  ") != std::string_view::npos)
        add("spacing", "doubled space at column " + std::to_string(text.find("  ") + 1));

    // One fault per kind of character and line: a pasted paragraph full of NBSPs is one fix.
    std::set<char32_t> reported;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t cp = cps[i];
        if (cp < 0x80 && !IsControl(cp)) continue;
        if (!reported.insert(cp).second) continue;
        if (IsControl(cp)) {
            add("control-char", "control character " + CodePointName(cp));
        } else if (IsUnusualSpace(cp)) {
            add("unusual-space", "invisible or non-standard space " + CodePointName(cp) +
                                     "; use a plain space or nothing");
        } else if (IsCombiningMark(cp)) {
            add("decomposed", "combining mark " + CodePointName(cp) +
                                  " (decomposed letter); write the precomposed letter (NFC)");
        }
        for (const Lookalike& c : kCedilla)
            if (cp == c.letter) add("cedilla", c.advice);
        for (const Lookalike& l : kLookalikes) {
            if (cp != l.letter) continue;
            const std::string word = WordAround(cps, i);
            if (!reviewed || !reviewed(word))
                add("lookalike", std::string(l.advice) + " in \"" + word + "\"");
        }
    }

    if (cps.size() > maxLength)
        add("length", std::string(role) + " is " + std::to_string(cps.size()) +
                          " characters long; at most " + std::to_string(maxLength) +
                          " are allowed");
}

}  // namespace quizdor::lint
