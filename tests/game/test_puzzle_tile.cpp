// The puzzle piece under the player's finger, driven by scripted touches through the engine's
// input system and the game's pointer layer: taking a piece out of the tray, dragging, tapping,
// dropping, returning to the tray, and the piece's passive queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/game/board_test_scene.h"

using board_test::BoardScene;
using board_test::SceneOptions;
using pw::Vec2;
using pw::Vec3;

namespace {

bool Near(Vec3 a, Vec3 b, float eps = 1e-3f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}
// x and y only: a handled piece's depth belongs to the layering.
bool NearXY(Vec3 a, Vec3 b, float eps = 1e-3f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps;
}

Vec3 Pos(const PuzzleTile* t) {
    return t->Object()->Position();
}

int Count(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
}

// A play scene with a tray; pieces go on the board only when a test puts them there.
class TileHandling : public ::testing::Test {
  protected:
    void SetUp() override { Make(); }
    void Make(float frame = BoardScene::kFrame) {
        scene.reset();
        SceneOptions o;
        o.withTray = true;
        o.withPicture = false;
        scene = std::make_unique<BoardScene>(o);
        scene->Build();
        scene->Frame(frame);
        s = scene.get();
        b = s->board;
        dt = frame;
    }
    // Runs a gesture frame by frame (in world points) and then `after` empty frames.
    void Play(const pw::TouchScript& script, int after = 1) {
        s->input->SetScript(script.Frames());
        s->Frames(static_cast<int>(script.Frames().size()) + after, dt);
    }
    Vec2 Screen(Vec3 worldPoint) const { return s->ToScreen(worldPoint); }
    std::vector<std::string> HandlingSounds() const { return BoardScene::ClipNames(s->boardAus); }

    std::unique_ptr<BoardScene> scene;
    BoardScene* s = nullptr;
    PuzzleTilesBoard* b = nullptr;
    float dt = BoardScene::kFrame;
};

}  // namespace

// ---- passive queries --------------------------------------------------------------------------

TEST_F(TileHandling, CentreQueriesAgreeWhateverTheTurn) {
    PuzzleTile* t = s->At(1, 1);
    s->Place(t, {3, 3, 0});
    for (float angle : {0.f, 90.f, 180.f, 270.f}) {
        t->Object()->SetRotation(pw::Quat::AngleZ(angle));
        t->SetPositionFromCenter({7.5f, -2.25f, 0.5f});
        EXPECT_TRUE(Near(t->RotationCenter(), {7.5f, -2.25f, 0.5f})) << angle;
        EXPECT_TRUE(Near(t->RotationCenterOffset(), t->RotationCenter() - Pos(t))) << angle;
    }
    // The shape reaches 0.5 left of and below the pivot and 2.5 right of and above it.
    t->Object()->SetRotation(pw::Quat::Identity());
    t->Object()->SetPosition({3, 3, 0});
    EXPECT_TRUE(Near(t->RotationCenterOffset(), {1, 1, 0}));
}

TEST_F(TileHandling, ReEnablingLeavesEveryBlock) {
    PuzzleTile* t = s->At(0, 0);
    t->BlockIndex = 4;
    t->Object()->SetActive(false);
    t->Object()->SetActive(true);
    EXPECT_EQ(t->BlockIndex, -1);
    EXPECT_EQ(t->spriteRenderer.get(), t->GetComponent<pw::SpriteRenderer>());
}

TEST_F(TileHandling, PartnersAreFoundAtSetUp) {
    for (PuzzleTile* t : s->grid) {
        EXPECT_EQ(t->board.get(), b);
        EXPECT_EQ(t->slider.get(), s->tray);
        EXPECT_EQ(t->collider2d.get(), t->GetComponent<pw::Collider2D>());
    }
}

// ---- taps and drops on the board --------------------------------------------------------------

