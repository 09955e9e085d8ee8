#pragma once
// The house ads' creatives: cards about the game's own features, one a file in
// data/ads/*.json. Reading them is all this layer does; the game shows them
// (core/house_ads.h).

#include <filesystem>
#include <string>
#include <vector>

namespace quizdor::net {

struct HouseCreative {
    std::string title, text, accent;
};

// The creatives of `dir`'s *.json files in file-name order. Each is an object with the
// strings "title" and "text" and optionally "accent" (a colour, "#f5a623" when absent); a
// file that is not is named in the log and left out. A missing folder gives none.
std::vector<HouseCreative> ReadHouseCreatives(const std::filesystem::path& dir);

}  // namespace quizdor::net
