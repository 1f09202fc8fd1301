// A small play scene built in code for the board and piece tests: a camera, a board with two
// audio channels and a grid of pieces cut from a square mask sheet, optionally a tray with its
// edge marker and a review panel, and seam and spark templates. Pieces carry a shape sprite, a
// box collider and a PuzzleTile, as the scene files give them. The benchmarks use it too.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/core/anim_curve.h"
#include "engine/core/engine_types.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/io/prefs.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/sprite.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/scene/asset_database.h"
#include "engine/scene/scene.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/curves/simple_bezier_curve.h"
#include "game/tiles/puzzle_tile.h"
#include "game/tiles/puzzle_tiles_slider.h"
#include "game/ui/dialog_panel.h"
#include "game/ui/game_settings.h"
#include "game/util/utils.h"
#include "tests/support/temp_folder.h"

namespace board_test {

// Mask sheet: every piece's shape is a 300 x 300 rectangle of one atlas with its pivot 50 pixels
// in from the left and the bottom. Inside the 200-pixel cell the mask is opaque; a tab reaches
// out of the left edge, half transparent; everything else is clear.
inline constexpr int kShapeSize = 300;
inline constexpr int kShapePivot = 50;
inline constexpr uint8_t kCellAlpha = 255;
inline constexpr uint8_t kTabAlpha = 200;
inline constexpr uint8_t kPictureAlpha = 77;

inline uint8_t MaskAlpha(int u, int v) {
    if (u >= kShapePivot && u < kShapePivot + 200 && v >= kShapePivot && v < kShapePivot + 200)
        return kCellAlpha;
    if (u < kShapePivot && v >= 100 && v < 200) return kTabAlpha;
    return 0;
}

inline std::shared_ptr<pw::Texture> MakeAtlas(int columns, int rows) {
    auto atlas = std::make_shared<pw::Texture>(columns * kShapeSize, rows * kShapeSize);
    atlas->name = "mask";
    uint8_t* d = atlas->Data();
    for (int y = 0; y < atlas->Height(); ++y)
        for (int x = 0; x < atlas->Width(); ++x) {
            uint8_t* p = d + (static_cast<size_t>(y) * atlas->Width() + x) * 4;
            p[0] = p[1] = p[2] = 9;  // the mask's own colour must never show
            p[3] = MaskAlpha(x % kShapeSize, y % kShapeSize);
        }
    return atlas;
}

// A picture whose every pixel names its own coordinates (and carries its own alpha, which
// painting must drop).
inline void EncodeCoords(uint8_t* p, int x, int y) {
    p[0] = static_cast<uint8_t>(x & 255);
    p[1] = static_cast<uint8_t>(y & 255);
    p[2] = static_cast<uint8_t>((x >> 8) | ((y >> 8) << 4));
    p[3] = kPictureAlpha;
}
inline std::shared_ptr<pw::Texture> MakePicture(int w = 1200, int h = 800) {
    auto pic = std::make_shared<pw::Texture>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EncodeCoords(pic->Data() + (static_cast<size_t>(y) * w + x) * 4, x, y);
    return pic;
}
struct Coords {
    int x, y;
    bool operator==(const Coords&) const = default;
};
inline Coords DecodeCoords(const uint8_t* p) {
    return {p[0] | ((p[2] & 15) << 8), p[1] | ((p[2] >> 4) << 8)};
}
inline const uint8_t* PixelAt(const pw::Texture& t, int x, int y) {
    return t.Data() + (static_cast<size_t>(y) * t.Width() + x) * 4;
}

struct SceneOptions {
    int columns = 3;
    int rows = 2;
    bool rotateTiles = false;
    bool withTray = false;
    bool withPanel = false;
    bool withPicture = true;
    // Indices into grid order giving the order the pieces are created in; empty: grid order.
    std::vector<int> creationOrder;
    float pieceScale = 1.f;
    float shapePixelsPerUnit = 100.f;
    int pixelDistance = 200;
    bool straightBorderSeams = false;
    // Every piece's shape is the first cell of a one-cell mask sheet (large boards, whose sheet
    // of a cell per piece would take hundreds of megabytes).
    bool oneShapeCell = false;
    uint32_t seed = 1234;
    // The mask sheet and the picture can be given up and made again, as those read from files.
    bool reloadableArt = false;
    // When set, every piece's shape is sprite "piece_<i>_<j>" of this sheet in the built asset
    // tree (for instance "sheets/pieces_9x6.json"); pixelDistance and shapePixelsPerUnit must be
    // that sheet's.
    std::string shapeSheet;
};

// Seam colours differ per template so that "every seam takes the first seam's colour" shows.
inline const pw::Rgba kLeftInColour{1.f, 0.2f, 0.2f, 0.8f};
inline const pw::Rgba kLeftOutColour{0.2f, 1.f, 0.2f, 0.6f};
inline const pw::Rgba kBottomInColour{0.2f, 0.2f, 1.f, 0.5f};
inline const pw::Rgba kBottomOutColour{1.f, 1.f, 0.2f, 0.4f};
inline constexpr int kSeamPoints = 11;

class BoardScene {
  public:
    explicit BoardScene(SceneOptions o = {}) : options(o) {
        pw::RegisterEngineTypes();
        RegisterCurveTypes();
        RegisterBoardTypes();
        RegisterTrayTypes();
        RegisterUiTypes();
        pw::Physics2D::SetSortKeyProvider(pw::SortOrderOf);
        pw::Random::Seed(o.seed);
        prefsFolder = pw::testing::UniqueTempFolder("board").string();
        std::filesystem::remove_all(prefsFolder);
        pw::PreferenceStore::SetGlobalFolder(prefsFolder);
        GameSettings::imagePath.clear();
        GameSettings::EffectsVolume = 0.7f;
        GameSettings::PuzzleCompleted = 0;
        GameSettings::Reviewed = 0;

        input = world.AddSystem(std::make_unique<pw::Input>());
        atlas = o.oneShapeCell ? MakeAtlas(1, 1) : MakeAtlas(o.columns, o.rows);
        picture = MakePicture();
        if (o.reloadableArt) {
            atlas->MakeReloadable([c = o.columns, r = o.rows](pw::Texture& into, std::string&) {
                into = *MakeAtlas(c, r);
                return true;
            });
            picture->MakeReloadable([](pw::Texture& into, std::string&) {
                into = *MakePicture();
                return true;
            });
        }
        clipPut = pw::SoundClip::Silence("put", 0.1f);
        clipTake = pw::SoundClip::Silence("take", 0.1f);
        clipWeld[0] = pw::SoundClip::Silence("weld1", 0.1f);
        clipWeld[1] = pw::SoundClip::Silence("weld2", 0.1f);
        clipWeld[2] = pw::SoundClip::Silence("weld3", 0.1f);
        clipWeld[3] = pw::SoundClip::Silence("weld4", 0.1f);
        clipComplete = pw::SoundClip::Silence("complete", 0.5f);
        clipRotate = pw::SoundClip::Silence("rotate", 0.1f);
        tileMaterial = pw::Material::Create(pw::Material::Kind::Outline);
        shadowMaterial = pw::Material::Create(pw::Material::Kind::Shadow);
    }

