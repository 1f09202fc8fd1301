// OwnPictures: the player's own photos. JPEG and PNG files in the folder "My Pictures" of the
// preference area make the menu's category "My_Pictures"; a picture of it is played by the path
// "My_Pictures/<file name>". A file dropped onto the window is copied in. Each picture's
// thumbnail is made once and kept in the folder "My Pictures thumbnails" beside it, and made
// again only when the picture file changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pw {
class Texture;
}

class OwnPictures {
  public:
    OwnPictures() = delete;

    static constexpr const char* kCategory = "My_Pictures";
    static constexpr const char* kFolderName = "My Pictures";
    static constexpr const char* kThumbnailFolderName = "My Pictures thumbnails";
    // A photo larger than this is refused before it is read or copied.
    static constexpr size_t kMaxFileBytes = size_t{64} << 20;
    static constexpr int kThumbWidth = 324, kThumbHeight = 216;

    // The folders, inside the global preference store's folder.
    static std::string FolderPath();
    static std::string ThumbnailFolderPath();

    // "My_Pictures/<name>" for a picture path of this category (the name is not checked here).
    static bool IsOwnPath(const std::string& imagePath);
    static std::string PathOf(const std::string& fileName);

    // The file names of the pictures, sorted: regular files directly in the folder ending in
    // .jpg, .jpeg or .png in any case.
    static std::vector<std::string> List();
    // A picture path of this category names a picture file of the folder; a name that would
    // leave it is refused.
    static bool Exists(const std::string& imagePath);
    // The file's bytes; false with `why` set (a refused name, a missing or too large file).
    static bool ReadBytes(const std::string& imagePath, std::vector<uint8_t>& out,
                          std::string& why);

    // Copies a dropped file in under a name not taken yet, once it is known to be a picture the
    // game can play; its picture path, or empty with one log line saying why not.
    static std::string Import(const std::string& source);

    // The thumbnail of a picture (kThumbWidth x kThumbHeight, rounded corners): read from the
    // cache while the picture is unchanged, otherwise made and cached. nullptr when the picture
    // does not read (its log line is written then).
    static std::shared_ptr<pw::Texture> Thumbnail(const std::string& fileName);
    // Removes the cached thumbnails of pictures that are not among `fileNames` any more.
    static void ForgetOtherThumbnails(const std::vector<std::string>& fileNames);
    // How many thumbnails were made (not read from the cache) since the game started.
    static int ThumbnailsMade();
};
