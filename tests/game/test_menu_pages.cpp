// Menu pages: the picture page's grid of thumbnails and its scroll range, and the scrolling panel
// under scripted touches (drags, flings and their limits, the bounds, the stored sample, drags
// forwarded by thumbnails) and under the mouse wheel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/asset_loaders.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_file.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "tests/game/menu_test_scene.h"

using menu_test::MenuRig;
using pw::Vec2;
using pw::Vec3;

namespace {

std::vector<std::string> Names(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(std::string("P").append(std::to_string(i)));
    return out;
}

// ---- the picture page ---------------------------------------------------------------------------

TEST(PicturePage, TwelveEntriesMakeAGridOfFiveColumnsFromThePageOrigin) {
    MenuRig rig;
    ScrollableThumbsList* page = rig.Page("Flowers", Names(12), {-6, 3, 0});
    pw::Ref<pw::SceneObject> stale = rig.world.CreateObject("Stale", page->Object());
    page->Object()->SetPosition({2, -1, 0});  // the page starts away from its open place
    rig.Frame();

    EXPECT_EQ(stale.get(), nullptr) << "the page's old children go";
    ASSERT_EQ(page->Object()->ChildCount(), 12u);
    EXPECT_NEAR(page->hidePosition.x, 2.f, 1e-5f);
    EXPECT_NEAR(page->hidePosition.y, -1.f, 1e-5f);
    EXPECT_EQ(page->Object()->Position(), Vec3(-6, 3, 0));
    struct Cell {
        int i;
        Vec3 local;
    } cells[] = {{0, {1.6f, -0.85f, -0.01f}},
                 {4, {14.4f, -0.85f, -0.01f}},
                 {5, {1.6f, -2.55f, -0.01f}},
                 {11, {4.8f, -4.25f, -0.01f}}};
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.i);
        pw::SceneObject* t = page->Object()->Child(static_cast<size_t>(c.i));
        EXPECT_NEAR(t->LocalPosition().x, c.local.x, 1e-5f);
        EXPECT_NEAR(t->LocalPosition().y, c.local.y, 1e-5f);
        EXPECT_FLOAT_EQ(t->LocalPosition().z, c.local.z);
        EXPECT_EQ(t->Layer(), 8);
        // Filled from its entry; the template's picture component is the copy's own.
        const std::string name = std::string("P").append(std::to_string(c.i));
        EXPECT_EQ(t->Name(), name);
        Thumb* thumb = t->GetComponent<Thumb>();
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->spriteImage.get(), t->GetComponent<pw::SpriteRenderer>());
        EXPECT_EQ(thumb->spriteImage->sprite->name, name);
        EXPECT_EQ(thumb->resource, std::string("res/").append(name));
        EXPECT_EQ(thumb->title, std::string("Title ").append(name));
    }
    EXPECT_EQ(page->scrollablePanel.get(), page->GetComponent<ScrollablePanel>());
}

