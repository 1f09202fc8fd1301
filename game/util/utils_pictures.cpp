// Picture files and textures of Utils.
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/streaming_assets.h"
#include "engine/render/texture.h"
#include "game/util/picture_fit.h"
#include "game/util/utils.h"

namespace {

// The board paints from a picture of exactly this size.
constexpr int kPictureWidth = 1200;
constexpr int kPictureHeight = 800;
// Larger files are refused before decoding: a hostile or mistaken file must not take the memory.
constexpr int kMaxPictureSide = 10000;

}  // namespace

namespace {

// One picture read and decoded ahead of its use, on a worker thread.
struct Prefetch {
    std::string path;
    std::future<std::shared_ptr<pw::Texture>> result;
};

Prefetch& Pending() {
    static Prefetch pending;
    return pending;
}

}  // namespace

void Utils::PrefetchPicture(const std::string& filePath) {
    Prefetch& p = Pending();
    if (p.result.valid() && p.path == filePath) return;
    p.path = filePath;
    // A prefetch of another picture still running is waited for by its future's destructor.
    p.result = std::async(std::launch::async, [filePath] { return ReadPicture(filePath); });
}

std::shared_ptr<pw::Texture> Utils::GetTextureFromFile(const std::string& filePath) {
    Prefetch& p = Pending();
    if (p.result.valid() && p.path == filePath) {
        std::shared_ptr<pw::Texture> t = p.result.get();
        p.path.clear();
        return t;
    }
    return ReadPicture(filePath);
}

std::shared_ptr<pw::Texture> Utils::ReadPicture(const std::string& filePath) {
    if (!pw::StreamingAssets::Exists(filePath)) return nullptr;
    // A file that cannot be used gets one log line naming it, written by the reader (a folder,
    // an unreadable file) or by the decoder (which names the texture, so it carries the path);
    // the caller then leaves the pieces unpainted.
    std::vector<uint8_t> bytes;
    if (!pw::StreamingAssets::ReadAll(filePath, bytes)) return nullptr;
    auto texture = std::make_shared<pw::Texture>(2, 2);
    texture->name = filePath;
    if (!texture->LoadImage(bytes, kMaxPictureSide)) return nullptr;
    if (texture->Width() != kPictureWidth || texture->Height() != kPictureHeight) {
        // Any photo will do: it is scaled to cover the board's picture and cut to its centre,
        // so the painting never reads outside it.
        texture = ScaleToCover(*texture, kPictureWidth, kPictureHeight);
        if (!texture) return nullptr;
        texture->name = filePath;
    }
    // Once the pieces are painted the picture is only a source: its pixels may be given up and
    // are read and decoded again should anything want them.
    texture->MakeReloadable([filePath](pw::Texture& into, std::string& why) {
        std::shared_ptr<pw::Texture> again = ReadPicture(filePath);
        if (!again) {
            why = "the picture no longer reads";
            return false;
        }
        into = std::move(*again);
        return true;
    });
    return texture;
}

std::string Utils::GetStramingPath(const std::vector<std::string>& combinedPath) {
    // The application mounts the asset area at start-up (its root is an option of the
    // executable), so there is nothing to initialise here that could be done without it.
    if (!pw::StreamingAssets::IsInitialized())
        pw::Log::Warn("GetStramingPath: the asset area is not mounted yet");
    if (combinedPath.size() < 2)
        pw::Log::Warn("GetStramingPath: expected two path parts, got " +
                      std::to_string(combinedPath.size()));
    std::filesystem::path joined(pw::StreamingAssets::RootPath());
    for (size_t i = 0; i < combinedPath.size() && i < 2; ++i) joined /= combinedPath[i];
    return joined.string();
}

std::shared_ptr<pw::Texture> Utils::ScaleTexture(const pw::Texture& source, int targetWidth,
                                                 int targetHeight) {
    if (targetWidth < 1 || targetHeight < 1) {
        pw::Log::Warn("ScaleTexture: target size " + std::to_string(targetWidth) + " x " +
                      std::to_string(targetHeight) + " is empty");
        return nullptr;
    }
    auto result = std::make_shared<pw::Texture>(targetWidth, targetHeight);
    std::vector<pw::Rgba> pixels(static_cast<size_t>(targetWidth) * targetHeight);
    const float du = 1.f / targetWidth, dv = 1.f / targetHeight;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const int col = static_cast<int>(i % targetWidth), row = static_cast<int>(i / targetWidth);
        // Each pixel's lower-left corner, not its centre.
        pixels[i] = source.GetPixelBilinear(du * col, dv * row);
    }
    result->SetPixels(pixels);
    result->Apply();
    return result;
}