    ~BoardScene() {
        std::error_code ec;
        std::filesystem::remove_all(prefsFolder, ec);
    }

    // Builds the scene (not yet set up: the first Frame runs every set-up step).
    void Build() {
        auto scene = std::make_unique<pw::Scene>("play_test");
        pw::SceneObject* cam = scene->CreateObject("Main Camera");
        cam->SetPosition({9, 4, -10});
        camera = cam->AddComponent<pw::Camera>();
        camera->orthographicSize = 8;

        MakeTemplates(*scene);

        boardObject = scene->CreateObject("Board");
        board = boardObject->AddComponent<PuzzleTilesBoard>();
        boardAus = boardObject->AddComponent<pw::AudioSource>();
        boardAus2 = boardObject->AddComponent<pw::AudioSource>();
        boardAus->loop = true;  // set-up must switch looping off
        pw::SceneObject* frames = scene->CreateObject("Frames", boardObject);
        for (int f = 0; f < 3; ++f) {
            pw::SceneObject* fo = scene->CreateObject("B" + std::to_string(f + 1), frames);
            fo->SetLocalPosition({3.f, 1.f, 1.f});
            frameObjects.push_back(fo);
        }
        board->B1 = frameObjects[0];
        board->B2 = frameObjects[1];
        board->B3 = frameObjects[2];
        board->RotateTiles = options.rotateTiles;
        board->tileMaterial = tileMaterial;
        board->shadowMaterial = shadowMaterial;
        board->shadowColor = {0, 0, 0, 0.4f};
        board->Audio_PutTile = clipPut;
        board->Audio_TakeTile = clipTake;
        board->Audio_Weld = clipWeld[0];
        board->Audio_WeldDouble = clipWeld[1];
        board->Audio_WeldTriple = clipWeld[2];
        board->Audio_WeldQuadriple = clipWeld[3];
        board->Audio_Cmplete = clipComplete;
        board->Audio_RotateTile = clipRotate;
        board->ColorOutlineDefault = {0.1f, 0.1f, 0.1f, 0.3f};
        board->ColorOutlinePopped = {1.f, 0.8f, 0.3f, 1.f};
        board->pixelDistance_X = board->pixelDistance_Y = options.pixelDistance;
        board->CurveFinish = pw::AnimationCurve::Linear(0, 1, 1, 0);
        board->snappingEffectTemplate = sparkTemplate;
        board->curve_leftIn_Template = seamTemplates[0];
        board->curve_leftOut_Template = seamTemplates[1];
        board->curve_BottomIn_Template = seamTemplates[2];
        board->curve_BottomOut_Template = seamTemplates[3];
        if (options.straightBorderSeams) {
            board->curve_leftStraight_Template = seamTemplates[4];
            board->curve_BottomStraight_Template = seamTemplates[5];
        }
        if (options.withPicture)
            board->imageSprie = pw::Sprite::Create(picture, {0, 0, 1200, 800}, {0, 0}, 100);

        const int n = options.columns * options.rows;
        std::vector<int> order = options.creationOrder;
        if (order.empty())
            for (int k = 0; k < n; ++k) order.push_back(k);
        grid.assign(static_cast<size_t>(n), nullptr);
        const float pitch = static_cast<float>(options.pixelDistance) / options.shapePixelsPerUnit *
                            options.pieceScale;
        for (int k : order) {
            const int i = k % options.columns, j = k / options.columns;
            pw::SceneObject* po = scene->CreateObject(
                "piece_" + std::to_string(i) + "_" + std::to_string(j), boardObject);
            po->SetLocalPosition({pitch * static_cast<float>(i), pitch * static_cast<float>(j), 0});
            po->SetLocalScale({options.pieceScale, options.pieceScale, 1});
            // The piece component comes first: its enabling step must not rely on the renderer
            // being there yet.
            auto* tile = po->AddComponent<PuzzleTile>();
            tile->index_X = i;
            tile->index_Y = j;
            tile->leftOut = (i + j) % 2 == 1;
            tile->bottomOut = (i + 2 * j) % 3 == 0;
            auto* r = po->AddComponent<pw::SpriteRenderer>();
            const int cellX = options.oneShapeCell ? 0 : i, cellY = options.oneShapeCell ? 0 : j;
            if (!options.shapeSheet.empty()) {
                std::string error;
                r->sprite = pw::AssetDatabase::Global().Load<pw::Sprite>(
                    options.shapeSheet + "#piece_" + std::to_string(i) + "_" + std::to_string(j),
                    error);
            } else {
                r->sprite = pw::Sprite::Create(
                    atlas,
                    {static_cast<float>(kShapeSize * cellX), static_cast<float>(kShapeSize * cellY),
                     static_cast<float>(kShapeSize), static_cast<float>(kShapeSize)},
                    {static_cast<float>(kShapePivot) / kShapeSize,
                     static_cast<float>(kShapePivot) / kShapeSize},
                    options.shapePixelsPerUnit);
            }
            r->sortOrder = 1;
            shapeSprites.push_back(r->sprite);
            auto* box = po->AddComponent<pw::BoxCollider2D>();
            const float cell = static_cast<float>(options.pixelDistance);
            box->size = {cell / options.shapePixelsPerUnit, cell / options.shapePixelsPerUnit};
            box->offset = {cell / 2 / options.shapePixelsPerUnit,
                           cell / 2 / options.shapePixelsPerUnit};
            created.push_back(tile);
            grid[static_cast<size_t>(k)] = tile;
        }

        if (options.withTray) {
            pw::SceneObject* edge = scene->CreateObject("TrayEdge");
            edge->SetPosition({14.5f, 0, 0});
            edgeObject = edge;
            pw::SceneObject* to = scene->CreateObject("Tray");
            to->SetLayer(8);
            to->SetPosition({16.f, 0, 0});
            tray = to->AddComponent<PuzzleTilesSlider>();
            tray->edge = edge;
            tray->TileDistance = 2.3f;
            tray->AttachedTileScale = 0.6f;
            tray->Audio_TileTake = pw::SoundClip::Silence("tray_take", 0.1f);
            tray->Audio_TilePut = pw::SoundClip::Silence("tray_put", 0.1f);
            to->AddComponent<pw::AudioSource>();
            auto* box = to->AddComponent<pw::BoxCollider2D>();
            box->size = {3.f, 400.f};
            auto* body = to->AddComponent<pw::RigidBody2D>();
            body->gravityScale = 0;
            body->linearDrag = 2.5f;
            body->freezeRotation = true;
            body->constraints = pw::Constraints2D::FreezePositionX;
        }
        if (options.withPanel) {
            pw::SceneObject* po = scene->CreateObject("ReviewTheGamePanel");
            po->SetPosition({9, 60, -2});
            panel = po->AddComponent<DialogPanel>();
            panel->ShowPosition = {0, 0, -2};
        }
        world.ActivateScene(std::move(scene));
    }

