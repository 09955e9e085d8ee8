/*
 * Answers the HTTP requests about question reports, quarantine and moderation by turning them into
 * calls on the quality service or the store and the results into JSON. Handle matches the path and
 * returns nullopt for one it does not serve. Below /admin/api it demands the admin token before
 * AdminApi splits the rest of the path and picks an action, while the console's static files go
 * out without a token. Refusals travel as thrown ApiError, so the handlers build responses only
 * for requests they accept.
 */
#include "server/quality_routes.h"

#include "server/api_error.h"
#include "server/clock.h"
#include "server/submissions.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#ifndef QUIZDOR_ADMIN_SOURCE_DIR
#define QUIZDOR_ADMIN_SOURCE_DIR ""
#endif

namespace quizdor::server {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// A handler that asks for "GET" takes HEAD as well, and the Allow header of the 405 names both.
// With "POST" only that one method passes.
void RequireMethod(const HttpRequest& request, const char* method) {
    const bool get = std::string_view(method) == "GET";
    if (request.method == method || (get && request.method == "HEAD")) return;
    throw ApiError(405, "UNIMPLEMENTED", std::string("this path only answers ") + method)
        .WithHeader("Allow", get ? "GET, HEAD" : method);
}

// An empty body counts as an empty object, so a moderator's action without a note needs no body.
// Parsing runs with exceptions off: bad JSON comes back as a discarded value and is turned into
// the API's own error here.
nlohmann::json JsonBody(const HttpRequest& request) {
    if (request.body.empty()) return nlohmann::json::object();
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded()) throw ApiError::InvalidArgument("the body is not valid JSON");
    return body;
}

// The object check has to come first, since the body may be any JSON value, such as an array. A
// missing note, or one that is not a string, gives an empty note instead of an error.
std::string NoteOf(const nlohmann::json& body) {
    if (body.is_object() && body.contains("note") && body["note"].is_string())
        return body["note"].get<std::string>();
    return {};
}

// Invalid UTF-8 in stored text is replaced in the output; the default error handler of dump()
// would throw and lose the whole response.
HttpResponse Ok(const nlohmann::json& value) {
    return JsonResponse(200, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Empty parts are dropped, so "questions/42/retire" gives three parts, and "reported/" and
// "reported" both give one. An empty path gives none, which AdminApi answers with 404.
std::vector<std::string> Split(std::string_view path) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        auto slash = path.find('/');
        if (slash != 0) parts.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

// The inner list of four strings becomes a JSON array, while the outer list becomes an object
// because its elements are all pairs that start with a string.
nlohmann::json SubmissionJson(const Submission& s) {
    return {{"id", s.id},
            {"status", s.status},
            {"createdMs", s.createdMs},
            {"category", s.category},
            {"question", s.question},
            {"answers", {s.answerA, s.answerB, s.answerC, s.answerD}},
            {"correct", s.correctAnswer},
            {"reason", s.reason}};
}

}  // namespace

// With no bank named, the catalog stays as it is and Load is not called. A bank at data/questions
// with no corrections path takes its tables from data/corrections.
void QualityOptions::LoadCatalog(QuestionCatalog& catalog) const {
    if (bank.empty()) return;
    catalog.Load(bank, corrections.empty() ? bank.parent_path() / "corrections" : corrections);
}

// Keeps references to the service, the store and the quality service, so all three must outlive
// this object. The paths are used as given; an empty one is not replaced by its default here.
QualityRoutes::QualityRoutes(GameService& service, Store& store, QualityService& quality,
                             std::filesystem::path adminDir, std::filesystem::path chartScript)
    : service_(service),
      store_(store),
      quality_(quality),
      adminDir_(std::move(adminDir)),
      chartScript_(std::move(chartScript)) {}

std::filesystem::path QualityRoutes::DefaultAdminDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Two steps up from the executable is the install prefix: /usr/bin/server leads to
        // /usr/share/quizdor-server/admin. The folder counts only if index.html is in it, so a
        // server run from a build folder falls through to the source tree.
        const fs::path installed = exe.parent_path().parent_path() / "share/quizdor-server/admin";
        if (fs::exists(installed / "index.html", ec)) return installed;
    }
    return QUIZDOR_ADMIN_SOURCE_DIR;
}

