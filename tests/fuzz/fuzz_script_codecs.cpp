// The script byte codecs over outside bytes: ByteBuffer's readers, the cursor readers
// (BinarySerializer, SerializerHelper) and the block cipher's decipher (the LZW decoder has
// its own target: a stream without its end code fills the whole output area, so its runs are
// slower). The first byte picks the codec; readers run an input-chosen sequence of reads.
#include "FuzzInput.h"
#include "net/codec/BinarySerializer.h"
#include "net/codec/ByteBuffer.h"
#include "net/codec/DES.h"
#include "net/codec/SerializerHelper.h"

using namespace VelHelper;

namespace {

void ByteBufferReads(fuzz::Input& ops, std::vector<uint8_t> bytes) {
  ByteBuffer b(std::move(bytes));
  for (int i = 0; i < 32 && ops.Left() > 0; ++i) {
    try {
      switch (ops.Byte() % 10) {
        case 0: (void)b.ReadByte(); break;
        case 1: (void)b.ReadShort(); break;
        case 2: (void)b.ReadInt(); break;
        case 3: (void)b.ReadUInt(); break;
        case 4: (void)b.ReadLong(); break;
        case 5: (void)b.ReadFloat(); break;
        case 6: (void)b.ReadDouble(); break;
        case 7: (void)b.ReadString(); break;
        case 8: (void)b.ReadBytes(); break;
        default: (void)b.ReadBuffer(); break;
      }
    } catch (const CodecError&) {
      // A read past the end raises for the script; later reads go on from where it stood.
    }
  }
}

void CursorReads(fuzz::Input& ops, const std::vector<uint8_t>& bytes) {
  const int32_t index = int32_t(ops.U32() % (bytes.size() + 4)) - 2;
  try {
    BinarySerializer s(bytes, index);
    for (int i = 0; i < 32 && ops.Left() > 0; ++i) {
      try {
        switch (ops.Byte() % 11) {
          case 0: (void)s.ReadByte(); break;
          case 1: (void)s.ReadSbyte(); break;
          case 2: (void)s.ReadShort(); break;
          case 3: (void)s.ReadUshort(); break;
          case 4: (void)s.ReadInt(); break;
          case 5: (void)s.ReadUInt(); break;
          case 6: (void)s.ReadFloat(); break;
          case 7: (void)s.ReadLong(); break;
          case 8: (void)s.ReadULong(); break;
          case 9: (void)s.ReadDouble(); break;
          default: (void)s.ReadString(); break;
        }
      } catch (const CodecError&) {
      }
    }
  } catch (const CodecError&) {
    // A start index outside the buffer is refused.
  }
}

void HelperReads(fuzz::Input& ops, const std::vector<uint8_t>& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  int32_t next = int32_t(ops.U32());
  for (int i = 0; i < 16 && ops.Left() > 0; ++i) {
    const int32_t at = ops.Byte() & 1 ? next : int32_t(ops.U32());
    switch (ops.Byte() % 4) {
      case 0: (void)SerializerHelper::ReadInt(&bytes, at, next); break;
      case 1: (void)SerializerHelper::ReadString(&bytes, at, next); break;
      case 2: (void)SerializerHelper::ReadInt(text, at, next); break;
      default: (void)SerializerHelper::ReadString(text, at, next); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  fuzz::Input in(data, size);
  const uint8_t pick = in.Byte() % 6;
  switch (pick) {
    case 0: case 1: case 2: {
      // Reads from the front 64 bytes at most, bytes from the rest.
      const auto script = in.Take(std::min<size_t>(64, in.Left() / 2));
      fuzz::Input ops(script.data(), script.size());
      const auto bytes = in.RestVector();
      if (pick == 0) ByteBufferReads(ops, bytes);
      else if (pick == 1) CursorReads(ops, bytes);
      else HelperReads(ops, bytes);
      break;
    }
    case 3:
    case 4: {
      std::vector<uint8_t> bytes = in.RestVector();
      try {
        DES::DecryptDES(bytes);
      } catch (const CodecError&) {
        // Fewer than 8 bytes are refused to the script.
      }
      break;
    }
    default: {
      std::vector<uint8_t> payload;
      uint32_t key = 0;
      (void)DES::RecoverPayload(in.Rest(), payload, key);
      break;
    }
  }
  return 0;
}
