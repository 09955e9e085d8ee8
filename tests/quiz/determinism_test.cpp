// A seeded run replays: the same seed gives the same draws on every platform (the
// engine's sequence is fixed by the standard and the distributions are our own), so a
// scripted round replays to the same dumps.

#include "bank/categories.h"
#include "core/session_data.h"
#include "engine/headless/automation.h"
#include "engine/random.h"
#include "tests/support/game_fixture.h"

#include <sstream>

namespace {

using quizdor::test::Bank;
using quizdor::test::Q;

TEST(Random, ASeedDrawsTheSameNumbersEverywhere) {
    // Known-good draws for seed 1234; another standard library's distributions would
    // give others.
    quizdor::eng::SeedRng(1234);
    std::vector<int> draws;
    for (int i = 0; i < 8; ++i) draws.push_back(quizdor::eng::RandomRange(0, 100));
    EXPECT_EQ(draws, (std::vector<int>{19, 49, 62, 81, 43, 61, 78, 77}));
    struct Case {
        int a, b;
    };
    for (Case c : {Case{-5, 5}, Case{0, 1}, Case{7, 8}, Case{-2147483647, 2147483647}})
        for (int i = 0; i < 200; ++i) {
            int v = quizdor::eng::RandomRange(c.a, c.b);
            ASSERT_GE(v, c.a);
            ASSERT_LT(v, c.b);
        }
    EXPECT_EQ(quizdor::eng::RandomRange(3, 3), 3);
    EXPECT_EQ(quizdor::eng::RandomRange(4, 2), 4);
}

class DeterminismTest : public quizdor::test::GameTest {
  protected:
    void SetUp() override {
        GameTest::SetUp();
        for (const quizdor::Category& c : quizdor::kCategories) {
            std::vector<std::vector<std::string>> qs;
            for (int i = 0; i < 6; ++i)
                qs.push_back(Q(std::string(c.name) + std::to_string(i), i % 2 ? "B" : "CD"));
            WriteCategory(std::string(c.name), Bank(qs));
        }
    }
    // The dumps of a scripted round: lifelines, answers right and wrong, the countdown.
    std::string Replay(uint32_t seed) {
        engine_.reset();
        quizdor::eng::SeedRng(seed);
        StartEngine();
        auto script = quizdor::eng::ParseScript(R"(pref PREF_COUNTER_TIME int 1
scene joc
dump
tap Sprite_fifty
tap B
tap SpriteRaspunsFinal
wait 6
dump
tap Sprite_pass
wait 6
tap C
tap SpriteRaspunsFinal
wait 6
dump
wait 25
dump
)");
        std::ostringstream out;
        quizdor::eng::RunScript(*engine_,
                                std::get<std::vector<quizdor::eng::ScriptCommand>>(script), out);
        return out.str();
    }
};

TEST_F(DeterminismTest, AScriptedRoundWithASeedReplaysToTheSameDumps) {
    const std::string first = Replay(77);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(Replay(77), first);
    EXPECT_NE(Replay(78), first) << "the seed drives the draws";
}

}  // namespace
