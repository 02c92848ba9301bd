// The automaton is built once per pass. Patterns of groups after the first
// empty one are left out: that group already holds every line. Each state
// knows the lowest group whose pattern ends at it or at one of its suffixes,
// so the scan keeps the lowest group seen and stops early only when no lower
// one is possible.
#include "mail/group_matcher.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "config/group_table.h"
#include "textio/byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace grpsift {

GroupMatcher::GroupMatcher(const GroupTable& groups, std::size_t denseLimit) {
  const std::int64_t inTable = countGroups(groups);
  preparePairs(groups, inTable);
  addState();  // the root
  addPatterns(groups, inTable);
  std::vector<State> order;
  linkFailures(order);
  renumber(order);
  findChains(order);
  for (const char byte : sharedPrefix_) {
    sharedState_ = child(sharedState_, static_cast<unsigned char>(byte));
  }
  const std::size_t classes = classifyBytes();
  noteStartBytes();
  chooseForm(order, classes, denseLimit);
}

std::int64_t GroupMatcher::countGroups(const GroupTable& groups) {
  if (groups.groupCount >= 1) {
    lastGroup_ = static_cast<std::int64_t>(
        std::floor(std::min(static_cast<double>(groups.groupCount), 1e15)));
  }
  const std::int64_t inTable =
      std::min<std::int64_t>(lastGroup_, GroupTable::kSlots - 1);
  groupsPastTable_ = lastGroup_ - inTable;
  if (inTable >= 1) lowestGroup_ = 1;
  return inTable;
}

// The table of pairs, where patterns begin with more than a few bytes; the
// bits of the pairs past the shortest pattern's end are set in every
// entry. Before the patterns are added: adding one marks its pairs.
void GroupMatcher::preparePairs(const GroupTable& groups,
                                std::int64_t inTable) {
  std::array<bool, 256> first{};
  int firsts = 0;
  std::size_t shortest = kPairs;
  for (int group = 1; group <= inTable; ++group) {
    const std::string& pattern = groups.entries[group].pattern;
    if (pattern.empty()) break;
    bool& seen = first[static_cast<unsigned char>(pattern[0])];
    firsts += seen ? 0 : 1;
    seen = true;
    shortest = std::min(shortest, pattern.size());
  }
  if (firsts > kFewStarts) {
    everywhere_ = static_cast<std::uint8_t>(0xff << shortest);
    pairs_.assign(std::size_t{1} << 16, everywhere_);
  }
}

// Up to the first empty pattern, whose group holds every line, so that
// the groups after it can never be the answer.
void GroupMatcher::addPatterns(const GroupTable& groups, std::int64_t inTable) {
  for (int group = 1; group <= inTable; ++group) {
    const std::string& pattern = groups.entries[group].pattern;
    if (pattern.empty()) {
      emptyGroup_ = group;
      break;
    }
    addPattern(pattern, group);
    if (group == 1) {
      sharedPrefix_ = pattern;
    } else {
      const auto differs =
          std::mismatch(sharedPrefix_.begin(), sharedPrefix_.end(),
                        pattern.begin(), pattern.end());
      sharedPrefix_.erase(differs.first, sharedPrefix_.end());
    }
  }
}

// A class for each byte that some pattern holds, in byte order, after
// class 0 of the bytes that none holds; how many classes there are.
std::size_t GroupMatcher::classifyBytes() {
  std::array<bool, 256> used{};
  for (std::size_t state = 1; state < label_.size(); ++state) {
    used[label_[state]] = true;
  }
  std::size_t classes = 1;
  for (int byte = 0; byte < 256; ++byte) {
    if (used[byte]) classOf_[byte] = static_cast<std::uint16_t>(classes++);
  }
  return classes;
}

void GroupMatcher::noteStartBytes() {
  int starts = 0;
  for (int byte = 0; byte < 256; ++byte) {
    if (rootChild_[byte] == 0) continue;
    startsPattern_[byte] = 1;
    if (starts < kFewStarts) {
      startBytes_[static_cast<std::size_t>(starts)] =
          static_cast<unsigned char>(byte);
    }
    ++starts;
  }
  startCount_ = starts <= kFewStarts ? starts : 0;
}

