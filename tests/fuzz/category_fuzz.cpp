// The category file loader and what reads its records: any file loads as whole
// records, online question sets drawn from it are valid JSON, and a round plays it.

#include "tests/fuzz/game_root.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quizdor::fuzz::GameRoot game("category");
    const std::string text(quizdor::fuzz::AsText(data, size));
    quizdor::fuzz::WriteFile(game.root() / "questions" / "Film.txt", text);
    quizdor::SessionData::Reset(game.engine());

    std::size_t lines = 0;
    const auto parsed = quizdor::ParseCategory("Film", text, lines);
    if (parsed.size() != lines / 6) quizdor::fuzz::Fail("a complete record was dropped");
    auto& bank = quizdor::SessionData::Instance(game.engine());
    if (bank.GetQuestions("Film").size() != parsed.size())
        quizdor::fuzz::Fail("the bank holds other records than the file");

    for (const auto& set :
         {bank.CreateQuestionsForCategory("Film"), bank.CreateQuestionsForCategory("Toate")}) {
        const auto json = nlohmann::json::parse(quizdor::QuestionsToJson(set), nullptr, false);
        if (json.is_discarded() || json.size() != set.size())
            quizdor::fuzz::Fail("an online question set is not its questions as JSON");
    }
    // A round over the bank shows its first questions. Loading the round's screen costs
    // several times everything above, so it plays for one input in eight that hold a
    // question, picked by the input itself (the same input always takes the same path).
    if (!parsed.empty() && std::hash<std::string>{}(text) % 8 == 0 &&
        game.engine().scenes().LoadNow("joc"))
        game.Frames(10);
    quizdor::eng::log::ClearAll();
    return 0;
}
