#include "platform/null_terminal.h"

#include "gtest/gtest.h"

namespace grpsift::platform {
namespace {

// What the console of a program that touches nothing relies on: a key wait
// ends at once, and nothing counts as shown or as a user at the keyboard.
TEST(NullTerminalTest, EndsKeyWaitsAndShowsNothing) {
  NullTerminal terminal;
  terminal.screen().print("drawn");
  terminal.setStreaming(true);
  terminal.streamText("text");
  terminal.present();
  EXPECT_EQ(terminal.pollKey(), "\r");
  EXPECT_EQ(terminal.pollKey(), "\r");
  EXPECT_FALSE(terminal.interactive());
  EXPECT_FALSE(terminal.showsScreen());
  EXPECT_FALSE(terminal.frameDue());
  EXPECT_EQ(terminal.screen().rowText(1).substr(0, 5), "drawn");
}

}  // namespace
}  // namespace grpsift::platform
