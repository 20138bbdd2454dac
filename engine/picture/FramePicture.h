// The frame picture: what the screen shows, painted on the CPU into an RGBA8 image of the screen
// size (engine/Application), only when someone asks for it.
//
// A painted frame: every enabled camera in depth order paints the world into the screen or into
// its render texture (WorldPass.h), followed by the canvases it shows (screen-camera canvases
// naming it, world canvases naming it or, naming none, the main camera); then the overlay
// canvases in sorting order (InterfacePass.h); then the immediate-mode GUI's draw lists
// (GuiDrawData.h). The screen starts black and ends opaque.
//
// Who asks: a capture (now, or at the end of the current frame), a camera that renders into a
// render texture (painted at the end of every frame while one is enabled), or the client's
// --picture option. A frame that nobody asks to paint costs one check at its end.
// Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/picture/Surface.h"
#include "engine/render/Texture.h"

namespace engine::picture {

class FramePicture {
 public:
  using CaptureDone = std::function<void(std::shared_ptr<render::Texture2D>)>;

  struct Stats {
    int width = 0;            // the screen painted (0 x 0 when only render textures were)
    int height = 0;
    int cameras = 0;          // cameras painted
    int canvases = 0;         // canvases painted
    uint64_t triangles = 0;   // triangles that reached the pixel stage
    uint64_t pixels = 0;      // pixels shaded
  };

  // Paints the screen as it stands now and returns it as a texture of the screen size (rows
  // bottom-up, as textures keep them). Render textures of the cameras are painted too.
  static std::shared_ptr<render::Texture2D> CaptureScreenshotAsTexture();
  // Asks for the screen as it stands at the end of the current frame: `done` runs in that
  // frame's end-of-frame phase with the picture (each request its own texture). Asked during
  // that phase after the picture was taken, it is answered at the end of the next frame.
  static void CaptureScreenAtEndOfFrame(CaptureDone done);
  // Paints the screen now and writes it as a PNG file, through a temporary file in the same
  // folder renamed over the target. False (logged) when the file cannot be written.
  static bool WritePng(const std::string& path);

  // Paints the screen now; the picture stays valid until the next paint.
  static const Surface& PaintScreen();
  // Paints only the cameras that render into textures, with the canvases they show.
  static void PaintTextureCameras();

  // Installs the end-of-frame step that answers captures and paints the cameras that render
  // into textures. The client's start-up calls it; harmless when repeated. The engine's reset
  // drops it (a capture request installs it again).
  static void Install();

  // Counts of the last paint, and how many paints (screen or textures only) ran since start.
  static Stats lastStats();
  static uint64_t paintCount();
};

}  // namespace engine::picture
