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
#include <vector>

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

// `text` with "Cc:" at the start of each line as "CC:".
std::string withCc(std::string text) {
  for (std::size_t at = 0; at != std::string::npos;
       at = text.find("\r\n", at) == std::string::npos
                ? std::string::npos
                : text.find("\r\n", at) + 2) {
    if (text.compare(at, 3, "Cc:") == 0) text[at + 1] = 'C';
  }
  return text;
}

// Whether a file is (probably) one the pass appended messages to: any but
// the mail files, the talk file and the work file.
bool isGroupFile(std::string_view path) {
  std::string name(path.substr(path.find_last_of('\\') + 1));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name != "mail.dlu" && name != "mail.$$$" && name != "talk.txt" &&
         name != "grpsift.wrk";
}

// The files in `directory`, by their full names.
std::vector<std::string> filesIn(platform::FakePlatform& fake,
                                 std::string_view directory) {
  auto found = fake.findFiles(std::string(directory) + "*");
  return found.ok() ? found.value : std::vector<std::string>();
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
  const bool cleanUpMayFail = planFault(rig, planBytes);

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
  std::vector<std::string> files = filesIn(rig.fake, "");
  if (!setup.mailDirectory.empty()) {
    for (std::string& name : filesIn(rig.fake, setup.mailDirectory)) {
      files.push_back(std::move(name));
    }
  }
  if (!outOfSight) {
    std::size_t ends = 0;
    for (const std::string& name : files) {
      ends += messageEnds(rig.fake.readFile(name));
    }
    require(ends >= inputEnds, "no message is lost");
  }
  // A group file gets whole messages only; a message cut off by a failure
  // is taken out again, unless the clean-up itself is made to fail. The
  // input's last message may lack its ".", and is whole without it. Lines
  // sent on once a message is decided carry the header test's "CC:".
  std::string lastMessage;
  for (const std::string& line : mailLines(mail)) {
    lastMessage =
        line == "." ? std::string() : lastMessage + withCc(line) + "\r\n";
  }
  if (lastMessage.empty()) lastMessage = ".\r\n";
  if (!cleanUpMayFail) {
    for (const std::string& name : files) {
      const std::string content = withCc(rig.fake.readFile(name));
      if (!isGroupFile(name) || content.empty()) continue;
      require(content.ends_with(".\r\n") || content.ends_with(lastMessage),
              "group files hold whole messages");
    }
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
