/*
 * Keeps a fuzz run's files in one temporary folder named after the process id, so that targets
 * running side by side do not overwrite each other's input.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "engine/core/log.h"

namespace pw::fuzz {

namespace {

struct Scratch {
    std::filesystem::path path;
    Scratch() {
        path = std::filesystem::temp_directory_path() / ("pw_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~Scratch() {
        // With an error code a failed removal is ignored; a throw from a destructor would end the
        // process.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::filesystem::path& ScratchFolder() {
    static Scratch scratch;
    return scratch.path;
}

std::filesystem::path FreshFolder(const std::string& name) {
    const std::filesystem::path folder = ScratchFolder() / name;
    // The folder itself is gone on return; WriteFile makes it again along with the file.
    std::filesystem::remove_all(folder);
    return folder;
}

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void QuietLog() {
    const char* keep = std::getenv("PIECEWISE_FUZZ_LOG");
    if (keep && *keep == '1') return;
    Log::SetSink([](Log::Level, const std::string&) {});
}

}  // namespace pw::fuzz
