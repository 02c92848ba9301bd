// The message sorting pass on an in-memory "mail.dlu" with a group table
// read from the input, and a fault at a chosen file operation.
//
// Input: a flag byte (pass_setup.h), two bytes of fault plan (fuzz_support.h),
// then "grpsift.cfg" up to the first 0x1E byte and "mail.dlu" after it (all
// mail and no groups when there is none). The configuration file is removed
// once read, so that every file left afterwards is the pass's work.
//
// Whatever fails, no message may be lost: the "." lines across all files are
// at least those of the input (a group file on a device of the channel
// layer takes its messages out of sight, so then nothing is counted).
// Without a failure the counts add up to the messages and nothing is left
// beside "mail.dlu".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/group_table.h"
#include "fuzz_support.h"
#include "mail/mail_pass.h"
#include "mail/message_sorting_pass.h"
#include "pass_setup.h"
#include "textio/channels.h"
#include "textio/failure.h"

namespace grpsift::fuzzing {
namespace {

bool isLayerDevice(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return false;
  std::string head;
  for (char c : name.substr(0, 4)) {
    head += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (std::string_view device :
       {"CONS", "SCRN", "COM1", "COM2", "LPT1", "LPT2", "LPT3"}) {
    if (head == device) return true;
  }
  return false;
}

// The messages of the input: its "." lines, and a last one without.
std::size_t messageCount(std::string_view mail) {
  std::size_t count = 0;
  bool open = false;
  for (const std::string& line : mailLines(mail)) {
    open = line != ".";
    if (!open) ++count;
  }
  return count + (open ? 1 : 0);
}

std::size_t endsInFiles(platform::FakePlatform& fake,
                        std::string_view directory) {
  std::size_t ends = 0;
  auto found = fake.findFiles(std::string(directory) + "*");
  if (!found.ok()) return 0;
  for (const std::string& name : found.value) {
    ends += messageEnds(fake.readFile(name));
  }
  return ends;
}

}  // namespace
}  // namespace grpsift::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace grpsift;
  using namespace grpsift::fuzzing;
  ByteSource input(data, size);
  Rig rig(/*failureLimit=*/1000);
  PassSetup setup(rig, input.next());
  const std::uint8_t plan[2] = {input.next(), input.next()};
  const std::string_view rest = input.rest();
  const std::size_t split = rest.find('\x1e');
  const std::string_view config = split == std::string_view::npos
                                      ? std::string_view()
                                      : rest.substr(0, split);
  const std::string mail(
      split == std::string_view::npos ? rest : rest.substr(split + 1));
  if (mail.empty()) return 0;

  GroupTable groups;
  rig.fake.writeFile("grpsift.cfg", config);
  try {
    readGroupTable(groups, rig.channels, rig.steps);
  } catch (const RunStopped&) {
    return 0;  // a count that only fails: the run would end here
  }
  rig.fake.deleteFile("grpsift.cfg");
  bool outOfSight = false;
  for (int slot = 1; slot < GroupTable::kSlots && slot <= groups.groupCount;
       ++slot) {
    if (isLayerDevice(groups.entries[slot].destinationFile)) outOfSight = true;
  }
  rig.fake.writeFile(setup.mailFile(), mail);
  rig.handler.count = 0;
  rig.handler.codes.clear();
  ByteSource planBytes(plan, 2);
  planFault(rig, planBytes);

  MailPassContext context{rig.channels, rig.steps, rig.presentation,
                          setup.mailDirectory, setup.stepLabel};
  float retained = -1;
  float moved = -1;
  bool stopped = false;
  try {
    runMessageSortingPass(context, groups, retained, moved);
  } catch (const RunStopped&) {
    stopped = true;
  }
  rig.fault.clearFaults();

  const std::size_t inputEnds = messageEnds(mail);
  if (!outOfSight) {
    std::size_t ends = endsInFiles(rig.fake, "");
    if (!setup.mailDirectory.empty()) {
      ends += endsInFiles(rig.fake, setup.mailDirectory);
    }
    require(ends >= inputEnds, "no message is lost");
  }
  if (!stopped && rig.handler.count == 0) {
    require(rig.fake.exists(setup.mailFile()) &&
                !rig.fake.exists(setup.newMailFile()),
            "the retained mail replaces mail.dlu");
    require(!rig.fake.exists("grpsift.wrk"), "the work file is deleted");
    require(rig.fake.openFileCount() == 0, "the pass closes every channel");
    require(
        retained >= 0 && moved >= 0 &&
            static_cast<std::size_t>(retained + moved) == messageCount(mail),
        "every message is counted once");
  }
  return 0;
}
