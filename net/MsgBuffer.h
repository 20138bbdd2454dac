// Bodies of the server connections: the header in front of every script payload (9-byte form,
// or 17-byte form with the CRC fields), a received body (MsgInfo), its split for the scripts
// (PBMsg) and the connection events (EventInfo).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace VelGame {

class MsgBuffer {
 public:
  // 9 (crc false) or 17 (crc true) + n bytes: cmd at 0, param at 1, then the sequence number
  // (and with crc the crc32 and crclen fields) as 0, msgType at 6 or 14, the low 16 bits of n
  // at 7..8 or 15..16, the payload from 9 or 17. The connection writes the zeroed fields.
  static std::vector<uint8_t> GetBytes(uint8_t cmd, uint8_t param, uint8_t msgType,
                                       std::span<const uint8_t> payload, bool crc);
};

// One received body (with its frame padding). It shares the bytes it reads: the receive block
// it was cut from (no copy), or a buffer of its own.
struct MsgInfo {
  MsgInfo() = default;
  explicit MsgInfo(std::vector<uint8_t> b) {
    auto own = std::make_shared<const std::vector<uint8_t>>(std::move(b));
    Bind(*own);
    owner_ = std::move(own);
  }
  MsgInfo(const uint8_t* data, size_t n) : MsgInfo(std::vector<uint8_t>(data, data + n)) {}
  MsgInfo(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes) : owner_(std::move(owner)) {
    Bind(bytes);
  }

  uint8_t Cmd = 0;
  uint8_t Param = 0;
  std::span<const uint8_t> body;  // read-only view of the bytes; valid while this message is

 private:
  std::shared_ptr<const void> owner_;

  void Bind(std::span<const uint8_t> bytes) {
    body = bytes;
    if (body.size() >= 2) {
      Cmd = body[0];
      Param = body[1];
    }
  }
};

// A received body split for the scripts; received bodies are always read in the 9-byte form.
struct PBMsg {
  uint8_t Cmd = 0;
  uint8_t Param = 0;
  uint8_t MsgType = 0;
  std::optional<std::vector<uint8_t>> buffer;  // absent when the body carries no payload
  // True when the payload length ran past the body (the caller logs
  // "protobuff 解析失败：{0},{1},{2}" with cmd, param and msgType).
  bool lengthError = false;

  static PBMsg Split(std::span<const uint8_t> body);
};

// A connection event for the main thread: the function of module Network to call, and its int.
struct EventInfo {
  EventInfo() = default;
  EventInfo(std::string name, int32_t data) : Name(std::move(name)), Data(data) {}
  std::string Name;
  int32_t Data = 0;
};

}  // namespace VelGame
