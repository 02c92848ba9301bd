/*
 * Carries both looks of the header test across pieces; a mark once found is never replaced.
 */
#include "mail/header_line.h"

namespace grpsift {

void HeaderTestInPieces::feed(std::string_view piece) {
  for (std::size_t i = 0; headLength_ < kPrefixLength && i < piece.size();
       ++i) {
    head_[headLength_++] = piece[i];
  }
  if (mark_ == FirstMark::None) mark_ = firstMarkOf(piece, piece);
}

}  // namespace grpsift
