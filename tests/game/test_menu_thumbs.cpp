// Picture and category thumbnails under scripted touches: the tap limits, a release that the
// thumbnail did not see pressed, the press animation and its sound, the class-wide guards (also
// after a stopped animation), opening a category's page, and the categories button's two states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "tests/game/menu_test_scene.h"

using menu_test::MenuRig;
using pw::Vec2;
using pw::Vec3;

namespace {

// A page whose first thumbnail is centred on x = 0 (at (0, 2.15)); its picture is missing from
// the asset area, so a tap animates and stays in the menu.
ScrollableThumbsList* OnePicturePage(MenuRig& rig, const std::string& category = "Nowhere",
                                     Vec3 at = {-1.6f, 3, 0}) {
    return rig.Page(category, {"Missing_" + category}, at);
}

Thumb* FirstThumb(ScrollableThumbsList* page) {
    return page->Object()->Child(0)->GetComponent<Thumb>();
}

TEST(ThumbTap, ShortAndNearlyStillOrNothing) {
    struct Case {
        bool category;
        float distance, seconds;
        bool opens;
    } cases[] = {
        {false, 0.29f, 0.9f, true}, {false, 0.3f, 0.9f, false}, {false, 0.29f, 1.0f, false},
        {true, 0.19f, 0.9f, true},  {true, 0.2f, 0.9f, false},  {true, 0.19f, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.category ? "category " : "picture ") +
                     std::to_string(c.distance) + " units, " + std::to_string(c.seconds) + " s");
        MenuRig rig;
        const Vec2 at = c.category ? Vec2{0, 0} : Vec2{0, 2};
        Vec3* pressPoint = nullptr;
        if (c.category) {
            rig.Category("", at);
        } else {
            OnePicturePage(rig);
        }
        rig.Frames(2);
        // 0.9 s in tenths; 1.0 s in eighths, so that it is exactly one second.
        const float dt = c.seconds == 1.0f ? 0.125f : 0.1f;
        const int frames = c.seconds == 1.0f ? 8 : 9;
        rig.Down(1, at, dt);
        if (c.category) {
            auto* thumb = rig.CategoriesPage()->Object()->Child(0)->GetComponent<CategoryThumb>();
            pressPoint = &thumb->startposition;
        } else {
            pressPoint =
                &FirstThumb(rig.world.FindObjectOfType<ScrollableThumbsList>())->startposition;
        }
        ASSERT_EQ(pressPoint->xy(), at);
        // The press point moved left by the distance, so that the lift at `at` lies exactly that
        // far from it.
        pressPoint->x = -c.distance;
        rig.Hold(1, frames - 1, dt);
        rig.Up(1, dt);
        EXPECT_EQ(rig.Clicks(), c.opens ? 1u : 0u);
        EXPECT_EQ(c.category ? CategoryThumb::Clicked() : Thumb::Clicked(), c.opens);
        rig.Frames(10);
    }
}

TEST(ThumbTap, TheClickComesFirstThenThePressAndTheScaleEndsExactlyAtRest) {
    MenuRig rig;
    GameSettings::EffectsVolume = 0.3f;
    ScrollableThumbsList* page = OnePicturePage(rig, "Landscapes");
    page->Object()->SetLocalScale({1, 1, 1});
    rig.Frames(2);
    Thumb* thumb = FirstThumb(page);
    thumb->Object()->SetLocalScale({1.5f, 1.5f, 1.5f});
    thumb->originalscale = 1.5f;
    EXPECT_FLOAT_EQ(rig.sounds->Volume(), 0.3f) << "the ancestor's source, set up by the thumb";
    EXPECT_EQ(thumb->aus.get(), rig.sounds);
    EXPECT_EQ(thumb->panel.get(), page->scrollablePanel.get());
    EXPECT_EQ(thumb->listparent.get(), page);

    pw::LogCapture log;
    const std::string before = GameSettings::imagePath;
    const std::string target = LoadingScreen::SceneToLoad;
    rig.Tap(1, {0, 2}, 0.1f);
    // At once, in the release frame: the click, and the first step down.
    ASSERT_EQ(rig.Clicks(), 1u);
    EXPECT_TRUE(rig.sounds->History()[0].one_shot);
    EXPECT_FLOAT_EQ(thumb->Object()->LocalScale().x, 1.5f - 0.045f * (0.1f / 0.4f));
    float lowest = 1.5f;
    for (int i = 0; i < 9; ++i) {
        rig.Frame({}, 0.1f);
        lowest = std::min(lowest, thumb->Object()->LocalScale().x);
    }
    EXPECT_FLOAT_EQ(lowest, 1.5f * 0.97f);
    EXPECT_EQ(thumb->Object()->LocalScale(), Vec3(1.5f, 1.5f, 1.5f));
    EXPECT_FALSE(Thumb::Clicked());
    // The picture is not in the asset area: its path is logged and nothing else happens.
    EXPECT_EQ(log.Count(pw::Log::Level::Info, "Landscapes/Missing_Landscapes.jpg"), 1u);
    EXPECT_EQ(GameSettings::imagePath, before);
    EXPECT_EQ(LoadingScreen::SceneToLoad, target);
    EXPECT_TRUE(rig.requested.empty());
    EXPECT_EQ(rig.Clicks(), 1u);
    GameSettings::EffectsVolume = 1.f;
}

