/*
 * Keeps one process-wide record of a scripted gallery and lets the pick and save operations play
 * against it. Both answer with the permission at once and go on only when it is Granted. Their
 * outcome is posted to the main-thread queue, so a callback does not run inside the call that
 * asked for it. A save builds its path from checked names and writes through a temporary file
 * before the path is recorded.
 */
#include "engine/render/NativeGallery.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/Application.h"
#include "engine/MainThreadQueue.h"
#include "engine/ResetHooks.h"

namespace engine::render {

namespace {

struct GalleryState {
  GalleryPermission permission = GalleryPermission::Granted;
  std::string nextPick;
  std::vector<NativeGallery::PickRecord> picks;
  std::vector<std::string> saved;
};

GalleryState& State() {
  static GalleryState s;
  return s;
}

// Assigns a fresh state over the old one, so references handed out by picks() and savedFiles()
// still refer to the same lists, now empty.
const ResetHook kReset(ResetLayer::Engine, "engine.render.gallery", [] { State() = GalleryState(); },
                       reset_place::kParts);

// Each name must stay a single path component, because AlbumFolder and the save join it to a
// folder unchanged: "a.b" passes, "a/b" and ".." do not.
bool SafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Returns "" on success, else the error text. The bytes go to a neighbour file first ("a.jpg" is
// written as "a.jpg.tmp"), so a failed write leaves an earlier file of that name as it was.
std::string WriteFileReplacing(const std::filesystem::path& target, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return "cannot create the album folder: " + ec.message();
  std::filesystem::path tmp = target;
  tmp += ".tmp";
  {
    // The inner scope closes the stream before the rename, which some platforms refuse for an open
    // file.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the check, so that errors of buffered writes show in the stream state.
    out.flush();
    if (!out) return "cannot write " + tmp.string();
  }
  std::filesystem::rename(tmp, target, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return "cannot write " + target.string();
  }
  return {};
}

}  // namespace

const char* GalleryPermissionName(GalleryPermission p) {
  switch (p) {
    case GalleryPermission::Denied: return "Denied";
    case GalleryPermission::Granted: return "Granted";
    case GalleryPermission::ShouldAsk: return "ShouldAsk";
  }
  return "Denied";
}

void NativeGallery::SetPermission(GalleryPermission p) { State().permission = p; }
void NativeGallery::SetNextPick(std::string path) { State().nextPick = std::move(path); }
const std::vector<NativeGallery::PickRecord>& NativeGallery::picks() { return State().picks; }
const std::vector<std::string>& NativeGallery::savedFiles() { return State().saved; }
GalleryPermission NativeGallery::CheckPermission() { return State().permission; }

GalleryPermission NativeGallery::GetImageFromGallery(PickDone done, const std::string& title, const std::string& mime) {
  GalleryState& s = State();
  // Recorded before the permission check, so refused requests appear in picks() too.
  s.picks.push_back({title, mime});
  if (s.permission != GalleryPermission::Granted) return s.permission;
  // A granted request uses up the scripted path, and the next one reports "" unless a new path is
  // set. A refused request returns earlier and leaves it for later.
  std::string path = std::move(s.nextPick);
  s.nextPick.clear();
  if (done) MainThreadQueue::Instance().Post([done = std::move(done), path] { done(path); });
  return s.permission;
}

std::shared_ptr<Texture2D> NativeGallery::LoadImageAtPath(const std::string& path, int, bool, bool, bool) {
  std::error_code ec;
  // The error-code overload turns a failed lookup into false instead of an exception.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return nullptr;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened has the fail bit without the end-of-file bit, so it ends here.
  if (!in.good() && !in.eof()) return nullptr;
  auto texture = std::make_shared<Texture2D>();
  texture->name = std::filesystem::path(path).filename().string();
  if (!texture->LoadImage(bytes)) return nullptr;
  return texture;
}

std::string NativeGallery::AlbumFolder(const std::string& album) {
  return (std::filesystem::path(Application::persistentDataPath()) / album).string();
}

GalleryPermission NativeGallery::SaveImageToGallery(std::shared_ptr<Texture2D> texture, const std::string& album,
                                                    const std::string& fileName, SaveDone done) {
  GalleryState& s = State();
  // Without permission `done` is dropped uncalled; the returned state is the only answer.
  if (s.permission != GalleryPermission::Granted) return s.permission;
  std::string error;
  if (!SafeName(album) || !SafeName(fileName)) {
    error = "invalid album or file name";
  } else if (!texture || !texture->hasPixels()) {
    error = "the texture has no pixels";
  } else {
    std::filesystem::path target = std::filesystem::path(AlbumFolder(album)) / fileName;
    error = WriteFileReplacing(target, texture->EncodeToJPG(90));
    if (error.empty()) s.saved.push_back(target.string());
  }
  // Refused names and failed writes also arrive here: the call still returns Granted, and only
  // `error` tells them apart from a save.
  if (done) MainThreadQueue::Instance().Post([done = std::move(done), error] { done(error); });
  return s.permission;
}

}  // namespace engine::render