TEST(PicturePage, ScrollsJustFarEnoughForTheLastRowToReachTheBottomOfTheView) {
    // The view's bottom edge is at y = -5; the page opens at y = 3.
    struct Case {
        int entries;
        float maxPosition;
    } cases[] = {{0, 3.f}, {12, 3.f}, {32, 7.9f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        MenuRig rig;
        ScrollableThumbsList* page = rig.Page("Space", Names(c.entries), {-6, 3, 0});
        rig.Frame();
        const ScrollablePanel* panel = page->scrollablePanel.get();
        EXPECT_EQ(page->Object()->ChildCount(), size_t(c.entries));
        EXPECT_FLOAT_EQ(panel->minPosition, 3.f);
        EXPECT_NEAR(panel->maxPosition, c.maxPosition, 1e-5f);
    }
    // Ten entries fill two rows, eleven need a third: against a view ending at y = -1 the page
    // must scroll past the bottom of two rows or of three.
    ScrollableThumbsList list;
    EXPECT_EQ(ScrollableThumbsList::Rows(10), 2);
    EXPECT_EQ(ScrollableThumbsList::Rows(11), 3);
    list.thumbInfos.resize(10);
    EXPECT_NEAR(list.MaxScroll(3, -1), 3.4f, 1e-5f);
    list.thumbInfos.resize(11);
    EXPECT_NEAR(list.MaxScroll(3, -1), 5.1f, 1e-5f);
}

TEST(PicturePage, SceneFilesWriteTheCatalogueByName) {
    MenuRig rig;
    pw::AssetDatabase db;
    pw::RegisterAssetLoaders(db);
    db.Put<pw::Sprite>("thumbs.json#Comet", MenuRig::PictureSprite("Comet"));
    pw::SceneFileOptions options;
    options.assets = &db;
    std::string error;
    auto scene = pw::LoadSceneFromText(R"({
      "templates": [{"id": "thumb", "components": [{"type": "Thumb", "clickSound": null}]}],
      "objects": [{"name": "Space", "components": [
        {"type": "ScrollableThumbsList", "thumbTemplate": {"ref": "thumb"},
         "startPosition": [1, 2, 0], "thumbWidth": 3.5, "thumbHight": 2.5,
         "thumbInfos": [{"ResourcePath": "r", "spriteThumb": "thumbs.json#Comet", "Title": "T"}]},
        {"type": "ScrollablePanel", "minPosition": -1, "maxPosition": 4}]}]})",
                                       "page.json", error, options);
    ASSERT_NE(scene, nullptr) << error;
    const auto* list = scene->Root(0)->GetComponent<ScrollableThumbsList>();
    ASSERT_EQ(list->thumbInfos.size(), 1u);
    EXPECT_EQ(list->thumbInfos[0].spriteThumb->name, "Comet");
    EXPECT_EQ(list->thumbInfos[0].Title, "T");
    EXPECT_EQ(list->thumbTemplate.get(), scene->Template(0)->GetComponent<Thumb>());
    EXPECT_EQ(list->startPosition, Vec3(1, 2, 0));
    EXPECT_EQ(list->thumbHight, 2.5f);
    EXPECT_EQ(scene->Root(0)->GetComponent<ScrollablePanel>()->maxPosition, 4.f);

    options.log_errors = false;
    auto bad = pw::LoadSceneFromText(R"({"objects": [{"components": [
        {"type": "ScrollableThumbsList", "thumbInfos": [{"title": "lower case"}]}]}]})",
                                     "bad.json", error, options);
    EXPECT_EQ(bad, nullptr);
    EXPECT_NE(error.find("title"), std::string::npos) << error;
}

// ---- the scrolling panel ------------------------------------------------------------------------

class ScrollPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        panel = rig.CategoriesPage();
        panel->minPosition = -2;
        panel->maxPosition = 3;
        body = panel->GetComponent<pw::RigidBody2D>();
        rig.Frame();  // set-up
    }
    float Y() const { return panel->Object()->Position().y; }

    MenuRig rig;
    ScrollablePanel* panel = nullptr;
    pw::RigidBody2D* body = nullptr;
};

TEST_F(ScrollPanel, SetUpFindsItsPartsAndSwitchesOffPageCollisions) {
    EXPECT_EQ(panel->rb.get(), body);
    EXPECT_EQ(panel->collider2d.get(), panel->GetComponent<pw::BoxCollider2D>());
    pw::Physics2D* physics = pw::Physics2D::Get();
    EXPECT_TRUE(physics->GetIgnoreLayerCollision(0, 8));
    EXPECT_TRUE(physics->GetIgnoreLayerCollision(8, 8));
    EXPECT_FALSE(physics->GetIgnoreLayerCollision(0, 0)) << "unlike the tray's";
}

TEST_F(ScrollPanel, FlingRule) {
    struct Case {
        const char* what;
        float frame;
        int frames;
        float dy;
        float force;  // 0: no fling
    } cases[] = {
        {"0.02 s is too quick", 0.02f, 1, 3.f, 0.f},
        {"0.5 units is too short", 0.25f, 1, 0.5f, 0.f},
        {"3 units over 2 s", 0.25f, 8, 3.f, 12.f},
        {"3 units over 0.25 s", 0.25f, 1, 3.f, 96.f},
        {"downwards", 0.25f, 1, -3.f, -96.f},
        {"no upper limit on the time", 0.25f, 40, 3.f, 0.3f * 8.f},
    };
    for (const Case& c : cases) {
        panel->mousePos = {1, 0.25f, 0};
        panel->OnStartDrag();
        const float start = static_cast<float>(rig.world.Time());
        for (int i = 0; i < c.frames; ++i) rig.world.Frame(c.frame);
        EXPECT_FLOAT_EQ(static_cast<float>(rig.world.Time()) - start, c.frame * c.frames);
        panel->mousePos = {1.75f, 0.25f + c.dy, 0};
        panel->OnEndDrag(-55.f);  // the caller's delta only let it in
        EXPECT_NEAR(panel->force, c.force, 1e-3f * std::max(1.f, std::fabs(c.force))) << c.what;
        EXPECT_EQ(panel->dragEndPosition, Vec2(1.75f, 0.25f + c.dy)) << c.what;
    }
}

