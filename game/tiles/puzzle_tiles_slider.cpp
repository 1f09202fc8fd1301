#include "game/tiles/puzzle_tiles_slider.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/check.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/scene/registry.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/tray_order.h"
#include "game/ui/game_settings.h"
#include "game/util/utils.h"

using pw::Vec2;
using pw::Vec3;

namespace {

// Pieces sit on the default layer and the tray on layer 8: neither may push the other, nor pieces
// each other, while point queries still see them all.
constexpr int kDefaultLayer = 0;
constexpr int kTrayLayer = 8;

// A place of the column lies a hair in front of the tray, so its pieces draw over the tray panel.
constexpr float kPlaceDepth = -0.01f;
// The column may scroll until its end place is this many place distances past world height 0.
constexpr float kOverscroll = 0.4f;
// A fling needs a stroke that is neither a twitch nor a slow push, and that travelled.
constexpr float kFlingMinSeconds = 0.02f;
constexpr float kFlingMaxSeconds = 0.8f;
constexpr float kFlingMinDistance = 0.5f;
constexpr float kFlingGain = 8.f;

void SetUniformScale(PuzzleTile* tile, float s) {
    tile->Object()->SetLocalScale({s, s, s});
}

}  // namespace

void PuzzleTilesSlider::Start() {
    if (pw::Physics2D* physics = pw::Physics2D::Get()) {
        physics->IgnoreLayerCollision(kDefaultLayer, kTrayLayer);
        physics->IgnoreLayerCollision(kTrayLayer, kTrayLayer);
        physics->IgnoreLayerCollision(kDefaultLayer, kDefaultLayer);
    }
    Utils::SetMainCamera();
    aus = GetComponent<pw::AudioSource>();
    GameSettings::SetUpEffectsSource(aus.get(), false);
    collider2d = GetComponent<pw::Collider2D>();
    rbd = GetComponent<pw::RigidBody2D>();
}

void PuzzleTilesSlider::Initialize(PuzzleTilesBoard* puzzleTilesBoard) {
    board = puzzleTilesBoard;
    tilesList = puzzleTilesBoard ? puzzleTilesBoard->tiles : std::vector<PuzzleTile*>{};
    Utils::Shuffle(tilesList);
    ArrangeTiles();
}

void PuzzleTilesSlider::ArrangeTiles() {
    const int n = static_cast<int>(tilesList.size());
    const float d = TileDistance;
    const Vec3 origin = Object()->Position();
    for (int i = 0; i < n; ++i) {
        PuzzleTile* tile = tilesList[static_cast<size_t>(i)];
        tile->SliderPosition = Vec3{0, d * i + (d * n) * -0.5f, kPlaceDepth};
        // Scaled before it is placed: a new scale moves the sprite's centre about its pivot.
        SetUniformScale(tile, AttachedTileScale);
        tile->SetPositionFromCenter(origin + tile->SliderPosition);
        tile->AttachedToSlider = true;
    }
    if (n <= 1) {
        minPosition = 0;
        maxPosition = 0;
        return;
    }
    float lowest = tilesList.front()->SliderPosition.y, highest = lowest;
    for (PuzzleTile* tile : tilesList) {
        lowest = std::min(lowest, tile->SliderPosition.y);
        highest = std::max(highest, tile->SliderPosition.y);
    }
    maxPosition = highest - kOverscroll * d;
    minPosition = lowest + kOverscroll * d;
}

void PuzzleTilesSlider::ClampAndPlace() {
    Vec3 p = Object()->Position();
    // Not std::clamp: a negative place distance would give crossed bounds.
    const float clamped = std::min(std::max(p.y, -maxPosition), -minPosition);
    if (clamped != p.y) {
        p.y = clamped;
        Object()->SetPosition(p);
    }
    for (PuzzleTile* tile : tilesList) tile->SetPositionFromCenter(p + tile->SliderPosition);
}

