// The board: set-up, picture painting, snapping, welding, layering, rotation rules, seam walks
// and the completion sequence, on small boards built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "engine/core/log.h"
#include "engine/render/renderer.h"
#include "game/board/board_rules.h"
#include "tests/game/board_test_scene.h"

using board_test::BoardScene;
using board_test::SceneOptions;
using pw::Vec3;

namespace {

bool Near(Vec3 a, Vec3 b, float eps = 1e-4f) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

Vec3 Pos(const PuzzleTile* t) {
    return t->Object()->Position();
}

pw::SpriteRenderer* Renderer(const PuzzleTile* t) {
    return t->GetComponent<pw::SpriteRenderer>();
}

int Count(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
}

// Painting as the float colour blocks describe it, kept here as the reference the byte path must
// match exactly.
struct ReferencePaint {
    std::shared_ptr<pw::Texture> offset, drawing;
};
ReferencePaint PaintThroughFloats(const pw::Texture& picture, const pw::Texture& atlas,
                                  const std::vector<PuzzleTile*>& tiles,
                                  const std::vector<std::shared_ptr<pw::Sprite>>& shapes, int X,
                                  int Y) {
    ReferencePaint out;
    out.offset = std::make_shared<pw::Texture>(1400, 1000);
    const std::vector<pw::Rgba> all = picture.GetPixels();
    out.offset->SetPixels(std::vector<pw::Rgba>(1400 * 1000, pw::Rgba::Clear()));
    out.offset->SetPixels(100, 100, 1200, 800, all);
    out.drawing = std::make_shared<pw::Texture>(X * 350 + 350, Y * 350 + 350);
    for (size_t k = 0; k < tiles.size(); ++k) {
        const pw::Sprite& s = *shapes[k];
        const int i = tiles[k]->index_X, j = tiles[k]->index_Y;
        const int w = static_cast<int>(s.rect.w), h = static_cast<int>(s.rect.h);
        auto mask = atlas.GetPixels(static_cast<int>(s.rect.x), static_cast<int>(s.rect.y), w, h);
        auto src = out.offset->GetPixels(static_cast<int>(200.f * i - s.pivot.x + 100.f),
                                         static_cast<int>(200.f * j - s.pivot.y + 100.f), w, h);
        std::vector<pw::Rgba> block(static_cast<size_t>(w) * h);
        for (size_t p = 0; p < block.size(); ++p)
            block[p] = {src[p].r, src[p].g, src[p].b, mask[p].a};
        out.drawing->SetPixels(350 * i, 350 * j, w, h, block);
    }
    return out;
}

bool SameBytes(const pw::Texture& a, const pw::Texture& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::memcmp(a.Data(), b.Data(), static_cast<size_t>(a.Width()) * a.Height() * 4) == 0;
}

}  // namespace

struct PuzzleTilesBoardTestAccess {
    static void CheckFinish(PuzzleTilesBoard& b) { b.CheckFinish(); }
};

// ---- rules over plain data --------------------------------------------------------------------

TEST(BoardRules, NormalisedAnglesAndTurnedPivots) {
    struct Case {
        float in, normalised;
        Vec3 offset;  // for a 2 x 3 pitch
    } cases[] = {{0, 0, {0, 0, 0}},      {-90, 270, {0, 3, 0}}, {450, 90, {2, 0, 0}},
                 {-540, 180, {2, 3, 0}}, {720, 0, {0, 0, 0}},   {270, 270, {0, 3, 0}}};
    for (const Case& c : cases) {
        const float a = board_rules::NormalizedAngle(c.in);
        EXPECT_EQ(a, c.normalised) << c.in;
        EXPECT_EQ(board_rules::TurnedPivotOffset(a, 2, 3), c.offset) << c.in;
    }
    // The turn that rights a piece makes a full turn with its angle.
    for (float a : {0.f, 90.f, 180.f, 270.f})
        EXPECT_EQ(board_rules::NormalizedAngle(a + board_rules::TurnToUpright(a)), 0.f) << a;
}

TEST(BoardRules, NearestCornerPrefersTheEarlierOnTies) {
    const std::vector<Vec3> corners = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};
    EXPECT_EQ(board_rules::NearestIndex(corners, {1, 0, 0}), 0);      // tie of 0 and 1
    EXPECT_EQ(board_rules::NearestIndex(corners, {1, 1, 5}), 0);      // four-way tie, z ignored
    EXPECT_EQ(board_rules::NearestIndex(corners, {1.01f, 1, 0}), 1);  // just nearer to 1 and 3
    EXPECT_EQ(board_rules::NearestIndex(corners, {-50, 90, 0}), 2);   // far away still lands
    EXPECT_EQ(board_rules::NearestIndex({}, {0, 0, 0}), -1);
}

