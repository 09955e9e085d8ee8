// The overlay (popups, fades, screen-loaded handling), analytics and the consent popup.
#include "core/constants.h"
#include "core/media_player.h"
#include "core/pref_utils.h"
#include "core/settings.h"
#include "engine/widgets/tween.h"
#include "shell/analytics_session.h"
#include "shell/overlay.h"
#include "tests/support/game_fixture.h"

namespace {

using quizdor::Overlay;
using quizdor::test::Bank;
using quizdor::test::Q;
namespace eng = quizdor::eng;

class ShellTest : public quizdor::test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        for (const char* c : {"Artă", "Istorie"})
            WriteCategory(c, Bank({Q(c), Q(c + std::string("2"))}));
    }
    void Start(bool consentAnswered = true) {
        StartEngine("meniu", [&](eng::PreferenceStore& p) {
            if (consentAnswered) p.SetInt(quizdor::Constants::PREF_GDPR_POPUP_SHOWN, 1);
        });
        engine_->services().SetDebugBuild(false);
        engine_->services().TakeAnalyticsEvents();
    }
    // The direction a tween last played: 1 shown (forward), -1 hidden (reverse), 0 never.
    int Dir(const char* object) {
        // The overlay's own objects: a screen may carry objects of the same names.
        eng::Object* overlay = engine_->world().Find("Overlay");
        eng::Object* o = std::string(object) == "popupTweenScale" ? engine_->world().Find(object)
                                                                  : overlay->FindChild(object);
        return o->Get<eng::Tween>()->direction();
    }
    int GdprDir(const char* object) {
        return engine_->world()
            .Find("GdprPopup")
            ->FindChild(object)
            ->Get<eng::Tween>()
            ->direction();
    }
    std::vector<std::string> Events() {
        std::vector<std::string> out;
        for (auto& e : engine_->services().TakeAnalyticsEvents())
            out.push_back(e.name + ":" + e.parameter + "=" + e.value);
        return out;
    }
};

TEST_F(ShellTest, PopupsShareOneBackgroundThatFollowsTheLastCall) {
    Start();
    Overlay& o = Overlay::Instance(*engine_);
    struct Step {
        std::function<void()> call;
        int background, message, loading;
    } steps[] = {
        {[&] { o.ShowLoading(std::nullopt); }, 1, 0, 1},
        // What the lobby does when fetching fails: the message stays over the background.
        {[&] { o.HideLoading(); }, -1, 0, -1},
        {[&] { o.ShowMessage("Eroare"); }, 1, 1, -1},
        // Hiding the loading popup while a message is up hides the shared background too.
        {[&] { o.ShowLoading(""); }, 1, 1, 1},
        {[&] { o.HideLoading(); }, -1, 1, -1},
        {[&] { o.HideMessage(); }, -1, -1, -1},
    };
    int i = 0;
    for (auto& s : steps) {
        s.call();
        Frames(30);
        EXPECT_EQ(Dir("backgroundTweenAlpha"), s.background) << "step " << i;
        EXPECT_EQ(Dir("messageTweenScale"), s.message) << "step " << i;
        EXPECT_EQ(Dir("loadingTweenScale"), s.loading) << "step " << i;
        ++i;
    }
}

TEST_F(ShellTest, LoadingTextComesFromTheLocalisationTableUnlessGiven) {
    Start();
    Overlay::Instance(*engine_).ShowLoading(std::nullopt);
    EXPECT_EQ(Text("loadingMessageLabel"), engine_->localisation().Get("loading_please_wait"));
    EXPECT_NE(Text("loadingMessageLabel"), "loading_please_wait");
    Overlay::Instance(*engine_).ShowLoading("");
    EXPECT_EQ(Text("loadingMessageLabel"), "");
}

TEST_F(ShellTest, TappingTheMessagePopupHidesIt) {
    Start();
    Overlay::Instance(*engine_).ShowMessage("Salut");
    Frames(30);
    Tap("HideMessage");
    Frames(30);
    EXPECT_EQ(Dir("messageTweenScale"), -1);
    EXPECT_EQ(Dir("backgroundTweenAlpha"), -1);
}

TEST_F(ShellTest, LoadSceneReportsAtOnceAndLoadsAfterTheFade) {
    Start();
    Overlay::Instance(*engine_).LoadScene("fapte");
    EXPECT_EQ(Events(), std::vector<std::string>{"LoadScene:fapte=click"});
    float fade = engine_->world().Find("fadeOutTweenAlpha")->Get<eng::AlphaTween>()->duration;
    Seconds(fade * 0.5);
    EXPECT_EQ(engine_->scenes().current(), "meniu");
    Seconds(fade * 0.5 + 0.1);
    EXPECT_EQ(engine_->scenes().current(), "fapte");
    EXPECT_EQ(Events(), std::vector<std::string>{"SceneLoaded:fapte=OnLevelWasLoaded"});
    // The new screen fades back in.
    EXPECT_EQ(Dir("fadeOutTweenAlpha"), -1);
}