std::optional<HttpResponse> QualityRoutes::Handle(const HttpRequest& request) {
    const auto& path = request.path;
    if (path == "/reports") return PostReport(request);
    if (path == "/questions/quarantine") return Quarantine(request);
    if (path == "/admin" || path == "/admin/") {
        return StaticFile(request, adminDir_ / "index.html", "text/html; charset=utf-8");
    }
    if (path == "/admin/admin.js")
        return StaticFile(request, adminDir_ / "admin.js", "text/javascript; charset=utf-8");
    if (path == "/admin/admin.css")
        return StaticFile(request, adminDir_ / "admin.css", "text/css; charset=utf-8");
    if (path == "/admin/chart.js")
        return StaticFile(request, chartScript_, "text/javascript; charset=utf-8");
    if (StartsWith(path, "/admin/api/") || path == "/admin/api") {
        // The token is checked before the path is looked at, so a request without it gets the same
        // 401 for known and unknown admin paths.
        if (!quality_.IsAdmin(request.Header("Authorization")))
            throw ApiError::Unauthenticated("the admin token is missing or not valid");
        // The prefix "/admin/api/" has 11 characters, but "/admin/api" has only 10, and substr(11)
        // on it would throw. The min turns that case into an empty path.
        return AdminApi(request, path.substr(std::min(path.size(), std::size_t{11})));
    }
    return std::nullopt;
}

HttpResponse QualityRoutes::PostReport(const HttpRequest& request) {
    RequireMethod(request, "POST");
    const std::string device = service_.Caller(request.Header("Authorization"));
    // The id in the answer comes from the outcome, not the body, because a report on a corrected
    // question is filed under another id. Whether the report led to quarantine is not told to the
    // device.
    auto outcome = quality_.Report(device, request.body, NowMs());
    return Ok({{"status", "received"},
               {"questionId", outcome.questionId},
               {"message", "Mulțumim! Vom verifica întrebarea."}});
}

HttpResponse QualityRoutes::Quarantine(const HttpRequest& request) {
    RequireMethod(request, "GET");
    auto [body, etag] = quality_.QuarantineDocument();
    HttpResponse response;
    // Kept by clients, but checked with the server every time.
    response.headers = {{"ETag", etag}, {"Cache-Control", "no-cache"}};
    // The header must equal the tag exactly; a missing header or a list of tags gets the full
    // document. The 304 carries the tag but no body.
    if (request.Header("If-None-Match") == etag) {
        response.status = 304;
        response.contentType = "application/json";
        return response;
    }
    response.body = std::move(body);
    return response;
}

// Handle picks the file from fixed names, so no part of the request path reaches the file system.
// It is read anew for each request. The content policy blocks inline scripts and styles, so the
// page has to keep them in files served from this origin.
HttpResponse QualityRoutes::StaticFile(const HttpRequest& request,
                                       const std::filesystem::path& file, const char* contentType) {
    RequireMethod(request, "GET");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ApiError::NotFound("the console's file " + file.filename().string() +
                                 " is not installed");
    std::stringstream bytes;
    bytes << in.rdbuf();
    HttpResponse response;
    response.contentType = contentType;
    response.body = bytes.str();
    // The page holds no data of its own; everything it shows comes from /admin/api/.
    response.headers = {
        {"Cache-Control", "no-cache"},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'; base-uri 'none'"},
        {"Referrer-Policy", "no-referrer"}};
    return response;
}