TEST_F(ScrollPanel, ADragScrollsWithTheFingerWithinItsBoundsAndAStrokeFlings) {
    const Vec2 a{0, 0};
    body->SetVelocity({0, 5});
    panel->dragStartPosition = panel->dragEndPosition = {9, 9};  // an old stroke's
    rig.Down(1, a, 0.02f);
    EXPECT_TRUE(panel->dragging);
    EXPECT_EQ(panel->dragStartPosition, a);
    EXPECT_EQ(panel->dragEndPosition, a) << "a press also starts the stroke's end afresh";
    EXPECT_EQ(body->Velocity(), Vec2(0, 0)) << "a press stops a sliding page";
    const float y0 = Y();  // where the slide had taken it before the press
    rig.Move(1, {0, 0.5f}, 0.02f);
    EXPECT_FLOAT_EQ(Y(), y0 + 0.5f);
    // 70 degrees from vertical does not scroll; 45 degrees does, by the vertical part.
    rig.Move(1, {0.47f, 0.671f}, 0.02f);
    EXPECT_FLOAT_EQ(Y(), y0 + 0.5f);
    rig.Move(1, {0.97f, 1.171f}, 0.02f);
    EXPECT_NEAR(Y(), y0 + 1.0f, 1e-4f);
    // Held still, then lifted without motion: no scroll, no fling.
    rig.Hold(1, 1, 0.02f);
    rig.Up(1, 0.02f);
    EXPECT_FALSE(panel->dragging);
    EXPECT_EQ(panel->force, 0.f);
    EXPECT_NEAR(Y(), y0 + 1.0f, 1e-4f);

    // Up past the top bound: the page stops there while the finger goes on.
    rig.Down(1, {0, 0}, 0.02f);
    rig.Move(1, {0, 4}, 0.02f);
    EXPECT_FLOAT_EQ(Y(), 3.f);

    // A quick stroke down, lifted in motion, flings; the fling never takes the page out of its
    // bounds at the end of a frame, though the body keeps pressing against the bound.
    rig.Move(1, {0, 3.5f}, 0.02f);
    rig.Move(1, {0, -4}, 0.02f);
    EXPECT_FLOAT_EQ(Y(), -2.f);
    rig.Move(1, {0, -4.5f}, 0.02f);
    rig.Frame(
        {{1, rig.Px({0, -5.f}), rig.Px({0, -5.f}) - rig.Px({0, -4.5f}), pw::TouchPhase::Ended}},
        0.02f);
    EXPECT_LT(panel->force, 0.f);
    for (int i = 0; i < 20; ++i) {
        rig.Frame({}, 0.02f);
        EXPECT_GE(Y(), -2.f);
        EXPECT_LE(Y(), 3.f);
    }
    EXPECT_FLOAT_EQ(Y(), -2.f);
    EXPECT_LT(body->Velocity().y, 0.f) << "the bound does not take the body's speed";
}

TEST_F(ScrollPanel, APhysicsStepSpendsTheFlingOnce) {
    panel->force = 10;
    rig.Frame({}, 0.05f);  // two physics steps
    EXPECT_EQ(panel->force, 0.f);
    EXPECT_NEAR(body->Velocity().y, 10 * 0.02f, 1e-4f);
}

TEST_F(ScrollPanel, TheStoredSampleOutlivesItsDragAndAZeroMotionNeverFlings) {
    rig.Down(2, {0, 0});
    const float pressTime = static_cast<float>(rig.world.Time());
    rig.Up(2);
    // The same finger later goes down beside the page (on the camera's side of the button): its
    // lift is the page's release again, measured from the old drag start.
    pw::SceneObject* elsewhere = rig.world.CreateObject("Elsewhere");
    elsewhere->SetPosition({5, 0, -2});
    elsewhere->AddComponent<pw::SpriteRenderer>()->sortOrder = 90;
    elsewhere->AddComponent<pw::BoxCollider2D>()->size = {2, 2};
    rig.Frame();
    rig.Down(2, {5, -1});
    rig.Move(2, {5, 0.5f});
    EXPECT_EQ(Y(), 0.f);
    rig.Frame({{2, rig.Px({5, 1}), rig.Px({5, 1}) - rig.Px({5, 0.5f}), pw::TouchPhase::Ended}});
    const float now = static_cast<float>(rig.world.Time());
    EXPECT_FLOAT_EQ(panel->dragStartTime, pressTime);
    EXPECT_NEAR(panel->force, 1.f / (now - pressTime) * 8.f, 0.05f);

    // A lift with no motion in its frame leaves the fling alone.
    panel->force = 0;
    rig.Down(2, {5, 0});
    rig.Up(2);
    EXPECT_EQ(panel->force, 0.f);
}