TEST(ThumbTap, AReleaseOpensAThumbnailThatDidNotSeeThePressButWasPressedJustBefore) {
    MenuRig rig;
    ScrollableThumbsList* page = rig.Page("Nowhere", {"A", "B"}, {-1.6f, 3, 0});
    rig.Frames(2);
    Thumb* a = FirstThumb(page);
    Thumb* b = page->Object()->Child(1)->GetComponent<Thumb>();
    // A's press, dragged sideways off it: no tap.
    rig.Down(1, {0, 2});
    rig.Move(1, {-1, 2});
    rig.Up(1);
    EXPECT_EQ(rig.Clicks(), 0u);
    // The same finger goes down on the page below the thumbnails and lifts beside A's press
    // point, 0.5 s after it: A, which never saw this press, takes the lift as its tap. B keeps
    // the zero sample (finger 0) and has nothing to do with finger 1.
    rig.Down(1, {0, 0});
    EXPECT_FALSE(a->dragging);
    EXPECT_TRUE(page->scrollablePanel->dragging);
    rig.Move(1, {0.1f, 2});
    rig.Up(1);
    EXPECT_EQ(rig.Clicks(), 1u);
    EXPECT_LT(a->Object()->LocalScale().x, 1.f);
    EXPECT_EQ(b->Object()->LocalScale().x, 1.f);
    EXPECT_EQ(b->touch.fingerId, 0);
}

TEST(ThumbTap, OneOpenAnimationPerClassAtATime) {
    MenuRig rig;
    ScrollableThumbsList* page = rig.Page("Nowhere", {"A", "B"}, {-1.6f, 3, 0});
    CategoryThumb* c1 = rig.Category("", {-2, -4});
    CategoryThumb* c2 = rig.Category("", {2, -4});
    rig.Frames(2);
    Thumb* a = FirstThumb(page);
    Thumb* b = page->Object()->Child(1)->GetComponent<Thumb>();

    rig.Tap(1, {0, 2}, 0.05f);  // A
    rig.Tap(2, b->Object()->Position().xy(), 0.05f);
    // B's tap, 0.1 s later, is dropped; a category's guard is its own, so its tap is not.
    rig.Tap(3, {-2, -4}, 0.05f);
    EXPECT_EQ(b->Object()->LocalScale().x, 1.f);
    EXPECT_LT(c1->Object()->LocalScale().x, 1.f);
    rig.Tap(4, {2, -4}, 0.05f);  // the second category, during the first one's 0.4 s
    for (int i = 0; i < 20; ++i) {
        rig.Frame({}, 0.05f);
        EXPECT_EQ(b->Object()->LocalScale().x, 1.f);
        EXPECT_EQ(c2->Object()->LocalScale().x, 1.f);
    }
    EXPECT_EQ(rig.Clicks(), 2u) << "A's and the first category's";
    EXPECT_EQ(a->Object()->LocalScale().x, 1.f);
    EXPECT_FALSE(Thumb::Clicked());
    EXPECT_FALSE(CategoryThumb::Clicked());
}

TEST(ThumbTap, AnAnimationStoppedOnTheWayLetsItsGuardGo) {
    MenuRig rig;
    ScrollableThumbsList* first = rig.Page("Nowhere", {"A"}, {-1.6f, 4.5f, 0});
    ScrollableThumbsList* second = rig.Page("Elsewhere", {"B"}, {-1.6f, 1, 0});
    CategoryThumb* c1 = rig.Category("", {-2, -4});
    CategoryThumb* c2 = rig.Category("", {2, -4});
    rig.Frames(2);
    rig.Tap(1, {0, 3.5f});
    rig.Tap(2, {-2, -4});
    ASSERT_TRUE(Thumb::Clicked());
    ASSERT_TRUE(CategoryThumb::Clicked());
    // The page closes under the picture's animation; the category thumbnail is destroyed.
    first->Object()->SetActive(false);
    rig.world.Destroy(c1->Object());
    rig.Frame();
    EXPECT_FALSE(Thumb::Clicked());
    EXPECT_FALSE(CategoryThumb::Clicked());
    // Opened again, the page shows its thumbnail at rest, not stuck half pressed.
    first->Object()->SetActive(true);
    EXPECT_EQ(FirstThumb(first)->Object()->LocalScale(), Vec3(1, 1, 1));
    first->Object()->SetActive(false);
    // The next taps animate.
    rig.Tap(1, {0, 0});
    rig.Tap(2, {2, -4});
    EXPECT_LT(FirstThumb(second)->Object()->LocalScale().x, 1.f);
    EXPECT_LT(c2->Object()->LocalScale().x, 1.f);
    rig.Frames(10);
}

