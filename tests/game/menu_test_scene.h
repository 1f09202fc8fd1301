// A small menu built in code for the menu tests: a camera 64 pixels per world unit, a root with
// the click sounds' audio source, picture pages with their scrolling and a thumbnail template, a
// categories page with category thumbnails, the categories button, and a scene factory that
// records which scenes the game asks for. Fingers are moved in world coordinates.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/application.h"
#include "engine/core/engine_types.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/sprite.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/scene/scene.h"
#include "game/game_types.h"
#include "game/menu/category_thumb.h"
#include "game/menu/loading_screen.h"
#include "game/menu/scrollable_panel.h"
#include "game/menu/scrollable_thumbs_list.h"
#include "game/menu/thumb.h"
#include "game/ui/game_settings.h"
#include "game/ui/me_button.h"
#include "game/util/utils.h"

namespace menu_test {

// 800 x 640 pixels with the default camera (orthographic size 5) at the origin: 64 pixels per
// world unit, the view spans x in [-6.25, 6.25] and y in [-5, 5], and a binary world point is a
// binary pixel.
inline constexpr int kW = 800, kH = 640;

class MenuRig {
  public:
    MenuRig() {
        pw::RegisterEngineTypes();
        RegisterGameTypes();
        pw::Screen::SetSize(kW, kH);
        input = world.AddSystem(std::make_unique<pw::Input>());
        input->SetScreenSize(kW, kH);
        world.AddSystem(std::make_unique<pw::Physics2D>());
        pw::Physics2D::SetSortKeyProvider(pw::SortOrderOf);
        world.SetSceneFactory([this](const std::string& name, std::string&) {
            requested.push_back(name);
            return std::make_unique<pw::Scene>(name);
        });
        Utils::mainCamera = nullptr;
        pw::SceneObject* c = world.CreateObject("Main Camera");
        c->SetPosition({0, 0, -10});
        cam = c->AddComponent<pw::Camera>();
        GameSettings::EffectsVolume = 1.f;
        click = pw::SoundClip::Silence("click", 0.05f);
        menu = world.CreateObject("Menu");
        sounds = menu->AddComponent<pw::AudioSource>();
    }
    ~MenuRig() {
        Utils::mainCamera = nullptr;
        pw::Physics2D::SetSortKeyProvider(nullptr);
        pw::Screen::SetSize(1280, 720);
    }
    MenuRig(const MenuRig&) = delete;
    MenuRig& operator=(const MenuRig&) = delete;

    // A 2 x 1 unit sprite whose name, with ".jpg", names a picture.
    static std::shared_ptr<pw::Sprite> PictureSprite(const std::string& name) {
        auto s = pw::Sprite::Create(std::make_shared<pw::Texture>(200, 100), {0, 0, 200, 100},
                                    {0.5f, 0.5f});
        s->name = name;
        return s;
    }

    // The thumbnail template: its picture drawn above the page (sort order 30), a 3 x 1.5 unit
    // tap area, the click sound.
    Thumb* ThumbTemplate() {
        if (thumbTemplate) return thumbTemplate;
        pw::SceneObject* t = world.ActiveScene().CreateTemplate("Thumb");
        auto* image = t->AddComponent<pw::SpriteRenderer>();
        image->sortOrder = 30;
        Box(t, {3, 1.5f});
        thumbTemplate = t->AddComponent<Thumb>();
        thumbTemplate->spriteImage = image;
        thumbTemplate->clickSound = click;
        return thumbTemplate;
    }

    // A picture page named after its category, under the menu root, on layer 8: the page, its
    // scrolling, a body without gravity or drag that only moves up and down, a collider over its
    // first two rows, and a sprite component that makes it catch presses above what lies beneath.
    ScrollableThumbsList* Page(const std::string& category,
                               const std::vector<std::string>& pictures,
                               pw::Vec3 startPosition = {-6, 4, 0}) {
        pw::SceneObject* o = world.CreateObject(category, menu);
        o->SetLayer(8);
        o->SetPosition(startPosition);
        auto* list = o->AddComponent<ScrollableThumbsList>();
        list->thumbTemplate = ThumbTemplate();
        list->startPosition = startPosition;
        for (const std::string& p : pictures)
            list->thumbInfos.push_back(
                {std::string("res/").append(p), PictureSprite(p), std::string("Title ").append(p)});
        o->AddComponent<ScrollablePanel>();
        AddBody(o);
        // Two rows of the grid, so that a category thumbnail below can still be reached.
        Box(o, {16, 3.4f})->offset = {8, -1.7f};
        o->AddComponent<pw::SpriteRenderer>()->sortOrder = 20;
        return list;
    }

