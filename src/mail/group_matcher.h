// Which group a header line belongs to: the lowest-numbered group of the
// GroupTable whose pattern occurs in the line, found with one scan of the
// line for all patterns (Aho-Corasick), so that the cost of a line does not
// grow with the number of groups. The answer is the one of testing the
// groups one by one in table order.
//
// Most places of a line begin no pattern, and the scan passes over them
// without walking the automaton: by the bytes that begin patterns while
// there are few of them, else by a table of the pairs of bytes that the
// patterns hold at each of their first places, so that patterns that begin
// with many different bytes (addresses, names, list ids) cost about what
// patterns that begin alike do.
#ifndef GRPSIFT_MAIL_GROUP_MATCHER_H_
#define GRPSIFT_MAIL_GROUP_MATCHER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "textio/byte_scan.h"

namespace grpsift {

struct GroupTable;

class GroupMatcher {
 public:
  // Up to this many transitions (states times byte classes, 2 bytes each:
  // 1 MiB, which a table of 251 patterns of some 30 bytes stays well
  // within) the automaton is one table, a load per byte; past it (many long
  // patterns) its states keep their own edges, which costs memory in
  // proportion to the patterns only, but a walk along a state's edges and
  // failure links for each byte after a pattern's first.
  static constexpr std::size_t kDenseLimit = std::size_t{1} << 19;

  // Reads the patterns of the groups in use; the table may change or go
  // afterwards. A smaller `denseLimit` (0: never) keeps the per-state edges
  // for more patterns.
  explicit GroupMatcher(const GroupTable& groups,
                        std::size_t denseLimit = kDenseLimit);

  // The groups in use: 1 up to the largest whole number not above the
  // table's group count (0 when it is below 1).
  std::int64_t lastGroup() const { return lastGroup_; }
  // How many of them lie past the table's last slot: each has no entry, so
  // each test of one fails (and matches nothing).
  std::int64_t groupsPastTable() const { return groupsPastTable_; }

  // The lowest group number, among those in use that have an entry, whose
  // pattern occurs in `line` as a substring (byte-exact, case-sensitive; an
  // empty pattern occurs in every line); 0 when there is none.
  int firstGroupIn(std::string_view line) const {
    // Inline, for the common case of patterns that all begin with one byte
    // (list ids in "<...>"): a line without it, most header lines, is told
    // by one search, without the scan's set-up; one with it is scanned
    // from there, as the scan would skip to it.
    // Where the patterns share more than their first byte ("<list" of
    // "<list01...>", "<list02...>"), the search is for all they share: a
    // line's other "<"s (every address of a Cc: line) are passed over
    // there too. No pattern can occur before the first place the shared
    // bytes occur, so the scan from there gives the same answer; and as
    // no longer text that a pattern begins with ends behind them, the scan
    // goes on behind them at the state they lead to from the root.
    if (startCount_ == 1) {
      const std::size_t at =
          sharedPrefix_.size() == 1
              ? findByte(line, static_cast<char>(startBytes_[0]))
              : findShared(line);
      if (at == line.size()) return emptyGroup_ == kNone ? 0 : emptyGroup_;
      return firstGroupAfterShared(line.substr(at + sharedPrefix_.size()));
    }
    return firstGroupInScan(line);
  }

  // The same answer for a line given in pieces, in order: a pattern may
  // run across two pieces.
  class Scan {
   public:
    Scan() = default;

   private:
    friend class GroupMatcher;
    std::uint32_t state_ = 0;
    int found_ = 1 << 30;
  };
  void scanPiece(Scan& scan, std::string_view piece) const;
  int groupOf(const Scan& scan) const;

 private:
  using State = std::uint32_t;
  static constexpr int kNone = 1 << 30;
  // A transition whose target has a group to report.
  static constexpr State kReports = State{1} << 31;
  // The same in an entry of the table; the limit keeps its states below.
  // The table's states must lie below it.
  static constexpr std::uint16_t kEntryReports = 1 << 15;

