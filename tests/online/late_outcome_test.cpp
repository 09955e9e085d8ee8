// Outcomes that arrive after their screen was left: the server of the test holds every
// answer until the screen is gone and its memory freed, then lets them all go. They
// reach the main-thread queue and are dropped there; none may touch the freed screen
// (the sanitizer build reports any that does) or the screen shown after it.

#include "core/constants.h"
#include "core/pref_utils.h"
#include "engine/log.h"
#include "net/cloud_client.h"
#include "online/lobby.h"
#include "online/online_game.h"
#include "tests/net/loopback_server.h"
#include "tests/support/game_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quizdor {
namespace {

using namespace std::chrono_literals;

// Answers that wait until the test opens the gate.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void Wait() {
        std::unique_lock lock(mutex);
        opened.wait_for(lock, 20s, [this] { return open; });
    }
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

std::int64_t WallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class LateOutcomeTest : public test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        WriteCategory("Istorie", test::Bank({test::Q("i1"), test::Q("i2"), test::Q("i3")}));
        test::InstallCountingAds();
        server_ = std::make_unique<test::LoopbackServer>(
            [this](const test::LoopbackRequest& r) { return Answer(r); });
        StartEngine("meniu");
        net::CloudOptions o;
        o.serverUrl = server_->url();
        o.dataFolder = (dataRoot_ / "user").string();
        o.deviceId = engine_->services().DeviceId();
        o.callTimeout = 30s;
        cloud_ = &engine_->Provide(std::make_unique<net::CloudClient>(std::move(o)));
    }
    void TearDown() override {
        gate_.Open();
        GameTest::TearDown();  // the cloud client goes with the engine, before the server
        server_.reset();
    }
    test::LoopbackReply Answer(const test::LoopbackRequest& r) {
        if (r.target == "/auth/device") return {200, R"({"token":"late-token"})"};
        gate_.Wait();
        if (r.target == "/healthz")
            return {200, R"({"status":"ok","serverTime":)" + std::to_string(WallMs()) + "}"};
        if (r.target == "/functions/getGames")
            return {200, R"({"result":{"games":[{"id":"g1","name":"Veche","maxPlayers":2,)"
                         R"("players":{"x":{"name":"X"}}}]}})"};
        return {404, R"({"error":{"status":"NOT_FOUND","message":"no such node"}})"};
    }
    bool Arrived(const std::string& target) const {
        for (const auto& r : server_->requests())
            if (r.target.rfind(target, 0) == 0) return true;
        return false;
    }
    // Waits, running no frame, until `done`.
    static bool WaitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        return done();
    }

    Gate gate_;
    std::unique_ptr<test::LoopbackServer> server_;
    net::CloudClient* cloud_ = nullptr;
};

TEST_F(LateOutcomeTest, OutcomesForAScreenThatWasLeftAndFreedAreDropped) {
    struct Case {
        const char* scene;
        // The requests the screen makes as it comes up, held until it is gone.
        std::vector<std::string> held;
    };
    const std::vector<Case> cases = {
        // A function call's success handlers and the connection watch's health check.
        {Constants::SCENE_LOBBY, {"/functions/getGames", "/healthz"}},
        // The start-up check, which would start listening to the game's node.
        {Constants::SCENE_ONLINE_GAME, {"/healthz"}},
    };
    PrefUtils::SetOnlineGameId(*engine_, "g1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        ASSERT_TRUE(engine_->scenes().LoadNow(c.scene));
        Frames(2);
        for (const std::string& target : c.held)
            ASSERT_TRUE(WaitFor([&] { return Arrived(target); })) << target << " never asked";
        ASSERT_TRUE(engine_->scenes().LoadNow(Constants::SCENE_MENU));
        Frames(1);  // the screen's objects are freed at the end of this frame
        gate_.Open();
        // Every answer came back and was posted for the screen that is gone.
        ASSERT_TRUE(WaitFor([&] { return !cloud_->HasPending(); }));
        EXPECT_GE(engine_->mainThread().Size(), 1u) << "no outcome came back late";
        eng::log::TakeRecent();
        Frames(3);
        EXPECT_TRUE(engine_->mainThread().Empty());
        EXPECT_EQ(engine_->scenes().current(), Constants::SCENE_MENU);
        EXPECT_EQ(engine_->world().Find("GameRow0"), nullptr) << "the late list built rows";
        EXPECT_FALSE(Arrived("/db/")) << "the late check started listening";
        for (const std::string& line : eng::log::TakeRecent())
            EXPECT_EQ(line.find("main-thread action failed"), std::string::npos) << line;
        std::lock_guard lock(gate_.mutex);
        gate_.open = false;
    }
}

}  // namespace
}  // namespace quizdor
