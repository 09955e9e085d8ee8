// quizdor: the game. In a window by default; with --headless it runs the automation
// mode, driven by a script.

#include "app/data_root.h"
#include "app/game_register.h"
#include "core/session_data.h"
#include "core/settings.h"
#include "engine/draw_list.h"
#include "engine/engine.h"
#include "engine/gui/gui.h"
#include "engine/headless/automation.h"
#include "engine/late_audio.h"
#include "engine/log.h"
#include "engine/sdl/gui_bridge.h"
#include "engine/sdl/sdl_app.h"
#include "engine/sdl/sdl_renderer.h"
#include "net/cloud_client.h"
#include "net/http_client.h"
#include "net/quarantine_list.h"
#include "net/report_outbox.h"
#include "shell/analytics_wiring.h"
#include "ui/register.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

std::optional<std::string> ReadScript(const std::string& file) {
    if (file == "-") {
        std::ostringstream ss;
        ss << std::cin.rdbuf();
        return ss.str();
    }
    return quizdor::eng::ReadFile(file);
}

// A profile names a folder: letters, digits, '-' and '_' only, so it cannot reach
// outside the data folder.
bool ValidProfile(const std::string& name) {
    if (name.empty() || name.size() > 40) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

bool HaveDisplay() {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
        if (const char* s = std::getenv(v); s && *s) return true;
    return false;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void PrintFrameStats(const quizdor::eng::sdl::WindowStats& s) {
    std::printf(
        "frames %llu, presented %llu; presented frame work: median %.2f ms, p99 %.2f ms; "
        "other frames: median %.3f ms, p99 %.3f ms\n",
        static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(s.presented),
        Percentile(s.presentedMs, 0.5), Percentile(s.presentedMs, 0.99),
        Percentile(s.skippedMs, 0.5), Percentile(s.skippedMs, 0.99));
    std::fflush(stdout);
}

// What the command line asks for.
struct Options {
    bool headless = false;
    std::string dataDir;
    std::string prefsFile, scriptFile, screenshotOnExit, profile;
    std::optional<uint32_t> seed;
    bool debug = false, debugOverlay = false, everyFrame = false;
    int exitAfterFrames = 0;
    std::vector<quizdor::eng::ScriptCommand> script;  // read from scriptFile
    quizdor::InstallSettings settings = quizdor::DefaultSettings();
};

// Reads and checks the command line; a status to exit with when the run ends here (help,
// version, or a message on standard error).
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
    CLI::App app{"Quizdor: the Romanian trivia game"};
    o.dataDir = quizdor::app::ChooseDataRoot(quizdor::app::RunningExecutable(),
                                             QUIZDOR_INSTALLED_DATA_REL, QUIZDOR_DEFAULT_DATA_DIR)
                    .string();
    auto& s = o.settings;
    app.add_flag("--headless", o.headless, "Run without a window or sound, driven by --script");
    app.set_version_flag("--version", "quizdor " QUIZDOR_VERSION);
    app.add_option("--data", o.dataDir,
                   "Data root: scenes, sprites, sounds, fonts, questions (default: "
                   "../share/quizdor beside the executable, else the source tree's data/)");
    app.add_option("--prefs", o.prefsFile,
                   "Preference store file (default: in the user's data folder)");
    app.add_option("--seed", o.seed, "Seed of the shared random generator");
    app.add_option("--script", o.scriptFile, "Automation script (- for standard input)");
    app.add_option("--server-url", s.serverUrl, "Base address of the Quizdor server")
        ->capture_default_str();
    app.add_option("--feedback-address", s.feedbackAddress, "Feedback mail address")
        ->capture_default_str();
    app.add_option("--social-url", s.socialUrl, "The maker's social page")->capture_default_str();
    app.add_option("--privacy-url", s.privacyUrl,
                   "Privacy-policy page (default: /privacy of the --server-url server)")
        ->capture_default_str();
    app.add_option("--ad-game-id", s.adGameId, "Ad service game id")->capture_default_str();
    app.add_option("--screenshot-on-exit", o.screenshotOnExit,
                   "Save the last frame of a windowed run as PNG");
    app.add_option("--profile", o.profile,
                   "Play as another player: own preferences, device id and server token, kept "
                   "in profiles/NAME of the data folder");
    app.add_flag("--debug", o.debug,
                 "Run as a development build (analytics screen reports are not sent)");
    app.add_flag("--debug-overlay", o.debugOverlay, "Start with the developer overlay (F1) shown");
    app.add_option("--exit-after-frames", o.exitAfterFrames,
                   "Quit a windowed run after N frames and print its frame times (benchmarks)")
        ->check(CLI::PositiveNumber);
    app.add_flag("--present-every-frame", o.everyFrame,
                 "Draw and present every frame, even when nothing on screen changed");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    if (!o.profile.empty() && !ValidProfile(o.profile)) {
        std::cerr << "quizdor: --profile " << o.profile
                  << ": a profile name is 1 to 40 letters, digits, '-' or '_'\n";
        return 2;
    }
    if (!std::filesystem::is_directory(std::filesystem::path(o.dataDir) / "scenes")) {
        std::cerr << "quizdor: " << o.dataDir
                  << " is not a Quizdor data folder (it has no scenes/)\n";
        return 2;
    }
    if (o.headless) {
        if (o.scriptFile.empty()) {
            std::cerr << "quizdor: --headless needs --script FILE (- for standard input)\n";
            return 2;
        }
        auto text = ReadScript(o.scriptFile);
        if (!text) {
            std::cerr << "quizdor: cannot read the script " << o.scriptFile << "\n";
            return 2;
        }
        auto parsed = quizdor::eng::ParseScript(*text);
        if (auto* err = std::get_if<quizdor::eng::ScriptError>(&parsed)) {
            std::cerr << err->Message() << "\n";
            return 2;
        }
        o.script = std::get<std::vector<quizdor::eng::ScriptCommand>>(std::move(parsed));
    } else if (!HaveDisplay()) {
        std::cerr << "quizdor: no display found; run `make demo` to play a short round headless "
                     "and save its screenshots\n";
        return 1;
    }
    return std::nullopt;
}

// The services the screens reach through the engine: analytics, the cloud client, the
// quarantine list and the report outbox.
void InstallServices(quizdor::eng::Engine& engine, const quizdor::InstallSettings& s) {
    quizdor::InstallAnalytics(engine, s.serverUrl);
    // The cloud services' default instance: functions, live nodes and the start-up check
    // of the online screens.
    quizdor::net::CloudOptions cloud;
    cloud.serverUrl = s.serverUrl;
    cloud.dataFolder = engine.services().dataFolder();
    cloud.deviceId = engine.services().DeviceId();
    auto& client = engine.Provide(std::make_unique<quizdor::net::CloudClient>(std::move(cloud)));
    // Questions out of play: the cached list at once, the server's when it answers.
    const auto folder = engine.services().dataFolder();
    engine
        .Provide(std::make_unique<quizdor::net::QuarantineList>(
            folder / quizdor::net::QuarantineList::kFileName))
        .Refresh(client);
    // Reports that waited for a connection go now.
    engine
        .Provide(std::make_unique<quizdor::net::ReportOutbox>(
            folder / quizdor::net::ReportOutbox::kFileName, &client))
        .Resend();
    // The automation mode's `settle` waits for the game's network calls.
    engine.services().AddBusyProbe("network", quizdor::net::AnyNetworkPending);
}

void RunHeadless(quizdor::eng::Engine& engine, const Options& o) {
    const std::filesystem::path root = o.dataDir;
    // The GUI layer is drawn on the same software renderer as the rest.
    engine.screenshot = [root](quizdor::eng::Engine& e, const std::filesystem::path& file) {
        quizdor::eng::gui::Host* host = quizdor::eng::gui::HostOf(e);
        return quizdor::eng::sdl::RenderToPng(
            quizdor::eng::BuildDrawList(e.world()), root, file, [host](SDL_Renderer* r) {
                if (!host) return;
                quizdor::eng::gui::sdl::GameRenderer gui(*host, r);
                gui.Render();
            });
    };
    quizdor::eng::RunScript(engine, o.script, std::cout);
}

int RunWindowed(quizdor::eng::Engine& engine, const Options& o, quizdor::eng::LateAudio* audio) {
    quizdor::eng::sdl::WindowOptions options;
    options.screenshotOnExit = o.screenshotOnExit;
    options.debugOverlay = o.debugOverlay;
    options.exitAfterFrames = o.exitAfterFrames;
    options.presentOnlyChanges = !o.everyFrame;
    quizdor::eng::sdl::WindowStats stats;
    if (o.exitAfterFrames > 0) options.stats = &stats;
    options.onFirstPresent = [audio, benchmark = o.exitAfterFrames > 0] {
        // The start-up benchmarks read this line: the steady clock's time of the present.
        if (benchmark)
            std::cout << "first frame presented "
                      << std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count()
                      << std::endl;
        quizdor::net::ReleaseNetworkStart();
        audio->Open();
    };
    std::string error;
    const bool ran = quizdor::eng::sdl::RunWindow(engine, o.dataDir, options, error);
    quizdor::net::ReleaseNetworkStart();  // also when no frame was presented
    if (!ran) {
        std::cerr << "quizdor: cannot open a window: " << error << "; try `make demo`\n";
        return 1;
    }
    if (o.exitAfterFrames > 0) PrintFrameStats(stats);
    return 0;
}

// Quitting is not held up: the sound device (whose driver may take a buffer's length to
// stop) closes beside the last analytics, which get a moment to go out; what is still
// unsent waits in the preference store for the next start.
void Quit(quizdor::eng::Engine& engine, quizdor::eng::LateAudio* audio) {
    std::thread silence([audio] {
        if (audio) audio->Close();
    });
    quizdor::QuitAnalytics(engine, std::chrono::milliseconds(50));
    silence.join();
    // Both send through the cloud client: they go first.
    engine.Withdraw<quizdor::net::ReportOutbox>();
    engine.Withdraw<quizdor::net::QuarantineList>();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const std::optional<int> status = ParseOptions(argc, argv, o)) return *status;
    if (o.seed) quizdor::eng::SeedRng(*o.seed);

    quizdor::eng::EngineConfig config;
    config.dataRoot = o.dataDir;
    config.dataFolder = quizdor::eng::UserDataFolder();
    if (!o.profile.empty()) config.dataFolder = config.dataFolder / "profiles" / o.profile;
    config.prefsPath =
        o.prefsFile.empty() ? config.dataFolder / "prefs.db" : std::filesystem::path(o.prefsFile);
    // The sound device opens once the window shows its first frame: probing the sound
    // drivers can take longer than the rest of start-up.
    quizdor::eng::LateAudio* audio = nullptr;
    if (!o.headless) {
        auto late = std::make_unique<quizdor::eng::LateAudio>(
            [root = config.dataRoot] { return quizdor::eng::sdl::OpenAudio(root); });
        audio = late.get();
        config.audio = std::move(late);
    }
    quizdor::eng::log::SetConsole(!o.headless);
    // The network starts once the window shows its first frame; headless, at once.
    if (!o.headless) quizdor::net::HoldNetworkStart();

    int status = 0;
    {
        quizdor::eng::Engine engine(std::move(config));
        quizdor::RegisterControllers(engine);
        quizdor::ui::Install(engine);
        if (o.debug) engine.services().SetDebugBuild(true);
        InstallServices(
            engine,
            engine.Provide(std::make_unique<quizdor::InstallSettings>(std::move(o.settings))));
        if (!engine.scenes().LoadNow("meniu")) {
            std::cerr << "quizdor: cannot load the first screen: "
                      << (quizdor::eng::log::All().empty() ? "" : quizdor::eng::log::All().back())
                      << "\n";
            return 1;
        }
        if (o.headless)
            RunHeadless(engine, o);
        else
            status = RunWindowed(engine, o, audio);
        Quit(engine, audio);
    }
    return status;
}
