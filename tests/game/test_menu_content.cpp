// The menu and loading scenes the content build writes: all twelve scenes load; every shape's
// menu lists the whole catalogue and shows it inside the view; and the road of one puzzle, from
// the categories through a picture and the loading scene to the board and back, through touches.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/engine_types.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/io/prefs.h"
#include "engine/io/streaming_assets.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/sprite.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_label.h"
#include "engine/scene/scene_file.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/game_types.h"
#include "game/menu/category_thumb.h"
#include "game/menu/loading_preview.h"
#include "game/menu/loading_screen.h"
#include "game/menu/scrollable_panel.h"
#include "game/menu/scrollable_thumbs_list.h"
#include "game/menu/thumb.h"
#include "game/ui/dialog_panel.h"
#include "game/ui/game_settings.h"
#include "game/ui/me_button.h"
#include "game/util/utils.h"
#include "tests/support/game_rig.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using pw::Vec2;
using pw::Vec3;

namespace {

struct ShapeSize {
    const char* suffix;
    int w, h;
};
const ShapeSize kShapes[] = {
    {"16_9", 1920, 1080}, {"16_10", 1280, 800}, {"18_9", 1440, 720}, {"4_3", 1024, 768}};

class MenuContent : public pw::testing::GameFixture {
  protected:
    MenuContent() : GameFixture("menu") {}

    // A world like the executable's, without a window.
    void Start(pw::World& world, const std::string& scene, int w, int h) {
        input_ = pw::testing::SetUpGameWorld(world, w, h);
        ASSERT_TRUE(world.LoadScene(scene)) << world.LastLoadError();
    }
    static void Frames(pw::World& world, int n) {
        for (int i = 0; i < n; ++i) world.Frame(1.f / 60.f);
    }
    // A finger taps a world point; the frames of the tap are run.
    void Tap(pw::World& world, Vec2 at) {
        const Vec3 s = pw::Camera::Main()->WorldToScreenPoint({at.x, at.y, 0});
        input_->PushScriptedFrame({{1, s.xy(), {}, pw::TouchPhase::Began}});
        input_->PushScriptedFrame({{1, s.xy(), {}, pw::TouchPhase::Ended}});
        Frames(world, 2);
    }
    // The menu's card for the named category, or null.
    static CategoryThumb* CardFor(pw::World& world, const std::string& name) {
        for (CategoryThumb* t : world.FindObjectsOfType<CategoryThumb>())
            if (t->CategoryName == name) return t;
        return nullptr;
    }
    // Frames (and real time, for background loads) until the named scene is the active one.
    static bool FramesUntilScene(pw::World& world, const std::string& name) {
        for (int i = 0; i < 3000 && world.ActiveScene().Name() != name; ++i) {
            if (world.LoadPending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            world.Frame(1.f / 60.f);
        }
        return world.ActiveScene().Name() == name;
    }
    static Vec2 ColliderCentre(const pw::SceneObject* o) {
        const auto* box = o->GetComponent<pw::BoxCollider2D>();
        return o->Position().xy() + (box ? box->offset : Vec2{});
    }

    pw::Input* input_ = nullptr;
};

TEST_F(MenuContent, AllTwelveScenesLoad) {
    for (const char* prefix : {"menu_", "loading_", "play_"})
        for (const ShapeSize& s : kShapes) {
            const std::string name = std::string(prefix) + s.suffix;
            std::string error;
            EXPECT_NE(pw::LoadSceneFile("scenes/" + name + ".json", error), nullptr)
                << name << ": " << error;
        }
}

// Every shape's menu: a card per category on the categories page, a page per category listing
// every picture of the catalogue, and everything a player must see inside the view.
TEST_F(MenuContent, EveryShapesMenuListsTheCatalogueInsideTheView) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pw::StreamingAssets::ReadAll("catalogue.json", bytes));
    const Json catalogue = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    ASSERT_TRUE(catalogue.is_object()) << "catalogue.json is not a JSON object";
    const Json& categories = catalogue.at("categories");
    ASSERT_EQ(categories.size(), 6u);

