// The player's own pictures: the folder's listing, names that would leave it, photos of any
// shape and orientation, files that are no pictures, the thumbnail cache, and a dropped photo
// that becomes a puzzle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/render/texture.h"
#include "game/board/puzzle_tiles_board.h"
#include "game/menu/category_thumb.h"
#include "game/menu/own_pictures_page.h"
#include "game/menu/scrollable_thumbs_list.h"
#include "game/ui/game_settings.h"
#include "game/util/own_pictures.h"
#include "game/util/utils.h"
#include "tests/support/game_rig.h"
#include "tests/support/jpeg_fixtures.h"

namespace fs = std::filesystem;
using pw::testing::EncodeJpeg;
using pw::testing::JpegKind;
using RGB = std::array<uint8_t, 3>;

namespace {

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Solid(int w, int h, RGB c, JpegKind kind = JpegKind::Colour) {
    return EncodeJpeg(
        w, h, [c](int, int) { return c; }, kind);
}

// Red, green, blue and white quarters, top left to bottom right as stored.
RGB Quarters(int x, int y, int w, int h) {
    const bool right = x >= w / 2, bottom = y >= h / 2;
    if (!bottom) return right ? RGB{0, 200, 0} : RGB{220, 0, 0};
    return right ? RGB{255, 255, 255} : RGB{0, 0, 220};
}

void ExpectNear(const uint8_t* p, RGB c, const std::string& where) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c[i], 40) << where << " channel " << i;
}

}  // namespace

class OwnPicturesTest : public pw::testing::GameFixture {
  protected:
    OwnPicturesTest() : GameFixture("own") {}
    fs::path Folder() const { return OwnPictures::FolderPath(); }
};

// Only picture files lying right in the folder are listed, whatever the case of their
// extension; a link is followed only to a file of the folder itself.
TEST_F(OwnPicturesTest, ListsOnlyThePictureFilesOfTheFolder) {
    const auto jpeg = Solid(8, 8, {10, 20, 30});
    for (const char* name : {"a.jpg", "B.JPEG", "c.Png", "notes.txt", "jpg", "sub/deep.jpg"})
        WriteFile(Folder() / name, jpeg);
    fs::create_directories(Folder() / "folder.jpg");
    const fs::path outside = prefs_ / "outside.jpg";
    WriteFile(outside, jpeg);
    fs::create_symlink(outside, Folder() / "out.jpg");
    fs::create_symlink(Folder() / "a.jpg", Folder() / "in.jpg");

    EXPECT_EQ(OwnPictures::List(),
              (std::vector<std::string>{"B.JPEG", "a.jpg", "c.Png", "in.jpg"}));
    EXPECT_TRUE(OwnPictures::Exists("My_Pictures/in.jpg"));
    fs::remove_all(Folder());
    EXPECT_TRUE(OwnPictures::List().empty()) << "a missing folder lists nothing";
}

