// Database: one SQLite database file for what the game must never lose (saved games, records).
// It keeps a write-ahead journal, so a crash or a kill leaves either the last committed state or
// the one before; every value goes in through bound parameters, never into the SQL text.
//
// Opening never stops the game: a file that is not a database, fails its integrity check or was
// written by a newer version of the game is moved aside (<file>.broken-<unix time>), the reason is
// logged in one line and a new, empty database is started in its place. A file that another
// program holds locked for longer than the busy timeout is left alone for its owner: Open then
// gives no database and the caller plays on without one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

class Database {
  public:
    struct Impl;  // the library's handles, out of sight

    struct Schema {
        // The version stored in the file; files of a higher version are kept aside.
        int version = 1;
        // Statements that make a new database of this version, run in one transaction.
        std::vector<std::string> create;
        // Statements that must compile against a database of this version (they name its tables
        // and columns): a file where one does not is damaged and kept aside.
        std::vector<std::string> probes;
    };

    // A compiled statement, owned by its database. Parameters count from 1, columns from 0.
    class Statement {
      public:
        Statement& Bind(int index, int64_t value);
        Statement& Bind(int index, double value);
        Statement& Bind(int index, std::string_view text);
        // True while it yields rows; false once done or on an error (see Database::LastError).
        bool Step();
        // Runs to the end; false on an error.
        bool Run();
        // A bind or a step of this use of the statement went wrong.
        bool Failed() const { return failed_; }
        int64_t Int(int column) const;
        double Real(int column) const;
        std::string Text(int column) const;
        bool IsNull(int column) const;
        // The type stored in the column of the current row is an integer or a real number.
        bool IsNumber(int column) const;

      private:
        friend class Database;
        friend struct Database::Impl;
        explicit Statement(void* stmt) : stmt_(stmt) {}
        void* stmt_;
        bool failed_ = false;
    };

    // Opens (or creates) the database at `path`, making its folder when missing. Null only when
    // the file is locked by someone else or no database can be made there at all; both are
    // logged.
    static std::unique_ptr<Database> Open(const std::string& path, const Schema& schema,
                                          int busy_timeout_ms = 1000);
    // Reads an existing database without changing or moving anything; null with `problem` set
    // when it cannot be read, fails its integrity check or is of another version.
    static std::unique_ptr<Database> OpenReadOnly(const std::string& path, const Schema& schema,
                                                  std::string& problem);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The statement for this SQL text, compiled once and reset with no parameters bound; null
    // (and LastError) when it does not compile. Valid until the database is closed.
    Statement* Query(const std::string& sql);

    // Ends the use of every statement. A statement left part way through its rows keeps a read
    // open, which holds on to an old view of the file: another copy's writes then make this
    // one's next write fail at once instead of waiting its turn.
    void Release();

    // One transaction: Begin releases every statement and takes the write lock at once (waiting
    // up to the busy timeout).
    bool Begin();
    bool Commit();
    void Rollback();

    const std::string& Path() const { return path_; }
    std::string LastError() const;
    // True when Open moved a damaged or newer file aside to start this one.
    bool Replaced() const { return replaced_; }

  private:
    Database() = default;
    std::unique_ptr<Impl> impl_;
    std::string path_;
    bool replaced_ = false;
};

}  // namespace pw