// The table, where it is small enough, and the edges given up; else the
// edges, in no more memory than they need.
void GroupMatcher::chooseForm(const std::vector<State>& order,
                              std::size_t classes, std::size_t denseLimit) {
  const auto states = static_cast<std::uint64_t>(best_.size());
  if (states < kEntryReports &&
      states * classes <= std::min(denseLimit, kDenseLimit)) {
    classes_ = classes;
    buildTable(order);
    dense_ = true;
    failure_ = {};
    firstChild_ = {};
    nextSibling_ = {};
    label_ = {};
  } else {
    failure_.shrink_to_fit();
    firstChild_.shrink_to_fit();
    nextSibling_.shrink_to_fit();
    label_.shrink_to_fit();
  }
  best_.shrink_to_fit();
}

GroupMatcher::State GroupMatcher::addState() {
  const auto state = static_cast<State>(best_.size());
  best_.push_back(kNone);
  failure_.push_back(0);
  firstChild_.push_back(0);
  nextSibling_.push_back(0);
  label_.push_back(0);
  return state;
}

// 0 when there is no such child (the root is nobody's child).
GroupMatcher::State GroupMatcher::child(State state, unsigned char byte) const {
  if (state == 0) return rootChild_[byte];
  for (State next = firstChild_[state]; next != 0; next = nextSibling_[next]) {
    if (label_[next] == byte) return next;
  }
  return 0;
}

void GroupMatcher::addPattern(std::string_view pattern, int group) {
  State state = 0;
  bool added = false;
  for (unsigned char byte : pattern) {
    State next = child(state, byte);
    if (next == 0) {
      next = addState();
      added = true;
      label_[next] = byte;
      if (state == 0) {
        rootChild_[byte] = next;
      } else {
        nextSibling_[next] = firstChild_[state];
        firstChild_[state] = next;
      }
    }
    state = next;
  }
  // A pattern seen before has its pairs marked.
  if (!pairs_.empty() && (added || best_[state] == kNone)) markPairs(pattern);
  best_[state] = std::min(best_[state], group);
}

// The bits of the pattern's pairs: bit k for its bytes k and k + 1, the
// second of them any byte when the pattern ends at the first, both any
// when it ends before (a bit that every entry holds).
void GroupMatcher::markPairs(std::string_view pattern) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(pattern.data());
  for (std::size_t k = 0; k < kPairs; ++k) {
    const auto bit = static_cast<std::uint8_t>(1u << k);
    if ((everywhere_ & bit) != 0) continue;
    if (k + 1 == pattern.size()) {
      for (std::size_t second = 0; second < 256; ++second) {
        pairs_[bytes[k] | second << 8] |= bit;
      }
    } else {
      pairs_[pairAt(bytes + k)] |= bit;
    }
  }
}

// Breadth first, so that a state's failure target (which is shallower) is
// complete before the state itself; `order` is that order.
void GroupMatcher::linkFailures(std::vector<State>& order) {
  order.reserve(best_.size());
  for (State next : rootChild_) {
    if (next != 0) order.push_back(next);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    const State state = order[i];
    best_[state] = std::min(best_[state], best_[failure_[state]]);
    for (State next = firstChild_[state]; next != 0;
         next = nextSibling_[next]) {
      State fallback = failure_[state];
      for (;;) {
        const State target = child(fallback, label_[next]);
        if (target != 0 || fallback == 0) {
          failure_[next] = target;
          break;
        }
        fallback = failure_[fallback];
      }
      order.push_back(next);
    }
  }
}

// The states in breadth-first order, so that the shallow ones come first;
// `order` becomes 1, 2, 3 ...
void GroupMatcher::renumber(std::vector<State>& order) {
  std::vector<State> number(best_.size(), 0);
  for (std::size_t i = 0; i < order.size(); ++i) {
    number[order[i]] = static_cast<State>(i + 1);
  }
  auto move = [&](auto& values, auto value) {
    auto moved = values;
    for (std::size_t state = 0; state < values.size(); ++state) {
      moved[number[state]] = value(values[state]);
    }
    values.swap(moved);
  };
  const auto same = [](auto value) { return value; };
  const auto renumbered = [&](State state) { return number[state]; };
  move(best_, same);
  move(label_, same);
  move(failure_, renumbered);
  move(firstChild_, renumbered);
  move(nextSibling_, renumbered);
  for (State& next : rootChild_) {
    next = number[next];
    if (next != 0) ++shallow_;
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = static_cast<State>(i + 1);
  }
}