// A picture path whose name would leave the folder, or names no picture file in it, opens
// nothing and says so in one line.
TEST_F(OwnPicturesTest, APathThatLeavesTheFolderIsRefused) {
    WriteFile(prefs_ / "secret.jpg", Solid(8, 8, {1, 2, 3}));
    WriteFile(Folder() / "sub" / "deep.jpg", Solid(8, 8, {1, 2, 3}));
    fs::create_symlink(prefs_ / "secret.jpg", Folder() / "link.jpg");
    for (const char* path :
         {"My_Pictures/../secret.jpg", "My_Pictures/..", "My_Pictures//etc/passwd",
          "My_Pictures/sub/deep.jpg", "My_Pictures/link.jpg", "My_Pictures/sub",
          "My_Pictures/..\\secret.jpg", "My_Pictures/"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(Utils::PictureExists(path));
        pw::LogCapture log;
        EXPECT_EQ(Utils::ReadPicture(path), nullptr);
        EXPECT_EQ(log.Count(pw::Log::Level::Warn), 1u);
    }
}

// A camera that was held on its side records it; the picture is turned upright before it is
// fitted to the board. Each case: where the stored quarters appear, clockwise from top left.
TEST_F(OwnPicturesTest, ExifOrientationGivesAnUprightPicture) {
    const RGB red{220, 0, 0}, green{0, 200, 0}, blue{0, 0, 220}, white{255, 255, 255};
    struct Case {
        int orientation;
        RGB topLeft, topRight, bottomRight, bottomLeft;
    };
    const Case cases[] = {{1, red, green, white, blue}, {3, white, blue, red, green},
                          {6, blue, red, green, white}, {8, green, white, blue, red},
                          {2, green, red, blue, white}, {5, red, blue, white, green}};
    const auto stored = EncodeJpeg(300, 200, [](int x, int y) { return Quarters(x, y, 300, 200); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const std::string name = "turned" + std::to_string(c.orientation) + ".jpg";
        WriteFile(Folder() / name, pw::testing::WithExifOrientation(stored, c.orientation));
        auto t = Utils::ReadPicture(OwnPictures::PathOf(name));
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->Width(), 1200);
        ASSERT_EQ(t->Height(), 800);
        auto at = [&](int x, int yFromTop) {
            return t->Data() + ((799 - yFromTop) * 1200 + x) * 4;
        };
        ExpectNear(at(300, 200), c.topLeft, "top left");
        ExpectNear(at(900, 200), c.topRight, "top right");
        ExpectNear(at(900, 600), c.bottomRight, "bottom right");
        ExpectNear(at(300, 600), c.bottomLeft, "bottom left");
    }
}

// Whatever the file, the game gets a picture of the board's size or a clean refusal with one
// line naming the file; never a crash (the sanitizer build runs this too).
TEST_F(OwnPicturesTest, BadAndOddPicturesGiveAPictureOrOneLine) {
    const auto photo = EncodeJpeg(640, 480, [](int x, int y) { return Quarters(x, y, 640, 480); });
    std::vector<uint8_t> random(5000);
    uint32_t seed = 12345;
    for (uint8_t& b : random)
        b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    std::vector<uint8_t> hugePng = pw::Texture(4, 4).EncodePng();
    for (int b = 0; b < 8; ++b) hugePng[16 + b] = b % 4 == 1 ? 0x4E : 0;  // 19968 x 19968
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool plays;
    };
    const std::vector<Case> cases = {
        {"empty.jpg", {}, false},
        {"cut_in_header.jpg", {photo.begin(), photo.begin() + 20}, false},
        {"cut_at_tables.jpg", {photo.begin(), photo.begin() + 300}, false},
        {"cut_in_half.jpg", {photo.begin(), photo.begin() + photo.size() / 2}, true},
        {"cut_before_end.jpg", {photo.begin(), photo.end() - 2}, true},
        {"png_named.jpg", pw::Texture(300, 200).EncodePng(), true},
        {"random.jpg", random, false},
        {"claims_10000.jpg", pw::testing::WithClaimedSize(Solid(16, 16, {9, 9, 9}), 10000, 10000),
         false},
        {"claims_huge.png", hugePng, false},
        {"one_pixel.jpg", Solid(1, 1, {200, 100, 50}), true},
        {"camera.jpg",
         EncodeJpeg(
             4000, 3000,
             [](int x, int y) {
                 return RGB{uint8_t(x), uint8_t(y), 90};
             },
             JpegKind::Colour, 50),
         true},
        {"portrait.jpg", Solid(600, 1600, {30, 60, 90}), true},
        {"grey.jpg", Solid(500, 400, {120, 120, 120}, JpegKind::Grey), true},
        {"print.jpg", Solid(500, 400, {200, 40, 40}, JpegKind::Cmyk), true},
        {"progressive.jpg", Solid(500, 400, {40, 200, 40}, JpegKind::Progressive), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Folder() / c.name, c.bytes);
        pw::LogCapture log;
        auto t = Utils::ReadPicture(OwnPictures::PathOf(c.name));
        if (c.plays) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->Width(), 1200);
            EXPECT_EQ(t->Height(), 800);
            EXPECT_LE(log.Count(pw::Log::Level::Warn), 1u);
        } else {
            EXPECT_EQ(t, nullptr);
            EXPECT_EQ(log.Count(pw::Log::Level::Warn), 1u);
            EXPECT_EQ(log.Count(pw::Log::Level::Warn, c.name), 1u) << "the line names the file";
        }
    }
    // The print file's colour survives its conversion (it used to leave the pieces blank).
    auto print = Utils::ReadPicture("My_Pictures/print.jpg");
    ASSERT_NE(print, nullptr);
    ExpectNear(print->Data() + (400 * 1200 + 600) * 4, {200, 40, 40}, "print");

    // A file over the size limit is refused on its size alone (the file here is sparse).
    const fs::path big = Folder() / "big.jpg";
    WriteFile(big, photo);
    fs::resize_file(big, OwnPictures::kMaxFileBytes + 1);
    pw::LogCapture log;
    EXPECT_EQ(Utils::ReadPicture("My_Pictures/big.jpg"), nullptr);
    EXPECT_EQ(log.Count(pw::Log::Level::Warn, "allowed"), 1u);
}