TEST(BoardRules, WalkIndexRoundsHalvesToEvenAndStopsAtTheLastPoint) {
    struct Case {
        float elapsed;
        int count;
        float duration;
        int expected;
    } cases[] = {
        {0.125f, 10, 0.5f, 2},  // 2.5 -> 2
        {0.375f, 10, 0.5f, 8},  // 7.5 -> 8
        {0.3125f, 8, 0.5f, 5},  // 5 exactly
        {0.4f, 10, 0.5f, 8},    // 8
        {0.5f, 10, 0.5f, 9},    // 10 -> the last point
        {7.f, 10, 0.5f, 9},     // long past the end
        {0.f, 1, 0.6f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(board_rules::WalkCurveIndex(c.elapsed, c.count, c.duration), c.expected)
            << c.elapsed << " of " << c.duration << " over " << c.count;
}

TEST(BoardRules, WeldSoundLevelByCount) {
    const int expected[] = {0, 1, 2, 3, 4, 4, 4};
    for (int n = 0; n <= 6; ++n) EXPECT_EQ(board_rules::WeldSoundLevel(n), expected[n]) << n;
}

// The byte kernel against the float colour blocks, including blocks that reach past any edge.
TEST(BoardRules, PaintPieceMatchesFloatBlocksAtEveryEdge) {
    const auto mask = board_test::MakeAtlas(2, 1);  // 600 x 300
    const auto src = board_test::MakePicture(500, 400);
    struct Case {
        int mx, my, sx, sy, dx, dy, w, h;
    } cases[] = {
        {0, 0, 10, 20, 0, 0, 300, 300},          // all inside
        {450, 0, 10, 20, 5, 5, 300, 200},        // mask reaches past its right edge
        {0, -40, -30, 20, 0, 0, 120, 120},       // mask below, source left of the texture
        {20, 20, 400, 350, 100, 100, 200, 100},  // source past its top-right corner
        {20, 20, 10, 10, 250, 230, 200, 100},    // destination clipped right and top
        {20, 20, 10, 10, -50, -60, 100, 100},    // destination clipped left and bottom
        {0, 0, -50, -1, 0, 0, 300, 300},         // a border piece: source left of and below
        {300, 0, 350, 150, 0, 0, 300, 300},      // source past the right and the top
        {0, 0, 0, 0, 0, 0, 0, 50},               // empty block
    };
    for (const Case& c : cases) {
        pw::Texture viaBytes(300, 300), viaFloats(300, 300);
        // Both destinations start from the same non-zero content, so writes outside the block
        // or a missed clip would show.
        for (pw::Texture* t : {&viaBytes, &viaFloats}) std::memset(t->Data(), 0x5A, 300 * 300 * 4);
        board_rules::PaintPiece({mask->Data(), mask->Width(), mask->Height()}, c.mx, c.my,
                                {src->Data(), src->Width(), src->Height()}, c.sx, c.sy,
                                {viaBytes.Data(), 300, 300}, c.dx, c.dy, c.w, c.h);
        if (c.w > 0 && c.h > 0) {
            auto m = mask->GetPixels(c.mx, c.my, c.w, c.h);
            auto s = src->GetPixels(c.sx, c.sy, c.w, c.h);
            std::vector<pw::Rgba> block(m.size());
            for (size_t p = 0; p < block.size(); ++p) block[p] = {s[p].r, s[p].g, s[p].b, m[p].a};
            viaFloats.SetPixels(c.dx, c.dy, c.w, c.h, block);
        }
        EXPECT_TRUE(SameBytes(viaBytes, viaFloats))
            << "mask " << c.mx << "," << c.my << " src " << c.sx << "," << c.sy << " dst " << c.dx
            << "," << c.dy << " size " << c.w << "x" << c.h;
    }
}

// A destination whose rows run downwards in memory and whose pixels are blue, green, red, alpha
// (as a renderer's own copy may be) receives the very pixels of the packed one, rows and red and
// blue in its own order.
TEST(BoardRules, PaintPieceIntoTopDownBgraRows) {
    const auto mask = board_test::MakeAtlas(2, 1);
    const auto src = board_test::MakePicture(500, 400);
    constexpr int W = 300, H = 300;
    struct Case {
        int mx, my, sx, sy, dx, dy, w, h;
    } cases[] = {
        {0, 0, 10, 20, 0, 0, 300, 300},          // all inside
        {450, 0, 10, 20, 5, 5, 300, 200},        // mask reaches past its right edge
        {20, 20, 400, 350, 100, 100, 200, 100},  // source past its top-right corner
        {20, 20, 10, 10, -50, -60, 100, 100},    // destination clipped left and bottom
    };
    for (const Case& c : cases) {
        pw::Texture packed(W, H);
        std::memset(packed.Data(), 0x5A, W * H * 4);
        std::vector<uint8_t> topDown(W * H * 4, 0x5A);
        const ptrdiff_t stride = -ptrdiff_t{W} * 4;
        uint8_t* bottom = topDown.data() + static_cast<size_t>(H - 1) * W * 4;
        const board_rules::PixelsView m{mask->Data(), mask->Width(), mask->Height()};
        const board_rules::PixelsView s{src->Data(), src->Width(), src->Height()};
        board_rules::PaintPiece(m, c.mx, c.my, s, c.sx, c.sy, {packed.Data(), W, H}, c.dx, c.dy,
                                c.w, c.h);
        board_rules::PaintPiece(m, c.mx, c.my, s, c.sx, c.sy, {bottom, W, H, stride, true}, c.dx,
                                c.dy, c.w, c.h);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t* a = packed.Data() + (static_cast<size_t>(y) * W + x) * 4;
                const uint8_t* b = bottom + y * stride + x * 4;
                if (b[0] != a[2] || b[1] != a[1] || b[2] != a[0] || b[3] != a[3]) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "mask " << c.mx << "," << c.my << " src " << c.sx << "," << c.sy
                            << " dst " << c.dx << "," << c.dy;
    }
}

// ---- set-up -----------------------------------------------------------------------------------

TEST(BoardSetUp, GridOrderFromAnySceneOrder) {
    // Created column-major and reversed: set-up must still list the pieces row by row.
    SceneOptions o;
    o.columns = 3;
    o.rows = 2;
    o.creationOrder = {5, 2, 4, 1, 3, 0};
    BoardScene s(o);
    s.Start();
    ASSERT_EQ(s.board->tiles.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(s.board->tiles[k], s.grid[k]) << k;
        EXPECT_EQ(s.board->SnapPositions[k].Index_x, s.grid[k]->index_X);
        EXPECT_EQ(s.board->SnapPositions[k].Index_y, s.grid[k]->index_Y);
    }
    EXPECT_EQ(s.board->X, 2);
    EXPECT_EQ(s.board->Y, 1);
}

TEST(BoardSetUp, InactivePiecesAreLeftOut) {
    BoardScene s;
    s.Build();
    s.At(1, 1)->Object()->SetActive(false);
    s.Frame();
    EXPECT_EQ(s.board->tiles.size(), 5u);
    EXPECT_EQ(std::count(s.board->tiles.begin(), s.board->tiles.end(), s.At(1, 1)), 0);
}

TEST(BoardSetUp, HomeCellsStayUnturnedWhenPiecesStartTurned) {
    SceneOptions o;
    o.columns = 6;
    o.rows = 4;
    o.rotateTiles = true;
    o.withTray = true;
    BoardScene s(o);
    s.Start();
    std::set<float> angles;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i) {
            const SnapPosition& sp = s.board->SnapPositions[static_cast<size_t>(j * 6 + i)];
            EXPECT_TRUE(Near(sp.position, s.Home(i, j))) << i << "," << j;
            const float a = s.At(i, j)->Object()->AngleZ();
            EXPECT_TRUE(a == 0 || a == 90 || a == 180 || a == 270) << a;
            angles.insert(a);
            // The tray holds every piece, already turned.
            EXPECT_TRUE(s.At(i, j)->AttachedToSlider);
        }
    // 24 independent draws: all four turns turn up (the seed is fixed).
    EXPECT_EQ(angles.size(), 4u);
    EXPECT_EQ(s.tray->tilesList.size(), 24u);
}

TEST(BoardSetUp, WithoutRandomTurnsEveryPieceIsUpright) {
    SceneOptions o;
    o.withTray = true;
    BoardScene s(o);
    s.Start();
    for (PuzzleTile* t : s.grid) EXPECT_EQ(t->Object()->AngleZ(), 0.f);
}

TEST(BoardSetUp, PitchFollowsTheShapeSpriteAndScale) {
    struct Case {
        float ppu, scale;
        int pixelDistance;
        float expected;
    } cases[] = {
        {100, 1, 200, 2.f}, {50, 1.5f, 200, 6.f}, {200, 0.5f, 300, 0.75f}, {100, 1.2f, 250, 3.f}};
    for (const Case& c : cases) {
        SceneOptions o;
        o.shapePixelsPerUnit = c.ppu;
        o.pieceScale = c.scale;
        o.pixelDistance = c.pixelDistance;
        o.withTray = true;
        BoardScene s(o);
        s.Start();
        EXPECT_FLOAT_EQ(s.board->tile_distance_X, c.expected) << c.ppu << " " << c.scale;
        EXPECT_FLOAT_EQ(s.board->tile_distance_Y, c.expected) << c.ppu << " " << c.scale;
        EXPECT_FLOAT_EQ(s.tray->DetachedTileScale, c.scale);
    }
}

TEST(BoardSetUp, OneFrameAudioChannelsMaterialAndShadows) {
    BoardScene s;
    s.Start();
    int visible = 0;
    for (pw::SceneObject* f : s.frameObjects) {
        visible += f->ActiveSelf() ? 1 : 0;
        EXPECT_EQ(f->LocalPosition(), Vec3(0, 0, 0));
    }
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(s.board->aus.get(), s.boardAus);
    EXPECT_EQ(s.board->aus2.get(), s.boardAus2);
    EXPECT_FALSE(s.boardAus->loop);
    EXPECT_FLOAT_EQ(s.boardAus->Volume(), 0.7f);
    EXPECT_FLOAT_EQ(s.boardAus2->Volume(), 0.7f);
    for (size_t k = 0; k < s.created.size(); ++k) {
        PuzzleTile* t = s.created[k];
        pw::SpriteRenderer* r = Renderer(t);
        EXPECT_EQ(r->material, s.tileMaterial);
        EXPECT_EQ(r->color, s.board->ColorOutlineDefault);
        // The shadow was made from the shape sprite before painting and draws just below.
        ASSERT_TRUE(t->shadow);
        EXPECT_EQ(t->shadow->sprite, s.shapeSprites[k]);
        EXPECT_NE(r->sprite, s.shapeSprites[k]);
        EXPECT_EQ(t->shadow->sortOrder, 0);
        EXPECT_EQ(t->shadow->material, s.shadowMaterial);
        EXPECT_EQ(t->shadow->Object()->Parent(), t->Object());
    }
}

TEST(BoardSetUp, FramesAreChosenAtRandom) {
    std::set<int> seen;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SceneOptions o;
        o.seed = seed;
        o.withPicture = false;
        BoardScene s(o);
        s.Start();
        for (int f = 0; f < 3; ++f)
            if (s.frameObjects[static_cast<size_t>(f)]->ActiveSelf()) seen.insert(f);
    }
    EXPECT_EQ(seen.size(), 3u);
}

