/*
 * Keeps a whole DOS-like drive C: in memory, so that code written against the platform interface
 * can run without touching the real system. A map from full path to shared node is the file
 * system; names go through parseName, fromRoot and resolve to reach an entry, and the operations
 * then work on that entry or its node. Open files hold the node itself, so they outlive a rename
 * or deletion of its name. The interruptible operations ask interrupting() first and give up
 * before changing files. Further state records syncs, locks, port output, screen output and key
 * polls for tests to inspect.
 */
#include "platform/fake_platform.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <utility>

#include "platform/dos_names.h"

namespace grpsift::platform {

namespace {

// toupper is undefined for negative values other than EOF, and a plain char above 0x7F may be
// negative, hence the cast.
char upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return upper(x) == upper(y); });
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// "*" any run, "?" any one character, case-insensitively.
struct ParsedName {
  // Parsing goes on after a bad character, so components may be filled even when this is set;
  // callers check it first.
  ErrorCode error = kOk;
  char drive = 'C';
  // Set by a separator after the optional drive. "C:X" is therefore relative to the current
  // directory, and so is a bare "C:", unlike in resolveDosName, where a drive letter names the
  // root.
  bool absolute = false;
  std::vector<std::string> components;
};

// Cuts a name into drive and components without looking at any entry. Empty components and "." are
// dropped, while ".." is kept for fromRoot: "c:\a\\.\..\b" gives drive C, absolute, and "a", "..",
// "b". Wildcards are an error unless allowWildcards is set, which findFiles does for the last
// component.
ParsedName parseName(std::string_view name, bool allowWildcards) {
  ParsedName parsed;
  if (name.empty()) {
    parsed.error = kBadFileName;
    return parsed;
  }
  if (name.size() >= 2 && name[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(name[0]))) {
    parsed.drive = upper(name[0]);
    name.remove_prefix(2);
  }
  parsed.absolute = !name.empty() && isSeparator(name.front());
  std::string component;
  auto finish = [&] {
    if (!component.empty() && component != ".") {
      parsed.components.push_back(component);
    }
    component.clear();
  };
  for (char c : name) {
    if (isSeparator(c)) {
      finish();
      continue;
    }
    // Unsigned, so that bytes above 0x7F are not mistaken for control characters where char is
    // signed.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '<' || c == '>' || c == '|' || c == '"' ||
        (!allowWildcards && (c == '*' || c == '?'))) {
      parsed.error = kBadFileName;
    }
    component += c;
  }
  finish();
  return parsed;
}

