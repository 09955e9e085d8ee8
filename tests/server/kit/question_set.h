#pragma once
// A question set as createGame takes it, for the tests and the soaks.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace quizdor::test {

// The JSON text of `count` questions of `category`; question i has correctAnswer
// correct[i % size].
inline std::string QuestionSet(std::size_t count, const std::vector<std::string>& correct = {"B"},
                               const std::string& category = "Sport") {
    nlohmann::ordered_json set = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < count; ++i) {
        set.push_back({{"categoryName", category},
                       {"questionText", "Întrebarea " + std::to_string(i)},
                       {"answerA", "a"},
                       {"answerB", "b"},
                       {"answerC", "c"},
                       {"answerD", "d"},
                       {"correctAnswer", correct[i % correct.size()]}});
    }
    return set.dump();
}

}  // namespace quizdor::test
