#pragma once
// The HTTP side of the question quality loop: POST /reports, GET /questions/quarantine,
// the moderation console's page under /admin and its data under /admin/api/, which
// answers 401 to any request without the admin token (sent as a header, never as a
// cookie, so that another site cannot make a browser send it).
#include "server/game_service.h"
#include "server/http_message.h"
#include "server/quality.h"

#include <filesystem>
#include <optional>

namespace quizdor::server {

// Where the server finds the bank and the console's files.
struct QualityOptions {
    std::filesystem::path bank;         // the category files; empty: no bank
    std::filesystem::path corrections;  // empty: the folder "corrections" beside the bank
    std::filesystem::path adminDir;     // empty: QualityRoutes::defaultAdminDir()
    std::filesystem::path chartScript;  // empty: Debian's chart.js
    // The bank and its correction table as the options name them.
    void LoadCatalog(QuestionCatalog& catalog) const;
};

class QualityRoutes {
  public:
    // `adminDir` holds the console's page; `chartScript` is the chart library it loads.
    QualityRoutes(GameService& service, Store& store, QualityService& quality,
                  std::filesystem::path adminDir, std::filesystem::path chartScript);

    // The response for a path of the quality loop; nullopt for any other path.
    // Throws ApiError for a refused request.
    std::optional<HttpResponse> Handle(const HttpRequest& request);

    // Where the console's files are found when no folder is given: next to the
    // installed executable, else in the source tree the server was built from.
    static std::filesystem::path DefaultAdminDir();
    static constexpr const char* kDefaultChartScript =
        "/usr/share/javascript/chart.js/chart.min.js";

  private:
    HttpResponse PostReport(const HttpRequest& request);
    HttpResponse Quarantine(const HttpRequest& request);
    HttpResponse StaticFile(const HttpRequest& request, const std::filesystem::path& file,
                            const char* contentType);
    HttpResponse AdminApi(const HttpRequest& request, const std::string& path);

    GameService& service_;
    Store& store_;
    QualityService& quality_;
    std::filesystem::path adminDir_;
    std::filesystem::path chartScript_;
};

}  // namespace quizdor::server
