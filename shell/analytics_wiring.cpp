#include "shell/analytics_wiring.h"

#include "core/pref_utils.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "net/analytics_client.h"
#include "net/cloud_client.h"

namespace quizdor {

void InstallAnalytics(eng::Engine& engine, const std::string& serverUrl) {
    net::AnalyticsOptions options;
    options.serverUrl = serverUrl;
    // Batches small enough for the server's 64 KiB body limit even with long fields.
    options.maxBatch = 100;
    // The server takes events only with the device's token, which the cloud client
    // holds (and registers for when it has none). It is looked up for each batch,
    // since it is provided after this client.
    options.token = [&engine](net::AnalyticsOptions::TokenAnswer answer) {
        auto* cloud = engine.Provided<net::CloudClient>();
        if (!cloud) {
            answer(std::nullopt);
            return;
        }
        cloud->WithToken(std::move(answer));
    };
    engine.Provide(std::make_unique<net::AnalyticsClient>(std::move(options)));
    const std::string device = engine.services().DeviceId();
    // The client is looked up for each event: it goes before the services do.
    engine.services().analyticsSink = [&engine, device](const eng::Services::AnalyticsEvent& e) {
        if (auto* client = engine.Provided<net::AnalyticsClient>())
            client->Log({e.name, e.parameter, e.value, 0, device});
    };
    ApplyAnalyticsConsent(engine);
    // What the last run could not send goes first. The key stays until this run's quit
    // writes what is then unsent: a crash before it loses nothing (at worst a batch
    // is sent twice).
    auto& prefs = engine.prefs();
    if (prefs.HasKey(kUnsentAnalyticsKey)) {
        std::string problem;
        auto* client = engine.Provided<net::AnalyticsClient>();
        const std::size_t restored =
            client->RestoreSaved(prefs.GetString(kUnsentAnalyticsKey), &problem);
        if (!problem.empty())
            eng::log::Warn("analytics: preference {}: {}", kUnsentAnalyticsKey, problem);
        if (restored > 0)
            eng::log::Info("analytics: {} events from the last run wait to be sent", restored);
    }
}

void ApplyAnalyticsConsent(eng::Engine& engine) {
    auto* client = engine.Provided<net::AnalyticsClient>();
    if (!client) return;
    switch (PrefUtils::GetAnalyticsConsent(engine)) {
        case PrefUtils::Consent::pending:
            client->SetConsent(net::Consent::unanswered);
            break;
        case PrefUtils::Consent::accepted:
            client->SetConsent(net::Consent::accepted);
            break;
        case PrefUtils::Consent::declined:
            client->SetConsent(net::Consent::declined);
            break;
    }
}

bool FlushAnalytics(eng::Engine& engine, std::chrono::milliseconds limit) {
    auto* client = engine.Provided<net::AnalyticsClient>();
    return !client || client->Flush(limit);
}

void QuitAnalytics(eng::Engine& engine, std::chrono::milliseconds limit) {
    auto* client = engine.Provided<net::AnalyticsClient>();
    if (!client) return;
    client->Flush(limit);
    const std::string unsent = client->StopAndSaveUnsent();
    auto& prefs = engine.prefs();
    if (unsent == "[]")
        prefs.DeleteKey(kUnsentAnalyticsKey);
    else
        prefs.SetString(kUnsentAnalyticsKey, unsent);
}

}  // namespace quizdor
