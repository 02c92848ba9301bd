#include "textio/end_mark.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/fake_platform.h"
#include "platform/fault_platform.h"

namespace grpsift {
namespace {

using platform::Operation;
using platform::operations;

class EndMarkTest : public ::testing::Test {
 protected:
  // Where the end mark of a file of `bytes` begins, asked with `size` (the
  // file's own by default).
  platform::Result<std::int64_t> markStartOf(const std::string& bytes,
                                             std::int64_t size = -1) {
    fake_.writeFile("f", bytes);
    auto opened = faults_.openFile("f", platform::FileAccess::Read);
    EXPECT_TRUE(opened.ok());
    file_ = std::move(opened.value);
    return trailingMarkStart(
        *file_, size < 0 ? static_cast<std::int64_t>(bytes.size()) : size);
  }

  platform::FakePlatform fake_;
  platform::FaultPlatform faults_{fake_};
  std::unique_ptr<platform::File> file_;
};

TEST_F(EndMarkTest, FindsWhereTheTrailingRunBegins) {
  const std::string marks(5000, '\x1a');  // more than one read from the end
  const struct {
    const char* what;
    std::string bytes;
    std::int64_t start;
  } cases[] = {
      {"no mark", "text\r\n", 6},
      {"a mark", "text\x1a", 4},
      {"a run of marks", "text\x1a\x1a\x1a", 4},
      {"a 0x1A with data behind it is data", "te\x1axt\x1a", 5},
      {"a run longer than one read", "text" + marks, 4},
      {"data at a read's edge", std::string(4096, 'x') + marks, 4096},
      {"marks only", marks, 0},
      {"an empty file", "", 0},
  };
  for (const auto& c : cases) {
    auto start = markStartOf(c.bytes);
    ASSERT_TRUE(start.ok()) << c.what;
    EXPECT_EQ(start.value, c.start) << c.what;
  }
}

// A file that shrank since its size was taken gives the size asked with:
// nothing past the bytes there is taken for a mark.
TEST_F(EndMarkTest, AFileThatShrankKeepsTheSizeAskedWith) {
  auto start = markStartOf("text\x1a", 9);
  ASSERT_TRUE(start.ok());
  EXPECT_EQ(start.value, 9);
}

TEST_F(EndMarkTest, AFailedReadOrSeekGivesItsCode) {
  for (Operation failing : {Operation::Read, Operation::Seek}) {
    faults_.clearFaults();
    faults_.resetCounts();
    faults_.failFrom(1, platform::kDeviceIoError, operations({failing}));
    auto start = markStartOf("text\x1a");
    EXPECT_EQ(start.error, platform::kDeviceIoError);
  }
}

}  // namespace
}  // namespace grpsift
