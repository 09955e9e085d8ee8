// Every screen checked for the player who needs more than the default look: texts
// that fit their boxes at the largest text size, boxes on the canvas, touch targets a
// finger can hit, and the high-contrast palette's ratios, computed from what the
// screens actually draw.

#include "core/pref_utils.h"
#include "engine/draw_list.h"
#include "engine/log.h"
#include "engine/sdl/sdl_renderer.h"
#include "engine/widgets/button.h"
#include "engine/widgets/dropdown.h"
#include "engine/widgets/label.h"
#include "engine/widgets/particles.h"
#include "engine/widgets/sprite.h"
#include "engine/widgets/toggle.h"
#include "tests/support/game_fixture.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

namespace eng = quizdor::eng;

// Every shipped screen.
const char* const kScreens[] = {"meniu",         "joc",         "CategoriesScene", "SettingsScene",
                                "FeedbackScene", "fapte",       "trimite_cuvant",  "LobbyScene",
                                "OnlineGame",    "TouchScroll", "StatisticsScene", "reclama"};

class AccessibilityTest : public quizdor::test::GameTest {
  protected:
    void Start(const char* setting, int value) {
        WriteFullBank(3);
        StartEngine("meniu", [&](eng::PreferenceStore& p) {
            p.SetInt("PREF_GDPR_POPUP_SHOWN", 1);
            p.SetInt(setting, value);
        });
    }
    // Loads the screen, lets its start-up fill the labels; then once more with each of
    // its drop-downs open, so the lists are checked too, and the round once more in
    // its reveal, with the marks up. `check` sees each state.
    void EachState(const char* screen, const std::function<void(const std::string&)>& check) {
        ASSERT_TRUE(engine_->scenes().LoadNow(screen)) << screen;
        Frames(3);
        if (std::string(screen) == "reclama") {
            // The house ad's longest title and text (data/ads).
            engine_->world().Find("AdTitle")->Get<eng::Label>()->text =
                "31 de realizări te așteaptă";
            engine_->world().Find("AdText")->Get<eng::Label>()->text =
                "Serii, salvări la limită, medalii pe categorii: vezi-le pe toate la „Realizări”.";
        }
        check(screen);
        std::vector<std::string> pickers;
        engine_->world().ForEach([&](eng::Object& o) {
            if (o.Get<eng::DropDown>() && o.ActiveInHierarchy()) pickers.push_back(o.name());
        });
        for (const std::string& name : pickers) {
            auto* d = Get<eng::DropDown>(name);
            d->Open();
            Frames(1);
            check(std::string(screen) + " with " + name + " open");
            d->Close();
            Frames(1);
        }
        if (std::string(screen) == "joc") {
            Tap("A");  // wrong: the bank's answers are right at B
            Tap("SpriteRaspunsFinal");
            Seconds(0.3);
            check("joc in its reveal");
            Tap("reportButton");
            Frames(30);
            ASSERT_TRUE(engine_->world().Find("ReportPanel")->ActiveInHierarchy());
            check("joc with the report card up");
        }
    }
};

bool OnCanvas(const eng::Rect& r) {
    return r.x >= -0.5f && r.y >= -0.5f && r.x + r.w <= eng::kCanvasWidth + 0.5f &&
           r.y + r.h <= eng::kCanvasHeight + 0.5f;
}

// Where a fitted text's ink lands in its box, as the renderer aligns it.
eng::Rect Ink(const eng::DrawCommand& c, const eng::sdl::TextMeasure::Extent& e) {
    float x = c.rect.x, y = c.rect.y;
    if (c.align == eng::HAlign::center) x += (c.rect.w - e.w) / 2;
    if (c.align == eng::HAlign::right) x += c.rect.w - e.w;
    if (c.valign == eng::VAlign::middle) y += (c.rect.h - e.h) / 2;
    if (c.valign == eng::VAlign::bottom) y += c.rect.h - e.h;
    return {x, y, static_cast<float>(e.w), static_cast<float>(e.h)};
}