    // Builds and runs the first frame, which sets everything up.
    void Start() {
        Build();
        Frame();
    }

    void Frame(float dt = kFrame) { world.Frame(dt); }
    void Frames(int n, float dt = kFrame) {
        for (int k = 0; k < n; ++k) world.Frame(dt);
    }

    PuzzleTile* At(int i, int j) const {
        return grid[static_cast<size_t>(j * options.columns + i)];
    }
    // Where piece (i, j) was placed by the scene: its home pivot.
    pw::Vec3 Home(int i, int j) const {
        const float pitch = static_cast<float>(options.pixelDistance) / options.shapePixelsPerUnit *
                            options.pieceScale;
        return {pitch * static_cast<float>(i), pitch * static_cast<float>(j), 0};
    }
    // Puts a piece loose on the board at a pivot position and turn (taking it out of the tray).
    void Place(PuzzleTile* t, pw::Vec3 pos, float angle = 0.f) {
        if (t->AttachedToSlider && tray) tray->DetachFromSlider(t);
        t->Object()->SetRotation(pw::Quat::AngleZ(angle));
        t->Object()->SetPosition(pos);
    }
    // Every piece on its home cell, upright, out of the tray.
    void PlaceAllHome() {
        for (int j = 0; j < options.rows; ++j)
            for (int i = 0; i < options.columns; ++i) Place(At(i, j), Home(i, j));
    }