TEST(PanelThroughThumbnails, AVerticalDragOnAThumbnailScrollsThePageAndOpensNothing) {
    MenuRig rig;
    ScrollableThumbsList* page = rig.Page("Places", Names(12), {-6, 3, 0});
    rig.Frame();
    ScrollablePanel* panel = page->scrollablePanel.get();
    panel->maxPosition = 10;
    rig.Frame();
    Thumb* first = page->Object()->Child(0)->GetComponent<Thumb>();
    const Vec2 on = first->Object()->Position().xy();
    rig.Down(1, on);
    EXPECT_TRUE(first->dragging);
    EXPECT_FALSE(panel->dragging) << "the thumbnail, drawn on top, took the press";
    rig.Move(1, on + Vec2{0, 0.5f});
    rig.Move(1, on + Vec2{0, 1.0f});
    EXPECT_FLOAT_EQ(page->Object()->Position().y, 4.f);
    rig.Up(1);
    rig.Frames(8);
    EXPECT_EQ(rig.Clicks(), 0u);
    EXPECT_FALSE(Thumb::Clicked());
    EXPECT_TRUE(rig.requested.empty());
}

// ---- the mouse wheel ----------------------------------------------------------------------------

TEST(Wheel, ScrollsThePageUnderThePointerAsADragOfTheSameDistance) {
    MenuRig rig;
    ScrollableThumbsList* page = rig.Page("Animals", Names(12), {-6, 3, 0});
    pw::SceneObject* other = rig.world.CreateObject("Beside");
    other->SetPosition({5, -4, -3});
    other->AddComponent<pw::SpriteRenderer>()->sortOrder = 99;
    other->AddComponent<pw::BoxCollider2D>()->size = {2, 2};
    rig.Frame();
    ScrollablePanel* panel = page->scrollablePanel.get();
    panel->maxPosition = 10;
    pw::RigidBody2D* body = panel->rb.get();
    auto wheel = [&](float pixels, Vec2 at) {
        rig.input->PushScriptedWheel(pixels, rig.Px(at));
        rig.Frame();
    };
    // Over a thumbnail of the page: 32 pixels are half a unit at 64 pixels per unit.
    wheel(32, page->Object()->Child(0)->Position().xy());
    EXPECT_FLOAT_EQ(page->Object()->Position().y, 3.5f);
    // Over the page between its thumbnails, downwards, and beyond the bound.
    wheel(-16, {-2.8f, 2.65f});
    EXPECT_FLOAT_EQ(page->Object()->Position().y, 3.25f);
    wheel(-640, {-2.8f, 2.65f});
    EXPECT_FLOAT_EQ(page->Object()->Position().y, 3.f);
    // A sliding page stops under the wheel as under a finger.
    body->SetVelocity({0, 3});
    wheel(16, {-2.8f, 2.65f});
    EXPECT_EQ(body->Velocity(), Vec2(0, 0));
    // Over something else the page stays.
    const float y = page->Object()->Position().y;
    wheel(64, {5, -4});
    EXPECT_FLOAT_EQ(page->Object()->Position().y, y);
}

TEST(Wheel, ScrollsTheTrayOverItselfOrOverAPieceInIt) {
    MenuRig rig;
    pw::SceneObject* trayObject = rig.world.CreateObject("Tray");
    trayObject->SetLayer(8);
    trayObject->SetPosition({4, 0, 0});
    auto* tray = trayObject->AddComponent<PuzzleTilesSlider>();
    trayObject->AddComponent<pw::BoxCollider2D>()->size = {2, 30};
    auto* body = trayObject->AddComponent<pw::RigidBody2D>();
    body->gravityScale = 0;
    body->linearDrag = 0;
    for (int i = 0; i < 4; ++i) {
        pw::SceneObject* o = rig.world.CreateObject("Piece");
        o->AddComponent<pw::SpriteRenderer>()->sortOrder = 5;
        o->AddComponent<pw::BoxCollider2D>()->size = {1, 1};
        tray->tilesList.push_back(o->AddComponent<PuzzleTile>());
    }
    rig.Frame();
    tray->ArrangeTiles();  // places 2 apart; the column may scroll within [-3.2, 3.2]
    rig.Frame();
    tray->tilesList[1]->slider = tray;
    const Vec2 piece = tray->tilesList[1]->Object()->Position().xy();
    rig.input->PushScriptedWheel(32, rig.Px(piece));
    rig.Frame();
    EXPECT_FLOAT_EQ(trayObject->Position().y, 0.5f);
    rig.input->PushScriptedWheel(-64, rig.Px({4.5f, 6}));
    rig.Frame();
    EXPECT_FLOAT_EQ(trayObject->Position().y, -0.5f);
    rig.input->PushScriptedWheel(64, rig.Px({0, 0}));
    rig.Frame();
    EXPECT_FLOAT_EQ(trayObject->Position().y, -0.5f) << "the wheel beside the tray";
}

}  // namespace
