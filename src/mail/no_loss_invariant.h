// For tests: the promise that no message is lost or cut.
//
// Every input message (a run of lines ending with a line that is exactly
// ".") must be present whole after a run, in one of its forms (as it was, or
// as the unfolding pass writes it), in the final "mail.dlu", in a "mail.$$$"
// left beside it, or appended to a group file. No group file may lose what it
// held before, and what was appended to it must be whole messages only.
#ifndef GRPSIFT_MAIL_NO_LOSS_INVARIANT_H_
#define GRPSIFT_MAIL_NO_LOSS_INVARIANT_H_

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

// `forms[i]` holds the acceptable forms of input message i (as it was, and
// unfolded). `before` holds the group files' contents before the run.
// Returns an empty text when the promise holds, else what broke it.
inline std::string checkNoLoss(
    const std::vector<std::vector<std::string>>& forms,
    const std::map<std::string, std::string>& before, const MailFiles& after) {
  auto isWholeMessageAt = [](std::string_view file, std::size_t at,
                             std::string_view message) {
    return (at == 0 || (at >= 2 && file.substr(at - 2, 2) == "\r\n")) &&
           file.substr(at, message.size()) == message;
  };
  auto holds = [&](std::string_view file, std::string_view message) {
    for (std::size_t at = file.find(message); at != std::string_view::npos;
         at = file.find(message, at + 1)) {
      if (isWholeMessageAt(file, at, message)) return true;
    }
    return false;
  };

  std::map<std::string, std::string_view> appended;
  for (const auto& [name, content] : after.groupFiles) {
    auto old = before.find(name);
    std::string_view earlier = old == before.end()
                                   ? std::string_view()
                                   : std::string_view(old->second);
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
      for (const auto& alternatives : forms) {
        for (const auto& form : alternatives) {
          if (form.size() > matched && tail.substr(at, form.size()) == form) {
            matched = form.size();
          }
        }
      }
      if (matched == 0) {
        return "group file " + name +
               " holds a partial or unknown message at " + std::to_string(at);
      }
      at += matched;
    }
  }

  for (std::size_t i = 0; i < forms.size(); ++i) {
    bool found = false;
    for (const auto& form : forms[i]) {
      if (holds(after.mail, form) ||
          (after.leftBeside && holds(after.leftover, form))) {
        found = true;
      }
      for (const auto& [name, tail] : appended) {
        if (holds(tail, form)) found = true;
      }
      if (found) break;
    }
    if (!found) return "message " + std::to_string(i + 1) + " was lost";
  }
  return {};
}

}  // namespace grpsift::testing

#endif  // GRPSIFT_MAIL_NO_LOSS_INVARIANT_H_
