// The question quality loop over HTTP and the command line: reports and their limits,
// the quarantine and its list, answer statistics, moderation, the console's auth and
// the export of corrections into the bank.
#include "bank/category_records.h"
#include "bank/corrections.h"
#include "tests/server/server_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quizdor::test {
namespace {

namespace fs = std::filesystem;

#ifdef QUIZDOR_BANK_DIR
class Quality : public ServerTest {
  protected:
    Quality() {
        dataDir_ = TempFolder();
        fs::copy(QUIZDOR_BANK_DIR, fs::path(dataDir_) / "questions");
        bank_ = bank::ReadBankFolder(fs::path(dataDir_) / "questions");
        matchArgs_ = {"--bank", dataDir_ + "/questions"};
    }

    // The id of question `index` of `category` in the copied bank.
    std::string IdOf(const std::string& category, std::size_t index) {
        return bank_.at(category).at(index).id;
    }
    std::string Token(const std::string& device) { return api_->RegisterDevice(device); }
    HttpResult Report(const std::string& token, const nlohmann::json& body) {
        return Request(port(), "POST", "/reports",
                       {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
                       body.dump());
    }
    HttpResult Report(const std::string& token, const std::string& id, int reason,
                      const std::string& text = "") {
        return Report(token,
                      nlohmann::json{{"questionId", id}, {"reason", reason}, {"text", text}});
    }
    std::vector<std::string> Quarantined() {
        auto r = Request(port(), "GET", "/questions/quarantine");
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json()["ids"].get<std::vector<std::string>>();
    }
    std::pair<int, std::string> Command(std::vector<std::string> args) {
        args.insert(args.end(), {"--store", store_, "--bank", dataDir_ + "/questions"});
        return RunServerCommand(args);
    }
    std::string AdminToken() {
        auto [status, out] = Command({"admin", "token"});
        EXPECT_EQ(status, 0);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    HttpResult Admin(const std::string& method, const std::string& path, const std::string& token,
                     const std::string& body = "") {
        return Request(port(), method, "/admin/api/" + path,
                       {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}},
                       body);
    }

    std::string dataDir_;
    std::map<std::string, std::vector<bank::BankQuestion>> bank_;
};

bool Contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST_P(Quality, ReportsAreCheckedAndLimitedToOneAQuestionADevice) {
    const auto t = Token("reporter-1");
    const auto id = IdOf("Sport", 0);
    const struct {
        nlohmann::json body;
        int status;
        const char* names;
    } refused[] = {
        {{{"reason", 0}}, 400, "questionId"},
        {{{"questionId", "1f4e"}, {"reason", 0}}, 400, "questionId"},
        {{{"questionId", "1F4EBCE03362"}, {"reason", 0}}, 400, "questionId"},
        {{{"questionId", id}}, 400, "reason"},
        {{{"questionId", id}, {"reason", 5}}, 400, "reason"},
        {{{"questionId", id}, {"reason", -1}}, 400, "reason"},
        {{{"questionId", id}, {"reason", "0"}}, 400, "reason"},
        {{{"questionId", id}, {"reason", 0}, {"text", std::string(301, 'x')}}, 400, "300"},
        {{{"questionId", id}, {"reason", 0}, {"text", 7}}, 400, "text"},
        {{{"questionId", id}, {"reason", 0}, {"device", "other"}}, 400, "device"},
        {{{"questionId", "000000000000"}, {"reason", 0}}, 404, "questionId"},
    };
    for (const auto& c : refused) {
        auto r = Report(t, c.body);
        EXPECT_EQ(r.status, c.status) << c.body.dump() << " -> " << r.body;
        EXPECT_NE(r.body.find(c.names), std::string::npos) << r.body;
    }
    // 300 characters of Romanian text are 300, not the bytes they take.
    std::string longest;
    for (int i = 0; i < 300; ++i) longest += "ș";
    auto first = Report(t, id, 2, longest);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json()["questionId"], id);
    auto again = Report(t, id, 0);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.json()["error"]["message"], "Ai raportat deja această întrebare.");
    EXPECT_EQ(Report("not-a-token", IdOf("Sport", 1), 0).status, 401);
    EXPECT_EQ(Request(port(), "POST", "/reports", {{"Content-Type", "application/json"}},
                      nlohmann::json{{"questionId", id}, {"reason", 0}}.dump())
                  .status,
              401);
}

