// A temporary folder name that no other test can be using: the process (parallel test processes
// may share object addresses) and a running count go into it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace pw::testing {

inline std::filesystem::path UniqueTempFolder(const std::string& tag) {
    static std::atomic<int> count{0};
    return std::filesystem::temp_directory_path() /
           ("pw_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(++count));
}

}  // namespace pw::testing
