#include "tools/lint/spelling.h"

#include "bank/utf8.h"

#include <hunspell/hunspell.hxx>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace quizdor::lint {
using namespace quizdor::text;
namespace {

constexpr std::array<std::string_view, 118> kElements = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
    "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
    "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re",
    "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db",
    "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn", "Nh", "Fl", "Mc", "Lv", "Ts", "Og"};

bool IsElement(std::string_view symbol) {
    return std::find(kElements.begin(), kElements.end(), symbol) != kElements.end();
}

// Romanian articles and endings written after a hyphen on names, acronyms and numerals.
bool IsInflectionSuffix(std::string_view piece) {
    static constexpr std::string_view kSuffixes[] = {"lea", "ul",    "ului",   "lui", "le",
                                                     "lor", "ii",    "ilor",   "ei",  "iei",
                                                     "uri", "urile", "urilor", "ele", "elor"};
    return std::find(std::begin(kSuffixes), std::end(kSuffixes), piece) != std::end(kSuffixes);
}

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// ș ț are written with a comma below in correct Romanian, and with a cedilla in some older
// dictionaries; the lookup uses whichever form the dictionary has.
std::string ToCedilla(std::string word) {
    word = ReplaceAll(std::move(word), "ș", "ş");
    word = ReplaceAll(std::move(word), "ț", "ţ");
    word = ReplaceAll(std::move(word), "Ș", "Ş");
    return ReplaceAll(std::move(word), "Ț", "Ţ");
}

std::string ToCommaBelow(std::string word) {
    word = ReplaceAll(std::move(word), "ş", "ș");
    word = ReplaceAll(std::move(word), "ţ", "ț");
    word = ReplaceAll(std::move(word), "Ş", "Ș");
    return ReplaceAll(std::move(word), "Ţ", "Ț");
}

// Converts UTF-8 to the dictionary's 8-bit encoding; nothing when a letter has no place there.
std::optional<std::string> ConvertFromUtf8(const std::string& word, const std::string& encoding) {
    iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in = word;
    std::string out(word.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

bool IsGreek(char32_t cp) {
    return cp >= 0x370 && cp <= 0x3FF;
}

bool IsUpperLetter(char32_t cp) {
    return ToLower(cp) != cp;
}
bool IsLowerLetter(char32_t cp) {
    return ToUpper(cp) != cp;
}

}  // namespace

// ---- Allowlist ------------------------------------------------------------------------------

Allowlist Allowlist::Load(const std::filesystem::path& path, std::vector<Fault>& faults) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the allowlist " + path.string());
    Allowlist list;
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        if (const auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
        const std::string word = Trim(raw);
        if (word.empty()) continue;
        const auto fault = [&](std::string kind, std::string message) {
            faults.push_back(
                {path.string(), number, Severity::error, std::move(kind), std::move(message)});
        };
        if (!DecodeUtf8(word)) {
            fault("allowlist", "allowlist entry is not valid UTF-8");
        } else if (word.find_first_of(" \t") != std::string::npos) {
            fault("allowlist", "allowlist entry \"" + word + "\" holds more than one word");
        } else if (list.entries_.contains(word)) {
            fault("allowlist", "allowlist entry \"" + word + "\" is listed twice");
        } else {
            list.Add(word);
        }
    }
    return list;
}

void Allowlist::Add(std::string_view word) {
    const std::string w = ReplaceAll(std::string(word), "’", "'");
    entries_.insert(w);
    upperEntries_.insert(EncodeUtf8(ToUpper(DecodeUtf8(w).value_or(U""))));
}

bool Allowlist::Accepts(std::string_view word) const {
    const std::string w = ReplaceAll(std::string(word), "’", "'");
    if (entries_.contains(w)) return true;
    const std::u32string cps = DecodeUtf8(w).value_or(U"");
    if (cps.empty()) return false;
    const bool allUpper = std::none_of(cps.begin(), cps.end(), IsLowerLetter);
    const bool capitalised = std::none_of(cps.begin() + 1, cps.end(), IsUpperLetter);
    if (allUpper && upperEntries_.contains(w)) return true;
    return (allUpper || capitalised) && entries_.contains(EncodeUtf8(ToLower(cps)));
}

