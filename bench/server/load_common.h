#pragma once
// What the loopback load tests share: request bodies and headers, running many client
// coroutines at a bounded parallelism, and percentiles.
#include "tests/server/kit/http_client.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace quizdor::bench {

using quizdor::test::Headers;

inline Headers JsonHeaders(const std::string& token) {
    Headers headers;
    headers.emplace_back("Content-Type", "application/json");
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    return headers;
}

// `count` questions of `category`, right letters A, B, C, D in turn. The load tests
// run the server with --no-bank, so their games pair by a category of their own.
inline std::string QuestionSet(int count, const std::string& kind, const std::string& category) {
    nlohmann::ordered_json set = nlohmann::ordered_json::array();
    for (int i = 0; i < count; ++i) {
        set.push_back({{"categoryName", category},
                       {"questionText", "Care este răspunsul la întrebarea de " + kind +
                                            " numărul " + std::to_string(i) + "?"},
                       {"answerA", "Prima variantă"},
                       {"answerB", "A doua variantă"},
                       {"answerC", "A treia variantă"},
                       {"answerD", "A patra variantă"},
                       {"correctAnswer", std::string(1, static_cast<char>('A' + i % 4))}});
    }
    return set.dump();
}

// Request bodies are built outside the coroutines: GCC 12 miscompiles braced
// initialiser lists of string literals inside a coroutine body.
inline std::string RegisterBody(const std::string& deviceId) {
    return nlohmann::json({{"deviceId", deviceId}}).dump();
}

inline std::string CreateGameBody(const std::string& playerId, const std::string& category,
                                  const std::string& questions) {
    nlohmann::json data = {{"playerId", playerId},
                           {"playerName", "Bench"},
                           {"categoryName", category},
                           {"language", "ro"},
                           {"questions", questions}};
    return nlohmann::json({{"data", data}}).dump();
}

// Runs `count` coroutines made by `make(i)`, at most `parallel` at a time; the first
// failure is rethrown once the running ones are done.
template <typename F>
void RunAll(boost::asio::io_context& ioc, int count, int parallel, F make) {
    int next = 0;
    int running = 0;
    std::exception_ptr failure;
    std::function<void()> launch = [&] {
        while (running < parallel && next < count) {
            ++running;
            boost::asio::co_spawn(ioc, make(next++), [&](std::exception_ptr e) {
                --running;
                if (e && !failure) failure = e;
                launch();
            });
        }
    };
    launch();
    ioc.restart();
    while (running > 0 && !failure) ioc.run_one();
    if (failure) std::rethrow_exception(failure);
}

inline double Percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto index = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(index, v.size() - 1)];
}

}  // namespace quizdor::bench
