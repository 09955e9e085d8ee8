// Two instances on one PostgreSQL database: a change made through either reaches
// the stream listeners of both.
#include "tests/server/test_support.h"

#include <gtest/gtest.h>

namespace quizdor::test {
namespace {

std::unique_ptr<ServerProcess> Instance(const std::string& store) {
    return StartServer(std::vector<std::string>{"--listen", "127.0.0.1:0", "--store", store,
                                                "--keepalive-ms", "300", "--log-level", "warn",
                                                "--reveal-seconds", "0.05"});
}

std::unique_ptr<HttpClient> OpenStream(std::uint16_t port, const std::string& game,
                                       const std::string& token) {
    auto c = std::make_unique<HttpClient>(port);
    EXPECT_EQ(c->OpenStream("/db/games/" + game, {{"Authorization", "Bearer " + token}}).status,
              200);
    return c;
}

// The node after the stream's next change.
nlohmann::json NextValue(HttpClient& c, FollowedNode& node, std::int64_t* id) {
    for (int i = 0; i < 20; ++i) {
        auto e = c.NextEvent(3s);
        if (!e) break;
        if (node.Apply(*e)) {
            *id = e->id.value_or(-1);
            return node.value();
        }
    }
    ADD_FAILURE() << "no change event in time";
    return nullptr;
}

// Two instances on one fresh database.
class PostgresFanOut : public ::testing::Test {
  protected:
    std::string store_ = FreshStore(StoreKind::postgres);
    std::unique_ptr<ServerProcess> a_ = Instance(store_);
    std::unique_ptr<ServerProcess> b_ = Instance(store_);
    Api viaA_{a_->port()};
    Api viaB_{b_->port()};
};

TEST_F(PostgresFanOut, ChangesThroughOneInstanceReachListenersOfTheOther) {
    auto ana = viaA_.RegisterDevice("ana");
    EXPECT_EQ(viaB_.Call("getGames", nullptr, ana).status, 200)
        << "a token issued by one instance works on the other";
    auto bob = viaB_.RegisterDevice("bob");
    auto game = viaA_.CreateGame("ana", ana, "Sport");

    // Read with the token of no player's, so that no connection state changes the game
    // between the two opening reads.
    auto watcher = viaA_.RegisterDevice("watcher");
    auto streamA = OpenStream(a_->port(), game, watcher);
    auto streamB = OpenStream(b_->port(), game, watcher);
    std::int64_t idA = 0, idB = 0;
    FollowedNode nodeA, nodeB;
    NextValue(*streamA, nodeA, &idA);
    NextValue(*streamB, nodeB, &idB);
    EXPECT_EQ(idA, idB);

    // Bob is seated through B in the game opened through A.
    EXPECT_EQ(viaB_.CreateGame("bob", bob, "Sport"), game);
    auto seenA = NextValue(*streamA, nodeA, &idA);
    EXPECT_TRUE(seenA["players"].contains("bob"));
    EXPECT_EQ(NextValue(*streamB, nodeB, &idB), seenA);
    EXPECT_EQ(idA, idB);

    // Answers through each instance reach both.
    ASSERT_EQ(viaB_.Answer("bob", bob, game, "B", 5).status, 200);
    EXPECT_EQ(NextValue(*streamA, nodeA, &idA)["emote"], 5);
    EXPECT_EQ(NextValue(*streamB, nodeB, &idB)["emote"], 5);
    ASSERT_EQ(viaA_.Answer("ana", ana, game, "C", 6).status, 200);
    auto lastA = NextValue(*streamA, nodeA, &idA);
    auto lastB = NextValue(*streamB, nodeB, &idB);
    EXPECT_EQ(lastA["emote"], 6);
    EXPECT_EQ(lastA, lastB);
    EXPECT_EQ(idA, idB);
    EXPECT_EQ(lastA, FollowedNode::Followed(viaB_.Node(game)));
}

TEST_F(PostgresFanOut, ConcurrentAnswersThroughBothInstancesAreAllKept) {
    auto ana = viaA_.RegisterDevice("ana");
    auto bob = viaA_.RegisterDevice("bob");
    auto game = viaA_.CreateGame("ana", ana, "Sport");
    viaB_.CreateGame("bob", bob, "Sport");
    // Each question takes both answers at once, one through each instance.
    for (int i = 0; i < 20; ++i) {
        viaB_.WaitForOpen(game, i);
        std::thread anaThread(
            [&] { EXPECT_EQ(viaA_.AnswerTo("ana", ana, game, "B", i).status, 200); });
        EXPECT_EQ(viaB_.AnswerTo("bob", bob, game, "A", i).status, 200);
        anaThread.join();
    }
    auto node = viaB_.Node(game);
    EXPECT_EQ(node["players"]["ana"]["answers"].size(), 20u);
    EXPECT_EQ(node["players"]["bob"]["answers"].size(), 20u);
    EXPECT_EQ(node["players"]["ana"]["score"], 20);
    EXPECT_EQ(node["ended"], true);
}

}  // namespace
}  // namespace quizdor::test
