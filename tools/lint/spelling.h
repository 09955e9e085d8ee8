// Spelling of questions and answers against hunspell's Romanian dictionary and a
// reviewed allowlist of proper names and foreign or technical terms.
#pragma once

#include "tools/lint/fault.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Hunspell;

namespace quizdor::lint {

// One word a line; '#' starts a comment. An entry written in lower case also accepts its
// capitalised and upper-case forms (a word at the start of a sentence, an acronym); an
// entry with capitals accepts itself and its upper-case form, never its lower-case form.
class Allowlist {
  public:
    Allowlist() = default;
    // Problems in the file itself (an entry with a space, a repeated entry) go to `faults`.
    static Allowlist Load(const std::filesystem::path& path, std::vector<Fault>& faults);
    void Add(std::string_view word);

    bool Accepts(std::string_view word) const;
    bool empty() const { return entries_.empty(); }

  private:
    std::unordered_set<std::string> entries_;
    std::unordered_set<std::string> upperEntries_;
};

// Words of a line as the spelling check sees them: runs of letters and digits, joined by
// inner hyphens and apostrophes ("într-o", "O'Neill", "XIX-lea").
std::vector<std::string> SpellingTokens(std::string_view utf8);

bool IsRomanNumeral(std::string_view word);
// "NaCl", "HCl", "CO": element symbols, with at least one two-letter symbol or two symbols.
bool IsChemicalFormula(std::string_view word);

class SpellChecker {
  public:
    // `dictionary` is the path without extension (/usr/share/hunspell/ro_RO).
    // Throws std::runtime_error when the dictionary cannot be loaded.
    SpellChecker(const std::filesystem::path& dictionary, Allowlist allowlist);
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // The words of `line` (UTF-8) that neither the dictionary nor the allowlist accepts,
    // each once, in order of appearance.
    std::vector<std::string> UnknownWords(std::string_view line);

    // Whether the line writes "in" where "în" is meant. "in" (flax) stands after "de"
    // ("ulei de in"); inside quotes („Rhapsody in Blue”) and beside words the dictionary
    // does not know (Alice in Chains, Mens sana in corpore sano) it is foreign text.
    bool MisusedIn(std::string_view line);

    // A single word (no spaces), with the rules for numbers, numerals, formulas and
    // hyphenated inflections (the piece after the hyphen of "iPhone-ul").
    bool Accepts(const std::string& token);

    const std::string& dictionaryEncoding() const { return encoding_; }
    bool dictionaryUsesCedilla() const { return cedilla_; }

  private:
    bool Known(const std::string& word);
    bool InDictionary(const std::string& word);

    std::unique_ptr<Hunspell> hunspell_;
    Allowlist allowlist_;
    std::string encoding_;
    bool cedilla_ = false;
    std::unordered_map<std::string, bool> cache_;
};

}  // namespace quizdor::lint
