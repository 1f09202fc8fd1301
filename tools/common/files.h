// File helpers shared by the content tools.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pwtools {

// Binary mode keeps the bytes as stored, line endings included. `out` is left alone when the file
// cannot be opened, and an empty file gives true with an empty string.
inline bool ReadText(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

inline bool ReadBytes(const std::string& path, std::vector<unsigned char>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Creates the parent folders as needed.
inline bool WriteText(const std::string& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::path p(path);
    // Passing `ec` stops a failure here from throwing. It is not checked, because the open below
    // fails anyway when the folder is missing.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(text.data(), std::streamsize(text.size()));
    return bool(out);
}

inline bool MakeParentDirs(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    // A bare file name skips the step above and leaves `ec` clear, so it counts as success.
    return !ec;
}

}  // namespace pwtools
