// The diagnostic log: lines reach the sink and the log file whole, from any thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/core/log.h"

namespace pw {
namespace {

// Checks the log through its two outputs, a replaceable sink and an optional file. SetSink returns
// the sink it replaces, and LogCapture swaps itself in for its own scope, so the tests nest
// captures and read back what was logged. The file is written alongside the sink, and an empty
// path turns it off.
TEST(Log, SinkGetsLevelAndTextAndCaptureRestoresThePreviousSink) {
    std::vector<std::pair<Log::Level, std::string>> outer;
    Log::Sink before = Log::SetSink(
        [&](Log::Level level, const std::string& text) { outer.emplace_back(level, text); });
    {
        LogCapture capture;
        Log::Info("loading");
        Log::Warn("slow disk");
        Log::Error("missing picture");
        const auto lines = capture.Lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].level, Log::Level::Info);
        EXPECT_EQ(lines[1].text, "slow disk");
        EXPECT_EQ(lines[2].level, Log::Level::Error);
        // Count takes in the given level and the more severe ones: the warning and the error make
        // 2 here, and the next line finds "picture" in the error although it asks for Info.
        EXPECT_EQ(capture.Count(Log::Level::Warn), 2u);
        EXPECT_EQ(capture.Count(Log::Level::Info, "picture"), 1u);
        EXPECT_TRUE(outer.empty());
    }
    Log::Warn("after");
    // The sink holds a reference to the local outer, so it must be replaced before this test
    // returns.
    Log::SetSink(std::move(before));
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0].first, Log::Level::Warn);
    EXPECT_EQ(outer[0].second, "after");
}

TEST(Log, FileGetsEveryLineWithItsLevelEvenFromManyThreads) {
    const auto path =
        std::filesystem::temp_directory_path() / ("pw_log_" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(path);
    LogCapture capture;  // keeps stderr quiet
    ASSERT_TRUE(Log::SetFile(path.string()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                Log::Info("thread " + std::to_string(t) + " line " + std::to_string(i) +
                          std::string(50, 'x'));
        });
    for (auto& th : threads) th.join();
    Log::Error("last");
    ASSERT_TRUE(Log::SetFile(""));
    Log::Info("not in the file");

    std::ifstream in(path);
    std::string line;
    int count = 0;
    std::string last;
    while (std::getline(in, line)) {
        ++count;
        if (count <= 800) {
            // A line torn by another thread would lose its prefix or its tail.
            EXPECT_EQ(line.rfind("[info] thread ", 0), 0u) << line;
            EXPECT_EQ(line.substr(line.size() - 50), std::string(50, 'x')) << line;
        }
        last = line;
    }
    EXPECT_EQ(count, 801);
    EXPECT_EQ(last, "[error] last");
    // The sink also got the line logged after the file was turned off: 800 + 1 + 1.
    EXPECT_EQ(capture.Lines().size(), 802u);
    std::filesystem::remove(path);
}

TEST(Log, UnopenableFileIsReported) {
    LogCapture capture;
    EXPECT_FALSE(Log::SetFile("/nonexistent-folder/for/sure/log.txt"));
    EXPECT_EQ(capture.Count(Log::Level::Error, "/nonexistent-folder/for/sure/log.txt"), 1u);
    EXPECT_TRUE(Log::SetFile(""));
}

}  // namespace
}  // namespace pw
