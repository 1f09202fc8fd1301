// The tile tray: set-up, the column and its scroll bounds, scrolling and flinging under scripted
// touches, the fling rule, the physics step, taking pieces out and putting them back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_file.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "game/ui/game_settings.h"
#include "game/util/utils.h"

using pw::Touch;
using pw::TouchPhase;
using pw::Vec2;
using pw::Vec3;

namespace {

// The 60 follows from a view 10 world units high: 600 / 10 = 60. The width then shows 800 / 60,
// about 13.3 units, so x runs from about -6.7 to 6.7 on screen.
constexpr int kW = 800, kH = 600;  // 60 pixels per world unit
// Right of the middle but still in view: 4 units are 240 pixels, so a finger on the tray's axis is
// at screen x = 640.
constexpr float kTrayX = 4.f;

// A small world with a camera, an input system and one tray, built by hand so that tests can reach
// the tray's fields directly. Tests either call the tray's methods themselves or push scripted
// touches through Frame, which lets the tray react as it would in a running game.
class Tray : public ::testing::Test {
  protected:
    void SetUp() override {
        pw::Screen::SetSize(kW, kH);
        // The world takes ownership through the unique_ptr; the raw pointer kept here is for
        // feeding touches in later.
        input = world.AddSystem(std::make_unique<pw::Input>());
        input->SetScreenSize(kW, kH);
        pw::SceneObject* camObject = world.CreateObject("Main Camera");
        camObject->SetPosition({0, 0, -10});
        cam = camObject->AddComponent<pw::Camera>();
        // This static outlives a single test, so it is emptied before the set-up frame; the set-up
        // test can then tell that the tray's own start put this world's camera there.
        Utils::mainCamera = nullptr;

        trayObject = world.CreateObject("Tray");
        // A layer apart from the pieces, which get none assigned here; the set-up test checks
        // collisions by these layer numbers.
        trayObject->SetLayer(8);
        trayObject->SetPosition({kTrayX, 0, 0});
        tray = trayObject->AddComponent<PuzzleTilesSlider>();
        aus = trayObject->AddComponent<pw::AudioSource>();
        // Set to the opposite of what is expected later, so the set-up test proves that the tray
        // switches looping off.
        aus->loop = true;
        auto* box = trayObject->AddComponent<pw::BoxCollider2D>();
        // The box spans x from 3 to 5 and, at height 0, y from -15 to 15. Fingers near x = 4
        // therefore land on it at any scroll height used here, while those at x = -3 fall beside
        // it.
        box->size = {2, 30};
        body = trayObject->AddComponent<pw::RigidBody2D>();
        // Without gravity and drag, a fling's velocity stays as the force left it, so tests can
        // compare it with force times step time.
        body->gravityScale = 0;
        body->linearDrag = 0;
        body->constraints = pw::Constraints2D::FreezePositionX;
        tray->Audio_TileTake = pw::SoundClip::Silence("take", 0.1f);
        tray->Audio_TilePut = pw::SoundClip::Silence("put", 0.1f);
        // A value other than the default of 1, assigned before the set-up frame, shows that the
        // tray takes its source's volume from the settings.
        GameSettings::EffectsVolume = 0.25f;
        world.Frame(0.02f);  // set-up
    }
    void TearDown() override {
        // Both are statics: left alone, the camera of this test's world and the lowered volume
        // would carry over into the next test.
        Utils::mainCamera = nullptr;
        GameSettings::EffectsVolume = 1.f;
    }

