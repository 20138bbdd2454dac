/*
 * Keeps playback time for a movie without decoding pictures. Prepare and Play only raise request
 * flags while nothing is prepared; Update later reads the header, reports the outcome and starts
 * any pending playback. From then on each playing update derives the frame index from the
 * accumulated time and the header's rate, so the callbacks all run inside Update.
 */
#include "engine/video/VideoPlayer.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "engine/Time.h"

namespace engine::video {

namespace {
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

std::vector<uint8_t> MovieHeader::Encode() const {
  std::vector<uint8_t> out(kMagic, kMagic + 8);
  PutU32(out, frameCount);
  PutU32(out, fpsX1000);
  return out;
}

bool MovieHeader::Decode(const uint8_t* data, size_t size, MovieHeader* out, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (!data || size < kSize) return fail("movie header too short");
  if (std::memcmp(data, kMagic, 8) != 0) return fail("not a movie file");
  MovieHeader h;
  h.frameCount = GetU32(data + 8);
  h.fpsX1000 = GetU32(data + 12);
  if (h.fpsX1000 == 0 || h.fpsX1000 > kMaxFpsX1000) return fail("bad movie frame rate");
  if (out) *out = h;
  return true;
}

void VideoPlayer::Prepare() {
  if (prepared_) return;
  prepareAsked_ = true;
  failed_ = false;
}

void VideoPlayer::Play() {
  if (!prepared_) {
    Prepare();
    playAsked_ = true;
    return;
  }
  playing_ = true;
}

void VideoPlayer::Pause() {
  playing_ = false;
  playAsked_ = false;
}

// Dropping prepared_ means the next Play goes through Prepare again and rereads the file at url.
void VideoPlayer::Stop() {
  playing_ = false;
  playAsked_ = false;
  prepared_ = false;
  prepareAsked_ = false;
  frame_ = -1;
  time_ = 0;
}

bool VideoPlayer::ReadHeader() {
  std::ifstream in(url, std::ios::binary);
  if (!in) {
    lastError_ = "cannot open movie file " + url;
    return false;
  }
  uint8_t bytes[MovieHeader::kSize] = {};
  in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  std::string error;
  if (!MovieHeader::Decode(bytes, static_cast<size_t>(in.gcount()), &header_, &error)) {
    lastError_ = error + ": " + url;
    return false;
  }
  return true;
}

void VideoPlayer::Update() {
  // The request is cleared before reading, so a failed file is tried once and reported once until
  // Prepare is called again.
  if (prepareAsked_ && !prepared_ && !failed_) {
    prepareAsked_ = false;
    if (!ReadHeader()) {
      failed_ = true;
      playAsked_ = false;
      if (errorReceived) errorReceived(this, lastError_);
      return;
    }
    prepared_ = true;
    frame_ = -1;
    time_ = 0;
    if (prepareCompleted) prepareCompleted(this);
    // Tested after the callback, so a Pause or Stop made inside prepareCompleted cancels the
    // pending start.
    if (playAsked_) {
      playAsked_ = false;
      playing_ = true;
    }
    return;  // the first frame shows on the next update
  }
  if (!playing_) return;
  // At frame -1 no time is added, so playback opens on frame 0 however long the last tick was.
  if (frame_ >= 0) time_ += Time::deltaTime();
  // A tiny allowance keeps whole frames whole after summing frame times.
  frame_ = static_cast<long long>(std::floor(time_ * header_.fpsX1000 / 1000.0 + 1e-6));
  // With 10 frames at 30000, last is 9, reached at 0.3 s; an empty movie ends on its first playing
  // update.
  const long long last = header_.frameCount == 0 ? 0 : static_cast<long long>(header_.frameCount) - 1;
  if (frame_ >= last) {
    frame_ = last;
    if (isLooping) {
      // frame_ stays on the last frame until the next update counts from zero.
      time_ = 0;
    } else {
      playing_ = false;
    }
    if (loopPointReached) loopPointReached(this);
  }
}

}  // namespace engine::video
