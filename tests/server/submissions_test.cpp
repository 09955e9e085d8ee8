// The add-question form endpoint and the moderation commands.
#include "server/submissions.h"

#include "server/game_service.h"
#include "server/router.h"
#include "server/store/sqlite_store.h"
#include "tests/server/server_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quizdor::test {
namespace {

class Submissions : public ServerTest {
  protected:
    HttpResult Post(const std::string& body) {
        return Request(port(), "POST", "/cerebrio/adauga_intrebari.php",
                       {{"Content-Type", "application/x-www-form-urlencoded"}}, body);
    }
    std::vector<nlohmann::json> List() {
        auto [status, out] = RunServerCommand({"submissions", "list", "--store", store_});
        EXPECT_EQ(status, 0);
        std::vector<nlohmann::json> rows;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            rows.push_back(nlohmann::json::parse(line));
        return rows;
    }
};

const std::vector<std::pair<std::string, std::string>> kComplete = {
    {"question", "Care+e+capitala+Rom%C3%A2niei%3F"},
    {"category", "Geografie"},
    {"answerA", "Bucure%C8%99ti"},
    {"answerB", "Cluj"},
    {"answerC", "Ia%C8%99i"},
    {"answerD", "Timi%C8%99oara"},
    {"correctAnswer", "A"},
};

std::string Encode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [k, v] : fields) body += (body.empty() ? "" : "&") + k + "=" + v;
    return body;
}

TEST_P(Submissions, CompleteFormsAreQueuedOthersRefused) {
    EXPECT_EQ(Post(Encode(kComplete)).status, 200);

    for (std::size_t i = 0; i < kComplete.size(); ++i) {
        auto missing = kComplete;
        missing.erase(missing.begin() + static_cast<long>(i));
        EXPECT_EQ(Post(Encode(missing)).status, 400) << "without " << kComplete[i].first;
        auto empty = kComplete;
        empty[i].second = "";
        auto r = Post(Encode(empty));
        EXPECT_EQ(r.status, 400) << "empty " << kComplete[i].first;
        EXPECT_NE(r.body.find(kComplete[i].first), std::string::npos)
            << "the message names the field: " << r.body;
    }
    auto tooLong = kComplete;
    tooLong[0].second = std::string(5000, 'q');
    EXPECT_EQ(Post(Encode(tooLong)).status, 400);
    auto notUtf8 = kComplete;
    notUtf8[0].second = "%FF%FE";
    EXPECT_EQ(Post(Encode(notUtf8)).status, 400);
    EXPECT_EQ(Request(port(), "POST", "/cerebrio/adauga_intrebari.php",
                      {{"Content-Type", "application/json"}}, "{}")
                  .status,
              415);

    auto rows = List();
    ASSERT_EQ(rows.size(), 1u) << "only the complete form was stored";
    EXPECT_EQ(rows[0]["status"], "pending");
    EXPECT_EQ(rows[0]["question"], "Care e capitala României?");
    EXPECT_EQ(rows[0]["answerA"], "București");
}

TEST_P(Submissions, ApprovedQuestionsExportAsCategoryFiles) {
    ASSERT_EQ(Post(Encode(kComplete)).status, 200);
    auto second = kComplete;
    second[0].second = "Alta";
    second[6].second = "B";
    ASSERT_EQ(Post(Encode(second)).status, 200);
    auto sport = kComplete;
    sport[0].second = "Care+e+capitala+Spaniei%3F";
    sport[1].second = "Sport";
    ASSERT_EQ(Post(Encode(sport)).status, 200);
    auto rows = List();
    ASSERT_EQ(rows.size(), 3u);

    EXPECT_EQ(RunServerCommand({"submissions", "approve", std::to_string(rows[0]["id"].get<int>()),
                                std::to_string(rows[2]["id"].get<int>()), "--store", store_})
                  .first,
              0);
    EXPECT_NE(RunServerCommand({"submissions", "reject", "99999", "--store", store_}).first, 0)
        << "an unknown id is reported";

    auto [status, geografie] =
        RunServerCommand({"submissions", "export", "--category", "Geografie", "--store", store_});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(geografie, "Care e capitala României?\nBucurești\nCluj\nIași\nTimișoara\nA");

    auto out = TempFolder();
    ASSERT_EQ(RunServerCommand({"submissions", "export", "--out", out, "--store", store_}).first,
              0);
    std::ifstream file(std::filesystem::path(out) / "Sport.txt", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "Care e capitala Spaniei?\nBucurești\nCluj\nIași\nTimișoara\nA");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(out) / "Geografie.txt"));
}

