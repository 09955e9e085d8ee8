#pragma once
// Question reports on their way to quizdor-server (POST /reports). A report is written to
// a file in the data folder before anything is sent, and leaves it only once the server
// has answered it: accepted, or refused for good (already reported, unknown question,
// malformed). Over the daily limit (429) it stays and goes after the server's
// Retry-After. Without a connection reports wait there, across restarts, and go
// one at a time, oldest first, when the server can be reached again. A report the
// server has taken but whose answer was lost is sent again; the server's one report per
// question and device answers that with 409, so it never counts twice.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quizdor::net {

class CloudClient;

struct Report {
    std::string questionId;
    int reason = 0;  // 0-4, in the order the report card lists them
    std::string text;
};

struct ReportOutcome {
    enum class Kind {
        sent,       // the server took it
        refused,    // the server said no (`message` holds its reason); it is not kept
        waiting,    // no answer yet (no connection, server error): kept on disk, sent later
        postponed,  // refused for now (`message`: the server's reason); kept, sent later
    };
    Kind kind = Kind::waiting;
    int httpStatus = 0;
    std::string message;  // the server's reason with a refusal
};

class ReportOutbox {
  public:
    static constexpr std::size_t kMaxWaiting = 100;
    static constexpr const char* kFileName = "reports.json";

    // `cloud` may be null (no server): reports then only wait on disk.
    ReportOutbox(std::filesystem::path file, CloudClient* cloud,
                 std::chrono::milliseconds retryFirst = std::chrono::seconds(5),
                 std::chrono::milliseconds retryMax = std::chrono::minutes(5));
    ~ReportOutbox();
    ReportOutbox(const ReportOutbox&) = delete;
    ReportOutbox& operator=(const ReportOutbox&) = delete;

    // Keeps the report on disk, then sends what waits. `done` runs once, on the cloud's
    // worker thread (or at once when the report cannot be kept or there is no server),
    // with this report's first attempt. A report over the bound, or for a question
    // already waiting, is refused here.
    void Submit(Report report, std::function<void(ReportOutcome)> done);
    // Sends what waits, now (at start; the outbox also retries by itself with back-off).
    void Resend();

    std::vector<Report> Waiting() const;
    std::uint64_t Sent() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace quizdor::net
