/*
 * Turns a failed check into one line of text, which goes to stderr just before an abort or
 * otherwise to the error log.
 */
#include "engine/core/check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/log.h"

namespace pw {

bool Checks::Failed(const char* file, int line, const char* condition, const std::string& what,
                    std::atomic<bool>& reported) {
    const char* slash = std::strrchr(file, '/');
    const std::string text = std::string("check failed at ") + (slash ? slash + 1 : file) + ":" +
                             std::to_string(line) + " (" + condition + "): " + what;
    if (kFatal) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        std::abort();
    }
    // exchange hands back the old value, so when several threads fail here together just one of
    // them logs.
    if (!reported.exchange(true)) Log::Error(text);
    return false;
}

}  // namespace pw
