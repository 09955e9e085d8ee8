// Event streams of game nodes: the first put, one patch per change, keep-alives,
// resuming with Last-Event-ID, and clients that read late or not at all.
#include "tests/server/server_fixture.h"

#include <gtest/gtest.h>

#include <future>
#include <string_view>
#include <thread>

namespace quizdor::test {
namespace {

class Streams : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        // The streams read with a token of no player's, so that no player's connection
        // state changes the games under them.
        api_->RegisterDevice("watcher");
        ana_ = api_->RegisterDevice("ana");
        bob_ = api_->RegisterDevice("bob");
        game_ = api_->CreateGame("ana", ana_, "Sport");
    }

    std::unique_ptr<HttpClient> Open(const std::string& id, const Headers& extraHeaders = {}) {
        auto c = std::make_unique<HttpClient>(port());
        Headers headers = api_->ReaderHeaders();
        headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
        auto head = c->OpenStream("/db/games/" + id, headers);
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.headers["content-type"], "text/event-stream");
        return c;
    }

    // The next put or patch, skipping keep-alives.
    static SseEvent NextChange(HttpClient& c, std::chrono::milliseconds timeout = 5s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto e = c.NextEvent(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            if (!e) break;
            if (e->event == "put" || e->event == "patch") return *e;
            EXPECT_EQ(e->event, "keep-alive");
        }
        ADD_FAILURE() << "no put or patch event in time";
        return {};
    }
    static SseEvent NextPut(HttpClient& c) {
        auto e = NextChange(c);
        EXPECT_EQ(e.event, "put");
        return e;
    }

    std::string ana_, bob_, game_;
};

TEST_P(Streams, FirstPutIsTheWholeValueThenOnePatchPerChange) {
    auto stream = Open(game_);
    auto first = NextPut(*stream);
    ASSERT_TRUE(first.id.has_value());
    auto data = nlohmann::json::parse(first.data);
    EXPECT_EQ(data["path"], "/");
    EXPECT_EQ(data["data"], api_->Node(game_));
    const auto v0 = *first.id;
    FollowedNode held;
    held.Apply(first);

    // Each change is a patch of the members that changed, under the next version;
    // following them keeps the node the server serves.
    std::vector<std::vector<std::string>> carried;
    auto expectNext = [&](std::int64_t version) {
        auto e = NextChange(*stream);
        EXPECT_EQ(e.event, "patch");
        EXPECT_EQ(e.id, version);
        held.Apply(e);
        EXPECT_EQ(held.value(), FollowedNode::Followed(api_->Node(game_)))
            << "after version " << version;
        auto members = nlohmann::json::parse(e.data)["data"];
        auto& keys = carried.emplace_back();
        for (const auto& [key, value] : members.items()) keys.push_back(key);
        return members;
    };
    api_->CreateGame("bob", bob_, "Sport");
    auto version = v0;
    EXPECT_EQ(expectNext(++version)["players"].size(), 2u);

    // Per question three changes: Bob's answer, Ana's (which closes it), and the
    // server opening the next one after the reveal.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(api_->Answer("bob", bob_, game_, "C", 40 + i).status, 200);
        auto patch = expectNext(++version);
        EXPECT_EQ(patch["emote"], 40 + i);
        EXPECT_EQ(patch["players"]["bob"]["answered"], true);
        EXPECT_FALSE(patch.contains("questions")) << "an open question's set is unchanged";

        ASSERT_EQ(api_->Answer("ana", ana_, game_, "A", 0).status, 200);
        EXPECT_EQ(expectNext(++version)["open"], false);
        EXPECT_EQ(held.value()["players"]["bob"]["answers"].size(), static_cast<std::size_t>(i));

        EXPECT_EQ(expectNext(++version)["current"], i);
        EXPECT_EQ(held.value()["open"], true);
    }
    for (const auto& keys : carried) EXPECT_FALSE(std::count(keys.begin(), keys.end(), "id"));
    // A refused call changes nothing and sends nothing.
    ASSERT_EQ(api_->Answer("bob", bob_, game_, "Z").status, 400);
    auto quiet = stream->NextEvent(600ms);
    ASSERT_TRUE(quiet.has_value()) << "keep-alive every 300 ms";
    EXPECT_EQ(quiet->event, "keep-alive");
}

// A stream over a socket that takes a first put of long questions and not much more,
// opened on `game` and not read.
std::unique_ptr<RawConnection> UnreadStream(std::uint16_t port, const std::string& game,
                                            const std::string& token) {
    auto c = std::make_unique<RawConnection>(port, 64 * 1024);
    c->Send("GET /db/games/" + game +
            " HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n"
            "Authorization: Bearer " +
            token + "\r\n\r\n");
    return c;
}