TEST_P(Quality, TenReportsADayADevice) {
    const auto t = Token("busy-reporter");
    for (std::size_t i = 0; i < 10; ++i) ASSERT_EQ(Report(t, IdOf("Istorie", i), 4).status, 200);
    auto r = Report(t, IdOf("Istorie", 10), 4);
    EXPECT_EQ(r.status, 429) << r.body;
    EXPECT_NE(r.json()["error"]["message"].get<std::string>().find("ultimele 24 de ore"),
              std::string::npos)
        << r.body;
    ASSERT_TRUE(r.headers.count("retry-after"));
    EXPECT_GT(std::stoll(r.headers["retry-after"]), 80000) << "the oldest report ages out in a day";
    EXPECT_EQ(Report(Token("another"), IdOf("Istorie", 10), 4).status, 200)
        << "the limit is the device's own";
}

TEST_P(Quality, ThreeDevicesSayingTheAnswerIsWrongQuarantineTheQuestion) {
    const auto id = IdOf("Geografie", 3);
    const auto other = IdOf("Geografie", 4);
    // Typos and outdated facts do not quarantine, however many.
    for (int d = 0; d < 4; ++d)
        ASSERT_EQ(Report(Token("typo-" + std::to_string(d)), other, 2 + d % 2).status, 200);
    const auto a = Token("a"), b = Token("b"), c = Token("c");
    ASSERT_EQ(Report(a, id, 0).status, 200);
    ASSERT_EQ(Report(b, id, 1).status, 200);
    EXPECT_EQ(Report(b, id, 0).status, 409) << "a second report of one device does not count";
    EXPECT_FALSE(Contains(Quarantined(), id));
    ASSERT_EQ(Report(c, id, 0).status, 200);
    auto ids = Quarantined();
    EXPECT_TRUE(Contains(ids, id));
    EXPECT_FALSE(Contains(ids, other));
    auto [status, out] = Command({"questions", "quarantine"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, id + "\n");

    // A restore clears the count: three new devices are needed to quarantine it again.
    ASSERT_EQ(Command({"questions", "restore", id, "--note", "răspunsul e corect"}).first, 0);
    EXPECT_FALSE(Contains(Quarantined(), id));
    ASSERT_EQ(Report(Token("d"), id, 0).status, 200);
    ASSERT_EQ(Report(Token("e"), id, 1).status, 200);
    EXPECT_FALSE(Contains(Quarantined(), id)) << "the reports before the restore no longer count";
    ASSERT_EQ(Report(Token("f"), id, 0).status, 200);
    EXPECT_TRUE(Contains(Quarantined(), id));
}

TEST_P(Quality, TheQuarantineListCostsA304WhileItIsUnchanged) {
    auto first = Request(port(), "GET", "/questions/quarantine");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.json()["ids"], nlohmann::json::array());
    const auto tag = first.headers["etag"];
    ASSERT_FALSE(tag.empty());
    auto same = Request(port(), "GET", "/questions/quarantine", {{"If-None-Match", tag}});
    EXPECT_EQ(same.status, 304);
    EXPECT_TRUE(same.body.empty());
    EXPECT_EQ(same.headers["etag"], tag);

    const auto id = IdOf("Film", 0);
    for (const char* d : {"x", "y", "z"}) ASSERT_EQ(Report(Token(d), id, 0).status, 200);
    auto changed = Request(port(), "GET", "/questions/quarantine", {{"If-None-Match", tag}});
    ASSERT_EQ(changed.status, 200) << "a changed list is sent again";
    EXPECT_NE(changed.headers["etag"], tag);
    EXPECT_EQ(changed.json()["ids"], nlohmann::json::array({id}));
    EXPECT_EQ(Request(port(), "GET", "/questions/quarantine",
                      {{"If-None-Match", changed.headers["etag"]}})
                  .status,
              304);
}

