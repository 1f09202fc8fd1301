// The preference file as the game finds it at start-up. Whatever the file holds, the store loads
// (or keeps a damaged file aside), and what it then saves loads again as it is.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/io/prefs.h"
#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;

namespace {

// The damaged files the store has kept aside in `folder`.
std::vector<fs::path> KeptAside(const fs::path& folder) {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".corrupt") != std::string::npos)
            kept.push_back(entry.path());
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pw::fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path folder = pw::fuzz::FreshFolder("prefs");
    pw::fuzz::WriteFile(folder / "prefs.txt", data, size);
    {
        pw::PreferenceStore store(folder.string());
        const int count = store.GetInt("PuzzleCompleted");
        store.SetInt("PuzzleCompleted", count < 1000000 ? count + 1 : count);
        if (!store.Save()) std::abort();
    }
    fs::create_directories(folder / "kept");
    for (const fs::path& kept : KeptAside(folder))
        fs::rename(kept, folder / "kept" / kept.filename());
    pw::PreferenceStore again(folder.string());
    // The file the store wrote is one it reads without complaint.
    if (!KeptAside(folder).empty()) std::abort();
    return 0;
}
