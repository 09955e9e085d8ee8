#include "net/quarantine_list.h"

#include "engine/log.h"
#include "engine/resources.h"
#include "net/atomic_file.h"
#include "net/cloud_client.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>
#include <set>

namespace quizdor::net {

namespace log = eng::log;
using json = nlohmann::json;

struct QuarantineList::Impl {
    std::filesystem::path file;
    mutable std::mutex mutex;
    std::set<std::string> ids;
    std::string etag;
    std::size_t answers = 0;
};

namespace {

// The ids of a list body: {"ids": [...]} (the server's form) or a bare array.
std::optional<std::set<std::string>> IdsOf(const json& doc) {
    const json* list = &doc;
    if (doc.is_object() && doc.contains("ids")) list = &doc["ids"];
    if (!list->is_array()) return std::nullopt;
    std::set<std::string> out;
    for (const json& id : *list) {
        if (!id.is_string()) return std::nullopt;
        out.insert(id.get<std::string>());
    }
    return out;
}

}  // namespace

QuarantineList::QuarantineList(std::filesystem::path cacheFile) : impl_(std::make_shared<Impl>()) {
    impl_->file = std::move(cacheFile);
    auto text = eng::ReadFile(impl_->file);
    if (!text) return;
    auto doc = json::parse(*text, nullptr, false);
    auto ids = doc.is_object() ? IdsOf(doc) : std::nullopt;
    if (!ids || !doc.contains("etag") || !doc["etag"].is_string()) {
        log::Warn("quarantine: {} is not a cached list; starting without one",
                  impl_->file.string());
        return;
    }
    impl_->ids = std::move(*ids);
    impl_->etag = doc["etag"];
}

QuarantineList::~QuarantineList() = default;

void QuarantineList::Refresh(CloudClient& cloud) {
    std::vector<std::pair<std::string, std::string>> headers;
    if (std::string tag = etag(); !tag.empty()) headers.emplace_back("If-None-Match", tag);
    std::weak_ptr<Impl> weak = impl_;
    cloud.Request(
        "GET", "/questions/quarantine", "", std::move(headers),
        [weak](RequestOutcome r) {
            auto self = weak.lock();
            if (!self) return;
            if (r.httpStatus == 304) {
                std::lock_guard lock(self->mutex);
                ++self->answers;
                return;
            }
            if (r.httpStatus != 200) {
                log::Info("quarantine: no fresh list ({}); keeping the cached one",
                          r.error.empty() ? "HTTP " + std::to_string(r.httpStatus) : r.error);
                return;
            }
            auto ids = IdsOf(json::parse(r.body, nullptr, false));
            if (!ids) {
                log::Error("quarantine: the server's list is not a list of ids: {}",
                           r.body.substr(0, 200));
                return;
            }
            std::lock_guard lock(self->mutex);
            self->ids = std::move(*ids);
            self->etag = r.Header("ETag").value_or("");
            ++self->answers;
            json cache = {{"etag", self->etag}, {"ids", self->ids}};
            if (!WriteFileAtomically(self->file, cache.dump()))
                log::Warn("quarantine: cannot cache the list in {}", self->file.string());
            log::Info("quarantine: {} questions out of play", self->ids.size());
        },
        /*withToken=*/false);
}

bool QuarantineList::Contains(const std::string& questionId) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->ids.count(questionId) != 0;
}

std::size_t QuarantineList::size() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->ids.size();
}

std::string QuarantineList::etag() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->etag;
}

std::size_t QuarantineList::answers() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->answers;
}

}  // namespace quizdor::net
