#include "server/change_hub.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace quizdor::server {

std::string FormatPutEvent(std::int64_t version, const nlohmann::json& value) {
    nlohmann::json data = {{"path", "/"}, {"data", value}};
    std::string event = "event: put\nid: ";
    event += std::to_string(version);
    event += "\ndata: ";
    event += data.dump();  // dump() escapes line breaks, so the data stays on one line
    event += "\n\n";
    return event;
}

namespace {

std::string EventText(std::string_view type, std::int64_t version, std::string_view data) {
    std::string event;
    event.reserve(data.size() + 32);
    event += "event: ";
    event += type;
    event += "\nid: ";
    event += std::to_string(version);
    event += "\ndata: ";
    event += data;
    event += "\n\n";
    return event;
}

// {"data":{<members>},"path":"/"}: what nlohmann's dump gives for the same object,
// since its objects keep their keys in order.
class RootData {
  public:
    RootData() : text_(R"({"data":{)") {}
    void Add(const std::string& key, std::string_view value) { AppendMember(text_, key, value); }
    std::string Finish() && {
        text_ += R"(},"path":"/"})";
        return std::move(text_);
    }

  private:
    std::string text_;
};

}  // namespace

const std::string& GameSnapshot::event() const {
    std::call_once(putOnce_, [this] {
        if (!members) return;  // set by setEvent
        RootData put;
        for (const auto& [name, text] : *members) put.Add(name, text);
        put_ = EventText("put", version, std::move(put).Finish());
    });
    return put_;
}

void GameSnapshot::SetEvent(std::string event) {
    put_ = std::move(event);
}

std::shared_ptr<GameSnapshot> MakeSnapshot(std::int64_t version, const nlohmann::json& value,
                                           const GameSnapshot* previous,
                                           std::shared_ptr<const SerialisedMembers> members) {
    auto snapshot = std::make_shared<GameSnapshot>();
    snapshot->version = version;
    if (!value.is_object()) {
        snapshot->SetEvent(FormatPutEvent(version, value));
        return snapshot;
    }
    if (!members) members = std::make_shared<const SerialisedMembers>(SerialiseMembers(value));
    snapshot->members = std::move(members);

    if (!previous || !previous->members || previous->version >= version) return snapshot;
    snapshot->patchFrom = previous->version;
    // Both member lists are in key order: one merge pass finds what changed.
    RootData patch;
    const auto& before = *previous->members;
    const auto& after = *snapshot->members;
    std::size_t i = 0, j = 0;
    while (i < before.size() || j < after.size()) {
        if (j == after.size() || (i < before.size() && before[i].first < after[j].first)) {
            patch.Add(before[i++].first, "null");  // removed
        } else if (i == before.size() || after[j].first < before[i].first) {
            patch.Add(after[j].first, after[j].second);  // added
            ++j;
        } else {
            if (before[i].second != after[j].second) patch.Add(after[j].first, after[j].second);
            ++i;
            ++j;
        }
    }
    snapshot->patch = EventText("patch", version, std::move(patch).Finish());
    return snapshot;
}

ChangeHub::ChangeHub(Loader loader) : loader_(std::move(loader)) {}

ChangeHub::Subscription::Subscription(ChangeHub* hub, std::string gameId,
                                      std::shared_ptr<StreamWaiter> waiter)
    : hub_(hub), gameId_(std::move(gameId)), waiter_(std::move(waiter)) {}

ChangeHub::Subscription::Subscription(Subscription&& other) noexcept
    : hub_(std::exchange(other.hub_, nullptr)),
      gameId_(std::move(other.gameId_)),
      waiter_(std::move(other.waiter_)) {}

ChangeHub::Subscription& ChangeHub::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        Release();
        hub_ = std::exchange(other.hub_, nullptr);
        gameId_ = std::move(other.gameId_);
        waiter_ = std::move(other.waiter_);
    }
    return *this;
}

ChangeHub::Subscription::~Subscription() {
    Release();
}

void ChangeHub::Subscription::Release() {
    if (hub_) hub_->Unsubscribe(gameId_, waiter_.get());
    hub_ = nullptr;
    waiter_.reset();
}

ChangeHub::Subscription ChangeHub::Subscribe(const std::string& gameId,
                                             std::shared_ptr<StreamWaiter> waiter) {
    std::lock_guard lock(mutex_);
    channels_[gameId].waiters.push_back(waiter);
    return Subscription(this, gameId, std::move(waiter));
}

