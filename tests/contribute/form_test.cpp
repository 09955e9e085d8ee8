// The add-question screen, posting to a real quizdor-server on loopback.
#include "contribute/adaug.h"
#include "core/constants.h"
#include "core/settings.h"
#include "engine/log.h"
#include "engine/widgets/dropdown.h"
#include "engine/widgets/input_field.h"
#include "engine/widgets/tween.h"
#include "net/http_client.h"
#include "tests/net/server_process.h"
#include "tests/support/game_fixture.h"

#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace {

namespace eng = quizdor::eng;
using quizdor::adaug;
using quizdor::test::QuizdorServer;

const char* const kFormLabels[] = {"Label_intrebare", "Label_A", "Label_B",
                                   "Label_C",         "Label_D", "Label_alegecategorie",
                                   "Label_corect"};

// A port that takes connections into its backlog and never answers, until closed:
// a post to it waits as long as the test wants.
class SilentPort {
  public:
    SilentPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(a.sin_port);
    }
    ~SilentPort() { Close(); }
    // Resets the waiting connections: their requests end with an error.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

class FormTest : public quizdor::test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        folder_ = dataRoot_ / "server";
        std::filesystem::create_directories(folder_);
        store_ = "sqlite:" + (folder_ / "server.db").string();
    }
    // For the next engine, and the running one.
    void UseServer(const std::string& url) {
        settings_.serverUrl = url;
        if (engine_) quizdor::Settings(*engine_).serverUrl = url;
    }
    void OpenForm() {
        StartEngine("meniu", [](eng::PreferenceStore& p) {
            p.SetInt(quizdor::Constants::PREF_GDPR_POPUP_SHOWN, 1);
        });
        Tap("adaug");
        ASSERT_EQ(engine_->scenes().current(), "trimite_cuvant");
        form_ = engine_->world().Find("AddQuestion")->Get<adaug>();
    }
    // Types as a player does: focus the label's field, then the text arrives in a frame.
    void Type(const std::string& labelName, const std::string& text) {
        eng::InputField* field = nullptr;
        auto* l = Get<eng::Label>(labelName);
        engine_->world().ForEach([&](eng::Object& o) {
            if (auto* f = o.Get<eng::InputField>(); f && f->BoundLabel() == l) field = f;
        });
        ASSERT_NE(field, nullptr) << labelName;
        engine_->Focus(field);
        eng::InputFrame typed;
        typed.text = text;
        engine_->Frame(typed);
        engine_->Focus(nullptr);
    }
    void Pick(const std::string& dropDown, const std::string& option) {
        ASSERT_TRUE(Get<eng::DropDown>(dropDown)->Select(option)) << option;
        Frames(1);
    }
    void Fill(const std::map<std::string, std::string>& v) {
        for (const char* name : {"Label_intrebare", "Label_A", "Label_B", "Label_C", "Label_D"})
            Type(name, v.at(name));
        Pick("Sprite_alegecategoria", v.at("category"));
        Pick("Sprite_corect", v.at("correct"));
    }
    // Runs frames in real time until no post of the screen is waiting.
    void Settle() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        Frames(1);
        while (engine_->services().Busy() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            Frames(1);
        }
        ASSERT_FALSE(engine_->services().Busy()) << "the post never completed";
    }
    std::vector<nlohmann::json> Stored() {
        std::string command = std::string(QUIZDOR_SERVER_BIN) + " submissions list --store '" +
                              store_ + "' --log-level warn";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        std::string out;
        char chunk[4096];
        while (size_t n = fread(chunk, 1, sizeof chunk, pipe.get())) out.append(chunk, n);
        std::vector<nlohmann::json> rows;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            rows.push_back(nlohmann::json::parse(line));
        return rows;
    }
    std::string Message() { return Text("LabelMsg"); }
    float PopupAlpha() { return engine_->world().Find("SpriteMsg")->alpha; }
    void ExpectPlaceholders() {
        for (const auto& [name, placeholder] : adaug::FormLabels())
            EXPECT_EQ(Text(name), placeholder) << name;
    }

    const std::map<std::string, std::string> kProposal_ = {
        {"Label_intrebare", "Câte „ș” și „ț” are\ncuvântul? (a&b=c+d)"},
        {"Label_A", " Șase & două "},
        {"Label_B", "x=y+z"},
        {"Label_C", "100% ăîâșț"},
        {"Label_D", "Varianta A"},
        {"category", "Filologie"},
        {"correct", "C"},
    };

    std::filesystem::path folder_;
    std::string store_;
    adaug* form_ = nullptr;
};