// Questions as long as a game takes, so that a match's events fill a socket that is
// not read from: each close carries them all.
std::string LongQuestionSet() {
    auto set = nlohmann::json::parse(QuestionSet(20, {"B"}, "Film"));
    for (auto& q : set) {
        q["questionText"] = std::string(600, 'q');
        for (const char* answer : {"answerA", "answerB", "answerC", "answerD"})
            q[answer] = std::string(299, 'a') + answer[6];
    }
    return set.dump();
}

// Plays a whole match of `game` (Ana created it in `category`; Bob's seat starts it).
void PlayMatch(Api& api, const std::string& game, const std::string& ana, const std::string& bob,
               const std::string& category) {
    EXPECT_EQ(api.CreateGame("bob", bob, category), game);
    const auto questions = api.Node(game)["questionCount"].get<std::size_t>();
    for (std::size_t q = 0; q < questions; ++q) {
        api.WaitForOpen(game, static_cast<std::int64_t>(q));
        EXPECT_EQ(api.AnswerTo("ana", ana, game, "A", static_cast<std::int64_t>(q)).status, 200);
        EXPECT_EQ(api.AnswerTo("bob", bob, game, "B", static_cast<std::int64_t>(q)).status, 200);
    }
    EXPECT_TRUE(api.Node(game).value("ended", false));
}

// The events in what a stream's socket received, its response head skipped.
std::vector<SseEvent> EventsIn(const std::string& received) {
    std::vector<SseEvent> events;
    auto at = received.find("\r\n\r\n");
    if (at == std::string::npos) return events;
    at += 4;
    for (auto end = received.find("\n\n", at); end != std::string::npos;
         at = end + 2, end = received.find("\n\n", at))
        events.push_back(ParseEvent(std::string_view(received).substr(at, end - at)));
    return events;
}

// A client that reads only once the match is over gets the changes its socket held
// and then the newest value, folded, and ends up with what a fresh listener gets.
// Streams whose socket holds a few kilobytes, so that a client that does not read
// makes the server's writes wait.
class TightStreams : public Streams {
  protected:
    TightStreams() { matchArgs_ = {"--stream-buffer-kib", "32"}; }
};

TEST_P(TightStreams, AClientThatReadsLateEndsWithTheNewestValue) {
    game_ = api_->CreateGame("ana", ana_, "Film", "ro", LongQuestionSet());
    auto late = UnreadStream(port(), game_, api_->readerToken());
    std::this_thread::sleep_for(200ms);  // its first put is sent
    PlayMatch(*api_, game_, ana_, bob_, "Film");
    const auto node = api_->Node(game_);
    EXPECT_FALSE(late->ClosedWithin(1500ms)) << "a stream read late is not dropped";

    FollowedNode followed;
    int changes = 0;
    for (const auto& e : EventsIn(late->received())) changes += followed.Apply(e) ? 1 : 0;
    ASSERT_TRUE(followed.version());
    EXPECT_EQ(followed.value(), FollowedNode::Followed(node));
    const auto versions = *followed.version() - 1;  // from the put of the first version on
    EXPECT_LT(changes, versions) << "the socket never filled, so nothing was folded";
}

class SlowStreams : public TightStreams {
  protected:
    SlowStreams() { matchArgs_ = {"--stream-buffer-kib", "32", "--write-timeout-ms", "400"}; }
};

// A client that takes nothing is dropped once a write waits past the write timeout;
// a listener beside it gets every change of the match.
TEST_P(SlowStreams, AClientThatReadsNothingIsDroppedAndOthersGoOn) {
    game_ = api_->CreateGame("ana", ana_, "Film", "ro", LongQuestionSet());
    auto stalled = UnreadStream(port(), game_, api_->readerToken());
    auto reader = Open(game_);
    FollowedNode followed;
    followed.Apply(NextPut(*reader));
    auto play =
        std::async(std::launch::async, [&] { PlayMatch(*api_, game_, ana_, bob_, "Film"); });
    try {
        while (!followed.value().value("ended", false)) {
            auto e = NextChange(*reader);
            if (e.event.empty()) break;  // nothing in time: reported by nextChange
            followed.Apply(e);
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the listener beside it: " << e.what();
    }
    play.get();
    EXPECT_EQ(followed.value(), FollowedNode::Followed(api_->Node(game_)));
    std::this_thread::sleep_for(600ms);  // past the write timeout and a sweep
    EXPECT_TRUE(stalled->ClosedWithin(3s)) << "the stream that read nothing is still open";
}

TEST_P(Streams, EveryListenerOfAGameGetsEachChange) {
    // Each listener a player of its own: one player's streams are capped.
    std::vector<std::unique_ptr<HttpClient>> listeners;
    for (int i = 0; i < 5; ++i) {
        auto token = api_->RegisterDevice("watcher" + std::to_string(i));
        listeners.push_back(std::make_unique<HttpClient>(port()));
        ASSERT_EQ(listeners.back()
                      ->OpenStream("/db/games/" + game_, {{"Authorization", "Bearer " + token}})
                      .status,
                  200);
    }
    for (auto& l : listeners) NextPut(*l);
    auto other = api_->CreateGame("bob", bob_, "Film");  // another game: its streams stay quiet
    auto otherStream = Open(other);
    auto otherFirst = NextPut(*otherStream);

    auto cleo = api_->RegisterDevice("cleo");
    api_->CreateGame("cleo", cleo, "Sport");
    for (auto& l : listeners) {
        auto e = NextChange(*l);
        EXPECT_TRUE(nlohmann::json::parse(e.data)["data"]["players"].contains("cleo"));
    }
    auto e = otherStream->NextEvent(500ms);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->event, "keep-alive");
}

