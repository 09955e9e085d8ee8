#include "quiz/fapte.h"

#include "bank/categories.h"
#include "core/constants.h"
#include "core/media_player.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/widgets/label.h"
#include "engine/widgets/sprite.h"
#include "quiz/achievements.h"

#include <array>
#include <cmath>

namespace quizdor {
namespace {

// The category lists in the order the fields are declared, which is the round's
// order: the list of round category i is this->*kLists[i].
constexpr std::array<std::vector<std::string> fapte::*, kRoundCategoryCount> kLists = {
    &fapte::arta,      &fapte::biologie, &fapte::calculatoare, &fapte::chimie,
    &fapte::economie,  &fapte::film,     &fapte::filologie,    &fapte::filozofie,
    &fapte::geografie, &fapte::istorie,  &fapte::mondenitati,  &fapte::muzica,
    &fapte::religie,   &fapte::sport,    &fapte::stiinta};

void Split(const std::string& text, std::vector<std::string>& into) {
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        into.push_back(
            text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) return;
        start = nl + 1;
    }
}

}  // namespace

eng::Object* fapte::Find(const std::string& name) const {
    return engine().world().Find(name);
}

fapte::fapte() {
    Bind("OnBackPressed", [this] { OnBackPressed(); });
    Bind("NextPage", [this] { NextPage(); });
    Bind("PreviousPage", [this] { PreviousPage(); });
}

std::vector<eng::Requirement> fapte::Requires() const {
    auto r = Controller::Requires();
    for (const auto& a : kAchievements) r.push_back({a.key, "label"});
    for (int row = 0; row < kRoundCategoryCount; ++row)
        r.push_back({MedalObject(MedalCategoryAt(row)), "sprite"});
    return r;
}

const char* fapte::Medal(int v, int t) {
    if (v > (8 * t) / 10) return "aur";
    if (v > (5 * t) / 10) return "argint";
    if (v > t / 10) return "lut";
    return "stea0";
}

void fapte::Start() {
    ShowPage(0);
    // 1. Load the 15 resources in field order; a missing one stops the start-up there.
    for (int i = 0; i < kRoundCategoryCount; ++i) {
        const std::string name = TextName(RoundCategoryAt(i));
        auto text = engine().resources().Text(name);
        if (!text) {
            eng::log::Error("fapte: the text resource {} is missing; nothing is painted", name);
            return;
        }
        Split(*text, this->*kLists[i]);
    }
    actualizeaza_fapte();
}

void fapte::actualizeaza_fapte() {
    eng::PreferenceStore& prefs = engine().prefs();
    // 3. Unlocked achievements are painted red (and marked, so colour is not the only sign).
    for (const auto& a : kAchievements) {
        if (!prefs.HasKey(a.key)) continue;
        if (eng::Object* o = Find(a.key)) {
            if (auto* l = o->Get<eng::Label>()) l->color = {1, 0, 0, 1};
            if (eng::Object* star = Find(std::string(a.key) + "_star"))
                if (auto* s = star->Get<eng::Sprite>()) {
                    s->sprite = "star";
                    s->color = {0.96f, 0.72f, 0.24f, 1};
                }
        }
    }
    // 2 and 4. Totals and medals, row by row.
    for (int row = 0; row < kRoundCategoryCount; ++row) {
        const Category& c = MedalCategoryAt(row);
        int t = static_cast<int>((this->*kLists[c.round]).size() / 6);
        int v = prefs.GetInt(std::string(c.counterKey), 0);
        if (eng::Object* o = Find(MedalObject(c)))
            if (auto* s = o->Get<eng::Sprite>()) s->sprite = Medal(v, t);
    }
}

void fapte::ShowPage(int page) {
    page_ = (page % kPages + kPages) % kPages;
    for (int p = 0; p < kPages; ++p)
        if (eng::Object* o = Find("Page" + std::to_string(p))) o->SetActive(p == page_);
    if (eng::Object* o = Find("PageLabel"))
        if (auto* l = o->Get<eng::Label>())
            l->text = std::to_string(page_ + 1) + " / " + std::to_string(kPages);
}

void fapte::NextPage() {
    MediaPlayer::Instance(engine()).Click();
    ShowPage(page_ + 1);
}

void fapte::PreviousPage() {
    MediaPlayer::Instance(engine()).Click();
    ShowPage(page_ - 1);
}

void fapte::Update() {
    const eng::Input& in = engine().input();
    if (in.BackPressed()) OnBackPressed();
    // The list pages with the mouse wheel and with a swipe too, not only its arrows:
    // towards the player (or a swipe up) is the next page.
    if (const float wheel = in.frame().wheel; wheel != 0) {
        MediaPlayer::Instance(engine()).Click();
        ShowPage(page_ + (wheel < 0 ? 1 : -1));
    }
    const eng::Rect list{0, 656, 720, 550};
    for (const eng::PointerEvent& p : in.frame().pointers) {
        if (p.kind == eng::PointerEvent::down && list.Contains(p.x, p.y)) {
            swipeFrom_[p.id] = {p.x, p.y};
        } else if (p.kind == eng::PointerEvent::up) {
            auto it = swipeFrom_.find(p.id);
            if (it == swipeFrom_.end()) continue;
            const float dx = p.x - it->second.x, dy = p.y - it->second.y;
            swipeFrom_.erase(it);
            if (std::fabs(dy) >= kSwipe && std::fabs(dy) > std::fabs(dx)) {
                MediaPlayer::Instance(engine()).Click();
                ShowPage(page_ + (dy < 0 ? 1 : -1));
            }
        }
    }
}

void fapte::OnBackPressed() {
    MediaPlayer::Instance(engine()).Click();
    engine().scenes().Load(Constants::SCENE_MENU);
}

}  // namespace quizdor
