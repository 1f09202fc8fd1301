/*
 * Probes the disk for an unused name without creating anything, so the name is not reserved.
 */
#include "engine/io/aside_name.h"

#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace pw {

std::string FreeAsideName(const std::string& path, const std::string& tag) {
    const std::string base = path + tag + "-" + std::to_string(std::time(nullptr));
    std::string aside = base;
    std::error_code ec;
    // A path whose status cannot be read is not not_found either and counts as taken.
    for (int i = 2; fs::symlink_status(aside, ec).type() != fs::file_type::not_found; ++i) {
        if (i > 1000) return "";
        aside = base + "-" + std::to_string(i);
    }
    return aside;
}

}  // namespace pw
