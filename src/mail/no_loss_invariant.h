// For tests: the promise that every message is there exactly once, whole.
//
// Every input message (a run of lines ending with a line that is exactly
// ".") must be present whole after a run, in one of its forms (as it was, or
// as the unfolding pass writes it), in the final "mail.dlu", in a "mail.$$$"
// left beside it, or appended to a group file; exactly as many times as the
// input holds it. No group file may lose what it held before (the
// end-of-file marks 0x1A at its end excepted, which an append writes over),
// and what was appended to it must be whole messages only.
#ifndef GRPSIFT_MAIL_NO_LOSS_INVARIANT_H_
#define GRPSIFT_MAIL_NO_LOSS_INVARIANT_H_

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace grpsift::testing {

// Splits CR LF mail into messages, each with its line ends, the "." line
// included. Lines after the last "." form a last, unterminated message. The
// views point into `mail`.
inline std::vector<std::string_view> splitMessageViews(std::string_view mail) {
  std::vector<std::string_view> messages;
  std::size_t first = 0;
  std::size_t start = 0;
  while (start < mail.size()) {
    std::size_t end = mail.find("\r\n", start);
    std::size_t next = end == std::string_view::npos ? mail.size() : end + 2;
    std::string_view line = mail.substr(start, next - start);
    if (line == ".\r\n" || line == ".") {
      messages.push_back(mail.substr(first, next - first));
      first = next;
    }
    start = next;
  }
  if (first < mail.size()) messages.push_back(mail.substr(first));
  return messages;
}

inline std::vector<std::string> splitMessages(std::string_view mail) {
  std::vector<std::string> messages;
  for (std::string_view message : splitMessageViews(mail)) {
    messages.emplace_back(message);
  }
  return messages;
}

struct MailFiles {
  std::string mail;                               // the final "mail.dlu"
  bool leftBeside = false;                        // "mail.$$$" exists
  std::string leftover;                           // its content
  std::map<std::string, std::string> groupFiles;  // by name
};

// What a run may leave that a finished one may not. Both hold only until
// the next run, which must leave every message exactly once.
struct NoLossRules {
  // A run ended by SIGKILL cannot cut back the message it was appending: a
  // group file may then end with the start of a message (that message must
  // still be whole elsewhere).
  bool partialLastAppend = false;
  // A run that could not take back what it appended (SIGKILL, or a disk on
  // which not even the cut works) may leave messages both in a group file
  // and in the mail file.
  bool duplicates = false;
};

// What a check found: how far the files are from every message exactly
// once, whole.
struct MailCount {
  // Input messages found fewer times than the input holds them.
  std::size_t lost = 0;
  // Copies beyond those the input holds.
  std::size_t duplicates = 0;
  // Parts of a group file's appended bytes that are no whole input message.
  std::size_t fragments = 0;
  // The first thing found that the rules do not allow; empty when none.
  std::string broken;
};

namespace detail {

// A last line without its line end gets one when it is written again.
inline std::vector<std::string> acceptedForms(
    const std::vector<std::string>& forms) {
  std::vector<std::string> accepted;
  auto add = [&](std::string form) {
    if (std::find(accepted.begin(), accepted.end(), form) == accepted.end()) {
      accepted.push_back(std::move(form));
    }
  };
  for (const std::string& form : forms) {
    add(form);
    if (form.size() < 2 || form.compare(form.size() - 2, 2, "\r\n") != 0) {
      add(form + "\r\n");
    }
  }
  return accepted;
}

// The messages of a file, each counted; the keys point into the file.
using MessageCounts = std::unordered_map<std::string_view, std::size_t>;
inline MessageCounts countMessages(std::string_view file) {
  MessageCounts counts;
  for (std::string_view message : splitMessageViews(file)) ++counts[message];
  return counts;
}
inline std::size_t countOf(const MessageCounts& counts,
                           const std::vector<std::string>& forms) {
  std::size_t total = 0;
  for (const std::string& form : forms) {
    auto found = counts.find(form);
    if (found != counts.end()) total += found->second;
  }
  return total;
}

// Notes what broke the promise, unless something broke it first.
inline void noteBroken(MailCount& count, std::string what) {
  if (count.broken.empty()) count.broken = std::move(what);
}

// The input's messages as the check looks them up. It holds views into the
// forms it was made from and into itself, so it is neither copied nor moved.
struct InputMessages {
  explicit InputMessages(const std::vector<std::vector<std::string>>& forms) {
    // Equal messages (as they were) have equal forms.
    for (const auto& alternatives : forms) ++needed[alternatives.front()];
    for (const auto& alternatives : forms) {
      accepted.push_back(acceptedForms(alternatives));
    }
    for (const auto& alternatives : accepted) {
      known.insert(alternatives.begin(), alternatives.end());
    }
  }
  InputMessages(const InputMessages&) = delete;
  InputMessages& operator=(const InputMessages&) = delete;

  // Whether `part` is the start of a form of an input message.
  bool begins(std::string_view part) const {
    return std::any_of(known.begin(), known.end(), [&](std::string_view form) {
      return form.substr(0, part.size()) == part;
    });
  }

  // Each distinct message once (by its form as it was), with how often the
  // input holds it.
  std::unordered_map<std::string_view, std::size_t> needed;
  // `accepted[i]`: every form in which input message i may stand.
  std::vector<std::vector<std::string>> accepted;
  // Every form of every input message.
  std::unordered_set<std::string_view> known;
};

// What the run appended to each group file, by name (empty where the file
// is as it was). A file that lost what it held before has no entry; it, and
// a group file that vanished, break the promise.
inline std::map<std::string, std::string_view> appendedToGroupFiles(
    const std::map<std::string, std::string>& before, const MailFiles& after,
    MailCount& count) {
  std::map<std::string, std::string_view> appended;
  for (const auto& [name, content] : after.groupFiles) {
    auto old = before.find(name);
    std::string_view earlier = old == before.end()
                                   ? std::string_view()
                                   : std::string_view(old->second);
    if (content == earlier) {
      appended[name] = {};
      continue;
    }
    // An append starts on the end-of-file marks and a cut-back ends there.
    while (!earlier.empty() && earlier.back() == '\x1a') {
      earlier.remove_suffix(1);
    }
    if (std::string_view(content).substr(0, earlier.size()) != earlier) {
      noteBroken(count, "group file " + name + " lost what it held before");
      continue;
    }
    appended[name] = std::string_view(content).substr(earlier.size());
  }
  for (const auto& [name, content] : before) {
    if (!after.groupFiles.count(name)) {
      noteBroken(count, "group file " + name + " vanished");
    }
  }
  return appended;
}

// The input messages among what was appended, each counted. What was
// appended must be whole input messages, one after another: anything else
// is a fragment, and breaks the promise unless the rules allow it as the
// start of a message at a file's end.
inline MessageCounts countAppended(
    const std::map<std::string, std::string_view>& appended,
    const InputMessages& input, NoLossRules rules, MailCount& count) {
  MessageCounts inGroups;
  for (const auto& [name, tail] : appended) {
    const std::vector<std::string_view> messages = splitMessageViews(tail);
    std::size_t at = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const std::string_view message = messages[i];
      if (input.known.count(message)) {
        ++inGroups[message];
      } else {
        ++count.fragments;
        const bool allowedStart = rules.partialLastAppend &&
                                  i + 1 == messages.size() &&
                                  input.begins(message);
        if (!allowedStart) {
          noteBroken(count, "group file " + name +
                                " holds a partial or unknown message at " +
                                std::to_string(at));
        }
      }
      at += message.size();
    }
  }
  return inGroups;
}

// Each message as often as the input holds it: in the mail file or in what
// was left beside it (each is a whole copy of the mail), or in group files
// (`inGroups`). Fewer is a loss; more, duplicates.
inline void countCopies(const std::vector<std::vector<std::string>>& forms,
                        const InputMessages& input, const MailFiles& after,
                        const MessageCounts& inGroups, NoLossRules rules,
                        MailCount& count) {
  const MessageCounts inMail = countMessages(after.mail);
  const MessageCounts inLeftover =
      after.leftBeside ? countMessages(after.leftover) : MessageCounts{};
  std::unordered_set<std::string_view> counted;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::vector<std::string>& accepted = input.accepted[i];
    const std::size_t present =
        std::max(countOf(inMail, accepted), countOf(inLeftover, accepted)) +
        countOf(inGroups, accepted);
    const std::size_t wanted = input.needed.at(forms[i].front());
    if (present < wanted) {
      ++count.lost;
      noteBroken(count, "message " + std::to_string(i + 1) + " was lost");
    } else if (present > wanted) {
      // Equal messages are counted once, at the first of them.
      if (counted.insert(forms[i].front()).second) {
        count.duplicates += present - wanted;
      }
      if (!rules.duplicates) {
        noteBroken(count, "message " + std::to_string(i + 1) + " is there " +
                              std::to_string(present) + " times");
      }
    }
  }
}

}  // namespace detail