TEST(BoardSetUp, ReviewPrompt) {
    struct Case {
        int completed, reviewed;
        bool panel;
        bool shown;
        int reviewedAfter;
        bool saved;
    } cases[] = {
        {3, 0, true, true, 1, true},    // the first puzzle after the third finished one
        {4, 0, true, false, 0, false},  // too late: the panel was missing at three
        {3, 1, true, false, 1, false},  // asked already
        {2, 0, true, false, 0, false},
        {3, 0, false, false, 0, false},  // no panel: nothing changes, nothing saved
    };
    for (const Case& c : cases) {
        SceneOptions o;
        o.withPanel = c.panel;
        o.withPicture = false;
        BoardScene s(o);
        s.Build();
        GameSettings::PuzzleCompleted = c.completed;
        GameSettings::Reviewed = c.reviewed;
        s.Frame();
        const std::string label = std::to_string(c.completed) + "/" + std::to_string(c.reviewed) +
                                  (c.panel ? " with panel" : " without panel");
        if (s.panel) {
            EXPECT_EQ(s.panel->isShown, c.shown) << label;
        }
        EXPECT_EQ(GameSettings::Reviewed, c.reviewedAfter) << label;
        pw::PreferenceStore stored(s.prefsFolder);
        EXPECT_EQ(stored.HasKey("Reviewed"), c.saved) << label;
        if (c.saved) {
            EXPECT_EQ(stored.GetInt("Reviewed"), 1) << label;
        }
    }
}

TEST(BoardSetUp, MissingPictureFileLeavesThePiecesUnpainted) {
    BoardScene s;  // the fallback picture is set
    s.Build();
    GameSettings::imagePath = "no_such_category/no_such_picture.jpg";
    {
        pw::LogCapture quiet;
        s.Frame();
    }
    EXPECT_EQ(s.board->image, nullptr);
    EXPECT_EQ(s.board->DrawingImage, nullptr);
    for (size_t k = 0; k < s.created.size(); ++k)
        EXPECT_EQ(Renderer(s.created[k])->sprite, s.shapeSprites[k]);
}

// ---- painting ---------------------------------------------------------------------------------

class BoardPainting : public ::testing::Test {
  protected:
    void SetUp() override {
        SceneOptions o;
        o.columns = 6;
        o.rows = 4;
        o.creationOrder = {23, 0,  7,  12, 1,  2,  3,  4,  5,  6,  8,  9,
                           10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
        scene = std::make_unique<BoardScene>(o);
        scene->Start();
    }
    std::unique_ptr<BoardScene> scene;
};

TEST_F(BoardPainting, SixByFourGivesOneSharedTextureWithASlotPerPiece) {
    const auto& drawing = scene->board->DrawingImage;
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->Width(), 2100);
    EXPECT_EQ(drawing->Height(), 1400);
    EXPECT_EQ(drawing->name, "DrawingImage");
    ASSERT_TRUE(scene->board->image_offset);
    EXPECT_EQ(scene->board->image_offset->Width(), 1400);
    EXPECT_EQ(scene->board->image_offset->Height(), 1000);
    for (PuzzleTile* t : scene->grid) {
        const pw::Sprite& s = *Renderer(t)->sprite;
        EXPECT_EQ(s.texture, drawing);
        EXPECT_EQ(s.rect, (pw::RectF{350.f * t->index_X, 350.f * t->index_Y, 300, 300}));
        EXPECT_FLOAT_EQ(s.pivot.x, 50);
        EXPECT_FLOAT_EQ(s.pivot.y, 50);
        EXPECT_FLOAT_EQ(s.pixels_per_unit, 100);
    }
}

TEST_F(BoardPainting, PivotsShowTheirCellCornerOfThePicture) {
    const pw::Texture& d = *scene->board->DrawingImage;
    for (PuzzleTile* t : scene->grid) {
        const int i = t->index_X, j = t->index_Y;
        const uint8_t* p = board_test::PixelAt(d, 350 * i + 50, 350 * j + 50);
        EXPECT_EQ(board_test::DecodeCoords(p), (board_test::Coords{200 * i, 200 * j}))
            << i << "," << j;
        // The picture's own alpha is dropped; the mask's is kept.
        EXPECT_EQ(p[3], board_test::kCellAlpha);
    }
    // The two corners of the picture named by the rules.
    EXPECT_EQ(board_test::DecodeCoords(board_test::PixelAt(d, 50, 50)), (board_test::Coords{0, 0}));
    EXPECT_EQ(board_test::DecodeCoords(board_test::PixelAt(d, 350 * 5 + 50, 350 * 3 + 50)),
              (board_test::Coords{1000, 600}));
}

TEST_F(BoardPainting, MaskDecidesTransparencyAndTheMarginIsBlack) {
    const pw::Texture& d = *scene->board->DrawingImage;
    // Column 0: its tab reaches left of the picture into the margin: black, with the tab's alpha.
    const uint8_t* tab = board_test::PixelAt(d, 10, 150);
    EXPECT_EQ(tab[0], 0);
    EXPECT_EQ(tab[1], 0);
    EXPECT_EQ(tab[2], 0);
    EXPECT_EQ(tab[3], board_test::kTabAlpha);
    // Column 2's tab lies over picture pixels of column 1.
    const uint8_t* inner = board_test::PixelAt(d, 700 + 10, 150);
    EXPECT_EQ(board_test::DecodeCoords(inner), (board_test::Coords{400 - 50 + 10, 150 - 50}));
    EXPECT_EQ(inner[3], board_test::kTabAlpha);
    // Where the mask is clear the painted pixel is clear whatever the picture holds there.
    EXPECT_EQ(board_test::PixelAt(d, 350 + 280, 350 + 280)[3], 0);
    // The strip of a slot beyond the 300 x 300 shape stays untouched (slots never overlap).
    for (int y = 0; y < 1400; y += 7)
        for (int x = 0; x < 2100; ++x) {
            if (x % 350 < 300 && y % 350 < 300) continue;
            const uint8_t* p = board_test::PixelAt(d, x, y);
            ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
        }
}

