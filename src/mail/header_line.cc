#include "mail/header_line.h"

#include <cstring>

namespace grpsift {

bool isHeaderText(std::string_view line) {
  if (line.size() >= 3 && line[0] == '+' && line[1] == 'O' && line[2] == 'K') {
    return true;
  }
  const char* begin = line.data();
  const void* colon = std::memchr(begin, ':', line.size());
  if (colon == nullptr) return false;
  const auto prefixLength =
      static_cast<std::size_t>(static_cast<const char*>(colon) - begin);
  return std::memchr(begin, ' ', prefixLength) == nullptr;
}

}  // namespace grpsift