    pw::Vec2 ToScreen(pw::Vec3 worldPoint) const {
        return camera->WorldToScreenPoint(worldPoint).xy();
    }

    static std::vector<std::string> ClipNames(const pw::AudioSource* s) {
        std::vector<std::string> out;
        for (const pw::PlayRecord& r : s->History()) out.push_back(r.clip);
        return out;
    }

    // Seam curve objects currently under a piece (the children made from seam templates).
    std::vector<pw::SceneObject*> SeamsUnder(const PuzzleTile* t) const {
        std::vector<pw::SceneObject*> out;
        pw::SceneObject* o = t->Object();
        for (size_t c = 0; c < o->ChildCount(); ++c)
            if (o->Child(c)->GetComponent<SimpleBezierCurve>()) out.push_back(o->Child(c));
        return out;
    }
    size_t SeamCount() const {
        size_t n = 0;
        for (PuzzleTile* t : grid) n += SeamsUnder(t).size();
        return n;
    }

    static constexpr float kFrame = 0.02f;

    SceneOptions options;
    pw::World world;
    pw::Input* input = nullptr;
    std::string prefsFolder;
    std::shared_ptr<pw::Texture> atlas, picture;
    std::shared_ptr<pw::SoundClip> clipPut, clipTake, clipWeld[4], clipComplete, clipRotate;
    std::shared_ptr<pw::Material> tileMaterial, shadowMaterial;
    std::vector<std::shared_ptr<pw::Sprite>> shapeSprites;  // creation order