TEST_F(TileHandling, QuickReleaseTurnsALoosePieceLongerOneDropsIt) {
    struct Case {
        int holdFrames;  // frames between the press and the release frame
        float move;      // how far the finger travels meanwhile
        bool tap;
    } cases[] = {
        {4, 0.f, true},   // 0.10 s
        {4, 0.6f, true},  // a tap even though the finger moved
        {5, 0.f, true},   // 0.12 s
        {7, 0.f, false},  // 0.16 s
        {20, 0.6f, false},
    };
    for (const Case& c : cases) {
        Make();
        PuzzleTile* t = s->At(1, 0);
        s->Place(t, {2.1f, 0.1f, 0});
        const Vec3 press{3.1f, 1.1f, 0};  // the piece's centre
        pw::TouchScript g;
        g.Press(0, Screen(press));
        if (c.move > 0)
            g.MoveTo(0, Screen(press + Vec3(c.move, 0, 0)), c.holdFrames);
        else
            g.Hold(0, c.holdFrames);
        g.Release(0);
        Play(g);
        const std::string label =
            std::to_string(c.holdFrames) + " frames, moved " + std::to_string(c.move);
        EXPECT_EQ(t->Object()->AngleZ(), c.tap ? 270.f : 0.f) << label;
        EXPECT_EQ(Count(HandlingSounds(), "rotate"), c.tap ? 1 : 0) << label;
        EXPECT_EQ(Count(HandlingSounds(), "put"), c.tap ? 0 : 1) << label;
        EXPECT_FALSE(t->dragging) << label;
        EXPECT_FALSE(t->AttachedToSlider) << label;
        // Snapped either way: a turned piece's pivot lands on the corner its turn puts it on
        // (turned clockwise about its centre, the pivot of cell (1, 0) is its top-left corner).
        const Vec3 expected = c.tap ? Vec3(2, 2, 0) : Vec3(2, 0, 0);
        EXPECT_TRUE(NearXY(Pos(t), expected)) << label << ": " << Pos(t).x << "," << Pos(t).y;
    }
}

TEST_F(TileHandling, PutSoundAtTheTapLimitNeedsAMove) {
    // With frame times exact in binary a release can fall exactly on the tap limit: no tap, and
    // the drop sounds only if the finger travelled.
    for (float move : {0.f, 0.01f, 0.5f}) {
        Make(0.0625f);
        PuzzleTile* t = s->At(0, 1);
        s->Place(t, {0, 2, 0});
        t->doubleClickDuration = 0.125f;
        const Vec3 press{1, 3, 0};
        pw::TouchScript g;
        g.Press(0, Screen(press));
        g.MoveTo(0, Screen(press + Vec3(move, 0, 0)), 1);
        g.Release(0);
        Play(g);
        EXPECT_EQ(t->Object()->AngleZ(), 0.f) << move;
        EXPECT_EQ(Count(HandlingSounds(), "put"), move > 0.02f ? 1 : 0) << move;
    }
}

TEST_F(TileHandling, FourTapsTurnALoosePieceFullCircle) {
    PuzzleTile* t = s->At(1, 1);
    s->Place(t, {2, 2, 0});
    const Vec3 centre = t->RotationCenter();
    const float expected[4] = {270, 180, 90, 0};
    for (int k = 0; k < 4; ++k) {
        pw::TouchScript g;
        g.Tap(0, Screen(centre));
        Play(g, 2);
        EXPECT_EQ(t->Object()->AngleZ(), expected[k]) << k;
        EXPECT_TRUE(NearXY(t->RotationCenter(), centre)) << k;
    }
    EXPECT_EQ(Count(HandlingSounds(), "rotate"), 4);
    EXPECT_TRUE(NearXY(Pos(t), {2, 2, 0}));
}