  int firstGroupInScan(std::string_view line) const;
  // Where the shared bytes first occur in `line`, or line.size(): their
  // first byte found by memchr, the rest compared there byte by byte, as
  // a call of memcmp costs more than these few bytes.
  std::size_t findShared(std::string_view line) const {
    const std::size_t length = sharedPrefix_.size();
    if (line.size() < length) return line.size();
    const char* shared = sharedPrefix_.data();
    const char* data = line.data();
    // The last place the shared bytes may begin at.
    const char* last = data + (line.size() - length);
    for (const char* at = data; at <= last; ++at) {
      at = static_cast<const char*>(
          std::memchr(at, shared[0], static_cast<std::size_t>(last - at) + 1));
      if (at == nullptr) break;
      std::size_t same = 1;
      while (same < length && at[same] == shared[same]) ++same;
      if (same == length) return static_cast<std::size_t>(at - data);
    }
    return line.size();
  }
  // The scan of the rest of a line behind the first place the shared bytes
  // occur.
  int firstGroupAfterShared(std::string_view rest) const;
  // The steps of building the automaton, in the order the constructor
  // takes them. The groups in use counted; how many of them have a slot
  // of the table.
  std::int64_t countGroups(const GroupTable& groups);
  void preparePairs(const GroupTable& groups, std::int64_t inTable);
  void addPatterns(const GroupTable& groups, std::int64_t inTable);
  std::size_t classifyBytes();
  // The bytes that begin patterns, and whether they are few.
  void noteStartBytes();
  // The dense table or the per-state edges (kDenseLimit).
  void chooseForm(const std::vector<State>& order, std::size_t classes,
                  std::size_t denseLimit);
  State addState();
  State child(State state, unsigned char byte) const;
  void addPattern(std::string_view pattern, int group);
  void markPairs(std::string_view pattern);
  void linkFailures(std::vector<State>& order);
  void renumber(std::vector<State>& order);
  void buildTable(const std::vector<State>& order);
  void findChains(const std::vector<State>& order);
  // The bytes from `at` on that follow the chain of `state` are passed
  // over: `at` moved past them, `state` the state they lead to. Whether
  // they were the whole chain.
  bool followChain(std::string_view line, std::size_t& at, State& state) const;
  static std::size_t pairAt(const unsigned char* bytes) {
    return bytes[0] | std::size_t{bytes[1]} << 8;
  }
  bool mayBeginAt(const unsigned char* bytes, std::size_t pairs) const;
  std::size_t nextStartByte(std::string_view line, std::size_t at) const;
  std::size_t nextPlaceByPairs(std::string_view line, std::size_t at) const;
  void scanDense(std::string_view line, State& state, int& found) const;
  void scanSparse(std::string_view line, State& state, int& found) const;
  // The lowest group found along the line, from `state` on, into `found`;
  // `step` gives a state's target for a byte, with kReports set when the
  // target has a group.
  template <class Step>
  void scan(std::string_view line, State& state, int& found, Step step) const;
  // The walk's steps, inline: they are taken for nearly every byte that
  // begins a pattern. The place of the next possible start of a pattern
  // from `at` on, or line.size().
  template <bool kByPairs>
  std::size_t nextPlace(std::string_view line, std::size_t at) const;
  // Whether the byte at `at` goes on along the chain of `state` past its
  // first byte, so that the chain is compared rather than stepped.
  bool entersChain(State state, std::string_view line, std::size_t at) const;
  // The group of `state` into `found` when it is lower; whether it is the
  // lowest group any line can get, so that the scan can stop.
  bool foundLowest(State state, int& found) const;
  // Back to the skip by pairs from a state one byte deep.
  void backToSkip(State& state, std::size_t& at, std::size_t left) const;
  template <bool kByPairs, class Step>
  void walk(std::string_view line, State& state, int& found, Step step) const;

  std::int64_t lastGroup_ = 0;
  std::int64_t groupsPastTable_ = 0;
  // The first group with an empty pattern, which every line holds; kNone
  // when there is none. Later groups can never be the answer.
  int emptyGroup_ = kNone;
  // The lowest group any line can get: a scan that finds it can stop.
  int lowestGroup_ = kNone;

  // The trie of the patterns, state 0 its root. Per state: the lowest group
  // whose pattern ends here or in a suffix of it (kNone), the failure link,
  // and the edges as a list of children.
  std::vector<int> best_;
  std::vector<State> failure_;
  std::vector<State> firstChild_;
  std::vector<State> nextSibling_;
  std::vector<unsigned char> label_;
  std::array<State, 256> rootChild_{};
  // States in breadth-first order: those up to `shallow_` are the root
  // and the states one byte deep, where the scan may go back to the skip.
  State shallow_ = 0;
  // 1 for each byte that begins a pattern.
  std::array<std::uint8_t, 256> startsPattern_{};
  // Where patterns begin with more than kFewStarts bytes: for each two
  // bytes (the first plus 256 times the second), bit k when some pattern
  // holds them k bytes after its start (a byte past a pattern's end
  // standing for any), for k below kPairs. No pattern begins at a place
  // where the pairs of bytes after it lack their bits.
  static constexpr std::size_t kPairs = 8;
  std::vector<std::uint8_t> pairs_;
  // The bits that every entry holds: those past the shortest pattern's end.
  std::uint8_t everywhere_ = 0;
  // The bytes that begin a pattern, while there are this few of them;
  // startCount_ is 0 when there are more (or none).
  static constexpr int kFewStarts = 8;
  std::array<unsigned char, kFewStarts> startBytes_{};
  int startCount_ = 0;
  // The bytes that every pattern begins with (at least the first, while
  // startCount_ is 1), and the state they lead to from the root.
  std::string sharedPrefix_;
  State sharedState_ = 0;

  // Chains: a state that has one child only, whose child has one child
  // only, and so on, is walked by comparing the line with the bytes along
  // the way, not a transition at a time: the walk into a pattern after its
  // first bytes (and most patterns are a chain from a few bytes on) costs a
  // compare of sixteen bytes at a time instead of a dependent load per
  // byte. For a state on a chain, chainLength_ is how many bytes the chain
  // goes on from it (0 for other states), chainAt_ where its next byte
  // stands in chainBytes_, and chainStates_ at the same place the state
  // each byte leads to. No state inside a chain reports a group; the last
  // one may.
  std::vector<std::uint32_t> chainLength_;
  std::vector<std::uint32_t> chainAt_;
  std::vector<unsigned char> chainBytes_;
  std::vector<State> chainStates_;

  // The dense form: bytes that occur in no pattern share class 0; each
  // state has a row of `classes_` transitions. The edges above are given
  // up once it is built.
  bool dense_ = false;
  std::array<std::uint16_t, 256> classOf_{};
  std::size_t classes_ = 1;
  std::vector<std::uint16_t> table_;
};

}  // namespace grpsift

#endif  // GRPSIFT_MAIL_GROUP_MATCHER_H_
