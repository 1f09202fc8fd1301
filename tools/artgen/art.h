// The artwork artgen paints: board frames, backdrops and interface pieces.
#pragma once

#include "tools/common/image.h"

namespace artgen {

// Board frames: 1320 x 920, a 60-pixel border around the 1200 x 800 board, the board area a
// faint recessed tint with the frame's soft shadow on it.
enum class FrameStyle { Wood, Slate, Linen };
pwtools::ImageF PaintFrame(FrameStyle style);

// 960 x 540 backdrops.
enum class Backdrop { Play, Menu, Loading };
pwtools::ImageF PaintBackdrop(Backdrop which);

pwtools::ImageF PaintTray();         // 300 x 1000 frosted column behind the tray
pwtools::ImageF PaintPanel();        // 640 x 420 dialog panel with its shadow
pwtools::ImageF PaintButton();       // 360 x 120 pill button with its shadow
pwtools::ImageF PaintRoundButton();  // 128 x 128 round icon button with its shadow
pwtools::ImageF PaintSpark();        // 64 x 64 soft white glow
pwtools::ImageF PaintSeamDot();      // 16 x 16 soft white dot
pwtools::ImageF PaintWhite();        // 4 x 4 opaque white

}  // namespace artgen
