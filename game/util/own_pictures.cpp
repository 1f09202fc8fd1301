/*
 * Manages the player's picture folder and a disk cache of small PNGs made from it. Picture paths
 * carry a category prefix, which IsOwnPath tests and FileNameOf strips before a folder sees the
 * name. Thumbnail looks for a cache file named after the picture's name and stamp; on a miss it
 * reads, scales, rounds and stores the picture anew. ForgetOtherThumbnails later matches cache
 * files by the name half alone. Apart from the counter of thumbnails made, what lasts between
 * calls is on disk.
 */
#include "game/util/own_pictures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "engine/core/log.h"
#include "engine/io/prefs.h"
#include "engine/io/user_folder.h"
#include "engine/render/texture.h"
#include "game/util/fingerprint.h"
#include "game/util/picture_fit.h"
#include "game/util/utils.h"

namespace {

const std::vector<std::string> kExtensions = {".jpg", ".jpeg", ".png"};
// A thumbnail is a few tens of kilobytes; a larger cache file is not one of ours.
constexpr size_t kMaxThumbnailBytes = size_t{4} << 20;
// In thumbnail pixels. The radius is not part of the cache name, so thumbnails already cached keep
// the corners they were made with after a change here.
constexpr float kCornerRadius = 14.f;

std::atomic<int> made{0};

pw::UserFolder Pictures() {
    return pw::UserFolder(OwnPictures::FolderPath());
}

pw::UserFolder Thumbnails() {
    return pw::UserFolder(OwnPictures::ThumbnailFolderPath());
}

// Cache files are named after the picture's name and its version, so a changed picture misses
// the cache and the stale file of the same picture is found by its prefix.
std::string NamePrefix(const std::string& fileName) {
    // The hash is 16 hex digits, so the first hyphen in a cache name ends this prefix;
    // ForgetOtherThumbnails relies on that to cut it off again.
    Fingerprint f;
    f.Add(fileName.data(), fileName.size());
    return f.Hex() + "-";
}

std::string CacheName(const std::string& fileName, const pw::UserFolder::Stamp& stamp) {
    // Size and time are added one by one, not as a whole Stamp, so that only these two values
    // decide the hash. The full name is 16 digits, a hyphen, 16 digits and ".png".
    Fingerprint f;
    f.Add(stamp.size);
    f.Add(stamp.modified_ns);
    return NamePrefix(fileName) + f.Hex() + ".png";
}

bool HasPictureExtension(const std::string& name) {
    // "Photo.JPG" yields ".jpg" here. The cast to unsigned char is needed because std::tolower is
    // undefined for negative char values, which bytes above 127 can be.
    std::string ext = std::filesystem::path(name).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

// The file name in a path of the player's pictures ("My_Pictures/<file name>").
std::string FileNameOf(const std::string& ownPath) {
    // Call only after IsOwnPath has said yes: the prefix and its slash are cut by length, 12
    // characters, without a look at them, and substr throws on a shorter string.
    return ownPath.substr(std::string(OwnPictures::kCategory).size() + 1);
}

// The menu's thumbnail shape: the corners fade out along a quarter circle.
void RoundCorners(pw::Texture& t, float radius) {
    const int w = t.Width(), h = t.Height();
    uint8_t* p = t.Data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // qx and qy tell how far the pixel's centre reaches into a corner square, 0 outside
            // it. At 324 x 216 with radius 14, pixel (0, 0) has 161.5 - 148 = 13.5 and 107.5 - 94
            // = 13.5, so d is about 5.1 and cover 0. Halfway along an edge one of them is 0, d is
            // -0.5 and cover 1.
            const float qx = std::max(0.f, std::abs(x + 0.5f - w * 0.5f) - (w * 0.5f - radius));
            const float qy = std::max(0.f, std::abs(y + 0.5f - h * 0.5f) - (h * 0.5f - radius));
            const float d = std::sqrt(qx * qx + qy * qy) - radius;
            const float cover = std::clamp(0.5f - d, 0.f, 1.f);
            uint8_t& a = p[(static_cast<size_t>(y) * w + x) * 4 + 3];
            // Scales the alpha already there, so transparent parts of the picture stay
            // transparent; the 0.5 rounds to the nearest byte.
            a = static_cast<uint8_t>(a * cover + 0.5f);
        }
    t.Apply();
}

}  // namespace

std::string OwnPictures::FolderPath() {
    return (std::filesystem::path(pw::PreferenceStore::Global().Folder()) / kFolderName).string();
}

std::string OwnPictures::ThumbnailFolderPath() {
    return (std::filesystem::path(pw::PreferenceStore::Global().Folder()) / kThumbnailFolderName)
        .string();
}

bool OwnPictures::IsOwnPath(const std::string& imagePath) {
    const std::string prefix = std::string(kCategory) + "/";
    return imagePath.rfind(prefix, 0) == 0;
}

