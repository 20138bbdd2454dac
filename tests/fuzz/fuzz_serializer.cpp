// The byte serializer's reader: the first byte picks a system message class read from the
// rest, or a run of the reader's primitive reads chosen by the input (counts and lengths from
// the input, as a peer's size fields would be).
#include "FuzzInput.h"
#include "net/MySerializer.h"
#include "net/SystemMessages.h"

using VelHelper::MySerializer;

namespace {

void ReadPrimitives(fuzz::Input& in, const std::vector<uint8_t>& bytes) {
  VelHelper::SerializeReader r(std::make_shared<VelHelper::MemoryStream>(bytes));
  for (int i = 0; i < 64 && in.Left() > 0; ++i) {
    switch (in.Byte() % 16) {
      case 0: (void)r.ReadBool(); break;
      case 1: (void)r.ReadSbyte(); break;
      case 2: (void)r.ReadByte(); break;
      case 3: (void)r.ReadBytes(int32_t(in.U32())); break;
      case 4: (void)r.ReadSBytes(int32_t(in.U32())); break;
      case 5: (void)r.ReadInt16(); break;
      case 6: (void)r.ReadUInt16(); break;
      case 7: (void)r.ReadChar(); break;
      case 8: (void)r.ReadInt32(); break;
      case 9: (void)r.ReadUInt32(); break;
      case 10: (void)r.ReadFloat(); break;
      case 11: (void)r.ReadDouble(); break;
      case 12: (void)r.ReadInt64(); break;
      case 13: (void)r.ReadUInt64(); break;
      case 14: (void)MySerializer::DeserializeString(r, int32_t(in.U32())); break;
      default: (void)r.ReadString(); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  fuzz::Input in(data, size);
  const uint8_t pick = in.Byte();
  if (pick >= 8) {
    // The primitive reads take their script from the front half, their bytes from the rest.
    const auto ops = in.Take(in.Left() / 2);
    const auto bytes = in.RestVector();
    fuzz::Input script(ops.data(), ops.size());
    ReadPrimitives(script, bytes);
    return 0;
  }
  const auto body = in.Rest();
  switch (pick) {
    case 0: (void)MySerializer::Deserialize<MsgS2C>(body); break;
    case 1: (void)MySerializer::Deserialize<MsgC2S>(body); break;
    case 2: (void)MySerializer::Deserialize<GameTimeTimerUserCmd>(body); break;
    case 3: (void)MySerializer::Deserialize<stPingTimeTimerUserCmd>(body); break;
    case 4: (void)MySerializer::Deserialize<UserGameTimeTimerUserCmd>(body); break;
    case 5: (void)MySerializer::Deserialize<NullUserCmd>(body); break;
    case 6: (void)MySerializer::Deserialize<MsgS2C>(body, body.empty() ? 0 : body[0], int64_t(body.size()) - 1); break;
    default: (void)MySerializer::Deserialize<MSGC2LOGIC>(body); break;
  }
  return 0;
}
