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

// Menu and loading art, at the pixels they are drawn at in a 1920 x 1080 window.
pwtools::ImageF PaintCardShadow();        // 622 x 436 soft shadow under a 558 x 372 cover
pwtools::ImageF PaintThumbShadow();       // 372 x 264 soft shadow under a 324 x 216 thumbnail
pwtools::ImageF PaintScrim();             // 558 x 170 dark fade over a cover's lower part
pwtools::ImageF PaintCategoriesButton();  // 96 x 96 round button with a four-square icon
pwtools::ImageF PaintPauseButton();       // 96 x 96 round button with a pause icon
pwtools::ImageF PaintSettingsButton();    // 96 x 96 round button with a cog
pwtools::ImageF PaintPreviewButton();     // 96 x 96 round button with an eye
pwtools::ImageF PaintEdgesButton();       // 96 x 96 round button with a grid lit round its border
pwtools::ImageF PaintKnob();              // 64 x 64 slider knob with its shadow
pwtools::ImageF PaintSpinner();           // 56 x 56 ring of fading white dots
pwtools::ImageF PaintBar();               // 400 x 14 white rounded bar
pwtools::ImageF PaintMount();             // 676 x 476 cream mount for a 600 x 400 picture

}  // namespace artgen