TEST_F(FormTest, ACompleteFormArrivesAsTypedAndTheFormResets) {
    QuizdorServer server(store_);
    UseServer(server.url());
    OpenForm();
    ExpectPlaceholders();
    Fill(kProposal_);
    EXPECT_EQ(Text("Label_A"), " Șase & două ");
    EXPECT_EQ(Text("Label_alegecategorie"), "Filologie");
    EXPECT_EQ(Text("Label_corect"), "C");
    Tap("trimite_intrebare");
    EXPECT_TRUE(engine_->services().Busy()) << "the automation must wait for the post";
    Settle();

    auto rows = Stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["question"], kProposal_.at("Label_intrebare"));
    EXPECT_EQ(rows[0]["answerA"], kProposal_.at("Label_A")) << "values go untrimmed";
    EXPECT_EQ(rows[0]["answerB"], kProposal_.at("Label_B"));
    EXPECT_EQ(rows[0]["answerC"], kProposal_.at("Label_C"));
    EXPECT_EQ(rows[0]["answerD"], kProposal_.at("Label_D"));
    EXPECT_EQ(rows[0]["category"], "Filologie");
    EXPECT_EQ(rows[0]["correctAnswer"], "C");

    ExpectPlaceholders();
    EXPECT_EQ(Message(), adaug::kSentMessage);
    EXPECT_EQ(Get<eng::DropDown>("Sprite_alegecategoria")->value, "Filologie")
        << "the drop-downs keep their selection";
    // A reset form is incomplete again.
    Tap("trimite_intrebare");
    EXPECT_EQ(Message(), adaug::kIncompleteMessage);
    EXPECT_FALSE(engine_->services().Busy());
}

TEST_F(FormTest, EachUnfilledLabelBlocksTheSendWithTheMessage) {
    QuizdorServer server(store_);
    UseServer(server.url());
    OpenForm();
    struct Case {
        const char* label;
        std::string text;
        bool blocks;
    };
    std::vector<Case> cases;
    for (const auto& [name, placeholder] : adaug::FormLabels()) {
        cases.push_back({name, placeholder, true});
        cases.push_back({name, "", true});
    }
    // Only a label's own placeholder counts as unfilled, exactly.
    cases.push_back({"Label_B", "Varianta A", false});
    cases.push_back({"Label_A", "Varianta A ", false});
    cases.push_back({"Label_C", "varianta C", false});
    cases.push_back({"Label_corect", "Alege categoria", false});

    int posts = 0;
    for (const auto& c : cases) {
        std::map<std::string, std::string> values = kProposal_;
        values["Label_intrebare"] = "Întrebarea " + std::to_string(&c - cases.data());
        Fill(values);
        Get<eng::Label>(c.label)->text = c.text;
        Get<eng::Label>("LabelMsg")->text.clear();
        Tap("trimite_intrebare");
        // The completeness test answers at once; a post's outcome may come within the
        // same frames, so what a sent form shows is read once it has settled.
        const bool blocked = Message() == adaug::kIncompleteMessage;
        EXPECT_EQ(blocked, c.blocks) << c.label << " = '" << c.text << "'";
        Settle();
        if (!blocked) {
            ++posts;
            EXPECT_NE(Message(), "") << "a sent form shows the server's answer";
            EXPECT_NE(Message(), adaug::kIncompleteMessage);
        }
        for (const char* name : kFormLabels) Get<eng::Label>(name)->text.clear();
    }
    // The server takes what passes the form's own test except a right answer that is
    // not a letter and the two forms whose answer A or B reads "Varianta A" like answer
    // D; what matters here is that every blocked case sent nothing.
    EXPECT_EQ(static_cast<int>(Stored().size()), posts - 3);
}