    // A piece without a sprite: its centre is its position.
    PuzzleTile* Piece(Vec3 at = {}) {
        // The running number gives each piece its own name, which the failure messages print.
        pw::SceneObject* o = world.CreateObject("Piece " + std::to_string(pieces.size()));
        o->SetPosition(at);
        pieces.push_back(o->AddComponent<PuzzleTile>());
        return pieces.back();
    }
    // A piece with a 1 x 1 sprite pivoted at its bottom-left corner: its centre lies half its
    // scale up and right of its position.
    PuzzleTile* SpritePiece() {
        PuzzleTile* t = Piece();
        auto* r = t->Object()->AddComponent<pw::SpriteRenderer>();
        // 100 pixels at 100 pixels per unit make one world unit. With the pivot at the corner, a
        // piece at scale 0.9 has its centre 0.45 up and right of its position, and one at scale
        // 1.2 has it 0.6 away.
        r->sprite = pw::Sprite::Create(std::make_shared<pw::Texture>(100, 100), {0, 0, 100, 100},
                                       {0, 0}, 100.f);
        t->spriteRenderer = r;
        return t;
    }
    // The tray's column as given, without the shuffle of Initialize.
    void Fill(int n, bool sprites = false) {
        // Only the list is emptied; pieces from an earlier Fill stay in the world as objects that
        // the tray no longer arranges.
        tray->tilesList.clear();
        for (int i = 0; i < n; ++i) tray->tilesList.push_back(sprites ? SpritePiece() : Piece());
        // Gives the pieces their places and sets the scroll bounds. It has to follow the pushes,
        // since both depend on the number of pieces.
        tray->ArrangeTiles();
    }
    Vec2 Px(Vec2 w) const { return cam->WorldToScreenPoint({w.x, w.y, 0}, kW, kH).xy(); }
    // Runs one game frame with exactly these touches down; an empty list means no finger on the
    // screen. The touches must be queued before the world steps, because the input system hands
    // them out during that step.
    void Frame(std::vector<Touch> touches, float dt = 0.02f) {
        input->PushScriptedFrame(std::move(touches));
        world.Frame(dt);
    }
    Touch Finger(int id, Vec2 world_point, TouchPhase phase, Vec2 prev) const {
        // Takes both points in world units and turns them into pixels, so the delta is in pixels
        // too. Passing the same point twice makes a touch without motion.
        return Touch{id, Px(world_point), Px(world_point) - Px(prev), phase};
    }
    float TrayY() const { return trayObject->Position().y; }
    int IndexOf(PuzzleTile* t) const {
        // Gives -1 for a piece that is not in the column, which tests use to check that it has
        // left.
        auto it = std::find(tray->tilesList.begin(), tray->tilesList.end(), t);
        return it == tray->tilesList.end() ? -1 : int(it - tray->tilesList.begin());
    }
    std::vector<std::string> Sounds() const {
        std::vector<std::string> out;
        // Clip names in the order played, so a test can check both which sounds came and how many.
        for (const pw::PlayRecord& r : aus->History()) out.push_back(r.clip);
        return out;
    }

    // Owns the objects and components that the pointers below refer to, so they hold for the
    // length of one test.
    pw::World world;
    pw::Input* input = nullptr;
    pw::Camera* cam = nullptr;
    pw::SceneObject* trayObject = nullptr;
    PuzzleTilesSlider* tray = nullptr;
    pw::AudioSource* aus = nullptr;
    pw::RigidBody2D* body = nullptr;
    // Holds the pieces made by Piece, in order of creation, whether or not they are in the tray;
    // its size numbers the next one.
    std::vector<PuzzleTile*> pieces;
};

// ---- set-up and registration -------------------------------------------------------------------

TEST_F(Tray, SetUpFindsItsPartsAndSwitchesOffPieceAndTrayCollisions) {
    pw::Physics2D* physics = pw::Physics2D::Get();
    EXPECT_TRUE(physics->GetIgnoreLayerCollision(0, 8));
    EXPECT_TRUE(physics->GetIgnoreLayerCollision(8, 8));
    EXPECT_TRUE(physics->GetIgnoreLayerCollision(0, 0));
    // The control pair: layers that have nothing to do with the tray must go on colliding.
    EXPECT_FALSE(physics->GetIgnoreLayerCollision(0, 1));
    EXPECT_EQ(Utils::mainCamera.get(), cam);
    EXPECT_EQ(tray->aus.get(), aus);
    EXPECT_FALSE(aus->loop);
    EXPECT_FLOAT_EQ(aus->Volume(), 0.25f);
    EXPECT_EQ(tray->collider2d.get(), trayObject->GetComponent<pw::Collider2D>());
    EXPECT_EQ(tray->rbd.get(), body);
}

TEST(TrayRegistration, SceneFilesSetTheEditorFieldsByName) {
    // Has to run before the lookup and before the scene is loaded, as both find the component by
    // its registered name.
    RegisterTrayTypes();
    const pw::ComponentType* type = pw::ComponentRegistry::Global().Find("PuzzleTilesSlider");
    ASSERT_NE(type, nullptr);
    for (const char* f : {"Audio_TileTake", "Audio_TilePut", "canDrag", "AttachedTileScale",
                          "DetachedTileScale", "TileDistance", "edge"})
        EXPECT_NE(type->FindField(f), nullptr) << f;

    std::string error;
    // The values in the text all differ from the defaults checked at the end, so a field that was
    // silently skipped would show. The edge object comes first and is therefore Root(0), the tray
    // Root(1); the null clip checks that an empty reference is accepted.
    auto scene = pw::LoadSceneFromText(R"({"objects": [
        {"id": "edge", "name": "Edge"},
        {"name": "Tray", "components": [{"type": "PuzzleTilesSlider", "canDrag": false,
            "AttachedTileScale": 0.5, "DetachedTileScale": 1.5, "TileDistance": 3,
            "edge": {"ref": "edge"}, "Audio_TileTake": null}]}]})",
                                       "tray.json", error);
    ASSERT_TRUE(scene) << error;
    auto* t = scene->Root(1)->GetComponent<PuzzleTilesSlider>();
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->canDrag);
    EXPECT_FLOAT_EQ(t->AttachedTileScale, 0.5f);
    EXPECT_FLOAT_EQ(t->DetachedTileScale, 1.5f);
    EXPECT_FLOAT_EQ(t->TileDistance, 3.f);
    EXPECT_EQ(t->edge.get(), scene->Root(0));
    // Untouched fields keep their defaults.
    const PuzzleTilesSlider fresh;
    EXPECT_TRUE(fresh.canDrag);
    EXPECT_FLOAT_EQ(fresh.AttachedTileScale, 0.9f);
    EXPECT_FLOAT_EQ(fresh.DetachedTileScale, 1.2f);
    EXPECT_FLOAT_EQ(fresh.TileDistance, 2.f);
}