TEST_F(TileHandling, TapOnABlockOnlyRightsIt) {
    PuzzleTile* a = s->At(0, 0);
    PuzzleTile* c = s->At(1, 0);
    s->Place(a, {0, 0, 0});
    s->Place(c, {2, 0, 0});
    a->BlockIndex = c->BlockIndex = 1;
    b->blockCounter = 1;
    b->RotateTile(a, 90);
    const Vec3 press = c->RotationCenter();
    pw::TouchScript g;
    g.Tap(0, Screen(press));
    Play(g, 2);
    EXPECT_EQ(a->Object()->AngleZ(), 0.f);
    EXPECT_EQ(c->Object()->AngleZ(), 0.f);
    EXPECT_EQ(Count(HandlingSounds(), "rotate"), 0);
    EXPECT_TRUE(Near(Pos(c) - Pos(a), {2, 0, 0}));
    // Righted about the pair's centre and put back on cells.
    for (PuzzleTile* t : {a, c}) {
        const Vec3 p = Pos(t);
        EXPECT_NEAR(p.x / 2.f, std::round(p.x / 2.f), 1e-4f);
        EXPECT_NEAR(p.y / 2.f, std::round(p.y / 2.f), 1e-4f);
    }
}

TEST_F(TileHandling, ADroppedTurnedBlockIsRightedAfterItsSnap) {
    // A pair turned by 90 degrees is snapped and weld-tested as it lies, and only then turned
    // upright about its centre, so it ends upright but off the cells until its next release.
    PuzzleTile* a = s->At(0, 0);
    PuzzleTile* c = s->At(1, 0);
    s->Place(a, {0, 0, 0});
    s->Place(c, {2, 0, 0});
    a->BlockIndex = c->BlockIndex = 1;
    b->blockCounter = 1;
    b->RotateTile(a, 90);  // about (2, 1): pivots now at (3, -1) and (3, 1)
    ASSERT_TRUE(NearXY(Pos(c), {3, 1, 0}));
    pw::TouchScript g;
    g.Press(0, Screen(c->RotationCenter()));
    g.Hold(0, 10);
    g.Release(0);
    Play(g);
    // Snap: c's pivot (3, 1) is equally near four turned corners; the first, (2, 0), wins and
    // moves the pair by (-1, -1). Righting about the new centre (1, 0) then gives these pivots.
    EXPECT_EQ(a->Object()->AngleZ(), 0.f);
    EXPECT_EQ(c->Object()->AngleZ(), 0.f);
    EXPECT_TRUE(NearXY(Pos(a), {-1, -1, 0})) << Pos(a).x << "," << Pos(a).y;
    EXPECT_TRUE(NearXY(Pos(c), {1, -1, 0})) << Pos(c).x << "," << Pos(c).y;
    EXPECT_EQ(Count(HandlingSounds(), "put"), 1);
}

TEST_F(TileHandling, DragMovesTheBlockAndDropWeldsIt) {
    PuzzleTile* a = s->At(0, 0);
    PuzzleTile* c = s->At(1, 0);
    PuzzleTile* home = s->At(0, 1);
    s->Place(a, {6, 6, 0});
    s->Place(c, {8, 6, 0});
    s->Place(home, {0, 2, 0});
    a->BlockIndex = c->BlockIndex = 1;
    b->blockCounter = 1;
    // Carry the pair by its right piece to just below (0, 1).
    const Vec3 grab = c->RotationCenter();
    pw::TouchScript g;
    g.Press(0, Screen(grab));
    g.MoveTo(0, Screen(grab + Vec3(-6.15f, -5.9f, 0)), 12);
    g.Release(0);
    Play(g);
    EXPECT_TRUE(NearXY(Pos(a), {0, 0, 0}));
    EXPECT_TRUE(NearXY(Pos(c), {2, 0, 0}));
    EXPECT_EQ(home->BlockIndex, a->BlockIndex);
    EXPECT_EQ(c->BlockIndex, a->BlockIndex);
    EXPECT_EQ(BoardScene::ClipNames(s->boardAus2), std::vector<std::string>{"weld1"});
}

// ---- sounds of handling -----------------------------------------------------------------------

