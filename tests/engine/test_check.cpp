// Checks that stay on: a failed check skips its step and is logged once per place in an ordinary
// build, and ends the process with its message in the sanitizer build.
#include <gtest/gtest.h>

#include "engine/core/check.h"
#include "engine/core/log.h"

namespace pw {
namespace {

// A step that must not run on a bad index.
bool Store(int index, int& slot) {
    if (!PW_CHECK(index >= 0 && index < 4, "place " + std::to_string(index) + " outside 0..3"))
        return false;
    slot = index;
    return true;
}

TEST(Check, APassingCheckLetsTheStepRunSilently) {
    LogCapture log;
    int slot = -1;
    EXPECT_TRUE(Store(2, slot));
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(log.Count(Log::Level::Info), 0u);
}

TEST(Check, AFailedCheckSkipsTheStepAndIsReportedOnceOrEndsTheRun) {
    int slot = -1;
    if (Checks::kFatal) {
        EXPECT_DEATH(Store(7, slot),
                     "check failed at test_check.cpp:[0-9]+ .*place 7 outside 0..3");
        return;
    }
    LogCapture log;
    EXPECT_FALSE(Store(7, slot));
    EXPECT_FALSE(Store(-1, slot));
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(log.Count(Log::Level::Error, "place 7 outside 0..3"), 1u);
    EXPECT_EQ(log.Count(Log::Level::Info), 1u) << "one line per place, however often it fails";
}

}  // namespace
}  // namespace pw
