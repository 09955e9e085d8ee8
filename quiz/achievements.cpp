#include "quiz/achievements.h"

#include "bank/categories.h"

namespace quizdor {

// Titles are exact; several keep the cedilla letters on purpose. Each row starts with its
// three strings as literals: tools/scenes/make_scenes.py reads them from this file.
const std::array<AchievementInfo, 32> kAchievements = {{
    {"TREI", "Provocare triplă", "3 răspunsuri corecte la rând",
     [](const RoundFacts& f) { return f.streak == 3; }},
    {"SASE", "Şase furioase", "6 răspunsuri corecte la rând",
     [](const RoundFacts& f) { return f.streak == 6; }},
    {"ZECE", "Zece încinse", "10 răspunsuri corecte la rând",
     [](const RoundFacts& f) { return f.streak == 10; }},
    {"DOUAZECI", "Dumnezeu pe Pământ", "20 de răspunsuri corecte la rând",
     [](const RoundFacts& f) { return f.streak == 20; }},
    {"LIMITA", "La limită", "Un răspuns corect după ce ai folosit 50:50",
     [](const RoundFacts& f) { return f.fiftyUsed && f.correct; }},
    {"CLARVAZATOR", "Clarvăzător", "Un răspuns corect după ce ai folosit Pas",
     [](const RoundFacts& f) { return f.passUsed && f.correct; }},
    {"SPERANTA", "Speranța moare ultima", "Un răspuns corect dat chiar când expiră timpul",
     [](const RoundFacts& f) { return f.forced && f.correct; }},
    {"PERVERSI", "Neuroni...perverşi", "Ajungi la 69 de neuroni",
     [](const RoundFacts& f) { return f.neurons >= 69; }},
    {"OSUTA", "O sută de motive sa nu te opreşti", "Ajungi la 100 de neuroni",
     [](const RoundFacts& f) { return f.neurons >= 100; }},
    {"BINEJ", "Bine jucat!", "3 la rând după ce ai folosit 50:50",
     [](const RoundFacts& f) { return f.streak == 3 && f.fiftyUsed; }},
    {"TREIG", "Trei G", "3 la rând, jucând doar Geografie",
     [](const RoundFacts& f) { return f.In(kGeografie) && f.streak == 3; }},
    {"FARAON", "Faraon în Geografie", "10 la rând, jucând doar Geografie",
     [](const RoundFacts& f) { return f.In(kGeografie) && f.streak == 10; }},
    {"TERMINATOR", "Terminator 4", "4 la rând, jucând doar Film",
     [](const RoundFacts& f) { return f.In(kFilm) && f.streak == 4; }},
    {"BRENWALD", "Lista lui Brenwald", "100 de răspunsuri corecte la Film",
     [](const RoundFacts& f) { return f.Counter(kFilm) == 100; }},
    {"CALA20", "Ca la 20 de ani", "20 de răspunsuri corecte la Muzică",
     [](const RoundFacts& f) { return f.Counter(kMuzica) == 20; }},
    {"OOO", "Cine e cu noi strigă...50!", "50 de răspunsuri corecte la Muzică",
     [](const RoundFacts& f) { return f.Counter(kMuzica) == 50; }},
    {"TEPENE", "Şase bucăţi ţepene", "6 la rând, jucând doar Muzică",
     [](const RoundFacts& f) { return f.In(kMuzica) && f.streak == 6; }},
    {"CIFRA", "Cifra magică", "3 la rând, jucând doar Filologie",
     [](const RoundFacts& f) { return f.In(kFilologie) && f.streak == 3; }},
    {"BASME", "Şapte zile ca-n basme", "7 la rând, jucând doar Filologie",
     [](const RoundFacts& f) { return f.In(kFilologie) && f.streak == 7; }},
    {"BARNA", "Tare-n bârnă", "25 de răspunsuri corecte la Sport",
     [](const RoundFacts& f) { return f.Counter(kSport) == 25; }},
    {"PAGAIA", "Ca Costel Tarvanescu cu pagaia ruptă", "100 de răspunsuri corecte la Sport",
     [](const RoundFacts& f) { return f.Counter(kSport) == 100; }},
    {"CRUSTEANU", "Ca Silvan Crusteanu...fără adversar", "5 la rând, jucând doar Religie",
     [](const RoundFacts& f) { return f.In(kReligie) && f.streak == 5; }},
    {"SAPTEA", "Şi în a şaptea zi S-a odihnit", "5 la rând, jucând doar Muzică",
     [](const RoundFacts& f) { return f.In(kMuzica) && f.streak == 5; }},
    {"PROFET", "Profet", "11 la rând cu Pas folosit, jucând doar Muzică",
     [](const RoundFacts& f) { return f.In(kMuzica) && f.streak == 11 && f.passUsed; }},
    {"KORVATZ", "Tu si Korvatz", "20 la rând, jucând doar Sport",
     [](const RoundFacts& f) { return f.In(kSport) && f.streak == 20; }},
    {"PELLISTER", "Descendent al lui Pellister", "100 de răspunsuri corecte la Știință",
     [](const RoundFacts& f) { return f.Counter(kStiinta) == 100; }},
    {"GAURA", "Gaură neagră de idei", "50:50 și Pas folosite, jucând doar Sport",
     [](const RoundFacts& f) { return f.fiftyUsed && f.passUsed && f.In(kSport); }},
    {"FELINA", "Ca o felină...de top", "25 la rând cu 50:50 folosit, jucând doar Biologie",
     [](const RoundFacts& f) { return f.In(kBiologie) && f.streak == 25 && f.fiftyUsed; }},
    {"PISICA", "De-a şoarecele şi pisica", "Un răspuns corect cu 50:50, jucând doar Biologie",
     [](const RoundFacts& f) { return f.In(kBiologie) && f.fiftyUsed && f.correct; }},
    {"ZANDROS", "Zandros la platane!", "5 la rând, jucând doar Filozofie",
     [](const RoundFacts& f) { return f.In(kFilozofie) && f.streak == 5; }},
    {"FARA", "Fără economie la idei", "5 la rând, jucând doar Filozofie",
     [](const RoundFacts& f) { return f.In(kFilozofie) && f.streak == 5; }},
    {"MUNTE", "Un munte de cunoştinţe", "Strângi 1000 de neuroni",
     [](const RoundFacts& f) { return f.storedNeurons() >= 1000; }},
}};

const char* AchievementTitle(const std::string& key) {
    for (auto& a : kAchievements)
        if (key == a.key) return a.title;
    return "";
}

std::string AnnouncementText(const char* title) {
    return std::string("\"") + title + "\" Câștigat";
}

}  // namespace quizdor
