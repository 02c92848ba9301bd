#include "handback/host_hand_back.h"

#include "platform/platform.h"
#include "textio/channels.h"
#include "textio/failure.h"

namespace grpsift {

namespace {

constexpr int kInChannel = 1;
constexpr int kChainChannel = 2;
// The chain lines the host expects.
constexpr int kChainLineCount = 2;

}  // namespace

void runHostHandBack(ChannelTable& channels, Steps& steps,
                     platform::Platform& platform, std::string& hostDirectory,
                     std::string& copyLine) {
  steps.run([&] {
    channels.openChannel("grpsift.rbo", kInChannel, ChannelMode::Input);
  });
  steps.run([&] { channels.readLine(kInChannel, hostDirectory); });
  steps.run([&] { channels.closeChannels({kInChannel}); });

  steps.run([&] {
    channels.openChannel("grpsift.chn", kInChannel, ChannelMode::Input);
  });
  // Used as read: a directory that already ends in "\" gives two in a row.
  steps.run([&] {
    channels.openChannel(hostDirectory + "\\pl.chn", kChainChannel,
                         ChannelMode::Output);
  });
  for (int line = 0; line < kChainLineCount; ++line) {
    steps.run([&] { channels.readLine(kInChannel, copyLine); });
    steps.run([&] { channels.writeLine(kChainChannel, copyLine); });
  }
  steps.run([&] { channels.closeChannels({kInChannel}); });
  steps.run([&] { channels.closeChannels({kChainChannel}); });

  steps.run([&] {
    // An empty path names no directory (the host directory could not be
    // read); the operating system would otherwise take it for the current
    // one.
    if (hostDirectory.empty()) raiseFailure(platform::kPathNotFound);
    channels.changeDirectory(hostDirectory);
  });

  // The talk channel may still be open; the host gets no channel of ours.
  steps.run([&] { channels.closeAllChannels(); });
  steps.run([&] {
    platform::ErrorCode error = platform.replaceProcess("reader.exe");
    if (error == platform::kInterrupted) {
      throw RunStopped{RunStopped::Reason::Interrupted,
                       platform.interruptSignal()};
    }
    if (error != platform::kOk) raiseFailure(error);
  });
}

}  // namespace grpsift
