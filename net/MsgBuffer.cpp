/*
 * Lays out bodies for sending and takes received ones apart, with no state of its own.
 */
#include "net/MsgBuffer.h"

#include <cstring>

namespace VelGame {

std::vector<uint8_t> MsgBuffer::GetBytes(uint8_t cmd, uint8_t param, uint8_t msgType,
                                         std::span<const uint8_t> payload, bool crc) {
  const size_t head = crc ? 17 : 9;
  const size_t n = payload.size();
  std::vector<uint8_t> out(head + n, 0);
  out[0] = cmd;
  out[1] = param;
  // Counting back from the header's end serves both forms: 17 - 3 = 14, 9 - 3 = 6.
  out[head - 3] = msgType;
  out[head - 2] = uint8_t(n & 0xFF);
  out[head - 1] = uint8_t((n >> 8) & 0xFF);
  if (n > 0) std::memcpy(out.data() + head, payload.data(), n);
  return out;
}

PBMsg PBMsg::Split(std::span<const uint8_t> body) {
  PBMsg m;
  if (body.size() >= 2) {
    m.Cmd = body[0];
    m.Param = body[1];
  }
  if (body.size() > 6) m.MsgType = body[6];
  if (body.size() > 8) {
    const size_t len = size_t(body[7]) | size_t(body[8]) << 8;
    // Bytes past the stated length are padding: of 16 body bytes with length 5, only 9 to 13 are
    // copied.
    if (9 + len > body.size()) {
      m.lengthError = true;
    } else if (len > 0) {
      m.buffer.emplace(body.begin() + 9, body.begin() + 9 + long(len));
    }
  }
  return m;
}

}  // namespace VelGame