TEST_F(AccessibilityTest, AtTheLargestTextSizeEveryTextFitsItsBoxAndEveryBoxTheCanvas) {
    Start("PREF_TEXT_SIZE", 150);
    eng::sdl::TextMeasure measure(QUIZDOR_SOURCE_DATA);
    std::vector<std::string> faults;
    int texts = 0;
    for (const char* screen : kScreens)
        EachState(screen, [&](const std::string& where) {
            ASSERT_FLOAT_EQ(engine_->presentation().textScale, 1.5f);
            std::vector<std::pair<eng::Rect, std::string>> inks;
            for (const eng::DrawCommand& c : eng::BuildDrawList(engine_->world())) {
                // A backdrop over the whole canvas (an open list, a popup) covers the
                // texts before it.
                if (c.kind == eng::DrawCommand::kSprite && c.color.a > 0.3f &&
                    c.rect == eng::Rect{0, 0, eng::kCanvasWidth, eng::kCanvasHeight})
                    inks.clear();
                // What a scroll view's window clips is inside the canvas by its window.
                if (c.clip.w <= 0 && c.kind != eng::DrawCommand::kGui && !OnCanvas(c.rect))
                    faults.push_back(
                        where + ": a box outside the canvas at " + std::to_string(c.rect.x) + "," +
                        std::to_string(c.rect.y) +
                        (c.kind == eng::DrawCommand::kText ? " (" + c.text + ")" : ""));
                if (c.kind != eng::DrawCommand::kText) continue;
                ++texts;
                auto e = measure.Measure(c);
                if (e.brokenWord)
                    faults.push_back(where + ": \"" + c.text + "\" breaks inside a word at " +
                                     std::to_string(e.size) + " px in a box " +
                                     std::to_string(c.rect.w) + " wide");
                if (e.w > c.rect.w + 1 || e.h > c.rect.h + 1) {
                    std::ostringstream m;
                    m << where << ": \"" << c.text << "\" at " << e.size << " px needs " << e.w
                      << " x " << e.h << " in a box of " << c.rect.w << " x " << c.rect.h;
                    faults.push_back(m.str());
                }
                // Two texts side by side must not run into each other.
                const eng::Rect ink = Ink(c, e);
                for (auto& [other, text] : inks)
                    if (Intersect(ink, other).w > 1 && Intersect(ink, other).h > 1)
                        faults.push_back(where + ": \"" + c.text + "\" runs into \"" + text + "\"");
                inks.emplace_back(ink, c.text);
            }
        });
    EXPECT_GT(texts, 300);
    for (auto& f : faults) ADD_FAILURE() << f;
}

TEST_F(AccessibilityTest, EveryControlIsAtLeast72CanvasPixelsEachWay) {
    Start("PREF_TEXT_SIZE", 100);
    int controls = 0;
    for (const char* screen : kScreens)
        EachState(screen, [&](const std::string& where) {
            for (const auto& item : engine_->navigation().Items()) {
                ++controls;
                EXPECT_GE(std::min(item.rect.w, item.rect.h), 72)
                    << where << ": " << engine_->world().Resolve(item.object)->name() << " is "
                    << item.rect.w << " x " << item.rect.h;
            }
        });
    EXPECT_GT(controls, 60);
}