TEST_P(Submissions, TheFormIsHeldToWhatTheBankNeeds) {
    struct Case {
        std::size_t field;
        std::string value;  // URL-encoded
        int status;
        std::string stored;  // what the store holds for the field when accepted
    } cases[] = {
        {1, "Geografia", 400, ""},
        {1, "geografie", 400, ""},
        {1, "Matematic%C4%83", 200, "Matematică"},
        {6, "E", 400, ""},
        {6, "AB", 400, ""},
        {6, "a", 400, ""},
        {6, "D", 200, "D"},
        {0, std::string(160, 'q'), 200, std::string(160, 'q')},
        {0, std::string(161, 'q'), 400, ""},
        // 160 letters of two bytes each are still 160 characters.
        {2,
         [] {
             std::string s;
             for (int i = 0; i < 50; ++i) s += "%C4%83";
             return s;
         }(),
         200,
         [] {
             std::string s;
             for (int i = 0; i < 50; ++i) s += "ă";
             return s;
         }()},
        {2, std::string(51, 'x'), 400, ""},
        {3, "+++", 400, ""},
        // Cedilla letters become the comma-below ones the bank uses.
        {3, "%C5%9Fi+%C5%A3ar%C4%83+%C5%9E%C5%A2", 200, "și țară ȘȚ"},
        // Two answers equal without case, diacritics or punctuation: the later one is
        // named ("Brașov"/"Brașov", "Volga"/"volga" once made the bank unreadable).
        {3, "Bucure%C8%99ti", 400, ""},
        {4, "cluj.", 400, ""},
        {5, "BUCURESTI", 400, ""},
        {5, "ia%C8%99i", 400, ""},
        {5, "Cluj-Napoca", 200, "Cluj-Napoca"},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto form = kComplete;
        form[0].second = "Intrebarea+" + std::to_string(n++);
        if (c.field == 0)
            form[0].second = c.value;
        else
            form[c.field].second = c.value;
        auto r = Post(Encode(form));
        EXPECT_EQ(r.status, c.status) << form[c.field].first << "=" << c.value << ": " << r.body;
        if (r.status == 400) {
            EXPECT_NE(r.body.find(form[c.field].first), std::string::npos) << r.body;
        }
        if (r.status == 200) {
            auto rows = List();
            EXPECT_EQ(rows.back()[form[c.field].first], c.stored);
        }
    }
}

TEST_P(Submissions, ADuplicateOfAQueuedQuestionIsRefusedUnlessItWasRejected) {
    ASSERT_EQ(Post(Encode(kComplete)).status, 200);
    auto again = kComplete;
    again[0].second = "care++e+capitala+Rom%C3%A2niei";  // case, spaces and "?" aside
    again[1].second = "Diverse";
    auto r = Post(Encode(again));
    EXPECT_EQ(r.status, 409) << r.body;
    // The bank's own fold: diacritics and inner punctuation make no new question.
    for (const char* spelt : {"Care+e+capitala+Romaniei", "Care%2C+e+capitala+ROM%C3%82NIEI%21"}) {
        auto other = kComplete;
        other[0].second = spelt;
        EXPECT_EQ(Post(Encode(other)).status, 409) << spelt;
    }
    ASSERT_EQ(List().size(), 1u);
    ASSERT_EQ(RunServerCommand({"submissions", "reject", std::to_string(List()[0]["id"].get<int>()),
                                "--store", store_})
                  .first,
              0);
    EXPECT_EQ(Post(Encode(again)).status, 200) << "a rejected question may come again";
}

