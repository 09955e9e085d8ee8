#include "net/report_outbox.h"

#include "engine/log.h"
#include "engine/resources.h"
#include "net/atomic_file.h"
#include "net/cloud_client.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <utility>

namespace quizdor::net {

namespace log = eng::log;
using json = nlohmann::json;
using std::chrono::milliseconds;

struct ReportOutbox::Impl : std::enable_shared_from_this<Impl> {
    struct Entry {
        Report report;
        std::function<void(ReportOutcome)> done;  // until its first attempt has an outcome
    };

    std::filesystem::path file;
    CloudClient* cloud = nullptr;
    milliseconds retryFirst, retryMax, backoff{0};

    mutable std::mutex mutex;
    std::vector<Entry> waiting;  // oldest first
    bool sending = false;
    bool retryArmed = false;
    std::uint64_t sent = 0;

    void Load();
    bool save() const;  // under the lock
    void Pump();
    void Answered(const RequestOutcome& r);
    void ArmRetry(milliseconds atLeast = milliseconds(0));  // under the lock
};

namespace {

std::string ReasonOf(const RequestOutcome& r) {
    auto body = json::parse(r.body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_object()) {
        const auto& e = body["error"];
        if (e.contains("message") && e["message"].is_string()) return e["message"];
    }
    if (body.is_object() && body.contains("message") && body["message"].is_string())
        return body["message"];
    return "HTTP " + std::to_string(r.httpStatus);
}

// 4xx answers other than these say the report itself will never be taken.
bool WorthRetrying(int status) {
    return status == 0 || status == 401 || status == 408 || status == 429 || status >= 500;
}

// The server's Retry-After in seconds, when it sent one.
milliseconds RetryAfter(const RequestOutcome& r) {
    const auto value = r.Header("Retry-After");
    if (!value || value->empty() || value->size() > 9 ||
        value->find_first_not_of("0123456789") != std::string::npos)
        return milliseconds(0);
    return std::chrono::seconds(std::stol(*value));
}

}  // namespace

void ReportOutbox::Impl::Load() {
    auto text = eng::ReadFile(file);
    if (!text) return;
    auto doc = json::parse(*text, nullptr, false);
    if (!doc.is_array()) {
        std::error_code ec;
        auto aside = file;
        aside += ".damaged";
        std::filesystem::rename(file, aside, ec);
        log::Error("reports: {} is not a JSON array; kept aside as {}, no report loaded",
                   file.string(), aside.string());
        return;
    }
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const json& o = doc[i];
        if (!o.is_object() || !o.contains("questionId") || !o["questionId"].is_string() ||
            !o.contains("reason") || !o["reason"].is_number_integer() || !o.contains("text") ||
            !o["text"].is_string()) {
            log::Warn("reports: {}: entry {} is not a report; skipped", file.string(), i);
            continue;
        }
        waiting.push_back({{o["questionId"], o["reason"], o["text"]}, {}});
    }
    if (!waiting.empty())
        log::Info("reports: {} waiting to be sent from {}", waiting.size(), file.string());
}

bool ReportOutbox::Impl::save() const {
    json doc = json::array();
    for (const Entry& e : waiting)
        doc.push_back({{"questionId", e.report.questionId},
                       {"reason", e.report.reason},
                       {"text", e.report.text}});
    if (WriteFileAtomically(file, doc.dump(-1, ' ', false, json::error_handler_t::replace)))
        return true;
    log::Error("reports: cannot write {}; the waiting reports last until quit", file.string());
    return false;
}

void ReportOutbox::Impl::ArmRetry(milliseconds atLeast) {
    if (retryArmed || !cloud) return;
    retryArmed = true;
    backoff = backoff.count() == 0 ? retryFirst : std::min(backoff * 2, retryMax);
    cloud->After(std::max(backoff, atLeast), [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            {
                std::lock_guard lock(self->mutex);
                self->retryArmed = false;
            }
            self->Pump();
        }
    });
}

