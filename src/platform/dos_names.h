// DOS-like file names on a case-sensitive POSIX file system.
//
// The program and the host reader spell names as DOS did: "\" or "/" between
// directories, an optional drive letter, any letter case. These functions turn
// such a name into a path of this system by matching each existing component
// against the entries of its directory, and name the DOS devices.
#ifndef GRPSIFT_PLATFORM_DOS_NAMES_H_
#define GRPSIFT_PLATFORM_DOS_NAMES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace grpsift::platform {

struct ResolvedName {
  // The path to hand to the system: relative names stay relative.
  std::string path;
  // The last component exists (as anything, a dangling link included).
  bool found = false;
  // Every directory on the way exists and is a directory. When false, a
  // missing file is "Path not found" rather than "File not found".
  bool pathFound = true;
  // The last component was seen to be a regular file itself (not a link);
  // then `id` and `size` are what that look found.
  bool regularFile = false;
  FileId id;
  std::int64_t size = 0;
};

// "\" and "/" both separate components; a leading drive letter and colon
// ("C:") names the root; empty components are dropped. Each component that
// exists is taken with the spelling found in its directory: an exact match
// wins, otherwise the first case-insensitive (ASCII) match in byte order. A
// component that does not exist keeps the spelling given. "." and ".." are
// kept as they are. An empty name resolves to "." (the current directory).
// With `keepAccessTimes`, the directories listed for that keep their access
// times where the system allows it (O_NOATIME).
ResolvedName resolveDosName(std::string_view name,
                            bool keepAccessTimes = false);

// A name cut before its last component: "A\B\C.TXT" gives "A\B\" and
// "C.TXT", "C:X" gives "C:" and "X", "X" gives "" and "X".
struct DosNameParts {
  std::string_view directory;
  std::string_view last;
};
DosNameParts splitDosName(std::string_view name);

// The local counterpart of a DOS device name.
struct DosDevice {
  // CON: the console, that is standard input or standard output.
  bool console = false;
  // Otherwise the device to open.
  std::string path;
};

// When the last component of `name` is a DOS device name (NUL, CON, PRN,
// AUX, COM1-COM4, LPT1-LPT3; any case; with or without a trailing ":"), in
// any directory, the device it stands for: NUL /dev/null, PRN the first
// printer port, AUX the first serial port, COMn and LPTn the ports of `ports`
// (COM3 and COM4 /dev/ttyS2 and /dev/ttyS3). A device name with an
// extension ("nul.grp", "lists\con.grp") is an ordinary file name: DOS took
// it for the device, but here it is a file someone named on purpose, and a
// message appended to it must reach that file.
std::optional<DosDevice> dosDevice(std::string_view name, const PortMap& ports);

// For a name that keeps the DOS reading of device names (the talk channel,
// where "AUX.TXT" has always meant the serial port): when the last component
// of `name` is a device name followed by an extension ("aux.txt",
// "lists\CON.GRP"), the bare device name as written ("aux", "CON"), which
// dosDevice takes for the device. Empty for every other name.
std::string_view dosDeviceBeforeExtension(std::string_view name);

// DOS wildcards, matched case-insensitively (ASCII): "*" any run of
// characters, "?" any one character; a name without an extension also
// matches "NAME.*", so "*.*" matches every name, dot or not.
bool matchesDosWildcard(std::string_view pattern, std::string_view name);

// Whether `component` holds a wildcard.
bool hasDosWildcard(std::string_view component);

}  // namespace grpsift::platform

#endif  // GRPSIFT_PLATFORM_DOS_NAMES_H_