// ---- the column --------------------------------------------------------------------------------

TEST_F(Tray, FourPiecesTwoApartSitAroundTheTrayAndBoundTheScroll) {
    Fill(4, /*sprites=*/true);
    // With n pieces two apart, piece i lies at 2 * i - n: for four pieces -4, -2, 0 and 2. The
    // column is not centred on 0 but reaches one place further down than up.
    const float want[4] = {-4, -2, 0, 2};
    for (int i = 0; i < 4; ++i) {
        PuzzleTile* t = tray->tilesList[i];
        // The small negative z brings the piece in front of the tray, towards the camera at z =
        // -10.
        EXPECT_EQ(t->SliderPosition, Vec3(0, want[i], -0.01f)) << i;
        EXPECT_TRUE(t->AttachedToSlider);
        EXPECT_EQ(t->Object()->LocalScale(), Vec3(0.9f, 0.9f, 0.9f));
        // The sprite's centre, not the piece's pivot, is on the place, from the first arrangement.
        const Vec3 c = t->RotationCenter();
        EXPECT_NEAR(c.x, kTrayX, 1e-5f) << i;
        EXPECT_NEAR(c.y, want[i], 1e-5f) << i;
    }
    // The bounds carry the opposite sign of the tray's height, which is held between -maxPosition
    // and -minPosition, here -1.2 and 3.2. Both move outwards by 1 with each further piece: three
    // give 0.2 and -2.2, six give 3.2 and -5.2.
    EXPECT_FLOAT_EQ(tray->maxPosition, 1.2f);
    EXPECT_FLOAT_EQ(tray->minPosition, -3.2f);

    // The tray's height stays within [-1.2, 3.2] and the pieces follow it.
    struct Case {
        float put, held;
    } cases[] = {{10, 3.2f}, {-10, -1.2f}, {1, 1}, {3.2f, 3.2f}, {-1.3f, -1.2f}};
    for (const Case& c : cases) {
        trayObject->SetPosition({kTrayX, c.put, 0});
        Frame({});
        EXPECT_FLOAT_EQ(TrayY(), c.held) << c.put;
        EXPECT_EQ(trayObject->Position().x, kTrayX);
        // The lowest piece has its place 4 below the tray, so a tray held at 3.2 puts its centre
        // at -0.8.
        EXPECT_NEAR(tray->tilesList[0]->RotationCenter().y, c.held - 4.f, 1e-5f) << c.put;
    }
}