    for (const ShapeSize& shape : kShapes) {
        SCOPED_TRACE(shape.suffix);
        pw::World world;
        Start(world, std::string("menu_") + shape.suffix, shape.w, shape.h);
        Frames(world, 2);
        const pw::Camera* cam = pw::Camera::Main();
        ASSERT_NE(cam, nullptr);
        const Vec3 c = cam->Object()->Position();
        const float hw = cam->HalfWidth(shape.w, shape.h), hh = cam->orthographicSize;
        auto inView = [&](const pw::SpriteRenderer* r) {
            const pw::Bounds b = r->Bounds();
            return b.Min().x >= c.x - hw && b.Max().x <= c.x + hw && b.Min().y >= c.y - hh &&
                   b.Max().y <= c.y + hh;
        };
        CategoriesButton* button = world.FindObjectOfType<CategoriesButton>();
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(inView(button->spriteRenderer.get()));

        // One card per category of the catalogue, and the player's own pictures.
        const std::vector<CategoryThumb*> cards = world.FindObjectsOfType<CategoryThumb>();
        ASSERT_EQ(cards.size(), categories.size() + 1);
        for (const Json& entry : categories) {
            const std::string name = entry.at("name").get<std::string>();
            SCOPED_TRACE(name);
            CategoryThumb* card = nullptr;
            for (CategoryThumb* t : cards)
                if (t->CategoryName == name) card = t;
            ASSERT_NE(card, nullptr);
            ASSERT_NE(card->page.get(), nullptr) << "the page is named after its category";
            EXPECT_NE(card->panel.get(), nullptr);
            EXPECT_NE(card->aus.get(), nullptr);
            for (const pw::SpriteRenderer* r :
                 card->Object()->GetComponentsInChildren<pw::SpriteRenderer>()) {
                EXPECT_TRUE(inView(r)) << r->Object()->Name();
                // Drawn at the pixels it was made with on a 1920 x 1080 window.
                if (shape.w == 1920) {
                    EXPECT_NEAR(r->Bounds().size.x * cam->PixelsPerUnit(shape.h), r->sprite->rect.w,
                                0.01f)
                        << r->Object()->Name();
                }
            }

            // The page's catalogue is the category's pictures, each sprite named after its file.
            ScrollableThumbsList* page = card->page.get();
            const Json& pictures = entry.at("pictures");
            ASSERT_EQ(page->thumbInfos.size(), pictures.size());
            for (size_t i = 0; i < pictures.size(); ++i) {
                EXPECT_EQ(page->thumbInfos[i].spriteThumb->name, pictures[i].get<std::string>());
                EXPECT_TRUE(pw::StreamingAssets::Exists(
                    name + "/" + page->thumbInfos[i].spriteThumb->name + ".jpg"));
                EXPECT_FALSE(page->thumbInfos[i].Title.empty());
            }
            // Opened, its thumbnails lie in the view, and are drawn at their own pixels too.
            page->Object()->SetActive(true);
            page->Show();
            Frames(world, 1);
            const auto thumbs = page->Object()->GetComponentsInChildren<Thumb>();
            ASSERT_EQ(thumbs.size(), pictures.size());
            for (const Thumb* t : thumbs) {
                EXPECT_TRUE(inView(t->spriteImage.get())) << t->Object()->Name();
                EXPECT_EQ(t->aus.get(), card->aus.get()) << "one source for the clicks";
                if (shape.w == 1920) {
                    EXPECT_NEAR(t->spriteImage->Bounds().size.x * cam->PixelsPerUnit(shape.h),
                                t->spriteImage->sprite->rect.w, 0.01f);
                }
            }
            page->Hide();
            page->Object()->SetActive(false);
        }
    }
}