void PuzzleTilesSlider::Update() {
    prevPosition = mousePos;
    mousePos = Utils::InputPosition(touch);
    const Vec3 delta = mousePos - prevPosition;
    if (canDrag) {
        PointerSample fresh;
        if (Utils::InputDown(collider2d.get(), fresh)) {
            OnStartDrag();
            touch = fresh;
            mousePos = Utils::InputPosition(touch);
            dragging = true;
        }
        if (Utils::InputPressed(touch) && dragging) {
            if (pw::RigidBody2D* body = rbd.get()) body->SetVelocity({0, 0});
            if (Utils::MostlyVertical(delta)) OnWhileDrag(delta.y);
        }
        // A lift of the stored finger ends the drag wherever it began, even a drag of a piece.
        if (Utils::InputUp(touch)) {
            if (Utils::MostlyVertical(delta) && delta.y != 0) OnEndDrag(delta.y);
            dragging = false;
        }
        ScrollByWheel();
    }
    ClampAndPlace();
}

void PuzzleTilesSlider::ScrollByWheel() {
    pw::Collider2D* under = nullptr;
    const float d = Utils::InputWheel(under);
    if (d == 0.f || !under) return;
    // Over the tray itself or over one of its pieces.
    const PuzzleTile* piece = under->GetComponent<PuzzleTile>();
    const bool mine =
        under == collider2d.get() ||
        (piece && std::find(tilesList.begin(), tilesList.end(), piece) != tilesList.end());
    if (!mine) return;
    // Like a finger taking hold: a sliding column stops first.
    if (pw::RigidBody2D* body = rbd.get()) body->SetVelocity({0, 0});
    OnWhileDrag(d);
}

void PuzzleTilesSlider::FixedUpdate() {
    if (!canDrag) return;
    if (pw::RigidBody2D* body = rbd.get()) body->AddForce({0, force});
    force = 0;
}

void PuzzleTilesSlider::OnStartDrag() {
    force = 0;
    dragStartPosition = mousePos.xy();
    dragStartTime = dragEndTime = Now();
    if (pw::RigidBody2D* body = rbd.get()) body->SetVelocity({0, 0});
}

void PuzzleTilesSlider::OnWhileDrag(float x) {
    force = 0;
    if (!canDrag) return;
    Object()->SetPosition(Object()->Position() + Vec3{0, x, 0});
    ClampAndPlace();
}

void PuzzleTilesSlider::OnEndDrag(float /*delta*/) {
    // Only the stroke from the drag's start counts; the caller's last delta merely let it in.
    dragEndPosition = mousePos.xy();
    dragEndTime = Now();
    const float dt = dragEndTime - dragStartTime;
    const float dy = dragEndPosition.y - dragStartPosition.y;
    const bool fling =
        dt > kFlingMinSeconds && dt <= kFlingMaxSeconds && std::fabs(dy) > kFlingMinDistance;
    force = fling ? dy / dt * kFlingGain : 0.f;
}

void PuzzleTilesSlider::DetachFromSlider(PuzzleTile* tile) {
    if (!tile) return;
    tile->BlockIndex = -1;
    tile->AttachedToSlider = false;
    SetUniformScale(tile, DetachedTileScale);
    auto it = std::find(tilesList.begin(), tilesList.end(), tile);
    if (it != tilesList.end()) {
        tilesList.erase(it);
        PlayAudio(Audio_TileTake);
    }
    ArrangeTiles();
}

void PuzzleTilesSlider::StickToSlider(const std::vector<PuzzleTile*>& tiles) {
    for (PuzzleTile* tile : tiles) StickToSliderIndevidual(tile);
    PlayAudio(Audio_TilePut);
    ArrangeTiles();
}

