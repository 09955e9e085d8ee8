#include "engine/widgets/tween.h"

#include "engine/world.h"

#include <gtest/gtest.h>

namespace {

struct TweenTest : ::testing::Test {
    quizdor::eng::World world;
    quizdor::eng::Object* o = world.CreateRoot("Popup");
    quizdor::eng::AlphaTween* t = o->Add<quizdor::eng::AlphaTween>();
    void Run(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) t->Animate(1.0 / 60);
    }
};

TEST_F(TweenTest, PlaysForwardReverseAndTogglesFromWhereItRests) {
    t->duration = 0.5f;
    t->SetFactor(0);
    t->Toggle();  // at rest hidden: a first toggle shows
    Run(0.6);
    EXPECT_FLOAT_EQ(o->alpha, 1);
    t->Toggle();
    Run(0.6);
    EXPECT_FLOAT_EQ(o->alpha, 0);
    t->PlayForward();
    Run(0.25);
    EXPECT_GT(o->alpha, 0.4f);
    EXPECT_LT(o->alpha, 1);
    t->ResetToBeginning();
    EXPECT_FLOAT_EQ(o->alpha, 0);
    t->PlayReverse();
    Run(0.1);
    EXPECT_FLOAT_EQ(o->alpha, 0) << "reverse from the start stays at the start";
}

TEST_F(TweenTest, APopupHidesByItselfAndShowsEveryMessageForAFullHold) {
    t->duration = 0.3f;
    t->holdThenReverse = 2;
    t->SetFactor(0);
    t->Toggle();  // first message
    Run(1.5);
    EXPECT_FLOAT_EQ(o->alpha, 1);
    t->Toggle();  // a second message while the first is showing
    Run(1.9);
    EXPECT_FLOAT_EQ(o->alpha, 1) << "shown a full hold for the second message";
    Run(0.5);
    EXPECT_FLOAT_EQ(o->alpha, 0) << "then out of the way";
    t->Toggle();  // the next message shows again
    Run(0.4);
    EXPECT_FLOAT_EQ(o->alpha, 1);
}

}  // namespace
