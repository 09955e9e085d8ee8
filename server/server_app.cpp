#include "server/server_app.h"

#include "server/api_error.h"
#include "server/change_hub.h"
#include "server/clock.h"
#include "server/game_service.h"
#include "server/match_clock.h"
#include "server/presence.h"
#include "server/quality.h"
#include "server/router.h"
#include "server/store/store.h"
#include "server/submissions.h"
#include "server/validation.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace quizdor::server {

namespace {
// Each connection is a descriptor. The soft limit (often 1024) is raised as far as
// the connection cap needs, no further; when the hard limit is lower, the cap
// comes down to fit it.
void FitDescriptorLimit(ServerOptions& options) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const auto needed = static_cast<rlim_t>(options.maxConnections) + kReservedDescriptors;
    if (limit.rlim_cur < needed) {
        limit.rlim_cur = std::min(needed, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < needed) {
        const int fits = std::max(1, static_cast<int>(limit.rlim_cur) - kReservedDescriptors);
        spdlog::warn("the descriptor limit ({}) allows {} connections, not {}", limit.rlim_cur,
                     fits, options.maxConnections);
        options.maxConnections = fits;
    }
    options.maxStreams = std::min(options.maxStreams, options.maxConnections);
}
}  // namespace

std::pair<std::string, std::uint16_t> ParseListenAddress(const std::string& text) {
    std::string host;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            throw std::invalid_argument("--listen: expected [IPv6]:PORT");
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        if (colon == std::string::npos) throw std::invalid_argument("--listen: expected HOST:PORT");
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty() || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) {
        throw std::invalid_argument("--listen: expected HOST:PORT with a port from 0 to 65535");
    }
    return {host, static_cast<std::uint16_t>(std::stoi(port))};
}

std::string ResolveStoreAddress(const std::string& address) {
    return address.empty() ? "sqlite:" + DefaultSqlitePath() : address;
}

int Serve(ServerOptions options, const std::string& storeAddress, const MatchTiming& timing,
          const QualityOptions& qualityOptions, std::shared_ptr<QuestionDraw> draw,
          std::shared_ptr<ExcludedQuestions> excluded, const std::filesystem::path& proposalBank) {
    CheckTimings(options);
    FitDescriptorLimit(options);
    auto store = OpenStore(ResolveStoreAddress(storeAddress), options.storeOptions);
    if (!draw)
        spdlog::warn(
            "no question bank: players choose the questions of the games they create, and "
            "know their right answers");
    GameService service(*store, timing, std::move(draw));
    service.SetAnalyticsLimits(options.analyticsLimits);
    Router router(service, options.rateLimits);
    const Intake intake(*store, proposalBank);
    router.SetIntake(&intake);
    if (!proposalBank.empty())
        spdlog::info("proposals: refused when they repeat one of the {} questions of {}",
                     intake.bankQuestions(), proposalBank.string());
    QuestionCatalog catalog;
    qualityOptions.LoadCatalog(catalog);
    QualityService quality(*store, catalog);
    QualityRoutes qualityRoutes(service, *store, quality,
                                qualityOptions.adminDir.empty() ? QualityRoutes::DefaultAdminDir()
                                                                : qualityOptions.adminDir,
                                qualityOptions.chartScript.empty()
                                    ? QualityRoutes::kDefaultChartScript
                                    : qualityOptions.chartScript);
    router.SetQualityRoutes(&qualityRoutes);
    // The draw leaves out what the quality loop excludes (quarantined, corrected or
    // retired questions), read afresh at most every 2 s. Unhooked before `quality` goes.
    struct Unsource {
        ExcludedQuestions* excluded;
        ~Unsource() {
            if (excluded) excluded->SetSource({});
        }
    } unsource{excluded.get()};
    if (excluded) excluded->SetSource([&quality] { return quality.ExcludedIds(); });
    ChangeHub hub([&store](const std::string& id) { return store->LoadGame(id); });
    // A store that commits on its own thread takes the clock's calls without blocking
    // the caller: one clock thread is enough, and more would only wake each other.
    MatchClock clock(*store, timing, store->commitsWithoutWaiting() ? 1 : 8);
    // Changes made by another instance sharing the store are timed by that instance.
    store->SetChangeListener(
        [&hub, &clock](const std::string& id, std::int64_t version, const GameRecord* record) {
            hub.OnChange(id, version, record);
            if (record) clock.OnChange(*record);
        });
    // The PostgreSQL store calls the listener from its own thread until unhooked, so
    // it is unhooked before the hub goes (declared after it, destroyed before it).
    struct Unhook {
        Store& store;
        ~Unhook() { store.SetChangeListener({}); }
    } unhook{*store};

    // Overdue questions of a match that was running when the server last stopped
    // close now, before any client can answer them late.
    clock.Start();
    // After the hub and the clock, whose listener its writes reach; before the HTTP
    // server, whose streams hold its handles.
    Presence presence(*store, kDisconnectGraceMs);
    router.SetPresence(&presence);
    HttpServer server(options, router, hub);
    std::string host =
        options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
    std::cout << "quizdor-server listening on http://" << host << ':' << server.port()
              << " (store: " << store->describe() << ")" << std::endl;
    server.Run();
    spdlog::info("quizdor-server stopped");
    return 0;
}

