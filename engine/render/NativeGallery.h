// Stand-in for the phone's gallery plug-in: the media permission, picking one image, loading an
// image file into a texture (stb decoding) and saving a texture as a file into an album. Nothing
// here opens a real gallery: tests and the demo set the permission state and say which file the
// player "picks"; saved images go to the folder <persistent folder>/<album>/. Every call is
// recorded. Results that the plug-in reports later arrive through the main-thread queue (at the
// start of the next frame). Main thread only.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/Texture.h"

namespace engine::render {

enum class GalleryPermission { Denied = 0, Granted = 1, ShouldAsk = 2 };
const char* GalleryPermissionName(GalleryPermission p);

class NativeGallery {
 public:
  // The picked path ("" when the player cancelled).
  using PickDone = std::function<void(const std::string& path)>;
  // "" when the file was saved, else the error text.
  using SaveDone = std::function<void(const std::string& error)>;

  struct PickRecord {
    std::string title;
    std::string mime;
  };

  // ---- scripting of the stand-in (tests, demo)
  static void SetPermission(GalleryPermission p);  // Granted after a reset
  // The path the player picks at the next GetImageFromGallery ("" cancels; cancel when unset).
  static void SetNextPick(std::string path);
  static const std::vector<PickRecord>& picks();
  static const std::vector<std::string>& savedFiles();  // full paths, in order

  // ---- the plug-in's operations
  static GalleryPermission CheckPermission();
  // Lets the player pick one image; answers the permission state at once and, when granted,
  // the picked path later.
  static GalleryPermission GetImageFromGallery(PickDone done, const std::string& title, const std::string& mime);
  // Decodes the image file at `path` (PNG or JPEG); null when missing or undecodable. The
  // texture keeps its pixels whatever `markNonReadable` says (the frame picture samples them).
  static std::shared_ptr<Texture2D> LoadImageAtPath(const std::string& path, int maxSize = -1,
                                                    bool markNonReadable = true, bool generateMipmaps = true,
                                                    bool linearColorSpace = false);
  // Saves the texture as a JPEG file `fileName` in the album folder; answers the permission
  // state at once and, when granted, the outcome later. An album or file name that is empty or
  // names a folder ("/", "\", "..") is refused with an error text.
  static GalleryPermission SaveImageToGallery(std::shared_ptr<Texture2D> texture, const std::string& album,
                                              const std::string& fileName, SaveDone done);
  // <persistent folder>/<album>
  static std::string AlbumFolder(const std::string& album);
};

}  // namespace engine::render
