// SavedPuzzle: everything needed to lay an unfinished puzzle out again exactly as the player left
// it, as plain data, with the checks a saved puzzle must pass before the board takes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SavedPiece {
    // The piece's place in the board's grid order (row, then column).
    int32_t piece = 0;
    // World position of the piece's pivot; only meaningful on the board.
    float x = 0, y = 0;
    // Counter-clockwise quarter turns, 0..3.
    int32_t quarterTurns = 0;
    // The block it is welded into, -1 for none.
    int32_t block = -1;
    // Its place in the tray's column (0 the lowest), -1 on the board.
    int32_t trayPlace = -1;
    // Drawing order among the pieces, 0 the most recently touched.
    int32_t layer = 0;

    bool operator==(const SavedPiece&) const = default;
};

struct SavedPuzzle {
    std::string picture;  // "Category/Name.jpg" in the asset area
    int32_t pieceCount = 0;
    double secondsPlayed = 0;
    int32_t blockCounter = 0;        // the last block index handed out
    std::vector<SavedPiece> pieces;  // in grid order, one per piece

    bool operator==(const SavedPuzzle&) const = default;
};

// Largest distance from the scene's origin a piece may lie at: well past any screen shape.
constexpr float kSavedPositionLimit = 1000.f;
// Longest time played that a save may hold (ten thousand hours).
constexpr double kSavedSecondsLimit = 3.6e7;

// True when the puzzle can be laid out: a known piece count, every piece once and in order,
// finite positions within reach, whole quarter turns, tray places that fill the column from 0
// without gaps, pieces in the tray in no block, blocks of at least two pieces turned alike, a
// block counter no lower than any block, a time played that is finite and not negative, and
// layers that are each used once. Otherwise false with the first problem found.
bool ValidateSavedPuzzle(const SavedPuzzle& s, std::string& problem);

// A short fingerprint of the whole state (every field), written as hex.
std::string SavedPuzzleDigest(const SavedPuzzle& s);
