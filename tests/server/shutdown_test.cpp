// Stopping the server in process while clients connect, request and listen: run()
// returns, every thread ends, nothing outlives what it points to.
#include "server/change_hub.h"
#include "server/game_service.h"
#include "server/http_server.h"
#include "server/router.h"
#include "server/store/sqlite_store.h"
#include "tests/server/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quizdor::test {
namespace {

TEST(Shutdown, StopFromAnotherThreadWhileAcceptingEndsRunCleanly) {
    auto store = server::OpenSqliteStore(TempFolder() + "/server.db");
    server::GameService service(*store);
    server::Router router(service);
    server::ChangeHub hub([&store](const std::string& id) { return store->LoadGame(id); });
    store->SetChangeListener(
        [&hub](const std::string& id, std::int64_t version, const server::GameRecord* record) {
            hub.OnChange(id, version, record);
        });
    const auto token = service.RegisterDevice({{"deviceId", "reader"}});
    const Headers auth = {{"Authorization", "Bearer " + token}};
    // Answers from a known token complete on the store's writer thread, which must not
    // post into a context that is gone: they are sent right through the stop.
    const auto game = service
                          .CallFunction("createGame",
                                        {{"playerId", "reader"},
                                         {"playerName", "Reader"},
                                         {"categoryName", "Sport"},
                                         {"language", "ro"},
                                         {"questions", QuestionSet(20)}},
                                        "Bearer " + token)
                          .get<std::string>();
    const std::string answer =
        nlohmann::json(
            {{"data",
              {{"playerId", "reader"}, {"answerLetter", "A"}, {"emote", 1}, {"gameId", game}}}})
            .dump();
    Headers answerHeaders = auth;
    answerHeaders.emplace_back("Content-Type", "application/json");
    server::ServerOptions options;
    options.port = 0;
    options.ioThreads = 4;
    options.workThreads = 4;

    for (int round = 0; round < 10; ++round) {
        auto http = std::make_unique<server::HttpServer>(options, router, hub);
        const auto port = http->port();
        std::thread serving([&http] { http->Run(); });
        std::atomic<bool> stop{false};
        std::atomic<int> answered{0};
        std::atomic<int> answers{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c) {
            clients.emplace_back([&] {
                while (!stop) {
                    try {
                        HttpClient client(port, 1s);
                        for (int i = 0; i < 50 && !stop; ++i) {
                            // The game waits for a second player: each answer is refused (409)
                            // by the update, after its way through the writer.
                            if (client
                                    .Request("POST", "/functions/sendAnswer", answerHeaders, answer,
                                             1s)
                                    .status == 409)
                                ++answers;
                        }
                    } catch (const std::exception&) {
                        // Refused or cut off once stopping: expected.
                    }
                }
            });
        }
        for (int c = 0; c < 4; ++c) {
            clients.emplace_back([&] {
                while (!stop) {
                    try {
                        HttpClient client(port, 1s);
                        if (client.Request("GET", "/healthz", {}, {}, 1s).status == 200) ++answered;
                        client.OpenStream("/db/games/NoSuchGame", auth, 1s);
                    } catch (const std::exception&) {
                        // Refused or cut off once stopping: expected.
                    }
                }
            });
        }
        while (answered < 20 || answers < 20) std::this_thread::sleep_for(1ms);
        http->Stop();
        serving.join();
        // Destroying the server closes the connections run() left.
        http.reset();
        stop = true;
        for (auto& t : clients) t.join();
    }
    store->SetChangeListener({});
}

}  // namespace
}  // namespace quizdor::test