HttpResponse QualityRoutes::AdminApi(const HttpRequest& request, const std::string& path) {
    const auto parts = Split(path);
    const auto now = NowMs();
    if (parts.size() == 1 && parts[0] == "proposals") {
        RequireMethod(request, "GET");
        nlohmann::json out = nlohmann::json::array();
        for (const auto& s : store_.ListSubmissions()) out.push_back(SubmissionJson(s));
        return Ok(out);
    }
    if (parts.size() == 3 && parts[0] == "proposals" &&
        (parts[2] == "approve" || parts[2] == "reject")) {
        RequireMethod(request, "POST");
        std::int64_t id = 0;
        try {
            std::size_t used = 0;
            // stoll stops at the first character that is no digit, so "12x" would pass as 12;
            // comparing the used length (2) with the text's length (3) refuses it. Text without a
            // number and values out of range throw by themselves and end in the same error.
            id = std::stoll(parts[1], &used);
            if (used != parts[1].size()) throw std::invalid_argument("id");
        } catch (const std::exception&) {
            throw ApiError::InvalidArgument("not a proposal id");
        }
        const std::string status = parts[2] == "approve" ? "approved" : "rejected";
        // The note is parsed before the store is called, so a malformed body leaves the proposal
        // unchanged.
        if (!store_.ReviewSubmission(id, status, NoteOf(JsonBody(request))))
            throw ApiError::NotFound("no proposal with id " + parts[1]);
        return Ok({{"id", id}, {"status", status}});
    }
    if (parts.size() == 1 && parts[0] == "reported") {
        RequireMethod(request, "GET");
        return Ok(quality_.ReportedQuestions());
    }
    if (parts.size() == 1 && parts[0] == "stats") {
        RequireMethod(request, "GET");
        nlohmann::json out = nlohmann::json::array();
        // Worst sorts and cuts the list to 50 entries, so the console gets the questions most in
        // need of a look, not the whole bank. A rate or median that does not exist is sent as
        // null, which keeps it apart from a real 0.
        for (const auto& s : QualityService::Worst(quality_.Stats(), 50)) {
            out.push_back(
                {{"id", s.id},
                 {"category", s.category},
                 {"question", s.question},
                 {"shown", s.shown},
                 {"rightRate", s.rightRate ? nlohmann::json(*s.rightRate) : nullptr},
                 {"medianSeconds", s.medianSeconds ? nlohmann::json(*s.medianSeconds) : nullptr},
                 {"reports", s.reports},
                 {"state", s.state},
                 {"review", s.review}});
        }
        return Ok(out);
    }
    if (parts.size() == 1 && parts[0] == "charts") {
        RequireMethod(request, "GET");
        return Ok(quality_.Charts(now));
    }
    if (parts.size() == 1 && parts[0] == "export") {
        RequireMethod(request, "GET");
        try {
            return Ok({{"files", quality_.ExportedFiles()}});
        } catch (const std::runtime_error& e) {
            // An ApiError caught here goes on with its own status; any other runtime error, such
            // as the one for a server without a bank, becomes a failed precondition with its
            // message.
            if (dynamic_cast<const ApiError*>(&e)) throw;
            throw ApiError::FailedPrecondition(e.what());
        }
    }
    if (parts.size() >= 2 && parts[0] == "questions") {
        const std::string& id = parts[1];
        if (parts.size() == 2) {
            RequireMethod(request, "GET");
            return Ok(quality_.QuestionDetail(id));
        }
        if (parts.size() == 3) {
            // The method is checked before the action's name: a GET on an unknown action gets 405,
            // a POST falls through to the 404 at the end.
            RequireMethod(request, "POST");
            const auto body = JsonBody(request);
            if (parts[2] == "restore") {
                quality_.Restore(id, NoteOf(body), now);
                return Ok({{"id", id}, {"state", "active"}});
            }
            if (parts[2] == "retire") {
                quality_.Retire(id, NoteOf(body), now);
                return Ok({{"id", id}, {"state", "retired"}});
            }
            if (parts[2] == "correct") {
                // The whole body goes on unchecked, since Correct itself validates the edit. The
                // answer names both ids because a corrected question lives on under a new one.
                auto newId = quality_.Correct(id, body, now);
                return Ok({{"id", id}, {"newId", newId}, {"state", "corrected"}});
            }
        }
    }
    throw ApiError::NotFound("no such admin path");
}

}  // namespace quizdor::server