// A thumbnail is made once and read from the cache afterwards, until its picture changes.
TEST_F(OwnPicturesTest, AThumbnailIsMadeOnceAndRemadeWhenThePictureChanges) {
    WriteFile(Folder() / "cat.jpg", Solid(900, 600, {200, 120, 40}));
    const int before = OwnPictures::ThumbnailsMade();
    auto first = OwnPictures::Thumbnail("cat.jpg");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Width(), OwnPictures::kThumbWidth);
    EXPECT_EQ(OwnPictures::ThumbnailsMade(), before + 1);
    ASSERT_EQ(std::distance(fs::directory_iterator(OwnPictures::ThumbnailFolderPath()), {}), 1);

    auto again = OwnPictures::Thumbnail("cat.jpg");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(OwnPictures::ThumbnailsMade(), before + 1) << "read from the cache";
    EXPECT_EQ(0, std::memcmp(first->Data(), again->Data(), size_t{324} * 216 * 4));

    // Another photo under the same name, a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteFile(Folder() / "cat.jpg", Solid(900, 600, {40, 120, 200}));
    auto remade = OwnPictures::Thumbnail("cat.jpg");
    ASSERT_NE(remade, nullptr);
    EXPECT_EQ(OwnPictures::ThumbnailsMade(), before + 2);
    ExpectNear(remade->Data() + (108 * 324 + 162) * 4, {40, 120, 200}, "new thumbnail");
    EXPECT_EQ(std::distance(fs::directory_iterator(OwnPictures::ThumbnailFolderPath()), {}), 1)
        << "the stale thumbnail is gone";

    // Once the picture has gone, so does its thumbnail; another picture's stays.
    WriteFile(Folder() / "dog.jpg", Solid(900, 600, {90, 90, 90}));
    ASSERT_NE(OwnPictures::Thumbnail("dog.jpg"), nullptr);
    OwnPictures::ForgetOtherThumbnails({"dog.jpg"});
    EXPECT_EQ(std::distance(fs::directory_iterator(OwnPictures::ThumbnailFolderPath()), {}), 1);
    EXPECT_NE(OwnPictures::Thumbnail("dog.jpg"), nullptr);
    EXPECT_EQ(OwnPictures::ThumbnailsMade(), before + 3) << "the kept one is still read";
}

