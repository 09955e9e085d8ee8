// Game benchmarks: loading the whole question bank, and one headless frame of the
// round (update, sequences, tweens and the draw list a backend would render), and the
// lobby with 200 games listed: building the rows, and one frame of the full list.

#include "app/game_register.h"
#include "core/constants.h"
#include "core/session_data.h"
#include "core/statistics.h"
#include "engine/draw_list.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "online/lobby.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

std::unique_ptr<quizdor::eng::Engine> MakeEngine() {
    quizdor::eng::log::SetConsole(false);
    quizdor::eng::EngineConfig c;
    c.dataRoot = QUIZDOR_SOURCE_DATA;
    c.prefsPath = ":memory:";
    c.dataFolder = std::filesystem::temp_directory_path() / "quizdor-bench";
    auto engine = std::make_unique<quizdor::eng::Engine>(std::move(c));
    quizdor::RegisterControllers(*engine);
    return engine;
}

void PeakMemory(benchmark::State& state) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_BankLoad(benchmark::State& state) {
    auto engine = MakeEngine();
    size_t questions = 0;
    for (auto _ : state) {
        quizdor::SessionData::Reset(*engine);
        questions = quizdor::SessionData::Instance(*engine).GetQuestions(std::nullopt).size();
        benchmark::DoNotOptimize(questions);
    }
    state.counters["questions"] = static_cast<double>(questions);
    PeakMemory(state);
}
BENCHMARK(BM_BankLoad)->Unit(benchmark::kMillisecond);

// Frames of a loaded screen: update, sequences, tweens and the draw list a backend draws.
void RunFrames(benchmark::State& state, quizdor::eng::Engine& engine) {
    size_t commands = 0;
    for (auto _ : state) {
        engine.Frame({});
        auto list = quizdor::eng::BuildDrawList(engine.world());
        commands = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["draw_commands"] = static_cast<double>(commands);
}

void BM_RoundFrame(benchmark::State& state) {
    auto engine = MakeEngine();
    engine->scenes().LoadNow("joc");
    RunFrames(state, *engine);
    PeakMemory(state);
}
BENCHMARK(BM_RoundFrame)->Unit(benchmark::kMicrosecond);

// One frame of each single-player screen around the round (the achievements screen,
// with its 32 rows and 15 medals, is the heaviest).
void BM_ScreenFrame(benchmark::State& state, const char* scene) {
    auto engine = MakeEngine();
    engine->prefs().SetInt("PREF_GDPR_POPUP_SHOWN", 1);
    if (!engine->scenes().LoadNow(scene)) {
        state.SkipWithError("the scene did not load");
        return;
    }
    RunFrames(state, *engine);
}
BENCHMARK_CAPTURE(BM_ScreenFrame, meniu, "meniu")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenFrame, fapte, "fapte")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenFrame, CategoriesScene, "CategoriesScene")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenFrame, SettingsScene, "SettingsScene")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ScreenFrame, FeedbackScene, "FeedbackScene")->Unit(benchmark::kMicrosecond);

// The statistics screen with a full month behind it: answers on each of the last 30
// days in every category (its 15 bars and 30 chart columns all drawn).
void BM_StatisticsFrame(benchmark::State& state) {
    auto engine = MakeEngine();
    engine->prefs().SetInt("PREF_GDPR_POPUP_SHOWN", 1);
    const std::string today = quizdor::stats::g_today();
    for (int day = 0; day < quizdor::stats::kChartDays; ++day) {
        quizdor::stats::g_today = [&] { return quizdor::stats::DaysBefore(today, day); };
        for (int c = 0; c < quizdor::stats::kCategories; ++c)
            quizdor::stats::RecordAnswer(engine->prefs(), c, (day + c) % 3 != 0, 2.5);
    }
    quizdor::stats::g_today = [today] { return today; };
    if (!engine->scenes().LoadNow("StatisticsScene")) {
        state.SkipWithError("the scene did not load");
        return;
    }
    RunFrames(state, *engine);
}
BENCHMARK(BM_StatisticsFrame)->Unit(benchmark::kMicrosecond);

// A games list as getGames answers it: every other game seats this device.
std::string GamesList(int n, const std::string& me) {
    std::string out = R"({"games":[)";
    for (int i = 0; i < n; ++i) {
        if (i) out += ",";
        out += R"({"id":"game)" + std::to_string(i) + R"(","name":"Istorie - Jucătorul )" +
               std::to_string(i) + R"(","ended":)" + (i % 7 == 0 ? "true" : "false") +
               R"(,"maxPlayers":2,"emote":0,"emoteDate":0,"players":{")" +
               (i % 2 ? me : "someone" + std::to_string(i)) + R"(":{"name":"X","score":0}}})";
    }
    return out + "]}";
}

quizdor::Lobby* OpenLobby(quizdor::eng::Engine& engine) {
    engine.prefs().SetInt(quizdor::Constants::ANDROID_ONLINE_SCREEN_INTERSTITIAL, 0);
    engine.scenes().LoadNow(quizdor::Constants::SCENE_LOBBY);
    engine.Frame({});
    return engine.world().Find("LobbyScreen")->Get<quizdor::Lobby>();
}

void BM_LobbyBuild200(benchmark::State& state) {
    auto engine = MakeEngine();
    quizdor::Lobby* lobby = OpenLobby(*engine);
    const std::string list = GamesList(200, engine->services().DeviceId());
    for (auto _ : state) {
        lobby->OnSuccessGetGames(list);
        state.PauseTiming();
        lobby->GetWords();  // empties the list again
        engine->Frame({});
        state.ResumeTiming();
    }
    PeakMemory(state);
}
BENCHMARK(BM_LobbyBuild200)->Unit(benchmark::kMillisecond);

void BM_LobbyFrame200(benchmark::State& state) {
    auto engine = MakeEngine();
    quizdor::Lobby* lobby = OpenLobby(*engine);
    lobby->OnSuccessGetGames(GamesList(200, engine->services().DeviceId()));
    for (int i = 0; i < 30; ++i) engine->Frame({});  // the grid arranges, popups settle
    size_t commands = 0;
    for (auto _ : state) {
        engine->Frame({});
        auto list = quizdor::eng::BuildDrawList(engine->world());
        commands = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["draw_commands"] = static_cast<double>(commands);
    state.counters["rows"] =
        static_cast<double>(engine->world().Find("scrollView")->children().size());
    PeakMemory(state);
}
BENCHMARK(BM_LobbyFrame200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