TEST_F(BoardPainting, BytesMatchTheFloatColourPath) {
    std::vector<std::shared_ptr<pw::Sprite>> shapes;
    for (PuzzleTile* t : scene->grid) {
        const auto it = std::find(scene->created.begin(), scene->created.end(), t);
        shapes.push_back(scene->shapeSprites[static_cast<size_t>(it - scene->created.begin())]);
    }
    const auto ref = PaintThroughFloats(*scene->picture, *scene->atlas, scene->grid, shapes, 5, 3);
    EXPECT_TRUE(SameBytes(*ref.offset, *scene->board->image_offset));
    EXPECT_TRUE(SameBytes(*ref.drawing, *scene->board->DrawingImage));
}

// Once the painted pieces are drawn, the board keeps no CPU copy of the painting, the padded
// picture, the picture or the mask sheet: the renderer has its own, and each comes back, byte for
// byte, when read.
TEST(BoardPaintingMemory, PixelsAreGivenUpOnceDrawnAndComeBackTheSame) {
    SceneOptions o;
    o.columns = 6;
    o.rows = 4;
    o.reloadableArt = true;
    BoardScene s(o);
    auto renderer = pw::Renderer::CreateHeadless(360, 160);
    ASSERT_NE(renderer, nullptr);
    s.world.SetRenderHook([&] { renderer->Render(s.world); });
    s.Build();
    s.Frame();
    const auto& drawing = s.board->DrawingImage;
    ASSERT_TRUE(drawing && s.board->image_offset);
    EXPECT_FALSE(s.picture->Resident());  // nothing reads it once the pieces are painted
    EXPECT_FALSE(s.board->image_offset->Resident());  // painting never needed it
    // The shapes go as soon as the pieces are painted and the shadows made.
    EXPECT_FALSE(s.atlas->Resident());
    // Painted straight into the renderer's copy: never a CPU copy of its own.
    EXPECT_FALSE(drawing->Resident());
    EXPECT_TRUE(drawing->Uploaded());
    pw::Texture first(1, 1);
    ASSERT_TRUE(renderer->ReadPixels(first));

    s.Frame();
    EXPECT_FALSE(drawing->Resident());
    EXPECT_FALSE(s.atlas->Resident());
    EXPECT_FALSE(s.picture->Resident());
    // The sheet is shared by every puzzle: the next one reads its shapes again.
    EXPECT_FALSE(s.atlas->releaseAfterUpload);
    s.Frame();
    pw::Texture third(1, 1);
    ASSERT_TRUE(renderer->ReadPixels(third));
    EXPECT_TRUE(SameBytes(first, third));
    EXPECT_FALSE(drawing->Resident());  // drawn from the renderer's copy

    std::vector<std::shared_ptr<pw::Sprite>> shapes;
    for (PuzzleTile* t : s.grid) {
        const auto it = std::find(s.created.begin(), s.created.end(), t);
        shapes.push_back(s.shapeSprites[static_cast<size_t>(it - s.created.begin())]);
    }
    const auto ref = PaintThroughFloats(*s.picture, *s.atlas, s.grid, shapes, 5, 3);
    EXPECT_TRUE(SameBytes(*ref.drawing, *drawing));
    EXPECT_TRUE(SameBytes(*ref.offset, *s.board->image_offset));
    EXPECT_EQ(drawing->name, "DrawingImage");
    // Read again, the painting is what the renderer already holds: nothing to upload.
    EXPECT_TRUE(drawing->Uploaded());
}

// A board gone before its painting was drawn leaves the shared mask sheet as it found it.
TEST(BoardPaintingMemory, ABoardGoneBeforeItsFirstFrameLeavesTheSheetAsItWas) {
    BoardScene s;
    s.Build();
    s.Frame();  // painted, not drawn: no renderer
    ASSERT_TRUE(s.board->DrawingImage);
    EXPECT_TRUE(s.atlas->releaseAfterUpload);
    s.world.DestroyImmediate(s.board->Object());
    EXPECT_FALSE(s.atlas->releaseAfterUpload);
}

TEST(BoardPaintingSizes, APictureTooSmallLeavesBlankPiecesWithoutCrashing) {
    BoardScene s;
    s.Build();
    s.board->imageSprie =
        pw::Sprite::Create(board_test::MakePicture(300, 200), {0, 0, 300, 200}, {0, 0});
    pw::LogCapture log;
    s.Frame();
    EXPECT_EQ(log.Count(pw::Log::Level::Error, "picture"), 1u);
    ASSERT_TRUE(s.board->DrawingImage);
    // Shapes keep their alpha, over black.
    const uint8_t* p = board_test::PixelAt(*s.board->DrawingImage, 50, 50);
    EXPECT_EQ(p[0] | p[1] | p[2], 0);
    EXPECT_EQ(p[3], board_test::kCellAlpha);
}

TEST(BoardLayout, PlaceTilesPutsEveryPieceOnItsHome) {
    BoardScene s;
    s.Start();
    s.board->tile_distance_X = s.board->tile_distance_Y = 0;
    for (PuzzleTile* t : s.grid) t->Object()->SetPosition({-30.f, 40.f, 0});
    s.At(0, 0)->Object()->SetPosition({1, 2, 0});
    s.board->PlaceTiles();
    EXPECT_FLOAT_EQ(s.board->tile_distance_X, 2.f);
    for (PuzzleTile* t : s.grid)
        EXPECT_TRUE(Near(Pos(t), Vec3(1, 2, 0) + s.Home(t->index_X, t->index_Y)))
            << t->index_X << "," << t->index_Y;
}

// ---- snapping ---------------------------------------------------------------------------------

class BoardPlay : public ::testing::Test {
  protected:
    void Make(int columns = 3, int rows = 2) {
        // One world at a time: the old scene goes before the new one is made.
        scene.reset();
        SceneOptions o;
        o.columns = columns;
        o.rows = rows;
        o.withPicture = false;
        scene = std::make_unique<BoardScene>(o);
        scene->Start();
        s = scene.get();
        b = s->board;
    }
    void SetUp() override { Make(); }
    std::unique_ptr<BoardScene> scene;
    BoardScene* s = nullptr;
    PuzzleTilesBoard* b = nullptr;
};

TEST_F(BoardPlay, SnapLandsOnTheNearestCellWhereverTheDrop) {
    struct Case {
        Vec3 drop;
        float angle;
        Vec3 expected;
    } cases[] = {
        {{2.3f, 1.6f, 0}, 0, {2, 2, 0}},   {{-40, -9, 0}, 0, {0, 0, 0}},  // far away still lands
        {{1, 0, 0}, 0, {0, 0, 0}},          // midway: the earlier cell in grid order
        {{3, 2, 0}, 0, {2, 2, 0}},          // tie of (1, 1) and (2, 1)
        {{6.3f, 2.2f, 0}, 90, {6, 2, 0}},   // pivot on the bottom-right corner of (2, 1)
        {{4.9f, 3.2f, 0}, 180, {4, 4, 0}},  // top-right corner of (1, 1)
        {{0.2f, 3.9f, 0}, 270, {0, 4, 0}},  // top-left corner of (0, 1)
        {{90, 90, 0}, 180, {6, 4, 0}},
    };
    for (const Case& c : cases) {
        PuzzleTile* t = s->At(1, 0);
        t->Object()->SetRotation(pw::Quat::AngleZ(c.angle));
        t->Object()->SetPosition({c.drop.x, c.drop.y, 0.005f});
        b->SnapToPosition(t);
        EXPECT_TRUE(Near(Pos(t), {c.expected.x, c.expected.y, 0.005f}))
            << c.drop.x << "," << c.drop.y << " at " << c.angle << " -> " << Pos(t).x << ","
            << Pos(t).y;
    }
    EXPECT_TRUE(s->boardAus->History().empty());  // snapping alone plays nothing
}