// A dropped file is copied in beside what is there, never over it, within the size limit.
TEST_F(OwnPicturesTest, ImportKeepsEveryFileAndRefusesWhatIsNoPicture) {
    const fs::path source = prefs_ / "drop" / "holiday.jpg";
    WriteFile(source, Solid(400, 300, {10, 200, 10}));
    EXPECT_EQ(OwnPictures::Import(source.string()), "My_Pictures/holiday.jpg");
    WriteFile(source, Solid(400, 300, {200, 10, 10}));
    EXPECT_EQ(OwnPictures::Import(source.string()), "My_Pictures/holiday (2).jpg");
    auto kept = Utils::ReadPicture("My_Pictures/holiday.jpg");
    ASSERT_NE(kept, nullptr);
    ExpectNear(kept->Data() + (400 * 1200 + 600) * 4, {10, 200, 10}, "the first is untouched");

    const fs::path text = prefs_ / "drop" / "notes.txt", broken = prefs_ / "drop" / "broken.png";
    const fs::path big = prefs_ / "drop" / "big.jpg";
    WriteFile(text, {1, 2, 3});
    WriteFile(broken, {0x89, 'P', 'N', 'G', 1, 2, 3});
    WriteFile(big, {});
    fs::resize_file(big, OwnPictures::kMaxFileBytes + 1);
    for (const fs::path& p :
         {text, broken, big, prefs_ / "drop", prefs_ / "drop" / "missing.jpg"}) {
        SCOPED_TRACE(p.string());
        pw::LogCapture log;
        EXPECT_EQ(OwnPictures::Import(p.string()), "");
        EXPECT_EQ(log.Count(pw::Log::Level::Warn), 1u);
    }
    EXPECT_EQ(OwnPictures::List(), (std::vector<std::string>{"holiday (2).jpg", "holiday.jpg"}));
}

// In the menu the category lists the folder, or shows its hint while it is empty; a photo
// dropped onto the window is added and opens as a puzzle painted with it.
TEST_F(OwnPicturesTest, TheMenuShowsThePicturesAndADroppedPhotoBecomesAPuzzle) {
    auto menuPage = [](pw::World& world) -> OwnPicturesPage* {
        for (OwnPicturesPage* p : world.FindObjectsOfType<OwnPicturesPage>(true)) return p;
        return nullptr;
    };
    auto framesUntil = [](pw::World& world, const std::string& scene) {
        for (int i = 0; i < 3000 && world.ActiveScene().Name() != scene; ++i) {
            if (world.LoadPending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            world.Frame(1.f / 60.f);
        }
        return world.ActiveScene().Name() == scene;
    };
    {
        pw::World world;
        pw::testing::SetUpGameWorld(world, 1280, 720);
        ASSERT_TRUE(world.LoadScene("menu_16_9"));
        world.Frame(1.f / 60.f);
        OwnPicturesPage* page = menuPage(world);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->Count(), 0);
        ASSERT_NE(page->hint.get(), nullptr);
        EXPECT_TRUE(page->hint->ActiveSelf()) << "the hint shows while there is nothing";
    }
    WriteFile(Folder() / "a.jpg", Solid(300, 200, {1, 2, 3}));
    WriteFile(Folder() / "b.png", pw::Texture(300, 200).EncodePng());
    WriteFile(Folder() / "c.txt", {1});
    pw::World world;
    pw::Input* input = pw::testing::SetUpGameWorld(world, 1280, 720);
    ASSERT_TRUE(world.LoadScene("menu_16_9"));
    world.Frame(1.f / 60.f);
    OwnPicturesPage* page = menuPage(world);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Count(), 2);
    EXPECT_EQ(page->hint.get(), nullptr) << "no hint beside pictures";
    const ScrollableThumbsList* list = page->GetComponent<ScrollableThumbsList>();
    ASSERT_EQ(list->thumbInfos.size(), 2u);
    EXPECT_EQ(list->thumbInfos[1].spriteThumb->name, "b.png");

    const fs::path photo = prefs_ / "Downloads" / "sunset.jpg";
    WriteFile(photo, Solid(1600, 900, {230, 120, 30}));
    input->PushScriptedDrop(photo.string());
    ASSERT_TRUE(framesUntil(world, "loading_16_9"));
    EXPECT_EQ(GameSettings::imagePath, "My_Pictures/sunset.jpg");
    EXPECT_TRUE(fs::is_regular_file(Folder() / "sunset.jpg"));
    ASSERT_TRUE(framesUntil(world, "play_16_9"));
    world.Frame(1.f / 60.f);
    const PuzzleTilesBoard* board = world.FindObjectOfType<PuzzleTilesBoard>();
    ASSERT_NE(board, nullptr);
    ASSERT_NE(board->image, nullptr) << "the board is painted with the photo";
    ExpectNear(board->image->Data() + (400 * 1200 + 600) * 4, {230, 120, 30}, "board");
}
