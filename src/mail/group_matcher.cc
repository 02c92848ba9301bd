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
  if (groups.groupCount >= 1) {
    lastGroup_ = static_cast<std::int64_t>(
        std::floor(std::min(static_cast<double>(groups.groupCount), 1e15)));
  }
  const std::int64_t inTable =
      std::min<std::int64_t>(lastGroup_, GroupTable::kSlots - 1);
  groupsPastTable_ = lastGroup_ - inTable;
  if (inTable >= 1) lowestGroup_ = 1;

  addState();  // the root
  for (int group = 1; group <= inTable; ++group) {
    const std::string& pattern = groups.entries[group].pattern;
    if (pattern.empty()) {
      emptyGroup_ = group;
      break;
    }
    addPattern(pattern, group);
  }
  std::vector<State> order;
  linkFailures(order);

  // A class for each byte that some pattern holds, in byte order.
  std::array<bool, 256> used{};
  for (std::size_t state = 1; state < label_.size(); ++state) {
    used[label_[state]] = true;
  }
  std::size_t classes = 1;
  for (int byte = 0; byte < 256; ++byte) {
    if (used[byte]) classOf_[byte] = static_cast<std::uint16_t>(classes++);
  }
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
  for (unsigned char byte : pattern) {
    State next = child(state, byte);
    if (next == 0) {
      next = addState();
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
  best_[state] = std::min(best_[state], group);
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

int GroupMatcher::firstGroupIn(std::string_view line) const {
  Scan whole;
  scanPiece(whole, line);
  return groupOf(whole);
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

// At the root the scan waits for a byte that begins a pattern; most bytes
// of a header line begin none, and those are passed over without walking
// the automaton: sixteen at a time while patterns begin with few bytes
// (each compared with a block of the line at once), else four at a time.
std::size_t GroupMatcher::nextStart(std::string_view line,
                                    std::size_t at) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t size = line.size();
  if (startCount_ == 1) {
    return at + findByte(line.substr(at), static_cast<char>(startBytes_[0]));
  }
#if defined(__SSE2__)
  if (startCount_ > 1) {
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

template <class Step>
void GroupMatcher::scan(std::string_view line, State& state, int& found,
                        Step step) const {
  // A group no lower than the empty pattern's cannot be the answer.
  if (emptyGroup_ == lowestGroup_) return;
  for (std::size_t at = 0; at < line.size();) {
    if (state == 0) {
      at = nextStart(line, at);
      if (at == line.size()) break;
    }
    const State target = step(state, static_cast<unsigned char>(line[at++]));
    state = target & ~kReports;
    if ((target & kReports) != 0 && best_[state] < found) {
      found = best_[state];
      if (found == lowestGroup_) break;
    }
  }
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
