#pragma once
// Calls one callable function of the back end and hands its outcome to game code on
// the main thread: the cloud client finishes calls on its own thread, where this only
// posts the outcome to the engine's main-thread queue for the calling screen, named by
// its Id. The handlers run there, and only while that screen lives: a screen's handlers
// may use the screen, and an outcome arriving after it was left reaches nobody.
//
// The handler lists live in a block shared with every call in flight, and a call's
// completion reads them when it finishes: a CloudFunctionCall used twice hands each
// outcome to every handler added by then.

#include "engine/log.h"
#include "engine/main_thread.h"
#include "net/cloud_client.h"
#include "net/value.h"
#include "online/cloud_services.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace quizdor {

// Turns a call's text result into the result type. Text is the only kind the game
// asks for; another type is a compile-time error until it is needed.
template <typename T>
T CloudResultAs(const std::string& text) {
    static_assert(std::is_same_v<T, std::string>, "results are read as text");
    return text;
}
template <typename T>
const char* CloudResultTypeName() {
    return "string";
}

template <typename T>
class CloudFunctionCall {
  public:
    using OnSuccessDelegate = std::function<void(T result)>;
    using OnFailedDelegate = std::function<void(std::string exceptionMessage)>;

    // Calls through `functions` (an engine's DefaultCloud); null: every call fails.
    explicit CloudFunctionCall(net::CloudClient* client)
        : handlers_(std::make_shared<Handlers>()), functions(client) {}

    // Beside the failure handlers: one that gets the whole outcome of a failed call
    // (its HTTP status and the server's reason), to tell the player why. Same rules.
    CloudFunctionCall& OnRefused(std::function<void(const net::CallOutcome&)> handler) {
        std::lock_guard lock(handlers_->mutex);
        handlers_->onRefused.push_back(std::move(handler));
        return *this;
    }

    // `executeOnMainThread` names the component the outcome is for (the calling screen).
    template <typename Owner>
    void CallFunction(const std::string& functionName,
                      eng::MainThreadTarget<Owner> executeOnMainThread,
                      OnSuccessDelegate onSuccessDelegate, OnFailedDelegate onFailedDelegate,
                      std::optional<net::Value::Table> dictionary) {
        {
            std::lock_guard lock(handlers_->mutex);
            if (onSuccessDelegate) handlers_->onSuccessCallback.push_back(onSuccessDelegate);
            if (onFailedDelegate) handlers_->onFailedCallback.push_back(onFailedDelegate);
        }
        try {
            if (!functions)
                throw std::logic_error("cannot call '" + functionName +
                                       "': no cloud functions service is set up");
            std::optional<net::Value> payload;
            if (dictionary) payload = net::Value(std::move(*dictionary));
            functions->CallFunction(
                functionName, std::move(payload),
                [handlers = handlers_, target = std::move(executeOnMainThread)](
                    net::CallOutcome o) { Complete(handlers, target, std::move(o)); });
        } catch (const std::logic_error& e) {
            eng::log::Error("CloudFunctionCall: {}", e.what());
        }
    }

  private:
    struct Handlers {
        std::mutex mutex;
        std::vector<OnSuccessDelegate> onSuccessCallback;
        std::vector<OnFailedDelegate> onFailedCallback;
        std::vector<std::function<void(const net::CallOutcome&)>> onRefused;
    };

    // On the cloud client's thread: reads the handler lists and posts to the target,
    // nothing else.
    template <typename Owner>
    static void Complete(const std::shared_ptr<Handlers>& handlers,
                         const eng::MainThreadTarget<Owner>& target, net::CallOutcome outcome) {
        if (!outcome.ok) {
            std::vector<OnFailedDelegate> failed;
            std::vector<std::function<void(const net::CallOutcome&)>> refused;
            {
                std::lock_guard lock(handlers->mutex);
                failed = handlers->onFailedCallback;
                refused = handlers->onRefused;
            }
            if ((failed.empty() && refused.empty()) || !target) return;
            target.Post([failed = std::move(failed), refused = std::move(refused),
                         outcome = std::move(outcome)](Owner&) {
                for (auto& handler : failed) handler(outcome.error);
                for (auto& handler : refused) handler(outcome);
            });
            return;
        }
        if (!outcome.result) return;  // a null result reaches nobody
        std::vector<OnSuccessDelegate> succeeded;
        {
            std::lock_guard lock(handlers->mutex);
            succeeded = handlers->onSuccessCallback;
        }
        if (succeeded.empty() || !target) return;
        eng::log::Info("{} of type {}", *outcome.result, CloudResultTypeName<T>());
        target.Post([succeeded = std::move(succeeded), data = std::move(*outcome.result)](Owner&) {
            T result = CloudResultAs<T>(data);
            for (auto& handler : succeeded) handler(result);
        });
    }

    std::shared_ptr<Handlers> handlers_;
    net::CloudClient* functions;
};

}  // namespace quizdor