TEST_F(Tray, InitializeShufflesTheBoardsPiecesWithTheSharedGenerator) {
    PuzzleTilesBoard board;  // only its list of pieces is read
    for (int i = 0; i < 6; ++i) board.tiles.push_back(Piece());
    const std::vector<PuzzleTile*> gridOrder = board.tiles;

    pw::Random::Seed(99);
    tray->Initialize(&board);
    std::vector<PuzzleTile*> expected = gridOrder;
    // The same seed again makes the reference shuffle draw the same numbers as Initialize did. The
    // orders agree only if Initialize starts its shuffle with the first number drawn from this
    // generator.
    pw::Random::Seed(99);
    Utils::Shuffle(expected);

    EXPECT_EQ(tray->board.get(), &board);
    EXPECT_EQ(board.tiles, gridOrder) << "the board's own list keeps grid order";
    EXPECT_EQ(tray->tilesList, expected);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(expected[i]->SliderPosition.y, 2.f * i - 6.f);
}

TEST_F(Tray, NoPieceOrOnePieceHoldsTheTrayAtHeightZero) {
    for (int n : {0, 1}) {
        Fill(n);
        // With both bounds at 0 there is just one height left, so the tray put at 2.5 comes back
        // to 0 on the next frame.
        EXPECT_EQ(tray->minPosition, 0.f);
        EXPECT_EQ(tray->maxPosition, 0.f);
        trayObject->SetPosition({kTrayX, 2.5f, 0});
        Frame({});
        EXPECT_EQ(TrayY(), 0.f) << n;
    }
}

// ---- scrolling and flinging ---------------------------------------------------------------------

TEST_F(Tray, FlingRule) {
    Fill(4);
    struct Case {
        const char* what;
        // Length of a frame in seconds, number of frames between press and release, and the
        // vertical stroke in world units.
        float frame, frames, dy;
        bool fling;
    } cases[] = {
        {"too quick", 0.015625f, 1, 2.f, false},
        {"quick", 0.03125f, 1, 2.f, true},
        {"three quarters of a second", 0.25f, 3, 2.f, true},
        {"too slow", 0.25f, 4, 2.f, false},
        {"too short", 0.25f, 1, 0.5f, false},
        {"just long enough, downwards", 0.25f, 1, -0.5625f, true},
        {"no motion", 0.25f, 1, 0.f, false},
    };
    // The cases fence in the rule. A stroke of 1/64 s is too quick and one of 1 s too slow, while
    // 1/32 s and 0.75 s both count. The length must be more than 0.5 in either direction, as
    // exactly 0.5 does not fling.
    for (const Case& c : cases) {
        // Binary fractions throughout, so 0.5 is exactly 0.5.
        tray->mousePos = {1, 0.25f, 0};
        // Records the current mousePos and world time as the start of the stroke, so mousePos has
        // to be set first.
        tray->OnStartDrag();
        const float start = static_cast<float>(world.Time());
        for (int i = 0; i < c.frames; ++i) Frame({}, c.frame);
        // The finger also moves 0.75 sideways. That part must not count, or the stroke of 0.5
        // would pass as long enough.
        tray->mousePos = {1.75f, 0.25f + c.dy, 0};
        tray->OnEndDrag(123.f);  // the caller's delta only let it in
        const float dt = static_cast<float>(world.Time()) - start;
        // The force is the mean vertical speed times 8. The quick case gives 2 / 0.03125 * 8 =
        // 512, the downward one -0.5625 / 0.25 * 8 = -18.
        const float want = c.fling ? c.dy / dt * 8.f : 0.f;
        // The tolerance grows with the force, since a fixed 0.001 would be very tight at 512; the
        // floor of 1 keeps it usable when 0 is expected.
        EXPECT_NEAR(tray->force, want, 1e-3f * std::max(1.f, std::fabs(want))) << c.what;
        EXPECT_EQ(tray->dragEndPosition, Vec2(1.75f, 0.25f + c.dy)) << c.what;
    }
}

