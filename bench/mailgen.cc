// Writes a mail file of the form the reader leaves behind after a POP3
// download, for the benchmark:
//
//   mailgen OUTPUT SIZE SEED [KIND]
//
// SIZE is a byte count with an optional K, M or G suffix (powers of 1024).
// Messages are written until the file holds at least SIZE bytes. Each is
// "+OK <n> octets", the header lines (Received, Cc, Subject and Content-Type
// often folded over continuation lines), an empty line, a dot-stuffed body
// and a "." line, every line ending in CR LF. About 60% carry the List-Id of
// one of 20 lists; about 3% carry a base64 attachment. The same SEED always
// gives the same bytes.
//
// KIND gives other shapes of mail, each of which costs the sorter something
// the ordinary mix hides:
//   longline  one line of SIZE bytes without a line break inside, then a
//             single list message: what one long line costs;
//   tiny      SIZE messages (a count, not bytes) of a few short header lines
//             and a line of body, some 120 bytes each: the cost per message;
//   cc        ordinary messages, each with 200 separate Cc: lines before its
//             Subject: the "Cc:" rewrite and the lines held until the
//             decision;
//   bighead   ordinary messages whose header blocks are about 3 MB (a long
//             chain of Received headers and a References header folded over
//             some thousand lines) before the List-Id: a work file that
//             outgrows memory.
//
// On standard output it prints "messages <count>", "bytes <size>" and one
// "listNN <count>" line per list, so a run of the sorter can be checked
// against what was generated.
//
// Speed matters more than variety: body text comes from a pool of prepared
// lines and attachments from a pool of base64 text, copied into a large
// output buffer, so the generator writes well over 1 GB/s.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: small, fast and fully determined by its seed.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A whole number in [0, n).
  uint32_t below(uint32_t n) {
    return static_cast<uint32_t>(((next() >> 32) * n) >> 32);
  }
  uint32_t between(uint32_t low, uint32_t high) {
    return low + below(high - low + 1);
  }
  bool chance(uint32_t percent) { return below(100) < percent; }
  template <class T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  uint64_t state_;
};

// Buffers the output in large blocks so that the generator makes few writes.
class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) { buffer_.reserve(kBlock); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void append(std::string_view text) {
    if (buffer_.size() + text.size() > kBlock) flush();
    if (text.size() >= kBlock) {
      write(text);
    } else {
      buffer_.insert(buffer_.end(), text.begin(), text.end());
    }
    total_ += text.size();
  }
  uint64_t total() const { return total_; }
  void flush() {
    write(std::string_view(buffer_.data(), buffer_.size()));
    buffer_.clear();
  }
  bool failed() const { return failed_; }

 private:
  static constexpr size_t kBlock = 16 << 20;

  void write(std::string_view bytes) {
    if (!bytes.empty() &&
        std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      failed_ = true;
    }
  }

  std::FILE* file_;
  std::vector<char> buffer_;
  uint64_t total_ = 0;
  bool failed_ = false;
};

constexpr std::string_view kEnd = "\r\n";
constexpr int kListCount = 20;

constexpr std::string_view kFirstNames[] = {
    "Ann",   "Bert",  "Carla", "Dmitri", "Elena", "Farid", "Greta",  "Hiro",
    "Ines",  "Jonas", "Kirsi", "Lars",   "Mira",  "Nils",  "Olga",   "Pavel",
    "Quinn", "Rosa",  "Sven",  "Tomas",  "Ulla",  "Vera",  "Wendel", "Yusuf"};
constexpr std::string_view kLastNames[] = {
    "Example", "Miller",  "Okafor",   "Lindqvist", "Novak", "Tanaka",
    "Garcia",  "Fischer", "Kowalski", "Moreau",    "Rossi", "Haddad",
    "Berg",    "Santos",  "Weber",    "Nakamura"};
constexpr std::string_view kDomains[] = {
    "example.com",     "example.net",     "example.org",
    "mail.example.de", "post.example.fr", "uni.example.edu",
    "corp.example.io", "home.example.nl", "example.co.uk",
    "isp.example.at",  "lab.example.se",  "news.example.info"};
constexpr std::string_view kRelays[] = {"mx1",  "mx2",   "relay", "smtp-out",
                                        "mail", "edge3", "mta7",  "gw"};