// The components from the root: the current directory's first for a
// relative name, then the name's own, with ".." taking one back.
std::vector<std::string> fromRoot(const ParsedName& parsed,
                                  const std::string& current) {
  std::vector<std::string> components;
  if (!parsed.absolute) {
    // The current directory is "" for the root or starts with a backslash, so cutting begins at 1.
    // "\home\ann" gives "home" and "ann"; for "" the loop does not run.
    std::size_t start = 1;
    while (start <= current.size()) {
      std::size_t end = current.find('\\', start);
      if (end == std::string::npos) end = current.size();
      components.push_back(current.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::string& component : parsed.components) {
    if (component != "..") {
      // ".." is settled on the text alone, before any lookup, so "nope\..\x" is "x" even when
      // "nope" does not exist. At the root there is nothing to take back and ".." has no effect.
      components.push_back(component);
    } else if (!components.empty()) {
      components.pop_back();
    }
  }
  return components;
}

}  // namespace

// An open handle on a node: it shares the bytes with every other handle on that node but has its
// own position. It keeps a reference to the platform for the open-file count, interruptions and
// disk space, so the platform must outlive it.
class FakeFile : public File {
 public:
  FakeFile(FakePlatform& platform, std::shared_ptr<FakePlatform::Node> node,
           bool writable, bool atEnd = false)
      : platform_(platform),
        node_(std::move(node)),
        writable_(writable),
        atEnd_(atEnd) {
    // Both counts are taken here and given back once in close(), which the destructor also calls.
    ++platform_.openFiles_;
    if (writable_) ++node_->writers;
  }
  ~FakeFile() override { close(); }

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (platform_.interrupting()) return {0, kInterrupted};
    // A device delivers no input: its data holds what was written to it, which portOutput and
    // readFile show. At or past the end a read gives 0 bytes without an error.
    if (isDevice() || position_ >= node_->data.size()) return {0, kOk};
    std::size_t n = std::min(size, node_->data.size() - position_);
    std::copy_n(node_->data.data() + position_, n, buffer);
    position_ += n;
    return {n, kOk};
  }

  ErrorCode write(const char* data, std::size_t size) override {
    if (platform_.interrupting()) return kInterrupted;
    if (!writable_) return kPathFileAccessError;
    if (node_->writeError != kOk) return node_->writeError;
    std::string& bytes = node_->data;
    // An appending handle moves to the current end before each write, so it neither overwrites
    // bytes added through another handle nor obeys an earlier seek.
    if (atEnd_) position_ = bytes.size();
    // Devices collect all output in order, whatever the position, and are not held to the disk
    // capacity.
    if (isDevice()) {
      bytes.append(data, size);
      return kOk;
    }
    std::size_t n = size;
    std::int64_t room = platform_.room();
    if (room >= 0) {
      // Overwriting existing bytes takes no new space, so only the part past the end counts
      // against the room. With 10 bytes in the file, position 6, room 3 and 10 bytes to write, the
      // overlap is 4 and n is 7: the file grows to 13 bytes and the result is kDiskFull, with the
      // part that fitted kept.
      std::size_t overlap =
          position_ < bytes.size() ? bytes.size() - position_ : 0;
      n = std::min<std::size_t>(size, overlap + static_cast<std::size_t>(room));
    }
    if (position_ == bytes.size()) {
      bytes.append(data, n);
    } else {
      // A position past the end leaves a gap, which resize fills with zero bytes: 5 bytes,
      // position 8 and n of 2 give 10 bytes, of which 5 to 7 are zero.
      if (bytes.size() < position_ + n) bytes.resize(position_ + n);
      std::copy_n(data, n, bytes.data() + position_);
    }
    position_ += n;
    return n < size ? kDiskFull : kOk;
  }

  ErrorCode seek(std::int64_t position) override {
    if (platform_.interrupting()) return kInterrupted;
    assert(position >= 0);
    position_ = static_cast<std::size_t>(position);
    return kOk;
  }

  Result<std::int64_t> size() override {
    if (platform_.interrupting()) return {0, kInterrupted};
    // A device reports 0 although its node holds the collected output.
    return {isDevice() ? 0 : static_cast<std::int64_t>(node_->data.size()),
            kOk};
  }

  ErrorCode truncate(std::int64_t length) override {
    if (platform_.interrupting()) return kInterrupted;
    if (!writable_) return kPathFileAccessError;
    if (!isDevice()) node_->data.resize(static_cast<std::size_t>(length));
    return kOk;
  }

  ErrorCode sync() override {
    return platform_.interrupting() ? kInterrupted : kOk;
  }

  ErrorCode close() override {
    // Closing twice, or closing and then destroying, must lower the counts only once. A close is
    // never interrupted.
    if (!closed_) {
      --platform_.openFiles_;
      if (writable_) --node_->writers;
    }
    closed_ = true;
    return kOk;
  }

  Result<Writers> otherWriters() override {
    if (platform_.interrupting()) return {Writers::Unknown, kInterrupted};
    // This handle's own share is left out of the count: a writer sees others from 2 writers on, a
    // reader or a closed handle from 1 on.
    return {node_->writers > (writable_ && !closed_ ? 1 : 0) ? Writers::Some
                                                             : Writers::None};
  }

  bool isDevice() const override {
    return node_->kind == FakePlatform::Node::Kind::Device;
  }
  // The device number is the constant 1 for every node, so two ids are equal exactly when the
  // inodes are. A rename keeps the id, as the node moves with its name.
  FileId id() const override { return FileId{1, node_->inode}; }

 private:
  FakePlatform& platform_;
  std::shared_ptr<FakePlatform::Node> node_;
  bool writable_;
  bool atEnd_;
  std::size_t position_ = 0;
  bool closed_ = false;
};