// The road of one puzzle through touches only: a category, a picture, the loading scene with the
// picture's title, the board, the pause button, the exit panel's menu button, the loading scene
// and the menu again.
TEST_F(MenuContent, TheRoadFromTheMenuToAPuzzleAndBack) {
    pw::World world;
    Start(world, "menu_16_9", 1920, 1080);
    Frames(world, 2);
    CategoryThumb* landscapes = CardFor(world, "Landscapes");
    ASSERT_NE(landscapes, nullptr);
    CategoriesButton* button = world.FindObjectOfType<CategoriesButton>();
    ASSERT_FALSE(button->activated);

    Tap(world, ColliderCentre(landscapes->Object()));
    Frames(world, 30);
    pw::SceneObject* page = world.FindByName("Landscapes");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(button->activated);
    pw::SceneObject* birches = Utils::GetChildByName(page, "Birches_in_Snow");
    ASSERT_NE(birches, nullptr);
    Tap(world, ColliderCentre(birches));
    ASSERT_TRUE(FramesUntilScene(world, "loading_16_9"));
    EXPECT_EQ(GameSettings::imagePath, "Landscapes/Birches_in_Snow.jpg");
    EXPECT_EQ(LoadingScreen::SceneToLoad, "play_16_9");
    Frames(world, 1);
    const LoadingPreview* preview = world.FindObjectOfType<LoadingPreview>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->puzzleGroup->ActiveSelf());
    EXPECT_FALSE(preview->menuGroup->ActiveSelf());
    EXPECT_EQ(preview->title->text, "Birches in Snow");
    EXPECT_EQ(preview->category->text, "Landscapes");
    ASSERT_NE(preview->picture->sprite, nullptr);
    EXPECT_EQ(preview->picture->sprite->rect.w, 600.f);
    const double loadingStart = world.Time();

    ASSERT_TRUE(FramesUntilScene(world, "play_16_9"));
    EXPECT_GE(world.Time() - loadingStart, 2.0 - 1e-6);
    Frames(world, 2);
    EXPECT_NE(world.FindObjectOfType<PuzzleTilesBoard>(), nullptr);
    pw::SceneObject* pause = world.FindByName("PauseButton");
    ASSERT_NE(pause, nullptr);
    Tap(world, pause->Position().xy());
    pw::SceneObject* exitPanel = world.FindByName("ExitToMenuPanel");
    ASSERT_NE(exitPanel, nullptr);
    EXPECT_TRUE(exitPanel->GetComponent<DialogPanel>()->isShown);
    pw::SceneObject* menuButton = Utils::GetChildByName(exitPanel, "Menu");
    ASSERT_NE(menuButton, nullptr);
    ASSERT_NE(menuButton->GetComponent<GoToMenuButton>(), nullptr);
    Tap(world, menuButton->Position().xy());
    ASSERT_TRUE(FramesUntilScene(world, "loading_16_9"));
    EXPECT_EQ(LoadingScreen::SceneToLoad, "menu_16_9");
    Frames(world, 1);
    preview = world.FindObjectOfType<LoadingPreview>();
    EXPECT_FALSE(preview->puzzleGroup->ActiveSelf()) << "the way back shows the game's name";
    EXPECT_TRUE(preview->menuGroup->ActiveSelf());
    ASSERT_TRUE(FramesUntilScene(world, "menu_16_9"));
    EXPECT_EQ(GameSettings::imagePath, "Landscapes/Birches_in_Snow.jpg");
    EXPECT_EQ(world.FindObjectsOfType<CategoryThumb>().size(), 7u);
}

