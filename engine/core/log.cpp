/*
 * Sends each message to a sink or to stderr, and also to the log file while one is open. Writing
 * and the switches of file and sink share one state behind one mutex, so lines from several
 * threads come out whole and a sink is not swapped in the middle of a call. LogCapture plugs in as
 * a sink that stores lines under a mutex of its own.
 */
#include "engine/core/log.h"

#include <cstdio>
#include <utility>

namespace pw {

namespace {

struct LogState {
    std::mutex mutex;
    Log::Sink sink;
    std::FILE* file = nullptr;
};

// Never destroyed: components and background loads may still log while statics are torn down.
LogState& State() {
    static LogState* state = new LogState;
    return *state;
}

}  // namespace

const char* Log::LevelName(Level level) {
    switch (level) {
        case Level::Info:
            return "info";
        case Level::Warn:
            return "warning";
        case Level::Error:
            return "error";
    }
    return "?";
}

void Log::Write(Level level, const std::string& message) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.sink) {
        s.sink(level, message);
    } else {
        std::fprintf(stderr, "[%s] %s\n", LevelName(level), message.c_str());
    }
    if (s.file) {
        std::fprintf(s.file, "[%s] %s\n", LevelName(level), message.c_str());
        // A crash right after an error is when the file matters most.
        std::fflush(s.file);
    }
}

bool Log::SetFile(const std::string& path) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    // The old file goes first, so if the new one cannot be opened, logging carries on with no file
    // at all.
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    if (path.empty()) return true;
    s.file = std::fopen(path.c_str(), "a");
    if (s.file) return true;
    // Written out by hand because Log::Error would lock the mutex this thread already holds.
    const std::string line = "Log: cannot open the log file " + path;
    if (s.sink)
        s.sink(Level::Error, line);
    else
        std::fprintf(stderr, "[%s] %s\n", LevelName(Level::Error), line.c_str());
    return false;
}

Log::Sink Log::SetSink(Sink sink) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    return std::exchange(s.sink, std::move(sink));
}

LogCapture::LogCapture() {
    previous_ = Log::SetSink([this](Log::Level level, const std::string& text) {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, text});
    });
}

LogCapture::~LogCapture() {
    // Nested captures must end in reverse order, as each puts back the sink it found at its start.
    Log::SetSink(std::move(previous_));
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

size_t LogCapture::Count(Log::Level min_level, const std::string& part) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    // Levels compare in their declared order, so a minimum of Warn counts errors too.
    for (const Line& l : lines_)
        if (l.level >= min_level && l.text.find(part) != std::string::npos) ++n;
    return n;
}

}  // namespace pw