std::string OwnPictures::PathOf(const std::string& fileName) {
    return std::string(kCategory) + "/" + fileName;
}

std::vector<std::string> OwnPictures::List() {
    return Pictures().List(kExtensions);
}

bool OwnPictures::Exists(const std::string& imagePath) {
    if (!IsOwnPath(imagePath)) return false;
    const std::string name = FileNameOf(imagePath);
    pw::UserFolder::Stamp stamp;
    return HasPictureExtension(name) && Pictures().StampOf(name, stamp);
}

bool OwnPictures::ReadBytes(const std::string& imagePath, std::vector<uint8_t>& out,
                            std::string& why) {
    if (!IsOwnPath(imagePath)) {
        why = "not one of the player's pictures";
        return false;
    }
    const std::string name = FileNameOf(imagePath);
    // Only a plain name gets this answer; any other name goes on to Read and takes the reason
    // given there.
    if (!HasPictureExtension(name) && pw::UserFolder::IsPlainName(name)) {
        why = "not a .jpg, .jpeg or .png file";
        return false;
    }
    return Pictures().Read(name, kMaxFileBytes, out, why);
}

std::string OwnPictures::Import(const std::string& source) {
    const std::string shown = std::filesystem::path(source).filename().string();
    if (!HasPictureExtension(source)) {
        pw::Log::Warn("dropped file " + shown + " is not a .jpg, .jpeg or .png picture");
        return {};
    }
    pw::UserFolder folder = Pictures();
    std::string name, why;
    // From here on name counts, not the source's own file name: the copy may have been given
    // another one to avoid a clash.
    if (!folder.Import(source, kMaxFileBytes, name, why)) {
        pw::Log::Warn("dropped file " + shown + " is not added: " + why);
        return {};
    }
    // A copy that turns out not to be a picture the game can cut is not kept (the reading has
    // written its line).
    const std::string path = PathOf(name);
    // The copy has to come first, because the picture is read through its path in this category; a
    // failed read therefore has to remove the file again.
    if (!Utils::ReadPicture(path)) {
        folder.Remove(name);
        return {};
    }
    return path;
}

std::shared_ptr<pw::Texture> OwnPictures::Thumbnail(const std::string& fileName) {
    pw::UserFolder pictures = Pictures(), cache = Thumbnails();
    pw::UserFolder::Stamp stamp;
    // The stamp is taken before the pixels are read. If the file changes in between, the thumbnail
    // is filed under the old stamp and the next call, seeing the new one, makes it again.
    if (!pictures.StampOf(fileName, stamp)) return nullptr;
    const std::string cached = CacheName(fileName, stamp);
    std::vector<uint8_t> bytes;
    std::string why;
    // An absent file, one that does not decode and one of another size all fall through to making
    // the thumbnail again under the same name.
    if (cache.Read(cached, kMaxThumbnailBytes, bytes, why)) {
        auto t = std::make_shared<pw::Texture>(0, 0);
        t->name = cached;
        std::string error;
        if (t->LoadImage(bytes.data(), bytes.size(), pw::Texture::ImageLimits{}, error) &&
            t->Width() == kThumbWidth && t->Height() == kThumbHeight)
            return t;
    }
    std::shared_ptr<pw::Texture> picture = Utils::ReadPicture(PathOf(fileName));
    if (!picture) return nullptr;
    std::shared_ptr<pw::Texture> thumb = ScaleToCover(*picture, kThumbWidth, kThumbHeight);
    if (!thumb) return nullptr;
    RoundCorners(*thumb, kCornerRadius);
    thumb->name = cached;
    ++made;
    // Older versions of the same picture's thumbnail go.
    const std::string prefix = NamePrefix(fileName);
    for (const std::string& old : cache.List({".png"}))
        if (old.rfind(prefix, 0) == 0 && old != cached) cache.Remove(old);
    // A failed write does not fail the call: the thumbnail is still returned, and a later call has
    // to make it again.
    if (!cache.Write(cached, thumb->EncodePng(), why))
        pw::Log::Warn("cannot keep the thumbnail of " + fileName + ": " + why);
    return thumb;
}

void OwnPictures::ForgetOtherThumbnails(const std::vector<std::string>& fileNames) {
    std::vector<std::string> kept;
    for (const std::string& name : fileNames) kept.push_back(NamePrefix(name));
    pw::UserFolder cache = Thumbnails();
    for (const std::string& file : cache.List({".png"})) {
        // Without a hyphen find returns npos, and npos + 1 wraps to 0: the prefix is empty,
        // matches no kept one, and the file is removed. An empty fileNames likewise clears all
        // listed PNGs.
        const std::string prefix = file.substr(0, file.find('-') + 1);
        if (std::find(kept.begin(), kept.end(), prefix) == kept.end()) cache.Remove(file);
    }
}

int OwnPictures::ThumbnailsMade() {
    return made.load();
}
