/*
 * Keeps unfinished puzzles and finished times in one SQLite file. A save is a head row plus one
 * row per piece, keyed by picture and piece count and written in one transaction; loading checks
 * the columns and then the puzzle as a whole before handing it out. Recording a finish removes the
 * save and adds the result in one transaction, so a crash cannot leave one done without the other.
 * Reading methods release their statements on return, while writers end with Commit or Rollback. A
 * store whose database did not open answers with false, nothing or an empty list.
 */
#include "game/save/save_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>

#include "engine/core/log.h"
#include "engine/io/database.h"
#include "engine/io/prefs.h"
#include "game/ui/game_settings.h"

namespace {

// The SELECT list names the columns of the tables created above it, so a renamed column must
// change in both, and in the queries below. WITHOUT ROWID stores rows by primary key, which keeps
// one save's pieces together in piece order. The index holds the seconds after picture and piece
// count, so the best time of a puzzle can be found from it directly.
const pw::Database::Schema& Schema() {
    static const pw::Database::Schema schema{
        1,
        {
            "CREATE TABLE saved_puzzle(picture TEXT NOT NULL, piece_count INTEGER NOT NULL,"
            " seconds_played REAL NOT NULL, block_counter INTEGER NOT NULL,"
            " saved_at INTEGER NOT NULL, PRIMARY KEY(picture, piece_count)) WITHOUT ROWID",
            "CREATE TABLE saved_piece(picture TEXT NOT NULL, piece_count INTEGER NOT NULL,"
            " piece INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL,"
            " quarter_turns INTEGER NOT NULL, block INTEGER NOT NULL,"
            " tray_place INTEGER NOT NULL, layer INTEGER NOT NULL,"
            " PRIMARY KEY(picture, piece_count, piece)) WITHOUT ROWID",
            "CREATE TABLE finished_puzzle(id INTEGER PRIMARY KEY, picture TEXT NOT NULL,"
            " piece_count INTEGER NOT NULL, seconds REAL NOT NULL, finished_at INTEGER NOT NULL,"
            " completed_count INTEGER NOT NULL)",
            "CREATE INDEX finished_by_picture ON finished_puzzle(picture, piece_count, seconds)",
        },
        {
            "SELECT picture, piece_count, seconds_played, block_counter, saved_at"
            " FROM saved_puzzle",
            "SELECT picture, piece_count, piece, x, y, quarter_turns, block, tray_place, layer"
            " FROM saved_piece",
            "SELECT id, picture, piece_count, seconds, finished_at, completed_count"
            " FROM finished_puzzle",
        }};
    return schema;
}

// LoadOne reads the columns by position, here and in the next query, so their order must not
// change alone.
constexpr const char* kSelectPuzzle =
    "SELECT seconds_played, block_counter FROM saved_puzzle WHERE picture = ?1 AND "
    "piece_count = ?2";
// ORDER BY piece is needed: restoring takes a piece's place in the list as its tile index.
constexpr const char* kSelectPieces =
    "SELECT piece, x, y, quarter_turns, block, tray_place, layer FROM saved_piece"
    " WHERE picture = ?1 AND piece_count = ?2 ORDER BY piece";
constexpr const char* kDeletePieces =
    "DELETE FROM saved_piece WHERE picture = ?1 AND piece_count = ?2";
constexpr const char* kDeletePuzzle =
    "DELETE FROM saved_puzzle WHERE picture = ?1 AND piece_count = ?2";

// A column that must hold a whole number in int32 range.
bool IntColumn(const pw::Database::Statement& st, int column, int32_t& out) {
    // SQLite may hold text or a fraction in a column declared INTEGER, so the value itself is
    // tested. On failure `out` keeps its old value.
    if (!st.IsNumber(column)) return false;
    const double d = st.Real(column);
    // The range is tested on the double, before narrowing: 2147483648 is refused instead of
    // turning into some other number. Infinity fails the range test.
    if (d != std::floor(d) || d < std::numeric_limits<int32_t>::min() ||
        d > std::numeric_limits<int32_t>::max())
        return false;
    out = static_cast<int32_t>(st.Int(column));
    return true;
}

// A column that must hold a finite number that fits a float.
bool FloatColumn(const pw::Database::Statement& st, int column, float& out) {
    if (!st.IsNumber(column)) return false;
    const double d = st.Real(column);
    // Converting a double beyond float's range is undefined, so a value such as 1e39 is refused
    // before the cast.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(d);
    return true;
}

// Reads and checks one save; false with `problem` set when it is missing or does not pass.
bool LoadOne(pw::Database& db, const std::string& picture, int32_t count, SavedPuzzle& out,
             std::string& problem) {
    // Cleared first and filled as rows arrive, so after a false result it may hold half a save and
    // must be dropped.
    out = SavedPuzzle{};
    out.picture = picture;
    out.pieceCount = count;
    pw::Database::Statement* head = db.Query(kSelectPuzzle);
    pw::Database::Statement* rows = db.Query(kSelectPieces);
    if (!head || !rows) {
        problem = "cannot be read: " + db.LastError();
        return false;
    }
    head->Bind(1, picture).Bind(2, static_cast<int64_t>(count));
    if (!head->Step()) {
        // "none" is a marker, not a message: Load compares against it to keep quiet about a save
        // that simply is not there. The two texts must change together.
        problem = head->Failed() ? "cannot be read: " + db.LastError() : "none";
        return false;
    }
    if (!head->IsNumber(0) || !IntColumn(*head, 1, out.blockCounter)) {
        problem = "has a damaged header";
        return false;
    }
    out.secondsPlayed = head->Real(0);
    rows->Bind(1, picture).Bind(2, static_cast<int64_t>(count));
    while (rows->Step()) {
        SavedPiece p;
        if (!IntColumn(*rows, 0, p.piece) || !FloatColumn(*rows, 1, p.x) ||
            !FloatColumn(*rows, 2, p.y) || !IntColumn(*rows, 3, p.quarterTurns) ||
            !IntColumn(*rows, 4, p.block) || !IntColumn(*rows, 5, p.trayPlace) ||
            !IntColumn(*rows, 6, p.layer)) {
            problem = "has a damaged piece";
            return false;
        }
        // More rows than pieces is damage; no need to read on.
        if (out.pieces.size() > static_cast<size_t>(std::max(count, 0))) break;
        // One piece too many may get in: for a count of 100 the list can reach 101 before the
        // break, which leaves the surplus visible to the final validation.
        out.pieces.push_back(p);
    }
    // Step returns false both at the end of the rows and on an error; without this test a broken
    // read would pass for a short save.
    if (rows->Failed()) {
        problem = "cannot be read: " + db.LastError();
        return false;
    }
    return ValidateSavedPuzzle(out, problem);
}

// Ends the database's statements when a read is done, so no read stays open between frames.
struct ReleaseAfter {
    // A reference, so the guard is declared only after db_ is known to be set. Return values are
    // built before its destructor runs, so a value read from a statement in the return line is
    // still good.
    pw::Database& db;
    ~ReleaseAfter() { db.Release(); }
};

// The saves file beside the preferences.
std::string GlobalPath() {
    return (std::filesystem::path(pw::PreferenceStore::Global().Folder()) / SaveStore::kFileName)
        .string();
}

std::mutex& JournalMutex() {
    static std::mutex m;
    return m;
}
// Hands out a bare reference, so the caller must hold JournalMutex for as long as it uses the
// string.
std::string& JournalPath() {
    static std::string path;
    return path;
}

}  // namespace

