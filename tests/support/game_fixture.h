#pragma once
// A headless game for tests: a data root made of the shipped scenes and assets with a
// small question bank of the test's own, preferences in memory, and helpers to run
// frames and game time.

#include "core/question.h"
#include "core/settings.h"
#include "engine/engine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quizdor::test {

// Lines of a category file: six per question, joined with LF, no final LF.
std::string Bank(const std::vector<std::vector<std::string>>& questions);
// One well-formed question whose text and answers carry the tag, right answer `correct`.
std::vector<std::string> Q(const std::string& tag, const std::string& correct = "A");

class GameTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes data/questions/<category>.txt (before the bank is first used).
    void WriteCategory(const std::string& category, const std::string& text);
    // `n` questions in every category, all right at `correct`, tagged by category.
    void WriteFullBank(int n, const std::string& correct = "B");
    // Starts the engine on the data root (call after writing the bank).
    void StartEngine(const std::string& firstScene = "meniu",
                     const std::function<void(eng::PreferenceStore&)>& beforeFirstScene = {});
    // A scene with no objects, for tests that need a screen without the kept services.
    void WriteEmptyScene();
    void Frames(int n);
    void Seconds(double s);
    void Back();
    // Clicks the named button as the automation mode's tap does.
    void Tap(const std::string& object);
    template <typename T>
    T* Get(const std::string& object) {
        eng::Object* o = engine_->world().Find(object);
        return o ? o->Get<T>() : nullptr;
    }
    std::string Text(const std::string& object);
    // Runs an automation script on the engine as `quizdor --headless` would; its dumps.
    std::vector<nlohmann::json> RunScript(const std::string& script);
    std::vector<std::string> SoundsSince();

    std::filesystem::path dataRoot_;
    // The settings the next StartEngine hands its engine.
    InstallSettings settings_ = DefaultSettings();
    std::unique_ptr<eng::Engine> engine_;
};

// An ad service that is always ready and counts what it was asked: installed in the
// running engine given, else in the next one StartEngine starts.
struct CountingAds;
CountingAds& InstallCountingAds(eng::Engine* running = nullptr);
int AdShows();

}  // namespace quizdor::test
