/*
 * Opens a SQLite file through one chain of checks, TryOpen, whose outcome decides the file's fate:
 * Open uses it, leaves it alone when locked, or moves it aside and tries once more, while
 * OpenReadOnly only reports the problem. From then on statements are compiled at their first Query
 * and cached by SQL text, so a second Query with the same text ends the first use and returns the
 * same object. A failed bind or step sticks to its statement until the next Query, which lets
 * callers chain binds and check once at the end.
 */
#include "engine/io/database.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "engine/core/log.h"
#include "engine/io/aside_name.h"

namespace fs = std::filesystem;

namespace pw {

namespace {

// The header holds the handle as void* and so needs no SQLite header; it is cast back here.
sqlite3_stmt* S(void* p) {
    return static_cast<sqlite3_stmt*>(p);
}

// Locked leaves the file where it is; Broken lets Open move it aside.
enum class Outcome { Ok, Locked, Broken };

bool IsBusy(int rc) {
    // Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The files SQLite keeps beside a database while it is in use.
const char* const kCompanions[] = {"-wal", "-shm", "-journal"};

}  // namespace

struct Database::Impl {
    sqlite3* db = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> statements;

    ~Impl() { Close(); }
    // Statements are finalized before the connection closes, since sqlite3_close_v2 keeps a
    // connection alive while any remain. Pointers that Query handed out end here.
    void Close() {
        for (auto& [sql, st] : statements) sqlite3_finalize(S(st->stmt_));
        statements.clear();
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    // Runs a statement that gives at most one row and returns its first column as text.
    int One(const char* sql, std::string* text, int64_t* number) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                if (text) {
                    const unsigned char* t = sqlite3_column_text(st, 0);
                    *text = t ? reinterpret_cast<const char*>(t) : "";
                }
                if (number) *number = sqlite3_column_int64(st, 0);
                rc = SQLITE_OK;
            } else if (rc == SQLITE_DONE) {
                // No row is no error: the outputs then keep what the caller put in them.
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(st);
        return rc;
    }
    int Exec(const std::string& sql) {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    std::string Error() const { return db ? sqlite3_errmsg(db) : "no database"; }
};

namespace {

// The result code alone picks the outcome; the text in why only explains it.
Outcome Fail(int rc, const Database::Impl& impl, const std::string& what, std::string& why) {
    why = what + ": " + impl.Error();
    return IsBusy(rc) ? Outcome::Locked : Outcome::Broken;
}

Outcome TryOpen(const std::string& path, const Database::Schema& schema, int busy_timeout_ms,
                bool read_only, Database::Impl& impl, std::string& why) {
    // Without the create flag a missing file fails to open, so a read-only open leaves no empty
    // file behind.
    const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    int rc = sqlite3_open_v2(path.c_str(), &impl.db, flags, nullptr);
    // SQLite normally gives a handle even when opening fails; the message is read from it and Impl
    // closes it later.
    if (rc != SQLITE_OK) return Fail(rc, impl, "cannot be opened", why);
    sqlite3_extended_result_codes(impl.db, 1);
    sqlite3_busy_timeout(impl.db, busy_timeout_ms);

    int64_t version = 0;
    // The first read of the file: a file that is not a database fails here.
    rc = impl.One("PRAGMA user_version", nullptr, &version);
    if (rc != SQLITE_OK) return Fail(rc, impl, "cannot be read", why);
    if (!read_only) {
        std::string mode;
        // SQLite answers with the mode now in force and may report no error when it could not
        // switch, so the text is compared as well.
        rc = impl.One("PRAGMA journal_mode=WAL", &mode, nullptr);
        if (rc != SQLITE_OK) return Fail(rc, impl, "cannot keep a journal", why);
        if (mode != "wal") {
            why = "cannot keep a write-ahead journal (" + mode + ")";
            return Outcome::Broken;
        }
        // With the write-ahead journal a commit survives a crash of the game without waiting
        // for the disk; only a power cut may take the last few commits back.
        rc = impl.Exec("PRAGMA synchronous=NORMAL");
        if (rc != SQLITE_OK) return Fail(rc, impl, "cannot be set up", why);
    }
    std::string check;
    // A sound file gives the single row "ok"; otherwise the first row, the only one read,
    // describes a problem.
    rc = impl.One("PRAGMA quick_check", &check, nullptr);
    if (rc != SQLITE_OK) return Fail(rc, impl, "cannot be checked", why);
    if (check != "ok") {
        why = "fails its integrity check (" + check + ")";
        return Outcome::Broken;
    }
    if (version > schema.version) {
        why = "is of a newer version (" + std::to_string(version) + ", this game knows " +
              std::to_string(schema.version) + ")";
        return Outcome::Broken;
    }
    // SQLite gives a new database user_version 0, and a read-only connection cannot create the
    // tables.
    if (version == 0 && read_only) {
        why = "holds no saved games";
        return Outcome::Broken;
    }
    if (version == 0) {
        // Another copy of the game may be making it at this moment: decide under the write lock.
        rc = impl.Exec("BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) return Fail(rc, impl, "cannot be written", why);
        int64_t tables = 0;
        // The first read was made without the lock. If another process has finished the file
        // since, version is no longer 0, both blocks below are skipped and COMMIT ends an empty
        // transaction.
        rc = impl.One("PRAGMA user_version", nullptr, &version);
        if (rc == SQLITE_OK) rc = impl.One("SELECT count(*) FROM sqlite_master", nullptr, &tables);
        if (rc != SQLITE_OK) {
            impl.Exec("ROLLBACK");
            return Fail(rc, impl, "cannot be read", why);
        }
        // Tables under version 0 were not made by this code, which sets the version in the same
        // transaction, so nothing is added to them.
        if (version == 0 && tables > 0) {
            impl.Exec("ROLLBACK");
            why = "holds tables of no known version";
            return Outcome::Broken;
        }
        if (version == 0) {
            // The first failure stays in rc, skips the version and the commit, and ends in the one
            // rollback below.
            for (const std::string& sql : schema.create) {
                rc = impl.Exec(sql);
                if (rc != SQLITE_OK) break;
            }
            // PRAGMA takes no parameters; the number is the game's own constant.
            if (rc == SQLITE_OK)
                rc = impl.Exec("PRAGMA user_version=" + std::to_string(schema.version));
            version = schema.version;
        }
        if (rc == SQLITE_OK) rc = impl.Exec("COMMIT");
        if (rc != SQLITE_OK) {
            impl.Exec("ROLLBACK");
            return Fail(rc, impl, "cannot be made", why);
        }
    }
    // A file created just above passes, as version was set to the schema's. With schema version 3,
    // a file at 2 stops here.
    if (version != schema.version) {
        why = "is of an older version (" + std::to_string(version) + ") that cannot be upgraded";
        return Outcome::Broken;
    }
    // Preparing compiles without running, so a missing table or column shows up while no data is
    // touched.
    for (const std::string& sql : schema.probes) {
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(impl.db, sql.c_str(), -1, &st, nullptr);
        sqlite3_finalize(st);
        if (rc != SQLITE_OK) return Fail(rc, impl, "lacks what the game keeps in it", why);
    }
    return Outcome::Ok;
}

// Moves the database and its journal out of the way under one new name; false when the file
// stays where it is.
bool KeepAside(const std::string& path, std::string& aside) {
    aside = FreeAsideName(path, ".broken");
    if (aside.empty()) return false;
    std::error_code ec;
    // The database goes first: if it cannot be moved, its companions have not been touched. For
    // "a.db", the journal "a.db-wal" then follows as "a.db.broken-<time>-wal".
    if (std::rename(path.c_str(), aside.c_str()) != 0) return false;
    // A journal left beside a new file would be taken as that file's: it goes with its own.
    for (const char* c : kCompanions) {
        const std::string from = path + c;
        if (fs::symlink_status(from, ec).type() == fs::file_type::not_found) continue;
        // A companion that cannot be renamed is deleted, giving up its content so that the new
        // database does not pick it up.
        if (std::rename(from.c_str(), (aside + c).c_str()) != 0) fs::remove(from, ec);
    }
    return true;
}

}  // namespace

std::unique_ptr<Database> Database::Open(const std::string& path, const Schema& schema,
                                         int busy_timeout_ms) {
    std::error_code ec;
    const fs::path folder = fs::path(path).parent_path();
    // An error here is not checked, because opening the file then fails and is reported.
    if (!folder.empty()) fs::create_directories(folder, ec);

    std::unique_ptr<Database> db(new Database);
    db->path_ = path;
    // The first pass tries the file that is there, the second the new one made after the move.
    // Each gets a fresh Impl, so no handle carries over.
    for (int attempt = 0; attempt < 2; ++attempt) {
        db->impl_ = std::make_unique<Impl>();
        std::string why;
        const Outcome outcome = TryOpen(path, schema, busy_timeout_ms, false, *db->impl_, why);
        if (outcome == Outcome::Ok) return db;
        // Closes the connection before the files are renamed, so the new database does not share
        // the name with an open handle to the old one.
        db->impl_.reset();
        if (outcome == Outcome::Locked) {
            // Moving a file that someone is writing would lose what they write next.
            Log::Warn("Database: " + path + " is locked by another program (" + why +
                      "); playing on without it");
            return nullptr;
        }
        std::string aside;
        // A new file that fails too is not moved: the test on attempt comes first and keeps
        // KeepAside from running again.
        if (attempt > 0 || !KeepAside(path, aside)) {
            Log::Error("Database: " + path + " " + why + " and no new one can be started there");
            return nullptr;
        }
        Log::Warn("Database: " + path + " " + why + "; kept as " + aside + ", starting a new one");
        db->replaced_ = true;
    }
    return nullptr;
}

std::unique_ptr<Database> Database::OpenReadOnly(const std::string& path, const Schema& schema,
                                                 std::string& problem) {
    std::unique_ptr<Database> db(new Database);
    db->path_ = path;
    db->impl_ = std::make_unique<Impl>();
    // A timeout of 0 means a locked file fails at once instead of waiting. The connection is
    // closed with db on failure.
    if (TryOpen(path, schema, 0, true, *db->impl_, problem) != Outcome::Ok) return nullptr;
    return db;
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
Database::~Database() = default;

Database::Statement* Database::Query(const std::string& sql) {
    auto it = impl_->statements.find(sql);
    if (it == impl_->statements.end()) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(impl_->db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st,
                               nullptr) != SQLITE_OK) {
            // A text that does not compile is not cached, so the next call compiles it again.
            sqlite3_finalize(st);
            return nullptr;
        }
        it = impl_->statements.emplace(sql, std::unique_ptr<Statement>(new Statement(st))).first;
    }
    Statement* s = it->second.get();
    sqlite3_reset(S(s->stmt_));
    // A reset keeps the bound values, so they are cleared separately; a parameter left unbound
    // then reads as NULL instead of the last use's value.
    sqlite3_clear_bindings(S(s->stmt_));
    s->failed_ = false;
    return s;
}

// Only resets: bindings and the failed flag stay until the next Query, and a Step after this
// starts again from the first row.
void Database::Release() {
    for (auto& [sql, st] : impl_->statements) sqlite3_reset(S(st->stmt_));
}

bool Database::Begin() {
    Release();
    return impl_->Exec("BEGIN IMMEDIATE") == SQLITE_OK;
}

bool Database::Commit() {
    Release();
    if (impl_->Exec("COMMIT") == SQLITE_OK) return true;
    // A commit that fails, for instance because the file is busy, can leave the transaction open,
    // which would make the next Begin fail.
    Rollback();
    return false;
}

void Database::Rollback() {
    Release();
    // SQLite rolls back by itself after some errors, such as a full disk. Autocommit is then on
    // again, and another ROLLBACK would be an error.
    if (!sqlite3_get_autocommit(impl_->db)) impl_->Exec("ROLLBACK");
}

std::string Database::LastError() const {
    return impl_ ? impl_->Error() : "no database";
}

Database::Statement& Database::Statement::Bind(int index, int64_t value) {
    // An index the SQL does not have, such as 3 with two parameters, sets the flag; the chain goes
    // on and Step refuses to run.
    if (sqlite3_bind_int64(S(stmt_), index, value) != SQLITE_OK) failed_ = true;
    return *this;
}

Database::Statement& Database::Statement::Bind(int index, double value) {
    if (sqlite3_bind_double(S(stmt_), index, value) != SQLITE_OK) failed_ = true;
    return *this;
}

Database::Statement& Database::Statement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end after the call. The length
    // is passed, so no closing zero is needed; a view with a null pointer binds NULL, not empty
    // text.
    if (sqlite3_bind_text64(S(stmt_), index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        failed_ = true;
    return *this;
}

bool Database::Statement::Step() {
    // Stops a statement with a failed bind from running with a value missing.
    if (failed_) return false;
    const int rc = sqlite3_step(S(stmt_));
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) failed_ = true;
    // Both the end and an error give false; Failed tells them apart. Stepping once more after the
    // end would run the statement again.
    return false;
}

bool Database::Statement::Run() {
    // Rows are passed over unread, so this suits statements run for their effect.
    while (Step()) {
    }
    return !failed_;
}

int64_t Database::Statement::Int(int column) const {
    // Needs a current row, that is, a Step that returned true. SQLite converts other types: NULL
    // gives 0.
    return sqlite3_column_int64(S(stmt_), column);
}

double Database::Statement::Real(int column) const {
    return sqlite3_column_double(S(stmt_), column);
}

std::string Database::Statement::Text(int column) const {
    const unsigned char* t = sqlite3_column_text(S(stmt_), column);
    // Asked after the text, since fetching it may convert the value and change its byte count. The
    // count also keeps zero bytes inside the text.
    const int n = sqlite3_column_bytes(S(stmt_), column);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : "";
}

bool Database::Statement::IsNull(int column) const {
    // Ask for the type before reading the value: a conversion by Int, Real or Text can leave it
    // undefined.
    return sqlite3_column_type(S(stmt_), column) == SQLITE_NULL;
}

bool Database::Statement::IsNumber(int column) const {
    const int t = sqlite3_column_type(S(stmt_), column);
    // The stored type counts, not the look: the text '12' gives false although Int would return
    // 12.
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

}  // namespace pw