// `forms[i]` holds the acceptable forms of input message i (as it was, and
// unfolded). `before` holds the group files' contents before the run.
// Costs time in proportion to the bytes of all files, so it also counts
// large mail. What broke the promise is the first found, in this order: a
// group file that lost what it held or vanished, a fragment appended, a
// message lost or there too often.
inline MailCount countMail(const std::vector<std::vector<std::string>>& forms,
                           const std::map<std::string, std::string>& before,
                           const MailFiles& after, NoLossRules rules = {}) {
  MailCount count;
  const detail::InputMessages input(forms);
  const std::map<std::string, std::string_view> appended =
      detail::appendedToGroupFiles(before, after, count);
  const detail::MessageCounts inGroups =
      detail::countAppended(appended, input, rules, count);
  detail::countCopies(forms, input, after, inGroups, rules, count);
  return count;
}

// Empty when every message is there exactly once, whole (as far as `rules`
// ask), else what broke the promise first.
inline std::string checkNoLoss(
    const std::vector<std::vector<std::string>>& forms,
    const std::map<std::string, std::string>& before, const MailFiles& after,
    NoLossRules rules = {}) {
  return countMail(forms, before, after, rules).broken;
}

}  // namespace grpsift::testing

#endif  // GRPSIFT_MAIL_NO_LOSS_INVARIANT_H_