TEST_F(TileHandling, TakeSoundOncePerPressAfterTheFingerMoved) {
    PuzzleTile* t = s->At(2, 1);
    s->Place(t, {4, 2, 0});
    const Vec3 press{5, 3, 0};
    // A press that barely moves: no take sound.
    {
        pw::TouchScript g;
        g.Press(0, Screen(press));
        g.MoveTo(0, Screen(press + Vec3(0.004f, 0, 0)), 3);
        g.Hold(0, 10);
        g.Release(0);
        Play(g);
    }
    EXPECT_EQ(Count(HandlingSounds(), "take"), 0);
    // A long drag with stops: one take sound, before the put.
    {
        pw::TouchScript g;
        g.Press(0, Screen(press));
        g.MoveTo(0, Screen(press + Vec3(1, 0, 0)), 5);
        g.Hold(0, 3);
        g.MoveTo(0, Screen(press + Vec3(2, 1, 0)), 5);
        g.MoveTo(0, Screen(press + Vec3(0, 0, 0)), 5);
        g.Release(0);
        Play(g);
    }
    auto sounds = HandlingSounds();
    EXPECT_EQ(Count(sounds, "take"), 1);
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(sounds.back(), "put");
    // The next press may take again.
    {
        pw::TouchScript g;
        g.Press(0, Screen(press));
        g.MoveTo(0, Screen(press + Vec3(0.5f, 0, 0)), 4);
        g.Release(0);
        Play(g);
    }
    EXPECT_EQ(Count(HandlingSounds(), "take"), 2);
}

// ---- the tray ---------------------------------------------------------------------------------

TEST_F(TileHandling, APiecePulledLeftLeavesTheTrayPastOneUnit) {
    PuzzleTile* t = s->tray->tilesList[3];  // the middle place, level with the tray
    const Vec3 centre = t->RotationCenter();
    const Vec3 pivotAtPress = Pos(t);
    auto finger = [&](Vec3 w, pw::TouchPhase phase) { return pw::Touch{0, Screen(w), {}, phase}; };
    s->input->SetScript({{finger(centre, pw::TouchPhase::Began)}});
    s->Frame();
    // Straight left in steps of 0.3; the tray's x is 16.
    float x = centre.x;
    for (int step = 0; step < 8 && t->AttachedToSlider; ++step) {
        x -= 0.3f;
        s->input->SetScript({{finger({x, centre.y, 0}, pw::TouchPhase::Moved)}});
        s->Frame();
        EXPECT_EQ(t->AttachedToSlider, x > 15.f) << x;
        EXPECT_EQ(std::count(s->tray->tilesList.begin(), s->tray->tilesList.end(), t),
                  x > 15.f ? 1 : 0);
    }
    EXPECT_NEAR(x, 14.8f, 1e-4f);
    // It jumps under the finger with its grab offset, full size, above everything.
    EXPECT_TRUE(NearXY(Pos(t), {x - centre.x + pivotAtPress.x, pivotAtPress.y, 0}));
    EXPECT_FLOAT_EQ(t->Object()->LocalScale().x, s->tray->DetachedTileScale);
    EXPECT_EQ(t->GetComponent<pw::SpriteRenderer>()->sortOrder, 25);
    EXPECT_EQ(t->BlockIndex, -1);
    EXPECT_EQ(Count(HandlingSounds(), "take"), 0);  // the tray plays its own
}

TEST_F(TileHandling, QuickTapInTheTrayTurnsNothing) {
    PuzzleTile* t = s->tray->tilesList[2];
    pw::TouchScript g;
    g.Tap(0, Screen(t->RotationCenter()));
    Play(g, 2);
    EXPECT_TRUE(t->AttachedToSlider);
    EXPECT_EQ(t->Object()->AngleZ(), 0.f);
    EXPECT_TRUE(HandlingSounds().empty());
    EXPECT_EQ(s->tray->tilesList.size(), 6u);
}

