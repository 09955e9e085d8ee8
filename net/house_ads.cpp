#include "net/house_ads.h"

#include "engine/log.h"
#include "engine/resources.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quizdor::net {

std::vector<HouseCreative> ReadHouseCreatives(const std::filesystem::path& dir) {
    std::vector<HouseCreative> creatives;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
        auto text = eng::ReadFile(f);
        auto j = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
        if (!j.is_object() || !j.contains("title") || !j["title"].is_string() ||
            !j.contains("text") || !j["text"].is_string() ||
            (j.contains("accent") && !j["accent"].is_string())) {
            eng::log::Error(
                "house ads: {}: expected an object with the strings \"title\" and \"text\" "
                "(and \"accent\", if any)",
                f.string());
            continue;
        }
        creatives.push_back({j["title"], j["text"], j.value("accent", std::string("#f5a623"))});
    }
    return creatives;
}

}  // namespace quizdor::net
