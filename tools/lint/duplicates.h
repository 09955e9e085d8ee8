// Exact and near-duplicate questions, within a category and across categories.
#pragma once

#include "bank/question_id.h"
#include "tools/lint/fault.h"

#include <string>
#include <string_view>
#include <vector>

namespace quizdor::lint {

using text::NormalizeText;

// The words that carry a question's meaning: normalised, short words and frequent
// function words dropped, each cut to a fixed prefix so that Romanian inflections
// (Franța, Franței) meet.
std::vector<std::string> ContentWords(std::string_view utf8);

struct QuestionRef {
    std::string file;  // display path
    int line = 0;
    std::string question;
    std::string correctAnswer;  // the text of the correct answer, empty when unknown
};

// Jaccard similarity of the two questions' content words, each joined with the words
// of its correct answer (a stem shared by different questions, "Care dintre următoarele
// este un mamifer?", stays apart because the answers differ).
double Similarity(const QuestionRef& a, const QuestionRef& b);

// The share of the shorter question's content words that the other question also has
// (answers left out).
double QuestionOverlap(const QuestionRef& a, const QuestionRef& b);

struct NearDuplicateRule {
    // Any two questions this similar are near-duplicates.
    double similarity = 0.7;
    // Two questions with the same correct answer are near-duplicates when the shorter one's
    // words are mostly in the other ("Care este capitala Franței?" / "Ce oraș este capitala
    // Franței?"); a shared answer alone is common ("Roland Garros" answers many questions).
    double sameAnswerOverlap = 0.75;
};

// Reports at the later of each pair: the same normalised question text (an error when the
// correct answers agree too, a warning otherwise), and near-duplicates by `rule`.
void FindDuplicates(const std::vector<QuestionRef>& questions, const NearDuplicateRule& rule,
                    std::vector<Fault>& faults);

}  // namespace quizdor::lint
