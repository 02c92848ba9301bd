#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <vector>

#include "platform/posix_directory.h"

namespace grpsift::platform {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bytes above 0x7F are compared exactly: their case depends on a code page
// that this system's names need not share.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool hasDrive(std::string_view name) {
  return name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':';
}

// The spelling under which `component` exists in `directory`, if it does.
std::optional<std::string> findEntry(const std::string& directory,
                                     std::string_view component,
                                     bool keepAccessTimes) {
  std::string exact = directory;
  if (!exact.empty() && exact.back() != '/') exact += '/';
  exact += component;
  struct stat status;
  if (::lstat(exact.c_str(), &status) == 0) return std::string(component);

  // Only a missing exact spelling pays for reading the directory.
  DIR* dir = openDirectoryListing(directory, keepAccessTimes);
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view entryName(entry->d_name);
    if (entryName == "." || entryName == "..") continue;
    if (!equalsIgnoringCase(entryName, component)) continue;
    if (!best || entryName < *best) best = std::string(entryName);
  }
  ::closedir(dir);
  return best;
}

bool isDirectory(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void noteRegularFile(const struct stat& status, ResolvedName& result) {
  if (!S_ISREG(status.st_mode)) return;
  result.regularFile = true;
  result.id = {static_cast<std::uint64_t>(status.st_dev),
               static_cast<std::uint64_t>(status.st_ino)};
  result.size = static_cast<std::int64_t>(status.st_size);
}

// A name cut into its components, and whether it starts at the root.
struct Components {
  bool absolute = false;
  std::vector<std::string_view> parts;
};

Components componentsOf(std::string_view name) {
  Components result;
  if (hasDrive(name)) {
    result.absolute = true;
    name.remove_prefix(2);
  } else if (!name.empty() && isSeparator(name[0])) {
    result.absolute = true;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || isSeparator(name[i])) {
      if (i > start) result.parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return result;
}

// The components as spelled, joined.
std::string spelledPath(const Components& name) {
  std::string path = name.absolute ? "/" : "";
  for (std::size_t i = 0; i < name.parts.size(); ++i) {
    if (i > 0) path += '/';
    path += name.parts[i];
  }
  return path;
}

// Each component with the spelling found in its directory. `*listable`:
// every directory on the way exists, so its entries could be matched; once
// a component is missing, the rest keep their spelling.
std::string matchedPath(const Components& name, bool keepAccessTimes,
                        bool* listable) {
  std::string path(name.absolute ? 1 : 0, '/');
  *listable = true;
  for (std::size_t i = 0; i < name.parts.size(); ++i) {
    const std::string_view component = name.parts[i];
    std::optional<std::string> entry;
    if (*listable && component != "." && component != "..") {
      entry = findEntry(path.empty() ? "." : path, component, keepAccessTimes);
    }
    if (!path.empty() && path.back() != '/') path += '/';
    path += entry ? std::string_view(*entry) : component;
    if (i + 1 < name.parts.size()) {
      *listable = *listable && isDirectory(path);
    }
  }
  return path;
}

}  // namespace

ResolvedName resolveDosName(std::string_view name, bool keepAccessTimes) {
  const Components components = componentsOf(name);
  ResolvedName result;
  if (components.parts.empty()) {
    result.path.assign(1, components.absolute ? '/' : '.');
    result.found = true;
    return result;
  }

  // The name as spelled. When it exists, every component on the way exists
  // exactly as spelled, so the exact matches win all the way and the search
  // would give this very path: one lstat decides, and only a miss pays for
  // reading directories. Every file the passes open a thousand times
  // ("grpsift.wrk", the group files) is found here.
  result.path = spelledPath(components);
  struct stat status;
  if (::lstat(result.path.c_str(), &status) == 0) {
    result.found = true;
    noteRegularFile(status, result);
    return result;
  }

  bool listable = true;
  result.path = matchedPath(components, keepAccessTimes, &listable);
  result.pathFound = listable;
  result.found = listable && ::lstat(result.path.c_str(), &status) == 0;
  if (result.found) noteRegularFile(status, result);
  return result;
}

DosNameParts splitDosName(std::string_view name) {
  std::size_t cut = hasDrive(name) ? 2 : 0;
  for (std::size_t i = cut; i < name.size(); ++i) {
    if (isSeparator(name[i])) cut = i + 1;
  }
  return {name.substr(0, cut), name.substr(cut)};
}

namespace {

// The device of a bare DOS device name, as the user spelled it.
std::optional<DosDevice> deviceNamed(std::string_view base,
                                     const PortMap& ports) {
  if (equalsIgnoringCase(base, "NUL")) return DosDevice{false, "/dev/null"};
  if (equalsIgnoringCase(base, "CON")) return DosDevice{true, ""};
  if (equalsIgnoringCase(base, "PRN")) return DosDevice{false, ports.lpt1};
  if (equalsIgnoringCase(base, "AUX")) return DosDevice{false, ports.com1};
  const std::array<std::pair<std::string_view, std::string>, 7> numbered = {{
      {"COM1", ports.com1},
      {"COM2", ports.com2},
      {"COM3", "/dev/ttyS2"},
      {"COM4", "/dev/ttyS3"},
      {"LPT1", ports.lpt1},
      {"LPT2", ports.lpt2},
      {"LPT3", ports.lpt3},
  }};
  for (const auto& [device, path] : numbered) {
    if (equalsIgnoringCase(base, device)) return DosDevice{false, path};
  }
  return std::nullopt;
}

}  // namespace

std::optional<DosDevice> dosDevice(std::string_view name,
                                   const PortMap& ports) {
  std::string_view base = splitDosName(name).last;
  if (!base.empty() && base.back() == ':') base.remove_suffix(1);
  return deviceNamed(base, ports);
}

std::string_view dosDeviceBeforeExtension(std::string_view name) {
  const std::string_view last = splitDosName(name).last;
  const std::size_t dot = last.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view base = last.substr(0, dot);
  return deviceNamed(base, PortMap{}) ? base : std::string_view{};
}

bool hasDosWildcard(std::string_view component) {
  return component.find_first_of("*?") != std::string_view::npos;
}

namespace {

bool matchesGlob(std::string_view pattern, std::string_view name) {
  // Greedy matching with one backtrack point: the last "*" seen.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' ||
                lowerAscii(pattern[p]) == lowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

// As on DOS, a name without an extension also matches "NAME.*" and "*.*".
bool matchesDosWildcard(std::string_view pattern, std::string_view name) {
  if (matchesGlob(pattern, name)) return true;
  return !name.empty() && name.find('.') == std::string_view::npos &&
         matchesGlob(pattern, std::string(name) + ".");
}

}  // namespace grpsift::platform