// In breadth-first order, so that a chain is found from its first state: a
// state with one child that no chain has reached yet begins one, which goes
// on through states with one child and no group to report.
void GroupMatcher::findChains(const std::vector<State>& order) {
  chainLength_.assign(best_.size(), 0);
  chainAt_.assign(best_.size(), 0);
  const auto onlyChild = [&](State state) {
    const State first = firstChild_[state];
    return first != 0 && nextSibling_[first] == 0 ? first : State{0};
  };
  for (State head : order) {
    if (chainLength_[head] != 0 || onlyChild(head) == 0) continue;
    const std::size_t base = chainBytes_.size();
    State state = head;
    for (State next = onlyChild(state); next != 0;) {
      chainBytes_.push_back(label_[next]);
      chainStates_.push_back(next);
      // A group ends the chain at its state.
      if (best_[next] != kNone) break;
      state = next;
      next = onlyChild(state);
    }
    const std::size_t end = chainBytes_.size();
    // Each state of the chain but its last, with the bytes on from it.
    State at = head;
    for (std::size_t i = base; i < end; ++i) {
      chainLength_[at] = static_cast<std::uint32_t>(end - i);
      chainAt_[at] = static_cast<std::uint32_t>(i);
      at = chainStates_[i];
    }
  }
  chainLength_.shrink_to_fit();
  chainAt_.shrink_to_fit();
  chainBytes_.shrink_to_fit();
  chainStates_.shrink_to_fit();
}

void GroupMatcher::buildTable(const std::vector<State>& order) {
  table_.assign(best_.size() * classes_, 0);
  for (int byte = 0; byte < 256; ++byte) {
    if (rootChild_[byte] != 0) {
      table_[classOf_[byte]] = static_cast<std::uint16_t>(rootChild_[byte]);
    }
  }
  for (State state : order) {
    std::uint16_t* row = table_.data() + state * classes_;
    const std::uint16_t* fallback = table_.data() + failure_[state] * classes_;
    std::copy(fallback, fallback + classes_, row);
    for (State next = firstChild_[state]; next != 0;
         next = nextSibling_[next]) {
      row[classOf_[label_[next]]] = static_cast<std::uint16_t>(next);
    }
  }
  for (std::uint16_t& target : table_) {
    if (best_[target] != kNone) target |= kEntryReports;
  }
}

int GroupMatcher::firstGroupInScan(std::string_view line) const {
  Scan whole;
  scanPiece(whole, line);
  return groupOf(whole);
}

int GroupMatcher::firstGroupAfterShared(std::string_view rest) const {
  Scan scan;
  scan.state_ = sharedState_;
  // A pattern that is the shared bytes alone; no shorter one can end
  // inside them.
  scan.found_ = best_[sharedState_];
  scanPiece(scan, rest);
  return groupOf(scan);
}

void GroupMatcher::scanPiece(Scan& scan, std::string_view piece) const {
  if (scan.found_ == lowestGroup_ || best_.size() <= 1) return;
  if (dense_) {
    scanDense(piece, scan.state_, scan.found_);
  } else {
    scanSparse(piece, scan.state_, scan.found_);
  }
}

int GroupMatcher::groupOf(const Scan& scan) const {
  const int found = std::min(emptyGroup_, scan.found_);
  return found == kNone ? 0 : found;
}

// Whether a pattern may begin at `bytes`, judged by the pairs from there
// on, as far as kPairs and the `pairs` that the line holds go.
bool GroupMatcher::mayBeginAt(const unsigned char* bytes,
                              std::size_t pairs) const {
  const std::uint8_t* table = pairs_.data();
  for (std::size_t k = 0; k < pairs && k < kPairs; ++k) {
    if (((table[pairAt(bytes + k)] >> k) & 1) == 0) return false;
  }
  return true;
}