// A failed open leaves db_ null and the object usable; each method that needs the database tests
// for it.
SaveStore::SaveStore(const std::string& path)
    : path_(path), db_(pw::Database::Open(path, Schema())) {}

SaveStore::~SaveStore() = default;

SaveStore& SaveStore::Global() {
    static std::mutex mutex;
    static std::unique_ptr<SaveStore> store;
    // The lock covers choosing the store, not the calls then made on it.
    std::lock_guard lock(mutex);
    // The folder is asked for at each call. If it has changed, the old store is destroyed along
    // with any reference handed out before, so callers should fetch Global() anew and not keep it.
    const std::string path = GlobalPath();
    if (!store || store->Path() != path) {
        store.reset();  // one connection at a time
        store = std::make_unique<SaveStore>(path);
    }
    return *store;
}

// An empty path turns the journal off.
void SaveStore::SetJournal(const std::string& path) {
    std::lock_guard lock(JournalMutex());
    JournalPath() = path;
}

void SaveStore::Journal(const std::string& line) {
    std::lock_guard lock(JournalMutex());
    if (JournalPath().empty()) return;
    // O_APPEND puts each write at the current end even when another process has the file open, and
    // O_CLOEXEC keeps the descriptor out of started programs. A journal that cannot be opened is
    // passed over and does not fail the save.
    const int fd = ::open(JournalPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = line + "\n";
    // One write of one line: a kill leaves the line whole or cut short, never mixed with another.
    [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
}

bool SaveStore::Save(const SavedPuzzle& s) {
    if (!db_) return false;
    std::string problem;
    // Checked before the transaction opens, so a bad snapshot leaves the last good save as it was.
    if (!ValidateSavedPuzzle(s, problem)) {
        pw::Log::Error("Saves: refused to save " + s.picture + ": " + problem);
        return false;
    }
    pw::Database& db = *db_;
    if (!db.Begin()) {
        pw::Log::Warn("Saves: cannot save " + s.picture + ": " + db.LastError());
        return false;
    }
    const int64_t count = s.pieceCount;
    bool ok = false;
    // The primary key is picture and piece count, so an older head row of the same puzzle is
    // replaced, while another cut of the same picture keeps its own.
    if (auto* head =
            db.Query("INSERT OR REPLACE INTO saved_puzzle(picture, piece_count, seconds_played,"
                     " block_counter, saved_at) VALUES(?1, ?2, ?3, ?4, ?5)")) {
        ok = head->Bind(1, s.picture)
                 .Bind(2, count)
                 .Bind(3, s.secondsPlayed)
                 .Bind(4, static_cast<int64_t>(s.blockCounter))
                 .Bind(5, static_cast<int64_t>(std::time(nullptr)))
                 .Run();
    }
    // Every piece is written every time: another copy of the game may have saved this puzzle
    // since, and a save must never mix its pieces with another's.
    const char* upsert =
        "INSERT INTO saved_piece(picture, piece_count, piece, x, y, quarter_turns, block,"
        " tray_place, layer) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
        " ON CONFLICT(picture, piece_count, piece) DO UPDATE SET x = excluded.x,"
        " y = excluded.y, quarter_turns = excluded.quarter_turns, block = excluded.block,"
        " tray_place = excluded.tray_place, layer = excluded.layer";
    // No delete is needed first: the piece count is part of the key, so as long as pieces are
    // numbered 0 to count - 1, each save covers the same rows as the last.
    for (const SavedPiece& p : s.pieces) {
        // After the first failure nothing more is written, and the rollback below also takes back
        // the head row.
        if (!ok) break;
        pw::Database::Statement* row = db.Query(upsert);
        ok = row && row->Bind(1, s.picture)
                        .Bind(2, count)
                        .Bind(3, static_cast<int64_t>(p.piece))
                        .Bind(4, static_cast<double>(p.x))
                        .Bind(5, static_cast<double>(p.y))
                        .Bind(6, static_cast<int64_t>(p.quarterTurns))
                        .Bind(7, static_cast<int64_t>(p.block))
                        .Bind(8, static_cast<int64_t>(p.trayPlace))
                        .Bind(9, static_cast<int64_t>(p.layer))
                        .Run();
    }
    if (ok) {
        // Written ahead of the commit, so a kill between the two leaves a line without its save,
        // not a save without its line. A failed commit leaves such a line as well.
        Journal("save " + SavedPuzzleDigest(s) + " " + s.picture + " " + std::to_string(count));
        ok = db.Commit();
    }
    if (!ok) {
        // The error is read before Rollback, which works on the same database and could replace
        // it.
        pw::Log::Warn("Saves: cannot save " + s.picture + ": " + db.LastError());
        db.Rollback();
    }
    return ok;
}

std::optional<SavedPuzzle> SaveStore::Load(const std::string& picture, int32_t pieceCount) {
    if (!db_) return std::nullopt;
    ReleaseAfter release{*db_};
    SavedPuzzle s;
    std::string problem;
    if (LoadOne(*db_, picture, pieceCount, s, problem)) return s;
    // A picture with no save is the normal case and stays out of the log. A damaged save is
    // reported but not deleted here.
    if (problem != "none")
        pw::Log::Warn("Saves: the saved " + picture + " of " + std::to_string(pieceCount) +
                      " pieces is not used (" + problem + "); it starts afresh");
    return std::nullopt;
}

// Looks for the head row alone, so true does not promise that Load will accept the save.
bool SaveStore::HasSave(const std::string& picture, int32_t pieceCount) {
    if (!db_) return false;
    ReleaseAfter release{*db_};
    pw::Database::Statement* st =
        db_->Query("SELECT 1 FROM saved_puzzle WHERE picture = ?1 AND piece_count = ?2");
    return st && st->Bind(1, picture).Bind(2, static_cast<int64_t>(pieceCount)).Step();
}

void SaveStore::NoteResumed(const SavedPuzzle& s) {
    // The same digest and layout as the line in Save, so a resume can be matched with the save it
    // came from.
    Journal("resume " + SavedPuzzleDigest(s) + " " + s.picture + " " +
            std::to_string(s.pieceCount));
}

// An empty result means that nothing was recorded and any save is still in place, because the
// deletions are rolled back with the rest.
std::optional<SaveStore::FinishRecord> SaveStore::RecordFinish(const std::string& picture,
                                                               int32_t pieceCount, double seconds,
                                                               int32_t countBefore) {
    // A negative time would stay the best one for good, so it is turned away before anything is
    // deleted.
    if (!db_ || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
    pw::Database& db = *db_;
    if (!db.Begin()) {
        pw::Log::Warn("Saves: cannot record the finished " + picture + ": " + db.LastError());
        return std::nullopt;
    }
    const int64_t count = pieceCount;
    FinishRecord record;
    record.seconds = seconds;
    bool ok = true;
    // Both deletes are needed: no foreign key links the tables, so removing the head alone would
    // leave its pieces behind.
    for (const char* sql : {kDeletePieces, kDeletePuzzle}) {
        pw::Database::Statement* st = db.Query(sql);
        ok = ok && st && st->Bind(1, picture).Bind(2, count).Run();
    }
    if (ok) {
        // Under the write lock, so two copies finishing at once count two puzzles.
        pw::Database::Statement* st = db.Query("SELECT max(completed_count) FROM finished_puzzle");
        int32_t latest = 0;
        ok = st && st->Step();
        // On an empty table max() still gives one row, holding NULL; IntColumn refuses it and
        // counting starts from 0.
        if (ok && !IntColumn(*st, 0, latest)) latest = 0;
        // The higher of the two counts wins: with 7 from the caller and 9 in the table, this
        // finish is number 10. The sum is made in 64 bits and then capped, so a count at the int32
        // limit stays there and does not wrap.
        const int64_t next = std::max<int64_t>(countBefore, latest) + 1;
        record.completedCount =
            static_cast<int32_t>(std::min<int64_t>(next, std::numeric_limits<int32_t>::max()));
    }
    if (ok) {
        pw::Database::Statement* st = db.Query(
            "INSERT INTO finished_puzzle(picture, piece_count, seconds, finished_at,"
            " completed_count) VALUES(?1, ?2, ?3, ?4, ?5)");
        ok = st && st->Bind(1, picture)
                       .Bind(2, count)
                       .Bind(3, seconds)
                       .Bind(4, static_cast<int64_t>(std::time(nullptr)))
                       .Bind(5, static_cast<int64_t>(record.completedCount))
                       .Run();
    }
    if (ok) {
        // Asked after the insert, so the new time takes part. At least one row matches, which
        // means the minimum is not NULL and a first finish gives a count of 1.
        pw::Database::Statement* st = db.Query(
            "SELECT min(seconds), count(*) FROM finished_puzzle WHERE picture = ?1 AND "
            "piece_count = ?2");
        ok = st && st->Bind(1, picture).Bind(2, count).Step();
        if (ok) {
            record.bestSeconds = st->Real(0);
            record.timesFinished = static_cast<int>(st->Int(1));
        }
    }
    if (ok) {
        // Ahead of the commit, in the same order as in Save.
        Journal("finish " + picture + " " + std::to_string(count));
        ok = db.Commit();
    }
    if (!ok) {
        pw::Log::Warn("Saves: cannot record the finished " + picture + ": " + db.LastError());
        db.Rollback();
        return std::nullopt;
    }
    return record;
}

std::optional<double> SaveStore::BestTime(const std::string& picture, int32_t pieceCount) {
    if (!db_) return std::nullopt;
    ReleaseAfter release{*db_};
    pw::Database::Statement* st = db_->Query(
        "SELECT min(seconds) FROM finished_puzzle WHERE picture = ?1 AND piece_count = ?2");
    // min() over no rows still yields a row, so Step alone does not show that the puzzle was ever
    // finished; the NULL does.
    if (!st || !st->Bind(1, picture).Bind(2, static_cast<int64_t>(pieceCount)).Step() ||
        st->IsNull(0))
        return std::nullopt;
    return st->Real(0);
}

std::optional<int32_t> SaveStore::LastCompletedCount() {
    if (!db_) return std::nullopt;
    ReleaseAfter release{*db_};
    pw::Database::Statement* st = db_->Query("SELECT max(completed_count) FROM finished_puzzle");
    int32_t n = 0;
    // No finishes, a failed query and a value outside int32 all give an empty result.
    if (!st || !st->Step() || !IntColumn(*st, 0, n)) return std::nullopt;
    return n;
}

// Covers a run that ended after RecordFinish committed but before the preferences were written:
// the database then holds the higher count. It must run after the preferences are loaded, since it
// compares with their value.
void CatchUpPuzzleCompleted() {
    const std::string path = GlobalPath();
    std::error_code ec;
    // Tested first, so Global() is not asked to open a file that is not there.
    if (!std::filesystem::exists(path, ec)) return;  // nothing was ever finished here
    const std::optional<int32_t> recorded = SaveStore::Global().LastCompletedCount();
    // The count is only ever raised: 12 in the preferences against 10 recorded stays 12.
    if (!recorded || *recorded <= GameSettings::PuzzleCompleted) return;
    pw::Log::Info("Saves: counting a finished puzzle the preferences missed");
    GameSettings::PuzzleCompleted = *recorded;
    GameSettings::SaveSettings();
}

// Groups by piece count across all pictures, so the best time in a row may come from any picture
// of that size.
std::vector<SaveStore::CountStats> SaveStore::FinishedPerCount() {
    std::vector<CountStats> out;
    if (!db_) return out;
    ReleaseAfter release{*db_};
    pw::Database::Statement* st = db_->Query(
        "SELECT piece_count, count(*), min(seconds) FROM finished_puzzle GROUP BY piece_count"
        " ORDER BY piece_count");
    while (st && st->Step())
        out.push_back(
            {static_cast<int32_t>(st->Int(0)), static_cast<int>(st->Int(1)), st->Real(2)});
    return out;
}

// Opens its own read-only connection to the given path and leaves the Global() store alone.
// `problems` may be null, in which case damaged saves are skipped without a word.
std::vector<SavedPuzzle> ReadSavedPuzzles(const std::string& path,
                                          std::vector<std::string>* problems) {
    std::vector<SavedPuzzle> out;
    std::string problem;
    std::unique_ptr<pw::Database> db = pw::Database::OpenReadOnly(path, Schema(), problem);
    if (!db) {
        if (problems) problems->push_back(path + " " + problem);
        return out;
    }
    struct Key {
        std::string picture;
        int32_t count;
    };
    // The keys are gathered before any save is loaded, so LoadOne's queries do not run in the
    // middle of this one.
    std::vector<Key> keys;
    pw::Database::Statement* st =
        db->Query("SELECT picture, piece_count FROM saved_puzzle ORDER BY picture, piece_count");
    while (st && st->Step()) {
        Key k{st->Text(0), 0};
        // A bad count spoils only its own save; the loop goes on to the next key.
        if (!IntColumn(*st, 1, k.count)) {
            if (problems) problems->push_back("a save of " + k.picture + " has a bad piece count");
            continue;
        }
        keys.push_back(std::move(k));
    }
    for (const Key& k : keys) {
        SavedPuzzle s;
        // The result holds only saves that passed the checks. On failure LoadOne has set `problem`
        // anew, so no text from an earlier save is reported.
        if (LoadOne(*db, k.picture, k.count, s, problem))
            out.push_back(std::move(s));
        else if (problems)
            problems->push_back("the save of " + k.picture + " " + problem);
    }
    return out;
}
