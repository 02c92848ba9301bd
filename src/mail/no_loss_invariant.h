// For tests: the promise that no message is lost or cut.
//
// Every input message (a run of lines ending with a line that is exactly
// ".") must be present whole after a run, in one of its forms (as it was, or
// as the unfolding pass writes it), in the final "mail.dlu", in a "mail.$$$"
// left beside it, or appended to a group file; as many times as the input
// holds it. No group file may lose what it held before (the end-of-file
// marks 0x1A at its end excepted, which an append writes over), and what was
// appended to it must be whole messages only.
#ifndef GRPSIFT_MAIL_NO_LOSS_INVARIANT_H_
#define GRPSIFT_MAIL_NO_LOSS_INVARIANT_H_

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace grpsift::testing {

// Splits CR LF mail into messages, each with its line ends, the "." line
// included. Lines after the last "." form a last, unterminated message.
inline std::vector<std::string> splitMessages(std::string_view mail) {
  std::vector<std::string> messages;
  std::string current;
  std::size_t start = 0;
  while (start < mail.size()) {
    std::size_t end = mail.find("\r\n", start);
    std::size_t next = end == std::string_view::npos ? mail.size() : end + 2;
    std::string_view line = mail.substr(start, next - start);
    current.append(line);
    if (line == ".\r\n" || line == ".") {
      messages.push_back(std::move(current));
      current.clear();
    }
    start = next;
  }
  if (!current.empty()) messages.push_back(std::move(current));
  return messages;
}

struct MailFiles {
  std::string mail;                               // the final "mail.dlu"
  bool leftBeside = false;                        // "mail.$$$" exists
  std::string leftover;                           // its content
  std::map<std::string, std::string> groupFiles;  // by name
};

struct NoLossRules {
  // A run ended by SIGKILL cannot cut back the message it was appending: a
  // group file may then end with the start of a message (that message must
  // still be whole elsewhere).
  bool partialLastAppend = false;
};

namespace detail {

inline bool startsLine(std::string_view file, std::size_t at) {
  return at == 0 || (at >= 2 && file.substr(at - 2, 2) == "\r\n");
}

// Whole-message copies of `message` in `file`, none overlapping another.
inline std::size_t copiesIn(std::string_view file, std::string_view message) {
  std::size_t copies = 0;
  for (std::size_t at = file.find(message); at != std::string_view::npos;) {
    if (startsLine(file, at)) {
      ++copies;
      at = file.find(message, at + message.size());
    } else {
      at = file.find(message, at + 1);
    }
  }
  return copies;
}

// A last line without its line end gets one when it is written again.
inline std::vector<std::string> writtenForms(
    const std::vector<std::string>& forms) {
  std::vector<std::string> written;
  for (const std::string& form : forms) {
    std::string each = form;
    if (each.size() < 2 || each.compare(each.size() - 2, 2, "\r\n") != 0) {
      each += "\r\n";
    }
    if (std::find(written.begin(), written.end(), each) == written.end()) {
      written.push_back(std::move(each));
    }
  }
  return written;
}

}  // namespace detail

// `forms[i]` holds the acceptable forms of input message i (as it was, and
// unfolded). `before` holds the group files' contents before the run.
// Returns an empty text when the promise holds, else what broke it.
inline std::string checkNoLoss(
    const std::vector<std::vector<std::string>>& forms,
    const std::map<std::string, std::string>& before, const MailFiles& after,
    NoLossRules rules = {}) {
  std::vector<std::vector<std::string>> written;
  for (const auto& alternatives : forms) {
    written.push_back(detail::writtenForms(alternatives));
  }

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
      return "group file " + name + " lost what it held before";
    }
    appended[name] = std::string_view(content).substr(earlier.size());
  }
  for (const auto& [name, content] : before) {
    if (!after.groupFiles.count(name))
      return "group file " + name + " vanished";
  }

  // What was appended must be whole input messages, one after another.
  for (const auto& [name, tail] : appended) {
    std::size_t at = 0;
    while (at < tail.size()) {
      std::size_t matched = 0;
      bool prefix = false;
      for (const auto& alternatives : written) {
        for (const auto& form : alternatives) {
          std::string_view rest = tail.substr(at);
          if (form.size() > matched && rest.substr(0, form.size()) == form) {
            matched = form.size();
          }
          if (rest.size() < form.size() &&
              form.compare(0, rest.size(), rest) == 0) {
            prefix = true;
          }
        }
      }
      if (matched == 0) {
        if (rules.partialLastAppend && prefix) break;
        return "group file " + name +
               " holds a partial or unknown message at " + std::to_string(at);
      }
      at += matched;
    }
  }

  // Each message as often as the input holds it: in the mail file or in what
  // was left beside it (each is a whole copy of the mail), or in group files.
  for (std::size_t i = 0; i < forms.size(); ++i) {
    std::size_t needed = 0;
    for (const auto& other : forms) needed += other == forms[i] ? 1 : 0;
    std::size_t inMail = 0;
    std::size_t inLeftover = 0;
    std::size_t inGroups = 0;
    for (const auto& form : written[i]) {
      inMail += detail::copiesIn(after.mail, form);
      if (after.leftBeside)
        inLeftover += detail::copiesIn(after.leftover, form);
      for (const auto& [name, tail] : appended) {
        inGroups += detail::copiesIn(tail, form);
      }
    }
    // An unterminated last line is also found as written, without the CR LF
    // that a rewrite adds to it.
    for (const auto& form : forms[i]) {
      if (std::find(written[i].begin(), written[i].end(), form) !=
          written[i].end()) {
        continue;
      }
      if (after.mail.size() >= form.size() &&
          after.mail.compare(after.mail.size() - form.size(), form.size(),
                             form) == 0) {
        ++inMail;
      }
    }
    if (std::max(inMail, inLeftover) + inGroups < needed) {
      return "message " + std::to_string(i + 1) + " was lost";
    }
  }
  return {};
}

}  // namespace grpsift::testing

#endif  // GRPSIFT_MAIL_NO_LOSS_INVARIANT_H_