TEST_P(Quality, AnswerEventsBecomePerQuestionStatistics) {
    const auto hard = IdOf("Chimie", 0), easy = IdOf("Chimie", 1), sport = IdOf("Sport", 2);
    nlohmann::json batch = nlohmann::json::array();
    auto answer = [&](const std::string& id, const std::string& value) {
        batch.push_back({{"name", "answer"},
                         {"parameter", id},
                         {"value", value},
                         {"time", 1766563200000},
                         {"device", "stats-device"}});
    };
    // hard: 1 right of 4, times 2, 4, 6, 30 (median 5); a pass counts as shown, not answered.
    answer(hard, "right;2;none");
    answer(hard, "wrong;4;fifty");
    answer(hard, "wrong;6;none");
    answer(hard, "wrong;30;none");
    answer(hard, "pass;1;none");
    // easy: three alike and one slow wrong answer; the median counts each of the three.
    for (int i = 0; i < 3; ++i) answer(easy, "right;3.5;none");
    answer(easy, "wrong;9;none");
    answer(sport, "right;1;none");
    // Not of the answer event's form: left out of the statistics.
    answer(easy, "wrong");
    answer(easy, "maybe;3;none");
    answer(easy, "wrong;-1;none");
    answer("not-an-id", "wrong;3;none");
    auto r = Request(port(), "POST", "/analytics/events",
                     {{"Content-Type", "application/json"},
                      {"Authorization", "Bearer " + Token("stats-device")}},
                     batch.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(Report(Token("r1"), hard, 1, "și B e corect").status, 200);

    auto [status, out] = Command({"questions", "stats", "--category", "Chimie"});
    ASSERT_EQ(status, 0);
    std::istringstream lines(out);
    std::string line, hardLine, easyLine;
    while (std::getline(lines, line)) {
        if (line.rfind(hard, 0) == 0) hardLine = line;
        if (line.rfind(easy, 0) == 0) easyLine = line;
    }
    EXPECT_EQ(out.find(sport), std::string::npos) << "--category filters: " << out;
    EXPECT_NE(hardLine.find("    5   25.0%    5.0s  0/1/0/0/0"), std::string::npos) << out;
    EXPECT_NE(easyLine.find("    4   75.0%    3.5s  0/0/0/0/0"), std::string::npos) << out;

    // The reported question leads the worst; one line each for --worst 1.
    auto [worstStatus, worst] = Command({"questions", "stats", "--worst", "1"});
    ASSERT_EQ(worstStatus, 0);
    EXPECT_EQ(worst.find(easy), std::string::npos) << worst;
    EXPECT_NE(worst.find(hard), std::string::npos) << worst;
}

TEST_P(Quality, TheConsoleDataNeedsTheAdminToken) {
    const auto old = AdminToken();
    const auto current = AdminToken();
    const std::string question = "questions/" + IdOf("Sport", 0);
    for (const std::string& path :
         std::vector<std::string>{"proposals", "reported", "stats", "charts", "export", question}) {
        EXPECT_EQ(Admin("GET", path, "").status, 401) << path;
        EXPECT_EQ(Admin("GET", path, "wrong").status, 401) << path;
        EXPECT_EQ(Admin("GET", path, old).status, 401) << path << ": a new token replaces the old";
        auto ok = Admin("GET", path, current);
        EXPECT_EQ(ok.status, 200) << path << " " << ok.body;
    }
    EXPECT_EQ(Admin("POST", question + "/retire", "wrong", "{}").status, 401);
    EXPECT_EQ(Admin("POST", "proposals/1/approve", "", "{}").status, 401);
    // The device token is not an admin token.
    EXPECT_EQ(Admin("GET", "reported", Token("player")).status, 401);
    // Nothing was retired by the refused call.
    EXPECT_EQ(Admin("GET", question, current).json()["state"], "active");
    auto page = Request(port(), "GET", "/admin");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("chart.js"), std::string::npos);
    EXPECT_EQ(page.headers.count("set-cookie"), 0u);
}