constexpr std::string_view kWeekdays[] = {
    "Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // 1970-01-01 was a Thu.
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                        "May", "Jun", "Jul", "Aug",
                                        "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kZones[] = {"+0000", "+0100", "+0200",
                                       "-0500", "-0800", "+0900"};
constexpr std::string_view kListNames[] = {
    "Gardening club",   "Rust users",        "Choir rehearsals",
    "Bicycle repair",   "Amateur astronomy", "Parents' council",
    "Chess by mail",    "Linux on old iron", "Birdwatchers",
    "Sourdough bakers", "Model railways",    "Ham radio",
    "Tenants' union",   "Film society",      "Beekeepers",
    "Trail runners",    "Photo walks",       "Book circle",
    "Retro computing",  "Climate action"};
// Lists do not get equal traffic: a few busy lists, a long quiet tail.
constexpr uint32_t kListWeights[] = {18, 14, 11, 9, 8, 7, 6, 5, 5, 4,
                                     3,  3,  3,  2, 2, 2, 1, 1, 1, 1};
static_assert(std::size(kListNames) == kListCount);
static_assert(std::size(kListWeights) == kListCount);
constexpr std::string_view kWords[] = {
    "the",      "meeting",    "will",       "be",       "held",
    "on",       "Thursday",   "at",         "library",  "and",
    "we",       "need",       "volunteers", "for",      "setup",
    "please",   "bring",      "your",       "own",      "tools",
    "if",       "you",        "can",        "thanks",   "to",
    "everyone", "who",        "helped",     "last",     "week",
    "minutes",  "are",        "attached",   "below",    "as",
    "usual",    "I",          "think",      "this",     "should",
    "work",     "but",        "have",       "not",      "tested",
    "it",       "yet",        "with",       "older",    "versions",
    "of",       "firmware",   "report",     "draft",    "budget",
    "agenda",   "question",   "about",      "schedule", "change",
    "new",      "members",    "welcome",    "again",    "a",
    "short",    "note",       "that",       "room",     "is",
    "booked",   "until",      "nine",       "o'clock",  "sorry",
    "late",     "reply",      "travelling", "all",      "month",
    "see",      "attachment", "details",    "soon",     "regards",
    "best",     "wishes",     "from",       "our",      "team",
    "could",    "somebody",   "check",      "numbers",  "again,",
    "fine."};
constexpr std::string_view kColonLines[] = {
    "Phone: +1 555 0100 (evenings)",
    "Ref: INV-2024-0042",
    "Note: the address has changed",
    "Time: 19:30 to 21:00",
    "Location: community hall, room 2",
    "https://www.example.org/events/2024/spring-meeting",
    "Agenda: budget, elections, any other business",
    "Re: your question from last week"};
constexpr std::string_view kDotLines[] = {"..",
                                          "...",
                                          ".. and so on",
                                          "..profile settings were reset",
                                          "...and that was all",
                                          "..5 litres of paint"};
constexpr std::string_view kAttachments[] = {
    "report-2024-05.pdf", "photos.zip",   "minutes.odt",
    "budget.xlsx",        "scan0042.jpg", "firmware-1.2.bin"};

void appendNumber(std::string& out, uint64_t value, int width = 0) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) {
    out += '0';
  }
  out.append(digits, end);
}

void appendHex(std::string& out, uint64_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) out += kHex[(value >> (4 * i)) & 15];
}

// "Tue, 14 May 2024 09:12:33 +0200" for seconds since 1970.
void appendDate(std::string& out, uint64_t seconds, std::string_view zone) {
  const int64_t days = static_cast<int64_t>(seconds / 86400);
  const uint64_t rest = seconds % 86400;
  // Civil date from a day count (Howard Hinnant's algorithm).
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  out += kWeekdays[days % 7];
  out += ", ";
  appendNumber(out, day);
  out += ' ';
  out += kMonths[month - 1];
  out += ' ';
  appendNumber(out, year);
  out += ' ';
  appendNumber(out, rest / 3600, 2);
  out += ':';
  appendNumber(out, rest / 60 % 60, 2);
  out += ':';
  appendNumber(out, rest % 60, 2);
  out += ' ';
  out += zone;
}