void PuzzleTilesSlider::StickToSliderIndevidual(PuzzleTile* tile) {
    // A piece has one place: one that is somehow already listed is not listed twice.
    if (!tile || std::find(tilesList.begin(), tilesList.end(), tile) != tilesList.end()) return;
    const float y = tile->Object()->Position().y;
    int nearest = -1;
    for (size_t i = 0; i < tilesList.size(); ++i) {
        PuzzleTile* p = tilesList[i];
        p->distanceTo = std::fabs(p->Object()->Position().y - y);
        if (nearest < 0 || p->distanceTo < tilesList[static_cast<size_t>(nearest)]->distanceTo)
            nearest = static_cast<int>(i);
    }
    int index = 0;
    if (nearest >= 0) {
        const int k = nearest;
        // Below its nearest piece: one index under that piece's own (k - 1, not k), 0 at the
        // bottom of the column. Level with it or above: right above it.
        if (tilesList[static_cast<size_t>(k)]->Object()->Position().y > y)
            index = k >= 2 ? k - 1 : 0;
        else
            index = k + 1;
    }
    pw::Log::Info(std::to_string(index));
    if (!PW_CHECK(index >= 0 && static_cast<size_t>(index) <= tilesList.size(),
                  "a tray place " + std::to_string(index) + " outside the column"))
        index = static_cast<int>(tilesList.size());
    tile->AttachedToSlider = true;
    tile->BlockIndex = -1;
    tilesList.insert(tilesList.begin() + index, tile);
}

void PuzzleTilesSlider::ToggleEdgesFirst() {
    if (!edgesFirst) {
        orderBeforeEdges = tilesList;
        tilesList = tray_order::EdgesOnTop(
            tilesList, [this](const PuzzleTile* t) { return OnPictureBorder(t); });
    } else {
        tilesList = tray_order::Restore(tilesList, orderBeforeEdges);
        orderBeforeEdges.clear();
    }
    edgesFirst = !edgesFirst;
    ArrangeTiles();
    if (!edgesFirst) return;
    for (size_t i = 0; i < tilesList.size(); ++i)
        if (OnPictureBorder(tilesList[i])) {
            ScrollPlaceIntoView(i);
            break;
        }
}

bool PuzzleTilesSlider::OnPictureBorder(const PuzzleTile* tile) const {
    const PuzzleTilesBoard* b = board.get();
    if (!b) return false;
    return tile->index_X == 0 || tile->index_Y == 0 || tile->index_X == b->X ||
           tile->index_Y == b->Y;
}

void PuzzleTilesSlider::ScrollPlaceIntoView(size_t index) {
    const pw::Camera* cam = Utils::mainCamera.get();
    if (!cam || index >= tilesList.size()) return;
    const float viewBottom = cam->Object()->Position().y - cam->orthographicSize;
    Vec3 p = Object()->Position();
    p.y = viewBottom + 0.6f * TileDistance - tilesList[index]->SliderPosition.y;
    Object()->SetPosition(p);
    if (pw::RigidBody2D* body = rbd.get()) body->SetVelocity({0, 0});
    force = 0;
    ClampAndPlace();
}

void PuzzleTilesSlider::PlayAudio(const std::shared_ptr<pw::SoundClip>& clip) {
    pw::AudioSource* source = aus.get();
    if (!source) return;
    source->clip = clip;
    source->Play();
}

float PuzzleTilesSlider::Now() const {
    const pw::World* world = pw::World::Current();
    return world ? static_cast<float>(world->Time()) : 0.f;
}

void RegisterTrayTypes() {
    pw::ComponentRegistry::Global()
        .Register<PuzzleTilesSlider>("PuzzleTilesSlider")
        .Field("Audio_TileTake", &PuzzleTilesSlider::Audio_TileTake)
        .Field("Audio_TilePut", &PuzzleTilesSlider::Audio_TilePut)
        .Field("canDrag", &PuzzleTilesSlider::canDrag)
        .Field("AttachedTileScale", &PuzzleTilesSlider::AttachedTileScale)
        .Field("DetachedTileScale", &PuzzleTilesSlider::DetachedTileScale)
        .Field("TileDistance", &PuzzleTilesSlider::TileDistance)
        .Field("edge", &PuzzleTilesSlider::edge)
        .Method("ToggleEdgesFirst", &PuzzleTilesSlider::ToggleEdgesFirst);
}