TEST_F(BoardPlay, SnapMovesTheWholeBlockButNotTrayPieces) {
    PuzzleTile* a = s->At(0, 0);
    PuzzleTile* c = s->At(1, 0);
    PuzzleTile* trayPiece = s->At(2, 1);
    a->BlockIndex = c->BlockIndex = 7;
    trayPiece->BlockIndex = 7;  // would follow the block if the tray rule were missing
    trayPiece->AttachedToSlider = true;
    const Vec3 trayBefore = Pos(trayPiece);
    a->Object()->SetPosition({0.3f, 2.4f, 0});
    c->Object()->SetPosition({2.3f, 2.4f, 0.01f});
    b->SnapToPosition(a);
    EXPECT_TRUE(Near(Pos(a), {0, 2, 0}));
    EXPECT_TRUE(Near(Pos(c), {2, 2, 0.01f}));  // same shift, own z
    EXPECT_EQ(Pos(trayPiece), trayBefore);
}

TEST_F(BoardPlay, SnapToAPointPlaysThePutSound) {
    PuzzleTile* t = s->At(2, 0);
    b->SnapToPosition(t, {5, 5, 9});
    EXPECT_TRUE(Near(Pos(t), {5, 5, 0}));
    EXPECT_EQ(BoardScene::ClipNames(s->boardAus), std::vector<std::string>{"put"});
}

// ---- welding ----------------------------------------------------------------------------------

TEST_F(BoardPlay, ToleranceIsStrictAtAFifthOfThePitch) {
    const float tol = 0.2f * b->tile_distance_X;
    struct Case {
        float off;
        bool welds;
    } cases[] = {
        {tol, false}, {std::nextafter(tol, 0.f), true}, {0, true}, {-tol, false}, {tol * 3, false}};
    for (const Case& c : cases) {
        Make();
        PuzzleTile* p = s->At(0, 0);
        PuzzleTile* t = s->At(1, 0);
        s->At(0, 1)->Object()->SetPosition({30, 30, 0});  // only the right-hand neighbour counts
        t->Object()->SetPosition(Vec3(2, c.off, 0));
        b->CheckNewPosition(p);
        EXPECT_EQ(p->BlockIndex != -1, c.welds) << c.off;
        EXPECT_EQ(t->BlockIndex, p->BlockIndex) << c.off;
        if (c.welds) {
            // The dropped piece is pulled exactly into line beside its neighbour.
            EXPECT_TRUE(Near(Pos(p), {0, c.off, 0})) << c.off;
            EXPECT_EQ(Pos(t), Vec3(2, c.off, 0));
        } else {
            EXPECT_EQ(Pos(p), Vec3(0, 0, 0));
        }
    }
}

TEST_F(BoardPlay, DifferentTurnsNeverWeld) {
    for (float angle : {90.f, 180.f, 270.f}) {
        Make();
        PuzzleTile* p = s->At(0, 0);
        s->At(1, 0)->Object()->SetRotation(pw::Quat::AngleZ(angle));
        s->At(1, 0)->Object()->SetPosition({2, 0, 0});
        s->At(0, 1)->Object()->SetRotation(pw::Quat::AngleZ(angle));
        s->At(0, 1)->Object()->SetPosition({0, 2, 0});
        b->CheckNewPosition(p);
        EXPECT_EQ(p->BlockIndex, -1) << angle;
        EXPECT_TRUE(s->boardAus2->History().empty()) << angle;
    }
}

TEST_F(BoardPlay, TurnedNeighboursWeldAlongTheirTurnedAxes) {
    struct Case {
        float angle;
        Vec3 right;  // where the right-hand neighbour sits relative to the piece
        Vec3 up;     // where the upper neighbour sits
    } cases[] = {
        {90, {0, 2, 0}, {-2, 0, 0}}, {180, {-2, 0, 0}, {0, -2, 0}}, {270, {0, -2, 0}, {2, 0, 0}}};
    for (const Case& c : cases) {
        // Right-hand neighbour where the turned picture puts it: welds.
        Make();
        const Vec3 base{6, 6, 0};
        PuzzleTile* p = s->At(0, 0);
        s->Place(p, base + Vec3(0.1f, -0.1f, 0), c.angle);
        s->Place(s->At(1, 0), base + c.right, c.angle);
        s->Place(s->At(0, 1), base + c.up, c.angle);
        b->CheckNewPosition(p);
        EXPECT_NE(p->BlockIndex, -1) << c.angle;
        EXPECT_EQ(s->At(1, 0)->BlockIndex, p->BlockIndex) << c.angle;
        EXPECT_EQ(s->At(0, 1)->BlockIndex, p->BlockIndex) << c.angle;
        EXPECT_TRUE(Near(Pos(p), base)) << c.angle;
        // Where the unturned picture would put it: no weld.
        Make();
        p = s->At(0, 0);
        s->Place(p, base, c.angle);
        s->Place(s->At(1, 0), base + Vec3(2, 0, 0), c.angle);
        s->Place(s->At(0, 1), base + Vec3(0, 2, 0), c.angle);
        b->CheckNewPosition(p);
        EXPECT_EQ(p->BlockIndex, -1) << c.angle;
    }
}

TEST_F(BoardPlay, ThreeNeighboursInOnePass) {
    // (1, 0) between (0, 0) and (2, 0), below (1, 1); the three lie at home.
    PuzzleTile* p = s->At(1, 0);
    p->Object()->SetPosition({2.25f, 0.2f, 0});
    b->CheckNewPosition(p);
    EXPECT_EQ(b->blockCounter, 1);
    for (PuzzleTile* t : {s->At(0, 0), s->At(1, 0), s->At(2, 0), s->At(1, 1)})
        EXPECT_EQ(t->BlockIndex, 1) << t->index_X << "," << t->index_Y;
    for (PuzzleTile* t : {s->At(0, 1), s->At(2, 1)}) EXPECT_EQ(t->BlockIndex, -1);
    EXPECT_TRUE(Near(Pos(p), {2, 0, 0}));
    // One put per weld on the handling channel, one triple weld on the other.
    EXPECT_EQ(BoardScene::ClipNames(s->boardAus), std::vector<std::string>(3, "put"));
    EXPECT_EQ(BoardScene::ClipNames(s->boardAus2), std::vector<std::string>{"weld3"});
    // Seams: the left edges of the dropped piece and of its right neighbour, the bottom edge
    // of the piece above.
    EXPECT_EQ(s->SeamsUnder(s->At(1, 0)).size(), 1u);
    EXPECT_EQ(s->SeamsUnder(s->At(2, 0)).size(), 1u);
    EXPECT_EQ(s->SeamsUnder(s->At(1, 1)).size(), 1u);
    EXPECT_EQ(s->SeamCount(), 3u);
    for (pw::SceneObject* seam : s->SeamsUnder(s->At(1, 1)))
        EXPECT_EQ(seam->Name(), s->At(1, 1)->bottomOut ? "curve_BottomOut" : "curve_BottomIn");
    for (pw::SceneObject* seam : s->SeamsUnder(s->At(2, 0)))
        EXPECT_EQ(seam->Name(), s->At(2, 0)->leftOut ? "curve_leftOut" : "curve_leftIn");
}

