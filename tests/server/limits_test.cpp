// Caps on open connections and event streams, and the descriptor limit they set.
#include "tests/server/test_support.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace quizdor::test {
namespace {

struct Cap {
    const char* name;
    const char* flag;
    bool streams;  // what is held open up to the cap: streams, or plain connections
};

void PrintTo(const Cap& cap, std::ostream* out) {
    *out << cap.name;
}

class Limits : public ::testing::TestWithParam<Cap> {};

TEST_P(Limits, PastTheCapTheAnswerIs503AndAFreedPlaceIsUsedAgain) {
    const Cap& cap = GetParam();
    auto server = StartServer({"--listen", "127.0.0.1:0", "--store", FreshStore(StoreKind::sqlite),
                               "--log-level", "error", cap.flag, "2"});
    Api api(server->port());
    auto token = api.RegisterDevice("ana");
    const std::string path = "/db/games/" + api.CreateGame("ana", token, "Sport");

    auto use = [&](HttpClient& c) {
        return cap.streams ? c.OpenStream(path, api.ReaderHeaders()).status
                           : c.Request("GET", "/healthz").status;
    };
    // The connections of the calls above may still be closing on the server's side.
    auto hold = [&] {
        for (int attempt = 0;; ++attempt) {
            auto c = std::make_unique<HttpClient>(server->port());
            if (use(*c) == 200) return c;
            if (attempt == 40) return std::unique_ptr<HttpClient>();
            std::this_thread::sleep_for(50ms);
        }
    };
    std::vector<std::unique_ptr<HttpClient>> held;
    held.push_back(hold());
    held.push_back(hold());
    ASSERT_TRUE(held[0] && held[1]) << "could not open as many as the cap allows";

    HttpClient past(server->port());
    auto refused =
        cap.streams ? past.OpenStream(path, api.ReaderHeaders()) : past.Request("GET", "/healthz");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.headers["retry-after"], "1");
    if (!cap.streams) {
        EXPECT_EQ(refused.json()["error"]["status"], "UNAVAILABLE");
    } else {
        EXPECT_EQ(Request(server->port(), "GET", "/healthz").status, 200)
            << "a cap on streams holds back plain requests";
    }

    held.pop_back();
    EXPECT_TRUE(hold()) << "the place of a closed one stays taken";
}

INSTANTIATE_TEST_SUITE_P(Caps, Limits,
                         ::testing::Values(Cap{"Streams", "--max-streams", true},
                                           Cap{"Connections", "--max-connections", false}),
                         [](const auto& param) { return std::string(param.param.name); });

long SoftDescriptorLimit(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max open files", 0) == 0) {
            std::istringstream fields(line.substr(14));
            long soft = 0;
            fields >> soft;
            return soft;
        }
    }
    return -1;
}

// The soft limit rises as far as the connection cap needs and no further; a cap
// past the hard limit is brought down to it and the server still serves.
TEST(DescriptorLimit, RisesOnlyAsFarAsTheCapNeeds) {
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    const long hard = static_cast<long>(own.rlim_max);
    for (long cap : {200L, hard + 1000}) {
        rlimit low = own;
        low.rlim_cur = std::min<rlim_t>(64, own.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        std::unique_ptr<ServerProcess> server;
        try {
            server =
                StartServer({"--listen", "127.0.0.1:0", "--store", FreshStore(StoreKind::sqlite),
                             "--log-level", "error", "--max-connections", std::to_string(cap)});
        } catch (...) {
            setrlimit(RLIMIT_NOFILE, &own);
            throw;
        }
        setrlimit(RLIMIT_NOFILE, &own);
        EXPECT_EQ(SoftDescriptorLimit(server->pid()), std::min(cap + 128, hard)) << cap;
        EXPECT_EQ(Request(server->port(), "GET", "/healthz").status, 200) << cap;
    }
}

}  // namespace
}  // namespace quizdor::test