int ListSubmissions(const std::string& storeAddress) {
    auto store = OpenStore(ResolveStoreAddress(storeAddress));
    for (const auto& s : store->ListSubmissions()) {
        nlohmann::json line = {{"id", s.id},
                               {"status", s.status},
                               {"createdMs", s.createdMs},
                               {"category", s.category},
                               {"question", s.question},
                               {"answerA", s.answerA},
                               {"answerB", s.answerB},
                               {"answerC", s.answerC},
                               {"answerD", s.answerD},
                               {"correctAnswer", s.correctAnswer},
                               {"reason", s.reason}};
        std::cout << line.dump() << '\n';
    }
    return 0;
}

int PrintAnalyticsSummary(const std::string& storeAddress) {
    auto store = OpenStore(ResolveStoreAddress(storeAddress));
    auto counts = store->AnalyticsSummary();
    if (counts.empty()) {
        std::cout << "no analytics events stored\n";
        return 0;
    }
    std::size_t width = 5;
    for (const auto& c : counts) width = std::max(width, c.name.size() + c.parameter.size() + 3);
    for (const auto& c : counts) {
        std::string label = c.name + " / " + c.parameter;
        std::cout << label << std::string(width - label.size() + 2, ' ') << c.count << '\n';
    }
    return 0;
}

int SetSubmissionsStatus(const std::string& storeAddress, const std::vector<std::int64_t>& ids,
                         const std::string& status) {
    auto store = OpenStore(ResolveStoreAddress(storeAddress));
    int missing = 0;
    for (auto id : ids) {
        if (!store->SetSubmissionStatus(id, status)) {
            std::cerr << "no submission with id " << id << '\n';
            ++missing;
        }
    }
    return missing == 0 ? 0 : 1;
}

int SetSubmissionsStatus(const std::string& storeAddress, const std::vector<std::int64_t>& ids,
                         const std::string& status, const std::string& reason) {
    auto store = OpenStore(ResolveStoreAddress(storeAddress));
    int missing = 0;
    for (auto id : ids) {
        if (!store->ReviewSubmission(id, status, reason)) {
            std::cerr << "no submission with id " << id << '\n';
            ++missing;
        }
    }
    return missing == 0 ? 0 : 1;
}

int ExportSubmissions(const std::string& storeAddress, const std::string& outDir,
                      const std::optional<std::string>& category) {
    auto store = OpenStore(ResolveStoreAddress(storeAddress));
    const auto submissions = store->ListSubmissions();
    auto files = ExportApproved(submissions);
    if (category) {
        auto it = files.find(*category);
        if (it != files.end()) std::cout << it->second;
        return 0;
    }
    namespace fs = std::filesystem;
    fs::create_directories(outDir);
    std::set<std::string> written;
    for (const auto& [name, text] : files) {
        // Category names come from players: keep them to one path component.
        // A NUL would end the name early at the system call ("Istorie.txt\0x" would
        // write Istorie.txt); other control characters make traps in a listing.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            FindControlCharacter(name) != std::string::npos) {
            std::cerr << "skipping category with an unusable file name: " << name << '\n';
            continue;
        }
        const fs::path path = fs::path(outDir) / (name + ".txt");
        std::string existing;
        if (fs::exists(path)) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            if (!in) throw std::runtime_error("cannot read " + path.string());
            existing = bytes.str();
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << AppendRecords(existing, text);
        out.close();
        if (!out) throw std::runtime_error("cannot write " + path.string());
        std::cout << name << ".txt\n";
        written.insert(name);
    }
    // Written questions leave the approved set, so a second export does not append
    // them again.
    for (const auto& s : submissions) {
        if (s.status == "approved" && written.count(s.category) != 0)
            store->SetSubmissionStatus(s.id, "exported");
    }
    return 0;
}