TEST_F(BoardPlay, FourWeldsPlayTheQuadrupleSound) {
    Make(3, 3);
    PuzzleTile* p = s->At(1, 1);
    p->Object()->SetPosition({2.1f, 2.1f, 0});
    b->CheckNewPosition(p);
    EXPECT_EQ(BoardScene::ClipNames(s->boardAus2), std::vector<std::string>{"weld4"});
    EXPECT_EQ(s->SeamCount(), 4u);
}

TEST_F(BoardPlay, BlocksOfThreeAndFourMergeIntoSevenWithAFreshIndex) {
    Make(4, 2);
    // Block 1: the left column pair and (1, 0); block 2: the rest but (3, 1).
    for (auto [i, j] : {std::pair{0, 0}, {0, 1}, {1, 0}}) s->At(i, j)->BlockIndex = 1;
    for (auto [i, j] : {std::pair{1, 1}, {2, 0}, {2, 1}, {3, 0}}) s->At(i, j)->BlockIndex = 2;
    b->blockCounter = 2;
    // Drop block 1 a little off its home.
    const Vec3 off{0.2f, -0.15f, 0};
    for (auto [i, j] : {std::pair{0, 0}, {0, 1}, {1, 0}})
        s->At(i, j)->Object()->SetPosition(s->Home(i, j) + off);
    b->CheckNewPosition(s->At(0, 1));
    int seven = 0;
    for (PuzzleTile* t : s->grid) seven += t->BlockIndex == 3 ? 1 : 0;
    EXPECT_EQ(seven, 7);
    EXPECT_EQ(s->At(3, 1)->BlockIndex, -1);
    EXPECT_EQ(b->blockCounter, 3);
    for (auto [i, j] : {std::pair{0, 0}, {0, 1}, {1, 0}})
        EXPECT_TRUE(Near(Pos(s->At(i, j)), s->Home(i, j))) << i << "," << j;
}

TEST_F(BoardPlay, EachPassCountsItsOwnWelds) {
    // A vertical pair whose two pieces each meet one neighbour of the next column: two passes,
    // one weld each.
    PuzzleTile* low = s->At(0, 0);
    PuzzleTile* high = s->At(0, 1);
    low->BlockIndex = high->BlockIndex = 1;
    b->blockCounter = 1;
    low->Object()->SetPosition({0.2f, 0.1f, 0});
    high->Object()->SetPosition({0.2f, 2.1f, 0});
    s->At(2, 0)->Object()->SetPosition({30, 30, 0});  // keep the third column out of it
    s->At(2, 1)->Object()->SetPosition({40, 30, 0});
    b->CheckNewPosition(low);
    EXPECT_EQ(BoardScene::ClipNames(s->boardAus2), (std::vector<std::string>{"weld1", "weld1"}));
    for (PuzzleTile* t : {low, high, s->At(1, 0), s->At(1, 1)}) EXPECT_EQ(t->BlockIndex, 3);
    EXPECT_EQ(b->blockCounter, 3);
}

TEST_F(BoardPlay, TheDroppedPieceIsTestedAgainAfterItsBlockMoved) {
    // Pair (0, 0)-(1, 0) dropped 0.5 too far right, beyond the 0.4 reach: (0, 0) misses
    // (0, 1) at first, but the weld of (1, 0) to the displaced (2, 0) pulls the pair back into
    // reach, and the dropped piece's last test finds (0, 1).
    PuzzleTile* p = s->At(0, 0);
    PuzzleTile* q = s->At(1, 0);
    p->BlockIndex = q->BlockIndex = 1;
    b->blockCounter = 1;
    p->Object()->SetPosition({0.5f, 0, 0});
    q->Object()->SetPosition({2.5f, 0, 0});
    s->At(2, 0)->Object()->SetPosition({4.3f, 0, 0});
    s->At(1, 1)->Object()->SetPosition({30, 30, 0});
    s->At(2, 1)->Object()->SetPosition({40, 30, 0});
    b->CheckNewPosition(p);
    EXPECT_EQ(BoardScene::ClipNames(s->boardAus2), (std::vector<std::string>{"weld1", "weld1"}));
    for (PuzzleTile* t : {p, q, s->At(2, 0), s->At(0, 1)}) EXPECT_EQ(t->BlockIndex, 3);
    EXPECT_TRUE(Near(Pos(p), {0, 0, 0}));
}

TEST_F(BoardPlay, AWeldMovesTheDroppedBlockAsItWasBeforeThePass) {
    // (1, 0) is dropped beside (0, 0) on the left and (2, 0) on the right; (2, 0) is slightly
    // off. The second weld pulls (1, 0) (and its old block) to (2, 0) but not (0, 0), which was
    // welded earlier in the same pass.
    s->At(2, 0)->Object()->SetPosition({4.2f, 0.1f, 0});
    s->At(1, 1)->Object()->SetPosition({30, 30, 0});
    PuzzleTile* p = s->At(1, 0);
    p->Object()->SetPosition({2.1f, 0.05f, 0});
    b->CheckNewPosition(p);
    EXPECT_TRUE(Near(Pos(p), {2.2f, 0.1f, 0}));
    EXPECT_TRUE(Near(Pos(s->At(0, 0)), {0, 0, 0}));
    EXPECT_EQ(s->At(0, 0)->BlockIndex, p->BlockIndex);
}

TEST(BoardTray, TrayPiecesAreNeverWeldedNorMoved) {
    SceneOptions o;
    o.withTray = true;
    o.withPicture = false;
    BoardScene s(o);
    s.Start();
    PuzzleTile* p = s.At(0, 0);
    PuzzleTile* inTray = s.At(1, 0);
    s.Place(p, {0.1f, 0, 0});
    ASSERT_TRUE(inTray->AttachedToSlider);
    // Put the tray piece right where its neighbour expects it (the tray places it again only in
    // its own step).
    inTray->Object()->SetPosition({2.1f, 0, 0});
    s.board->CheckNewPosition(p);
    EXPECT_EQ(p->BlockIndex, -1);
    EXPECT_EQ(inTray->BlockIndex, -1);
    EXPECT_TRUE(Near(Pos(p), {0.1f, 0, 0}));
    EXPECT_TRUE(s.boardAus2->History().empty());
}

// ---- layering ---------------------------------------------------------------------------------

TEST_F(BoardPlay, PopLayersByLastTouchAndRaisesTheHandledBlock) {
    const float times[6] = {5, 1, 9, 1, 0, 9};  // grid order; ties keep grid order
    for (size_t k = 0; k < 6; ++k) s->grid[k]->lastTouchTime = times[k];
    // Expected layering: 2 (9), 5 (9), 0 (5), 1 (1), 3 (1), 4 (0).
    const int order[6] = {2, 5, 0, 1, 3, 4};
    s->grid[2]->BlockIndex = s->grid[5]->BlockIndex = 4;
    for (PuzzleTile* t : s->grid) Renderer(t)->color = {0.5f, 0.5f, 0.5f, 0.5f};

    b->Pop(nullptr);
    for (int r = 0; r < 6; ++r) {
        PuzzleTile* t = s->grid[static_cast<size_t>(order[r])];
        EXPECT_EQ(Renderer(t)->sortOrder, 24 - r) << order[r];
        EXPECT_NEAR(Pos(t).z, (24 - r) * 0.001f - 0.001f, 1e-6f) << order[r];
        EXPECT_EQ(Renderer(t)->color, b->ColorOutlineDefault);
    }

    b->Pop(s->grid[5]);
    EXPECT_EQ(Renderer(s->grid[5])->sortOrder, 25);
    EXPECT_EQ(Renderer(s->grid[2])->sortOrder, 24);
    EXPECT_EQ(Renderer(s->grid[5])->color, b->ColorOutlinePopped);
    EXPECT_EQ(Renderer(s->grid[2])->color, b->ColorOutlineDefault);
    EXPECT_FLOAT_EQ(Pos(s->grid[5]).z, -0.002f);
    EXPECT_FLOAT_EQ(Pos(s->grid[2]).z, -0.002f);
    EXPECT_NEAR(Pos(s->grid[0]).z, 0.021f, 1e-6f);
}

