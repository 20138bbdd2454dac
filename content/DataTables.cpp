#include "content/DataTables.h"

#include <zlib.h>

namespace VelGame {

int AnimatorStateHash(const std::string& name) {
  uLong c = crc32(0L, Z_NULL, 0);
  c = crc32(c, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size()));
  return static_cast<int>(static_cast<uint32_t>(c));
}

}  // namespace VelGame
