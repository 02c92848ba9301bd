/*
 * Turns the pieces that the unfolding rule gives back into whole lines. Each step stores the line
 * fed and tells the rule its shape; linesOf then adds the pieces to the pending line, which is
 * given out when a line end piece arrives. The pass methods set the pending line directly, for
 * lines whose outcome is already known.
 */
#include "mail/header_unfolder.h"

#include "mail/line_shape.h"

namespace grpsift {

HeaderUnfolder::Output HeaderUnfolder::currentLine(std::string_view line) {
  fed_ = line;
  return linesOf(rule_.currentLine(shapeOf(line)));
}

HeaderUnfolder::Output HeaderUnfolder::endTest(bool atEnd) {
  // No line is fed here, so the rule's ranges are still offsets into the line fed last.
  return linesOf(rule_.endTest(atEnd));
}

HeaderUnfolder::Output HeaderUnfolder::lookAheadLine(std::string_view line) {
  fed_ = line;
  return linesOf(rule_.lookAheadLine(shapeOf(line)));
}

HeaderUnfolder::Output HeaderUnfolder::passLookAheadLine(
    std::string_view line) {
  Output output;
  output.lines[output.count++] = pending_;
  fed_ = line;
  pending_ = line;
  pendingStarted_ = true;
  // A later join must copy this line into a text, not append to the one just given back.
  pendingIsOwn_ = false;
  return output;
}

void HeaderUnfolder::passHeaderLine(std::string_view line,
                                    const LineShape& shape) {
  // As the end test's range of it: the line begins the pending one.
  fed_ = line;
  pending_ = line;
  pendingStarted_ = true;
  pendingIsOwn_ = false;
  rule_.passedHeaderLine(shape);
}

HeaderUnfolder::Output HeaderUnfolder::passEmptyLine(std::string_view line) {
  // As the rule's two line ends: the current line, then the empty one.
  Output output;
  output.lines[output.count++] = pending_;
  output.lines[output.count++] = {};
  fed_ = line;
  pending_ = {};
  pendingStarted_ = false;
  pendingIsOwn_ = false;
  rule_.passedEmptyLine();
  return output;
}

HeaderUnfolder::Output HeaderUnfolder::endOfInput() {
  return linesOf(rule_.endOfInput());
}

HeaderUnfolder::Output HeaderUnfolder::linesOf(
    const UnfoldingRule::Output& pieces) {
  Output output;
  auto append = [&](std::string_view bytes, bool ofTheLineFed) {
    if (!pendingStarted_ && ofTheLineFed) {
      pending_ = bytes;
      pendingStarted_ = true;
      return;
    }
    if (!pendingIsOwn_) {
      // The other text than the one given back last, which may still be
      // being written.
      text_ ^= 1;
      // With nothing pending, as before a rewritten "CC:", this empties the text of its earlier
      // line. With "A: x" pending, the pieces " " and "y" then make "A: x y".
      texts_[text_].assign(pending_);
      pendingIsOwn_ = true;
      pendingStarted_ = true;
    }
    texts_[text_].append(bytes);
    // Appending may move the string's bytes and changes its length, so the view is taken anew.
    pending_ = texts_[text_];
  };
  for (std::size_t i = 0; i < pieces.count; ++i) {
    const UnfoldingRule::Piece& piece = pieces.pieces[i];
    switch (piece.kind) {
      case UnfoldingRule::Piece::Kind::Range:
        append(fed_.substr(piece.from, piece.to - piece.from), true);
        break;
      case UnfoldingRule::Piece::Kind::Text:
        append(piece.text, false);
        break;
      case UnfoldingRule::Piece::Kind::LineEnd:
        output.lines[output.count++] = pending_;
        pending_ = {};
        pendingStarted_ = false;
        pendingIsOwn_ = false;
        break;
    }
  }
  return output;
}

}  // namespace grpsift