TEST_F(BoardPlay, PopOnTheWholePuzzleKeepsTheRestingColour) {
    for (PuzzleTile* t : s->grid) t->BlockIndex = 2;
    b->Pop(s->At(1, 1));
    EXPECT_EQ(Renderer(s->At(1, 1))->color, b->ColorOutlineDefault);
    EXPECT_EQ(Renderer(s->At(1, 1))->sortOrder, 25);
    for (PuzzleTile* t : s->grid) EXPECT_FLOAT_EQ(Pos(t).z, -0.002f);
}

// ---- rotation rules ---------------------------------------------------------------------------

TEST(BoardRotation, TrayPiecesDoNotTurn) {
    SceneOptions o;
    o.withTray = true;
    o.withPicture = false;
    BoardScene s(o);
    s.Start();
    PuzzleTile* t = s.At(1, 1);
    const Vec3 before = Pos(t);
    s.board->SetRotation(t, 90);
    s.board->RotateTile(t, -90);
    EXPECT_EQ(t->Object()->AngleZ(), 0.f);
    EXPECT_EQ(Pos(t), before);
}

TEST_F(BoardPlay, OnlyLoosePiecesMayTurn) {
    PuzzleTile* loose = s->At(2, 1);
    EXPECT_TRUE(b->CanRotate(loose));
    s->At(0, 0)->BlockIndex = s->At(1, 0)->BlockIndex = 3;
    EXPECT_FALSE(b->CanRotate(s->At(0, 0)));
    EXPECT_FALSE(b->CanRotate(s->At(1, 0)));
    // A block index that no other piece shares leaves the piece alone in its group.
    s->At(2, 0)->BlockIndex = 9;
    EXPECT_TRUE(b->CanRotate(s->At(2, 0)));
}

TEST_F(BoardPlay, TurningAboutTheSpriteCentreKeepsTheCentre) {
    PuzzleTile* t = s->At(1, 1);
    const Vec3 centre = t->RotationCenter();
    Vec3 last = Pos(t);
    for (int k = 1; k <= 4; ++k) {
        b->SetRotation(t, -90);
        EXPECT_EQ(t->Object()->AngleZ(), board_rules::NormalizedAngle(-90.f * k));
        EXPECT_TRUE(Near(t->RotationCenter(), centre));
        EXPECT_FALSE(Near(Pos(t), last));
        last = Pos(t);
    }
    EXPECT_TRUE(Near(Pos(t), s->Home(1, 1)));
}

TEST_F(BoardPlay, BlocksAreTurnedUprightAsAWhole) {
    for (float angle : {90.f, 180.f, 270.f}) {
        Make();
        PuzzleTile* a = s->At(0, 0);
        PuzzleTile* c = s->At(1, 0);
        a->BlockIndex = c->BlockIndex = 1;
        b->RotateTile(a, angle);
        EXPECT_EQ(a->Object()->AngleZ(), angle);
        const Vec3 mid = (a->RotationCenter() + c->RotationCenter()) * 0.5f;
        const Vec3 apart = c->RotationCenter() - a->RotationCenter();
        b->RotateToZeroIfBlock(c);
        EXPECT_EQ(a->Object()->AngleZ(), 0.f) << angle;
        EXPECT_EQ(c->Object()->AngleZ(), 0.f) << angle;
        // Turned about the midpoint of the two centres; the pair keeps its shape.
        EXPECT_TRUE(Near((a->RotationCenter() + c->RotationCenter()) * 0.5f, mid)) << angle;
        EXPECT_TRUE(
            Near(c->RotationCenter() - a->RotationCenter(), pw::Quat::AngleZ(-angle).Rotate(apart)))
            << angle;
        EXPECT_TRUE(Near(Pos(c) - Pos(a), Vec3(2, 0, 0))) << angle;
    }
}

TEST_F(BoardPlay, LoosePiecesAreNeverRighted) {
    PuzzleTile* t = s->At(2, 0);
    b->SetRotation(t, 270);
    const Vec3 before = Pos(t);
    b->RotateToZeroIfBlock(t);
    EXPECT_EQ(t->Object()->AngleZ(), 270.f);
    EXPECT_EQ(Pos(t), before);
}

// ---- seam effects -----------------------------------------------------------------------------

TEST_F(BoardPlay, SeamWalkVisitsPointsByElapsedShare) {
    // The spark's point after the start and after each later frame; the last entry is one frame
    // after the walk, where it stays. Frame lengths are exact in binary, so no share lands near
    // a rounding tie.
    struct Case {
        float dt;
        std::vector<int> points;
    } cases[] = {
        {0.25f, {0, 5, 9, 9}},  // long frames skip points: 11 t / 0.6 rounded
        {0.125f, {0, 2, 5, 7, 9, 9}},
        {0.7f, {0, 0}},  // a frame longer than the walk: the first point only
    };
    for (const Case& c : cases) {
        Make();
        s->world.SetMaximumDeltaTime(1.f);
        s->Frame(c.dt);  // the walk starts after a frame of this length
        PuzzleTile* t = s->At(1, 0);
        b->GenerateSnappingEffectLeft(t);
        auto seams = s->SeamsUnder(t);
        ASSERT_EQ(seams.size(), 1u);
        pw::SceneObject* curveObject = seams[0];
        auto* curve = curveObject->GetComponent<SimpleBezierCurve>();
        ASSERT_EQ(curve->CurvePoints.size(), static_cast<size_t>(board_test::kSeamPoints));
        pw::SceneObject* spark = board_test::SparkOf(curveObject);
        ASSERT_NE(spark, nullptr);
        EXPECT_EQ(spark->LocalScale(), Vec3(1, 1, 1));
        std::vector<int> visited;
        auto record = [&] {
            const Vec3 p = spark->Position();
            for (int k = 0; k < board_test::kSeamPoints; ++k)
                if (Near(p, curve->GetCurvePointWorldPosition(k))) {
                    visited.push_back(k);
                    return;
                }
            visited.push_back(-1);  // off the curve
        };
        record();
        while (visited.size() < c.points.size()) {
            s->Frame(c.dt);
            record();
        }
        EXPECT_EQ(visited, c.points) << c.dt;
    }
}