// On a phone-sized window the picture page's row of piece counts takes taps: the tapped count is
// lit, saved at once and read back after a restart; the row stays inside the view.
TEST_F(MenuContent, ThePicturePageSetsAndSavesThePieceCount) {
    pw::World world;
    Start(world, "menu_16_9", 640, 360);
    Frames(world, 2);
    pw::SceneObject* row = world.FindByName("PieceCounts");
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->ChildCount(), 5u);
    for (size_t k = 0; k < 5; ++k)
        EXPECT_FALSE(row->Child(k)->GetComponent<pw::SpriteRenderer>()->Enabled())
            << "hidden on the categories page";
    CategoryThumb* flowers = CardFor(world, "Flowers");
    ASSERT_NE(flowers, nullptr);
    Tap(world, ColliderCentre(flowers->Object()));
    Frames(world, 30);
    pw::SceneObject* page = world.FindByName("Flowers");
    ASSERT_NE(page, nullptr);
    for (int count : {294, 96, 24}) {
        SCOPED_TRACE(count);
        pw::SceneObject* button = Utils::GetChildByName(row, "Pieces " + std::to_string(count));
        ASSERT_NE(button, nullptr);
        const Vec3 s = pw::Camera::Main()->WorldToScreenPoint(button->Position());
        EXPECT_GT(s.x, 0);
        EXPECT_LT(s.x, 640);
        EXPECT_GT(s.y, 0);
        EXPECT_LT(s.y, 360);
        Tap(world, button->Position().xy());
        Frames(world, 40);
        EXPECT_EQ(GameSettings::PieceCount, count);
        EXPECT_EQ(pw::PreferenceStore(prefs_.string()).GetInt("PieceCount", -1), count);
        for (PieceCountButton* b : world.FindObjectsOfType<PieceCountButton>()) {
            EXPECT_TRUE(b->GetComponent<pw::SpriteRenderer>()->Enabled());
            const float alpha = b->GetComponent<pw::SpriteRenderer>()->color.a;
            EXPECT_EQ(alpha == 1.f, b->Count == count) << b->Count;
        }
    }
    EXPECT_EQ(GameSettings::imagePath, "") << "choosing a count opens no picture";
}

// Esc (the back button) closes an open picture page as the categories button would, and on the
// categories page asks the game to end.
TEST_F(MenuContent, TheBackButtonClosesAPageAndThenLeavesTheGame) {
    pw::World world;
    Start(world, "menu_16_9", 1920, 1080);
    Frames(world, 2);
    auto back = [&] {
        pw::Application::SetBackPressed(true);
        world.Frame(1.f / 60.f);
        pw::Application::SetBackPressed(false);
    };
    CategoryThumb* flowers = CardFor(world, "Flowers");
    ASSERT_NE(flowers, nullptr);
    Tap(world, ColliderCentre(flowers->Object()));
    Frames(world, 30);
    CategoriesButton* button = world.FindObjectOfType<CategoriesButton>();
    ASSERT_TRUE(button->activated);

    back();
    EXPECT_FALSE(button->activated);
    EXPECT_EQ(world.FindByName("Flowers"), nullptr) << "the page is closed";
    EXPECT_FALSE(pw::Application::QuitRequested());
    back();
    EXPECT_TRUE(pw::Application::QuitRequested());
    pw::Application::ClearQuit();
}

// The exit panel's other button hides it again.
TEST_F(MenuContent, ThePlaySceneExitPanelCanBeDismissed) {
    for (const ShapeSize& shape : kShapes) {
        SCOPED_TRACE(shape.suffix);
        pw::World world;
        Start(world, std::string("play_") + shape.suffix, shape.w, shape.h);
        Frames(world, 2);
        pw::SceneObject* exitPanel = world.FindByName("ExitToMenuPanel");
        ASSERT_NE(exitPanel, nullptr);
        const Vec3 hidden = exitPanel->Position();
        Tap(world, world.FindByName("PauseButton")->Position().xy());
        ASSERT_TRUE(exitPanel->GetComponent<DialogPanel>()->isShown);
        pw::SceneObject* keep = Utils::GetChildByName(exitPanel, "Continue");
        ASSERT_NE(keep, nullptr);
        const auto* panelButton = keep->GetComponent<DialogPanelButton>();
        ASSERT_NE(panelButton, nullptr);
        EXPECT_EQ(panelButton->PanelName, "ExitToMenuPanel");
        EXPECT_FALSE(panelButton->Open);
        Tap(world, keep->Position().xy());
        Frames(world, 30);
        EXPECT_FALSE(exitPanel->GetComponent<DialogPanel>()->isShown);
        EXPECT_EQ(exitPanel->Position(), hidden);
        EXPECT_EQ(world.ActiveScene().Name(), std::string("play_") + shape.suffix);
    }
}

}  // namespace