// The root is the entry with the empty path; other paths begin with a backslash. Without it,
// resolving "\" would find no node.
FakePlatform::FakePlatform() { add("", Node::Kind::Directory); }

FakePlatform::~FakePlatform() = default;

std::shared_ptr<FakePlatform::Node> FakePlatform::add(const std::string& path,
                                                      Node::Kind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->inode = nextInode_++;
  // An existing entry of that path is replaced, not reused. Handles on the old node keep it alive
  // and go on working with its bytes.
  entries_[path] = node;
  return node;
}

// Gives the key for a child of a directory: the exact spelling if it exists, otherwise the first
// entry in map order that differs only in case, otherwise the spelling given. A new name thus
// keeps its own letters, while an existing one is always reached under its stored key.
std::string FakePlatform::childPath(const std::string& parent,
                                    std::string_view leaf) const {
  std::string exact = parent + "\\" + std::string(leaf);
  if (entries_.count(exact) != 0) return exact;
  std::string prefix = parent + "\\";
  for (auto it = entries_.lower_bound(prefix);
       it != entries_.end() && it->first.starts_with(prefix); ++it) {
    std::string_view rest = std::string_view(it->first).substr(prefix.size());
    // The prefix also covers deeper entries such as "\a\b\c" under "\a"; a backslash in the rest
    // tells those from direct children.
    if (rest.find('\\') == std::string_view::npos &&
        sameIgnoringCase(rest, leaf)) {
      return it->first;
    }
  }
  return exact;
}

// Turns a name into a Place. A missing last component is no error: node stays null and path is
// where it would be created, so each caller decides what absence means. A missing or non-directory
// component before it is kPathNotFound. Check error before using path or node.
FakePlatform::Place FakePlatform::resolve(std::string_view name) const {
  Place place;
  ParsedName parsed = parseName(name, false);
  // Filled in before any error return, because movable compares drives even when a name did not
  // resolve.
  place.drive = parsed.drive;
  if (parsed.error != kOk) {
    place.error = parsed.error;
    return place;
  }
  if (parsed.drive != 'C') {
    place.error = kPathNotFound;
    return place;
  }
  std::vector<std::string> components = fromRoot(parsed, current_);
  std::string path;
  for (std::size_t i = 0; i < components.size(); ++i) {
    bool last = i + 1 == components.size();
    std::string next = childPath(path, components[i]);
    auto it = entries_.find(next);
    if (!last &&
        (it == entries_.end() || it->second->kind != Node::Kind::Directory)) {
      place.error = kPathNotFound;
      return place;
    }
    if (last) {
      place.parent = path;
      place.leaf = components[i];
    }
    path = next;
  }
  place.path = path;
  auto it = entries_.find(path);
  if (it != entries_.end()) place.node = it->second;
  return place;
}

// Adds the missing directories of a name, leaving out the last component unless lastToo is set:
// "a\b\c.txt" without it makes "a" and "a\b". The name must be valid and on drive C. It serves
// test setup, which need not create parents one by one.
std::string FakePlatform::makeDirectories(std::string_view name, bool lastToo) {
  ParsedName parsed = parseName(name, false);
  assert(parsed.error == kOk && parsed.drive == 'C');
  std::vector<std::string> components = fromRoot(parsed, current_);
  std::string path;
  std::size_t count =
      components.size() - (lastToo || components.empty() ? 0 : 1);
  for (std::size_t i = 0; i < count; ++i) {
    path = childPath(path, components[i]);
    if (entries_.count(path) == 0) add(path, Node::Kind::Directory);
  }
  return path;
}

