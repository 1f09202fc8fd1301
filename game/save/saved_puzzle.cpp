/*
 * Checks a saved puzzle as a whole and condenses one into a digest. The check tests the puzzle's
 * own fields first, then walks the pieces once while marking used layers and tray places and
 * tallying blocks, and last tests what only the full tally can show. It stops at the first
 * failure.
 */
#include "game/save/saved_puzzle.h"

#include <cmath>
#include <map>

#include "game/ui/game_settings.h"
#include "game/util/fingerprint.h"

bool ValidateSavedPuzzle(const SavedPuzzle& s, std::string& problem) {
    auto fail = [&](const std::string& why) {
        problem = why;
        return false;
    };
    if (s.picture.empty()) return fail("no picture");
    if (!GameSettings::IsPieceCount(s.pieceCount))
        return fail("an unknown piece count " + std::to_string(s.pieceCount));
    if (s.pieces.size() != static_cast<size_t>(s.pieceCount))
        return fail(std::to_string(s.pieces.size()) + " pieces of " + std::to_string(s.pieceCount));
    // NaN compares false with everything, so the range tests alone would let it through.
    if (!std::isfinite(s.secondsPlayed) || s.secondsPlayed < 0 ||
        s.secondsPlayed > kSavedSecondsLimit)
        return fail("a time played that cannot be");
    if (s.blockCounter < 0) return fail("a negative block counter");

    const size_t n = s.pieces.size();
    // With n pieces, each given a different layer from 0 to n - 1, every layer is used; no search
    // for gaps is needed afterwards.
    std::vector<bool> layerUsed(n, false);
    std::vector<bool> placeUsed(n, false);
    size_t inTray = 0;
    struct Block {
        int members = 0;
        int32_t quarterTurns = 0;
    };
    std::map<int32_t, Block> blocks;
    for (size_t i = 0; i < n; ++i) {
        const SavedPiece& p = s.pieces[i];
        const std::string which = "piece " + std::to_string(i);
        if (p.piece != static_cast<int32_t>(i)) return fail(which + " is out of order");
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > kSavedPositionLimit ||
            std::fabs(p.y) > kSavedPositionLimit)
            return fail(which + " lies out of reach");
        if (p.quarterTurns < 0 || p.quarterTurns > 3) return fail(which + " has a bad turn");
        if (p.layer < 0 || static_cast<size_t>(p.layer) >= n || layerUsed[p.layer])
            return fail(which + " has a bad layer");
        layerUsed[p.layer] = true;
        if (p.trayPlace >= 0) {
            if (static_cast<size_t>(p.trayPlace) >= n || placeUsed[p.trayPlace])
                return fail(which + " has a bad tray place");
            placeUsed[p.trayPlace] = true;
            ++inTray;
            if (p.block != -1) return fail(which + " is in the tray and in a block");
        } else if (p.trayPlace != -1) {
            return fail(which + " has a bad tray place");
        }
        if (p.block < -1 || p.block > s.blockCounter) return fail(which + " has a bad block");
        if (p.block >= 0) {
            Block& b = blocks[p.block];
            // The first member sets the block's turn and later ones must match it: turns 1, 1, 2
            // in one block fail at the third piece.
            if (b.members > 0 && b.quarterTurns != p.quarterTurns)
                return fail(which + " is turned unlike its block");
            b.quarterTurns = p.quarterTurns;
            ++b.members;
        }
    }
    // Places are already known to differ, so it is enough that the lowest inTray ones are used.
    // Three pieces at places 0, 1 and 3 fail at place 2.
    for (size_t place = 0; place < inTray; ++place)
        if (!placeUsed[place]) return fail("a gap in the tray");
    for (const auto& [index, b] : blocks)
        if (b.members < 2) return fail("block " + std::to_string(index) + " of one piece");
    // One block holding every piece leaves nothing to play, so it is not accepted as an unfinished
    // puzzle.
    if (inTray == 0 && blocks.size() == 1 && blocks.begin()->second.members == s.pieceCount)
        return fail("a finished puzzle");
    return true;
}

std::string SavedPuzzleDigest(const SavedPuzzle& s) {
    Fingerprint f;
    f.Add(s.picture.data(), s.picture.size());
    f.Add(s.pieceCount);
    f.Add(s.secondsPlayed);
    f.Add(s.blockCounter);
    // A field added to either struct must be added to the digest too, or states differing only in
    // it would share one.
    for (const SavedPiece& p : s.pieces) {
        f.Add(p.piece);
        f.Add(p.x);
        f.Add(p.y);
        f.Add(p.quarterTurns);
        f.Add(p.block);
        f.Add(p.trayPlace);
        f.Add(p.layer);
    }
    return f.Hex();
}