// What a message holds beyond the ordinary mix.
struct Shape {
  uint32_t ccLines = 0;    // separate "Cc:" lines before the Subject
  size_t headerBytes = 0;  // Received headers until the block is this long
};

class MailWriter {
 public:
  explicit MailWriter(uint64_t seed) : random_(seed) {
    buildTextPool();
    buildBase64Pool();
    message_.reserve(4 << 20);
  }

  // Writes one whole message; returns the list it belongs to, or -1.
  int writeMessage(Output& out, uint64_t index, bool forceList = false,
                   const Shape& shape = {}) {
    message_.clear();
    clock_ += random_.between(5, 400);
    const int list = (forceList || random_.chance(60)) ? pickList() : -1;
    const bool attachment = random_.chance(3);
    const std::string_view zone = random_.pick(kZones);
    const std::string_view senderFirst = random_.pick(kFirstNames);
    const std::string_view senderLast = random_.pick(kLastNames);
    const std::string_view senderDomain = random_.pick(kDomains);

    std::string& m = message_;
    m += "Return-Path: <";
    appendAddress(m, senderFirst, senderLast, senderDomain);
    m += '>';
    m += kEnd;
    const uint32_t hops = random_.between(2, 4);
    for (uint32_t hop = 0; hop < hops; ++hop) appendReceived(m, zone, hop);
    if (shape.headerBytes > 0) appendLongHeader(m, zone, shape.headerBytes);
    m += "Message-ID: <";
    appendHex(m, random_.next(), 16);
    m += '.';
    appendNumber(m, index);
    m += '@';
    m += senderDomain;
    m += '>';
    m += kEnd;
    m += "Date: ";
    appendDate(m, clock_, zone);
    m += kEnd;
    m += "From: ";
    m += senderFirst;
    m += ' ';
    m += senderLast;
    m += " <";
    appendAddress(m, senderFirst, senderLast, senderDomain);
    m += '>';
    m += kEnd;
    if (list >= 0) {
      m += "To: ";
      m += kListNames[list];
      m += " <list";
      appendNumber(m, list + 1, 2);
      m += "@lists.example.org>";
    } else {
      m += "To: Reader Example <reader@example.com>";
    }
    m += kEnd;
    if (random_.chance(30)) appendCc(m);
    for (uint32_t i = 0; i < shape.ccLines; ++i) appendCcLine(m);
    appendSubject(m, list);
    if (list >= 0) {
      m += "List-Id: ";
      m += kListNames[list];
      m += " <list";
      appendNumber(m, list + 1, 2);
      m += ".lists.example.org>";
      m += kEnd;
      m += "List-Post: <mailto:list";
      appendNumber(m, list + 1, 2);
      m += "@lists.example.org>";
      m += kEnd;
    }
    m += "MIME-Version: 1.0";
    m += kEnd;
    std::string boundary;
    if (attachment) {
      boundary = "=_part_";
      appendHex(boundary, random_.next(), 12);
      m += "Content-Type: multipart/mixed;";
      m += kEnd;
      m += "\tboundary=\"";
      m += boundary;
      m += '"';
      m += kEnd;
    } else {
      m += "Content-Type: text/plain; charset=us-ascii; format=flowed";
      m += kEnd;
      m += "Content-Transfer-Encoding: 7bit";
      m += kEnd;
    }
    m += kEnd;
    if (attachment) {
      m += "This is a multi-part message in MIME format.";
      m += kEnd;
      m += kEnd;
      appendBoundary(m, boundary, false);
      m += "Content-Type: text/plain; charset=us-ascii";
      m += kEnd;
      m += kEnd;
      appendText(m, senderFirst, senderLast);
      m += kEnd;
      appendBoundary(m, boundary, false);
      appendBase64Part(m);
      m += kEnd;
      appendBoundary(m, boundary, true);
    } else {
      appendText(m, senderFirst, senderLast);
    }

    appendAsDownloaded(out, m);
    return list;
  }