TEST_F(Tray, APhysicsStepSpendsTheFlingOnce) {
    Fill(4);
    tray->mousePos = {0, 0, 0};
    tray->OnStartDrag();
    Frame({}, 0.03125f);
    tray->mousePos = {0, 2, 0};
    tray->OnEndDrag(1);
    // Kept aside because the physics step sets the field back to 0; here it is 2 / 0.03125 * 8 =
    // 512.
    const float f = tray->force;
    ASSERT_GT(f, 0.f);
    Frame({}, 0.05f);  // two physics steps
    EXPECT_EQ(tray->force, 0.f);
    // Pushed through one step of 0.02 s on a body of mass 1 and no drag.
    EXPECT_NEAR(body->Velocity().y, f * 0.02f, 1e-3f);
    EXPECT_GT(TrayY(), 0.f);
    Frame({}, 0.05f);
    // A second frame leaves the velocity as it was, so no force was left over and nothing slows
    // the body.
    EXPECT_NEAR(body->Velocity().y, f * 0.02f, 1e-3f);
    // It slides on until the bound stops it.
    for (int i = 0; i < 20; ++i) Frame({}, 0.05f);
    // At 10.24 units a second, one second would carry the tray far beyond the bound; it rests at
    // -minPosition, which is 3.2 for four pieces.
    EXPECT_FLOAT_EQ(TrayY(), 3.2f);

    // With scrolling off the force waits and nothing moves.
    body->SetVelocity({0, 0});
    tray->canDrag = false;
    tray->force = 50;
    Frame({}, 0.05f);
    EXPECT_EQ(tray->force, 50.f);
    EXPECT_EQ(body->Velocity().y, 0.f);
}

TEST_F(Tray, AVerticalDragScrollsWithTheFingerAndAQuickStrokeFlings) {
    Fill(4);
    const Vec2 a{kTrayX, 0};
    Frame({Finger(0, a, TouchPhase::Began, a)});
    EXPECT_TRUE(tray->dragging);
    Frame({Finger(0, {kTrayX, 0.5f}, TouchPhase::Moved, a)});
    EXPECT_NEAR(TrayY(), 0.5f, 1e-4f);
    // Dragging shifts the tray's position directly and gives the body no velocity, so the tray
    // does not drift on between finger movements.
    EXPECT_EQ(body->Velocity(), Vec2(0, 0));
    Frame({Finger(0, {kTrayX, 1.f}, TouchPhase::Moved, {kTrayX, 0.5f})});
    EXPECT_NEAR(TrayY(), 1.f, 1e-4f);

    // 70 degrees from vertical does not scroll; 45 degrees does, by the vertical part.
    const Vec2 b{kTrayX + 0.47f, 1.171f};
    Frame({Finger(0, b, TouchPhase::Moved, {kTrayX, 1.f})});
    EXPECT_NEAR(TrayY(), 1.f, 1e-4f);
    // The sideways part of this step is as large as the vertical one, yet the tray rises by just
    // the 0.35 of height, from 1 to 1.35.
    const Vec2 c{b.x + 0.35f, b.y + 0.35f};
    Frame({Finger(0, c, TouchPhase::Moved, b)});
    EXPECT_NEAR(TrayY(), 1.35f, 1e-3f);

    // Held still, then lifted without motion: no scroll, no fling.
    Frame({Finger(0, c, TouchPhase::Stationary, c)});
    EXPECT_NEAR(TrayY(), 1.35f, 1e-3f);
    Frame({Finger(0, c, TouchPhase::Ended, c)});
    EXPECT_FALSE(tray->dragging);
    // The stroke as a whole was long enough to fling, but a lift whose last delta is zero does not
    // start one.
    EXPECT_EQ(tray->force, 0.f);

    // A quick stroke lifted in motion flings with the stroke since the press.
    const float y0 = TrayY();
    const Vec2 s{kTrayX, 0};
    Frame({Finger(0, s, TouchPhase::Began, s)});
    // Read after the press frame, so it is the time the tray has noted as the drag's start.
    const float t0 = static_cast<float>(world.Time());
    Frame({Finger(0, {kTrayX, 0.6f}, TouchPhase::Moved, s)});
    Frame({Finger(0, {kTrayX, 1.2f}, TouchPhase::Ended, {kTrayX, 0.6f})});
    const float dt = static_cast<float>(world.Time()) - t0;
    EXPECT_NEAR(TrayY(), y0 + 0.6f, 1e-3f) << "a lifted finger no longer scrolls";
    // Two frames of 0.02 s separate press and lift, so the force is about 1.2 / 0.04 * 8 = 240.
    // The wide tolerance takes up rounding in the clock and in the way from world units to pixels
    // and back.
    EXPECT_NEAR(tray->force, 1.2f / dt * 8.f, 0.5f);
    EXPECT_FALSE(tray->dragging);
    // After the lift's own frame the force is still unspent; it takes this next frame's physics
    // step to turn it into velocity.
    Frame({});
    EXPECT_GT(body->Velocity().y, 0.f);
}

