#pragma once
// Proposed questions: the moderation queue and its export to category files.
#include "server/store/store.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quizdor::server {

// What a proposal must meet to fit the bank (the bank linter's limits, in characters).
constexpr std::size_t kProposalQuestionChars = 160;
constexpr std::size_t kProposalAnswerChars = 50;

// The seventeen category names a proposal may name (bank/categories.h), in bank order.
const std::vector<std::string>& ProposalCategories();

// ş Ş ţ Ţ (cedilla) become ș Ș ț Ț (comma below), the letters the bank uses.
std::string WithCommaBelow(std::string text);

// How two question texts are compared for duplicates: the bank's fold (lower case, no
// diacritics, punctuation and spaces as one space), so "Care e capitala României?" and
// "care e capitala romaniei" are one question.
std::string DuplicateKey(std::string_view question);

// Checks the seven fields of the add-question form and makes a pending submission.
// Throws ApiError (400, a Romanian message naming the field) for a missing or empty
// field, one longer than the bank allows, text that is not UTF-8, a category that is
// not one of the seventeen, or a right answer other than A to D.
Submission SubmissionFromForm(const std::map<std::string, std::string>& form, std::int64_t nowMs);

// The intake of posted forms, one per serving server: its owner (serve()) keeps it
// beside the other services, and the router hands it each proposal after limiting the
// sender. It knows the bank's questions, read once when it is made and never changed,
// so any number of threads take proposals at once without a lock.
class Intake {
  public:
    // The duplicate test's bank: the category files in `bankFolder` (a missing folder
    // or file contributes nothing; none when empty).
    explicit Intake(Store& store, const std::filesystem::path& bankFolder = {});

    // One posted form: its fields as plain text (400), the checks of
    // submissionFromForm (400), duplicates of a bank question or of a queued, approved
    // or exported one (409, through the store's index, so two equal posts never both
    // get in), then the store; the queue id.
    std::int64_t Accept(const std::string& formBody, std::int64_t nowMs) const;

    std::size_t bankQuestions() const { return bankKeys_.size(); }

  private:
    Store& store_;
    std::unordered_set<std::string> bankKeys_;  // duplicateKey of each bank question
};

// The same without a bank and without the plain-text test of the fields (for a caller
// that made it already).
std::int64_t AcceptProposal(Store& store, const std::string& formBody, std::int64_t nowMs);

// The approved submissions of each category in the category-file format: six lines
// a question (text, A, B, C, D, correct answer), joined by line feeds, no final line
// feed. Line breaks inside a field become spaces and runs of spaces one space, so
// that a record stays six lines and passes the bank linter.
std::map<std::string, std::string> ExportApproved(const std::vector<Submission>& submissions);

// `existing` (a category file's text, possibly empty) with `records` appended in the
// same format: one line feed between them, none at the end.
std::string AppendRecords(const std::string& existing, const std::string& records);

}  // namespace quizdor::server
