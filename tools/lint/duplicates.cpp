#include "tools/lint/duplicates.h"

#include "bank/utf8.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace quizdor::lint {
using namespace quizdor::text;
namespace {

constexpr std::size_t kStemLength = 6;

// Frequent Romanian words (diacritics stripped) that say nothing about a question's subject.
const std::unordered_set<std::string>& StopWords() {
    static const std::unordered_set<std::string> words = {
        "ale",       "are",       "avea",       "au",     "care",    "cat",    "cata",
        "cate",      "cati",      "cea",        "cei",    "cel",     "cele",   "cine",
        "cand",      "cum",       "din",        "dintr",  "dintre",  "este",   "era",
        "fost",      "fi",        "fie",        "iar",    "intr",    "intre",  "lui",
        "mai",       "numele",    "nume",       "pentru", "prin",    "sau",    "sub",
        "sunt",      "una",       "unde",       "unei",   "unor",    "unui",   "urmatoarele",
        "urmatorii", "urmatorul", "urmatoarea", "acest",  "aceasta", "acesta", "aceste",
        "acestei",   "acestui",   "acel",       "acea",   "cea",     "cel",    "cele",
        "ori",       "doar",      "tot",        "toate",  "foarte",  "poate",  "numit",
        "numita",    "numesc",    "numeste",    "se",     "ce"};
    return words;
}

struct Prepared {
    std::string exact;
    std::string correct;
    std::size_t exactHash = 0;  // hashes first: the pair loop runs millions of times
    std::size_t correctHash = 0;
    std::vector<int> questionWords;  // sorted ids
    std::vector<int> words;          // question and correct-answer words, sorted ids
};

int IntersectionSize(const std::vector<int>& a, const std::vector<int>& b) {
    int n = 0;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++n, ++i, ++j;
        }
    }
    return n;
}

double Overlap(const std::vector<int>& a, const std::vector<int>& b) {
    const std::size_t smaller = std::min(a.size(), b.size());
    // One shared word says little; "În ce sport se folosește pucul?" shares only "sport".
    const int common = IntersectionSize(a, b);
    if (common < 2) return 0.0;
    return static_cast<double>(common) / static_cast<double>(smaller);
}

double Jaccard(const std::vector<int>& a, const std::vector<int>& b) {
    if (a.empty() && b.empty()) return 0.0;
    const int common = IntersectionSize(a, b);
    return static_cast<double>(common) / static_cast<double>(a.size() + b.size() - common);
}

std::vector<std::string> KeyWords(const QuestionRef& q) {
    std::vector<std::string> words = ContentWords(q.question);
    for (std::string& w : ContentWords(q.correctAnswer)) words.push_back("=" + w);
    return words;
}

std::vector<int> ToIds(const std::vector<std::string>& words,
                       std::unordered_map<std::string, int>& ids) {
    std::vector<int> out;
    for (const std::string& w : words)
        out.push_back(ids.emplace(w, static_cast<int>(ids.size())).first->second);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string Excerpt(const std::string& text) {
    const std::u32string cps = DecodeUtf8(text).value_or(U"");
    if (cps.size() <= 70) return text;
    return EncodeUtf8(std::u32string_view(cps).substr(0, 67)) + "...";
}

// Answers compared without spaces and punctuation, so that "1.440", "1 440" and "1440" agree.
std::string CompactAnswer(const std::string& answer) {
    std::string out = NormalizeText(answer);
    std::erase(out, ' ');
    return out;
}

}  // namespace

std::vector<std::string> ContentWords(std::string_view utf8) {
    const std::string normalized = NormalizeText(utf8);
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < normalized.size()) {
        std::size_t end = normalized.find(' ', start);
        if (end == std::string::npos) end = normalized.size();
        const std::string word = normalized.substr(start, end - start);
        start = end + 1;
        const std::u32string cps = DecodeUtf8(word).value_or(U"");
        const bool number = std::all_of(cps.begin(), cps.end(), IsDigit);
        if (!number && (cps.size() < 3 || StopWords().contains(word))) continue;
        words.push_back(EncodeUtf8(std::u32string_view(cps).substr(0, kStemLength)));
    }
    return words;
}

double Similarity(const QuestionRef& a, const QuestionRef& b) {
    std::unordered_map<std::string, int> ids;
    return Jaccard(ToIds(KeyWords(a), ids), ToIds(KeyWords(b), ids));
}

double QuestionOverlap(const QuestionRef& a, const QuestionRef& b) {
    std::unordered_map<std::string, int> ids;
    return Overlap(ToIds(ContentWords(a.question), ids), ToIds(ContentWords(b.question), ids));
}

void FindDuplicates(const std::vector<QuestionRef>& questions, const NearDuplicateRule& rule,
                    std::vector<Fault>& faults) {
    std::unordered_map<std::string, int> ids;
    std::vector<Prepared> prepared;
    prepared.reserve(questions.size());
    for (const QuestionRef& q : questions)
        prepared.push_back({NormalizeText(q.question), CompactAnswer(q.correctAnswer), 0, 0,
                            ToIds(ContentWords(q.question), ids), ToIds(KeyWords(q), ids)});
    for (Prepared& p : prepared) {
        p.exactHash = std::hash<std::string>{}(p.exact);
        p.correctHash = std::hash<std::string>{}(p.correct);
    }

    for (std::size_t j = 0; j < questions.size(); ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            const Prepared& a = prepared[i];
            const Prepared& b = prepared[j];
            const QuestionRef& first = questions[i];
            const auto where = [&first] { return first.file + ":" + std::to_string(first.line); };
            if (a.exactHash == b.exactHash && !a.exact.empty() && a.exact == b.exact) {
                if (a.correct == b.correct) {
                    faults.push_back({questions[j].file, questions[j].line, Severity::error,
                                      "duplicate", "duplicate of the question at " + where()});
                } else {
                    faults.push_back(
                        {questions[j].file, questions[j].line, Severity::warning, "duplicate-text",
                         "same question text as " + where() + ", with a different correct answer"});
                }
                continue;
            }
            const bool sameAnswer =
                a.correctHash == b.correctHash && !a.correct.empty() && a.correct == b.correct;
            // Jaccard is at most the ratio of the set sizes.
            const double sizes = static_cast<double>(std::min(a.words.size(), b.words.size())) /
                                 static_cast<double>(std::max<std::size_t>(
                                     1, std::max(a.words.size(), b.words.size())));
            if (!sameAnswer && sizes < rule.similarity) continue;
            const double s = Jaccard(a.words, b.words);
            if (s < rule.similarity && !(sameAnswer && Overlap(a.questionWords, b.questionWords) >=
                                                           rule.sameAnswerOverlap))
                continue;
            char score[16];
            std::snprintf(score, sizeof score, "%.2f", s);
            faults.push_back({questions[j].file, questions[j].line, Severity::error,
                              "near-duplicate",
                              std::string("near-duplicate (similarity ") + score +
                                  (sameAnswer ? ", same answer" : "") + ") of the question at " +
                                  where() + ": \"" + Excerpt(first.question) + "\""});
        }
    }
}

}  // namespace quizdor::lint
