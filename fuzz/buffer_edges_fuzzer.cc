// Both passes over the same mail and groups, once through the program's
// buffers and once through tiny ones with held lines going to the work file
// at once: every file and every report must be the same, wherever the
// buffers' edges cut a line, a line end or a message's "." line.
//
// Input: a byte for the tiny buffers' size (3 to 18) and the work file's
// bound in memory (0 to 240 bytes), then the mail file. The groups are
// fixed; two of them share a file, one names the work file.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/group_table.h"
#include "fuzz_support.h"
#include "mail/header_unfolding_pass.h"
#include "mail/mail_pass.h"
#include "mail/message_sorting_pass.h"
#include "platform/fake_platform.h"
#include "screen/presentation.h"
#include "screen/run_options.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift::fuzzing {
namespace {

const char* const kGroups[][2] = {
    {"list", "list.grp"},    {"CC: a", "a.grp"},     {"b:", "shared.grp"},
    {"+OK 9", "shared.grp"}, {"wrk", "grpsift.wrk"}, {"", "rest.grp"},
};

struct Outcome {
  std::map<std::string, std::string> files;
  std::vector<int> reports;
};

Outcome sortThrough(std::string_view mail, std::size_t bufferSize,
                    std::size_t workBound) {
  platform::FakePlatform fake;
  fake.setEndOfKeys(true);
  fake.writeFile("mail.dlu", mail);
  fake.writeFile("shared.grp", "held before\r\n\x1a");
  Console console(fake, fake);
  ChannelTable channels(fake, console, bufferSize);
  CountingHandler handler(1000);
  Steps steps(handler);
  RunOptions options;
  options.terse = true;
  Presentation presentation(console, channels, steps, options);
  GroupTable groups;
  // Two groups only when the mail says so, so that most messages stay and
  // reach the work file: the empty pattern would take them all.
  const int count = mail.size() % 2 == 0 ? 6 : 5;
  for (int i = 0; i < count; ++i) {
    groups.entries[i + 1].pattern = kGroups[i][0];
    groups.entries[i + 1].destinationFile = kGroups[i][1];
  }
  groups.groupCount = static_cast<float>(count);
  std::string label = "mail file cleanup - aft lof";
  const std::string directory;
  MailPassContext context{channels, steps, presentation, directory, label};
  context.workMemoryBound = workBound;
  steps.run([&] {
    channels.openChannel("mail.dlu", kMailInChannel, ChannelMode::Input,
                         LineRules::Mail);
  });
  steps.run([&] {
    channels.openChannel("mail.$$$", kMailOutChannel, ChannelMode::Output);
  });
  runHeaderUnfoldingPass(context);
  float retained = 0;
  float moved = 0;
  runMessageSortingPass(context, groups, retained, moved);
  Outcome outcome;
  for (const char* name : {"mail.dlu", "mail.$$$", "grpsift.wrk", "list.grp",
                           "a.grp", "shared.grp", "rest.grp"}) {
    if (fake.exists(name)) outcome.files[name] = fake.readFile(name);
  }
  outcome.reports = handler.codes;
  return outcome;
}

}  // namespace
}  // namespace grpsift::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace grpsift::fuzzing;
  if (size < 1 || size > 4096) return 0;
  const std::size_t tiny = 3 + data[0] % 16;
  const std::size_t bound = (data[0] / 16) * 16;
  const std::string_view mail(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  const Outcome program =
      sortThrough(mail, grpsift::kChannelBufferSize, std::size_t{1} << 20);
  const Outcome small = sortThrough(mail, tiny, bound);
  require(small.files == program.files, "the same files");
  require(small.reports == program.reports, "the same reports");
  return 0;
}
