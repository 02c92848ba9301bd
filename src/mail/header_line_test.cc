#include "mail/header_line.h"

#include <gtest/gtest.h>

#include <string>

namespace grpsift {
namespace {

struct HeaderCase {
  std::string line;
  bool header;
  std::string after;  // the caller's variable after the test
};

TEST(IsHeaderLineTest, JudgesAndRewritesEachCase) {
  const HeaderCase cases[] = {
      {"", false, ""},
      {"+O", false, "+O"},
      {"+OK", true, "+OK"},
      {"+OK 1234 octets follow", true, "+OK 1234 octets follow"},
      {"+OKAY no colon", true, "+OKAY no colon"},
      {"+ok message follows", false, "+ok message follows"},
      {"+ok:x", true, "+ok:x"},
      {":", true, ":"},
      {":leading colon", true, ":leading colon"},
      {"Subject: hello", true, "Subject: hello"},
      {"X Mailer: y", false, "X Mailer: y"},
      {"Date x: a:b", false, "Date x: a:b"},
      {" Subject: indented", false, " Subject: indented"},
      {"no colon at all", false, "no colon at all"},
      {"\tTo:x", true, "\tTo:x"},
      {"\tTo :x", false, "\tTo :x"},
      {"a\tb: tab is no blank", true, "a\tb: tab is no blank"},
      {"http://example.org/ a", true, "http://example.org/ a"},
      {"Phone:555-1234", true, "Phone:555-1234"},
      {"Cc: bob", true, "CC: bob"},
      {"Cc:", true, "CC:"},
      {"Cc", false, "Cc"},
      {"CC: bob", true, "CC: bob"},
      {"cc: bob", true, "cc: bob"},
      {"cC: bob", true, "cC: bob"},
      {"Cc : bob", false, "Cc : bob"},
      {std::string("a\0b:c", 5), true, std::string("a\0b:c", 5)},
      {"word:", true, "word:"},
      {"two words:", false, "two words:"},
      {".", false, "."},
  };
  for (const HeaderCase& c : cases) {
    std::string line = c.line;
    EXPECT_EQ(isHeaderLine(line), c.header) << '"' << c.line << '"';
    EXPECT_EQ(line, c.after) << '"' << c.line << '"';
    // The same judgement on the line as it stands, without the rewrite.
    EXPECT_EQ(isHeaderText(c.line), c.header) << '"' << c.line << '"';
    EXPECT_EQ(needsCcRewrite(c.line), c.after != c.line)
        << '"' << c.line << '"';
  }
}

}  // namespace
}  // namespace grpsift
