// Snapshots of a game node: the put built from serialised members is the value's own
// dump, and a patch applied to the version before gives the version after.
#include "server/change_hub.h"

#include "server/store/schema.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace quizdor::server {
namespace {

using nlohmann::json;

// "event: T\nid: V\ndata: D\n\n" into its parts.
struct Parsed {
    std::string type;
    std::int64_t id = -1;
    json data;
};
Parsed Parse(const std::string& event) {
    Parsed p;
    const auto idAt = event.find("\nid: ");
    const auto dataAt = event.find("\ndata: ");
    EXPECT_EQ(event.rfind("event: ", 0), 0u) << event;
    EXPECT_TRUE(event.ends_with("\n\n")) << event;
    EXPECT_EQ(event.find('\n', dataAt + 1), event.size() - 2) << "one data line: " << event;
    p.type = event.substr(7, idAt - 7);
    p.id = std::stoll(event.substr(idAt + 5, dataAt - idAt - 5));
    p.data = json::parse(event.substr(dataAt + 7, event.size() - dataAt - 9));
    return p;
}

// What a client holds after the event: members set as sent, a null member removed.
json ApplyPatch(json held, const json& members) {
    for (const auto& [key, value] : members.items()) {
        if (value.is_null()) {
            held.erase(key);
        } else {
            held[key] = value;
        }
    }
    return held;
}
json WithoutNullMembers(json value) {
    return value.is_object() ? ApplyPatch(json::object(), value) : value;
}

TEST(Snapshots, PatchesCarryExactlyTheChangedMembers) {
    const json questions = json::parse(R"([{"questionText":"Câte \"ghilimele\"?\n","answerA":"1"},
                                           {"questionText":"ș","answerA":"2"}])");
    const json base = {{"name", "Joc"},
                       {"questions", questions},
                       {"emote", 0},
                       {"players", {{"ana", {{"score", 0}, {"letter", nullptr}}}}},
                       {"winner", "ana"}};
    struct Case {
        const char* what;
        json after;
        std::vector<std::string> changed;  // the members the patch must carry
    };
    std::vector<Case> cases = {
        {"nothing changed", base, {}},
        {"one number", ApplyPatch(base, {{"emote", 7}}), {"emote"}},
        {"deep inside a member",
         ApplyPatch(base, {{"players", {{"ana", {{"score", 1}, {"letter", "B"}}}}}}),
         {"players"}},
        {"added", ApplyPatch(base, {{"started", true}}), {"started"}},
        {"removed", ApplyPatch(base, {{"winner", nullptr}}), {"winner"}},
        {"a member that became null", ApplyPatch(base, {{"name", json()}}), {"name"}},
        {"keys with quotes and diacritics",
         ApplyPatch(base, {{"ă\"b", 1}, {"questions", json::array()}}),
         {"questions", "ă\"b"}},
    };
    // A member set to null (not removed) is one the client drops as well.
    cases[5].after["name"] = nullptr;

    const auto before = MakeSnapshot(41, base, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto after = MakeSnapshot(42, c.after, before.get());

        EXPECT_EQ(after->event(), FormatPutEvent(42, c.after)) << "the put is the value's own dump";
        auto put = Parse(after->event());
        EXPECT_EQ(put.type, "put");
        EXPECT_EQ(put.id, 42);
        EXPECT_EQ(put.data, json({{"path", "/"}, {"data", c.after}}));

        ASSERT_FALSE(after->patch.empty());
        auto patch = Parse(after->patch);
        EXPECT_EQ(patch.type, "patch");
        EXPECT_EQ(patch.id, 42);
        EXPECT_EQ(patch.data["path"], "/");
        std::vector<std::string> carried;
        for (const auto& [key, value] : patch.data["data"].items()) carried.push_back(key);
        EXPECT_EQ(carried, c.changed);
        EXPECT_EQ(ApplyPatch(WithoutNullMembers(base), patch.data["data"]),
                  WithoutNullMembers(c.after));

        // The members the store serialised give the same events.
        GameRecord stored;
        stored.value = c.after;
        stored.hidden = {{"answers", {"B"}}};
        const auto text = StoredGameValue(stored);
        ASSERT_TRUE(stored.members);
        auto reused = MakeSnapshot(42, c.after, before.get(), stored.members);
        EXPECT_EQ(reused->event(), after->event());
        EXPECT_EQ(reused->patch, after->patch);
        GameRecord restored;
        RestoreGameValue(restored, text);
        EXPECT_EQ(restored.value, c.after);
        EXPECT_EQ(restored.hidden, stored.hidden);
        EXPECT_EQ(json::parse(text), ApplyPatch(c.after, {{" hidden", stored.hidden}}))
            << "the stored text is the value with the hidden part as one more member";
    }
}

