/*
 * Checks which texts the parser accepts and refuses, then how parsed settings change a termios
 * held in memory, with no port opened. The last test applies three texts to the same mode in turn,
 * so each step starts from what the one before left. That is how it shows both that old bits are
 * cleared and that missing fields change nothing.
 */
#include "platform/serial_settings.h"

#include <gtest/gtest.h>

namespace grpsift::platform {
namespace {

TEST(SerialSettingsTest, ReadsPositionsAndNamedWords) {
  std::optional<SerialSettings> settings = parseSerialSettings("9600,N,8,1");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->speed, static_cast<speed_t>(B9600));
  EXPECT_EQ(settings->parity, 'N');
  EXPECT_EQ(settings->dataBits, 8);
  EXPECT_EQ(settings->stopBits, 1);
  EXPECT_FALSE(settings->crlf);

  // The empty third word leaves the data bits unset. The named words begin at the fifth place, so
  // they do not take one of the four positions.
  settings = parseSerialSettings(" 1200 , e ,, 2 ,rs,cs0 ,ds,LF, OP500,bin");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->speed, static_cast<speed_t>(B1200));
  EXPECT_EQ(settings->parity, 'E');
  EXPECT_FALSE(settings->dataBits);
  EXPECT_EQ(settings->stopBits, 2);
  EXPECT_TRUE(settings->crlf);

  settings = parseSerialSettings("");
  ASSERT_TRUE(settings);
  EXPECT_FALSE(settings->speed || settings->parity || settings->dataBits ||
               settings->stopBits || settings->crlf);

  // LF stands in the speed's place but is taken out before the position is looked at, so the speed
  // stays unset and the text is still valid.
  settings = parseSerialSettings("LF");
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->crlf);
  EXPECT_FALSE(settings->speed);
}

TEST(SerialSettingsTest, RejectsMalformedSettings) {
  // In "9600,N,8,1,LF,9600" the second speed is the sixth word, where only named words are
  // accepted.
  for (std::string_view text :
       {"9601", "fast", "-9600", "9600,X", "9600,M", "9600,N,9", "9600,N,4",
        "9600,N,78", "9600,N,8,3", "9600,N,8,1.5", "9600,N,8,1,ZZ",
        "9600,N,8,1,,", "9600,N,8,1,LF,9600", "9600,N,8,1,CSX"}) {
    EXPECT_FALSE(parseSerialSettings(text)) << text;
  }
}

TEST(SerialSettingsTest, AppliesRawModeAndOnlyTheFieldsGiven) {
  termios mode{};
  // The flags that raw mode must clear start out set, and CSTOPB is on so that a text without stop
  // bits can show it kept.
  mode.c_oflag = OPOST | ONLCR;
  mode.c_lflag = ICANON | ECHO | ISIG;
  mode.c_iflag = ICRNL | IXON;
  mode.c_cflag = CS8 | CSTOPB;
  ::cfsetospeed(&mode, B300);
  ::cfsetispeed(&mode, B300);

  applySerialSettings(*parseSerialSettings("19200,O,7"), mode);
  EXPECT_EQ(mode.c_oflag & OPOST, 0u);
  EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(mode.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(mode.c_cflag & CLOCAL, static_cast<tcflag_t>(CLOCAL));
  EXPECT_EQ(::cfgetospeed(&mode), static_cast<speed_t>(B19200));
  EXPECT_EQ(::cfgetispeed(&mode), static_cast<speed_t>(B19200));
  EXPECT_EQ(mode.c_cflag & (PARENB | PARODD),
            static_cast<tcflag_t>(PARENB | PARODD));
  EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  EXPECT_EQ(mode.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));  // kept

  // Going from odd to even, PARODD has to be cleared while PARENB stays set.
  applySerialSettings(*parseSerialSettings(",E,5,1"), mode);
  EXPECT_EQ(::cfgetospeed(&mode), static_cast<speed_t>(B19200));  // kept
  EXPECT_EQ(mode.c_cflag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB));
  EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS5));
  EXPECT_EQ(mode.c_cflag & CSTOPB, 0u);

  applySerialSettings(*parseSerialSettings(",N,8"), mode);
  EXPECT_EQ(mode.c_cflag & (PARENB | PARODD), 0u);
  EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

}  // namespace
}  // namespace grpsift::platform
