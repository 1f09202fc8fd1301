/*
 * Passes the handle, null included, straight to the engine's texture wrapper.
 */
#include "game/util/texture_extentions.h"

#include "engine/render/texture.h"

std::shared_ptr<pw::Texture> TextureExtentions::ToTexture2D(
    const std::shared_ptr<pw::Texture>& texture) {
    return pw::Texture::Wrap(texture);
}
