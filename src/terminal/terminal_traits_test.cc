#include "terminal/terminal_traits.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace grpsift::terminal {
namespace {

// Sets or (for nullptr) unsets an environment variable for one test, and
// puts it back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TerminalTraitsTest, FromTermAndTheLocale) {
  struct Case {
    const char* term;
    const char* locale;
    bool addressable;
    const char* codeset;
  } cases[] = {
      {"xterm-256color", "C.UTF-8", true, "UTF-8"},
      {"dumb", "C.UTF-8", false, "UTF-8"},
      {"", "C", false, "ANSI_X3.4-1968"},
      {nullptr, "C", false, "ANSI_X3.4-1968"},
      // A locale the system does not have is judged by its name.
      {"screen", "xx_NOWHERE.UTF-8", true, "UTF-8"},
      {"screen", "xx_NOWHERE", true, "ANSI_X3.4-1968"},
  };
  for (const Case& c : cases) {
    ScopedVariable term("TERM", c.term);
    ScopedVariable all("LC_ALL", c.locale);
    const TerminalTraits traits = terminalTraitsFromEnvironment();
    EXPECT_EQ(traits.addressable, c.addressable) << c.locale;
    EXPECT_EQ(traits.codeset, c.codeset) << c.locale;
  }
}

}  // namespace
}  // namespace grpsift::terminal
