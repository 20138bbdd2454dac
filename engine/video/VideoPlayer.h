// A headless video player: it plays no pictures, only the timing of a movie file. The file
// starts with a 16-byte header: the magic "KMOV0001", the frame count (u32, little-endian) and
// the frame rate in frames per second times 1000 (u32, little-endian). Preparing reads the
// header at the next frame and reports prepared or an error; while playing, the current frame
// follows the scaled frame time; at the last frame playback stops and the end is reported.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Component.h"

namespace engine::video {

struct MovieHeader {
  static constexpr char kMagic[9] = "KMOV0001";
  static constexpr size_t kSize = 16;
  // Frame rates above this (1000 frames per second) are refused as malformed.
  static constexpr uint32_t kMaxFpsX1000 = 1000u * 1000u;
  uint32_t frameCount = 0;
  uint32_t fpsX1000 = 0;

  // The 16 header bytes.
  std::vector<uint8_t> Encode() const;
  // False (with `error`) when the bytes are short, the magic differs or the rate is 0 or too high.
  static bool Decode(const uint8_t* data, size_t size, MovieHeader* out, std::string* error);
};

class VideoPlayer : public Component {
 public:
  std::string url;  // a file path
  bool isLooping = false;
  bool playOnAwake = false;

  // Reported on the main thread, from this component's update.
  std::function<void(VideoPlayer*)> prepareCompleted;
  std::function<void(VideoPlayer*, const std::string& message)> errorReceived;
  std::function<void(VideoPlayer*)> loopPointReached;

  // Asks for the header to be read at the next update.
  void Prepare();
  // Starts (preparing first when needed); a failed file reports its error and does not play.
  void Play();
  void Pause();
  void Stop();

  bool isPrepared() const { return prepared_; }
  bool isPlaying() const { return playing_; }
  uint64_t frameCount() const { return header_.frameCount; }
  float frameRate() const { return header_.fpsX1000 / 1000.0f; }
  // Current frame index (-1 before the first frame is shown).
  long long frame() const { return frame_; }
  double time() const { return time_; }
  const std::string& lastError() const { return lastError_; }

  void Update() override;

 private:
  bool ReadHeader();

  MovieHeader header_;
  bool prepareAsked_ = false;
  bool prepared_ = false;
  bool playAsked_ = false;
  bool playing_ = false;
  bool failed_ = false;
  long long frame_ = -1;
  double time_ = 0;
  std::string lastError_;
};

}  // namespace engine::video
