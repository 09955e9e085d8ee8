// quizdor-lint: checks the question bank (data/questions) for everything a program can.
// Exit status: 0 clean (warnings allowed), 1 faults found, 2 usage or setup error.
#include "tools/lint/linter.h"

#include <CLI/CLI.hpp>

#include <iostream>

#ifndef QUIZDOR_LINT_ALLOWLIST
#define QUIZDOR_LINT_ALLOWLIST ""
#endif

int main(int argc, char** argv) {
    using namespace quizdor::lint;
    Options options;
    options.allowlist = QUIZDOR_LINT_ALLOWLIST;
    bool noSpell = false;
    bool listUnknown = false;
    bool ids = false;

    CLI::App app{"Checks the Quizdor question bank: layout, text, balance, duplicates, spelling."};
    app.add_option("folder", options.folder, "folder with the category files (data/questions)")
        ->required();
    app.add_flag("--no-spell", noSpell, "skip the spelling check");
    app.add_option("--min-questions", options.minQuestions, "questions required per category")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    app.add_option("--dictionary", options.dictionary,
                   "hunspell dictionary, path without .aff/.dic")
        ->capture_default_str();
    app.add_option("--allowlist", options.allowlist, "reviewed words the dictionary lacks")
        ->capture_default_str();
    app.add_option("--near-threshold", options.nearDuplicates.similarity,
                   "similarity (0-1) from which any two questions are near-duplicates")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--same-answer-overlap", options.nearDuplicates.sameAnswerOverlap,
                   "share (0-1) of shared question words from which two questions with the same "
                   "correct answer are near-duplicates")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1.0));
    app.add_flag("--list-unknown", listUnknown,
                 "after the report, list every word the spelling check rejected, with counts");
    app.add_option("--explanations", options.explanations,
                   "folder of the explanation files (default: \"explanations\" beside the "
                   "question folder, checked when it exists)");
    app.add_option("--corrections", options.corrections,
                   "folder of the correction tables (default: \"corrections\" beside the "
                   "question folder, checked when it exists)");
    app.add_flag("--require-explanations", options.requireExplanations,
                 "a question without an explanation is an error, not a warning");
    app.add_flag("--ids", ids,
                 "print each question's stable id with its category, index and text, and stop");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }
    options.spelling = !noSpell;

    try {
        if (ids) {
            PrintQuestionIds(IdentifyQuestions(options.folder), std::cout);
            return 0;
        }
        const Report report = LintBank(options);
        PrintReport(report, std::cout);
        if (listUnknown) {
            std::cout << "unknown words:\n";
            PrintUnknownWords(report, std::cout);
        }
        return report.errors() > 0 ? 1 : 0;
    } catch (const UsageError& e) {
        std::cerr << "quizdor-lint: " << e.what() << '\n';
        return 2;
    } catch (const std::filesystem::filesystem_error& e) {
        std::cerr << "quizdor-lint: " << e.what() << '\n';
        return 2;
    }
}