TEST_P(Quality, ACorrectionCarriesReportsAndStatisticsToTheNewId) {
    const auto t = AdminToken();
    const auto id = IdOf("Muzică", 0);
    const auto& original = bank_.at("Muzică").at(0);
    ASSERT_EQ(Report(Token("before"), id, 0).status, 200);
    nlohmann::json edit = {{"question", original.question + " (corectat)"},
                           {"answers", original.answers},
                           {"correct", std::string(1, original.correct)},
                           {"note", "formulare"}};
    auto dup = edit;
    dup["answers"][1] = dup["answers"][0].get<std::string>() + "!";
    EXPECT_EQ(Admin("POST", "questions/" + id + "/correct", t, dup.dump()).status, 400)
        << "two answers equal without case, diacritics and punctuation";
    auto r = Admin("POST", "questions/" + id + "/correct", t, edit.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string newId = r.json()["newId"];
    EXPECT_NE(newId, id);
    EXPECT_EQ(Admin("POST", "questions/" + id + "/correct", t, edit.dump()).status, 409);
    // A game with the old bank reports the old id: the report is filed under the new one.
    auto late = Report(Token("late"), id, 2);
    ASSERT_EQ(late.status, 200) << late.body;
    EXPECT_EQ(late.json()["questionId"], newId);
    EXPECT_TRUE(Contains(Quarantined(), id)) << "the old form is left out of rounds";
    auto reported = Admin("GET", "reported", t).json();
    auto group = std::find_if(reported.begin(), reported.end(),
                              [&](const nlohmann::json& g) { return g["id"] == newId; });
    ASSERT_NE(group, reported.end()) << reported.dump();
    EXPECT_EQ((*group)["reports"].size(), 2u) << "both reports, under the question's new id";
    EXPECT_EQ((*group)["question"]["question"], original.question + " (corectat)");
}

TEST_P(Quality, TheConsoleReviewsProposalsAndRestoresAndRetiresQuestions) {
    const auto t = AdminToken();
    auto form = Request(port(), "POST", "/cerebrio/adauga_intrebari.php",
                        {{"Content-Type", "application/x-www-form-urlencoded"}},
                        "question=Ce+culoare+are+zapada%3F&category=Diverse&answerA=Alb&answerB="
                        "Negru&answerC=Verde&answerD=Rosu&correctAnswer=A");
    ASSERT_EQ(form.status, 200) << form.body;
    const auto proposal = std::to_string(form.json()["id"].get<std::int64_t>());
    EXPECT_EQ(Admin("POST", "proposals/999/approve", t, "{}").status, 404);
    EXPECT_EQ(Admin("POST", "proposals/x1/approve", t, "{}").status, 400);
    ASSERT_EQ(
        Admin("POST", "proposals/" + proposal + "/reject", t, R"({"note":"prea ușoară"})").status,
        200);
    auto listed = Admin("GET", "proposals", t).json();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["status"], "rejected");
    EXPECT_EQ(listed[0]["reason"], "prea ușoară");

    const auto id = IdOf("Diverse", 0);
    EXPECT_EQ(Admin("POST", "questions/" + id + "/restore", t, "{}").status, 409)
        << "only a quarantined question is restored";
    for (const char* d : {"p", "q", "r"}) ASSERT_EQ(Report(Token(d), id, 1).status, 200);
    EXPECT_EQ(Admin("GET", "questions/" + id, t).json()["state"], "quarantined");
    ASSERT_EQ(Admin("POST", "questions/" + id + "/restore", t, "{}").status, 200);
    EXPECT_FALSE(Contains(Quarantined(), id));
    EXPECT_EQ(Admin("GET", "questions/" + id, t).json()["state"], "active");

    ASSERT_EQ(Admin("POST", "questions/" + id + "/retire", t, R"({"note":"depășită"})").status,
              200);
    EXPECT_EQ(Admin("POST", "questions/" + id + "/retire", t, "{}").status, 409);
    EXPECT_TRUE(Contains(Quarantined(), id)) << "a retired question is left out of rounds";
    auto late = Report(Token("s"), id, 0);
    EXPECT_EQ(late.status, 404);
    EXPECT_EQ(late.json()["error"]["message"], "Întrebarea a fost scoasă din joc (questionId).");
    auto detail = Admin("GET", "questions/" + id, t).json();
    EXPECT_EQ(detail["state"], "retired");
    EXPECT_EQ(detail["edit"]["note"], "depășită");
    EXPECT_EQ(Admin("GET", "questions/000000000000", t).status, 404);
}

