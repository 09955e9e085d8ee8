#pragma once
// A data root for the game-side targets: the shipped scenes, ads and i18n, with the
// folders a target writes its inputs into, and an engine on it with the game registered.

#include "app/game_register.h"
#include "core/session_data.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/random.h"
#include "tests/fuzz/fuzz_support.h"

#include <memory>

namespace quizdor::fuzz {

class GameRoot {
  public:
    explicit GameRoot(const std::string& name) : folder_(name) {
        eng::log::SetConsole(false);
        const std::filesystem::path shipped = QUIZDOR_SOURCE_DATA;
        for (const char* dir : {"scenes", "ads", "i18n"})
            std::filesystem::copy(shipped / dir, root() / dir,
                                  std::filesystem::copy_options::recursive);
        std::filesystem::copy_file(shipped / "text_index.json", root() / "text_index.json");
        std::filesystem::create_directories(root() / "questions");
        eng::EngineConfig c;
        c.dataRoot = root();
        c.prefsPath = ":memory:";
        c.dataFolder = root() / "user";
        engine_ = std::make_unique<eng::Engine>(std::move(c));
        RegisterControllers(*engine_);
        eng::SeedRng(1234);
    }
    ~GameRoot() { engine_.reset(); }
    const std::filesystem::path& root() const { return folder_.path(); }
    eng::Engine& engine() { return *engine_; }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine_->Frame({});
        eng::log::ClearAll();
    }

  private:
    TempFolder folder_;
    std::unique_ptr<eng::Engine> engine_;
};

}  // namespace quizdor::fuzz