// ---- categories -------------------------------------------------------------------------------

TEST(CategoryTap, OpensItsPageAndMakesTheCategoriesButtonPressable) {
    MenuRig rig;
    // The category comes first, so that its set-up closes the page before the page's own.
    CategoryThumb* flowers = rig.Category("Flowers", {-2, -2});
    ScrollableThumbsList* page = rig.Page("Flowers", {"A", "B", "C"}, {-6, 4, 0});
    page->Object()->SetPosition({9, 9, 0});
    CategoryThumb* unknown = rig.Category("Nonesuch", {2, -2});
    CategoriesButton* button = rig.Button({5, 4});
    rig.Frame();
    // Parked, closed, on its category thumbnail before its own set-up ran.
    EXPECT_FALSE(page->Object()->ActiveSelf());
    EXPECT_EQ(page->Object()->Position(), Vec3(-2, -2, -0.01f));
    EXPECT_EQ(flowers->page.get(), page);
    EXPECT_EQ(flowers->panel.get(), rig.categories);
    EXPECT_EQ(page->Object()->ChildCount(), 0u);
    EXPECT_EQ(button->spriteRenderer->color, pw::Rgba(1, 1, 1, 0.2f));

    rig.Tap(1, {-2, -2}, 0.05f);
    rig.Frames(8, 0.05f);  // 0.4 s of animation
    EXPECT_TRUE(page->Object()->ActiveSelf());
    rig.Frame({}, 0.05f);  // the page's set-up, now that it is active
    EXPECT_EQ(page->Object()->Position(), Vec3(-6, 4, 0));
    EXPECT_EQ(page->Object()->ChildCount(), 3u);
    EXPECT_TRUE(button->activated);
    EXPECT_EQ(button->spriteRenderer->color, pw::Rgba(1, 1, 1, 1));

    // A name that finds no page still animates and wakes the button; an empty one only animates.
    button->Desactivate();
    page->Object()->SetActive(false);
    rig.Tap(2, {2, -2}, 0.05f);
    rig.Frames(10, 0.05f);
    EXPECT_EQ(unknown->page.get(), nullptr);
    EXPECT_TRUE(button->activated);
    button->Desactivate();
    unknown->CategoryName.clear();
    rig.Tap(2, {2, -2}, 0.05f);
    rig.Frames(10, 0.05f);
    EXPECT_EQ(rig.Clicks(), 3u);
    EXPECT_FALSE(button->activated);
    EXPECT_FALSE(page->Object()->ActiveSelf());
}

TEST(CategoriesButtonStates, FadedAndDeafUntilAPageOpensThenClosesEveryOpenPage) {
    MenuRig rig;
    ScrollableThumbsList* landscapes = rig.Page("Landscapes", {"A"}, {-6, 4, 0});
    ScrollableThumbsList* space = rig.Page("Space", {"B"}, {-6, 4, 0});
    rig.Category("Landscapes", {-2, -2});
    CategoriesButton* button = rig.Button({5, 4});
    pw::AudioSource* press = button->GetComponent<pw::AudioSource>();
    rig.Frame();
    EXPECT_FALSE(button->activated);
    EXPECT_FLOAT_EQ(button->spriteRenderer->color.a, CategoriesButton::kFadedAlpha);
    // Deaf: no animation, no sound.
    rig.Tap(1, {5, 4});
    rig.Frames(4);
    EXPECT_EQ(button->Object()->LocalScale().x, 1.f);
    EXPECT_TRUE(press->History().empty());

    rig.Tap(1, {-2, -2}, 0.05f);
    rig.Frames(10, 0.05f);
    ASSERT_TRUE(button->activated);
    ASSERT_TRUE(landscapes->Object()->ActiveSelf());
    EXPECT_TRUE(space->Object()->ActiveSelf()) << "no category parked it";
    rig.Tap(1, {5, 4}, 0.05f);
    rig.Frames(8, 0.05f);
    EXPECT_EQ(press->History().size(), 1u);
    for (ScrollableThumbsList* page : {landscapes, space}) {
        EXPECT_FALSE(page->Object()->ActiveSelf()) << page->Object()->Name();
        EXPECT_EQ(page->Object()->Position(), page->hidePosition) << page->Object()->Name();
    }
    EXPECT_FALSE(button->activated);
    EXPECT_FLOAT_EQ(button->spriteRenderer->color.a, CategoriesButton::kFadedAlpha);
}

}  // namespace
