// The streaming-asset area read from a folder and from a zip: whole files, refused paths that
// could leave the area, remounting, and reads from several threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/streaming_assets.h"

namespace fs = std::filesystem;

namespace pw {
namespace {

// Creates the missing parent folders first, so callers can name a nested path directly. An
// existing file is replaced, which lets the bad-archive test reuse one file name, and an empty
// vector leaves a file of zero bytes.
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Takes the characters without a terminating zero, so "hello, world\n" becomes 13 bytes and
// compares equal to what was read from disk.
std::vector<uint8_t> Text(const std::string& s) {
    return {s.begin(), s.end()};
}

// A binary file with zero bytes and every byte value, large enough for several read chunks.
std::vector<uint8_t> Pattern() {
    std::vector<uint8_t> b(200000);
    // Depends on the index alone, so every call returns the same bytes and a test can compare a
    // read with a fresh copy. The cast keeps the low eight bits: i = 1 gives 7919 >> 3 = 989,
    // stored as 221.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i * 7919) >> 3);
    return b;
}

// Builds one file tree and one archive of it for a whole suite. The mounted area is process-wide
// state, so each test starts with nothing mounted and hands back whatever was mounted before it.
class Assets : public ::testing::Test {
  protected:
    // Runs once per suite, not once per test. AssetRoots inherits it, so it runs again for that
    // suite under the same path, and each run has to start from an empty folder because creating a
    // link that already exists would throw.
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time out of each other's files.
        base_ = fs::temp_directory_path() / ("pw_assets_" + std::to_string(::getpid()));
        fs::remove_all(base_);
        const fs::path tree = base_ / "tree";
        WriteBytes(tree / "hello.txt", Text("hello, world\n"));
        WriteBytes(tree / "pictures" / "deep" / "blob.bin", Pattern());
        WriteBytes(tree / "empty.txt", {});
        // Lies beside the tree, exactly where "../outside.txt" leads from the tree's root, so a
        // read that escaped would find a real file rather than fail for lack of one.
        WriteBytes(base_ / "outside.txt", Text("secret"));
        WriteBytes(base_ / "other" / "only_in_other.txt", Text("other"));
        WriteBytes(base_ / "not_an_archive.zip", Text("this is not a zip file"));
        // Built before the links below exist, so the archive holds only plain files.
        const std::string cmd =
            "cd '" + tree.string() + "' && zip -q -r '" + (base_ / "assets.zip").string() + "' .";
        // The commands are joined with &&, so zero means that both the change of folder and the
        // zip run succeeded. Tests that need the archive assert this flag before anything else.
        zip_ok_ = std::system(cmd.c_str()) == 0;
        // Both links have harmless-looking names but lead out of the tree: "link_dir/outside.txt"
        // resolves to the file beside it.
        fs::create_symlink(base_ / "outside.txt", tree / "link_to_outside.txt");
        fs::create_directory_symlink(base_, tree / "link_dir");
    }
    // remove_all deletes links without following them, so link_dir, which points back at the
    // folder being deleted, does no harm.
    static void TearDownTestSuite() { fs::remove_all(base_); }

    // The root has to be noted before the shutdown, since RootPath is empty once nothing is
    // mounted.
    void SetUp() override {
        previous_root_ = StreamingAssets::RootPath();
        StreamingAssets::Shutdown();
    }
    void TearDown() override {
        StreamingAssets::Shutdown();
        // An empty path means that nothing was mounted before the test, so nothing is mounted
        // again.
        if (!previous_root_.empty()) StreamingAssets::Initialize(previous_root_);
    }

