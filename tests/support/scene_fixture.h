#pragma once
// An engine on a data root of the test's own scene files, with no game registered:
// for engine tests that write small scenes and controllers of their own.

#include "engine/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace quizdor::test {

class SceneFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Writes data/scenes/<name>.json.
    void Write(const std::string& name, const std::string& json);
    template <typename T>
    void Register(const std::string& className) {
        engine_->scenes().RegisterController(className, [] { return std::make_unique<T>(); });
    }
    template <typename T>
    T* Get(const std::string& object) {
        eng::Object* o = engine_->world().Find(object);
        return o ? o->Get<T>() : nullptr;
    }
    // An engine config on this data root with preferences in memory.
    eng::EngineConfig Config() const;

    std::filesystem::path root_;
    std::unique_ptr<eng::Engine> engine_;
};

}  // namespace quizdor::test
