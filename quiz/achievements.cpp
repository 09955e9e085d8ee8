#include "quiz/achievements.h"

#include <cstring>

namespace quizdor {

// Titles are exact; several keep the cedilla letters on purpose.
const std::array<AchievementInfo, 32> kAchievements = {{
    {"TREI", "Provocare triplă"},
    {"SASE", "Şase furioase"},
    {"ZECE", "Zece încinse"},
    {"DOUAZECI", "Dumnezeu pe Pământ"},
    {"LIMITA", "La limită"},
    {"CLARVAZATOR", "Clarvăzător"},
    {"SPERANTA", "Speranța moare ultima"},
    {"PERVERSI", "Neuroni...perverşi"},
    {"OSUTA", "O sută de motive sa nu te opreşti"},
    {"BINEJ", "Bine jucat!"},
    {"TREIG", "Trei G"},
    {"FARAON", "Faraon în Geografie"},
    {"TERMINATOR", "Terminator 4"},
    {"BRENWALD", "Lista lui Brenwald"},
    {"CALA20", "Ca la 20 de ani"},
    {"OOO", "Cine e cu noi strigă...50!"},
    {"TEPENE", "Şase bucăţi ţepene"},
    {"CIFRA", "Cifra magică"},
    {"BASME", "Şapte zile ca-n basme"},
    {"BARNA", "Tare-n bârnă"},
    {"PAGAIA", "Ca Costel Tarvanescu cu pagaia ruptă"},
    {"CRUSTEANU", "Ca Silvan Crusteanu...fără adversar"},
    {"SAPTEA", "Şi în a şaptea zi S-a odihnit"},
    {"PROFET", "Profet"},
    {"KORVATZ", "Tu si Korvatz"},
    {"PELLISTER", "Descendent al lui Pellister"},
    {"GAURA", "Gaură neagră de idei"},
    {"FELINA", "Ca o felină...de top"},
    {"PISICA", "De-a şoarecele şi pisica"},
    {"ZANDROS", "Zandros la platane!"},
    {"FARA", "Fără economie la idei"},
    {"MUNTE", "Un munte de cunoştinţe"},
}};

const std::array<const char*, 15> kCounterKeys = {
    "ARTA",        "BIOLOGIE",  "CALCULATOARE", "CHIMIE",    "ECONOMIE",
    "FILM",        "FILOLOGIE", "FILOZOFIE",    "GEOGRAFIE", "ISTORIE",
    "MONDENITATI", "MUZICA",    "RELIGIE",      "SPORT",     "STIINTA"};

const char* AchievementTitle(const std::string& key) {
    for (auto& a : kAchievements)
        if (key == a.key) return a.title;
    return "";
}

std::string AnnouncementText(const char* title) {
    return std::string("\"") + title + "\" Câștigat";
}

}  // namespace quizdor