// At the root the scan waits for a place where a pattern may begin. Most
// places of a header line begin none, and those are passed over without
// walking the automaton. While patterns begin with few bytes, the line is
// searched for those sixteen bytes at a time (each compared with a block of
// the line at once), then four at a time.
std::size_t GroupMatcher::nextStartByte(std::string_view line,
                                        std::size_t at) const {
  if (startCount_ == 1) {
    return at + findByte(line.substr(at), static_cast<char>(startBytes_[0]));
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t size = line.size();
#if defined(__SSE2__)
  __m128i wanted[kFewStarts];
  for (int i = 0; i < startCount_; ++i) {
    wanted[i] = _mm_set1_epi8(static_cast<char>(startBytes_[i]));
  }
  for (; at + 16 <= size; at += 16) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    __m128i hits = _mm_cmpeq_epi8(block, wanted[0]);
    for (int i = 1; i < startCount_; ++i) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, wanted[i]));
    }
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
      return at + static_cast<std::size_t>(
                      std::countr_zero(static_cast<unsigned>(mask)));
    }
  }
#endif
  for (; at + 4 <= size; at += 4) {
    if ((startsPattern_[bytes[at]] | startsPattern_[bytes[at + 1]] |
         startsPattern_[bytes[at + 2]] | startsPattern_[bytes[at + 3]]) != 0) {
      break;
    }
  }
  while (at < size && startsPattern_[bytes[at]] == 0) ++at;
  return at;
}

// Else nearly every byte begins some pattern, and a place is judged by the
// pairs of bytes from it on: where each pair, as far as kPairs pairs and
// the line go, has the bit of its distance from the place (mayBeginAt), or
// where the line's last byte begins a pattern. Sixteen places are judged at
// a time by every other pair: a pattern that begins at a place has its
// pairs 0 and 2 at it, or its pairs 1 and 3 at the place after it. The bits
// of nine pairs (the ninth for the eighth's pair 2 or 3), each looked up
// once, go to the bytes of two words, and one step tells whether any of the
// sixteen places may begin one; the first that may is judged by all its
// pairs. The last places of a line are judged one by one, by their first
// two pairs first.
std::size_t GroupMatcher::nextPlaceByPairs(std::string_view line,
                                           std::size_t at) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t size = line.size();
  const std::uint8_t* table = pairs_.data();
  constexpr std::uint64_t kLows = 0x0303030303030303;
  while (at + 18 < size) {
    // Byte j: the pair at the place after place 2j, which judges the
    // places 2j (bit 1) and 2j + 1 (bit 0) with the pair two on.
    std::uint64_t bits = 0;
    for (std::size_t j = 0; j < 8; ++j) {
      bits |= std::uint64_t{table[pairAt(bytes + at + 1 + 2 * j)]} << (8 * j);
    }
    const std::uint64_t later =
        bits >> 8 | std::uint64_t{table[pairAt(bytes + at + 17)]} << 56;
    const std::uint64_t found = bits & later >> 2 & kLows;
    if (found == 0) {
      at += 16;
      continue;
    }
    const auto byte = static_cast<std::size_t>(std::countr_zero(found)) / 8;
    const std::size_t place =
        at + 2 * byte + ((found >> (8 * byte) & 2) != 0 ? 0 : 1);
    if (mayBeginAt(bytes + place, size - place - 1)) return place;
    at = place + 1;
  }
  for (; at + 1 < size; ++at) {
    while (at + 2 < size && (table[pairAt(bytes + at)] &
                             table[pairAt(bytes + at + 1)] >> 1 & 1) == 0) {
      ++at;
    }
    if (mayBeginAt(bytes + at, size - at - 1)) return at;
  }
  return at + 1 == size && startsPattern_[bytes[at]] != 0 ? at : size;
}

// From the root a place found by the skip is stepped into, and the
// automaton is walked byte by byte from there until it falls back to the
// root.
template <class Step>
void GroupMatcher::scan(std::string_view line, State& state, int& found,
                        Step step) const {
  // A group no lower than the empty pattern's cannot be the answer.
  if (emptyGroup_ == lowestGroup_) return;
  if (startCount_ == 0) {
    walk<true>(line, state, found, step);
  } else {
    walk<false>(line, state, found, step);
  }
}