void ChangeHub::Unsubscribe(const std::string& gameId, const StreamWaiter* waiter) {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(gameId);
    if (it == channels_.end()) return;
    auto& waiters = it->second.waiters;
    waiters.erase(std::remove_if(waiters.begin(), waiters.end(),
                                 [&](const auto& w) { return w.get() == waiter; }),
                  waiters.end());
    // Nobody watches the game any more: drop its snapshot too.
    if (waiters.empty()) channels_.erase(it);
}

std::shared_ptr<const GameSnapshot> ChangeHub::Latest(const std::string& gameId) const {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(gameId);
    return it == channels_.end() ? nullptr : it->second.snapshot;
}

std::shared_ptr<const GameSnapshot> ChangeHub::Current(const std::string& gameId) {
    std::promise<std::shared_ptr<const GameSnapshot>> loading;
    {
        std::unique_lock lock(mutex_);
        auto it = channels_.find(gameId);
        if (it != channels_.end()) {
            if (it->second.snapshot) return it->second.snapshot;
            if (it->second.loading.valid()) {
                auto pending = it->second.loading;
                lock.unlock();
                return pending.get();  // rethrows the loader's failure
            }
            it->second.loading = loading.get_future().share();
        }
    }
    // Whatever happens, the next stream of the game finds no load in progress.
    struct Done {
        ChangeHub& hub;
        const std::string& gameId;
        ~Done() {
            std::lock_guard lock(hub.mutex_);
            if (auto it = hub.channels_.find(gameId); it != hub.channels_.end())
                it->second.loading = {};
        }
    } done{*this, gameId};
    try {
        auto loaded = Load(gameId);
        Offer(gameId, loaded);
        auto kept = Latest(gameId);
        auto newest = kept && kept->version > loaded->version ? kept : loaded;
        loading.set_value(newest);
        return newest;
    } catch (...) {
        loading.set_exception(std::current_exception());
        throw;
    }
}

std::shared_ptr<const GameSnapshot> ChangeHub::Load(const std::string& gameId) {
    auto record = loader_(gameId);
    if (!record) {
        auto missing = MakeSnapshot(0, nullptr, nullptr);
        missing->over = true;
        return missing;
    }
    auto snapshot = MakeSnapshot(record->version, record->value, Latest(gameId).get());
    snapshot->over = record->ended;
    return snapshot;
}

void ChangeHub::SetFanOut(FanOut fanOut) {
    auto shared = fanOut ? std::make_shared<const FanOut>(std::move(fanOut)) : nullptr;
    std::lock_guard lock(mutex_);
    fanOut_ = std::move(shared);
}

void ChangeHub::Offer(const std::string& gameId, std::shared_ptr<const GameSnapshot> snapshot) {
    std::vector<std::shared_ptr<StreamWaiter>> streams;
    std::shared_ptr<const FanOut> fanOut;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(gameId);
        if (it == channels_.end()) return;
        auto& channel = it->second;
        if (channel.snapshot && channel.snapshot->version >= snapshot->version) return;
        channel.snapshot = snapshot;
        streams = channel.waiters;
        fanOut = fanOut_;
    }
    if (fanOut) {
        (*fanOut)(std::move(snapshot), std::move(streams));
        return;
    }
    for (auto& stream : streams) stream->Deliver(snapshot);
}

void ChangeHub::OnChange(const std::string& gameId, std::int64_t version,
                         const GameRecord* record) {
    if (gameId.empty()) {
        // Changes may have been missed: reload every watched game.
        std::vector<std::string> ids;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, channel] : channels_) ids.push_back(id);
        }
        for (const auto& id : ids) {
            try {
                Offer(id, Load(id));
            } catch (const std::exception& e) {
                spdlog::error("reloading game {}: {}", id, e.what());
            }
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(gameId);
        if (it == channels_.end()) return;  // nobody watches it
        if (it->second.snapshot && it->second.snapshot->version >= version)
            return;  // already known
    }
    if (record) {
        auto snapshot =
            MakeSnapshot(record->version, record->value, Latest(gameId).get(), record->members);
        snapshot->over = record->ended;
        Offer(gameId, std::move(snapshot));
        return;
    }
    try {
        Offer(gameId, Load(gameId));
    } catch (const std::exception& e) {
        spdlog::error("loading changed game {}: {}", gameId, e.what());
    }
}

std::size_t ChangeHub::watchedGames() const {
    std::lock_guard lock(mutex_);
    return channels_.size();
}

}  // namespace quizdor::server