#ifdef QUIZDOR_LINT_BINARY
TEST_P(Quality, ExportedCorrectionsAndRetirementsPassTheLinter) {
    const auto t = AdminToken();
    const auto& fixed = bank_.at("Biologie").at(2);
    const auto& gone = bank_.at("Biologie").at(5);
    nlohmann::json edit = {{"question", fixed.question},
                           {"answers", fixed.answers},
                           {"correct", std::string(1, fixed.correct)}};
    edit["answers"][3] = fixed.answers[3] + " mari";
    auto r = Admin("POST", "questions/" + fixed.id + "/correct", t, edit.dump());
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string newId = r.json()["newId"];
    ASSERT_EQ(Command({"questions", "retire", gone.id, "--note", "depășită"}).first, 0);

    const auto out = fs::path(TempFolder()) / "export";
    auto [status, listing] = Command({"corrections", "export", "--out", out.string()});
    ASSERT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("corrections/Biologie.txt"), std::string::npos) << listing;

    auto exported = bank::ReadBankFolder(out / "questions");
    ASSERT_EQ(exported.size(), bank_.size()) << "every category is written";
    const auto& bio = exported.at("Biologie");
    ASSERT_EQ(bio.size(), bank_.at("Biologie").size() - 1);
    EXPECT_EQ(bio[2].id, newId) << "the correction stays in its place";
    EXPECT_EQ(bio[2].answers[3], fixed.answers[3] + " mari");
    for (const auto& q : bio) EXPECT_NE(q.id, gone.id);
    EXPECT_EQ(exported.at("Sport").size(), bank_.at("Sport").size());

    bank::CorrectionTable table;
    table.LoadFolder(out / "corrections");
    EXPECT_EQ(table.Resolve(fixed.id), newId);
    EXPECT_EQ(table.Resolve(gone.id), std::nullopt);

    std::string lint =
        std::string(QUIZDOR_LINT_BINARY) + " '" + (out / "questions").string() + "' > /dev/null";
    EXPECT_EQ(std::system(lint.c_str()), 0) << "quizdor-lint refused the exported bank";

    // Explanations follow their question: the corrected one under its new id, the retired
    // one dropped.
    {
        fs::create_directories(fs::path(dataDir_) / "explanations");
        std::ofstream sidecar(fs::path(dataDir_) / "explanations" / "Biologie.txt");
        sidecar << "# Biologie\n";
        for (const auto& q : bank_.at("Biologie")) sidecar << q.id << " Despre " << q.id << ".\n";
    }
    const auto withSidecars = fs::path(TempFolder()) / "sidecars";
    ASSERT_EQ(Command({"corrections", "export", "--out", withSidecars.string()}).first, 0);
    std::ifstream sidecar(withSidecars / "explanations" / "Biologie.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(sidecar, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), bank_.at("Biologie").size()) << "the comment, one line less";
    EXPECT_EQ(lines[0], "# Biologie");
    EXPECT_EQ(lines[3], newId + " Despre " + fixed.id + ".");
    for (const auto& line : lines) EXPECT_EQ(line.find(gone.id), std::string::npos) << line;
    fs::remove_all(fs::path(dataDir_) / "explanations");

    // Exporting again over a bank that already ships the table adds no second line.
    fs::remove_all(fs::path(dataDir_) / "questions");
    fs::copy(out / "questions", fs::path(dataDir_) / "questions");
    fs::copy(out / "corrections", fs::path(dataDir_) / "corrections");
    const auto again = fs::path(TempFolder()) / "again";
    ASSERT_EQ(Command({"corrections", "export", "--out", again.string()}).first, 0);
    bank::CorrectionTable reread;
    EXPECT_NO_THROW(reread.LoadFolder(again / "corrections"));
    EXPECT_EQ(reread.size(), table.size());
}
#endif

QUIZDOR_STORE_SUITES(Quality);
#endif

}  // namespace
}  // namespace quizdor::test
