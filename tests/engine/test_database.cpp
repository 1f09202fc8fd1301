// Database: values go in and come back exactly through bound parameters, a transaction is all or
// nothing, and a file that cannot be used is kept aside (or, when someone holds it locked, left
// alone) without stopping anything.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/log.h"
#include "engine/io/database.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace pw {
namespace {

const Database::Schema kSchema{
    1,
    {"CREATE TABLE note(id INTEGER PRIMARY KEY, text TEXT NOT NULL, value REAL NOT NULL)"},
    {"SELECT id, text, value FROM note"}};

class DatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testing::UniqueTempFolder("db");
        fs::create_directories(dir_);
        path_ = (dir_ / "saves.db").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<fs::path> KeptAside() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("saves.db.broken-", 0) == 0 &&
                e.path().string().find("-wal") == std::string::npos)
                out.push_back(e.path());
        return out;
    }
    static bool Insert(Database& db, int64_t id, const std::string& text, double value) {
        Database::Statement* st = db.Query("INSERT INTO note(id, text, value) VALUES(?1, ?2, ?3)");
        return st && st->Bind(1, id).Bind(2, text).Bind(3, value).Run();
    }
    static int64_t Count(Database& db) {
        Database::Statement* st = db.Query("SELECT count(*) FROM note");
        return st && st->Step() ? st->Int(0) : -1;
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(DatabaseTest, ValuesComeBackExactlyAfterReopening) {
    // Text that would change the statement if it were pasted into the SQL.
    const std::string hostile = "x'); DROP TABLE note; --\n\"\xc3\xa9";
    {
        auto db = Database::Open(path_, kSchema);
        ASSERT_TRUE(db);
        EXPECT_FALSE(db->Replaced());
        ASSERT_TRUE(db->Begin());
        ASSERT_TRUE(Insert(*db, 1, hostile, 0.1));
        ASSERT_TRUE(Insert(*db, 2, "", -1e300));
        ASSERT_TRUE(db->Commit());
    }
    auto db = Database::Open(path_, kSchema);
    ASSERT_TRUE(db);
    Database::Statement* st = db->Query("SELECT id, text, value FROM note ORDER BY id");
    ASSERT_TRUE(st && st->Step());
    EXPECT_EQ(st->Text(1), hostile);
    EXPECT_EQ(st->Real(2), 0.1);
    ASSERT_TRUE(st->Step());
    EXPECT_EQ(st->Text(1), "");
    EXPECT_EQ(st->Real(2), -1e300);
    EXPECT_FALSE(st->Step());
    EXPECT_FALSE(st->Failed());
    EXPECT_TRUE(KeptAside().empty());
}

TEST_F(DatabaseTest, ARolledBackOrFailedTransactionLeavesTheLastCommit) {
    auto db = Database::Open(path_, kSchema);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->Begin());
    ASSERT_TRUE(Insert(*db, 1, "kept", 1));
    ASSERT_TRUE(db->Commit());

    ASSERT_TRUE(db->Begin());
    ASSERT_TRUE(Insert(*db, 2, "dropped", 2));
    db->Rollback();
    EXPECT_EQ(Count(*db), 1);

    // A statement that fails part way (a duplicate key) is not half applied once rolled back.
    ASSERT_TRUE(db->Begin());
    ASSERT_TRUE(Insert(*db, 3, "dropped too", 3));
    EXPECT_FALSE(Insert(*db, 1, "duplicate", 4));
    db->Rollback();
    EXPECT_EQ(Count(*db), 1);
    EXPECT_EQ(db->Query("SELECT nosuchcolumn FROM note"), nullptr);
}

struct BadFile {
    const char* name;
    // Makes the file at the path.
    void (*make)(const std::string& path);
};

void Garbage(const std::string& path) {
    pw::testing::WriteText(path, std::string(5000, '\x5a'));
}
void Newer(const std::string& path) {
    auto db = Database::Open(path, Database::Schema{7, {"CREATE TABLE note(x)"}, {}});
    ASSERT_TRUE(db);
}
void OtherTables(const std::string& path) {
    // Of our version, but without what the game keeps in it.
    auto db = Database::Open(path, Database::Schema{1, {"CREATE TABLE other(x)"}, {}});
    ASSERT_TRUE(db);
}
void Truncated(const std::string& path) {
    {
        auto db = Database::Open(path, kSchema);
        ASSERT_TRUE(db->Begin());
        for (int i = 0; i < 400; ++i) {
            Database::Statement* st = db->Query("INSERT INTO note(text, value) VALUES(?1, ?2)");
            ASSERT_TRUE(st->Bind(1, std::string(200, 'a' + i % 26)).Bind(2, 1.0 * i).Run());
        }
        ASSERT_TRUE(db->Commit());
    }
    // Closed cleanly (journal folded in), then cut in the middle of its pages.
    fs::resize_file(path, fs::file_size(path) / 2 + 100);
}

TEST_F(DatabaseTest, AnUnusableFileIsKeptAsideAndANewOneStarted) {
    const BadFile cases[] = {{"not a database", Garbage},
                             {"a newer version", Newer},
                             {"tables of no use", OtherTables},
                             {"cut short", Truncated}};
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        c.make(path_);
        const std::string before = pw::testing::ReadText(path_);
        LogCapture log;
        auto db = Database::Open(path_, kSchema);
        ASSERT_TRUE(db);
        EXPECT_TRUE(db->Replaced());
        // The new one works.
        ASSERT_TRUE(db->Begin());
        EXPECT_TRUE(Insert(*db, 1, "fresh", 1));
        EXPECT_TRUE(db->Commit());
        EXPECT_EQ(Count(*db), 1);
        // The old one is kept whole, and said so in one line.
        const auto aside = KeptAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(pw::testing::ReadText(aside[0]), before);
        EXPECT_EQ(log.Count(Log::Level::Warn, "kept as"), 1u);
        EXPECT_EQ(log.Count(Log::Level::Warn), 1u);
    }
}

TEST_F(DatabaseTest, AFileLockedBySomeoneElseIsLeftAlone) {
    auto owner = Database::Open(path_, kSchema);
    ASSERT_TRUE(owner);
    // The owner keeps the file to itself, in the middle of a write.
    Database::Statement* mode = owner->Query("PRAGMA locking_mode=EXCLUSIVE");
    ASSERT_TRUE(mode && mode->Step());
    ASSERT_TRUE(owner->Begin());
    ASSERT_TRUE(Insert(*owner, 1, "the owner's", 1));

    LogCapture log;
    EXPECT_EQ(Database::Open(path_, kSchema, 50), nullptr);
    EXPECT_EQ(log.Count(Log::Level::Warn, "locked"), 1u);
    EXPECT_TRUE(KeptAside().empty());

    // The owner loses nothing.
    ASSERT_TRUE(owner->Commit());
    owner.reset();
    auto db = Database::Open(path_, kSchema);
    ASSERT_TRUE(db);
    EXPECT_EQ(Count(*db), 1);
}

TEST_F(DatabaseTest, ReadingOnlyNeverMakesOrMovesAFile) {
    std::string problem;
    EXPECT_EQ(Database::OpenReadOnly(path_, kSchema, problem), nullptr);
    EXPECT_FALSE(fs::exists(path_));
    Garbage(path_);
    EXPECT_EQ(Database::OpenReadOnly(path_, kSchema, problem), nullptr);
    EXPECT_FALSE(problem.empty());
    EXPECT_TRUE(KeptAside().empty());
    EXPECT_TRUE(fs::exists(path_));
}

}  // namespace
}  // namespace pw
