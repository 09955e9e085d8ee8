// The function payload validators: any JSON is accepted or refused with a 400, and what
// they accept keeps to the limits the store and the game rely on.

#include "server/api_error.h"
#include "server/validation.h"
#include "tests/fuzz/fuzz_support.h"

namespace qs = quizdor::server;

namespace {
template <typename F>
void Refusable(F parse) {
    try {
        parse();
    } catch (const qs::ApiError& e) {
        if (e.httpStatus() != 400) quizdor::fuzz::Fail("a bad payload is not a 400");
        if (std::string_view(e.what()).empty()) quizdor::fuzz::Fail("a refusal says nothing");
    }
}

void CheckQuestions(const nlohmann::json& questions) {
    if (!questions.is_array() || questions.empty() ||
        questions.size() > qs::limits::kQuestionsPerGame) {
        quizdor::fuzz::Fail("an accepted question set has a wrong size");
    }
    for (const auto& q : questions) {
        if (q.size() != 7) quizdor::fuzz::Fail("an accepted question has other keys");
        for (const auto& [key, value] : q.items()) {
            if (!value.is_string() || value.get<std::string>().empty())
                quizdor::fuzz::Fail("an accepted question field is not text");
        }
    }
    // What the store keeps is written as JSON; it must always be writable.
    (void)questions.dump();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(quizdor::fuzz::AsText(data, size));
    Refusable([&] { CheckQuestions(qs::ParseQuestionSet(text)); });
    const auto payload = nlohmann::json::parse(text, nullptr, false);
    if (payload.is_discarded()) return 0;
    Refusable([&] {
        auto r = qs::ParseCreateGame(payload);
        if (!qs::IsValidPlayerId(r.playerId)) quizdor::fuzz::Fail("createGame took a bad id");
        if (r.playerName.empty() || r.playerName.size() > qs::limits::kPlayerName ||
            r.categoryName.empty() || r.categoryName.size() > qs::limits::kCategory ||
            r.language.empty() || r.language.size() > qs::limits::kLanguage) {
            quizdor::fuzz::Fail("createGame took text past its limits");
        }
        CheckQuestions(r.questions);
        (void)nlohmann::json({{"name", r.playerName}, {"category", r.categoryName}}).dump();
    });
    Refusable([&] {
        auto r = qs::ParseSendAnswer(payload);
        if (!qs::IsValidPlayerId(r.playerId) || !qs::IsValidGameId(r.gameId))
            quizdor::fuzz::Fail("sendAnswer took a bad id");
    });
    return 0;
}
