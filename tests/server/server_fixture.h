#pragma once
#include "tests/server/test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace quizdor::test {

// One server process on a fresh store of the parameter's kind, with short timeouts
// so that keep-alives and slow-connection handling show within a test.
class ServerTest : public ::testing::TestWithParam<StoreKind> {
  protected:
    void SetUp() override {
        store_ = FreshStore(GetParam());
        server_ = Start();
        api_ = std::make_unique<Api>(server_->port());
    }

    std::unique_ptr<ServerProcess> Start() {
        std::vector<std::string> args{"--listen",
                                      "127.0.0.1:0",
                                      "--store",
                                      store_,
                                      "--keepalive-ms",
                                      "300",
                                      "--request-timeout-ms",
                                      "700",
                                      "--idle-timeout-ms",
                                      "1500",
                                      "--log-level",
                                      "warn",
                                      "--reveal-seconds",
                                      revealSeconds_};
        args.insert(args.end(), matchArgs_.begin(), matchArgs_.end());
        return StartServer(args);
    }

    std::uint16_t port() const { return server_->port(); }

    // Set by a suite's constructor to time its matches differently.
    std::vector<std::string> matchArgs_;
    std::string revealSeconds_ = "0.05";
    std::string store_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<Api> api_;
};

inline std::string StoreName(const ::testing::TestParamInfo<StoreKind>& info) {
    return info.param == StoreKind::sqlite ? "sqlite" : "postgres";
}

#define QUIZDOR_STORE_SUITES(Suite)                                                                \
    INSTANTIATE_TEST_SUITE_P(Sqlite, Suite, ::testing::Values(::quizdor::test::StoreKind::sqlite), \
                             ::quizdor::test::StoreName);                                          \
    INSTANTIATE_TEST_SUITE_P(Postgres, Suite,                                                      \
                             ::testing::Values(::quizdor::test::StoreKind::postgres),              \
                             ::quizdor::test::StoreName)

}  // namespace quizdor::test
