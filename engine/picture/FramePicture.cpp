/*
 * Paints the current scene into pixel surfaces and hands the result out as a texture, a surface or
 * a PNG file. Paint does the work for every route: it gathers the world, paints each camera
 * followed by its canvases, and for the screen adds the remaining canvases and the GUI. Delayed
 * captures wait in a queue that an end-of-frame hook empties; with none waiting, the hook paints
 * only if a camera renders into a texture. All of this shares one static PictureState, so the
 * surface returned by PaintScreen changes with the next screen paint.
 */
#include "engine/picture/FramePicture.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/Application.h"
#include "engine/Log.h"
#include "engine/ResetHooks.h"
#include "engine/Runtime.h"
#include "engine/picture/GuiDrawData.h"
#include "engine/picture/InterfacePass.h"
#include "engine/picture/WorldPass.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"

namespace engine::picture {

namespace {

struct PictureState {
  Surface screen;
  Surface texture;  // the render texture being painted
  WorldScene world;
  std::vector<FramePicture::CaptureDone> pending;
  std::weak_ptr<int> hookToken;
  FramePicture::Stats stats;
  uint64_t paints = 0;
};

PictureState& State() {
  static PictureState s;
  return s;
}

// A reset also drops waiting captures without calling them and sets the paint count back to 0.
const ResetHook kResetPicture(ResetLayer::Engine, "engine.picture", [] { State() = PictureState(); });

// Where a canvas is painted: the screen (overlay, or through a projection that is not a render
// camera), after a camera, or nowhere (its camera is off).
struct CanvasTarget {
  ui::Canvas* canvas = nullptr;
  render::Camera* camera = nullptr;
  const ICameraProjection* projection = nullptr;
  bool shown = true;
};

CanvasTarget TargetOf(ui::Canvas* c) {
  CanvasTarget t;
  t.canvas = c;
  // A nested canvas takes its mode and camera from its root, so the whole tree ends up on one
  // target.
  const ui::Canvas* root = c->rootCanvas();
  if (root == nullptr) root = c;
  ICameraProjection* cam = root->worldCamera();
  // Null when the canvas looks through a projection that is not a render camera; such a canvas
  // goes to the screen pass.
  auto* rc = dynamic_cast<render::Camera*>(cam);
  switch (root->renderMode) {
    case ui::RenderMode::ScreenSpaceOverlay: return t;
    case ui::RenderMode::ScreenSpaceCamera:
      if (cam == nullptr) return t;  // shown like an overlay, as its rectangle is placed
      break;
    case ui::RenderMode::WorldSpace:
      // Without a main camera both pointers stay null and the canvas is hidden below.
      if (cam == nullptr) rc = render::Camera::main();
      break;
  }
  if (rc != nullptr) {
    t.camera = rc;
    t.shown = rc->isActiveAndEnabled();
  } else if (cam != nullptr) {
    t.projection = cam;
  } else {
    t.shown = false;
  }
  return t;
}

std::vector<CanvasTarget> CanvasTargets() {
  std::vector<CanvasTarget> out;
  for (ui::Canvas* c : ui::Canvas::SortedCanvases())
    if (c != nullptr && c->sortingCanvas() == c) {
      CanvasTarget t = TargetOf(c);
      if (t.shown) out.push_back(t);
    }
  return out;
}

CanvasView CameraView(const render::Camera& cam, const Surface& s) {
  CanvasView v;
  v.kind = CanvasView::Kind::Camera;
  // The view matrix applies first, then the projection.
  v.viewProj = cam.projectionMatrix() * cam.worldToCameraMatrix();
  v.viewport = CameraViewport(cam, s);
  return v;
}

// Paints the cameras (into the screen too when `screen`), then the screen's canvases and GUI.
void Paint(bool screen) {
  PictureState& st = State();
  FramePicture::Stats stats;
  RasterStats raster;
  // Gathered once per paint, so every camera draws the same scene.
  st.world.Gather();
  const std::vector<CanvasTarget> canvases = CanvasTargets();
  if (screen) {
    st.screen.Resize(Application::screenWidth(), Application::screenHeight());
    st.screen.Fill(st.screen.bounds(), Color::black());
    st.screen.ClearDepth(st.screen.bounds());
  }
  for (render::Camera* cam : render::Camera::allCameras()) {
    std::shared_ptr<render::RenderTexture> rt = cam->targetTexture();
    // A texture-only paint skips cameras that draw to the screen.
    if (!rt && !screen) continue;
    Surface* target = &st.screen;
    if (rt) {
      // Checked before the surface is resized; a bad size skips this camera together with its
      // canvases.
      if (rt->width < 1 || rt->height < 1 || rt->width > Surface::kMaxSide || rt->height > Surface::kMaxSide) {
        LogError("frame picture: render texture size out of range", rt->name);
        continue;
      }
      // One scratch surface serves all render textures in turn. It starts from the texture's
      // pixels, and any path past this point must reach SetPixelData below to hand the painted
      // ones back.
      target = &st.texture;
      target->Resize(rt->width, rt->height);
      target->AdoptColour(rt->TakePixels());
    }
    PaintWorld(*target, *cam, st.world, &raster);
    ++stats.cameras;
    // Canvases follow their camera at once, so they lie over its world picture and under whatever
    // later cameras paint.
    for (const CanvasTarget& t : canvases)
      if (t.camera == cam) {
        PaintCanvas(*target, *t.canvas, CameraView(*cam, *target), &raster);
        ++stats.canvases;
      }
    if (rt) rt->SetPixelData(target->TakeColour());
  }
  if (screen) {
    for (const CanvasTarget& t : canvases) {
      // Canvases bound to a camera were handled in the loop above and must not be painted twice.
      if (t.camera != nullptr) continue;
      CanvasView v;
      v.viewport = st.screen.bounds();
      if (t.projection != nullptr) {
        v.kind = CanvasView::Kind::Projection;
        v.projection = t.projection;
      }
      PaintCanvas(st.screen, *t.canvas, v, &raster);
      ++stats.canvases;
    }
    // Painted last, so the GUI covers cameras and canvases alike.
    PaintGui(st.screen, &raster);
    st.screen.MakeOpaque();
    stats.width = st.screen.width();
    stats.height = st.screen.height();
  }
  stats.triangles = raster.triangles;
  stats.pixels = raster.pixels;
  // Stored once the paint is complete; a texture-only paint does not fill in width and height.
  st.stats = stats;
  ++st.paints;
}

std::shared_ptr<render::Texture2D> ScreenTexture() {
  const Surface& s = State().screen;
  auto tex = std::make_shared<render::Texture2D>(s.width(), s.height());
  tex->name = "ScreenCapture";
  tex->SetPixelData(s.colour());
  return tex;
}

void EndOfFrame() {
  PictureState& st = State();
  if (!st.pending.empty()) {
    std::vector<FramePicture::CaptureDone> answers;
    // The queue is emptied before any answer runs, so a capture requested from inside an answer
    // waits for a later end of frame instead of changing the list being walked.
    answers.swap(st.pending);
    // One paint serves all waiting captures: three requests cost one paint and three textures. It
    // covers the texture cameras too, hence the return below.
    Paint(true);
    for (auto& done : answers) {
      if (!done) continue;
      try {
        done(ScreenTexture());
      } catch (const std::exception& e) {
        // A failed answer is logged and the others still get theirs.
        LogError(std::string("frame picture: a capture's answer failed: ") + e.what());
      }
    }
    return;
  }
  if (render::Camera::AnyRendersIntoTexture()) Paint(false);
}

}  // namespace

std::shared_ptr<render::Texture2D> FramePicture::CaptureScreenshotAsTexture() {
  Paint(true);
  return ScreenTexture();
}

void FramePicture::CaptureScreenAtEndOfFrame(CaptureDone done) {
  Install();
  State().pending.push_back(std::move(done));
}

const Surface& FramePicture::PaintScreen() {
  Paint(true);
  return State().screen;
}

void FramePicture::PaintTextureCameras() { Paint(false); }

bool FramePicture::WritePng(const std::string& path) {
  // Encoding comes before any file is touched, so a failure here leaves an existing picture as it
  // was.
  const std::vector<uint8_t> png = CaptureScreenshotAsTexture()->EncodeToPNG();
  if (png.empty()) {
    LogError("frame picture: the picture could not be encoded", path);
    return false;
  }
  namespace fs = std::filesystem;
  const fs::path target(path);
  fs::path temp = target;
  // The picture is written beside its target and then renamed over it, so a reader does not meet a
  // half-written file. The process id keeps two processes from sharing a temporary name.
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Forces buffered bytes out, so that a full disk shows in the stream state tested next.
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(temp, ec);
      LogError("frame picture: cannot write the picture", path);
      return false;
    }
  }
  std::error_code ec;
  // The block above has closed the stream by now, so the rename moves a finished file.
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    LogError("frame picture: cannot write the picture: " + ec.message(), path);
    return false;
  }
  return true;
}

void FramePicture::Install() {
  PictureState& st = State();
  // Repeated calls add no second hook, which would otherwise run the end-of-frame work twice.
  if (!st.hookToken.expired()) return;
  // Runtime::Reset drops hooks: the hook owns the token, so an expired token means "add again".
  auto token = std::make_shared<int>(0);
  st.hookToken = token;
  Runtime::Instance().AddFrameHook(FramePhase::EndOfFrame, [token] { EndOfFrame(); });
}

// Describes the latest paint of either kind, so an end-of-frame texture paint replaces the numbers
// of a screen paint.
FramePicture::Stats FramePicture::lastStats() { return State().stats; }
uint64_t FramePicture::paintCount() { return State().paints; }

}  // namespace engine::picture
