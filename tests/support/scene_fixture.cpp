#include "tests/support/scene_fixture.h"

#include "engine/log.h"

#include <fstream>
#include <random>

namespace quizdor::test {

void SceneFixture::SetUp() {
    eng::log::SetConsole(false);
    eng::log::ClearAll();
    root_ = std::filesystem::temp_directory_path() /
            ("qz-scenes-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root_ / "scenes");
    engine_ = std::make_unique<eng::Engine>(Config());
}

void SceneFixture::TearDown() {
    engine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

eng::EngineConfig SceneFixture::Config() const {
    eng::EngineConfig c;
    c.dataRoot = root_;
    c.prefsPath = ":memory:";
    c.dataFolder = root_;
    return c;
}

void SceneFixture::Write(const std::string& name, const std::string& json) {
    std::ofstream(root_ / "scenes" / (name + ".json")) << json;
}

}  // namespace quizdor::test