TEST_F(Tray, TheStoredSampleOutlivesItsDrag) {
    Fill(4);
    const Vec2 on{kTrayX, 0};
    Frame({Finger(0, on, TouchPhase::Began, on)});
    const float pressTime = static_cast<float>(world.Time());
    Frame({Finger(0, on, TouchPhase::Ended, on)});
    EXPECT_FALSE(tray->dragging);
    // The tray keeps the last touch after the drag has ended, and with it the finger's id. The
    // steps below show what a later touch with the same id does.
    EXPECT_EQ(tray->touch.fingerId, 0);

    // The same finger later goes down beside the tray: it does not scroll it...
    const Vec2 off{-3, 0};
    // x = -3 is outside the tray's box, so this press starts no drag and leaves the old drag start
    // in place.
    Frame({Finger(0, off, TouchPhase::Began, off)});
    Frame({Finger(0, {-3, 0.6f}, TouchPhase::Moved, off)});
    EXPECT_EQ(TrayY(), 0.f);
    // ...but its lift is the tray's release again, measured from the old drag start.
    Frame({Finger(0, {-3, 1.2f}, TouchPhase::Ended, {-3, 0.6f})});
    const float now = static_cast<float>(world.Time());
    EXPECT_FALSE(tray->dragging);
    EXPECT_FLOAT_EQ(tray->dragEndTime, now);
    EXPECT_FLOAT_EQ(tray->dragStartTime, pressTime);
    // Four frames lie between the first press and this lift, so the force is about 1.2 / 0.08 * 8
    // = 120. The 7 units between the two x positions play no part.
    EXPECT_NEAR(tray->force, 1.2f / (now - pressTime) * 8.f, 0.5f);

    // Another finger's lift is nobody's business here.
    tray->force = 0;
    Frame({Finger(3, off, TouchPhase::Began, off)});
    Frame({Finger(3, {-3, 1}, TouchPhase::Ended, off)});
    EXPECT_EQ(tray->force, 0.f);
    // Ending a drag stamps dragEndTime, so an unchanged time shows that this lift was not handled
    // as a release, even though it came in motion.
    EXPECT_FLOAT_EQ(tray->dragEndTime, now);
}

// ---- taking pieces out and putting them back -------------------------------------------------

