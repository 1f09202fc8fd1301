// The saved-puzzle database as the game finds it in the preference folder. Whatever the file
// holds, reading it gives only saves that pass their checks, and the store opens it (or keeps a
// damaged file aside) and hands out no save other than what was read.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/save/save_store.h"
#include "game/save/saved_puzzle.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pw::fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path path = pw::fuzz::FreshFolder("saves") / SaveStore::kFileName;
    pw::fuzz::WriteFile(path, data, size);

    std::vector<std::string> problems;
    const std::vector<SavedPuzzle> saves = ReadSavedPuzzles(path.string(), &problems);
    std::string problem;
    for (const SavedPuzzle& s : saves)
        if (!ValidateSavedPuzzle(s, problem)) std::abort();

    SaveStore store(path.string());
    for (const SavedPuzzle& s : saves) {
        const std::optional<SavedPuzzle> again = store.Load(s.picture, s.pieceCount);
        if (again && !(*again == s)) std::abort();
    }
    return 0;
}