TEST_F(BoardPlay, SeamAndSparkGoAwayAfterTheWalk) {
    PuzzleTile* t = s->At(0, 1);
    s->Frame();
    b->GenerateSnappingEffectBottom(t);
    pw::SceneObject* curveObject = s->SeamsUnder(t).at(0);
    pw::Ref<pw::SceneObject> curve(curveObject), spark(board_test::SparkOf(curveObject));
    ASSERT_TRUE(spark);
    // The seam lies on the piece at its pivot, unturned.
    EXPECT_EQ(curveObject->Parent(), t->Object());
    EXPECT_EQ(curveObject->LocalPosition(), Vec3(0, 0, 0));
    int sparkFrames = 0, curveFrames = 0;
    for (int f = 0; f < 200 && curve; ++f) {
        s->Frame();
        sparkFrames += spark ? 1 : 0;
        curveFrames += 1;
    }
    EXPECT_FALSE(curve);
    // 0.6 s of walk, 0.3 s and a frame, then the spark goes; 0.5 s and a frame more, the seam.
    // Each stretch may end up to a frame late (a wait ends in the first frame at or past it).
    const float sparkLife = sparkFrames * BoardScene::kFrame;
    const float curveLife = curveFrames * BoardScene::kFrame;
    EXPECT_GE(sparkLife, 0.9f - 0.001f);
    EXPECT_LE(sparkLife, 0.9f + 3 * BoardScene::kFrame + 0.001f);
    EXPECT_GE(curveLife - sparkLife, 0.52f - 0.001f);
    EXPECT_LE(curveLife - sparkLife, 0.52f + BoardScene::kFrame + 0.001f);
    EXPECT_EQ(s->world.RunningTaskCount(), 0u);
}

TEST(BoardSeams, BorderPiecesUseStraightSeamsWhenTheSceneHasThem) {
    SceneOptions o;
    o.withPicture = false;
    o.straightBorderSeams = true;
    BoardScene s(o);
    s.Start();
    s.board->GenerateSnappingEffectLeft(s.At(0, 1));
    s.board->GenerateSnappingEffectBottom(s.At(2, 0));
    s.board->GenerateSnappingEffectLeft(s.At(1, 1));
    EXPECT_EQ(s.SeamsUnder(s.At(0, 1)).at(0)->Name(), "curve_leftStraight");
    EXPECT_EQ(s.SeamsUnder(s.At(2, 0)).at(0)->Name(), "curve_BottomStraight");
    EXPECT_EQ(s.SeamsUnder(s.At(1, 1)).at(0)->Name(),
              s.At(1, 1)->leftOut ? "curve_leftOut" : "curve_leftIn");
}

// ---- completion -------------------------------------------------------------------------------

class BoardCompletion : public BoardPlay {
  protected:
    // Welds every piece but (2, 1) into one block through drops, then drops the last one.
    void Finish(int32_t completedBefore = 0) {
        s->At(2, 1)->Object()->SetPosition({30, 30, 0});
        for (auto [i, j] : {std::pair{1, 0}, {0, 1}}) {
            s->At(i, j)->Object()->SetPosition(s->Home(i, j) + Vec3(0.1f, 0.1f, 0));
            b->CheckNewPosition(s->At(i, j));
        }
        ASSERT_EQ(GameSettings::PuzzleCompleted, completedBefore);
        s->Frame();
        s->At(2, 1)->Object()->SetPosition(s->Home(2, 1) + Vec3(-0.15f, 0.1f, 0));
        b->CheckNewPosition(s->At(2, 1));
    }
};

TEST_F(BoardCompletion, CountsOnceAndSavesAtOnce) {
    Finish();
    EXPECT_EQ(GameSettings::PuzzleCompleted, 1);
    EXPECT_EQ(pw::PreferenceStore(s->prefsFolder).GetInt("PuzzleCompleted", -1), 1);
    for (PuzzleTile* t : s->grid) EXPECT_EQ(t->BlockIndex, s->grid[0]->BlockIndex);
    // Re-layered without a highlight.
    for (PuzzleTile* t : s->grid) {
        EXPECT_NE(Renderer(t)->sortOrder, 25);
        EXPECT_EQ(Renderer(t)->color, b->ColorOutlineDefault);
    }
}

TEST_F(BoardCompletion, CountAtItsMaximumStaysThere) {
    GameSettings::PuzzleCompleted = INT32_MAX;
    Finish(INT32_MAX);
    EXPECT_EQ(GameSettings::PuzzleCompleted, INT32_MAX);
    EXPECT_EQ(pw::PreferenceStore(s->prefsFolder).GetInt("PuzzleCompleted", -1), INT32_MAX);
}

TEST_F(BoardCompletion, LaterDropsDoNotFinishAgain) {
    Finish();
    const auto weldsBefore = s->boardAus2->History().size();
    for (int k = 0; k < 3; ++k) {
        s->At(0, 0)->Object()->SetPosition(Vec3(0.1f, 0.1f, 0));
        b->CheckNewPosition(s->At(0, 0));
    }
    EXPECT_EQ(GameSettings::PuzzleCompleted, 1);
    EXPECT_EQ(s->boardAus2->History().size(), weldsBefore);
}

TEST_F(BoardCompletion, SoundAfterOneAndAHalfSecondsThenSeamsFadeAndGo) {
    Finish();
    const double lastWeld = s->boardAus2->History().back().time;
    s->Frames(74);  // 1.48 s: the weld seams are gone, the completion has not begun
    EXPECT_EQ(s->SeamCount(), 0u);
    EXPECT_EQ(Count(BoardScene::ClipNames(s->boardAus2), "complete"), 0);
    s->Frames(2);  // 1.52 s
    // Every piece got a left and a bottom seam, border pieces included.
    for (PuzzleTile* t : s->grid) EXPECT_EQ(s->SeamsUnder(t).size(), 2u);
    const auto& history = s->boardAus2->History();
    ASSERT_EQ(history.back().clip, "complete");
    EXPECT_EQ(Count(BoardScene::ClipNames(s->boardAus2), "complete"), 1);
    EXPECT_GE(history.back().time - lastWeld, 1.5 - 1e-6);
    EXPECT_LT(history.back().time - lastWeld, 1.5 + BoardScene::kFrame + 1e-6);

    // The first seam's colour for all, alpha along CurveFinish (here 1 down to 0 over 3 s).
    const PuzzleTile* first = s->grid[0];
    const pw::Rgba start = first->leftOut ? board_test::kLeftOutColour : board_test::kLeftInColour;
    const double fadeStart = history.back().time;
    for (int f = 0; f < 60; ++f) {
        s->Frame();
        const float elapsed = static_cast<float>(s->world.Time() - fadeStart);
        for (PuzzleTile* t : s->grid)
            for (pw::SceneObject* seam : s->SeamsUnder(t)) {
                const pw::Rgba c = seam->GetComponentInChildren<pw::SpriteRenderer>()->color;
                EXPECT_FLOAT_EQ(c.r, start.r);
                EXPECT_FLOAT_EQ(c.g, start.g);
                EXPECT_FLOAT_EQ(c.b, start.b);
                // The colour written in a frame belongs to the time reached before that frame.
                EXPECT_NEAR(c.a, start.a * (1.f - elapsed / 3.f), start.a * 0.02f / 3.f + 1e-5f);
            }
    }
    s->Frames(150);  // past 3 s of fade
    EXPECT_EQ(s->SeamCount(), 0u);
    EXPECT_EQ(s->world.RunningTaskCount(), 0u);
}

TEST(BoardCompletionTray, APieceInTheTrayKeepsThePuzzleOpen) {
    SceneOptions o;
    o.withTray = true;
    o.withPicture = false;
    BoardScene s(o);
    s.Start();
    for (PuzzleTile* t : s.grid)
        if (t != s.At(2, 1)) s.Place(t, s.Home(t->index_X, t->index_Y));
    for (PuzzleTile* t : s.grid) t->BlockIndex = t == s.At(2, 1) ? -1 : 5;
    ASSERT_TRUE(s.At(2, 1)->AttachedToSlider);
    PuzzleTilesBoardTestAccess::CheckFinish(*s.board);
    EXPECT_EQ(GameSettings::PuzzleCompleted, 0);
    s.Frames(100);
    EXPECT_EQ(s.SeamCount(), 0u);
}
