/*
 * Builds the files and the record that a stopped sorting pass leaves, changes them in one way per
 * case, and compares the warnings with the expected lines. The order matters: the record is
 * written from the files as they are before the appends, then the messages are appended, then the
 * case's change is made, and only then does recoveryWarnings look, through a read-only platform.
 */
#include "preview/recovery_warnings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/read_only_platform.h"
#include "textio/recovery_record.h"

namespace grpsift {
namespace {

using platform::FakePlatform;
using platform::FileAccess;

const std::string kMail = "+OK\r\nSubject: a\r\n\r\nbody\r\n.\r\n";
// 30 bytes, and the appended message is 31. They differ by one, so swapping the two numbers in the
// expected text would be noticed.
const std::string kOld = "+OK\r\nSubject: old\r\n\r\nkept\r\n.\r\n";
const std::string kAppended = "+OK\r\nSubject: new\r\n\r\nmoved\r\n.\r\n";

// Describes the file as it stands at the call, so it must exist already and must not yet hold what
// the pass appends. The length is set before checkBefore is handed the file.
RecordedFile recorded(FakePlatform& fake, const std::string& name,
                      bool created) {
  RecordedFile file;
  file.name = name;
  file.id = fake.fileId(name).value;
  file.length = static_cast<std::int64_t>(fake.readFile(name).size());
  file.created = created;
  auto handle = fake.openFile(name, FileAccess::Read);
  EXPECT_EQ(checkBefore(*handle.value, file), platform::kOk);
  handle.value->close();
  return file;
}

// A pass that kept old.grp (as it was) and new.grp (made by it), stopped
// after appending to both; then `change` does what happened since.
RecoveryWarnings warningsAfter(
    const std::function<void(FakePlatform&)>& change) {
  FakePlatform fake;
  fake.writeFile("mail.dlu", kMail);
  fake.writeFile("old.grp", kOld);
  // Made empty so that it has an id to record; its recorded length is 0.
  fake.writeFile("new.grp", "");
  {
    // The scope ends the writer before anything looks at the record, and no step that finishes the
    // pass is called, so grpsift.jnl stays behind.
    RecoveryRecordWriter writer(fake, recorded(fake, "mail.dlu", false));
    EXPECT_EQ(writer.add(recorded(fake, "old.grp", false)), platform::kOk);
    EXPECT_EQ(writer.add(recorded(fake, "new.grp", true)), platform::kOk);
  }
  // The old 30 bytes stay in front unchanged and the file grows to 61, as an append would leave
  // it.
  fake.writeFile("old.grp", kOld + kAppended);
  fake.writeFile("new.grp", kAppended);
  change(fake);
  platform::ReadOnlyPlatform readOnly(fake);
  return recoveryWarnings(readOnly);
}

TEST(RecoveryWarningsTest, TellWhatTheRunDoesFirstWithARecordLeftBehind) {
  const std::string kLeft =
      "grpsift.jnl is left by a run stopped while sorting";
  // The lock of a run that is still sorting, which outlives the look.
  std::unique_ptr<platform::DirectoryLock> running;
  // mail.dlu counts as replaced after it is deleted and written again, even with the same content,
  // while writing over it in place counts as changed. The text "changed" is shorter than old.grp's
  // recorded 30 bytes, so there is nothing to cut back to. A new.grp already deleted gives no line
  // of its own. With old.grp back at its recorded content as well, no group needs work and the
  // short text is expected.
  const struct {
    const char* what;
    std::function<void(FakePlatform&)> change;
    std::vector<std::string> lines;
    bool leftAlone;
  } cases[] = {
      {"as the stop left it",
       [](FakePlatform&) {},
       {kLeft + ": before it sorts, the run takes back what that run "
                "appended:",
        "  old.grp: cut back to " + std::to_string(kOld.size()) +
            " bytes, taking out the " + std::to_string(kAppended.size()) +
            " bytes that run appended",
        "  new.grp: removed, that run made it"},
       false},
      {"no record",
       [](FakePlatform& fake) { fake.deleteFile("grpsift.jnl"); },
       {},
       false},
      {"a damaged record",
       [](FakePlatform& fake) { fake.writeFile("grpsift.jnl", "junk\r\n"); },
       {"grpsift.jnl cannot be read: the run reports it, keeps it and sorts "
        "nothing; look at the group files it names, then remove it"},
       true},
      {"mail.dlu replaced",
       [](FakePlatform& fake) {
         fake.deleteFile("mail.dlu");
         fake.writeFile("mail.dlu", kMail);
       },
       {"grpsift.jnl is left by a run stopped after it sorted: the run "
        "removes it"},
       false},
      {"mail.dlu rewritten",
       [](FakePlatform& fake) { fake.writeFile("mail.dlu", kAppended); },
       {kLeft + ", but mail.dlu changed since: the run reports it, cuts "
                "nothing back and removes grpsift.jnl"},
       false},
      {"a group file changed, the other removed",
       [](FakePlatform& fake) {
         fake.writeFile("old.grp", "changed");
         fake.deleteFile("new.grp");
       },
       {kLeft + ": before it sorts, the run takes back what that run "
                "appended:",
        "  old.grp: changed since, left as it is and reported: a message may "
        "be in it twice"},
       false},
      {"the record of a run under way",
       [&](FakePlatform& fake) { running = fake.lockDirectory("").value; },
       {"grpsift.jnl is in use by a run under way, which holds the current "
        "directory's lock: nothing is cut back, and a run started meanwhile "
        "waits up to 3 seconds for it and sorts nothing while it lasts"},
       false},
      {"nothing left to cut",
       [](FakePlatform& fake) {
         fake.writeFile("old.grp", kOld);
         fake.deleteFile("new.grp");
       },
       {kLeft + ": nothing to cut back; the run removes it"},
       false},
  };
  // Each case gets its own fake inside warningsAfter, so no change carries over. Of these cases
  // only the damaged record has the mail left alone.
  for (const auto& c : cases) {
    const RecoveryWarnings warnings = warningsAfter(c.change);
    EXPECT_EQ(warnings.lines, c.lines) << c.what;
    EXPECT_EQ(warnings.mailLeftAlone, c.leftAlone) << c.what;
  }
}

}  // namespace
}  // namespace grpsift
