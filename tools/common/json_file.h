// JSON files for the content tools, on nlohmann-json. Objects keep the order the tools build them
// in (ordered_json), so the files come out byte for byte the same on every build.
#pragma once

#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/common/files.h"

namespace pwtools {

using Json = nlohmann::ordered_json;

// Writes `j` on one line (the game reads these files; left indented they would be half spaces),
// creating the parent folders. False when it cannot.
inline bool WriteJson(const std::string& path, const Json& j) {
    return WriteText(path, j.dump() + "\n");
}

// Parses the file at `path`. False, with `error` set, when it is missing or not JSON.
inline bool ReadJson(const std::string& path, Json& out, std::string& error) {
    std::string text;
    if (!ReadText(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    try {
        out = Json::parse(text);
    } catch (const std::exception& e) {
        error = path + ": " + e.what();
        return false;
    }
    return true;
}

}  // namespace pwtools