// Free bytes, or -1 for no limit, which write() tells apart from a full disk. Only files that
// still have an entry count; devices do not. The result stops at 0 when the capacity is set below
// what is already stored.
std::int64_t FakePlatform::room() const {
  if (capacity_ < 0) return -1;
  std::int64_t used = 0;
  for (const auto& [path, node] : entries_) {
    if (node->kind == Node::Kind::File) {
      used += static_cast<std::int64_t>(node->data.size());
    }
  }
  return std::max<std::int64_t>(0, capacity_ - used);
}

// Sets contents directly, past the read-only mark, the disk capacity and any write error. An
// existing node is kept, so its id stays the same and open handles see the new bytes.
void FakePlatform::writeFile(std::string_view name, std::string_view bytes) {
  makeDirectories(name, false);
  Place place = resolve(name);
  assert(place.error == kOk);
  if (!place.node) place.node = add(place.path, Node::Kind::File);
  place.node->data = std::string(bytes);
}

std::string FakePlatform::readFile(std::string_view name) const {
  // A missing file and an empty one both read as an empty string; exists() tells them apart.
  Place place = resolve(name);
  return place.node ? place.node->data : std::string();
}

bool FakePlatform::exists(std::string_view name) const {
  return resolve(name).node != nullptr;
}

void FakePlatform::makeDirectory(std::string_view name) {
  makeDirectories(name, true);
}

void FakePlatform::makeReadOnly(std::string_view name) {
  Place place = resolve(name);
  assert(place.node);
  place.node->readOnly = true;
}

void FakePlatform::makeLink(std::string_view name) {
  Place place = resolve(name);
  assert(place.node);
  place.node->link = true;
}

void FakePlatform::makeDevice(std::string_view name) {
  makeDirectories(name, false);
  Place place = resolve(name);
  assert(place.error == kOk);
  // Always a fresh node, so a device made under an existing name starts with no output.
  add(place.path, Node::Kind::Device);
}

void FakePlatform::failWrites(std::string_view name, ErrorCode code) {
  Place place = resolve(name);
  assert(place.node);
  // The error belongs to the node, so it also strikes handles already open. Setting kOk lets
  // writes through again.
  place.node->writeError = code;
}

void FakePlatform::setDiskCapacity(std::int64_t bytes) { capacity_ = bytes; }

std::string FakePlatform::currentDirectory() const {
  // The root is stored as "", which would give a bare "C:"; it is shown as "C:\".
  return "C:" + (current_.empty() ? std::string("\\") : current_);
}

int FakePlatform::openFileCount() const { return openFiles_; }

std::string FakePlatform::portOutput(Port port) const {
  const PortState& state = ports_[static_cast<int>(port)];
  return state.node ? state.node->data : std::string();
}

std::string FakePlatform::portSettings(Port port) const {
  return ports_[static_cast<int>(port)].settings;
}

bool FakePlatform::portOpened(Port port) const {
  return ports_[static_cast<int>(port)].node != nullptr;
}

// The error is met before the port gets its node, so a port that only ever failed still counts as
// not opened.
void FakePlatform::failPort(Port port, ErrorCode code) {
  ports_[static_cast<int>(port)].openError = code;
}

Result<std::unique_ptr<File>> FakePlatform::openFile(std::string_view name,
                                                     FileAccess access) {
  if (interrupting()) return {nullptr, kInterrupted};
  Place place = resolve(name);
  if (place.error != kOk) return {nullptr, place.error};
  if (access == FileAccess::CreatePrivate ||
      access == FileAccess::CreateScratch) {
    // The old entry goes (as deleting it would), and a new file takes it.
    if (place.node) {
      if (place.node->kind == Node::Kind::Directory || place.node->readOnly) {
        return {nullptr, kPathFileAccessError};
      }
      // Handles on the old file keep its node and bytes, and the new file has a different id. The
      // path is the stored one, so the old spelling of the name is kept.
      entries_.erase(place.path);
    }
    place.node = add(place.path, Node::Kind::File);
    return {std::make_unique<FakeFile>(*this, place.node, true), kOk};
  }
  bool writable = access != FileAccess::Read;
  if (!place.node) {
    // Only the two write modes create a missing file; reading and appending need one that exists.
    // An existing file is opened with its bytes intact, as nothing is truncated here.
    if (access != FileAccess::Write &&
        access != FileAccess::WriteAwaitingReader) {
      return {nullptr, kFileNotFound};
    }
    place.node = add(place.path, Node::Kind::File);
  }
  if (place.node->kind == Node::Kind::Directory ||
      (writable && place.node->readOnly)) {
    return {nullptr, kPathFileAccessError};
  }
  return {std::make_unique<FakeFile>(*this, place.node, writable,
                                     access == FileAccess::Append),
          kOk};
}

