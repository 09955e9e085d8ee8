// Two engines in one process, each with its own data root, preferences and settings:
// what one game keeps (its question bank, its kept services, its settings and
// preferences) is its own, whichever engine was made or run last.
#include "app/game_register.h"
#include "core/media_player.h"
#include "core/pref_utils.h"
#include "core/session_data.h"
#include "core/settings.h"
#include "engine/widgets/button.h"
#include "shell/analytics_session.h"
#include "shell/overlay.h"
#include "tests/support/game_fixture.h"
#include "ui/register.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace eng = quizdor::eng;
using quizdor::PrefUtils;
using quizdor::test::Bank;
using quizdor::test::Q;

class EnginesTest : public quizdor::test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        WriteCategory("Istorie", Bank({Q("prima")}));
        settings_.socialUrl = "https://prima.example.ro";
        StartEngine("meniu", [](eng::PreferenceStore& p) { p.SetInt("PREF_GDPR_POPUP_SHOWN", 1); });
        // The second game: a copy of the first data root with a bank of its own.
        secondRoot_ = dataRoot_.string() + "-doi";
        std::filesystem::copy(dataRoot_, secondRoot_, std::filesystem::copy_options::recursive);
        std::ofstream(secondRoot_ / "questions" / "Istorie.txt", std::ios::binary)
            << Bank({Q("doua")});
        second_ = Make(secondRoot_, "https://doua.example.ro");
        ASSERT_TRUE(second_->scenes().LoadNow("meniu"));
    }
    void TearDown() override {
        second_.reset();
        std::error_code ec;
        std::filesystem::remove_all(secondRoot_, ec);
        GameTest::TearDown();
    }
    std::unique_ptr<eng::Engine> Make(const std::filesystem::path& root, std::string socialUrl) {
        eng::EngineConfig c;
        c.dataRoot = root;
        c.prefsPath = ":memory:";
        c.dataFolder = root / "user";
        auto e = std::make_unique<eng::Engine>(std::move(c));
        auto s = quizdor::DefaultSettings();
        s.socialUrl = std::move(socialUrl);
        e->Provide(std::make_unique<quizdor::InstallSettings>(std::move(s)));
        quizdor::RegisterControllers(*e);
        quizdor::ui::Install(*e);
        e->prefs().SetInt("PREF_GDPR_POPUP_SHOWN", 1);
        return e;
    }
    static void Frames(eng::Engine& e, int n) {
        for (int i = 0; i < n; ++i) e.Frame({});
    }
    // Taps the menu's link to the maker's page; the addresses the engine opened.
    static std::vector<std::string> OpenSocialPage(eng::Engine& e) {
        std::vector<std::string> opened;
        e.services().urlOpener = [&](const std::string& url) { opened.push_back(url); };
        e.QueueClick(e.world().Find("like")->Get<eng::Button>());
        e.Frame({});
        e.services().urlOpener = nullptr;
        return opened;
    }

    std::filesystem::path secondRoot_;
    std::unique_ptr<eng::Engine> second_;
};

TEST_F(EnginesTest, EachGameReadsItsOwnBankAndKeepsItsOwnServices) {
    Frames(*engine_, 30);
    Frames(*second_, 30);
    const auto& first = quizdor::SessionData::Instance(*engine_).GetQuestions("Istorie");
    const auto& other = quizdor::SessionData::Instance(*second_).GetQuestions("Istorie");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_NE(first[0]->questionText.find("prima"), std::string::npos);
    EXPECT_NE(other[0]->questionText.find("doua"), std::string::npos);

    // Each menu kept its own player and overlay: the second is no copy of the first.
    for (eng::Engine* e : {engine_.get(), second_.get()}) {
        ASSERT_TRUE(quizdor::MediaPlayer::HasLiveInstance(*e));
        ASSERT_TRUE(quizdor::Overlay::HasLiveInstance(*e));
        EXPECT_EQ(quizdor::MediaPlayer::Instance(*e).world(), &e->world());
        EXPECT_EQ(quizdor::Overlay::Instance(*e).world(), &e->world());
    }
    EXPECT_NE(&quizdor::MediaPlayer::Instance(*engine_), &quizdor::MediaPlayer::Instance(*second_));
}

TEST_F(EnginesTest, SettingsAndPreferencesBelongToTheirEngine) {
    Frames(*engine_, 30);
    Frames(*second_, 30);
    // The first was made and run before the second: its screen still reads its own.
    EXPECT_EQ(OpenSocialPage(*engine_), std::vector<std::string>{"https://prima.example.ro"});
    EXPECT_EQ(OpenSocialPage(*second_), std::vector<std::string>{"https://doua.example.ro"});

    PrefUtils::SetUserNickname(*engine_, "Ana");
    PrefUtils::SetTextSize(*second_, 150);
    PrefUtils::ApplyPresentation(*second_);
    EXPECT_EQ(PrefUtils::GetUserNickname(*second_), "New Player");
    EXPECT_EQ(PrefUtils::GetUserNickname(*engine_), "Ana");
    EXPECT_EQ(PrefUtils::GetTextSize(*engine_), 100);
    EXPECT_FLOAT_EQ(engine_->presentation().textScale, 1.f);
    EXPECT_FLOAT_EQ(second_->presentation().textScale, 1.5f);
    EXPECT_NE(PrefUtils::GetDeviceId(*engine_), PrefUtils::GetDeviceId(*second_));
}

// A service asked for before any scene keeps one (the detached instance) reports through
// the engine it was asked of, not through whichever engine ran last.
TEST_F(EnginesTest, ADetachedInstanceReportsToItsOwnEngine) {
    auto bare = Make(secondRoot_, "https://trei.example.ro");
    for (eng::Engine* e : {engine_.get(), second_.get(), bare.get()}) {
        e->services().SetDebugBuild(false);
        e->services().TakeAnalyticsEvents();
    }
    ASSERT_FALSE(quizdor::AnalyticsSession::HasLiveInstance(*bare));
    Frames(*second_, 1);
    quizdor::AnalyticsSession::Instance(*bare).LogEvent("Detached", std::string("p"),
                                                        std::string("v"));
    const auto events = bare->services().TakeAnalyticsEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "Detached");
    EXPECT_TRUE(second_->services().TakeAnalyticsEvents().empty());
    EXPECT_TRUE(engine_->services().TakeAnalyticsEvents().empty());
}

}  // namespace
