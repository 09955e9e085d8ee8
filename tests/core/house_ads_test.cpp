/*
 * Plays rounds on a test engine and checks what the interstitial card does to them: while it is
 * up, input and game time stop, and once it is closed a cap measured in game time delays the next
 * one. Using a lifeline is what brings the card up, and later requests go straight through Ads.
 * The tests also cover how creatives are loaded and what happens when the card's scene is absent.
 * Files under the data root are changed before the engine starts, and the log is cleared before a
 * step whose message is checked.
 */
#include "core/house_ads.h"

#include "core/ads.h"
#include "engine/log.h"
#include "quiz/joc.h"
#include "tests/support/game_fixture.h"

#include <fstream>

namespace {

using quizdor::test::Bank;
using quizdor::test::Q;

class HouseAdsTest : public quizdor::test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        WriteCategory("Istorie", Bank({Q("i1", "B"), Q("i2", "B"), Q("i3", "B")}));
    }
    // The card is recognised by the name of its root object alone, so renaming that object breaks
    // every check built on this.
    bool CardUp() { return engine_->world().Find("Interstitial") != nullptr; }
    // Runs one frame that holds a single key press and no pointer events.
    void Key(quizdor::eng::Key k) {
        quizdor::eng::InputFrame f;
        f.keysDown.push_back(k);
        engine_->Frame(f);
    }
};

TEST_F(HouseAdsTest, ACardHoldsInputAndGameTimeUntilClosedThenWaitsOutTheCap) {
    StartEngine();
    Tap("joc");
    auto* round = Get<quizdor::joc>("Round");
    Tap("Sprite_fifty");  // a lifeline use asks for an interstitial
    ASSERT_TRUE(CardUp());
    const std::string question = Text("labelEnunt");
    // Taps, shortcut keys and game time all stop at the card.
    quizdor::eng::Rect r = engine_->world().Find("B")->WorldRect();
    // Down and up at the centre of B in one frame make a complete tap. The frame is kept because
    // the same tap is sent again after the card closes, to show that only the card was stopping
    // it.
    quizdor::eng::InputFrame press;
    press.pointers = {{quizdor::eng::PointerEvent::down, r.x + r.w / 2, r.y + r.h / 2, 0},
                      {quizdor::eng::PointerEvent::up, r.x + r.w / 2, r.y + r.h / 2, 0}};
    engine_->Frame(press);
    // "F" is the value selectat holds while no answer is chosen; the later tap that gets through
    // turns it into "B".
    EXPECT_EQ(round->selectat, "F");
    Key(quizdor::eng::Key::c);
    EXPECT_EQ(round->selectat, "F");
    // Compared for exact equality after five seconds of frames: a stopped clock adds nothing, not
    // even a rounding error.
    double t = engine_->clock().now();
    Seconds(5);
    EXPECT_EQ(engine_->clock().now(), t);
    // Enter presses the card's own close control.
    Key(quizdor::eng::Key::enter);
    EXPECT_FALSE(CardUp());
    // The clock moves only when a frame runs, so one is needed after closing before the time can
    // differ.
    Frames(1);
    EXPECT_GT(engine_->clock().now(), t);
    EXPECT_EQ(Text("labelEnunt"), question);
    engine_->Frame(press);  // the same press now reaches the answer
    EXPECT_EQ(round->selectat, "B");
    // Not ready again for 60 s of game time.
    quizdor::eng::log::ClearAll();
    quizdor::Ads::Instance(*engine_).ShowInterstitial();
    EXPECT_FALSE(CardUp());
    EXPECT_EQ(quizdor::eng::log::All().back(),
              "Interstitial ad not ready at the moment! Please try again later!");
    // One second over the 60 s cap, so the edge itself is not tested.
    Seconds(61);
    quizdor::Ads::Instance(*engine_).ShowInterstitial();
    EXPECT_TRUE(CardUp());
    // The back key closes the card instead of leaving the screen.
    Back();
    EXPECT_FALSE(CardUp());
    EXPECT_EQ(engine_->scenes().current(), "joc");
}

TEST_F(HouseAdsTest, CreativesAreReadFromTheAdsFolderAndBadOnesAreNamed) {
    // The title is a number where text is expected. The file has to be in place before StartEngine
    // for the service to meet it while loading.
    std::ofstream(dataRoot_ / "ads" / "zz-bad.json") << R"({"title": 3})";
    StartEngine();
    // The accessor returns the general service type, and the creatives belong to HouseAds. The
    // pointer cast gives null for another kind of service, and the assert below then ends the test
    // before it is used.
    auto* ads = dynamic_cast<quizdor::HouseAds*>(&quizdor::DefaultAdService(*engine_));
    ASSERT_NE(ads, nullptr);
    EXPECT_TRUE(ads->initialized());
    // The malformed file is not counted among the three.
    EXPECT_EQ(ads->creatives().size(), 3u);
    bool named = false;
    for (auto& l : quizdor::eng::log::All())
        named = named || l.find("zz-bad.json") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(HouseAdsTest, AMissingCardSceneIsNamedAndTheRoundGoesOn) {
    std::filesystem::remove(dataRoot_ / "scenes" / "reclama.json");
    StartEngine();
    Tap("joc");
    quizdor::eng::log::ClearAll();
    Tap("Sprite_fifty");
    EXPECT_FALSE(CardUp());
    bool named = false;
    for (auto& l : quizdor::eng::log::All()) named = named || l == "no scene named reclama";
    EXPECT_TRUE(named);
    // A card that fails to load must leave the clock running, or the round would freeze with
    // nothing on screen to close.
    const double t = engine_->clock().now();
    Frames(1);
    EXPECT_GT(engine_->clock().now(), t) << "game time was not stopped";
}

}  // namespace