  // A message of a sender, a List-Id or a To line, a Subject and a line of
  // body; returns the list it belongs to, or -1.
  int writeTinyMessage(Output& out) {
    message_.clear();
    const int list = random_.chance(60) ? pickList() : -1;
    std::string& m = message_;
    m += "From: ";
    for (char c : random_.pick(kFirstNames)) m += static_cast<char>(c | 0x20);
    m += '@';
    m += random_.pick(kDomains);
    m += kEnd;
    if (list >= 0) {
      m += "List-Id: <list";
      appendNumber(m, list + 1, 2);
      m += ".lists.example.org>";
    } else {
      m += "To: reader@example.com";
    }
    m += kEnd;
    m += "Subject: ";
    m += random_.pick(kWords);
    m += ' ';
    m += random_.pick(kWords);
    m += kEnd;
    m += kEnd;
    m += random_.pick(kWords);
    m += ' ';
    m += random_.pick(kWords);
    m += kEnd;
    appendAsDownloaded(out, m);
    return list;
  }

 private:
  // A message as the POP3 server sent it: its status line with its length,
  // the message, the "." line.
  static void appendAsDownloaded(Output& out, std::string_view message) {
    std::string head = "+OK ";
    appendNumber(head, message.size());
    head += " octets";
    head += kEnd;
    out.append(head);
    out.append(message);
    out.append(".\r\n");
  }

  int pickList() {
    uint32_t total = 0;
    for (uint32_t weight : kListWeights) total += weight;
    uint32_t roll = random_.below(total);
    for (int list = 0; list < kListCount; ++list) {
      if (roll < kListWeights[list]) return list;
      roll -= kListWeights[list];
    }
    return kListCount - 1;
  }

  void appendAddress(std::string& m, std::string_view first,
                     std::string_view last, std::string_view domain) {
    for (char c : first) m += static_cast<char>(c | 0x20);
    m += '.';
    for (char c : last) m += static_cast<char>(c | 0x20);
    m += '@';
    m += domain;
  }

  void appendIp(std::string& m) {
    m += "192.0.2.";
    appendNumber(m, random_.between(1, 254));
  }

  // A Received header over three lines; the continuation lines begin with a
  // tab or with blanks, as different mail servers write them.
  void appendReceived(std::string& m, std::string_view zone, uint32_t hop) {
    const std::string_view relay = random_.pick(kRelays);
    const std::string_view domain = random_.pick(kDomains);
    const std::string_view indent = random_.chance(50) ? "\t" : "        ";
    m += "Received: from ";
    m += relay;
    m += '.';
    m += domain;
    m += " (";
    m += relay;
    m += '.';
    m += domain;
    m += " [";
    appendIp(m);
    m += "])";
    m += kEnd;
    m += indent;
    m += hop == 0 ? "by pop.example.com (Postfix) with ESMTPS id "
                  : "by mx.example.com with ESMTP id ";
    appendHex(m, random_.next(), 10);
    m += kEnd;
    m += indent;
    m += "for <reader@example.com>; ";
    appendDate(m, clock_ - hop * 3, zone);
    m += kEnd;
  }

  // A Cc header of two to five addresses, one per line; most write "Cc:",
  // some "CC:".
  void appendCc(std::string& m) {
    m += random_.chance(70) ? "Cc: " : "CC: ";
    const uint32_t count = random_.between(2, 5);
    for (uint32_t i = 0; i < count; ++i) {
      if (i > 0) {
        m += ',';
        m += kEnd;
        m += random_.chance(50) ? "\t" : "    ";
      }
      const std::string_view first = random_.pick(kFirstNames);
      const std::string_view last = random_.pick(kLastNames);
      m += first;
      m += ' ';
      m += last;
      m += " <";
      appendAddress(m, first, last, random_.pick(kDomains));
      m += '>';
    }
    m += kEnd;
  }

  // One address on a Cc line of its own.
  void appendCcLine(std::string& m) {
    const std::string_view first = random_.pick(kFirstNames);
    const std::string_view last = random_.pick(kLastNames);
    m += "Cc: ";
    m += first;
    m += ' ';
    m += last;
    m += " <";
    appendAddress(m, first, last, random_.pick(kDomains));
    m += '>';
    m += kEnd;
  }

  // Received headers until the message holds `bytes`, and about a tenth of
  // them as a References header folded over a line per message id.
  void appendLongHeader(std::string& m, std::string_view zone, size_t bytes) {
    const size_t references = m.size() + bytes / 10;
    m += "References:";
    while (m.size() < references) {
      m += " <";
      appendHex(m, random_.next(), 16);
      m += '@';
      m += random_.pick(kDomains);
      m += '>';
      m += kEnd;
    }
    for (uint32_t hop = 4; m.size() < bytes; ++hop) {
      appendReceived(m, zone, hop);
    }
  }

