// Importing a file into the player's folder: every way of putting the copy under a free name
// (a hard link, an exclusive rename, an exclusive create) keeps the files already there as they
// were, and a file system that lacks the better ways still gets the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/user_folder.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace pw {
namespace {

using pw::testing::ReadText;
using pw::testing::WriteText;

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(UserFolder, ImportNeverWritesOverAFileWhateverTheFileSystemLacks) {
    struct Case {
        const char* name;
        bool no_hard_links, no_exclusive_rename;
    } cases[] = {
        {"hard links", false, false},
        {"no hard links (FAT)", true, false},
        {"neither links nor rename flags", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = testing::UniqueTempFolder("user_folder");
        const fs::path dir = root / "My Pictures";
        fs::create_directories(dir);
        fs::create_directories(root / "drop");
        WriteText(dir / "photo.jpg", "first");
        WriteText(dir / "photo (2).jpg", "second");
        const fs::path source = root / "drop" / "photo.jpg";

        UserFolder folder(dir.string());
        folder.PretendFileSystemLacks(c.no_hard_links, c.no_exclusive_rename);
        std::string name, why;
        WriteText(source, "third");
        ASSERT_TRUE(folder.Import(source.string(), 1000, name, why)) << why;
        EXPECT_EQ(name, "photo (3).jpg");
        WriteText(source, "fourth");
        ASSERT_TRUE(folder.Import(source.string(), 1000, name, why)) << why;
        EXPECT_EQ(name, "photo (4).jpg");

        EXPECT_EQ(ReadText(dir / "photo.jpg"), "first");
        EXPECT_EQ(ReadText(dir / "photo (2).jpg"), "second");
        EXPECT_EQ(ReadText(dir / "photo (3).jpg"), "third");
        EXPECT_EQ(ReadText(dir / "photo (4).jpg"), "fourth");
        EXPECT_EQ(ReadText(source), "fourth") << "the dropped file is only read";
        // No temporary file is left behind, whichever way the copy was placed.
        EXPECT_EQ(Names(dir), (std::vector<std::string>{"photo (2).jpg", "photo (3).jpg",
                                                        "photo (4).jpg", "photo.jpg"}));

        fs::remove_all(root);
    }
}

}  // namespace
}  // namespace pw
