// Screen shape of Utils: which version of each scene fits the screen now.
#include <algorithm>
#include <cmath>

#include "engine/core/application.h"
#include "game/util/utils.h"

std::string Utils::GetAspectRatioString() {
    const float r =
        static_cast<float>(pw::Screen::Width()) / static_cast<float>(pw::Screen::Height());
    const float d169 = std::fabs(r - 1.7777778f);
    const float d1610 = std::fabs(r - 1.6f);
    const float d189 = std::fabs(r - 2.0f);
    const float d43 = std::fabs(r - 1.3333334f);
    const float m = std::min({d169, d1610, d189, d43});
    // On a tie 2:1 wins, then 16:10, then 4:3: 16:9 is chosen only when it is strictly nearest.
    if (m == d189) return "18_9";
    if (m == d1610) return "16_10";
    if (m == d43) return "4_3";
    return "16_9";
}