// WCAG's relative luminance and contrast ratio.
double Channel(float v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double Luminance(const eng::Color& c) {
    return 0.2126 * Channel(c.r) + 0.7152 * Channel(c.g) + 0.0722 * Channel(c.b);
}
double Ratio(const eng::Color& a, const eng::Color& b) {
    double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
eng::Color Over(const eng::Color& top, const eng::Color& under) {
    const float a = top.a;
    return {top.r * a + under.r * (1 - a), top.g * a + under.g * (1 - a),
            top.b * a + under.b * (1 - a), 1};
}

// The colour under a point once the commands before `upTo` are painted: the flat
// sprites only (a picture or an outline is no backdrop), from the renderer's clear
// colour up.
eng::Color Backdrop(const std::vector<eng::DrawCommand>& list, size_t upTo, float x, float y) {
    eng::Color c{12 / 255.f, 18 / 255.f, 36 / 255.f, 1};
    for (size_t i = 0; i < upTo; ++i) {
        const eng::DrawCommand& d = list[i];
        if (d.kind != eng::DrawCommand::kSprite || !d.rect.Contains(x, y)) continue;
        if (d.clip.w > 0 && !d.clip.Contains(x, y)) continue;
        if (d.sprite != "white" && d.sprite != "panel" && d.sprite != "circle" && d.sprite != "bar")
            continue;
        if (d.fill < 1) continue;  // a bar's filled part depends on where the point is
        c = Over(d.color, c);
    }
    return c;
}

TEST_F(AccessibilityTest, HighContrastGivesTextSevenToOneAndControlsThreeToOne) {
    Start("PREF_HIGH_CONTRAST", 1);
    int texts = 0, controls = 0;
    for (const char* screen : kScreens)
        EachState(screen, [&](const std::string& where) {
            ASSERT_TRUE(engine_->presentation().highContrast);
            auto list = eng::BuildDrawList(engine_->world());
            for (size_t i = 0; i < list.size(); ++i) {
                const eng::DrawCommand& c = list[i];
                if (c.kind != eng::DrawCommand::kText || c.color.a < 0.05f) continue;
                ++texts;
                const float x = c.rect.x + c.rect.w / 2, y = c.rect.y + c.rect.h / 2;
                const eng::Color under = Backdrop(list, i, x, y);
                const double r = Ratio(Over(c.color, under), under);
                EXPECT_GE(r, 7.0) << where << ": \"" << c.text << "\" reads at " << r << ":1";
            }
            // Every control has its own outline, set off from what lies around it.
            for (const auto& item : engine_->navigation().Items()) {
                if (item.index >= 0) continue;  // the GUI list draws its own rows
                const eng::Rect r = item.rect;
                auto edge = std::find_if(list.begin(), list.end(), [&](const eng::DrawCommand& d) {
                    return d.sprite == "outline" && d.rect == r &&
                           d.color.WithAlpha(1) == engine_->presentation().palette.outline;
                });
                const std::string name = engine_->world().Resolve(item.object)->name();
                ASSERT_NE(edge, list.end()) << where << ": " << name << " has no outline";
                ++controls;
                const eng::Color around = Backdrop(list, static_cast<size_t>(edge - list.begin()),
                                                   r.x - 3, r.y + r.h / 2);
                const double ratio = Ratio(Over(edge->color, around), around);
                EXPECT_GE(ratio, 3.0)
                    << where << ": " << name << " stands out at " << ratio << ":1";
            }
        });
    EXPECT_GT(texts, 300);
    EXPECT_GT(controls, 60);
}

TEST_F(AccessibilityTest, TheSettingsAreStoredShownAgainAndTakeEffectAtOnce) {
    Start("PREF_TEXT_SIZE", 100);
    ASSERT_TRUE(engine_->scenes().LoadNow("SettingsScene"));
    Frames(1);
    EXPECT_EQ(Get<eng::DropDown>("textSizePicker")->options,
              (std::vector<std::string>{"100 %", "125 %", "150 %"}));
    EXPECT_EQ(Text("reducedMotionToggle_state"), "Oprit");
    ASSERT_TRUE(Get<eng::DropDown>("textSizePicker")->Select("125 %"));
    EXPECT_EQ(engine_->prefs().GetInt("PREF_TEXT_SIZE"), 125);
    EXPECT_FLOAT_EQ(engine_->presentation().textScale, 1.25f) << "no reload needed";
    Tap("reducedMotionToggle");
    Tap("highContrastToggle");
    EXPECT_TRUE(engine_->presentation().reducedMotion);
    EXPECT_TRUE(engine_->presentation().highContrast);
    EXPECT_EQ(engine_->prefs().GetInt("PREF_REDUCED_MOTION"), 1);
    EXPECT_EQ(engine_->prefs().GetInt("PREF_HIGH_CONTRAST"), 1);
    EXPECT_EQ(Text("highContrastToggle_state"), "Pornit");
    // Shown as stored when the screen opens again.
    ASSERT_TRUE(engine_->scenes().LoadNow("SettingsScene"));
    Frames(1);
    EXPECT_EQ(Get<eng::DropDown>("textSizePicker")->value, "125 %");
    EXPECT_TRUE(Get<eng::Toggle>("reducedMotionToggle")->isOn());
    EXPECT_TRUE(Get<eng::Toggle>("highContrastToggle")->isOn());
    Tap("highContrastToggle");
    EXPECT_FALSE(engine_->presentation().highContrast);
    // A value the picker does not offer reads as 100 %.
    engine_->prefs().SetInt("PREF_TEXT_SIZE", 175);
    ASSERT_TRUE(engine_->scenes().LoadNow("SettingsScene"));
    Frames(1);
    EXPECT_EQ(Get<eng::DropDown>("textSizePicker")->value, "100 %");
    EXPECT_FLOAT_EQ(engine_->presentation().textScale, 1.f);
}

// One reveal, frame by frame: when the next question's text shows, when the final
// answer takes presses again, how the right answer's highlight goes, how answer A's
// scale moves, and whether the streak sparks fly.
struct Reveal {
    int textFrame = -1, finalFrame = -1;
    int rises = 0;  // the highlight going from unlit to lit
    bool scaleInBetween = false;
    bool sparks = false;
};

TEST_F(AccessibilityTest, ReducedMotionStopsBlinkingFoldingAndSparksButKeepsTheRoundsTiming) {
    Start("PREF_REDUCED_MOTION", 0);
    ASSERT_TRUE(engine_->scenes().LoadNow("joc"));
    Frames(60);
    auto reveal = [&] {
        Reveal r;
        const std::string before = Text("labelEnunt");
        Tap("B");  // right
        Tap("SpriteRaspunsFinal");
        float lit = Get<eng::Sprite>("B2")->alpha;
        for (int frame = 0; frame < 60 * 5; ++frame) {
            Frames(1);
            if (r.textFrame < 0 && Text("labelEnunt") != before) r.textFrame = frame;
            if (r.finalFrame < 0 && Get<eng::Button>("SpriteRaspunsFinal")->isEnabled)
                r.finalFrame = frame;
            const float a = Get<eng::Sprite>("B2")->alpha;
            if (a > lit) ++r.rises;
            lit = a;
            const float scale = engine_->world().Find("A")->scale;
            r.scaleInBetween = r.scaleInBetween || (scale > 0.01f && scale < 0.99f);
            r.sparks =
                r.sparks || !Get<eng::ParticleBurst>("ParticleConsecutive")->particles().empty();
        }
        return r;
    };
    const Reveal normal = reveal();
    engine_->prefs().SetInt("PREF_REDUCED_MOTION", 1);
    quizdor::PrefUtils::ApplyPresentation(*engine_);
    const Reveal reduced = reveal();
    EXPECT_EQ(normal.rises, 3);
    EXPECT_TRUE(normal.scaleInBetween);
    EXPECT_TRUE(normal.sparks);
    EXPECT_EQ(reduced.rises, 0) << "lit once, steadily";
    EXPECT_FALSE(reduced.scaleInBetween) << "the answers go and come back without folding";
    EXPECT_FALSE(reduced.sparks);
    EXPECT_GT(normal.textFrame, 60);
    EXPECT_EQ(reduced.textFrame, normal.textFrame);
    EXPECT_EQ(reduced.finalFrame, normal.finalFrame);
}

}  // namespace
