// The server's request path: bytes as they come off a connection go through Beast's
// parser, with the limits the server sets, and every request parsed goes to the router
// over a SQLite store in a temporary folder. The router never throws and always gives
// an answer Beast can write. "@TOKEN@" and "@GAME@" in an input stand for a registered
// device's token (64 characters) and a game it created (20), so that inputs reach past
// the identity check.

#include "server/game_service.h"
#include "server/router.h"
#include "server/store/sqlite_store.h"
#include "server/validation.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/server/kit/question_set.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <sqlite3.h>

namespace http = boost::beast::http;
namespace qs = quizdor::server;

namespace {

constexpr std::size_t kHeaderBytes = 16 * 1024;  // as the server sets it
constexpr int kRequestsPerInput = 8;

struct Server {
    quizdor::fuzz::TempFolder folder{"request"};
    std::unique_ptr<qs::Store> store;
    std::unique_ptr<qs::GameService> service;
    std::unique_ptr<qs::Router> router;
    std::string token;
    std::string gameId;

    Server() {
        qs::SqliteOptions options;
        options.readers = 2;
        // Durability is not what is fuzzed here; without fsync the target runs faster.
        options.onOpen = [](sqlite3* db, bool) {
            sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        };
        store = qs::OpenSqliteStore((folder.path() / "server.db").string(), options);
        service = std::make_unique<qs::GameService>(*store);
        router = std::make_unique<qs::Router>(*service);
        token = service->RegisterDevice({{"deviceId", "fuzz-device"}});
        // A second player joins, so the game has started and answers count.
        const std::string other = service->RegisterDevice({{"deviceId", "fuzz-other"}});
        const auto result =
            service->CallFunction("createGame",
                                  {{"playerId", "fuzz-device"},
                                   {"playerName", "Fuzz"},
                                   {"categoryName", "Film"},
                                   {"language", "Romanian"},
                                   {"questions", quizdor::test::QuestionSet(20, {"A"}, "Film")}},
                                  "Bearer " + token);
        gameId = result.get<std::string>();
        service->CallFunction("createGame",
                              {{"playerId", "fuzz-other"},
                               {"playerName", "Alt"},
                               {"categoryName", "Film"},
                               {"language", "Romanian"},
                               {"questions", quizdor::test::QuestionSet(20, {"A"}, "Film")}},
                              "Bearer " + other);
    }
};

std::string Substitute(std::string text, const std::string& mark, const std::string& with) {
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size()))
        text.replace(at, mark.size(), with);
    return text;
}

qs::HttpRequest ToRequest(const http::request<http::string_body>& req) {
    qs::HttpRequest request;
    request.method = std::string(req.method_string());
    std::string_view target = req.target();
    auto q = target.find('?');
    request.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) request.query = std::string(target.substr(q + 1));
    for (const auto& field : req)
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = req.body();
    return request;
}

void Answer(qs::Router& router, const qs::HttpRequest& request, unsigned version) {
    qs::HttpResponse response;
    try {
        response = router.Handle(request);
    } catch (...) {
        quizdor::fuzz::Fail("the router threw");
    }
    if (response.status < 200 || response.status > 599) quizdor::fuzz::Fail("no status");
    static const bool verbose = std::getenv("QUIZDOR_FUZZ_VERBOSE") != nullptr;
    if (verbose) {
        std::fprintf(stderr, "  %s %s -> %d %s\n", request.method.c_str(), request.path.c_str(),
                     response.status, response.body.substr(0, 120).c_str());
    }
    http::response<http::string_body> res{static_cast<http::status>(response.status), version};
    res.set(http::field::content_type, response.contentType);
    for (const auto& [name, value] : response.headers) res.set(name, value);
    res.body() = response.body;
    res.prepare_payload();
    std::ostringstream wire;
    wire << res;
    if (response.contentType == "application/json" &&
        nlohmann::json::parse(response.body, nullptr, false).is_discarded()) {
        quizdor::fuzz::Fail("a JSON answer is not JSON");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Server server;
    std::string bytes(quizdor::fuzz::AsText(data, size));
    bytes = Substitute(std::move(bytes), "@TOKEN@", server.token);
    bytes = Substitute(std::move(bytes), "@GAME@", server.gameId);

    std::size_t at = 0;
    for (int n = 0; n < kRequestsPerInput && at < bytes.size(); ++n) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(kHeaderBytes);
        parser.body_limit(qs::limits::kBodyBytes);
        parser.eager(true);
        boost::beast::error_code ec;
        while (!parser.is_done()) {
            const std::size_t used =
                parser.put(boost::asio::buffer(bytes.data() + at, bytes.size() - at), ec);
            at += used;
            if (ec == http::error::need_more) {
                ec = {};
                if (at >= bytes.size()) {
                    parser.put_eof(ec);
                    break;
                }
                if (used == 0) break;
            } else if (ec) {
                break;
            } else if (used == 0) {
                break;  // nothing taken and nothing wrong: the parser waits for more
            }
        }
        if (ec || !parser.is_done()) return 0;  // the server answers 400/413/431 and closes
        const auto& req = parser.get();
        const qs::HttpRequest request = ToRequest(req);
        // Event streams are served by the HTTP layer, not the router.
        if (!qs::Router::StreamedGameId(request)) Answer(*server.router, request, req.version());
        if (!req.keep_alive()) return 0;
    }
    return 0;
}
