// SaveStore: the game's database of unfinished puzzles and finished times ("saves.db" in the
// preference folder). A puzzle is saved whole in one transaction, so the file always holds either
// the last save or the one before it; finishing a puzzle removes its save in the same transaction
// that records its time. A database that cannot be used costs the saves, never the game.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/save/saved_puzzle.h"

namespace pw {
class Database;
}

class SaveStore {
  public:
    static constexpr const char* kFileName = "saves.db";

    // Opens (or starts) the database at `path`; a damaged or newer file is kept aside.
    explicit SaveStore(const std::string& path);
    ~SaveStore();
    SaveStore(const SaveStore&) = delete;
    SaveStore& operator=(const SaveStore&) = delete;

    // The store in the global preference folder, opened again when that folder changes.
    static SaveStore& Global();
    // Every save and finish appends one line ("save <digest> <picture> <count>", "finish
    // <picture> <count>") to this file just before it commits, and a resumed puzzle "resume
    // <digest> ..."; empty stops it. For checking from outside that what was saved is what was
    // played.
    static void SetJournal(const std::string& path);

    // False when there is no usable database: saves and records are then dropped.
    bool Available() const { return db_ != nullptr; }
    const std::string& Path() const { return path_; }

    // Replaces the puzzle's save (by picture and piece count). The puzzle must be valid.
    bool Save(const SavedPuzzle& puzzle);
    // The picture's save at this piece count, checked; none when there is none or it does not
    // pass (logged: the damaged save is then left unused).
    std::optional<SavedPuzzle> Load(const std::string& picture, int32_t pieceCount);
    bool HasSave(const std::string& picture, int32_t pieceCount);
    // Notes in the journal that a save was laid out again.
    void NoteResumed(const SavedPuzzle& puzzle);

    struct FinishRecord {
        double seconds = 0;          // this time
        double bestSeconds = 0;      // the best for the picture and count, this one included
        int timesFinished = 0;       // of this picture at this count, this one included
        int32_t completedCount = 0;  // puzzles finished on this installation, this one included
    };
    // Records a finished puzzle and removes its save, in one transaction. The finished count it
    // makes is one more than the higher of `countBefore` (this copy's "PuzzleCompleted") and the
    // latest record's: another copy of the game that finished a puzzle meanwhile is counted too.
    std::optional<FinishRecord> RecordFinish(const std::string& picture, int32_t pieceCount,
                                             double seconds, int32_t countBefore);
    // The finished count of the latest record; none before the first.
    std::optional<int32_t> LastCompletedCount();
    std::optional<double> BestTime(const std::string& picture, int32_t pieceCount);

    struct CountStats {
        int32_t pieceCount = 0;
        int finished = 0;
        double bestSeconds = 0;  // over every picture
    };
    // Finished puzzles per piece count, smallest count first.
    std::vector<CountStats> FinishedPerCount();

  private:
    void Journal(const std::string& line);

    std::string path_;
    std::unique_ptr<pw::Database> db_;
};

// The finish is recorded just before the finished count is saved: when the game was stopped
// between the two, the record's count is taken up now (and saved). Reads only an existing
// database.
void CatchUpPuzzleCompleted();

// Every saved puzzle in the database file, each checked as a save must be before it is laid out;
// the file is only read. Saves that fail a check are left out and described in `problems`, as is
// a file that cannot be read at all.
std::vector<SavedPuzzle> ReadSavedPuzzles(const std::string& path,
                                          std::vector<std::string>* problems = nullptr);
