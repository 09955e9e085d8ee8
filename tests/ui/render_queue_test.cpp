// The render-queue override: the object's renderer or its particle burst's renderer
// gets a private copy of its material; the shared material and other objects keep
// their queue; the copy goes with the component.

#include "engine/draw_list.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/widgets/particles.h"
#include "engine/widgets/sprite.h"
#include "tests/support/scene_fixture.h"
#include "ui/register.h"
#include "ui/set_render_queue.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quizdor::test {
namespace {

class RenderQueueTest : public SceneFixture {
  protected:
    void Load(const std::string& objects) {
        ui::Install(*engine_);
        Write("s", R"({"name": "s", "objects": [)" + objects + "]}");
        ASSERT_TRUE(engine_->scenes().LoadNow("s")) << eng::log::All().back();
        engine_->Frame({});
    }
    // The sprite names in draw order, with their queues.
    std::vector<std::pair<std::string, int>> Order() {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& c : eng::BuildDrawList(engine_->world()))
            out.emplace_back(c.kind == eng::DrawCommand::kGui ? "GUI" : c.sprite, c.renderQueue);
        return out;
    }
};

constexpr const char* kSprite =
    R"({"name": "%s", "rect": [0, 0, 10, 10], "sprite": {"sprite": "%s"}%s})";
std::string SpriteObject(const std::string& name, const std::string& extra = "") {
    char buf[256];
    std::snprintf(buf, sizeof buf, kSprite, name.c_str(), name.c_str(), extra.c_str());
    return buf;
}

TEST_F(RenderQueueTest, WithoutAnyRendererNothingHappens) {
    Load(R"({"name": "Empty", "rect": [0, 0, 10, 10], "setRenderQueue": {"renderQueue": 10}})");
    auto* s = Get<ui::SetRenderQueue>("Empty");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mMat, nullptr);
    engine_->world().Destroy(engine_->world().Find("Empty"));
    engine_->world().Collect();
    EXPECT_EQ(engine_->world().Find("Empty"), nullptr);
}

// Where nothing sets a queue, the world's order stands; a raised or lowered queue moves
// only its own object, and the GUI layer sits at its queue among them.
TEST_F(RenderQueueTest, DrawListIsOrderedStablyByQueue) {
    Load(SpriteObject("a") + "," +
         SpriteObject("b", R"(, "setRenderQueue": {"renderQueue": 1000})") + "," +
         SpriteObject("c") + "," +
         SpriteObject("d", R"(, "setRenderQueue": {"renderQueue": 4100})") + "," +
         SpriteObject("e"));
    using V = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(Order(), (V{{"b", 1000}, {"a", 3000}, {"c", 3000}, {"e", 3000}, {"d", 4100}}));
}

TEST_F(RenderQueueTest, OnlyTheOverriddenObjectOfASharedMaterialMoves) {
    Load(SpriteObject("a") + "," + SpriteObject("b"));
    auto shared = std::make_shared<eng::Material>(eng::Material{"glow", 2500});
    auto* a = Get<eng::Sprite>("a");
    auto* b = Get<eng::Sprite>("b");
    a->SetSharedMaterial(shared);
    b->SetSharedMaterial(shared);
    auto* q = engine_->world().Find("b")->Add<ui::SetRenderQueue>();
    q->renderQueue = 3500;
    engine_->Frame({});  // it starts before its first update
    ASSERT_NE(q->mMat, nullptr);
    EXPECT_EQ(q->mMat->name, "glow") << "a copy of the shared material";
    EXPECT_EQ(shared->renderQueue, 2500);
    EXPECT_EQ(b->sharedMaterial(), shared);
    EXPECT_EQ(b->material(), q->mMat);
    using V = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(Order(), (V{{"a", 2500}, {"b", 3500}}));
    // Applied once: a later change of the field does nothing.
    q->renderQueue = 1;
    engine_->Frame({});
    EXPECT_EQ(Order(), (V{{"a", 2500}, {"b", 3500}}));
}

// An object with a particle burst and no renderer of its own: the burst's renderer
// takes the copy, so its sparks draw above the GUI layer.
TEST_F(RenderQueueTest, ParticleBurstRendererWhenTheObjectHasNone) {
    Load(R"({"name": "Sparks", "rect": [0, 0, 100, 100], "particles": {"count": 3},
             "setRenderQueue": {"renderQueue": 4100}})");
    auto* p = Get<eng::ParticleBurst>("Sparks");
    auto* q = Get<ui::SetRenderQueue>("Sparks");
    ASSERT_NE(q->mMat, nullptr);
    EXPECT_EQ(p->renderer().material(), q->mMat);
    p->Play();
    auto list = eng::BuildDrawList(engine_->world());
    ASSERT_EQ(list.size(), 3u);
    for (const auto& c : list) EXPECT_EQ(c.renderQueue, 4100);
}

TEST_F(RenderQueueTest, DestroyingTheObjectReleasesTheCopy) {
    Load(SpriteObject("a", R"(, "setRenderQueue": {"renderQueue": 4100})") + "," +
         SpriteObject("b"));
    std::weak_ptr<eng::Material> copy = Get<ui::SetRenderQueue>("a")->mMat;
    ASSERT_FALSE(copy.expired());
    engine_->world().Destroy(engine_->world().Find("a"));
    EXPECT_TRUE(copy.expired());
    engine_->world().Collect();
    using V = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(Order(), (V{{"b", 3000}}));
}

TEST_F(RenderQueueTest, BadQueueFieldsAreRefusedWithTheirPlace) {
    ui::Install(*engine_);
    Write("bad", R"({"name": "bad", "objects": [{"name": "X", "rect": [0, 0, 1, 1],
                     "setRenderQueue": {"queue": 5}}]})");
    EXPECT_FALSE(engine_->scenes().LoadNow("bad"));
    EXPECT_NE(eng::log::All().back().find("'X'.setRenderQueue"), std::string::npos)
        << eng::log::All().back();
}

}  // namespace
}  // namespace quizdor::test
