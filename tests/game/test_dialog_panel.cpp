// The dialog panel: where Show puts it for the screen's size, and Hide bringing it back.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/application.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/scene/registry.h"
#include "engine/scene/scene_file.h"
#include "game/ui/dialog_panel.h"

using pw::Vec3;

namespace {

class Panel : public ::testing::Test {
  protected:
    // The camera stands off the origin, so the screen centre is (3, -2) in the world and a panel
    // put at the origin would be noticed. The panel's position and ShowPosition are set before the
    // frame, because its set-up records where it hides.
    void SetUp() override {
        pw::SceneObject* c = world.CreateObject("Main Camera");
        c->SetPosition({3, -2, -10});
        cam = c->AddComponent<pw::Camera>();
        cam->nearClipPlane = 0.5f;
        panelObject = world.CreateObject("ExitToMenuPanel");
        panelObject->SetPosition({40, 60, 7});
        panel = panelObject->AddComponent<DialogPanel>();
        // With a camera only the depth of -2 is used; x and y are far off so that a panel placed
        // by them would fail.
        panel->ShowPosition = {100, 200, -2};
        world.Frame(0.02f);  // set-up
    }
    // The screen size outlives the fixture, so it is put back for the tests that follow.
    void TearDown() override { pw::Screen::SetSize(1280, 720); }

    pw::World world;
    pw::Camera* cam = nullptr;
    pw::SceneObject* panelObject = nullptr;
    DialogPanel* panel = nullptr;
};

TEST_F(Panel, ShowPutsThePanelOnTheWholePixelAtTheScreenCentre) {
    EXPECT_EQ(panel->HidePosition, Vec3(40, 60, 7));
    EXPECT_FALSE(panel->isShown);
    struct Case {
        // The middle pixel is half of each side with the fraction dropped: 2341 gives 1170, not
        // 1170.5.
        int w, h;
        float px, py;
    } cases[] = {{2340, 1080, 1170, 540}, {2341, 1080, 1170, 540}, {1080, 2341, 540, 1170}};
    for (const Case& c : cases) {
        pw::Screen::SetSize(c.w, c.h);
        panel->Show();
        EXPECT_TRUE(panel->isShown);
        // The camera is at z = -10, so a point 0.5 in front of it lies at z = -9.5; the panel
        // takes just x and y from it.
        const Vec3 want = cam->ScreenToWorldPoint({c.px, c.py, 0.5f}, c.w, c.h);
        const Vec3 got = panelObject->Position();
        EXPECT_NEAR(got.x, want.x, 1e-5f) << c.w << " x " << c.h;
        EXPECT_NEAR(got.y, want.y, 1e-5f) << c.w << " x " << c.h;
        EXPECT_EQ(got.z, -2.f) << "depth from ShowPosition, not the camera's near plane";
    }
    // An odd side drops the half pixel: on the last screen (odd height) the panel sits half a
    // pixel below the true centre.
    const float unitsPerPixel = 1.f / cam->PixelsPerUnit(2341);
    EXPECT_NEAR(panelObject->Position().y, -2.f - 0.5f * unitsPerPixel, 1e-5f);
}

TEST_F(Panel, HideReturnsToWhereTheSceneHadIt) {
    pw::Screen::SetSize(2340, 1080);
    // Hiding a panel that was never shown must leave it where it is.
    panel->Hide();
    EXPECT_EQ(panelObject->Position(), Vec3(40, 60, 7));
    panel->Show();
    // The second Show() finds the panel at the centre and must not take that as the place to hide.
    panel->Show();
    panel->Hide();
    EXPECT_EQ(panelObject->Position(), Vec3(40, 60, 7));
    EXPECT_FALSE(panel->isShown);
    panel->Show();
    EXPECT_TRUE(panel->isShown);
    EXPECT_NEAR(panelObject->Position().x, 3.f, 1e-5f);
}

TEST_F(Panel, ShownBeforeItsOwnSetUpItStillHidesWhereTheSceneHadIt) {
    // The board's set-up can show the review panel before the panel has been set up.
    pw::SceneObject* early = world.CreateObject("ReviewTheGamePanel");
    early->SetPosition({-30, 50, 4});
    auto* p = early->AddComponent<DialogPanel>();
    // No frame has run since the component was added, so Show() itself has to note the hiding
    // place before it moves the panel.
    p->Show();
    EXPECT_NE(early->Position(), Vec3(-30, 50, 4));
    world.Frame(0.02f);  // the panel's own set-up runs now, with the panel at the centre
    p->Hide();
    EXPECT_EQ(early->Position(), Vec3(-30, 50, 4));
}

TEST_F(Panel, WithoutACameraShowOnlyMarksThePanelShown) {
    // `cam` points at a destroyed component from here on and must not be used in the rest of the
    // test.
    world.DestroyImmediate(cam->Object());
    panel->Show();
    EXPECT_TRUE(panel->isShown);
    EXPECT_EQ(panelObject->Position(), Vec3(40, 60, 7));
}

TEST(PanelRegistration, SceneFilesSetShowPosition) {
    // This test has no fixture, so it registers the types itself before loading. The scene is
    // never activated, and the values are read as the loader left them.
    RegisterUiTypes();
    std::string error;
    auto scene = pw::LoadSceneFromText(
        R"({"objects": [{"name": "P", "components": [{"type": "DialogPanel",
            "ShowPosition": [0, 0, -2]}]}]})",
        "panel.json", error);
    ASSERT_TRUE(scene) << error;
    auto* p = scene->Root(0)->GetComponent<DialogPanel>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ShowPosition, Vec3(0, 0, -2));
    const pw::ComponentType* type = pw::ComponentRegistry::Global().Find("DialogPanel");
    ASSERT_NE(type, nullptr);
    // Show and Hide must also be found by name in the registry, apart from the C++ calls used
    // above.
    EXPECT_TRUE(type->methods.count("Show") && type->methods.count("Hide"));
}

}  // namespace