TEST_P(Submissions, AReviewKeepsTheModeratorsReason) {
    ASSERT_EQ(Post(Encode(kComplete)).status, 200);
    auto other = kComplete;
    other[0].second = "Alta+intrebare";
    ASSERT_EQ(Post(Encode(other)).status, 200);
    auto rows = List();
    ASSERT_EQ(rows.size(), 2u);
    auto first = std::to_string(rows[0]["id"].get<int>());
    auto second = std::to_string(rows[1]["id"].get<int>());
    EXPECT_EQ(RunServerCommand({"submissions", "reject", first, "--reason",
                                "Răspunsul corect e greșit", "--store", store_})
                  .first,
              0);
    EXPECT_EQ(RunServerCommand({"submissions", "approve", second, "--store", store_}).first, 0);
    EXPECT_NE(
        RunServerCommand({"submissions", "reject", "99999", "--reason", "x", "--store", store_})
            .first,
        0);
    rows = List();
    EXPECT_EQ(rows[0]["status"], "rejected");
    EXPECT_EQ(rows[0]["reason"], "Răspunsul corect e greșit");
    EXPECT_EQ(rows[1]["status"], "approved");
    EXPECT_EQ(rows[1]["reason"], "");
    // A later review with a note replaces the earlier note.
    EXPECT_EQ(RunServerCommand(
                  {"submissions", "approve", first, "--reason", "Corectat", "--store", store_})
                  .first,
              0);
    rows = List();
    EXPECT_EQ(rows[0]["status"], "approved");
    EXPECT_EQ(rows[0]["reason"], "Corectat");
}

TEST_P(Submissions, OneAddressGetsTwentyProposalsAMinute) {
    for (int i = 0; i < 20; ++i) {
        auto form = kComplete;
        form[0].second = "Intrebarea+numarul+" + std::to_string(i);
        ASSERT_EQ(Post(Encode(form)).status, 200) << i;
    }
    auto form = kComplete;
    form[0].second = "Inca+una";
    auto r = Post(Encode(form));
    EXPECT_EQ(r.status, 429) << r.body;
    EXPECT_EQ(List().size(), 20u);
}

// The limit was fixed at 20 whatever the flag said, and its 429 told no wait.
TEST_P(Submissions, TheOperatorsLimitHoldsAndItsRefusalSaysWhenToComeBack) {
    auto limited = StartServer({"--listen", "127.0.0.1:0", "--store", store_, "--log-level",
                                "error", "--rate-submissions-per-address", "25"});
    auto form = [](int i) {
        auto f = kComplete;
        f[0].second = "Intrebarea+numarul+" + std::to_string(i);
        return Encode(f);
    };
    const Headers formType = {{"Content-Type", "application/x-www-form-urlencoded"}};
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(
            Request(limited->port(), "POST", "/cerebrio/adauga_intrebari.php", formType, form(i))
                .status,
            200)
            << i;
    }
    auto r = Request(limited->port(), "POST", "/cerebrio/adauga_intrebari.php", formType, form(25));
    EXPECT_EQ(r.status, 429) << r.body;
    EXPECT_GE(std::atoi(r.headers["retry-after"].c_str()), 1) << r.body;
}

// Equal posts at once, on two instances where the store allows it: one gets in.
TEST_P(Submissions, OfEqualPostsAtOnceExactlyOneGetsIn) {
    std::unique_ptr<ServerProcess> second;
    if (GetParam() == StoreKind::postgres)
        second =
            StartServer({"--listen", "127.0.0.1:0", "--store", store_, "--log-level", "error"});
    const Headers formType = {{"Content-Type", "application/x-www-form-urlencoded"}};
    std::vector<std::thread> posters;
    std::atomic<int> accepted{0}, duplicates{0};
    for (int i = 0; i < 8; ++i) {
        const auto to = second && i % 2 ? second->port() : port();
        posters.emplace_back([&, to] {
            auto r =
                Request(to, "POST", "/cerebrio/adauga_intrebari.php", formType, Encode(kComplete));
            (r.status == 200 ? accepted : duplicates) += r.status == 200 || r.status == 409;
        });
    }
    for (auto& t : posters) t.join();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(duplicates, 7);
    EXPECT_EQ(List().size(), 1u);
}

TEST_P(Submissions, AQuestionAlreadyInTheBankIsRefused) {
    auto bank = std::filesystem::path(TempFolder());
    std::ofstream(bank / "Geografie.txt", std::ios::binary)
        << "Care e capitala României?\nBucurești\nCluj\nIași\nTimișoara\nA";
    auto server = StartServer({"--listen", "127.0.0.1:0", "--store", store_, "--bank",
                               bank.string(), "--log-level", "warn"});
    auto r = Request(server->port(), "POST", "/cerebrio/adauga_intrebari.php",
                     {{"Content-Type", "application/x-www-form-urlencoded"}}, Encode(kComplete));
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_TRUE(List().empty());
}