TEST_F(Tray, EveryPieceOfTheColumnIsBackOnItsPlaceWhateverMovedIt) {
    Fill(3, true);
    // Compares the centre the piece turns about, not its position, with the tray's position plus
    // the piece's place. Both are read after the frame, so the check also holds when the tray
    // itself has been moved.
    auto on_place = [&](PuzzleTile* t) {
        const Vec3 want = trayObject->Position() + t->SliderPosition;
        const Vec3 got = t->RotationCenter();
        return std::fabs(got.x - want.x) < 1e-4f && std::fabs(got.y - want.y) < 1e-4f &&
               std::fabs(got.z - want.z) < 1e-4f;
    };
    PuzzleTile* p = tray->tilesList[1];
    auto* r = p->Object()->GetComponent<pw::SpriteRenderer>();
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // Nothing is reset between the cases: the new pivot and the mirroring are still in force when
    // the tray scrolls at the end.
    const Case cases[] = {
        {"nothing", [] {}},
        {"the piece moved and brought forward",
         [&] {
             p->Object()->SetPosition({-3, 7, -0.5f});
         }},
        {"the piece grown",
         [&] {
             p->Object()->SetLocalScale({1.5f, 1.5f, 1});
         }},
        {"the piece turned", [&] { p->Object()->SetRotation(pw::Quat::AngleZ(90)); }},
        {"a new sprite with another pivot",
         [&] {
             r->sprite = pw::Sprite::Create(r->sprite->texture, {0, 0, 100, 100}, {1, 1}, 100.f);
         }},
        {"the sprite mirrored", [&] { r->flipX = true; }},
        {"the tray scrolled",
         [&] {
             // Three pieces allow heights from -0.2 to 2.2, so the tray is itself pushed up from
             // -1.5 within the frame and the pieces have to follow where it ends.
             trayObject->SetPosition({kTrayX, -1.5f, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        Frame({});
        for (PuzzleTile* t : tray->tilesList) EXPECT_TRUE(on_place(t)) << t->Object()->Name();
    }
}

TEST_F(Tray, TakingAPieceOutClosesTheGap) {
    Fill(4);
    PuzzleTile* p0 = tray->tilesList[0];
    PuzzleTile* p1 = tray->tilesList[1];
    // Any value other than -1 will do; it shows that taking the piece out resets the field.
    p1->BlockIndex = 5;
    tray->DetachFromSlider(p1);
    EXPECT_FALSE(p1->AttachedToSlider);
    EXPECT_EQ(p1->BlockIndex, -1);
    EXPECT_EQ(p1->Object()->LocalScale(), Vec3(1.2f, 1.2f, 1.2f));
    ASSERT_EQ(tray->tilesList.size(), 3u);
    EXPECT_EQ(IndexOf(p1), -1);
    // The three pieces left are arranged anew as 2 * i - 3, at -3, -1 and 1, so those below the
    // gap move up as well as those above it moving down.
    EXPECT_FLOAT_EQ(tray->tilesList[0]->SliderPosition.y, -3.f);
    EXPECT_FLOAT_EQ(tray->tilesList[2]->SliderPosition.y, 1.f);
    EXPECT_FLOAT_EQ(tray->maxPosition, 0.2f);
    EXPECT_FLOAT_EQ(tray->minPosition, -2.2f);
    EXPECT_EQ(Sounds(), std::vector<std::string>{"take"});

    // A piece that is not in the tray is only rescaled.
    p1->Object()->SetLocalScale({2, 2, 2});
    tray->DetachFromSlider(p1);
    EXPECT_EQ(p1->Object()->LocalScale(), Vec3(1.2f, 1.2f, 1.2f));
    EXPECT_EQ(tray->tilesList.size(), 3u);
    EXPECT_EQ(Sounds().size(), 1u);

    // Down to two pieces the tray is pushed into its new bounds; after the last it is back at 0.
    tray->DetachFromSlider(p0);
    Frame({});
    // Two pieces give bounds of -0.8 and -1.2, so the tray may stand only between 0.8 and 1.2 and
    // height 0 is no longer allowed.
    EXPECT_FLOAT_EQ(TrayY(), 0.8f);
    while (!tray->tilesList.empty()) tray->DetachFromSlider(tray->tilesList.back());
    Frame({});
    EXPECT_EQ(TrayY(), 0.f);
}

TEST_F(Tray, AReturnedPieceGoesInBesideItsNearestPiece) {
    // The index comes from the nearest piece in the column: one more than its index if the
    // returned piece is level with it or higher, one less if lower, but not below 0. At 0.9 the
    // nearest is index 3 at y = 1, which is higher, so the piece goes in at 2.
    Fill(5);  // positions y = -5, -3, -1, 1, 3
    struct Case {
        float y;
        int index;
        const char* why;
    } cases[] = {
        {-4.9f, 1, "just above the lowest: right above it"},
        {-5.1f, 0, "below the lowest"},
        {-3.1f, 0, "below the piece at index 1: 0, not 1"},
        {-1.2f, 1, "below the piece at index 2: 1, not 2"},
        {0.9f, 2, "below the piece at index 3: 2, not 3"},
        {1.f, 4, "level with the piece at index 3: right above it"},
        {9.f, 5, "far above the top"},
        {-2.f, 2, "halfway between indices 1 and 2: the earlier one is nearest"},
    };
    PuzzleTile* loose = Piece();
    const std::vector<PuzzleTile*> column = tray->tilesList;
    for (const Case& c : cases) {
        loose->Object()->SetPosition({0, c.y, 0});
        loose->BlockIndex = 7;
        loose->Object()->SetLocalScale({1.2f, 1.2f, 1.2f});
        // Made anew for each case, so it holds just the one line, the chosen index, that this
        // insertion logs.
        pw::LogCapture log;
        tray->StickToSlider({loose});
        EXPECT_EQ(IndexOf(loose), c.index) << c.why;
        const std::vector<pw::LogCapture::Line> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u) << c.why;
        EXPECT_EQ(lines[0].text, std::to_string(c.index)) << c.why;
        EXPECT_TRUE(loose->AttachedToSlider);
        EXPECT_EQ(loose->BlockIndex, -1);
        EXPECT_EQ(loose->Object()->LocalScale(), Vec3(0.9f, 0.9f, 0.9f));
        // Six pieces now stand at 2 * i - 6. No frame has run since the insertion, so the piece
        // was moved by StickToSlider itself.
        EXPECT_FLOAT_EQ(loose->Object()->Position().y, 2.f * c.index - 6.f) << "placed at once";
        tray->DetachFromSlider(loose);
        // Taking the piece out again must restore the column exactly, because the next case counts
        // on the same five places; hence an assertion that stops the test.
        ASSERT_EQ(tray->tilesList, column);
    }
}

TEST_F(Tray, NearnessIsMeasuredBetweenPositionsNotSpriteCentres) {
    // Pieces pivoted at a corner: in the tray (scale 0.9) their positions lie 0.45 below their
    // places -5, -3, -1, 1, 3; the returned piece (scale 1.2) has its centre 0.6 above it.
    Fill(5, /*sprites=*/true);
    PuzzleTile* loose = SpritePiece();
    loose->Object()->SetLocalScale({1.2f, 1.2f, 1.2f});
    // By position the distances are 0.95 to the piece at -1.45 and 1.05 to the one at 0.55. By
    // centre, at 0.1, they would be 1.1 to -1 and 0.9 to 1, so the two measures pick different
    // neighbours.
    loose->Object()->SetPosition({0, -0.5f, 0});
    // By position the piece at index 2 (at -1.45) is nearest and lower: index 3. By centre the
    // piece at index 3 (centre 1) would be nearest and higher: index 2.
    tray->StickToSlider({loose});
    EXPECT_EQ(IndexOf(loose), 3);
}

TEST_F(Tray, ABlockOfTwoGoesInOneByOneWithOnePutSound) {
    Fill(4);  // positions y = -4, -2, 0, 2
    const std::vector<PuzzleTile*> column = tray->tilesList;
    PuzzleTile* a = Piece({0, 0.9f, 0});
    PuzzleTile* b = Piece({1, 1.0f, 0});
    pw::LogCapture log;
    // The order of the list matters: a is already in the column when b looks for its nearest
    // piece.
    tray->StickToSlider({a, b});
    // a: nearest is the piece at 0 (lower) -> index 3. b: nearest is a, just inserted -> 4.
    const std::vector<PuzzleTile*> want = {column[0], column[1], column[2], a, b, column[3]};
    EXPECT_EQ(tray->tilesList, want);
    const std::vector<pw::LogCapture::Line> lines = log.Lines();
    // One index is logged per piece, while the put sound is played once for the whole block.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "3");
    EXPECT_EQ(lines[1].text, "4");
    EXPECT_EQ(Sounds(), std::vector<std::string>{"put"});
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_FLOAT_EQ(want[i]->SliderPosition.y, 2.f * i - 6.f);
    EXPECT_FLOAT_EQ(tray->maxPosition, 3.2f);
    EXPECT_FLOAT_EQ(tray->minPosition, -5.2f);
}

TEST_F(Tray, IntoAnEmptyTrayAPieceGoesAtIndexZero) {
    Fill(0);
    // The height of 7 must make no difference, as there is no piece in the column to compare it
    // with.
    PuzzleTile* loose = Piece({0, 7, 0});
    pw::LogCapture log;
    tray->StickToSlider({loose});
    EXPECT_EQ(tray->tilesList, std::vector<PuzzleTile*>{loose});
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].text, "0");
    // One piece leaves nothing to scroll, so the bounds stay at 0 just as they do for an empty
    // tray.
    EXPECT_EQ(tray->minPosition, 0.f);
    EXPECT_EQ(tray->maxPosition, 0.f);
}

}  // namespace
