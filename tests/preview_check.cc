// For tests/preview_agreement_test.sh: makes random mail for the preview and
// the program to agree on, and checks that they did.
//
//   preview_check generate DIR SEED
//     writes DIR/mail.dlu, DIR/grpsift.cfg and the group files that exist
//     before a run: mail with the shapes that decide where a message goes
//     (folded headers, headers joined across a break, a "." absorbed by a
//     body line, "Cc:", lone LFs, 0 bytes, end marks, a last message
//     without its "."), and groups whose patterns overlap and whose files
//     are missing, in a missing directory, a directory, or the mail file.
//
//   preview_check compare TSV UNFOLDED BEFORE AFTER MAILDIR
//     TSV is the preview's --tsv output for BEFORE; UNFOLDED the "mail.dlu"
//     of a run with no groups (the unfolded mail); BEFORE the directory as
//     it was, AFTER the same after a run of the program with "-PL TERSE";
//     MAILDIR the mail directory within them ("." or a name). Splits the
//     unfolded mail into the messages the sorting pass counts and checks,
//     byte for byte, that each group file of AFTER is its BEFORE content
//     followed by the messages the preview sends there, in order, and that
//     AFTER's "mail.dlu" holds the messages the preview keeps. Prints
//     "agree" or what differs, and exits 0 or 1.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// --- generate

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return next() % n; }
  bool chance(int percent) {
    return below(100) < static_cast<std::size_t>(percent);
  }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

constexpr std::string_view kPatterns[] = {"<garden.example.org>",
                                          "garden",
                                          "[URGENT]",
                                          "URGENT",
                                          "From: Ann",
                                          "Ann",
                                          "CC: team",
                                          "Cc: team",
                                          "Subject: Re:",
                                          "",
                                          "+OK",
                                          "x-tag: a\tb",
                                          ".",
                                          "Lunch"};
constexpr std::string_view kFiles[] = {
    "garden.grp",      "GARDEN.GRP", "lists\\urgent.grp", "lists/ann.grp",
    "nodir\\lost.grp", "folder",     "mail.dlu",          "grpsift.wrk",
    "team.grp",        "dot.grp"};
constexpr std::string_view kHeaders[] = {
    "From: Ann Example <ann@example.org>",
    "From: Bert <bert@example.net>",
    "Subject: Lunch on Thursday",
    "Subject: Re: [URGENT] door",
    "List-Id: Gardening <garden.example.org>",
    "Cc: team@example.org",
    "CC: team@example.org",
    "cc: team@example.org",
    "X-Tag: a\tb",
    "Received: from mx1.example.net",
    "Date: Thu, 4 Jan 2024 10:00:00 +0000",
    "X-Note: nothing here",
    "Subject:",
    ":odd",
    "Message-ID: <a1.b2@example.org>",
    "message-id:   <lower@example.org>",
    // Control bytes, which the list must write escaped.
    "Message-Id: <\x1b[31mred\x7f@example.org>",
    "Subject: \x1b]0;title\x07 bell",
};
constexpr std::string_view kContinuations[] = {" <garden.example.org>",
                                               "\tby relay",
                                               "  URGENT  ",
                                               " Ann",
                                               " x: y",
                                               "   ",
                                               " .",
                                               " plain words"};
constexpr std::string_view kBodies[] = {"Hello,",
                                        "see you at lunch",
                                        "Phone: 555 1234",
                                        "http://example.org/x",
                                        " .",
                                        ". ",
                                        "..",
                                        "From: a quoted header",
                                        "Ann said: yes",
                                        "",
                                        "word:",
                                        "tab\tinside",
                                        "Cc: someone in the body",
                                        "URGENT"};

// A header line of the list; now and then with odd bytes inside: a lone
// LF, a 0 byte, an end-of-file mark.
std::string generateHeader(Random& random) {
  std::string header(random.pick(kHeaders));
  if (random.chance(4)) header += '\n';
  if (random.chance(3)) header += std::string(1, '\0') + "z";
  if (random.chance(3))
    header +=
        "\x1a"
        "z";
  return header;
}

std::string generateMail(Random& random) {
  std::string mail;
  const std::size_t messages = 1 + random.below(14);
  auto line = [&](std::string_view text) {
    mail += text;
    // Trailing blanks, which the unfolding removes.
    if (random.chance(10)) mail += "  ";
    mail += "\r\n";
  };
  for (std::size_t m = 0; m < messages; ++m) {
    if (!random.chance(8))
      line("+OK " + std::to_string(random.below(9000)) + " octets");
    const std::size_t headers = random.below(6);
    for (std::size_t h = 0; h < headers; ++h) {
      line(generateHeader(random));
      while (random.chance(25)) line(random.pick(kContinuations));
    }
    if (random.chance(85)) line("");
    const std::size_t bodies = random.below(5);
    for (std::size_t b = 0; b < bodies; ++b) line(random.pick(kBodies));
    // A body line that passes the header test absorbs the "." after it.
    if (random.chance(15)) line("Note: the end");
    const bool last = m + 1 == messages;
    if (!(last && random.chance(20))) line(".");
  }
  if (random.chance(15)) mail += "tail without a line end";
  if (random.chance(15)) mail += std::string(1 + random.below(3), '\x1a');
  return mail;
}

