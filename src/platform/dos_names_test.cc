/*
 * Checks DOS name handling in two ways. The resolveDosName tests build real files in a scratch
 * directory and compare the path, found and pathFound that come back, so they need a file system
 * that tells letter cases apart. The remaining tests work on strings alone and run tables of names
 * through the splitting, device and wildcard functions. Each table row prints its name on failure,
 * since the expectations share one line.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include "platform/scratch_directory.h"

namespace grpsift::platform {
namespace {

class ResolveDosNameTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so each one gets a ScratchDirectory of its
  // own. The relative names in the tests are looked up there.
  ScratchDirectory scratch_;
};

TEST_F(ResolveDosNameTest, FindsLowerCaseDirectoriesThroughUpperCasedNames) {
  ScratchDirectory::makeDirectory("home/ann/mail");
  ScratchDirectory::write("home/ann/mail/mail.dlu", "x");

  // The mail directory as the command tail delivers it: upper-cased, with
  // a final backslash, followed by the file name.
  std::string name = upper(scratch_.path()) + "/HOME/ANN/MAIL\\" + "mail.dlu";
  // The upper-cased spelling does not exist, so the single lstat misses and each component is
  // matched against the listing of its directory.
  ResolvedName resolved = resolveDosName(name);
  EXPECT_EQ(resolved.path, scratch_.path() + "/home/ann/mail/mail.dlu");
  EXPECT_TRUE(resolved.found);
  EXPECT_TRUE(resolved.pathFound);

  // The doubled backslash makes an empty component, which is dropped. The name has no leading
  // separator, so the result stays relative.
  resolved = resolveDosName("HOME\\Ann/MAIL\\\\MAIL.DLU");
  EXPECT_EQ(resolved.path, "home/ann/mail/mail.dlu");
  EXPECT_TRUE(resolved.found);
}

TEST_F(ResolveDosNameTest, DriveLetterNamesTheRoot) {
  ScratchDirectory::makeDirectory("sub");
  ResolvedName resolved =
      resolveDosName("c:" + backslashed(upper(scratch_.path())) + "\\SUB");
  EXPECT_EQ(resolved.path, scratch_.path() + "/sub");
  EXPECT_TRUE(resolved.found);

  // A name without components never reaches the file system: "/" when it is absolute, as a drive
  // letter makes it, and "." otherwise.
  EXPECT_EQ(resolveDosName("C:").path, "/");
  EXPECT_EQ(resolveDosName("C:\\").path, "/");
  EXPECT_EQ(resolveDosName("").path, ".");
}

TEST_F(ResolveDosNameTest, NewFileKeepsTheSpellingGiven) {
  ScratchDirectory::makeDirectory("sub");
  // SUB takes the spelling on disk, while the missing last component keeps its own. Only the
  // directories before the last component decide pathFound.
  ResolvedName resolved = resolveDosName("SUB\\New File.Txt");
  EXPECT_EQ(resolved.path, "sub/New File.Txt");
  EXPECT_FALSE(resolved.found);
  EXPECT_TRUE(resolved.pathFound);
}

TEST_F(ResolveDosNameTest, ExactMatchWinsOverFirstCaseInsensitiveMatch) {
  // The three names differ only in case, so they must be three separate files for the order of
  // preference to show.
  for (const char* name : {"mail.dlu", "Mail.dlu", "MAIL.DLU"}) {
    ScratchDirectory::write(name, name);
  }
  EXPECT_EQ(resolveDosName("mail.dlu").path, "mail.dlu");
  EXPECT_EQ(resolveDosName("Mail.dlu").path, "Mail.dlu");
  // No exact match: the first in byte order ("M" before "m").
  EXPECT_EQ(resolveDosName("mAiL.DlU").path, "MAIL.DLU");
}

TEST_F(ResolveDosNameTest, MissingOrNonDirectoryOnTheWayIsPathNotFound) {
  ScratchDirectory::write("file.txt", "");
  ScratchDirectory::makeDirectory("sub");

  // Once NOPE is missing, nothing below it is looked up, so "Sub" and "x.TXT" come back as given.
  ResolvedName resolved = resolveDosName("NOPE\\Sub\\x.TXT");
  EXPECT_EQ(resolved.path, "NOPE/Sub/x.TXT");
  EXPECT_FALSE(resolved.found);
  EXPECT_FALSE(resolved.pathFound);

  // FILE.TXT still takes its spelling from the disk, but it is no directory, so the walk stops
  // matching there.
  resolved = resolveDosName("FILE.TXT\\x");
  EXPECT_EQ(resolved.path, "file.txt/x");
  EXPECT_FALSE(resolved.pathFound);

  // ".." is kept rather than folded away, and FILE.TXT is then looked up in "sub/..".
  resolved = resolveDosName("SUB\\..\\FILE.TXT");
  EXPECT_EQ(resolved.path, "sub/../file.txt");
  EXPECT_TRUE(resolved.found);
}

TEST(SplitDosNameTest, CutsBeforeTheLastComponent) {
  struct Case {
    std::string_view name, directory, last;
  };
  // A drive counts as the directory part even without a separator, and a name that ends in a
  // separator has an empty last component.
  for (const Case& c : std::initializer_list<Case>{
           {"A\\B\\C.TXT", "A\\B\\", "C.TXT"},
           {"A/B", "A/", "B"},
           {"C:X", "C:", "X"},
           {"C:\\*.*", "C:\\", "*.*"},
           {"X", "", "X"},
           {"DIR\\", "DIR\\", ""},
       }) {
    DosNameParts parts = splitDosName(c.name);
    EXPECT_EQ(parts.directory, c.directory) << c.name;
    EXPECT_EQ(parts.last, c.last) << c.name;
  }
}

TEST(DosDeviceTest, MapsDeviceNamesInTheLastComponent) {
  // Each port has a path of its own, so a mix-up of two ports shows. COM3 and COM4 are not in the
  // map, as their paths are fixed.
  PortMap ports{"/c1", "/c2", "/l1", "/l2", "/l3"};
  struct Case {
    std::string_view name;
    std::string_view path;  // "CON" for the console
  };
  for (const Case& c : std::initializer_list<Case>{
           {"NUL", "/dev/null"},
           {"NUL:", "/dev/null"},
           {"C:\\TEMP\\Nul", "/dev/null"},
           {"con", "CON"},
           {"PRN", "/l1"},
           {"aux", "/c1"},
           {"COM1", "/c1"},
           {"sub/com2", "/c2"},
           {"COM3:", "/dev/ttyS2"},
           {"COM4", "/dev/ttyS3"},
           {"LPT1", "/l1"},
           {"lpt2", "/l2"},
           {"LPT3", "/l3"},
       }) {
    std::optional<DosDevice> device = dosDevice(c.name, ports);
    ASSERT_TRUE(device) << c.name;
    if (c.path == "CON") {
      EXPECT_TRUE(device->console) << c.name;
    } else {
      EXPECT_FALSE(device->console) << c.name;
      EXPECT_EQ(device->path, c.path) << c.name;
    }
  }
  // With an extension, in any letter case and any directory, a device name
  // is a file's.
  for (std::string_view name :
       {"NULL", "CONS", "COM5", "COM", "LPT4", "LPT0", "CON\\X", "XNUL",
        "mail.dlu", "", "NUL:X", "nul.grp", "AUX.txt", "Con.Grp",
        "lists\\con.grp", "LPT3.TXT", "sub/com2.out", "NUL.", "nul.grp:"}) {
    // Only the last component counts, and only one trailing ":" is taken off it: "CON\X" is judged
    // as "X", and "nul.grp:" as "nul.grp".
    EXPECT_FALSE(dosDevice(name, ports)) << name;
  }
}

// The DOS reading that the talk channel keeps: the bare name of a device
// name with an extension, which dosDevice then takes for the device.
TEST(DosDeviceTest, FindsTheDeviceNameBeforeAnExtension) {
  struct Case {
    std::string_view name;
    std::string_view bare;
  };
  // A dot is required, though nothing need follow it: "COM2." gives "COM2", while "AUX:" has no
  // dot and gives nothing.
  for (const Case& c : std::initializer_list<Case>{
           {"aux.txt", "aux"},
           {"NUL.GRP", "NUL"},
           {"lists\\Con.grp", "Con"},
           {"C:\\DEV\\LPT1.OUT", "LPT1"},
           {"COM2.", "COM2"},
           {"NUL", ""},
           {"AUX:", ""},
           {"speech.txt", ""},
           {"null.txt", ""},
           {"nul\\x.txt", ""},
           {"", ""},
       }) {
    EXPECT_EQ(dosDeviceBeforeExtension(c.name), c.bare) << c.name;
    if (!c.bare.empty()) {
      // A default PortMap will do, because only the presence of a device is checked, not its path.
      EXPECT_TRUE(dosDevice(dosDeviceBeforeExtension(c.name), PortMap{}))
          << c.name;
    }
  }
}

TEST(DosWildcardTest, MatchesLikeDos) {
  struct Case {
    std::string_view pattern, name;
    bool matches;
  };
  // "*.*" matches "noext" because the name is tried again as "noext.". In "grp.wrk" the "?" takes
  // the dot, and the pattern's own dot then meets "w" and fails.
  for (const Case& c : std::initializer_list<Case>{
           {"*.*", "noext", true},
           {"*.*", "a.b.c", true},
           {"*", "anything.txt", true},
           {"*.TXT", "notes.txt", true},
           {"*.txt", "NOTES.TXT", true},
           {"*.txt", "notes.txt.bak", false},
           {"grp?.wrk", "GRP1.WRK", true},
           {"grp?.wrk", "grp.wrk", false},
           {"grp?.wrk", "grp12.wrk", false},
           {"a*b*c", "aXbYbZc", true},
           {"a*b*c", "aXbYcZ", false},
           {"mail.*", "MAIL.DLU", true},
           {"mail.*", "mailx.dlu", false},
           {"mail.*", "MAIL", true},
           {"?", "", false},
           {"*", "", true},
       }) {
    EXPECT_EQ(matchesDosWildcard(c.pattern, c.name), c.matches)
        << c.pattern << " " << c.name;
  }
  EXPECT_TRUE(hasDosWildcard("A?.TXT"));
  EXPECT_FALSE(hasDosWildcard("A.TXT"));
}

}  // namespace
}  // namespace grpsift::platform
