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

// What the terminfo database says of each type decides the cursor placing
// and the colours; a type it does not know keeps both, and NO_COLOR (when
// not empty) takes the colours away from every type.
TEST(TerminalTraitsTest, FromTerminfoAndNoColor) {
  struct Case {
    const char* term;
    bool addressable;
    bool colours;
  } cases[] = {
      {"xterm-256color", true, true},
      {"screen", true, true},
      {"tmux-256color", true, true},
      {"linux", true, true},
      {"vt100", true, false},
      {"vt220", true, false},
      {"dumb", false, true},
      {nullptr, false, true},
      // Not in the database: as every terminal was before it was asked.
      {"grpsift-no-such-terminal", true, true},
  };
  for (const Case& c : cases) {
    ScopedVariable term("TERM", c.term);
    const char* name = c.term != nullptr ? c.term : "(unset)";
    for (const char* noColour : {static_cast<const char*>(nullptr), "", "1"}) {
      ScopedVariable variable("NO_COLOR", noColour);
      const bool off = noColour != nullptr && *noColour != '\0';
      const TerminalTraits traits = terminalTraitsFromEnvironment();
      EXPECT_EQ(traits.addressable, c.addressable) << name;
      EXPECT_EQ(traits.colours, c.colours && !off)
          << name << " NO_COLOR=" << (noColour ? noColour : "(unset)");
    }
  }
}

}  // namespace
}  // namespace grpsift::terminal
