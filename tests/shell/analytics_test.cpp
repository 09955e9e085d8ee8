// Analytics events reach quizdor-server only with the player's consent.
#include "core/constants.h"
#include "net/analytics_client.h"
#include "net/cloud_client.h"
#include "shell/analytics_wiring.h"
#include "tests/net/loopback_server.h"
#include "tests/support/game_fixture.h"

#include <atomic>
#include <thread>

namespace {

namespace eng = quizdor::eng;
using namespace std::chrono_literals;

class AnalyticsConsentTest : public quizdor::test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        WriteCategory("Istorie", quizdor::test::Bank({quizdor::test::Q("i")}));
        StartEngine();
        engine_->services().SetDebugBuild(false);
        quizdor::InstallAnalytics(*engine_, server_.url());
        ProvideCloud();
        engine_->scenes().LoadNow("fapte");  // one "SceneLoaded" while consent is pending
        engine_->scenes().LoadNow("meniu");
        Frames(30);
    }
    // As the game does: the cloud client holds the device token analytics sends.
    void ProvideCloud() {
        quizdor::net::CloudOptions cloud;
        cloud.serverUrl = server_.url();
        cloud.dataFolder = engine_->services().dataFolder();
        cloud.deviceId = engine_->services().DeviceId();
        engine_->Provide(std::make_unique<quizdor::net::CloudClient>(std::move(cloud)));
    }
    void TearDown() override {
        engine_.reset();  // the client goes with the engine, before the server
        GameTest::TearDown();
    }
    quizdor::net::AnalyticsClient& client() {
        return *engine_->Provided<quizdor::net::AnalyticsClient>();
    }
    std::string Received() {
        std::string all;
        for (auto& r : server_.requests()) all += r.target + " " + r.body + "\n";
        return all;
    }
    std::atomic<int> status_{200};
    quizdor::test::LoopbackServer server_{[this](const quizdor::test::LoopbackRequest& r) {
        if (r.target == "/auth/device")
            return quizdor::test::LoopbackReply{200, R"({"token":"t-1"})"};
        return quizdor::test::LoopbackReply{status_.load(), "{}"};
    }};
};

TEST_F(AnalyticsConsentTest, AQuitKeepsWhatItCouldNotSendAndTheNextStartSendsIt) {
    status_ = 503;
    Tap("AcceptGDPR");
    Tap("setari");
    Frames(2);
    quizdor::QuitAnalytics(*engine_, 50ms);
    const std::string saved = engine_->prefs().GetString(quizdor::kUnsentAnalyticsKey);
    EXPECT_NE(saved.find("\"SettingsScene\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"fapte\""), std::string::npos) << saved;

    // The next start, on the same preferences, with the server answering again.
    engine_.reset();
    status_ = 200;
    const std::size_t before = server_.requests().size();
    StartEngine("meniu", [&](eng::PreferenceStore& prefs) {
        prefs.SetString(quizdor::kUnsentAnalyticsKey, saved);
        prefs.SetInt(quizdor::Constants::PREF_ANALYTICS_CONSENT, 1);
    });
    engine_->services().SetDebugBuild(false);
    quizdor::InstallAnalytics(*engine_, server_.url());
    ProvideCloud();
    Frames(2);
    // A try made before the cloud client (the token's source) was there fails and ends
    // that flush; the next flush tries again at once.
    bool flushed = false;
    for (int i = 0; i < 50 && !flushed; ++i) flushed = quizdor::FlushAnalytics(*engine_, 100ms);
    ASSERT_TRUE(flushed);
    std::string later;
    const auto requests = server_.requests();
    for (std::size_t i = before; i < requests.size(); ++i) later += requests[i].body;
    const auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (auto at = later.find(what); at != std::string::npos; at = later.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("\"SettingsScene\""), 1u) << later;
    EXPECT_EQ(count("\"fapte\""), 1u) << later;
    // Sent, so this quit leaves nothing behind.
    quizdor::QuitAnalytics(*engine_, 50ms);
    EXPECT_FALSE(engine_->prefs().HasKey(quizdor::kUnsentAnalyticsKey));
}

TEST_F(AnalyticsConsentTest, NothingIsSentUntilTheConsentIsAnswered) {
    Tap("setari");  // leaving without answering
    Frames(2);
    Back();
    Frames(30);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server_.requests().size(), 0u) << Received();
    EXPECT_EQ(client().consent(), quizdor::net::Consent::unanswered);
    EXPECT_GE(client().Queued(), 3u) << "the held events were lost";
}

TEST_F(AnalyticsConsentTest, AcceptingSendsWhatWaitedAndWhatFollows) {
    Tap("AcceptGDPR");
    ASSERT_TRUE(server_.WaitForRequests(1, 5s));
    Tap("setari");
    Frames(2);
    EXPECT_TRUE(quizdor::FlushAnalytics(*engine_, 5s));
    std::string got = Received();
    EXPECT_NE(got.find("/analytics/events"), std::string::npos) << got;
    EXPECT_NE(got.find("\"fapte\""), std::string::npos) << "the held event was not sent: " << got;
    EXPECT_NE(got.find("\"SettingsScene\""), std::string::npos) << got;
    EXPECT_NE(got.find(engine_->services().DeviceId()), std::string::npos) << got;
    // The server takes events only with the device's token.
    int batches = 0;
    for (const auto& r : server_.requests()) {
        if (r.target != "/analytics/events") continue;
        ++batches;
        EXPECT_EQ(r.Header("authorization"), "Bearer t-1") << r.body;
    }
    EXPECT_GE(batches, 1);
}

TEST_F(AnalyticsConsentTest, DecliningDropsThemAndEveryLaterOne) {
    Tap("DeclineGdpr");
    Tap("setari");
    Frames(2);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server_.requests().size(), 0u) << Received();
    EXPECT_EQ(client().Queued(), 0u);
    // The next run reads the stored answer.
    quizdor::ApplyAnalyticsConsent(*engine_);
    EXPECT_EQ(client().consent(), quizdor::net::Consent::declined);
    EXPECT_EQ(engine_->prefs().GetInt(quizdor::Constants::PREF_ANALYTICS_CONSENT, -1), 0);
}

}  // namespace