// ---- Tokens and special words ------------------------------------------------------------

std::vector<std::string> SpellingTokens(std::string_view utf8) {
    const std::u32string cps = DecodeUtf8(utf8).value_or(U"");
    // Superscript and subscript digits belong to the word (mc², km², H₂O), which then holds a
    // digit and is not looked up.
    const auto scriptDigit = [](char32_t cp) {
        return cp == 0xB2 || cp == 0xB3 || cp == 0xB9 || (cp >= 0x2070 && cp <= 0x2089);
    };
    const auto wordChar = [&](char32_t cp) {
        return IsLetter(cp) || IsDigit(cp) || scriptDigit(cp);
    };
    const auto joiner = [](char32_t cp) { return cp == U'-' || cp == U'\'' || cp == U'’'; };
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < cps.size()) {
        if (!wordChar(cps[i])) {
            ++i;
            continue;
        }
        // Greek letters in Latin text are symbols (πr², e^(iπ)): a change of script ends a word.
        const bool greek = IsGreek(cps[i]);
        std::size_t end = i;
        while (end < cps.size() &&
               ((wordChar(cps[end]) && IsGreek(cps[end]) == greek) ||
                (joiner(cps[end]) && end + 1 < cps.size() && wordChar(cps[end + 1]))))
            ++end;
        std::u32string token(cps.substr(i, end - i));
        // A file extension or domain (".ro", ".txt") standing alone is not a word.
        const bool extension = i > 0 && cps[i - 1] == U'.' && (i == 1 || cps[i - 2] == U' ');
        for (char32_t& cp : token)
            if (scriptDigit(cp)) cp = U'0';
        tokens.push_back(extension ? "." + EncodeUtf8(token) : EncodeUtf8(token));
        i = end;
    }
    return tokens;
}