#ifdef QUIZDOR_LINT_BINARY
TEST_P(Submissions, ExportAppendsToTheBankAndTheLinterAcceptsIt) {
    auto bank = std::filesystem::path(TempFolder()) / "questions";
    std::filesystem::copy(QUIZDOR_BANK_DIR, bank);
    std::ifstream original(bank / "Biologie.txt", std::ios::binary);
    std::stringstream before;
    before << original.rdbuf();

    auto form = kComplete;
    // A question the shipped bank does not ask (the linter refuses near-duplicates).
    form[0].second = "C%C3%A2te+aripi+are+un+fluture+adult%3F";
    form[1].second = "Biologie";
    form[2].second = "Dou%C4%83";  // Două
    form[3].second = "Patru";
    form[4].second = "%C8%98ase";  // Șase
    form[5].second = "Opt";
    form[6].second = "B";
    ASSERT_EQ(Post(Encode(form)).status, 200);
    auto id = std::to_string(List()[0]["id"].get<int>());
    ASSERT_EQ(RunServerCommand({"submissions", "approve", id, "--store", store_}).first, 0);
    ASSERT_EQ(RunServerCommand({"submissions", "export", "--out", bank.string(), "--store", store_})
                  .first,
              0);
    std::ifstream file(bank / "Biologie.txt", std::ios::binary);
    std::stringstream after;
    after << file.rdbuf();
    EXPECT_EQ(after.str(),
              before.str() + "\nCâte aripi are un fluture adult?\nDouă\nPatru\nȘase\nOpt\nB");
    EXPECT_EQ(List()[0]["status"], "exported");
    // A second export writes nothing again.
    ASSERT_EQ(RunServerCommand({"submissions", "export", "--out", bank.string(), "--store", store_})
                  .first,
              0);
    std::ifstream again(bank / "Biologie.txt", std::ios::binary);
    std::stringstream twice;
    twice << again.rdbuf();
    EXPECT_EQ(twice.str(), after.str());

    std::string command = std::string(QUIZDOR_LINT_BINARY) + " '" + bank.string() + "' > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << "quizdor-lint refused the exported bank";
}
#endif

// Each server owns its intake, and with it its bank: two in one process, one with a bank
// and one without, each refuse only what their own bank asks.
TEST(ProposalIntake, EachServerComparesProposalsWithItsOwnBank) {
    const auto folder = std::filesystem::path(TempFolder());
    std::filesystem::create_directories(folder / "bank");
    std::ofstream(folder / "bank" / "Geografie.txt", std::ios::binary)
        << "Care e capitala României?\nBucurești\nCluj\nIași\nTimișoara\nA\n"
        << "Cel mai lung râu?\nDunărea\nOlt\nMureș\nSiret\nA";
    struct InProcessServer {
        std::unique_ptr<server::Store> store;
        server::GameService service;
        server::Intake intake;
        server::Router router;
        InProcessServer(const std::filesystem::path& db, const std::filesystem::path& bank)
            : store(server::OpenSqliteStore(db.string())),
              service(*store),
              intake(*store, bank),
              router(service) {
            router.SetIntake(&intake);
        }
        int Post(std::vector<std::pair<std::string, std::string>> fields) {
            server::HttpRequest r;
            r.method = "POST";
            r.path = "/cerebrio/adauga_intrebari.php";
            r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
            r.body = Encode(fields);
            r.remoteAddress = "127.0.0.1";
            return router.Handle(r).status;
        }
    };
    InProcessServer withBank(folder / "a.db", folder / "bank");
    InProcessServer without(folder / "b.db", {});
    EXPECT_EQ(withBank.intake.bankQuestions(), 2u);
    EXPECT_EQ(without.intake.bankQuestions(), 0u);

    auto folded = kComplete;  // the bank's fold: no case, diacritics or final mark
    folded[0].second = "care+e+capitala+romaniei";
    auto fresh = kComplete;
    fresh[0].second = "Cel+mai+%C3%AEnalt+v%C3%A2rf%3F";
    EXPECT_EQ(without.Post(kComplete), 200);
    EXPECT_EQ(withBank.Post(kComplete), 409);
    EXPECT_EQ(withBank.Post(folded), 409);
    EXPECT_EQ(withBank.Post(fresh), 200);
    EXPECT_EQ(without.Post(fresh), 200);
    EXPECT_EQ(withBank.store->ListSubmissions().size(), 1u);
    EXPECT_EQ(without.store->ListSubmissions().size(), 2u);
}

QUIZDOR_STORE_SUITES(Submissions);

}  // namespace
}  // namespace quizdor::test