Result<std::unique_ptr<File>> FakePlatform::openPort(Port port,
                                                     std::string_view settings,
                                                     bool* crlf) {
  if (interrupting()) return {nullptr, kInterrupted};
  PortState& state = ports_[static_cast<int>(port)];
  if (state.openError != kOk) return {nullptr, state.openError};
  // The node is made at the first open and kept, so portOutput gathers the output of all later
  // opens, while the settings are those of the latest one.
  if (!state.node) {
    state.node = std::make_shared<Node>();
    state.node->kind = Node::Kind::Device;
    state.node->inode = nextInode_++;
  }
  state.settings = std::string(settings);
  *crlf = false;
  // Looks at each pair of neighbouring characters for "LF" in any case, so "9600,n,8,1,lf" sets
  // it. Writing the bound as i + 1 < size keeps an empty string from wrapping below zero.
  for (std::size_t i = 0; i + 1 < settings.size(); ++i) {
    if (sameIgnoringCase(settings.substr(i, 2), "LF")) *crlf = true;
  }
  return {std::make_unique<FakeFile>(*this, state.node, true), kOk};
}

Result<FileId> FakePlatform::fileId(std::string_view name) {
  if (interrupting()) return {{}, kInterrupted};
  Place place = resolve(name);
  if (place.error != kOk) return {{}, place.error};
  if (!place.node) return {{}, kFileNotFound};
  return {FileId{1, place.node->inode}, kOk};
}

Result<bool> FakePlatform::isLink(std::string_view name) {
  if (interrupting()) return {false, kInterrupted};
  // A name that does not resolve or does not exist is simply no link, without an error.
  Place place = resolve(name);
  return {place.error == kOk && place.node != nullptr && place.node->link, kOk};
}

ErrorCode FakePlatform::checkWrite(std::string_view name) {
  if (interrupting()) return kInterrupted;
  Place place = resolve(name);
  if (place.error != kOk) return place.error;
  // A missing file passes, since opening it for writing would create it.
  if (!place.node) return kOk;
  if (place.node->kind == Node::Kind::Directory || place.node->readOnly) {
    return kPathFileAccessError;
  }
  return kOk;
}

