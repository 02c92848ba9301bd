// The command tail and the options read from it, the talk channel opened on
// the in-memory platform.
//
// The input, split at its 0 bytes, is the argument list. The tail, the five
// flags, the report place and the mail directory are checked against the
// rules written out plainly; a talk channel on a plain file name hears the
// spoken line written to it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/options.h"
#include "driver/run_state.h"
#include "fuzz_support.h"
#include "textio/channels.h"
#include "textio/failure.h"

namespace grpsift::fuzzing {
namespace {

std::string referenceTail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  tail = tail.substr(0, tail.find('\r'));
  tail.erase(0, tail.find_first_not_of(' ') == std::string::npos
                    ? tail.size()
                    : tail.find_first_not_of(' '));
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return tail;
}

bool has(std::string_view tail, std::string_view text) {
  return tail.find(text) != std::string_view::npos;
}

// The talk channel's name when it is a plain file name of the current
// directory; empty otherwise.
std::string plainTalkFile(std::string_view tail) {
  if (has(tail, "TALK[")) return {};
  const std::size_t brace = tail.find("TALK{");
  if (brace == std::string_view::npos) return {};
  const std::string_view rest = tail.substr(brace + 5);
  const std::size_t end = rest.find('}');
  if (end == std::string_view::npos || end == 0 || end > 8) return {};
  for (char c : rest.substr(0, end)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
  }
  return std::string(rest.substr(0, end));
}

}  // namespace
}  // namespace grpsift::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace grpsift;
  using namespace grpsift::fuzzing;
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  const std::string tail = commandTailFrom(arguments);
  require(tail == referenceTail(arguments), "the tail as the system gives it");

  Rig rig(/*failureLimit=*/1000);
  if (containsHelp(tail)) showHelp(rig.console, rig.steps);
  RunState state;
  state.reportRow = 22;
  state.reportColumn = 1;
  readOptions(tail, state, rig.steps, rig.presentation);
  rig.options = state.options;

  require(state.options.noReturn == has(tail, "-PL"), "-PL");
  require(state.options.debugListing == has(tail, "DEBUG"), "DEBUG");
  require(state.options.fortyColumns == has(tail, "40COL"), "40COL");
  require(state.options.talk == has(tail, "TALK"), "TALK");
  require(state.options.terse == has(tail, "TERSE"), "TERSE");
  require(state.reportRow == (has(tail, "40COL") ? 11 : 22) &&
              state.reportColumn == 1,
          "the report place");

  int directoryFailures = 0;
  std::string directory;
  if (const std::size_t dir = tail.find("DIR["); dir != std::string::npos) {
    const std::size_t close = tail.find(']', dir + 4);
    if (close == std::string::npos) {
      directoryFailures = 2;
    } else {
      directory = tail.substr(dir + 4, close - dir - 4);
      if (tail[close - 1] != '\\') directory += '\\';
    }
  }
  require(state.mailDirectory == directory, "the mail directory");
  require(rig.handler.count >= directoryFailures, "DIR[ without ] fails");
  for (int i = rig.handler.count - directoryFailures; i < rig.handler.count;
       ++i) {
    require(rig.handler.codes[i] == 5, "DIR[ without ] fails with 5");
  }
  if (!state.options.talk) {
    require(rig.handler.count == directoryFailures, "no talk, no failure");
    return 0;
  }

  const int talkFailures = rig.handler.count - directoryFailures;
  rig.presentation.speak("regular mail");
  rig.steps.run([&] { rig.channels.closeAllChannels(); });
  const std::string talkFile = plainTalkFile(tail);
  if (!talkFile.empty() && talkFailures == 0 &&
      rig.handler.count == directoryFailures) {
    require(rig.fake.readFile(talkFile) == "regular mail\r\n",
            "the talk channel hears the spoken line");
  }
  return 0;
}