template <bool kByPairs>
[[gnu::always_inline]] inline std::size_t GroupMatcher::nextPlace(
    std::string_view line, std::size_t at) const {
  return kByPairs ? nextPlaceByPairs(line, at) : nextStartByte(line, at);
}

[[gnu::always_inline]] inline bool GroupMatcher::entersChain(
    State state, std::string_view line, std::size_t at) const {
  // The byte is read only for a chain: the step reads it anyway.
  return chainLength_[state] > 1 &&
         static_cast<unsigned char>(line[at]) == chainBytes_[chainAt_[state]];
}

[[gnu::always_inline]] inline bool GroupMatcher::foundLowest(State state,
                                                             int& found) const {
  if (best_[state] >= found) return false;
  found = best_[state];
  return found == lowestGroup_;
}

// Where the skip judges places by their pairs, the walk goes back to it
// already at a state one byte deep: the text that state stands for began
// one byte back, no pattern that begins before that place can still occur,
// and the state reached again from the root there is the same. (Judged by
// its first byte alone, the skip would find the same place again.) The
// place the state's byte is at must lie after the one the root was left
// at (`left` is the place after that), so that the skip goes on.
[[gnu::always_inline]] inline void GroupMatcher::backToSkip(
    State& state, std::size_t& at, std::size_t left) const {
  if (state != 0 && state <= shallow_ && at > left) {
    state = 0;
    --at;
  }
}

template <bool kByPairs, class Step>
void GroupMatcher::walk(std::string_view line, State& state, int& found,
                        Step step) const {
  const std::size_t size = line.size();
  // The place after the one the root was last left at; 0 for a state
  // carried from the piece before.
  std::size_t left = 0;
  for (std::size_t at = 0; at < size;) {
    if (state == 0) {
      at = nextPlace<kByPairs>(line, at);
      if (at == size) break;
      left = at + 1;
    } else if (entersChain(state, line, at)) {
      // Inside a pattern: its bytes are compared, not stepped through (a
      // chain left at its first byte, as most near misses are, is stepped
      // as any). The states of a chain lie deeper than the first byte, so
      // the skip by pairs never goes back from them.
      if (followChain(line, at, state)) {
        if (foundLowest(state, found)) break;
        continue;
      }
      // The byte that leaves the chain is stepped as any.
      if (at == size) break;
    }
    const State target = step(state, static_cast<unsigned char>(line[at++]));
    state = target & ~kReports;
    if ((target & kReports) != 0 && foundLowest(state, found)) break;
    if constexpr (kByPairs) backToSkip(state, at, left);
  }
}

bool GroupMatcher::followChain(std::string_view line, std::size_t& at,
                               State& state) const {
  const std::size_t length = chainLength_[state];
  const std::size_t from = chainAt_[state];
  const std::size_t count = std::min(length, line.size() - at);
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data()) + at;
  const unsigned char* chain = chainBytes_.data() + from;
  std::size_t same = 0;
#if defined(__SSE2__)
  for (; same + 16 <= count; same += 16) {
    const __m128i have =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + same));
    const __m128i want =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain + same));
    const auto equal =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(have, want)));
    if (equal != 0xffff) {
      same += static_cast<std::size_t>(std::countr_one(equal));
      break;
    }
  }
#endif
  while (same < count && bytes[same] == chain[same]) ++same;
  if (same > 0) {
    state = chainStates_[from + same - 1];
    at += same;
  }
  return same == length;
}

void GroupMatcher::scanDense(std::string_view line, State& state,
                             int& found) const {
  const std::uint16_t* table = table_.data();
  const std::size_t classes = classes_;
  scan(line, state, found, [&](State from, unsigned char byte) {
    const State entry = table[from * classes + classOf_[byte]];
    return (entry & ~State{kEntryReports}) |
           ((entry & kEntryReports) != 0 ? kReports : 0);
  });
}

void GroupMatcher::scanSparse(std::string_view line, State& state,
                              int& found) const {
  scan(line, state, found, [&](State from, unsigned char byte) {
    State next = child(from, byte);
    while (next == 0 && from != 0) {
      from = failure_[from];
      next = child(from, byte);
    }
    return best_[next] != kNone ? next | kReports : next;
  });
}

}  // namespace grpsift
