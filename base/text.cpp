/*
 * Byte-wise helpers for trimming, upper case, lines and words. Those that return a string_view
 * point into the caller's text, which must outlive the result. TextLines forgets how lines ended,
 * while SplitLines records it for writing back.
 */
#include "base/text.h"

namespace base {

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view TrimRight(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string Trimmed(std::string_view text) { return std::string(TrimRight(text)); }

std::string_view Trim(std::string_view text) {
  text = TrimRight(text);
  std::size_t begin = text.find_first_not_of(' ');
  return begin == std::string_view::npos ? std::string_view() : text.substr(begin);
}

std::string Printable(std::string_view text) {
  std::string out(text);
  // The unsigned cast matters where char is signed: CP437 bytes from 128 up would be negative
  // there and all turn into '?'.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return out;
}

std::vector<std::string> TextLines(std::string_view data) {
  std::vector<std::string> lines;
  while (!data.empty()) {
    std::size_t lf = data.find('\n');
    std::string_view line = data.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // Leaving here handles an unended last line. A text that ends in LF leaves the loop by its
    // condition instead, so "a\n" gives one line, not two.
    if (lf == std::string_view::npos) break;
    data.remove_prefix(lf + 1);
  }
  return lines;
}

void SplitLines(std::string_view data, std::vector<std::string>& lines, std::vector<bool>& crlf) {
  lines.assign(1, std::string());
  // Entry 0 is also the fallback style: a file that is one unended line without a CR takes CR LF
  // from it.
  crlf.assign(1, true);
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t lf = data.find('\n', start);
    bool ended = lf != std::string_view::npos;
    std::size_t end = ended ? lf : data.size();
    bool cr = end > start && data[end - 1] == '\r';
    lines.emplace_back(data.substr(start, end - start - (cr ? 1 : 0)));
    // An unended last line that closes with CR counts as CR LF too.
    crlf.push_back(ended || cr ? cr : crlf[crlf.size() - 1]);
    start = ended ? lf + 1 : data.size();
  }
}

std::string SplitWords(std::string_view text, std::vector<std::string>& words) {
  std::string_view t = Trim(text);
  // Counts a word at each blank followed by a non-blank: "A  B" gives 2, and empty text keeps 1.
  // The filling loop below steps k by the same test, so k stays within the size set here.
  std::size_t n = 1;
  for (std::size_t i = 0; i + 1 < t.size(); ++i)
    if (t[i] == ' ' && t[i + 1] != ' ') ++n;
  words.assign(n + 1, std::string());
  std::size_t k = 1;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == ' ') {
      if (i + 1 < t.size() && t[i + 1] != ' ') ++k;
    } else {
      words[k] += t[i];
    }
  }
  return std::string(t);
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace base
