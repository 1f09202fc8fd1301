// Picture files and textures of Utils.
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/io/streaming_assets.h"
#include "engine/render/texture.h"
#include "game/util/own_pictures.h"
#include "game/util/picture_fit.h"
#include "game/util/utils.h"

namespace {

// What a picture may ask of memory: its file is read only when it is no larger than this, and
// decoded only when its header claims no more pixels (both checked before anything is
// allocated for it). A JPEG is decoded at the smallest of its decoder's reduced sizes that still
// covers the board's picture, so a camera's photo costs a few times the board's size, not its own.
constexpr size_t kMaxPictureBytes = OwnPictures::kMaxFileBytes;
constexpr int64_t kMaxPicturePixels = 50'000'000;
constexpr int kMaxPictureSide = pw::Texture::kMaxSide;

// The decoded picture upright and at the board's size; nullptr with `why` set.
std::shared_ptr<pw::Texture> DecodePicture(const std::vector<uint8_t>& bytes,
                                           const std::string& name, std::string& why) {
    const int orientation = pw::Texture::ImageOrientation(bytes.data(), bytes.size());
    const bool turned = orientation >= 5;
    pw::Texture::ImageLimits limits;
    limits.max_side = kMaxPictureSide;
    limits.max_pixels = kMaxPicturePixels;
    limits.cover_width = turned ? Utils::kPictureHeight : Utils::kPictureWidth;
    limits.cover_height = turned ? Utils::kPictureWidth : Utils::kPictureHeight;
    auto texture = std::make_shared<pw::Texture>(2, 2);
    texture->name = name;
    if (!texture->LoadImage(bytes.data(), bytes.size(), limits, why)) return nullptr;
    if (orientation != 1) texture = Upright(*texture, orientation);
    if (texture &&
        (texture->Width() != Utils::kPictureWidth || texture->Height() != Utils::kPictureHeight)) {
        // Any photo will do: it is scaled to cover the board's picture and cut to its centre,
        // so the painting never reads outside it.
        texture = ScaleToCover(*texture, Utils::kPictureWidth, Utils::kPictureHeight);
    }
    if (!texture) {
        why = "the picture is empty";
        return nullptr;
    }
    texture->name = name;
    return texture;
}

}  // namespace

namespace {

// One picture read and decoded ahead of its use, on a worker thread.
struct Prefetch {
    std::string path;
    std::shared_future<std::shared_ptr<pw::Texture>> result;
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
    p.result = std::async(std::launch::async, [filePath] { return ReadPicture(filePath); }).share();
}

std::shared_ptr<pw::Texture> Utils::PeekPicture(const std::string& filePath) {
    PrefetchPicture(filePath);
    return Pending().result.get();
}

std::shared_ptr<pw::Texture> Utils::GetTextureFromFile(const std::string& filePath) {
    Prefetch& p = Pending();
    if (p.result.valid() && p.path == filePath) {
        std::shared_ptr<pw::Texture> t = p.result.get();
        p.result = {};
        p.path.clear();
        return t;
    }
    return ReadPicture(filePath);
}

std::shared_ptr<pw::Texture> Utils::ReadPicture(const std::string& filePath) {
    // A file that cannot be used gets one log line naming it and the reason (the asset area's
    // reader writes its own for a folder or an unreadable file); the caller then leaves the
    // pieces unpainted.
    std::vector<uint8_t> bytes;
    std::string why;
    if (OwnPictures::IsOwnPath(filePath)) {
        if (!OwnPictures::ReadBytes(filePath, bytes, why)) {
            pw::Log::Warn("picture " + filePath + " is not read: " + why);
            return nullptr;
        }
    } else {
        if (!pw::StreamingAssets::Exists(filePath)) return nullptr;
        if (!pw::StreamingAssets::ReadPrefix(filePath, kMaxPictureBytes + 1, bytes)) return nullptr;
        if (bytes.size() > kMaxPictureBytes) {
            pw::Log::Warn("picture " + filePath + " is not read: it is larger than " +
                          std::to_string(kMaxPictureBytes) + " bytes");
            return nullptr;
        }
    }
    std::shared_ptr<pw::Texture> texture = DecodePicture(bytes, filePath, why);
    if (!texture) {
        pw::Log::Warn("picture " + filePath + " is skipped: " + why);
        return nullptr;
    }
    // Once the pieces are painted the picture is only a source: its pixels may be given up and
    // are read and decoded again should anything want them.
    texture->MakeReloadable([filePath](pw::Texture& into, std::string& reason) {
        std::shared_ptr<pw::Texture> again = ReadPicture(filePath);
        if (!again) {
            reason = "the picture no longer reads";
            return false;
        }
        into = std::move(*again);
        return true;
    });
    return texture;
}

bool Utils::PictureExists(const std::string& filePath) {
    return OwnPictures::IsOwnPath(filePath) ? OwnPictures::Exists(filePath)
                                            : pw::StreamingAssets::Exists(filePath);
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
