// Checks that stay on in every build, for the steps where a broken rule (a list out of step with
// its owner, a pose no physics step can take, an index outside its grid) would otherwise corrupt
// state. `if (!PW_CHECK(cond, what)) return;` skips the step: in an ordinary build the first
// failure at each place is logged once with `what` and the caller carries on safely; in the
// sanitizer build (PIECEWISE_FATAL_CHECKS) a failure prints the same line and aborts, so a
// robustness run stops at the first wrong step instead of at its consequence.
#pragma once

#include <atomic>
#include <string>

namespace pw {

struct Checks {
    // True when a failed check ends the process (the sanitizer build).
    static constexpr bool kFatal =
#ifdef PIECEWISE_FATAL_CHECKS
        true;
#else
        false;
#endif
    // Reports a failed check at file:line (once per place unless fatal); always false.
    static bool Failed(const char* file, int line, const char* condition, const std::string& what,
                       std::atomic<bool>& reported);
};

}  // namespace pw

// Each use has a flag of its own (the lambda's type, and so its static, is unique to the place).
#define PW_CHECK(condition, what)                                                              \
    (static_cast<bool>(condition) ||                                                           \
     ::pw::Checks::Failed(__FILE__, __LINE__, #condition, (what), []() -> std::atomic<bool>& { \
         static std::atomic<bool> reported{false};                                             \
         return reported;                                                                      \
     }()))