    // Static because the suite-wide setup fills them before any test object exists.
    static fs::path base_;
    static bool zip_ok_;
    std::string previous_root_;
};

fs::path Assets::base_;
bool Assets::zip_ok_ = false;

// Runs each of its tests once on the folder and once on the archive. The parameter is a name under
// base_, and both hold the same plain files, so one set of expectations has to fit both.
class AssetRoots : public Assets, public ::testing::WithParamInterface<const char*> {
  protected:
    fs::path Root() const { return base_ / GetParam(); }
};

TEST_P(AssetRoots, ReadsWholeFiles) {
    ASSERT_TRUE(zip_ok_);
    ASSERT_TRUE(StreamingAssets::Initialize(Root().string()));
    EXPECT_TRUE(StreamingAssets::IsInitialized());
    EXPECT_EQ(fs::path(StreamingAssets::RootPath()), fs::canonical(Root()));

    // Starts with content so that a read which appended to the buffer, instead of replacing it,
    // would fail the comparison.
    std::vector<uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(StreamingAssets::ReadAll("hello.txt", bytes));
    EXPECT_EQ(bytes, Text("hello, world\n"));
    ASSERT_TRUE(StreamingAssets::ReadAll("pictures/deep/blob.bin", bytes));
    EXPECT_EQ(bytes, Pattern());
    // An empty file is a successful read of no bytes; only the return value tells it apart from a
    // missing file.
    ASSERT_TRUE(StreamingAssets::ReadAll("empty.txt", bytes));
    EXPECT_TRUE(bytes.empty());

    EXPECT_TRUE(StreamingAssets::Exists("hello.txt"));
    // A folder exists, although reading it as a file fails.
    EXPECT_TRUE(StreamingAssets::Exists("pictures/deep"));
    EXPECT_TRUE(StreamingAssets::Exists("pictures/deep/blob.bin"));
    EXPECT_FALSE(StreamingAssets::Exists("missing.txt"));
    EXPECT_FALSE(StreamingAssets::Exists("pictures/missing.bin"));
}

TEST_P(AssetRoots, ReadsTheStartOfAFile) {
    ASSERT_TRUE(zip_ok_);
    ASSERT_TRUE(StreamingAssets::Initialize(Root().string()));
    const std::vector<uint8_t> all = Pattern();
    // Covers nothing at all, a few bytes, a partial read of 70000, the exact length and a request
    // far past the end. The last is cut to the file: min(2^30, 200000) = 200000 bytes, still a
    // success.
    for (size_t n :
         {size_t{0}, size_t{1}, size_t{24}, size_t{70000}, all.size(), size_t{1} << 30}) {
        std::vector<uint8_t> bytes = {7};
        ASSERT_TRUE(StreamingAssets::ReadPrefix("pictures/deep/blob.bin", n, bytes)) << n;
        const size_t expected = std::min(n, all.size());
        EXPECT_EQ(bytes, std::vector<uint8_t>(all.begin(), all.begin() + expected)) << n;
    }
    LogCapture log;
    std::vector<uint8_t> bytes = {9};
    EXPECT_FALSE(StreamingAssets::ReadPrefix("missing.txt", 10, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(StreamingAssets::ReadPrefix("pictures", 10, bytes));
    EXPECT_FALSE(StreamingAssets::ReadPrefix("../outside.txt", 10, bytes));
    // One error for each of the three refusals: a missing file, a folder and an unsafe path.
    EXPECT_EQ(log.Count(Log::Level::Error), 3u);
}

TEST_P(AssetRoots, ReadsAFilePieceByPiece) {
    ASSERT_TRUE(zip_ok_);
    ASSERT_TRUE(StreamingAssets::Initialize(Root().string()));
    std::vector<uint8_t> got;
    ASSERT_TRUE(StreamingAssets::ReadWith("pictures/deep/blob.bin",
                                          [&](const StreamingAssets::Reader& read) {
                                              uint8_t piece[777];
                                              // Only the n bytes delivered are appended, since the
                                              // last piece is usually short: with full pieces, 257
                                              // * 777 = 199689 bytes leave 311 for the final one.
                                              // A read of zero ends the loop.
                                              for (size_t n; (n = read(piece, sizeof piece)) > 0;)
                                                  got.insert(got.end(), piece, piece + n);
                                              return true;
                                          }));
    EXPECT_EQ(got, Pattern());
    // The reader's answer is the call's; a file that cannot be opened is never handed over.
    EXPECT_FALSE(StreamingAssets::ReadWith("hello.txt", [](const auto&) { return false; }));
    LogCapture log;
    // The callback sets this and would also return true, so if it ran at all both the flag and the
    // returned value would show it.
    bool called = false;
    for (const char* path : {"missing.txt", "pictures", "../outside.txt"})
        EXPECT_FALSE(StreamingAssets::ReadWith(path, [&](const auto&) { return called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(log.Count(Log::Level::Error), 3u);
}

TEST_P(AssetRoots, MissingFilesAndFoldersDoNotRead) {
    ASSERT_TRUE(zip_ok_);
    ASSERT_TRUE(StreamingAssets::Initialize(Root().string()));
    LogCapture log;
    for (const char* path : {"missing.txt", "pictures/missing.bin", "pictures", "pictures/deep"}) {
        // The stale byte shows that a failed read empties the buffer, so a caller cannot mistake
        // old content for the file.
        std::vector<uint8_t> bytes = {9};
        EXPECT_FALSE(StreamingAssets::ReadAll(path, bytes)) << path;
        EXPECT_TRUE(bytes.empty()) << path;
    }
    EXPECT_EQ(log.Count(Log::Level::Error), 4u);
}

TEST_P(AssetRoots, PathsThatCouldLeaveTheAreaAreRefused) {
    ASSERT_TRUE(zip_ok_);
    ASSERT_TRUE(StreamingAssets::Initialize((Root()).string()));
    // Some of these, such as "pictures/../hello.txt" and "./hello.txt", would end up inside the
    // area and are refused all the same. The two link paths are spelt like ordinary names; in the
    // folder they lead outside, and in the archive they are simply absent.
    const char* paths[] = {"../outside.txt",
                           "pictures/../../outside.txt",
                           "pictures/../hello.txt",
                           "/etc/passwd",
                           "/hello.txt",
                           "pictures\\deep\\blob.bin",
                           "a\\b",
                           "pictures//deep/blob.bin",
                           "hello.txt/",
                           "./hello.txt",
                           "",
                           "C:/hello.txt",
                           "link_to_outside.txt",
                           "link_dir/outside.txt",
                           ".."};
    LogCapture log;
    for (const char* path : paths) {
        std::vector<uint8_t> bytes = {9};
        EXPECT_FALSE(StreamingAssets::Exists(path)) << path;
        EXPECT_FALSE(StreamingAssets::ReadAll(path, bytes)) << path;
        EXPECT_TRUE(bytes.empty()) << path;
    }
    // Each path is asked about twice but logs once: Exists answers false silently, and only
    // ReadAll reports an error.
    EXPECT_EQ(log.Count(Log::Level::Error), std::size(paths));
    // A name that merely contains dots is an ordinary name.
    EXPECT_TRUE(StreamingAssets::IsSafePath("a..b/c.d.txt"));
    // Neither this name nor the one above is a file in the area, so the check judges the spelling
    // and not whether the file exists.
    EXPECT_TRUE(StreamingAssets::IsSafePath("..."));
}

INSTANTIATE_TEST_SUITE_P(FolderAndZip, AssetRoots, ::testing::Values("tree", "assets.zip"));

TEST_F(Assets, InitialisingTwiceAndSwitchingRoots) {
    ASSERT_TRUE(zip_ok_);
    const std::string tree = (base_ / "tree").string();
    ASSERT_TRUE(StreamingAssets::Initialize(tree));
    // The same folder, spelt differently, is the same root.
    EXPECT_TRUE(StreamingAssets::Initialize(tree + "/"));
    // The detour through "other" resolves to the same canonical folder, so it counts as the root
    // already mounted.
    EXPECT_TRUE(StreamingAssets::Initialize((base_ / "other" / ".." / "tree").string()));
    EXPECT_TRUE(StreamingAssets::Exists("hello.txt"));

    // Switches roots with no Shutdown in between; the new area replaces the old one instead of
    // being layered over it, so hello.txt is gone.
    ASSERT_TRUE(StreamingAssets::Initialize((base_ / "other").string()));
    EXPECT_TRUE(StreamingAssets::Exists("only_in_other.txt"));
    EXPECT_FALSE(StreamingAssets::Exists("hello.txt"));

    // A root that does not mount leaves the current one in place.
    LogCapture log;
    EXPECT_FALSE(StreamingAssets::Initialize((base_ / "no_such_folder").string()));
    EXPECT_FALSE(StreamingAssets::Initialize((base_ / "not_an_archive.zip").string()));
    EXPECT_EQ(log.Count(Log::Level::Error), 2u);
    EXPECT_TRUE(StreamingAssets::Exists("only_in_other.txt"));
    EXPECT_EQ(fs::path(StreamingAssets::RootPath()), fs::canonical(base_ / "other"));

    ASSERT_TRUE(StreamingAssets::Initialize((base_ / "assets.zip").string()));
    EXPECT_TRUE(StreamingAssets::Exists("hello.txt"));
    EXPECT_FALSE(StreamingAssets::Exists("only_in_other.txt"));
}

TEST_F(Assets, NothingReadsBeforeInitialiseOrAfterShutdown) {
    LogCapture log;
    std::vector<uint8_t> bytes = {1};
    EXPECT_FALSE(StreamingAssets::IsInitialized());
    EXPECT_FALSE(StreamingAssets::Exists("hello.txt"));
    EXPECT_FALSE(StreamingAssets::ReadAll("hello.txt", bytes));
    // The buffer is emptied even when nothing is mounted.
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(StreamingAssets::RootPath(), "");

    ASSERT_TRUE(StreamingAssets::Initialize((base_ / "tree").string()));
    StreamingAssets::Shutdown();
    // A second shutdown in a row is allowed and changes nothing.
    StreamingAssets::Shutdown();
    EXPECT_FALSE(StreamingAssets::ReadAll("hello.txt", bytes));
    // Starting again after a shutdown works.
    ASSERT_TRUE(StreamingAssets::Initialize((base_ / "tree").string()));
    EXPECT_TRUE(StreamingAssets::ReadAll("hello.txt", bytes));
}

// Eight threads read a large and a small entry of one mounted archive at once. Each has its own
// buffer, the expected bytes are only read, and the results meet in an atomic counter.
TEST_F(Assets, ConcurrentReadsFromTheZip) {
    ASSERT_TRUE(zip_ok_);
    ASSERT_TRUE(StreamingAssets::Initialize((base_ / "assets.zip").string()));
    const std::vector<uint8_t> expected = Pattern();
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            std::vector<uint8_t> bytes;
            for (int i = 0; i < 20; ++i) {
                if (StreamingAssets::ReadAll("pictures/deep/blob.bin", bytes) && bytes == expected)
                    ++good;
                if (StreamingAssets::ReadAll("hello.txt", bytes) && bytes == Text("hello, world\n"))
                    ++good;
            }
        });
    // The threads hold references to locals of this test, so they have to finish before the count
    // is read and the locals go away.
    for (auto& th : threads) th.join();
    EXPECT_EQ(good.load(), 8 * 20 * 2);
}

// Archives that are damaged or lie about what they hold: each is refused at mount, or reads
// refuse the entry, with one line saying why; nothing outside the area is reached and nothing
// that an entry merely claims is allocated.
TEST_F(Assets, BadArchivesAreRefusedWithTheReason) {
    ASSERT_TRUE(zip_ok_);
    const fs::path dir = base_ / "bad";
    fs::create_directories(dir / "src" / "aa");
    // "aa/outside.txt" is as long as "../outside.txt", 14 characters, so the name can be swapped
    // in the finished archive without moving any offset. Its text differs from that of the real
    // outside file, which shows which of the two was read.
    WriteBytes(dir / "src" / "aa" / "outside.txt", Text("inside"));
    WriteBytes(dir / "src" / "small.txt", Text("a small entry"));
    WriteBytes(dir / "src" / "zeros.bin", std::vector<uint8_t>(100000, 0));
    // The first archive is stored uncompressed with -0; the second is compressed, so its 100000
    // zeros take up very little room.
    const std::string made =
        "cd '" + (dir / "src").string() + "' && zip -q -0 '" + (dir / "stored.zip").string() +
        "' small.txt aa/outside.txt && zip -q '" + (dir / "deflated.zip").string() + "' zeros.bin";
    ASSERT_EQ(std::system(made.c_str()), 0);
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}};
    };
    const std::vector<uint8_t> stored = read(dir / "stored.zip");
    const std::vector<uint8_t> deflated = read(dir / "deflated.zip");
    // Rewrites every occurrence of `from` (same length as `to`) in the archive's headers.
    auto patched = [](std::vector<uint8_t> zip, const std::string& from, const std::string& to) {
        // A name stands in both the entry's local header and the central directory, so all
        // occurrences are replaced. copy returns the position after the replacement, and the
        // search goes on from there.
        for (auto it = zip.begin();
             (it = std::search(it, zip.end(), from.begin(), from.end())) != zip.end();)
            it = std::copy(to.begin(), to.end(), it);
        return zip;
    };
    // The size fields that follow the CRC of an entry's local and central headers.
    auto claim_size = [](std::vector<uint8_t> zip, uint32_t size) {
        // Adding 30 on the left avoids an unsigned underflow for a very short archive. The
        // furthest byte touched is i + 27, so each write stays inside the buffer.
        for (size_t i = 0; i + 30 < zip.size(); ++i) {
            const bool local =
                zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 3 && zip[i + 3] == 4;
            const bool central =
                zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2;
            if (!local && !central) continue;
            // The uncompressed size lies 22 bytes into a local header and 24 into a central one.
            // The compressed size just before it is left alone, so the entry contradicts itself.
            const size_t at = i + (local ? 22 : 24);
            // Zip numbers are little-endian: 1 << 20 is written as 00 00 10 00 and 1u << 31 as 00
            // 00 00 80.
            for (int b = 0; b < 4; ++b) zip[at + b] = static_cast<uint8_t>(size >> (8 * b));
        }
        return zip;
    };
    // A bare end-of-directory record: its four signature bytes and 18 zeros, which declare no
    // entries and no comment.
    std::vector<uint8_t> empty = {'P', 'K', 5, 6};
    empty.resize(22, 0);

    // The two false sizes meet different checks. 1 << 20 is 1 MiB, under the limit, so the 13-byte
    // entry is refused only when its data runs out; 1u << 31 is 2048 MiB and is refused for its
    // size.
    struct Case {
        const char* what;
        std::vector<uint8_t> zip;
        const char* path;     // read after mounting; nullptr: the mount itself is refused
        const char* refusal;  // part of the one line
    } cases[] = {
        {"truncated to half",
         std::vector<uint8_t>(stored.begin(), stored.begin() + stored.size() / 2), nullptr,
         "not a zip archive, or a damaged or cut-short one"},
        {"its directory cut short", std::vector<uint8_t>(stored.begin(), stored.end() - 10),
         nullptr, "not a zip archive, or a damaged or cut-short one"},
        {"an empty archive", empty, nullptr, "not a zip archive, or a damaged or cut-short one"},
        {"an entry that climbs out", patched(stored, "aa/outside.txt", "../outside.txt"),
         "../outside.txt", "not a path inside the asset area"},
        {"an entry shorter than it claims", claim_size(stored, 1 << 20), "small.txt", "ends after"},
        {"a 2 GiB entry in a small archive", claim_size(deflated, 1u << 31), "zeros.bin",
         "is 2048 MiB, larger than the 256 MiB a file may be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case reuses the same path, and a failed mount keeps the current root, so without
        // this an earlier case's area could answer for the next one.
        StreamingAssets::Shutdown();
        const fs::path zip = dir / "case.zip";
        WriteBytes(zip, c.zip);
        LogCapture log;
        const bool mounted = StreamingAssets::Initialize(zip.string());
        if (!c.path) {
            EXPECT_FALSE(mounted);
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_NE(log.Lines()[0].text.find(c.refusal), std::string::npos)
                << log.Lines()[0].text;
            continue;
        }
        ASSERT_TRUE(mounted);
        std::vector<uint8_t> bytes = {9};
        std::string why;
        // With a string to receive it, the reason goes there and nothing is logged. The same read
        // without one, below, logs a single line that also names the path.
        EXPECT_FALSE(StreamingAssets::ReadAll(c.path, bytes, &why));
        EXPECT_TRUE(bytes.empty());
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        EXPECT_TRUE(log.Lines().empty()) << "the reason goes to the caller only";
        EXPECT_FALSE(StreamingAssets::ReadAll(c.path, bytes));
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].text.find(c.refusal), std::string::npos) << log.Lines()[0].text;
        EXPECT_NE(log.Lines()[0].text.find(c.path), std::string::npos) << log.Lines()[0].text;
    }
    // The entry that climbed out reads as what it holds, under a name inside the area, if at all.
    StreamingAssets::Shutdown();
    WriteBytes(dir / "case.zip", patched(stored, "aa/outside.txt", "../outside.txt"));
    if (StreamingAssets::Initialize((dir / "case.zip").string())) {
        std::vector<uint8_t> bytes;
        // Keeps the expected misses out of the test output, since at least one of the two names
        // may not be there.
        LogCapture quiet;
        for (const char* path : {"outside.txt", "aa/outside.txt"})
            if (StreamingAssets::ReadAll(path, bytes)) {
                EXPECT_EQ(bytes, Text("inside")) << path;
            }
    }
    // The file beside the tree still has its own text, so mounting and reading the archive wrote
    // nothing over it.
    EXPECT_EQ(read(base_ / "outside.txt"), Text("secret"));

    // A file of a folder area is held to the same limit: a 300 MiB one (sparse, so the test
    // costs no disk) is refused before it is read.
    StreamingAssets::Shutdown();
    fs::create_directories(dir / "folder");
    WriteBytes(dir / "folder" / "huge.jpg", {});
    // Sets the length to 314572800 bytes without writing any data; the limit is 268435456.
    fs::resize_file(dir / "folder" / "huge.jpg", 300u << 20);
    ASSERT_TRUE(StreamingAssets::Initialize((dir / "folder").string()));
    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_FALSE(StreamingAssets::ReadAll("huge.jpg", bytes, &why));
    EXPECT_EQ(why, "is 300 MiB, larger than the 256 MiB a file may be");
    EXPECT_TRUE(StreamingAssets::ReadPrefix("huge.jpg", 4096, bytes)) << "its start still reads";
    // The limit applies to reading a file whole, so a short prefix of an oversized file comes back
    // at full length.
    EXPECT_EQ(bytes.size(), 4096u);
}

}  // namespace
}  // namespace pw
