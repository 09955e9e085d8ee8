#include "bank/question_id.h"

#include "bank/utf8.h"

#include <cstdint>

namespace quizdor::text {

std::string NormalizeText(std::string_view utf8) {
    const std::u32string cps = DecodeUtf8(utf8).value_or(U"");
    std::string out;
    bool pendingSpace = false;
    for (char32_t cp : cps) {
        if (IsCombiningMark(cp)) continue;
        const char32_t c = StripDiacritic(ToLower(cp));
        if (IsLetter(c) || IsDigit(c)) {
            if (pendingSpace && !out.empty()) out += ' ';
            pendingSpace = false;
            AppendUtf8(out, c);
        } else {
            pendingSpace = true;
        }
    }
    return out;
}

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

void HashInto(std::uint64_t& h, std::string_view bytes) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= kFnvPrime;
    }
}

}  // namespace

std::string QuestionId(std::string_view category, std::string_view question,
                       const std::array<std::string_view, 4>& answers) {
    std::uint64_t h = kFnvOffset;
    const auto add = [&](std::string_view part) {
        HashInto(h, NormalizeText(part));
        HashInto(h, "\n");
    };
    add(category);
    add(question);
    for (std::string_view answer : answers) add(answer);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id(12, '0');
    for (int i = 11; i >= 0; --i) {
        id[static_cast<std::size_t>(i)] = kHex[h & 0xF];
        h >>= 4;
    }
    return id;
}

bool IsQuestionId(std::string_view id) {
    if (id.size() != 12) return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace quizdor::text
