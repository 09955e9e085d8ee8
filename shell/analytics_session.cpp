#include "shell/analytics_session.h"

#include "engine/engine.h"

namespace quizdor {

void AnalyticsSession::LogEvent(const std::string& name,
                                const std::optional<std::string>& parameterName,
                                const std::optional<std::string>& parameterValue) {
    // Only a missing text takes the default: an empty one goes out as it is.
    const std::string parameter = parameterName.value_or("emptyDefault");
    const std::string value = parameterValue.value_or("clickDefault");
    // A detached session (no scene object) still reports through the engine that made it.
    eng::Engine& e = context();
    if (e.services().debugBuild()) return;
    e.services().LogAnalyticsEvent(name, parameter, value);
}

}  // namespace quizdor
