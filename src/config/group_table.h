// The groups: each pairs a pattern, looked for in the header lines of a
// message, with the file that receives the messages of that group.
#ifndef GRPSIFT_CONFIG_GROUP_TABLE_H_
#define GRPSIFT_CONFIG_GROUP_TABLE_H_

#include <array>
#include <string>
#include <string_view>

namespace grpsift {

class ChannelTable;
class Console;
class Presentation;
class Steps;
struct RunOptions;

struct GroupEntry {
  std::string pattern;
  std::string destinationFile;
};

struct GroupTable {
  // Slots 0 to 251; slot 0 holds no group, so there is room for 251.
  static constexpr int kSlots = 252;

  // As read from the first line of the file: a single-precision real, not
  // rounded. The groups in use are 1 up to the largest whole number not above.
  float groupCount = 0;
  std::array<GroupEntry, kSlots> entries;
  // The text variables of the reader, part of the run state.
  std::string countText;
  std::string lineText;
};

// The number at the start of a text, as a real ("&H", "&O" forms included);
// 0 when there is none. Blanks, tabs, CR and LF inside a decimal number are
// passed over ("1 2" is 12). A value beyond the range of a single raises
// Failure 6 ("Overflow"); one too small for a single gives 0.
float numberValue(std::string_view text);

// Fills `table` from "grpsift.cfg" in the current directory on channel 1.
// A file whose lines end in LF only (LineReader::linesEndInLfOnly), which
// would be read as one line and give a report for every group line missing,
// is reported once instead, as 54 under the label "grpsift.cfg lines end in
// LF only" (put in `*stepLabel` for that report, when given), and no group
// is read from it.
void readGroupTable(GroupTable& table, ChannelTable& channels, Steps& steps,
                    std::string* stepLabel = nullptr);

// The DEBUG listing on the screen (and the talk channel), then a key wait.
void listGroupTable(const GroupTable& table, Console& console,
                    ChannelTable& channels, Steps& steps,
                    const RunOptions& options);

}  // namespace grpsift

#endif  // GRPSIFT_CONFIG_GROUP_TABLE_H_
