// The diagnostic log: one line per message on stderr (and in an optional file), safe to call from
// background scene loads.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pw {

class Log {
  public:
    enum class Level { Info, Warn, Error };
    // Receives each line instead of stderr (the log file, when set, still gets it). Called under
    // the log's lock, so a sink must not log itself.
    using Sink = std::function<void(Level, const std::string&)>;

    static void Info(const std::string& message) { Write(Level::Info, message); }
    static void Warn(const std::string& message) { Write(Level::Warn, message); }
    static void Error(const std::string& message) { Write(Level::Error, message); }
    static void Write(Level level, const std::string& message);

    // Appends every later line to this file as well; an empty path closes it. False (and a log
    // line) when the file cannot be opened.
    static bool SetFile(const std::string& path);
    // An empty sink restores stderr. Returns the sink it replaces.
    static Sink SetSink(Sink sink);

    static const char* LevelName(Level level);
};

// Collects the log's lines while it lives (tests), then puts the previous sink back.
class LogCapture {
  public:
    struct Line {
        Log::Level level;
        std::string text;
    };
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const;
    // Lines of at least this level whose text contains `part`.
    size_t Count(Log::Level min_level, const std::string& part = "") const;

  private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    Log::Sink previous_;
};

}  // namespace pw