    // The categories page at the origin: its scrolling, body and a collider over the view.
    ScrollablePanel* CategoriesPage() {
        if (categories) return categories;
        pw::SceneObject* o = world.CreateObject("Categories", menu);
        o->SetLayer(8);
        categories = o->AddComponent<ScrollablePanel>();
        AddBody(o);
        Box(o, {40, 40});
        return categories;
    }

    // A 2 x 1.5 unit category thumbnail on the categories page.
    CategoryThumb* Category(const std::string& name, pw::Vec2 at) {
        pw::SceneObject* o =
            world.CreateObject(std::string("Category ").append(name), CategoriesPage()->Object());
        o->SetPosition({at.x, at.y, -0.01f});
        o->AddComponent<pw::SpriteRenderer>()->sortOrder = 10;
        Box(o, {2, 1.5f});
        auto* c = o->AddComponent<CategoryThumb>();
        c->CategoryName = name;
        c->clickSound = click;
        return c;
    }

    CategoriesButton* Button(pw::Vec2 at) {
        pw::SceneObject* o = world.CreateObject("CategoriesButton");
        o->SetPosition({at.x, at.y, -1});
        o->AddComponent<pw::SpriteRenderer>()->sortOrder = 50;
        o->AddComponent<pw::BoxCollider2D>()->size = {1, 1};
        o->AddComponent<pw::AudioSource>();
        auto* b = o->AddComponent<CategoriesButton>();
        b->pressSound = click;
        return b;
    }

    // ---- time and fingers (world points) -------------------------------------------------------

    pw::Vec2 Px(pw::Vec2 w) const { return cam->WorldToScreenPoint({w.x, w.y, 0}, kW, kH).xy(); }
    void Frame(std::vector<pw::Touch> touches = {}, float dt = 0.125f) {
        input->PushScriptedFrame(std::move(touches));
        world.Frame(dt);
    }
    void Frames(int n, float dt = 0.125f) {
        for (int i = 0; i < n; ++i) Frame({}, dt);
    }
    void Down(int id, pw::Vec2 at, float dt = 0.125f) {
        fingers[id] = at;
        Frame({{id, Px(at), {}, pw::TouchPhase::Began}}, dt);
    }
    void Move(int id, pw::Vec2 to, float dt = 0.125f) {
        const pw::Vec2 from = Px(fingers[id]);
        fingers[id] = to;
        Frame({{id, Px(to), Px(to) - from, pw::TouchPhase::Moved}}, dt);
    }
    void Hold(int id, int frames, float dt = 0.125f) {
        for (int i = 0; i < frames; ++i)
            Frame({{id, Px(fingers[id]), {}, pw::TouchPhase::Stationary}}, dt);
    }
    void Up(int id, float dt = 0.125f) {
        Frame({{id, Px(fingers[id]), {}, pw::TouchPhase::Ended}}, dt);
        fingers.erase(id);
    }
    // A finger that goes down and lifts in the next frame.
    void Tap(int id, pw::Vec2 at, float dt = 0.125f) {
        Down(id, at, dt);
        Up(id, dt);
    }

    // Frames until a background load has switched scenes (it runs on another thread, so real time
    // must pass too); false when it has not within two seconds.
    bool WaitForLoad() {
        for (int i = 0; i < 2000 && world.LoadPending(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Frame();
        }
        return !world.LoadPending();
    }

    size_t Clicks() const { return sounds->History().size(); }

    pw::World world;
    pw::Input* input = nullptr;
    pw::Camera* cam = nullptr;
    pw::SceneObject* menu = nullptr;
    pw::AudioSource* sounds = nullptr;
    std::shared_ptr<pw::SoundClip> click;
    Thumb* thumbTemplate = nullptr;
    ScrollablePanel* categories = nullptr;
    std::vector<std::string> requested;  // scene names asked of the factory, in order
    std::map<int, pw::Vec2> fingers;

  private:
    // Press areas are triggers: overlapping pages and thumbnails must not push each other apart
    // in the first physics step, which comes before the pages' set-up switches collisions off.
    static pw::BoxCollider2D* Box(pw::SceneObject* o, pw::Vec2 size) {
        auto* box = o->AddComponent<pw::BoxCollider2D>();
        box->size = size;
        box->isTrigger = true;
        return box;
    }
    static void AddBody(pw::SceneObject* o) {
        auto* body = o->AddComponent<pw::RigidBody2D>();
        body->gravityScale = 0;
        body->linearDrag = 0;
        body->freezeRotation = true;
        body->constraints = pw::Constraints2D::FreezePositionX;
    }
};

}  // namespace menu_test