Result<std::vector<std::string>> FakePlatform::findFiles(
    std::string_view pattern) {
  if (interrupting()) return {{}, kInterrupted};
  std::size_t cut = pattern.find_last_of("\\/");
  std::string_view directory;
  std::string_view leaf = pattern;
  if (cut != std::string_view::npos) {
    // The separator stays with the directory: "C:\*.*" must search "C:\", the root, whereas "C:"
    // would mean the current directory. For "C:*.*" the drive alone is cut off, with just that
    // meaning.
    directory = pattern.substr(0, cut + 1);
    leaf = pattern.substr(cut + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    directory = pattern.substr(0, 2);
    leaf = pattern.substr(2);
  }
  if (leaf.empty() || parseName(leaf, true).error != kOk) {
    return {{}, kBadFileName};
  }
  std::string parent = current_;
  if (!directory.empty()) {
    // resolve allows no wildcards, so a pattern such as "a*\b.txt" fails with kBadFileName.
    Place place = resolve(directory);
    if (place.error != kOk) return {{}, place.error};
    if (!place.node || place.node->kind != Node::Kind::Directory) {
      return {{}, kPathNotFound};
    }
    parent = place.path;
  }
  std::vector<std::string> names;
  std::string prefix = parent + "\\";
  for (auto it = entries_.lower_bound(prefix);
       it != entries_.end() && it->first.starts_with(prefix); ++it) {
    std::string_view rest = std::string_view(it->first).substr(prefix.size());
    // Only files directly in the directory are listed, not devices or subdirectories. Names come
    // back in full, as "C:\dir\name", in the order of the map, and no match at all is
    // kFileNotFound.
    if (rest.find('\\') == std::string_view::npos &&
        it->second->kind == Node::Kind::File &&
        matchesDosWildcard(leaf, rest)) {
      names.push_back("C:" + it->first);
    }
  }
  if (names.empty()) return {{}, kFileNotFound};
  return {std::move(names), kOk};
}

ErrorCode FakePlatform::deletable(const Place& place) {
  if (place.error != kOk) return place.error;
  if (!place.node) return kFileNotFound;
  if (place.node->kind != Node::Kind::File || place.node->readOnly) {
    return kPathFileAccessError;
  }
  return kOk;
}

ErrorCode FakePlatform::deleteFile(std::string_view name) {
  if (interrupting()) return kInterrupted;
  Place place = resolve(name);
  if (ErrorCode error = deletable(place); error != kOk) return error;
  entries_.erase(place.path);
  return kOk;
}

ErrorCode FakePlatform::movable(const Place& source, const Place& target) {
  // Compared before the resolve errors: a target on D: has kPathNotFound of its own, which would
  // otherwise hide that the move crosses drives.
  if (source.drive != target.drive) return kRenameAcrossDisks;
  if (source.error != kOk) return source.error;
  if (!source.node) return kFileNotFound;
  return target.error;
}

ErrorCode FakePlatform::renameFile(std::string_view from, std::string_view to) {
  if (interrupting()) return kInterrupted;
  Place source = resolve(from);
  Place target = resolve(to);
  if (ErrorCode error = movable(source, target); error != kOk) return error;
  if (target.node) return kFileAlreadyExists;
  if (source.node->kind != Node::Kind::File) return kPathFileAccessError;
  // The node moves to the new key, so its id, bytes and open handles carry over.
  entries_.erase(source.path);
  entries_[target.path] = source.node;
  return kOk;
}

ErrorCode FakePlatform::checkReplace(std::string_view name) {
  if (interrupting()) return kInterrupted;
  return deletable(resolve(name));
}

ErrorCode FakePlatform::syncFiles() {
  if (interrupting()) return kInterrupted;
  ++fileSyncs_;
  return kOk;
}

ErrorCode FakePlatform::replaceFile(std::string_view from,
                                    std::string_view to) {
  if (interrupting()) return kInterrupted;
  Place source = resolve(from);
  Place target = resolve(to);
  if (ErrorCode error = movable(source, target); error != kOk) return error;
  if (source.node->kind != Node::Kind::File) return kPathFileAccessError;
  if (target.node &&
      (target.node->kind != Node::Kind::File || target.node->readOnly)) {
    // Unlike renameFile, an existing target is fine as long as it is a writable file; this is the
    // answer for the others.
    return kFileAlreadyExists;
  }
  // A replacement counts as one file sync, so tests that read the count must include it.
  ++fileSyncs_;
  // Erasing before storing also holds when both names are the same entry, as source.node keeps the
  // node alive in between. The target keeps its stored spelling but takes over the id of the
  // source.
  entries_.erase(source.path);
  entries_[target.path] = source.node;
  return kOk;
}

ErrorCode FakePlatform::syncDirectoryOf(std::string_view) {
  if (interrupting()) return kInterrupted;
  ++directorySyncs_;
  return kOk;
}

namespace {

// Holds one key in the shared set for as long as it lives. The set is shared by pointer, so a lock
// may be released after the platform is gone. Copying is barred because a second destructor would
// release the key early.
class FakeDirectoryLock final : public DirectoryLock {
 public:
  FakeDirectoryLock(std::shared_ptr<std::set<std::string>> locked,
                    std::string path)
      : locked_(std::move(locked)), path_(std::move(path)) {
    if (!path_.empty()) locked_->insert(path_);
  }
  ~FakeDirectoryLock() override {
    if (!path_.empty()) locked_->erase(path_);
  }
  FakeDirectoryLock(const FakeDirectoryLock&) = delete;
  FakeDirectoryLock& operator=(const FakeDirectoryLock&) = delete;

 private:
  std::shared_ptr<std::set<std::string>> locked_;
  std::string path_;  // empty: holds nothing
};

}  // namespace

Result<std::unique_ptr<DirectoryLock>> FakePlatform::lockDirectory(
    std::string_view name) {
  if (interrupting()) return {nullptr, kInterrupted};
  Place place = name.empty() ? resolve(".") : resolve(name);
  if (place.error != kOk || !place.node ||
      place.node->kind != Node::Kind::Directory) {
    // A directory that cannot be found does not fail the call: the caller gets a lock that holds
    // nothing.
    return {std::make_unique<FakeDirectoryLock>(locked_, ""), kOk};
  }
  // The root's key is empty; the lock needs a key that is not.
  const std::string key = "C:" + place.path;
  // resolve gives the stored spelling, so the same directory named in another letter case meets
  // the same key and is refused.
  if (locked_->count(key) != 0) return {nullptr, kPermissionDenied};
  return {std::make_unique<FakeDirectoryLock>(locked_, key), kOk};
}

Result<bool> FakePlatform::isDirectoryLocked(std::string_view name) {
  if (interrupting()) return {false, kInterrupted};
  Place place = name.empty() ? resolve(".") : resolve(name);
  if (place.error != kOk || !place.node ||
      place.node->kind != Node::Kind::Directory) {
    return {false, kOk};
  }
  return {locked_->count("C:" + place.path) != 0, kOk};
}

ErrorCode FakePlatform::changeDirectory(std::string_view path) {
  if (interrupting()) return kInterrupted;
  // resolve would call an empty name kBadFileName; here it is a path that is not found.
  if (path.empty()) return kPathNotFound;
  Place place = resolve(path);
  if (place.error != kOk) return place.error;
  if (!place.node || place.node->kind != Node::Kind::Directory) {
    return kPathNotFound;
  }
  current_ = place.path;
  return kOk;
}

ErrorCode FakePlatform::replaceProcess(std::string_view name) {
  // Recorded before the lookup, so failed attempts are listed too. On success the call returns kOk
  // to the caller instead of replacing anything.
  replaced_.emplace_back(name);
  Place place = resolve(name);
  if (place.error != kOk || !place.node ||
      place.node->kind != Node::Kind::File) {
    return kFileNotFound;
  }
  return kOk;
}

// Text and screen commands go into one string, the commands as marks in angle brackets, so a test
// can compare their order as well: "Hi", a line end and a move to row 3, column 5 give "Hi<LE><LOC
// 3,5>", or "<VAL 3,5>" for Placement::Value.
void FakePlatform::streamText(std::string_view bytes) {
  streamLog_.append(bytes);
}

void FakePlatform::streamLineEnd() { streamLog_ += "<LE>"; }

void FakePlatform::streamClear() { streamLog_ += "<CLS>"; }

void FakePlatform::streamLocate(int row, int column, Placement placement) {
  streamLog_ += placement == Placement::Value ? "<VAL " : "<LOC ";
  streamLog_ += std::to_string(row) + "," + std::to_string(column) + ">";
}

void FakePlatform::streamColour(int colour) {
  streamLog_ += "<COL " + std::to_string(colour) + ">";
}

std::string FakePlatform::pollKey() {
  ++pollCount_;
  if (!keys_.empty()) {
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    return key;
  }
  // With endOfKeys_ set, an empty queue answers every poll with a carriage return, so code waiting
  // for a key goes on; otherwise an empty string means no key.
  return endOfKeys_ ? "\r" : "";
}

void FakePlatform::flushKeys() {
  ++flushCount_;
  // Drops only the queued keys; endOfKeys_ stays as it is, so polls may still get the carriage
  // return.
  keys_.clear();
}

}  // namespace grpsift::platform