  void appendSubject(std::string& m, int list) {
    m += "Subject: ";
    if (random_.chance(30)) m += "Re: ";
    if (list >= 0) {
      m += "[list";
      appendNumber(m, list + 1, 2);
      m += "] ";
    }
    const uint32_t words = random_.between(3, 9);
    for (uint32_t i = 0; i < words; ++i) {
      if (i > 0) m += ' ';
      m += random_.pick(kWords);
    }
    if (random_.chance(20)) {
      // A long subject folded onto a second line.
      m += kEnd;
      m += ' ';
      for (uint32_t i = 0; i < 6; ++i) {
        m += ' ';
        m += random_.pick(kWords);
      }
    }
    m += kEnd;
  }

  void appendBoundary(std::string& m, std::string_view boundary, bool last) {
    m += "--";
    m += boundary;
    if (last) m += "--";
    m += kEnd;
  }

  // Paragraphs of prose, some with a "word: value" line, a URL or a line
  // that POP3 dot-stuffed, then a signature. The last paragraph before the
  // "." has no line that looks like a header, as in most real mail: such a
  // line would swallow the "." when the header lines are unfolded, and the
  // message counts of the benchmark would no longer add up.
  void appendText(std::string& m, std::string_view first,
                  std::string_view last) {
    m += "Hello all,";
    m += kEnd;
    m += kEnd;
    const uint32_t paragraphs = random_.between(3, 12);
    for (uint32_t p = 0; p < paragraphs; ++p) {
      if (random_.chance(15)) {
        m += random_.pick(kColonLines);
        m += kEnd;
      }
      const uint32_t lines = random_.between(2, 9);
      for (uint32_t i = 0; i < lines; ++i) {
        m += textPool_[random_.below(textPool_.size())];
        m += kEnd;
      }
      if (random_.chance(8)) {
        m += "More at https://www.example.org/archive/";
        appendNumber(m, random_.below(100000));
        m += kEnd;
      }
      if (random_.chance(5)) {
        m += random_.pick(kDotLines);
        m += kEnd;
      }
      m += kEnd;
    }
    // "-- " keeps its trailing blank, as signature separators do.
    m += "-- ";
    m += kEnd;
    m += first;
    m += ' ';
    m += last;
    m += kEnd;
  }

  void appendBase64Part(std::string& m) {
    const std::string_view name = random_.pick(kAttachments);
    m += "Content-Type: application/octet-stream;";
    m += kEnd;
    m += "\tname=\"";
    m += name;
    m += '"';
    m += kEnd;
    m += "Content-Transfer-Encoding: base64";
    m += kEnd;
    m += "Content-Disposition: attachment;";
    m += kEnd;
    m += " filename=\"";
    m += name;
    m += '"';
    m += kEnd;
    m += kEnd;
    // Sizes spread evenly on a log scale from 8 KiB to 1 MiB.
    const uint32_t shift = random_.between(13, 19);
    size_t remaining = (size_t{1} << shift) + random_.below(1u << shift);
    remaining -= remaining % 4;
    size_t at = random_.below(base64Pool_.size());
    while (remaining > 0) {
      const size_t length = std::min<size_t>(76, remaining);
      if (at + length > base64Pool_.size()) at = 0;
      m.append(base64Pool_, at, length);
      at += length;
      remaining -= length;
      if (remaining == 0 && length >= 2) {
        m[m.size() - 1] = '=';  // Padding, as the encoder leaves it.
      }
      m += kEnd;
    }
  }

  void buildTextPool() {
    textPool_.resize(8192);
    for (std::string& line : textPool_) {
      const uint32_t width = random_.between(30, 76);
      bool capital = true;
      while (line.size() < width) {
        if (!line.empty()) line += ' ';
        std::string_view word = random_.pick(kWords);
        line += word;
        if (capital) {
          char& initial = line[line.size() - word.size()];
          if (initial >= 'a' && initial <= 'z') initial -= 'a' - 'A';
        }
        capital = false;
        if (random_.chance(10) && line.back() != '.' && line.back() != ',') {
          line += '.';
          capital = true;
        }
      }
    }
  }