TEST_F(FormTest, EveryMessageIsShownAndSoundsOnlyWithSoundsOn) {
    QuizdorServer server(store_);
    UseServer(server.url());
    OpenForm();
    SoundsSince();
    Tap("trimite_intrebare");
    EXPECT_EQ(Message(), adaug::kIncompleteMessage);
    Seconds(1);
    EXPECT_FLOAT_EQ(PopupAlpha(), 1.f);
    auto sounds = SoundsSince();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "sunet_msg"), 0)
        << "an absent SUNETE counts as off here";
    engine_->prefs().SetInt("SUNETE", 1);
    Tap("trimite_intrebare");
    Seconds(1);
    EXPECT_FLOAT_EQ(PopupAlpha(), 1.f) << "a second message is shown too, never toggled away";
    sounds = SoundsSince();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "sunet_msg"), 1);
}

// Each press shows what that press led to: the server's own reason for a refusal, the
// connection message when no answer came, the thanks and an empty form for a success.
TEST_F(FormTest, EachPressShowsItsOwnOutcome) {
    auto server = std::make_unique<QuizdorServer>(store_);
    UseServer(server->url());
    OpenForm();
    auto sameAnswers = kProposal_;
    sameAnswers["Label_intrebare"] = "O altă întrebare?";
    sameAnswers["Label_B"] = "Brașov";
    sameAnswers["Label_D"] = "brasov";
    struct Step {
        const char* what;
        std::map<std::string, std::string> form;
        bool serverUp;
        std::string message;
        bool cleared;
    } steps[] = {
        {"a new proposal", kProposal_, true, adaug::kSentMessage, true},
        {"the same again", kProposal_, true, "Întrebarea a fost deja propusă.", false},
        // The refused form is still there: a second press is refused alike, not "check
        // your connection".
        {"the same a third time", {}, true, "Întrebarea a fost deja propusă.", false},
        {"two answers alike", sameAnswers, true, "Varianta D este la fel ca varianta B (answerD).",
         false},
        {"no server", {}, false, adaug::kSendFailedMessage, false},
    };
    for (const auto& step : steps) {
        if (!step.serverUp) server.reset();
        if (!step.form.empty()) {
            // Typing adds to what a field holds: start from an empty form.
            for (const auto& [name, placeholder] : adaug::FormLabels())
                Get<eng::Label>(name)->text = placeholder;
            Fill(step.form);
        }
        Tap("trimite_intrebare");
        Settle();
        Seconds(0.5);
        EXPECT_EQ(Message(), step.message) << step.what;
        EXPECT_FLOAT_EQ(PopupAlpha(), 1.f) << step.what;
        if (step.cleared)
            ExpectPlaceholders();
        else
            EXPECT_NE(Text("Label_intrebare"), "Scrie aici întrebarea") << step.what;
    }
    // Another port: the stopped one may already be taken by another test's server.
    server = std::make_unique<QuizdorServer>(store_);
    UseServer(server->url());
    Tap("trimite_intrebare");
    Settle();
    EXPECT_EQ(Message(), "Varianta D este la fel ca varianta B (answerD).")
        << "the server is back: its answer, not the old connection message";
}