TEST_F(ShellTest, TwoQuickLoadSceneCallsBothLoadInCallOrder) {
    Start();
    std::vector<std::string> loaded;
    engine_->scenes().onLoaded.push_back([&](const std::string& n) { loaded.push_back(n); });
    Overlay::Instance(*engine_).LoadScene("fapte");
    Overlay::Instance(*engine_).LoadScene("SettingsScene");
    Seconds(1);
    EXPECT_EQ(loaded, (std::vector<std::string>{"fapte", "SettingsScene"}));
    EXPECT_EQ(engine_->scenes().current(), "SettingsScene");
}

TEST_F(ShellTest, DebugBuildsSkipSceneLoadedButStillSendLoadScene) {
    for (bool debug : {false, true}) {
        Start();
        engine_->services().SetDebugBuild(debug);
        Overlay::Instance(*engine_).LoadScene("fapte");
        Seconds(1);
        std::vector<std::string> expected{"LoadScene:fapte=click"};
        if (!debug) expected.push_back("SceneLoaded:fapte=OnLevelWasLoaded");
        EXPECT_EQ(Events(), expected) << "debug " << debug;
        engine_.reset();
    }
}

TEST_F(ShellTest, MusicFadesDownInTheRoundAndUpElsewhere) {
    Start();
    auto* music = quizdor::MediaPlayer::Instance(*engine_).musicSource();
    ASSERT_NE(music, nullptr);
    Tap("joc");
    Seconds(2);
    float inRound = music->volume();
    EXPECT_LT(inRound, 0.35f);
    Back();  // to the menu, directly (no overlay fade)
    Seconds(2);
    EXPECT_GT(music->volume(), inRound + 0.1f);
}

TEST_F(ShellTest, LogEventDefaultsOnlyMissingTexts) {
    Start();
    auto& a = quizdor::AnalyticsSession::Instance(*engine_);
    a.LogEvent("E", std::nullopt, std::nullopt);
    a.LogEvent("E", std::string(), std::string());
    EXPECT_EQ(Events(), (std::vector<std::string>{"E:emptyDefault=clickDefault", "E:="}));
}

// The policy link opens the privacy page of the server the game plays on, unless an
// address of its own was given.
TEST_F(ShellTest, ThePrivacyLinkFollowsTheServerUrl) {
    struct Case {
        std::string server, privacy, opened;
    } cases[] = {
        {"http://10.0.0.7:9000", "", "http://10.0.0.7:9000/privacy"},
        {"https://quiz.example.ro/", "", "https://quiz.example.ro/privacy"},
        {"http://10.0.0.7:9000", "https://legal.example.ro/p", "https://legal.example.ro/p"}};
    for (const auto& c : cases) {
        settings_.serverUrl = c.server;
        settings_.privacyUrl = c.privacy;
        Start(false);
        std::vector<std::string> opened;
        engine_->services().urlOpener = [&](const std::string& url) { opened.push_back(url); };
        Frames(30);
        Tap("ViewPrivacyPolicy");
        EXPECT_EQ(opened, std::vector<std::string>{c.opened}) << c.server << " " << c.privacy;
        engine_.reset();
    }
}

TEST_F(ShellTest, ConsentPopupUntilAnsweredEitherWay) {
    struct Case {
        const char* answer;
        int consent;  // stored answer, -1: none
    } cases[] = {{"AcceptGDPR", 1}, {"DeclineGdpr", 0}, {nullptr, -1}};
    for (auto& c : cases) {
        Start(false);
        Frames(30);
        EXPECT_EQ(Dir("popupTweenScale"), 1);
        EXPECT_EQ(engine_->InputHolder()->name(), "popupTweenScale");
        Tap("ViewPrivacyPolicy");
        EXPECT_EQ(Dir("popupTweenScale"), 1) << "the policy link keeps the popup open";
        if (c.answer) {
            Tap(c.answer);
            Frames(30);
            EXPECT_EQ(Dir("popupTweenScale"), -1);
            EXPECT_EQ(GdprDir("backgroundTweenAlpha"), -1);
            EXPECT_EQ(engine_->InputHolder(), nullptr);
        }
        // Back on the menu later: shown again only when never answered.
        Tap("setari");
        Frames(2);
        Back();
        Frames(30);
        EXPECT_EQ(Dir("popupTweenScale"), c.answer ? 0 : 1) << (c.answer ? c.answer : "none");
        EXPECT_EQ(engine_->prefs().GetInt(quizdor::Constants::PREF_GDPR_POPUP_SHOWN, 0),
                  c.answer ? 1 : 0);
        EXPECT_EQ(engine_->prefs().GetInt(quizdor::Constants::PREF_ANALYTICS_CONSENT, -1),
                  c.consent);
        engine_.reset();
    }
}

TEST_F(ShellTest, ConsentAnsweredBeforeTheAnswerWasKeptCountsAsDeclined) {
    Start(true);
    EXPECT_EQ(quizdor::PrefUtils::GetAnalyticsConsent(*engine_),
              quizdor::PrefUtils::Consent::declined);
    engine_->prefs().DeleteKey(quizdor::Constants::PREF_GDPR_POPUP_SHOWN);
    EXPECT_EQ(quizdor::PrefUtils::GetAnalyticsConsent(*engine_),
              quizdor::PrefUtils::Consent::pending);
    quizdor::PrefUtils::SetAnalyticsConsent(*engine_, 1);
    EXPECT_EQ(quizdor::PrefUtils::GetAnalyticsConsent(*engine_),
              quizdor::PrefUtils::Consent::accepted);
}

}  // namespace