  // Random base64 text. No "+OK" appears in it, so no attachment line can
  // pass for the status line of a message.
  void buildBase64Pool() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    base64Pool_.resize(1 << 20);
    for (size_t i = 0; i < base64Pool_.size(); i += 8) {
      uint64_t bits = random_.next();
      for (size_t j = 0; j < 8 && i + j < base64Pool_.size(); ++j) {
        base64Pool_[i + j] = kAlphabet[bits & 63];
        bits >>= 8;
      }
    }
    for (size_t i = 1; i < base64Pool_.size(); ++i) {
      if (base64Pool_[i - 1] == '+' && base64Pool_[i] == 'O') {
        base64Pool_[i] = 'P';
      }
    }
  }

  Random random_;
  uint64_t clock_ = 1714000000;  // Late April 2024.
  std::vector<std::string> textPool_;
  std::string base64Pool_;
  std::string message_;
};

// "100M" -> 104857600; 0 when the text is not a size.
uint64_t parseSize(std::string_view text) {
  uint64_t value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return 0;
  std::string_view suffix(end, text.data() + text.size() - end);
  if (suffix.empty()) return value;
  if (suffix == "K" || suffix == "k") return value << 10;
  if (suffix == "M" || suffix == "m") return value << 20;
  if (suffix == "G" || suffix == "g") return value << 30;
  return 0;
}

// One line of `size` bytes: letters and blanks, no CR, LF or Ctrl-Z.
void writeLongLine(Output& out, uint64_t size) {
  std::string block(1 << 20, ' ');
  for (size_t i = 0; i < block.size(); ++i) {
    block[i] = i % 8 == 7 ? ' ' : static_cast<char>('a' + i % 26);
  }
  while (size > 0) {
    const size_t length = std::min<uint64_t>(size, block.size());
    std::string_view piece(block.data(), length);
    // The line must not end in a blank: the unfolding would trim it.
    if (length == size && piece.back() == ' ') {
      out.append(piece.substr(0, length - 1));
      out.append("z");
    } else {
      out.append(piece);
    }
    size -= length;
  }
  out.append(kEnd);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view kind = argc == 5 ? argv[4] : "mail";
  const uint64_t size = argc >= 4 ? parseSize(argv[2]) : 0;
  uint64_t seed = 0;
  Shape shape;
  if (kind == "cc") shape.ccLines = 200;
  if (kind == "bighead") shape.headerBytes = 3 << 20;
  if ((argc != 4 && argc != 5) || size == 0 ||
      (kind != "mail" && kind != "longline" && kind != "tiny" && kind != "cc" &&
       kind != "bighead") ||
      std::from_chars(argv[3], argv[3] + std::strlen(argv[3]), seed).ec !=
          std::errc()) {
    std::fprintf(stderr,
                 "usage: mailgen OUTPUT SIZE[K|M|G] SEED "
                 "[mail|longline|tiny|cc|bighead]\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  Output out(file);
  MailWriter writer(seed);
  std::array<uint64_t, kListCount> perList{};
  uint64_t messages = 0;
  if (kind == "longline") {
    writeLongLine(out, size);
    perList[writer.writeMessage(out, messages++, true)]++;
  } else if (kind == "tiny") {
    while (messages < size) {
      const int list = writer.writeTinyMessage(out);
      ++messages;
      if (list >= 0) perList[list]++;
    }
  } else {
    while (out.total() < size) {
      const int list = writer.writeMessage(out, messages++, false, shape);
      if (list >= 0) perList[list]++;
    }
  }
  out.flush();
  const bool closed = std::fclose(file) == 0;
  if (out.failed() || !closed) {
    std::fprintf(stderr, "mailgen: writing %s failed\n", argv[1]);
    return 1;
  }
  std::printf("messages %llu\nbytes %llu\n",
              static_cast<unsigned long long>(messages),
              static_cast<unsigned long long>(out.total()));
  for (int list = 0; list < kListCount; ++list) {
    std::printf("list%02d %llu\n", list + 1,
                static_cast<unsigned long long>(perList[list]));
  }
  return 0;
}