TEST_F(FormTest, PastedTextCutToTheLimitIsSaidAndCounted) {
    QuizdorServer server(store_);
    UseServer(server.url());
    OpenForm();
    std::string pasted;
    while (pasted.size() < 2000) pasted += "Cât de lungă poate fi o întrebare lipită? ";
    Type("Label_intrebare", pasted);
    Frames(1);
    EXPECT_EQ(Message(), adaug::CutMessage(160));
    Seconds(1);
    EXPECT_FLOAT_EQ(PopupAlpha(), 1.f);
    const std::string kept = Text("Label_intrebare");
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                            [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }),
              160);
    EXPECT_EQ(Text("Count_intrebare"), "160/160") << "the counter stays while at the limit";

    // Text that fits says nothing; an answer has its own limit.
    Get<eng::Label>("LabelMsg")->text.clear();
    Type("Label_A", "Brașov");
    Frames(1);
    EXPECT_EQ(Message(), "");
    EXPECT_EQ(Text("Count_A"), "") << "far from the limit, no counter once the field is left";
    Type("Label_B", std::string(80, 'x'));
    Frames(1);
    EXPECT_EQ(Message(), adaug::CutMessage(50));
    EXPECT_EQ(Text("Label_B"), std::string(50, 'x'));
}

TEST_F(FormTest, AStoppedServerGivesTheFailureAndASecondPressPostsTheSameForm) {
    auto server = std::make_unique<QuizdorServer>(store_);
    UseServer(server->url());
    server->Stop();
    OpenForm();
    Fill(kProposal_);
    Tap("trimite_intrebare");
    Settle();
    EXPECT_EQ(Message(), adaug::kSendFailedMessage);
    EXPECT_EQ(Text("Label_A"), kProposal_.at("Label_A")) << "the form keeps its contents";
    EXPECT_EQ(Text("Label_corect"), "C");

    // The server back, on a port of its own (the old one may be another test's by now).
    server = std::make_unique<QuizdorServer>(store_);
    UseServer(server->url());
    Tap("trimite_intrebare");
    Settle();
    auto rows = Stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["question"], kProposal_.at("Label_intrebare"));
    EXPECT_EQ(rows[0]["answerA"], kProposal_.at("Label_A"));
    ExpectPlaceholders();
}

TEST_F(FormTest, TwoQuickPressesPostTwice) {
    QuizdorServer server(store_);
    UseServer(server.url());
    OpenForm();
    Fill(kProposal_);
    Tap("trimite_intrebare");
    Tap("trimite_intrebare");
    Settle();
    // Both went out: the server queued one and refused the other as the same question;
    // the popup ends with whichever answer came last.
    EXPECT_EQ(Stored().size(), 1u);
    EXPECT_TRUE(Message() == adaug::kSentMessage || Message() == "Întrebarea a fost deja propusă.")
        << Message();
    ExpectPlaceholders();
}

TEST_F(FormTest, LeavingWhileAPostWaitsTouchesNeitherTheOldScreenNorTheNextOne) {
    SilentPort silent;
    UseServer(silent.url());
    OpenForm();
    Fill(kProposal_);
    Tap("trimite_intrebare");
    Seconds(0.5);
    ASSERT_TRUE(engine_->services().Busy());
    Back();
    Frames(2);
    EXPECT_EQ(engine_->scenes().current(), "meniu");
    EXPECT_FALSE(engine_->services().Busy()) << "a left screen holds nothing up";
    Tap("adaug");
    ASSERT_EQ(engine_->scenes().current(), "trimite_cuvant");

    EXPECT_TRUE(quizdor::net::AnyNetworkPending()) << "the old post is still on its way";
    silent.Close();  // the abandoned post ends now, with an error
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (quizdor::net::AnyNetworkPending() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(quizdor::net::AnyNetworkPending());
    Seconds(1);
    EXPECT_EQ(Message(), "") << "the old post's outcome reached the new screen";
    EXPECT_FLOAT_EQ(PopupAlpha(), 0.f);
    ExpectPlaceholders();
}

}  // namespace
