#pragma once
// The question categories: the one table that the bank, the round, the achievement rules
// and screen, the server, the linter and the scene generator (tools/scenes/make_scenes.py,
// which reads the rows below as text: keep one row a category) all go by. Header-only with
// no dependencies, so every layer can include it.
//
// `round` is the category's index in the round's own table (what "CATEG<i>" holds):
// Diverse and Matematică are in the bank but never in a round, and have no counter.
// `medalRow` is its row among the achievements screen's medals, an order of its own
// (Muzică before Mondenități), or -1.

#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace quizdor {

struct Category {
    std::string_view name;        // as shown and as the bank file is named
    std::string_view counterKey;  // preference counting right answers in one-category games
    std::string_view bankFile;    // under the data root
    int round;                    // index in the round's table, or -1
    int medalRow;                 // row on the achievements screen, or -1
};

// Indices of the round's table, for rules that name a category.
enum RoundCategory : int {
    kArta,
    kBiologie,
    kCalculatoare,
    kChimie,
    kEconomie,
    kFilm,
    kFilologie,
    kFilozofie,
    kGeografie,
    kIstorie,
    kMondenitati,
    kMuzica,
    kReligie,
    kSport,
    kStiinta,
    kRoundCategoryCount
};

// The bank, in bank order.
inline constexpr std::array<Category, 17> kCategories = {{
    {"Artă", "ARTA", "questions/Artă.txt", kArta, 0},
    {"Biologie", "BIOLOGIE", "questions/Biologie.txt", kBiologie, 1},
    {"Calculatoare", "CALCULATOARE", "questions/Calculatoare.txt", kCalculatoare, 2},
    {"Chimie", "CHIMIE", "questions/Chimie.txt", kChimie, 3},
    {"Diverse", "", "questions/Diverse.txt", -1, -1},
    {"Economie", "ECONOMIE", "questions/Economie.txt", kEconomie, 4},
    {"Film", "FILM", "questions/Film.txt", kFilm, 5},
    {"Filologie", "FILOLOGIE", "questions/Filologie.txt", kFilologie, 6},
    {"Filozofie", "FILOZOFIE", "questions/Filozofie.txt", kFilozofie, 7},
    {"Geografie", "GEOGRAFIE", "questions/Geografie.txt", kGeografie, 8},
    {"Istorie", "ISTORIE", "questions/Istorie.txt", kIstorie, 9},
    {"Matematică", "", "questions/Matematică.txt", -1, -1},
    {"Mondenități", "MONDENITATI", "questions/Mondenități.txt", kMondenitati, 11},
    {"Muzică", "MUZICA", "questions/Muzică.txt", kMuzica, 10},
    {"Religie", "RELIGIE", "questions/Religie.txt", kReligie, 12},
    {"Sport", "SPORT", "questions/Sport.txt", kSport, 13},
    {"Știință", "STIINTA", "questions/Știință.txt", kStiinta, 14},
}};

// The round's table: the bank's entries that have a round index, in that order.
constexpr const Category& RoundCategoryAt(int index) {
    for (const Category& c : kCategories)
        if (c.round == index) return c;
    return kCategories[0];  // unreachable for 0 <= index < kRoundCategoryCount
}

// The achievements screen's medal rows, in the screen's order.
constexpr const Category& MedalCategoryAt(int row) {
    for (const Category& c : kCategories)
        if (c.medalRow == row) return c;
    return kCategories[0];  // unreachable for 0 <= row < kRoundCategoryCount
}

constexpr std::array<const char*, kCategories.size()> CategoryNames() {
    std::array<const char*, kCategories.size()> out{};
    for (size_t i = 0; i < kCategories.size(); ++i) out[i] = kCategories[i].name.data();
    return out;
}

// The names in bank order, as strings.
inline std::vector<std::string> CategoryNameList() {
    std::vector<std::string> out;
    for (const Category& c : kCategories) out.emplace_back(c.name);
    return out;
}

constexpr const Category* FindCategory(std::string_view name) {
    for (const Category& c : kCategories)
        if (c.name == name) return &c;
    return nullptr;
}

// The text resource that names a round category on the achievements screen: its
// counter key in lower case ("arta"; data/text_index.json maps it to the bank file).
inline std::string TextName(const Category& c) {
    std::string out(c.counterKey);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// The achievements screen's object showing a category's medal: the counter key with
// only its first letter in capitals ("Arta").
inline std::string MedalObject(const Category& c) {
    std::string out = TextName(c);
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// The table holds together: round indices are 0..14 once each, in bank order; medal
// rows 0..14 once each, on exactly the round's categories.
constexpr bool RoundTableIsDense() {
    int next = 0;
    for (const Category& c : kCategories)
        if (c.round >= 0 && c.round != next++) return false;
    return next == kRoundCategoryCount;
}
constexpr bool MedalRowsAreARoundPermutation() {
    for (int row = 0; row < kRoundCategoryCount; ++row) {
        int found = 0;
        for (const Category& c : kCategories)
            if (c.medalRow == row) found += c.round >= 0 ? 1 : 2;
        if (found != 1) return false;
    }
    for (const Category& c : kCategories)
        if ((c.round >= 0) != (c.medalRow >= 0) || c.medalRow >= kRoundCategoryCount) return false;
    return true;
}
static_assert(RoundTableIsDense());
static_assert(MedalRowsAreARoundPermutation());

}  // namespace quizdor