namespace {
// A store and the bank for one command.
struct QualityContext {
    std::unique_ptr<Store> store;
    QuestionCatalog catalog;
    std::unique_ptr<QualityService> service;
    QualityContext(const std::string& storeAddress, const QualityOptions& options)
        : store(OpenStore(ResolveStoreAddress(storeAddress))) {
        options.LoadCatalog(catalog);
        service = std::make_unique<QualityService>(*store, catalog);
    }
};

std::string Percent(const std::optional<double>& rate) {
    if (!rate) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", *rate * 100);
    return text;
}
}  // namespace

int PrintQuestionStats(const std::string& storeAddress, const QualityOptions& options,
                       std::optional<std::size_t> worst,
                       const std::optional<std::string>& category) {
    QualityContext q(storeAddress, options);
    auto all = q.service->Stats(category);
    if (worst) {
        all = QualityService::Worst(std::move(all), *worst);
    } else {
        std::sort(all.begin(), all.end(), [](const QuestionStats& a, const QuestionStats& b) {
            return std::tie(a.category, a.id) < std::tie(b.category, b.id);
        });
    }
    if (all.empty()) {
        std::cout << "no answers or reports stored\n";
        return 0;
    }
    std::cout
        << "id            shown  right   median  reports(0-4)  state        category / question\n";
    for (const auto& s : all) {
        char median[16] = "-";
        if (s.medianSeconds) std::snprintf(median, sizeof median, "%.1fs", *s.medianSeconds);
        std::string reports;
        for (std::size_t r = 0; r < s.reports.size(); ++r)
            reports += (r ? "/" : "") + std::to_string(s.reports[r]);
        char line[160];
        std::snprintf(line, sizeof line, "%-12s  %5lld  %6s  %6s  %-12s  %-11s%s  ", s.id.c_str(),
                      static_cast<long long>(s.shown), Percent(s.rightRate).c_str(), median,
                      reports.c_str(), s.state.c_str(), s.review ? "*" : " ");
        std::cout << line << (s.category.empty() ? "?" : s.category) << " / " << s.question << '\n';
    }
    std::cout << "(* nobody or everybody gets it right: a candidate for review)\n";
    return 0;
}

int PrintQuarantine(const std::string& storeAddress, const QualityOptions& options) {
    QualityContext q(storeAddress, options);
    for (const auto& id : q.service->ExcludedIds()) std::cout << id << '\n';
    return 0;
}

int PrintReported(const std::string& storeAddress, const QualityOptions& options) {
    QualityContext q(storeAddress, options);
    for (const auto& item : q.service->ReportedQuestions()) std::cout << item.dump() << '\n';
    return 0;
}

int PrintCharts(const std::string& storeAddress, const QualityOptions& options) {
    QualityContext q(storeAddress, options);
    std::cout << q.service->Charts(NowMs()).dump(2) << '\n';
    return 0;
}

int ModerateQuestion(const std::string& storeAddress, const QualityOptions& options,
                     const std::string& action, const std::string& id, const nlohmann::json& edit) {
    QualityContext q(storeAddress, options);
    const std::string note =
        edit.contains("note") && edit["note"].is_string() ? edit["note"].get<std::string>() : "";
    try {
        if (action == "restore") {
            q.service->Restore(id, note, NowMs());
            std::cout << id << " restored\n";
        } else if (action == "retire") {
            q.service->Retire(id, note, NowMs());
            std::cout << id << " retired\n";
        } else {
            std::cout << id << " corrected into " << q.service->Correct(id, edit, NowMs()) << '\n';
        }
        return 0;
    } catch (const ApiError& e) {
        std::cerr << "quizdor-server: " << e.what() << '\n';
        return 1;
    }
}

int PrintNewAdminToken(const std::string& storeAddress) {
    auto store = OpenStore(ResolveStoreAddress(storeAddress));
    QuestionCatalog none;
    QualityService quality(*store, none);
    std::cout << quality.NewAdminToken(NowMs()) << '\n';
    return 0;
}

int ExportCorrections(const std::string& storeAddress, const QualityOptions& options,
                      const std::string& outDir) {
    if (options.bank.empty()) {
        std::cerr << "quizdor-server: corrections export needs the bank: --bank DIR\n";
        return 2;
    }
    QualityContext q(storeAddress, options);
    for (const auto& file : q.service->ExportBank(outDir)) std::cout << file << '\n';
    return 0;
}

}  // namespace quizdor::server