    pw::Camera* camera = nullptr;
    pw::SceneObject* boardObject = nullptr;
    PuzzleTilesBoard* board = nullptr;
    pw::AudioSource* boardAus = nullptr;
    pw::AudioSource* boardAus2 = nullptr;
    std::vector<pw::SceneObject*> frameObjects;
    std::vector<PuzzleTile*> created;  // creation order
    std::vector<PuzzleTile*> grid;     // grid order
    PuzzleTilesSlider* tray = nullptr;
    pw::SceneObject* edgeObject = nullptr;
    DialogPanel* panel = nullptr;
    pw::SceneObject* sparkTemplate = nullptr;
    // leftIn, leftOut, BottomIn, BottomOut, leftStraight, BottomStraight
    std::vector<pw::SceneObject*> seamTemplates;

  private:
    void MakeTemplates(pw::Scene& scene) {
        const char* names[6] = {"curve_leftIn",    "curve_leftOut",      "curve_BottomIn",
                                "curve_BottomOut", "curve_leftStraight", "curve_BottomStraight"};
        const pw::Rgba colours[6] = {kLeftInColour,    kLeftOutColour, kBottomInColour,
                                     kBottomOutColour, kLeftInColour,  kBottomInColour};
        for (int k = 0; k < 6; ++k) {
            pw::SceneObject* t = scene.CreateTemplate(names[k]);
            auto* curve = t->AddComponent<SimpleBezierCurve>();
            const bool left = k == 0 || k == 1 || k == 4;
            for (int p = 0; p < kSeamPoints; ++p) {
                const float s = 2.f * static_cast<float>(p) / (kSeamPoints - 1);
                curve->CurvePoints.push_back(SimpleBezierCurvePoint::Create(
                    left ? pw::Vec3{0, s, 0} : pw::Vec3{s, 0, 0}, 0));
            }
            // The visible seam sits on a child, as the content has it.
            pw::SceneObject* glow = scene.CreateObject("Glow", t);
            auto* r = glow->AddComponent<pw::SpriteRenderer>();
            r->color = colours[k];
            r->sprite =
                pw::Sprite::Create(std::make_shared<pw::Texture>(4, 4), {0, 0, 4, 4}, {0.5f, 0.5f});
            seamTemplates.push_back(t);
        }
        sparkTemplate = scene.CreateTemplate("SnapEffect");
        sparkTemplate->SetLocalScale({0.5f, 0.5f, 1});
        sparkTemplate->AddComponent<pw::SpriteRenderer>();
    }
};

// Finds the spark under a seam curve (the effect object of a seam walk), or nullptr.
inline pw::SceneObject* SparkOf(pw::SceneObject* curve) {
    for (size_t c = 0; c < curve->ChildCount(); ++c)
        if (curve->Child(c)->Name() == "SnapEffect") return curve->Child(c);
    return nullptr;
}

}  // namespace board_test
