// A whole run's worth of layers on an in-memory file system, for the tests
// of the two passes: files are put and read back byte for byte, and every
// reported failure is kept as "code label".
#ifndef GRPSIFT_MAIL_MAIL_WORLD_FOR_TEST_H_
#define GRPSIFT_MAIL_MAIL_WORLD_FOR_TEST_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/group_table.h"
#include "mail/header_unfolding_pass.h"
#include "mail/mail_pass.h"
#include "mail/message_sorting_pass.h"
#include "platform/fake_platform.h"
#include "platform/fault_platform.h"
#include "screen/presentation.h"
#include "screen/run_options.h"
#include "textio/channels.h"
#include "textio/console.h"
#include "textio/failure.h"

namespace grpsift {

inline constexpr std::string_view kMissing = "<missing>";

class RecordingHandler : public FailureHandler {
 public:
  explicit RecordingHandler(const std::string& stepLabel)
      : stepLabel_(stepLabel) {}
  void handleFailure(int code) override {
    reports.push_back(std::to_string(code) + " " + stepLabel_);
    if (stopAtReport != 0 && reports.size() >= stopAtReport) {
      throw RunStopped{RunStopped::Reason::FatalStop};
    }
  }

  std::vector<std::string> reports;
  // The report that ends the run, as the trap does past its limit; 0: none.
  std::size_t stopAtReport = 0;

 private:
  const std::string& stepLabel_;
};

struct MailWorld {
  // Channels move file bytes through buffers of `bufferSize`.
  explicit MailWorld(std::size_t bufferSize = kChannelBufferSize)
      : channels(faults, console, bufferSize) {}

  void put(std::string_view name, std::string_view bytes) {
    fake.writeFile(name, bytes);
  }

  // The file's bytes, or kMissing.
  std::string read(std::string_view name) const {
    return fake.exists(name) ? fake.readFile(name) : std::string(kMissing);
  }

  void addGroup(std::string pattern, std::string destinationFile) {
    groups.groupCount += 1;
    GroupEntry& entry = groups.entries[static_cast<int>(groups.groupCount)];
    entry.pattern = std::move(pattern);
    entry.destinationFile = std::move(destinationFile);
  }

  // As the run driver does before the unfolding pass.
  void unfold() {
    steps.run([&] {
      channels.openChannel(mailDirectory + "mail.dlu", kMailInChannel,
                           ChannelMode::Input, LineRules::Mail);
    });
    steps.run([&] {
      channels.openChannel(mailDirectory + "mail.$$$", kMailOutChannel,
                           ChannelMode::Output);
    });
    runHeaderUnfoldingPass(context);
  }

  void sort() { runMessageSortingPass(context, groups, retained, moved); }

  platform::FakePlatform fake;
  platform::FaultPlatform faults{fake};
  Console console{faults, fake};
  ChannelTable channels;
  std::string stepLabel = "mail file cleanup - aft lof";
  RecordingHandler handler{stepLabel};
  Steps steps{handler};
  RunOptions options;
  Presentation presentation{console, channels, steps, options};
  std::string mailDirectory;
  MailPassContext context{channels, steps, presentation, mailDirectory,
                          stepLabel};
  GroupTable groups;
  float retained = -1;
  float moved = -1;
};

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_MAIL_WORLD_FOR_TEST_H_
