// An item of a written line or a printed row: a text or a number.
#ifndef GRPSIFT_TEXTIO_ITEM_H_
#define GRPSIFT_TEXTIO_ITEM_H_

#include <optional>
#include <string>
#include <string_view>

#include "textio/number_text.h"

namespace grpsift {

// Refers to its text; lives only as long as the call it is passed to.
class Item {
 public:
  Item(std::string_view text) : text_(text) {}
  Item(const char* text) : text_(text) {}
  Item(const std::string& text) : text_(text) {}
  Item(Number number) : number_(number) {}

  bool isNumber() const { return number_.has_value(); }
  std::string_view text() const { return text_; }
  Number number() const { return *number_; }

 private:
  std::string_view text_;
  std::optional<Number> number_;
};

}  // namespace grpsift

#endif  // GRPSIFT_TEXTIO_ITEM_H_
