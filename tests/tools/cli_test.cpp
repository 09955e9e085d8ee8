// The quizdor-lint program: output format and exit status.
#include "tests/tools/bank_fixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

namespace quizdor::lint::testing {
namespace {

struct LintRun {
    int status = -1;
    std::string out;
};

LintRun RunLint(const std::string& arguments) {
    const std::string command = std::string(QUIZDOR_LINT_BINARY) + " " + arguments + " 2>/dev/null";
    LintRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

std::string Quote(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

std::string Arguments(BankFixture& bank) {
    const Options o = bank.LintOptions();
    return Quote(o.folder) + " --no-spell --min-questions 4";
}

TEST(Cli, CleanBankExitsZeroWithASummaryPerCategory) {
    BankFixture bank;
    const LintRun run = RunLint(Arguments(bank));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(
                  "summary: Artă: 4 questions; correct A 25.0 %, B 25.0 %, C 25.0 %, D 25.0 %\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("summary: Știință: 4 questions"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("total: 68 questions, 0 errors, 0 warnings"), std::string::npos);
}

TEST(Cli, FaultsArePrintedAsFileLineProblemAndExitOne) {
    BankFixture bank;
    bank.Lines("Film")[6] = "Unde eşti?";
    const LintRun run = RunLint(Arguments(bank));
    EXPECT_EQ(run.status, 1);
    const std::string expected = (bank.folder() / "Film.txt").string() + ":7: error: cedilla ş";
    EXPECT_EQ(run.out.rfind(expected, 0), 0u) << run.out;  // faults come before the summary
}

TEST(Cli, WarningsAloneExitZero) {
    BankFixture bank;
    bank.AddFile("Notițe.txt", "x");
    const LintRun run = RunLint(Arguments(bank));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Notițe.txt: warning: unexpected file"), std::string::npos) << run.out;
}

TEST(Cli, UsageErrorsExitTwo) {
    BankFixture bank;
    const std::string folder = Quote(bank.LintOptions().folder);
    EXPECT_EQ(RunLint(Quote(bank.folder() / "nowhere")).status, 2);
    EXPECT_EQ(RunLint("").status, 2);
    EXPECT_EQ(RunLint(folder + " --min-questions lots").status, 2);
    EXPECT_EQ(RunLint(folder + " --dictionary /nonexistent/xx_XX").status, 2);
    EXPECT_EQ(RunLint(folder + " --no-spell --allowlist /nonexistent/list.txt").status, 2);
}

TEST(Cli, DefaultMinimumIsAHundredQuestions) {
    BankFixture bank;
    const LintRun run = RunLint(Quote(bank.LintOptions().folder) + " --no-spell");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Artă.txt: error: 4 questions; at least 100 are required"),
              std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace quizdor::lint::testing
