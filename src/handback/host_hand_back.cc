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
// The chain file while it is written, beside it.
constexpr char kNewChainFileName[] = "pl.$$$";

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
  // The lines go to a new file of the program's own, which takes the chain
  // file's place once it holds them all: nothing is written through a link
  // put under either name, and the host never finds half a chain file.
  const std::string chainFile = hostDirectory + "\\pl.chn";
  const std::string newChainFile = hostDirectory + "\\" + kNewChainFileName;
  const bool opened = steps.run(
      [&] { channels.openPrivateChannel(newChainFile, kChainChannel); });
  bool written = opened;
  for (int line = 0; line < kChainLineCount; ++line) {
    steps.run([&] { channels.readLine(kInChannel, copyLine); });
    written = steps.run([&] { channels.writeLine(kChainChannel, copyLine); }) &&
              written;
  }
  steps.run([&] { channels.closeChannels({kInChannel}); });
  written =
      steps.run([&] { channels.closeChannels({kChainChannel}); }) && written;
  if (written) {
    steps.run([&] { channels.replaceFile(newChainFile, chainFile); });
  } else if (opened) {
    steps.run([&] { channels.deleteFiles(newChainFile); });
  }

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
