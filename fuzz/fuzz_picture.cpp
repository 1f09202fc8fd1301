// Picture files as the game reads a player's picture: from the asset area, through the size limit
// and the decoder, scaled to cover the board's picture. A picture that reads must come out at the
// board's size.
#include <cstdlib>

#include "engine/io/streaming_assets.h"
#include "engine/render/texture.h"
#include "fuzz/fuzz_support.h"
#include "game/util/utils.h"

namespace {
const char* kPicture = "Fuzz/Picture.jpg";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pw::fuzz::QuietLog();
    if (!pw::StreamingAssets::Initialize(pw::fuzz::ScratchFolder().string())) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pw::fuzz::WriteFile(pw::fuzz::ScratchFolder() / kPicture, data, size);
    std::shared_ptr<pw::Texture> picture = Utils::ReadPicture(kPicture);
    if (picture) {
        if (picture->Width() != Utils::kPictureWidth || picture->Height() != Utils::kPictureHeight)
            std::abort();
        // The painting reads the picture's pixels; they must be there.
        (void)picture->GetPixel(picture->Width() / 2, picture->Height() / 2);
    }
    return 0;
}
