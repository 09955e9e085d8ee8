// quizdor-server: the online back end. Serves by default; `submissions ...` works
// on the moderation queue of proposed questions, `analytics summary` counts the
// analytics events.
#include "server/devices.h"
#include "server/question_bank.h"
#include "server/server_app.h"
#include "server/submissions.h"

#include <CLI/CLI.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace {
// The bank installed beside the executable, else the source tree's.
std::filesystem::path DefaultBankFolder() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto installed =
            (self.parent_path() / QUIZDOR_SERVER_INSTALLED_BANK_REL).lexically_normal();
        if (std::filesystem::is_directory(installed, ec)) return installed;
    }
    return QUIZDOR_SERVER_DEFAULT_BANK_DIR;
}
}  // namespace

int main(int argc, char** argv) {
    using namespace quizdor::server;
    CLI::App app{"Quizdor online back end"};
    app.fallthrough();
    app.set_version_flag("--version", "quizdor-server " QUIZDOR_VERSION);
    std::string listen = "127.0.0.1:8731";
    std::string store;
    std::string logLevel = "info";
    ServerOptions options;
    int idleMs = static_cast<int>(options.idleTimeout.count());
    int requestMs = static_cast<int>(options.requestTimeout.count());
    int keepAliveMs = static_cast<int>(options.keepAliveInterval.count());
    int writeMs = static_cast<int>(options.writeTimeout.count());
    int requestLineMs = static_cast<int>(options.requestLineTimeout.count());
    int afterEndMs = static_cast<int>(options.streamAfterEnd.count());
    app.add_option("--listen", listen, "address and port to serve on")->capture_default_str();
    app.add_option("--store", store,
                   "sqlite:PATH or postgresql://... (default: SQLite in the user's data folder)");
    app.add_option("--threads", options.ioThreads, "network threads")->capture_default_str();
    app.add_option("--store-threads", options.workThreads, "threads for store calls")
        ->capture_default_str();
    app.add_option("--idle-timeout-ms", idleMs, "close a connection idle this long")
        ->capture_default_str();
    app.add_option("--request-timeout-ms", requestMs, "longest time to read one request")
        ->capture_default_str();
    app.add_option("--request-line-timeout-ms", requestLineMs,
                   "close a new connection whose first request line is not whole this long "
                   "after it opened")
        ->capture_default_str();
    app.add_option("--keepalive-ms", keepAliveMs, "keep-alive event interval on streams")
        ->capture_default_str();
    app.add_option("--stream-after-end-ms", afterEndMs,
                   "close a stream whose game has ended (or does not exist) after this long "
                   "without a change")
        ->capture_default_str();
    std::string bank;
    bool noBank = false;
    app.add_option("--bank", bank,
                   "folder of the game's category files that every game's questions are drawn "
                   "from; proposals already in it are refused (default: the bank installed with "
                   "the server)");
    app.add_flag("--no-bank", noBank,
                 "no bank: the creator of a game chooses its questions (checked in full)")
        ->excludes(app.get_option("--bank"));
    std::size_t questionsPerGame = 20;
    app.add_option("--questions-per-game", questionsPerGame, "questions of one match")
        ->check(CLI::Range(1, 20))
        ->capture_default_str();
    app.add_option("--write-timeout-ms", writeMs, "longest time for one write to a client")
        ->capture_default_str();
    app.add_option("--stream-buffer-kib", options.streamBufferKiB,
                   "kernel send buffer of each event stream in KiB (0: the system's sizing)")
        ->capture_default_str();
    app.add_option("--max-connections", options.maxConnections,
                   "open connections past which new ones are answered 503")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-streams", options.maxStreams,
                   "open event streams past which new ones are answered 503")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-connections-per-address", options.maxConnectionsPerAddress,
                   "open connections of one client address past which new ones are answered 503")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-streams-per-address", options.maxStreamsPerAddress,
                   "open event streams of one client address past which new ones are answered "
                   "503")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-streams-per-token", options.maxStreamsPerToken,
                   "open event streams of one device past which its oldest is closed")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    double questionSeconds = 20;
    double revealSeconds = 3;
    app.add_option("--question-seconds", questionSeconds, "time to answer one question of a match")
        ->check(CLI::Range(0.05, 3600.0))
        ->capture_default_str();
    app.add_option("--reveal-seconds", revealSeconds,
                   "pause between a question's close and the next one")
        ->check(CLI::Range(0.0, 600.0))
        ->capture_default_str();
    auto& rates = options.rateLimits;
    const struct {
        const char* name;
        int* value;
        const char* what;
    } rateOptions[] = {
        {"--rate-calls-per-token", &rates.callsPerToken, "function calls and game reads a token"},
        {"--rate-calls-per-address", &rates.callsPerAddress, "requests a client address"},
        {"--rate-registrations-per-address", &rates.registrationsPerAddress,
         "device registrations a client address"},
        {"--rate-create-games-per-token", &rates.createGamesPerToken, "createGame calls a token"},
        {"--rate-submissions-per-address", &rates.submissionsPerAddress,
         "question submissions a client address"},
    };
    for (const auto& r : rateOptions) {
        app.add_option(r.name, *r.value,
                       std::string(r.what) +
                           " may make a minute, past which it is answered 429 "
                           "(0: no limit)")
            ->check(CLI::NonNegativeNumber)
            ->capture_default_str();
    }
    auto& analyticsLimits = options.analyticsLimits;
    std::int64_t analyticsKiBPerDay = analyticsLimits.bytesPerDevicePerDay / 1024;
    std::int64_t analyticsMaxMb = analyticsLimits.mostTableBytes / (1024 * 1024);
    app.add_option("--analytics-events-per-day", analyticsLimits.eventsPerDevicePerDay,
                   "analytics events one device may send a day (UTC), past which it is "
                   "answered 429 (0: no limit)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--analytics-kib-per-day", analyticsKiBPerDay,
                   "KiB of analytics one device may send a day (0: no limit)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--analytics-max-mb", analyticsMaxMb,
                   "MiB the stored analytics may take; past it the oldest events are dropped "
                   "(0: no bound)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    double commitWindowMs =
        std::chrono::duration<double, std::milli>(options.storeOptions.commitWindow).count();
    app.add_option("--commit-window-ms", commitWindowMs,
                   "SQLite store: how long a commit waits after its first call for more to "
                   "share its transaction and fsync (0: none)")
        ->check(CLI::Range(0.0, 50.0))
        ->capture_default_str();
    std::string sync = "full";
    app.add_option("--sync", sync,
                   "SQLite store: full (every answered call is on disk, also across a power "
                   "cut) or normal (survives a crash of the server, not of the machine)")
        ->check(CLI::IsMember({"full", "normal"}))
        ->capture_default_str();
    app.add_option("--log-level", logLevel, "trace, debug, info, warn, error")
        ->capture_default_str();

    auto* submissions = app.add_subcommand("submissions", "the queue of proposed questions");
    submissions->require_subcommand(1);
    submissions->add_subcommand("list", "print every submission, one JSON object a line");
    std::vector<std::int64_t> approveIds;
    std::vector<std::int64_t> rejectIds;
    std::optional<std::string> reason;
    auto* approve = submissions->add_subcommand("approve", "approve submissions by id");
    approve->add_option("ids", approveIds)->required();
    approve->add_option("--reason", reason, "a note kept with each of them");
    auto* reject = submissions->add_subcommand("reject", "reject submissions by id");
    reject->add_option("ids", rejectIds)->required();
    reject->add_option("--reason", reason, "why, kept with each of them");
    auto* exporter =
        submissions->add_subcommand("export", "write approved questions as category files");
    std::string outDir = "approved-questions";
    std::optional<std::string> category;
    exporter->add_option("--out", outDir, "folder for <category>.txt files")->capture_default_str();
    exporter->add_option("--category", category, "print only this category to stdout");

    auto* analytics = app.add_subcommand("analytics", "the analytics events the games sent");
    analytics->require_subcommand(1);
    analytics->add_subcommand("summary", "print the counts per event and parameter");
    auto* devices = app.add_subcommand("devices", "registered devices");
    devices->require_subcommand(1);
    std::string resetId;
    devices->add_subcommand("reset", "forget a device so it can register again")
        ->add_option("id", resetId, "the device id")
        ->required();

    std::string corrections;
    std::string adminDir;
    std::string chartScript;
    app.add_option("--corrections", corrections,
                   "folder of the bank's correction tables (default: 'corrections' beside --bank)");
    app.add_option("--admin-dir", adminDir, "folder of the moderation console's page");
    app.add_option("--chart-script", chartScript, "the chart library the console loads")
        ->capture_default_str();

    auto* questions = app.add_subcommand("questions", "statistics and moderation of the bank");
    questions->require_subcommand(1);
    auto* stats = questions->add_subcommand("stats",
                                            "per question: answers, right rate, median "
                                            "time, reports by reason, state");
    std::optional<std::size_t> worst;
    std::optional<std::string> statsCategory;
    stats->add_option("--worst", worst, "only the N questions most in need of a look");
    stats->add_option("--category", statsCategory, "only this category");
    questions->add_subcommand("quarantine", "print the ids left out of rounds and draws");
    questions->add_subcommand("reported", "print the reported questions, one JSON object a line");
    questions->add_subcommand("charts",
                              "print answers a day, reports a day, right rate by category");
    std::string questionId;
    std::string note;
    auto* restoreCmd = questions->add_subcommand("restore", "take a question out of quarantine");
    auto* retireCmd = questions->add_subcommand("retire", "take a question out of the bank");
    auto* correctCmd =
        questions->add_subcommand("correct", "replace a question by its corrected form");
    for (auto* cmd : {restoreCmd, retireCmd, correctCmd}) {
        cmd->add_option("id", questionId, "the question's id")->required();
        cmd->add_option("--note", note, "the moderator's note");
    }
    std::string editQuestion;
    std::vector<std::string> editAnswers;
    std::string editCorrect;
    correctCmd->add_option("--question", editQuestion, "the corrected question")->required();
    correctCmd->add_option("--answers", editAnswers, "the four answers, A to D")
        ->required()
        ->expected(4);
    correctCmd->add_option("--correct", editCorrect, "the right letter, A to D")->required();
    auto* admin = app.add_subcommand("admin", "the moderation console");
    admin->require_subcommand(1);
    admin->add_subcommand("token", "print a new admin token (the old one stops working)");
    auto* correctionsCmd = app.add_subcommand("corrections", "the moderators' changes to the bank");
    correctionsCmd->require_subcommand(1);
    std::string correctionsOut = "corrected-bank";
    correctionsCmd
        ->add_subcommand("export",
                         "write the bank with the changes: DIR/questions and "
                         "DIR/corrections")
        ->add_option("--out", correctionsOut, "the folder to write")
        ->capture_default_str();

    CLI11_PARSE(app, argc, argv);
    // The bank is on unless the operator says otherwise: the one installed with the
    // server, else the source tree's.
    if (!noBank && bank.empty()) bank = DefaultBankFolder().string();
    quizdor::server::QualityOptions quality;
    quality.bank = bank;
    quality.corrections = corrections;
    quality.adminDir = adminDir;
    quality.chartScript = chartScript;

    auto logger = spdlog::stderr_color_mt("quizdor-server");
    spdlog::set_default_logger(logger);
    spdlog::set_level(spdlog::level::from_str(logLevel));

    try {
        if (submissions->parsed()) {
            if (submissions->got_subcommand("list")) return ListSubmissions(store);
            const bool approving = submissions->got_subcommand("approve");
            if (approving || submissions->got_subcommand("reject")) {
                const auto& ids = approving ? approveIds : rejectIds;
                const char* status = approving ? "approved" : "rejected";
                return reason ? SetSubmissionsStatus(store, ids, status, *reason)
                              : SetSubmissionsStatus(store, ids, status);
            }
            return ExportSubmissions(store, outDir, category);
        }
        if (analytics->parsed()) return PrintAnalyticsSummary(store);
        if (devices->parsed()) return ResetDevice(store, resetId);
        if (questions->parsed()) {
            if (questions->got_subcommand("stats"))
                return PrintQuestionStats(store, quality, worst, statsCategory);
            if (questions->got_subcommand("quarantine")) return PrintQuarantine(store, quality);
            if (questions->got_subcommand("reported")) return PrintReported(store, quality);
            if (questions->got_subcommand("charts")) return PrintCharts(store, quality);
            nlohmann::json edit = {{"note", note}};
            const char* action = "restore";
            if (questions->got_subcommand("retire")) action = "retire";
            if (questions->got_subcommand("correct")) {
                action = "correct";
                edit["question"] = editQuestion;
                edit["answers"] = editAnswers;
                edit["correct"] = editCorrect;
            }
            return ModerateQuestion(store, quality, action, questionId, edit);
        }
        if (admin->parsed()) return PrintNewAdminToken(store);
        if (correctionsCmd->parsed()) return ExportCorrections(store, quality, correctionsOut);
        std::shared_ptr<QuestionDraw> draw;
        std::shared_ptr<ExcludedQuestions> excluded;
        if (!noBank) {
            if (!std::filesystem::is_directory(bank))
                throw std::runtime_error("--bank: not a folder: " + bank +
                                         " (--no-bank lets players choose their questions)");
            auto loaded = std::make_shared<const QuestionBank>(QuestionBank::Load(bank));
            spdlog::info("question bank: {} questions from {}", loaded->size(), bank);
            excluded = std::make_shared<ExcludedQuestions>();
            draw = std::make_shared<BankDraw>(std::move(loaded), excluded);
        }
        auto [host, port] = ParseListenAddress(listen);
        options.host = host;
        options.port = port;
        options.idleTimeout = std::chrono::milliseconds(idleMs);
        options.requestTimeout = std::chrono::milliseconds(requestMs);
        options.keepAliveInterval = std::chrono::milliseconds(keepAliveMs);
        options.writeTimeout = std::chrono::milliseconds(writeMs);
        options.requestLineTimeout = std::chrono::milliseconds(requestLineMs);
        analyticsLimits.bytesPerDevicePerDay = analyticsKiBPerDay * 1024;
        analyticsLimits.mostTableBytes = analyticsMaxMb * 1024 * 1024;
        options.streamAfterEnd = std::chrono::milliseconds(afterEndMs);
        options.storeOptions.commitWindow =
            std::chrono::microseconds(static_cast<std::int64_t>(commitWindowMs * 1000.0 + 0.5));
        options.storeOptions.syncEveryCommit = sync == "full";
        MatchTiming timing;
        timing.questionMs = static_cast<std::int64_t>(questionSeconds * 1000);
        timing.revealMs = static_cast<std::int64_t>(revealSeconds * 1000);
        timing.questionsPerGame = questionsPerGame;
        return Serve(options, store, timing, quality, std::move(draw), std::move(excluded),
                     noBank ? std::filesystem::path() : std::filesystem::path(bank));
    } catch (const std::exception& e) {
        std::cerr << "quizdor-server: " << e.what() << '\n';
        return 1;
    }
}