TEST(Snapshots, APatchNeedsAnOlderVersionAndTwoObjects) {
    const json game = {{"emote", 1}};
    const auto v5 = MakeSnapshot(5, game, nullptr);
    EXPECT_TRUE(v5->patch.empty()) << "nothing to patch from";
    const auto v6 = MakeSnapshot(6, {{"emote", 2}}, v5.get());
    EXPECT_FALSE(v6->patch.empty());
    EXPECT_EQ(v6->patchFrom, 5);
    // A commit that changed the game twice announces its newest version only: the
    // patch is from the version kept before, and names it.
    const auto v8 = MakeSnapshot(8, {{"emote", 3}}, v5.get());
    EXPECT_EQ(v8->patchFrom, 5);
    EXPECT_EQ(Parse(v8->patch).id, 8);
    EXPECT_EQ(Parse(v8->patch).data["data"], json({{"emote", 3}}));
    EXPECT_TRUE(MakeSnapshot(5, {{"emote", 2}}, v6.get())->patch.empty())
        << "no patch from a newer version";
    EXPECT_TRUE(MakeSnapshot(6, {{"emote", 2}}, v6.get())->patch.empty())
        << "no patch from the same version";

    // A game that did not exist (null) or stops being an object is sent whole.
    const auto missing = MakeSnapshot(0, nullptr, nullptr);
    EXPECT_EQ(Parse(missing->event()).data, json({{"path", "/"}, {"data", nullptr}}));
    EXPECT_TRUE(MakeSnapshot(1, game, missing.get())->patch.empty());
    const auto list = MakeSnapshot(6, json::array({1, 2}), v5.get());
    EXPECT_TRUE(list->patch.empty());
    EXPECT_EQ(list->event(), FormatPutEvent(6, json::array({1, 2})));
}

struct NoWaiter final : StreamWaiter {
    void Deliver(const std::shared_ptr<const server::GameSnapshot>&) override {}
};

// Streams that open together on a game nobody watched load it once; a failed load
// reaches each of them and the next stream tries again.
TEST(ChangeHubLoads, StreamsOpeningTogetherShareOneLoad) {
    std::atomic<int> loads{0};
    std::atomic<bool> failing{true};
    ChangeHub hub([&](const std::string& id) -> std::optional<GameRecord> {
        ++loads;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (failing) throw std::runtime_error("the store is away");
        GameRecord g;
        g.id = id;
        g.version = 3;
        g.value = {{"emote", 1}};
        return g;
    });
    auto openTogether = [&](int streams) {
        std::vector<ChangeHub::Subscription> subscriptions;
        for (int i = 0; i < streams; ++i)
            subscriptions.push_back(hub.Subscribe("g", std::make_shared<NoWaiter>()));
        std::vector<std::future<std::shared_ptr<const GameSnapshot>>> opened;
        for (int i = 0; i < streams; ++i)
            opened.push_back(std::async(std::launch::async, [&] { return hub.Current("g"); }));
        std::vector<std::shared_ptr<const GameSnapshot>> got;
        int failed = 0;
        for (auto& o : opened) {
            try {
                got.push_back(o.get());
            } catch (const std::runtime_error&) {
                ++failed;
            }
        }
        return std::pair(got, failed);
    };

    auto [none, failed] = openTogether(8);
    EXPECT_EQ(failed, 8) << "every stream hears of the failed load";
    EXPECT_LE(loads.load(), 2) << "one load (a second only for a stream that came after it)";

    failing = false;
    loads = 0;
    auto [got, stillFailed] = openTogether(8);
    EXPECT_EQ(stillFailed, 0);
    EXPECT_LE(loads.load(), 2);
    ASSERT_EQ(got.size(), 8u);
    for (const auto& snapshot : got) {
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->version, 3);
        EXPECT_EQ(snapshot->event(), got.front()->event());
    }
}

}  // namespace
}  // namespace quizdor::server