TEST_F(TileHandling, SmallBlocksGoBackToTheTrayLargeOnesStay) {
    struct Case {
        int blockSize;
        bool back;
    } cases[] = {{1, true}, {2, true}, {3, false}};
    for (const Case& c : cases) {
        Make();
        std::vector<PuzzleTile*> block;
        for (int k = 0; k < c.blockSize; ++k) {
            PuzzleTile* t = s->At(k, 0);
            s->Place(t, s->Home(k, 0));
            if (c.blockSize > 1) t->BlockIndex = 1;
            block.push_back(t);
        }
        b->blockCounter = 1;
        const size_t inTray = s->tray->tilesList.size();
        PuzzleTile* grabbed = block.front();
        const Vec3 grab = grabbed->RotationCenter();
        pw::TouchScript g;
        g.Press(0, Screen(grab));
        g.MoveTo(0, Screen({15.2f, grab.y, 0}), 10);  // right of the edge at 14.5
        g.Release(0);
        Play(g);
        for (PuzzleTile* t : block) {
            EXPECT_EQ(t->AttachedToSlider, c.back) << c.blockSize;
            if (c.back) {
                EXPECT_EQ(t->BlockIndex, -1) << c.blockSize;
            } else {
                EXPECT_EQ(t->BlockIndex, 1) << c.blockSize;
            }
        }
        EXPECT_EQ(s->tray->tilesList.size(), inTray + (c.back ? block.size() : 0)) << c.blockSize;
        if (!c.back) {
            // Dropped on the board instead: snapped to the nearest cells, the right edge.
            EXPECT_TRUE(NearXY(Pos(block.front()), {4, 0, 0})) << Pos(block.front()).x;
            EXPECT_TRUE(NearXY(Pos(block.back()), {8, 0, 0})) << Pos(block.back()).x;
            EXPECT_EQ(Count(HandlingSounds(), "put"), 1);
        }
    }
}

// ---- shadow -----------------------------------------------------------------------------------

TEST_F(TileHandling, ShadowLiesFartherWhileTheBlockIsCarried) {
    PuzzleTile* a = s->At(0, 1);
    PuzzleTile* c = s->At(1, 1);
    s->Place(a, {0, 2, 0});
    s->Place(c, {2, 2, 0});
    a->BlockIndex = c->BlockIndex = 1;
    b->blockCounter = 1;
    auto offsetOf = [](const PuzzleTile* t) {
        const Vec3 d = t->shadow->Object()->Position() - Pos(t);
        return Vec3{d.x, d.y, 0};
    };
    s->Frame();
    EXPECT_TRUE(Near(offsetOf(a), {-0.05f, -0.05f, 0}));
    EXPECT_TRUE(Near(offsetOf(c), {-0.05f, -0.05f, 0}));
    const Vec3 grab = c->RotationCenter();
    pw::TouchScript g;
    g.Press(0, Screen(grab));
    g.MoveTo(0, Screen(grab + Vec3(1, 1, 0)), 6);
    g.Hold(0, 4);
    g.Release(0);
    s->input->SetScript(g.Frames());
    s->Frames(1 + 6 + 2);  // held still for two frames
    // Both pieces of the carried block, the one under the finger and the other.
    EXPECT_TRUE(Near(offsetOf(a), {-0.15f, -0.15f, 0}));
    EXPECT_TRUE(Near(offsetOf(c), {-0.15f, -0.15f, 0}));
    s->Frames(5);
    EXPECT_FALSE(c->dragging);
    // Down and to the left on screen whatever the turn.
    b->RotateTile(a, 90);
    s->Frame();
    EXPECT_TRUE(Near(offsetOf(a), {-0.05f, -0.05f, 0}));
    EXPECT_TRUE(Near(offsetOf(c), {-0.05f, -0.05f, 0}));
    // Whatever else moved it, the shadow is back beside its piece the next frame.
    a->shadow->Object()->SetPosition({20, 20, 0});
    c->Object()->SetLocalScale({2, 2, 1});
    s->Frame();
    EXPECT_TRUE(Near(offsetOf(a), {-0.05f, -0.05f, 0}));
    EXPECT_TRUE(Near(offsetOf(c), {-0.05f, -0.05f, 0}));
}
