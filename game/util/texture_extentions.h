// TextureExtentions: small conversions between the game's texture handles.
#pragma once

#include <memory>

namespace pw {
class Texture;
}

class TextureExtentions {
  public:
    TextureExtentions() = delete;

    // A texture object that shows the same pixels as `texture`, copying nothing: drawing either
    // shows changes made through the other. nullptr for nullptr.
    static std::shared_ptr<pw::Texture> ToTexture2D(const std::shared_ptr<pw::Texture>& texture);
};
