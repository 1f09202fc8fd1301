// A temporary folder name that no other test can be using: the process (parallel test processes
// may share object addresses) and a running count go into it; and whole-file text reads and
// writes for the files tests put there.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pw::testing {

inline std::filesystem::path UniqueTempFolder(const std::string& tag) {
    static std::atomic<int> count{0};
    return std::filesystem::temp_directory_path() /
           ("pw_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(++count));
}

inline std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteText(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace pw::testing