void ReportOutbox::Impl::Pump() {
    Report next;
    {
        std::lock_guard lock(mutex);
        if (sending || waiting.empty() || !cloud) return;
        sending = true;
        next = waiting.front().report;
    }
    const std::string body =
        json({{"questionId", next.questionId}, {"reason", next.reason}, {"text", next.text}})
            .dump(-1, ' ', false, json::error_handler_t::replace);
    cloud->Request("POST", "/reports", body, {}, [weak = weak_from_this()](RequestOutcome r) {
        if (auto self = weak.lock()) self->Answered(r);
    });
}

void ReportOutbox::Impl::Answered(const RequestOutcome& r) {
    std::vector<std::pair<std::function<void(ReportOutcome)>, ReportOutcome>> tell;
    bool more = false;
    {
        std::lock_guard lock(mutex);
        sending = false;
        if (waiting.empty()) return;
        const bool taken = r.answered() && r.httpStatus >= 200 && r.httpStatus < 300;
        if (taken || (r.answered() && !WorthRetrying(r.httpStatus))) {
            Entry front = std::move(waiting.front());
            waiting.erase(waiting.begin());
            save();
            ReportOutcome outcome;
            outcome.httpStatus = r.httpStatus;
            if (taken) {
                ++sent;
                outcome.kind = ReportOutcome::Kind::sent;
            } else {
                outcome.kind = ReportOutcome::Kind::refused;
                outcome.message = ReasonOf(r);
                log::Info("reports: the server refused the report on {} ({}): {}",
                          front.report.questionId, r.httpStatus, outcome.message);
            }
            if (front.done) tell.emplace_back(std::move(front.done), std::move(outcome));
            backoff = milliseconds(0);
            more = !waiting.empty();
        } else {
            // No verdict, or "not now": everything stays, and whoever waits for a first
            // attempt hears so.
            const bool postponed = r.httpStatus == 429;
            log::Info("reports: not sent ({}); {} waiting, trying again later",
                      r.error.empty() ? "HTTP " + std::to_string(r.httpStatus) : r.error,
                      waiting.size());
            for (Entry& e : waiting)
                if (e.done) {
                    ReportOutcome outcome;
                    outcome.httpStatus = r.httpStatus;
                    if (postponed) {
                        outcome.kind = ReportOutcome::Kind::postponed;
                        outcome.message = ReasonOf(r);
                    }
                    tell.emplace_back(std::exchange(e.done, {}), outcome);
                }
            ArmRetry(postponed ? RetryAfter(r) : milliseconds(0));
        }
    }
    for (auto& [done, outcome] : tell) {
        try {
            done(outcome);
        } catch (const std::exception& e) {
            log::Error("reports: the outcome handler failed: {}", e.what());
        }
    }
    if (more) Pump();
}

ReportOutbox::ReportOutbox(std::filesystem::path file, CloudClient* cloud, milliseconds retryFirst,
                           milliseconds retryMax)
    : impl_(std::make_shared<Impl>()) {
    impl_->file = std::move(file);
    impl_->cloud = cloud;
    impl_->retryFirst = retryFirst;
    impl_->retryMax = retryMax;
    impl_->Load();
}

ReportOutbox::~ReportOutbox() = default;

void ReportOutbox::Submit(Report report, std::function<void(ReportOutcome)> done) {
    ReportOutcome now;
    {
        std::lock_guard lock(impl_->mutex);
        const bool known = std::any_of(
            impl_->waiting.begin(), impl_->waiting.end(),
            [&](const Impl::Entry& e) { return e.report.questionId == report.questionId; });
        if (known || impl_->waiting.size() >= kMaxWaiting) {
            now.kind = ReportOutcome::Kind::refused;
            now.message = known ? "Ai raportat deja această întrebare; raportul pleacă "
                                  "când revine conexiunea."
                                : "Prea multe raportări așteaptă conexiunea. Încearcă mai târziu.";
        } else {
            impl_->waiting.push_back({std::move(report), impl_->cloud ? std::move(done) : nullptr});
            impl_->save();
            if (impl_->cloud) {
                done = nullptr;  // told after the first attempt
            }
        }
    }
    if (done) done(now);
    impl_->Pump();
}

void ReportOutbox::Resend() {
    impl_->Pump();
}

std::vector<Report> ReportOutbox::Waiting() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<Report> out;
    for (const auto& e : impl_->waiting) out.push_back(e.report);
    return out;
}

std::uint64_t ReportOutbox::Sent() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sent;
}

}  // namespace quizdor::net