TEST_P(Streams, LastEventIdSkipsWhatTheClientHas) {
    auto current = *NextPut(*Open(game_)).id;
    // Up to date: no put until something changes, but a keep-alive at once (well before
    // the 300 ms interval), so the client knows its stream is back.
    auto resumed = Open(game_, {{"Last-Event-ID", std::to_string(current)}});
    auto e = resumed->NextEvent(150ms);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->event, "keep-alive");
    api_->CreateGame("bob", bob_, "Sport");
    auto next = NextChange(*resumed);
    EXPECT_EQ(next.event, "patch") << "the client holds the version before";
    EXPECT_EQ(next.id, current + 1);

    // Behind, or holding nonsense: a fresh put of the current value at once.
    for (const auto* lastId : {"1", "banana"}) {
        auto behind = Open(game_, {{"Last-Event-ID", lastId}});
        auto put = behind->NextEvent(250ms);
        ASSERT_TRUE(put.has_value()) << lastId;
        EXPECT_EQ(put->event, "put");
        EXPECT_EQ(put->id, current + 1);
    }
}

// What a client sends after the store was restored from a backup or failed over: an
// id the node has not reached. It gets the value, and every later change after it.
TEST_P(Streams, AnIdAheadOfTheNodeResumesFromTheVersionSent) {
    auto current = *NextPut(*Open(game_)).id;
    auto ahead = Open(game_, {{"Last-Event-ID", std::to_string(current + 1000)}});
    auto put = NextChange(*ahead);
    EXPECT_EQ(put.event, "put");
    EXPECT_EQ(put.id, current);
    api_->CreateGame("bob", bob_, "Sport");
    auto next = NextChange(*ahead);
    EXPECT_EQ(next.id, current + 1) << "the stream froze at the id the client sent";
    EXPECT_EQ(next.event, "patch");
}

TEST_P(Streams, UnknownGameStreamsNullAndBadIdsAreRefused) {
    auto stream = Open("NoSuchGame");
    auto e = NextPut(*stream);
    EXPECT_EQ(e.id, 0);
    EXPECT_EQ(nlohmann::json::parse(e.data), nlohmann::json({{"path", "/"}, {"data", nullptr}}));
    auto bad = Request(port(), "GET", "/db/games/..%2Fsecrets", {{"Accept", "text/event-stream"}});
    EXPECT_EQ(bad.status, 400);
}

// Anyone could follow any game, right answers included, before streams took a token.
TEST_P(Streams, AStreamNeedsAValidTokenAsHeaderOrQueryParameter) {
    const std::string path = "/db/games/" + game_;
    struct Case {
        std::string what, target;
        Headers headers;
        int status;
    };
    const std::vector<Case> cases = {
        {"no token", path, {}, 401},
        {"unknown token", path, {{"Authorization", "Bearer " + std::string(64, 'f')}}, 401},
        {"unknown token as a parameter", path + "?auth=" + std::string(64, 'f'), {}, 401},
        {"empty parameter", path + "?auth=", {}, 401},
        {"token as a parameter", path + "?x=1&auth=" + bob_, {}, 200},
        {"token as a header, lower-case scheme", path, {{"Authorization", "bearer " + bob_}}, 200},
    };
    for (const auto& c : cases) {
        HttpClient client(port());
        auto head = client.OpenStream(c.target, c.headers);
        EXPECT_EQ(head.status, c.status) << c.what;
        if (c.status == 401) {
            EXPECT_EQ(head.headers["www-authenticate"], "Bearer") << c.what;
            EXPECT_TRUE(client.ClosedWithin(2s)) << c.what;
        } else {
            auto put = NextPut(client);
            EXPECT_EQ(nlohmann::json::parse(put.data)["data"]["players"].size(), 1u) << c.what;
        }
    }
    // The JSON read takes the parameter too.
    EXPECT_EQ(Request(port(), "GET", path + "?auth=" + ana_).status, 200);
    EXPECT_EQ(Request(port(), "GET", path).status, 401);
}

QUIZDOR_STORE_SUITES(Streams);
QUIZDOR_STORE_SUITES(TightStreams);
QUIZDOR_STORE_SUITES(SlowStreams);

}  // namespace
}  // namespace quizdor::test