bool IsRomanNumeral(std::string_view word) {
    if (word.empty() || word.find_first_not_of("IVXLCDM") != std::string_view::npos) return false;
    // Value each symbol and require the canonical subtractive form by re-encoding the value.
    const auto value = [](char c) {
        switch (c) {
            case 'I':
                return 1;
            case 'V':
                return 5;
            case 'X':
                return 10;
            case 'L':
                return 50;
            case 'C':
                return 100;
            case 'D':
                return 500;
            default:
                return 1000;
        }
    };
    int total = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const int v = value(word[i]);
        if (i + 1 < word.size() && v < value(word[i + 1])) {
            total -= v;
        } else {
            total += v;
        }
    }
    if (total <= 0 || total >= 4000) return false;
    static constexpr std::pair<int, std::string_view> kTable[] = {
        {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
        {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
    std::string canonical;
    for (const auto& [amount, symbols] : kTable)
        for (; total >= amount; total -= amount) canonical += symbols;
    return canonical == word;
}

bool IsChemicalFormula(std::string_view word) {
    std::size_t symbols = 0;
    bool twoLetterSymbol = false;
    for (std::size_t i = 0; i < word.size();) {
        if (word[i] < 'A' || word[i] > 'Z') return false;
        if (i + 1 < word.size() && word[i + 1] >= 'a' && word[i + 1] <= 'z' &&
            IsElement(word.substr(i, 2))) {
            twoLetterSymbol = true;
            i += 2;
        } else if (IsElement(word.substr(i, 1))) {
            i += 1;
        } else {
            return false;
        }
        ++symbols;
    }
    // "CNN" and "BBC" also parse as symbols; only short all-capital formulas (CO, NO, HF)
    // count, so that acronyms still go through the dictionary and the allowlist.
    return symbols >= 1 && (twoLetterSymbol || symbols == 2);
}

// ---- SpellChecker -------------------------------------------------------------------------

SpellChecker::SpellChecker(const std::filesystem::path& dictionary, Allowlist allowlist)
    : allowlist_(std::move(allowlist)) {
    std::filesystem::path aff = dictionary;
    aff += ".aff";
    std::filesystem::path dic = dictionary;
    dic += ".dic";
    if (!std::filesystem::is_regular_file(aff) || !std::filesystem::is_regular_file(dic))
        throw std::runtime_error("hunspell dictionary not found: " + aff.string() + ", " +
                                 dic.string());
    hunspell_ = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
    encoding_ = hunspell_->get_dic_encoding();
    std::string upper;
    for (char c : encoding_) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (upper == "UTF8") upper = "UTF-8";
    encoding_ = upper;
    // Find out which ș/ț the dictionary spells; ask for common words in both forms.
    cedilla_ = false;
    const bool comma = InDictionary("știință") || InDictionary("țară");
    cedilla_ = true;
    const bool cedilla = InDictionary("știință") || InDictionary("țară");
    cedilla_ = cedilla && !comma;
    cache_.clear();
}

SpellChecker::~SpellChecker() = default;

bool SpellChecker::InDictionary(const std::string& word) {
    const std::string form = cedilla_ ? ToCedilla(word) : ToCommaBelow(word);
    if (encoding_ == "UTF-8") return hunspell_->spell(form);
    const std::optional<std::string> converted = ConvertFromUtf8(form, encoding_);
    return converted && hunspell_->spell(*converted);
}

bool SpellChecker::Known(const std::string& word) {
    if (const auto it = cache_.find(word); it != cache_.end()) return it->second;
    const bool ok = IsRomanNumeral(word) || IsChemicalFormula(word) || allowlist_.Accepts(word) ||
                    InDictionary(word);
    cache_.emplace(word, ok);
    return ok;
}

bool SpellChecker::Accepts(const std::string& rawToken) {
    const std::string token = ReplaceAll(rawToken, "’", "'");
    if (token == "in" || token == "In") return true;  // misusedIn() judges it in context
    const std::u32string cps = DecodeUtf8(token).value_or(U"");
    if (cps.size() <= 1 || cps.front() == U'.' || std::any_of(cps.begin(), cps.end(), IsDigit))
        return true;
    if (Known(token)) return true;
    std::vector<std::string> pieces;
    std::string current;
    for (char c : token) {
        if (c == '-' || c == '\'') {
            pieces.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    pieces.push_back(std::move(current));
    if (pieces.size() == 1) return false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string& piece = pieces[i];
        const bool single = DecodeUtf8(piece).value_or(U"").size() <= 1;
        if (single || Known(piece) || (i > 0 && IsInflectionSuffix(piece))) continue;
        return false;
    }
    return true;
}

bool SpellChecker::MisusedIn(std::string_view line) {
    const std::u32string cps = DecodeUtf8(line).value_or(U"");
    struct Word {
        std::u32string text;
        bool quoted;
    };
    std::vector<Word> words;
    bool quoted = false;
    const auto wordChar = [](char32_t cp) { return IsLetter(cp) || cp == U'-' || cp == U'\''; };
    for (std::size_t i = 0; i < cps.size();) {
        const char32_t cp = cps[i];
        if (cp == U'„' || cp == U'“' || cp == U'«') quoted = true;
        if (cp == U'”' || cp == U'»') quoted = false;
        if (cp == U'"') quoted = !quoted;
        if (!wordChar(cp)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < cps.size() && wordChar(cps[end])) ++end;
        words.push_back({cps.substr(i, end - i), quoted});
        i = end;
    }
    const auto foreign = [&](std::size_t k) {
        return k < words.size() && !InDictionary(EncodeUtf8(words[k].text));
    };
    // An answer that is the word alone names the plant.
    if (words.size() == 1) return false;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (words[k].text != U"in" && words[k].text != U"In") continue;
        if (words[k].quoted) continue;
        if (k > 0 && (words[k - 1].text == U"de" || words[k - 1].text == U"De")) continue;
        if ((k > 0 && foreign(k - 1)) || foreign(k + 1)) continue;
        return true;
    }
    return false;
}

std::vector<std::string> SpellChecker::UnknownWords(std::string_view line) {
    std::vector<std::string> unknown;
    for (const std::string& token : SpellingTokens(line)) {
        if (Accepts(token)) continue;
        if (std::find(unknown.begin(), unknown.end(), token) == unknown.end())
            unknown.push_back(token);
    }
    return unknown;
}

}  // namespace quizdor::lint