std::string generateConfig(Random& random) {
  const std::size_t groups = random.below(6);
  std::string count = std::to_string(groups);
  if (random.chance(15)) count = " " + count + ".7 ";
  std::string config = count + "\r\n";
  for (std::size_t g = 0; g < groups; ++g) {
    std::string pattern(random.pick(kPatterns));
    if (random.chance(10)) pattern = "  " + pattern + " ";
    config += pattern + "\r\n";
    config += std::string(random.pick(kFiles)) + "\r\n";
  }
  // Lines after the last group, or fewer than the count asks for.
  if (random.chance(15)) config += "extra.grp\r\n";
  if (random.chance(10) && config.size() > 12) {
    config.resize(config.rfind("\r\n", config.size() - 3) + 2);
  }
  return config;
}

int generate(const fs::path& directory, std::uint64_t seed) {
  Random random(seed);
  fs::create_directories(directory / "lists");
  fs::create_directories(directory / "folder");
  writeFile(directory / "mail.dlu", generateMail(random));
  writeFile(directory / "grpsift.cfg", generateConfig(random));
  // Group files that hold mail already; one ends with an end-of-file mark,
  // which an append writes over.
  if (random.chance(50))
    writeFile(directory / "garden.grp", "+OK old\r\n.\r\n");
  if (random.chance(30)) {
    writeFile(directory / "lists" / "urgent.grp", "+OK old\r\n.\r\n\x1a\x1a");
  }
  return 0;
}

// --- compare

std::string unescape(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      text += field[i];
      continue;
    }
    const char c = field[++i];
    if (c == 'x' && i + 2 < field.size()) {
      text += static_cast<char>(
          std::stoi(std::string(field.substr(i + 1, 2)), nullptr, 16));
      i += 2;
      continue;
    }
    text += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return text;
}

