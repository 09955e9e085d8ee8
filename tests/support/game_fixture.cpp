#include "tests/support/game_fixture.h"

#include "app/game_register.h"
#include "bank/categories.h"
#include "core/house_ads.h"
#include "core/session_data.h"
#include "engine/headless/automation.h"
#include "engine/log.h"
#include "engine/widgets/button.h"
#include "engine/widgets/label.h"
#include "net/ad_service.h"
#include "ui/register.h"

#include <fstream>
#include <random>
#include <sstream>

namespace quizdor::test {

std::string Bank(const std::vector<std::vector<std::string>>& questions) {
    std::string out;
    for (auto& q : questions)
        for (auto& line : q) out += (out.empty() ? "" : "\n") + line;
    return out;
}

std::vector<std::string> Q(const std::string& tag, const std::string& correct) {
    return {"Întrebarea " + tag + "?", tag + " a", tag + " b", tag + " c", tag + " d", correct};
}

struct CountingAds : net::AdService {
    int shows = 0;
    void Initialize(const std::string&, bool) override {}
    bool IsReady() const override { return true; }
    void Show() override { ++shows; }
};

namespace {
CountingAds* g_ads = nullptr;
// Counting ads asked for before the engine starts; StartEngine installs them.
std::unique_ptr<CountingAds> g_pendingAds;
}  // namespace

CountingAds& InstallCountingAds(eng::Engine* running) {
    auto ads = std::make_unique<CountingAds>();
    g_ads = ads.get();
    if (running)
        SetDefaultAdService(*running, std::move(ads));
    else
        g_pendingAds = std::move(ads);
    return *g_ads;
}

int AdShows() {
    return g_ads ? g_ads->shows : -1;
}

void GameTest::SetUp() {
    eng::log::SetConsole(false);
    eng::log::ClearAll();
    std::random_device rd;
    dataRoot_ = std::filesystem::temp_directory_path() / ("quizdor-test-" + std::to_string(rd()));
    std::filesystem::create_directories(dataRoot_ / "questions");
    const std::filesystem::path shipped = QUIZDOR_SOURCE_DATA;
    for (const char* dir : {"scenes", "ads", "i18n"})
        std::filesystem::copy(shipped / dir, dataRoot_ / dir,
                              std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(shipped / "text_index.json", dataRoot_ / "text_index.json");
    std::filesystem::copy_file(shipped / "palette.json", dataRoot_ / "palette.json");
    eng::SeedRng(1234);
}

void GameTest::TearDown() {
    engine_.reset();
    g_pendingAds.reset();
    g_ads = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(dataRoot_, ec);
}

void GameTest::WriteCategory(const std::string& category, const std::string& text) {
    std::ofstream(dataRoot_ / "questions" / (category + ".txt"), std::ios::binary) << text;
}

void GameTest::WriteFullBank(int n, const std::string& correct) {
    for (const char* c : quizdor::CategoryNames()) {
        std::vector<std::vector<std::string>> qs;
        for (int i = 0; i < n; ++i) qs.push_back(Q(std::string(c) + std::to_string(i), correct));
        WriteCategory(c, Bank(qs));
    }
}

void GameTest::WriteEmptyScene() {
    std::ofstream(dataRoot_ / "scenes" / "empty.json") << R"({"objects": []})";
}

void GameTest::StartEngine(const std::string& firstScene,
                           const std::function<void(eng::PreferenceStore&)>& beforeFirstScene) {
    eng::EngineConfig c;
    c.dataRoot = dataRoot_;
    c.prefsPath = ":memory:";
    c.dataFolder = dataRoot_ / "user";
    engine_ = std::make_unique<eng::Engine>(std::move(c));
    engine_->Provide(std::make_unique<InstallSettings>(settings_));
    quizdor::RegisterControllers(*engine_);
    quizdor::ui::Install(*engine_);
    if (g_pendingAds) SetDefaultAdService(*engine_, std::move(g_pendingAds));
    if (beforeFirstScene) beforeFirstScene(engine_->prefs());
    ASSERT_TRUE(engine_->scenes().LoadNow(firstScene)) << eng::log::All().back();
}

void GameTest::Frames(int n) {
    for (int i = 0; i < n; ++i) engine_->Frame({});
}

void GameTest::Seconds(double s) {
    Frames(static_cast<int>(s * 60 + 0.5));
}

void GameTest::Back() {
    eng::InputFrame f;
    f.keysDown.push_back(eng::Key::back);
    engine_->Frame(f);
}

void GameTest::Tap(const std::string& object) {
    auto* b = Get<eng::Button>(object);
    ASSERT_NE(b, nullptr) << "no button " << object;
    engine_->QueueClick(b);
    engine_->Frame({});
}

std::string GameTest::Text(const std::string& object) {
    auto* l = Get<eng::Label>(object);
    return l ? l->text : "<no label " + object + ">";
}

std::vector<nlohmann::json> GameTest::RunScript(const std::string& script) {
    auto parsed = eng::ParseScript(script);
    EXPECT_TRUE(std::holds_alternative<std::vector<eng::ScriptCommand>>(parsed)) << script;
    if (!std::holds_alternative<std::vector<eng::ScriptCommand>>(parsed)) return {};
    std::ostringstream out;
    eng::RunScript(*engine_, std::get<std::vector<eng::ScriptCommand>>(parsed), out);
    std::vector<nlohmann::json> dumps;
    std::istringstream lines(out.str());
    for (std::string l; std::getline(lines, l);) dumps.push_back(nlohmann::json::parse(l));
    return dumps;
}

std::vector<std::string> GameTest::SoundsSince() {
    return engine_->audio().TakeStarted();
}

}  // namespace quizdor::test
