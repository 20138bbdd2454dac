// The scripts' LZW decoder: a stream and the input size the script passes with it.
//
// Input: the size (u32, little-endian), then the stream.
#include <algorithm>

#include "FuzzInput.h"
#include "net/codec/LZW.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  fuzz::Input in(data, size);
  const uint32_t insize = in.U32();
  const auto entry = in.Rest();
  const auto out = VelHelper::LZW::Instance().Decoder(entry, insize);
  if (out.size() != size_t(std::max(0, VelHelper::LZW::Instance().lastCount()))) __builtin_trap();
  return 0;
}