// Whether `message` has a "Message-ID:" line (the name in any letter case,
// blanks after the colon) whose value is `id`.
bool holdsMessageId(std::string_view message, std::string_view id) {
  constexpr std::string_view kName = "message-id:";
  for (std::size_t end = message.find(std::string(id) + "\r\n");
       end != std::string_view::npos;
       end = message.find(std::string(id) + "\r\n", end + 1)) {
    std::size_t start = message.rfind('\n', end);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view head = message.substr(start, end - start);
    while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
    if (head.size() == kName.size() &&
        std::equal(head.begin(), head.end(), kName.begin(),
                   [](char a, char b) { return (a | 0x20) == b; })) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> split(std::string_view line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(separator, start);
    fields.emplace_back(line.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// The unfolded mail as the messages of the sorting pass: each run of lines
// up to a "." line, and a last run without one. Every line ends with CR LF
// (a CR never stands inside a line of mail).
std::vector<std::string> messagesOf(std::string_view mail) {
  std::vector<std::string> messages;
  std::string message;
  std::size_t start = 0;
  while (start < mail.size()) {
    std::size_t end = mail.find("\r\n", start);
    end = end == std::string_view::npos ? mail.size() : end + 2;
    const std::string_view line = mail.substr(start, end - start);
    message += line;
    if (line == ".\r\n") {
      messages.push_back(std::move(message));
      message.clear();
    }
    start = end;
  }
  if (!message.empty()) messages.push_back(std::move(message));
  return messages;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// A file name of "grpsift.cfg" in `directory`, found as the program finds
// it: "\" or "/" between the parts, each matched exactly or else in any
// letter case.
fs::path resolve(const fs::path& directory, std::string_view name) {
  fs::path path = directory;
  for (const std::string& part : split(name, '/')) {
    for (const std::string& piece : split(part, '\\')) {
      if (piece.empty()) continue;
      fs::path exact = path / piece;
      if (fs::exists(exact) || !fs::is_directory(path)) {
        path = exact;
        continue;
      }
      fs::path found = exact;
      for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        const std::string have = entry.path().filename().string();
        if (have.size() == piece.size() &&
            std::equal(have.begin(), have.end(), piece.begin(),
                       [](char a, char b) { return lower(a) == lower(b); })) {
          found = entry.path();
          break;
        }
      }
      path = found;
    }
  }
  return path;
}

// The preview's list held against the files a run left: the problems
// found, in the order they were found.
class Comparison {
 public:
  Comparison(fs::path before, fs::path after)
      : before_(std::move(before)), after_(std::move(after)) {}

  void problem(std::string what) { problems_.push_back(std::move(what)); }

  // The list's rows below its header line. A control byte anywhere in the
  // list, which it must write escaped, and a missing header line are
  // problems.
  std::vector<std::string> rowsOf(const std::string& list) {
    std::vector<std::string> rows = split(list, '\n');
    if (!rows.empty() && rows.back().empty()) rows.pop_back();
    for (const char c : list) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F) {
        problem("the list holds the control byte " + std::to_string(byte));
        break;
      }
    }
    if (rows.empty() ||
        rows.front() != "message\tdestination\tgroup\tmatched\tmessage_id") {
      problem("no header line");
    } else {
      rows.erase(rows.begin());
    }
    return rows;
  }

  // Row `number` of the list, for that message of the run: its fields, its
  // Message-ID and its matched line are the message's, and what it sends
  // where is noted for checkFiles.
  void checkRow(std::size_t number, const std::string& row,
                const std::string& message) {
    const std::vector<std::string> fields = split(row, '\t');
    if (fields.size() != 5 || fields[0] != std::to_string(number)) {
      problem("bad row: " + row);
      return;
    }
    if (!fields[4].empty() && !holdsMessageId(message, unescape(fields[4]))) {
      problem("message " + fields[0] +
              " does not hold its Message-ID: " + fields[4]);
    }
    if (fields[2] == "0") {
      // Empty, or why the file of the group it matched cannot be opened.
      if (fields[1] != "mail.dlu" ||
          !(fields[3].empty() || fields[3].starts_with("cannot open: "))) {
        problem("bad kept row: " + row);
      }
      kept_ += message;
      return;
    }
    const std::string matched = unescape(fields[3]);
    // The header test reads a "Cc:" as "CC:"; the line itself keeps its
    // spelling where the unfolding left it (the input's last line).
    std::string asWritten = matched;
    if (asWritten.starts_with("CC:")) asWritten[1] = 'c';
    if (message.find(matched + "\r\n") == std::string::npos &&
        message.find(asWritten + "\r\n") == std::string::npos) {
      problem("message " + fields[0] +
              " does not hold its matched line: " + fields[3]);
    }
    const std::string name = unescape(fields[1]);
    const fs::path target = resolve(after_, name);
    sent_[target] += message;
    beforePath_[target] = resolve(before_, name);
  }

  // Each file the rows send messages to holds what it held before and
  // then those messages; "mail.dlu" holds the messages kept.
  void checkFiles(const fs::path& mailDirectory) {
    for (const auto& [path, bytes] : sent_) {
      std::string want = readFile(beforePath_[path]);
      // An append starts over the end-of-file marks at the file's end.
      while (!want.empty() && want.back() == '\x1a') want.pop_back();
      want += bytes;
      if (readFile(path) != want) {
        problem(path.string() + " is not what the preview sends there");
      }
    }
    if (readFile(after_ / mailDirectory / "mail.dlu") != kept_) {
      problem("mail.dlu is not what the preview keeps");
    }
  }

  // Prints "agree" or the problems; the exit status.
  int report() const {
    if (problems_.empty()) {
      std::puts("agree");
      return 0;
    }
    for (const std::string& problem : problems_) std::puts(problem.c_str());
    return 1;
  }

 private:
  const fs::path before_;
  const fs::path after_;
  std::vector<std::string> problems_;
  // What each file should have received, by the path the name leads to in
  // `after_`, with the path it leads to in `before_`.
  std::map<fs::path, std::string> sent_;
  std::map<fs::path, fs::path> beforePath_;
  std::string kept_;
};

int compare(const fs::path& tsv, const fs::path& unfolded,
            const fs::path& before, const fs::path& after,
            const fs::path& mailDirectory) {
  const std::vector<std::string> messages = messagesOf(readFile(unfolded));
  Comparison comparison(before, after);
  const std::vector<std::string> rows = comparison.rowsOf(readFile(tsv));
  if (rows.size() != messages.size()) {
    comparison.problem("the preview lists " + std::to_string(rows.size()) +
                       " messages, the run counts " +
                       std::to_string(messages.size()));
  }
  for (std::size_t i = 0; i < rows.size() && i < messages.size(); ++i) {
    comparison.checkRow(i + 1, rows[i], messages[i]);
  }
  comparison.checkFiles(mailDirectory);
  return comparison.report();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "generate") {
    return generate(args[1], std::stoull(args[2]));
  }
  if (args.size() == 6 && args[0] == "compare") {
    return compare(args[1], args[2], args[3], args[4], args[5]);
  }
  std::fputs(
      "usage: preview_check generate DIR SEED\n"
      "       preview_check compare TSV UNFOLDED BEFORE AFTER MAILDIR\n",
      stderr);
  return 2;
}
