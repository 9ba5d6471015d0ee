// The caller's side of the line: keys from the bytes read, a telnet client's news, the charset
// question's answer.
#include "door/caller_side.h"

#include <cctype>

#include "base/numbers.h"

namespace door {
using base::TrimNum;

namespace {

constexpr int kScreenCols = 80, kScreenRows = 25;

// A cursor-position report ESC [ row ; col R in bytes: where it starts, its length, the column.
bool FindReport(std::string_view bytes, size_t& at, size_t& length, int& col) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
    size_t j = i + 2;
    auto number = [&](int& value) {
      const size_t start = j;
      value = 0;
      // Four digits at most, so the value stays within 9999; a fifth digit fails the check for ';'
      // or 'R' that follows.
      while (j < bytes.size() && j - start < 4 && bytes[j] >= '0' && bytes[j] <= '9')
        value = value * 10 + (bytes[j++] - '0');
      return j > start;
    };
    int row = 0, column = 0;
    if (!number(row) || j >= bytes.size() || bytes[j] != ';') continue;
    ++j;
    if (!number(column) || j >= bytes.size() || bytes[j] != 'R') continue;
    at = i;
    length = j + 1 - i;
    col = column;
    return true;
  }
  return false;
}

}  // namespace

void CallerSide::Feed(std::string_view bytes) {
  // The buffer is emptied only once every byte is decoded, so at_ keeps pointing at the first
  // unread byte.
  if (at_ > 0 && at_ == bytes_.size()) {
    bytes_.clear();
    at_ = 0;
  }
  bytes_.append(bytes);
  // The search covers all unread bytes again, so a report split between two feeds is found when
  // its 'R' arrives.
  if (asking_ && !answer_) FindAnswer();
}

// A charset question in progress stays open: asking_ and answer_ are left alone.
void CallerSide::Drop() {
  keys_ = KeyDecoder{};
  bytes_.clear();
  at_ = 0;
}

std::string CallerSide::TakeKey(int64_t nowMs, bool& pressed) {
  // Bytes are decoded only as far as the next key: the rest stay for the next call.
  for (;;) {
    while (keys_.Ready()) {
      pressed = true;
      // A key without text still sets pressed, and the loop goes on to the next one.
      std::string text = CallerKeyText(keys_.Take());
      if (!text.empty()) return text;
    }
    if (at_ >= bytes_.size()) {
      bytes_.clear();
      at_ = 0;
      return {};
    }
    keys_.Feed(static_cast<uint8_t>(bytes_[at_++]), nowMs);
  }
}

std::string CallerSide::TakeKeyLineDry(int64_t nowMs, bool& pressed) {
  std::string text = TakeKey(nowMs, pressed);
  if (!text.empty()) return text;
  // The bytes are used up by now, so Tick judges only a sequence still held; the second TakeKey
  // collects what it releases.
  keys_.Tick(nowMs);
  return TakeKey(nowMs, pressed);
}

CallerSide::News CallerSide::Tell(const Told& told) {
  News news;
  // A repeated size gives no second notice; growing from 60x20 to 80x25 is noted silently.
  if (told.cols > 0 && told.rows > 0 && (told.cols != cols_ || told.rows != rows_)) {
    cols_ = told.cols;
    rows_ = told.rows;
    if (told.cols < kScreenCols || told.rows < kScreenRows)
      news.notice = "The caller's window is " + TrimNum(told.cols) + "x" + TrimNum(told.rows) +
                    "; the screen is 80x25.";
  }
  news.areYouThere = told.areYouThere > 0;
  return news;
}

void CallerSide::AskCharset() {
  asking_ = true;
  answer_.reset();
}

void CallerSide::FindAnswer() {
  size_t at = 0, length = 0;
  int col = 0;
  const std::string_view unread = std::string_view(bytes_).substr(at_);
  if (!FindReport(unread.substr(0, kAnswerReadCap), at, length, col)) return;
  // The position found counts from at_. With at_ 0, "ab" before ESC[5;2R gives at 2 and length 6,
  // and "ab" stays as keys.
  bytes_.erase(at_ + at, length);
  answer_ = col;
}

bool CallerSide::EndCharsetQuestion(std::string_view terminalType) {
  asking_ = false;
  std::string type(terminalType);
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool typeSaysUtf8 =
      type.find("UTF-8") != std::string::npos || type.find("UTF8") != std::string::npos;
  const int col = answer_.value_or(0);
  // A reported column overrules the type: 3 gives false even if the type names UTF-8.
  return col == 2 || (col == 0 && typeSaysUtf8);
}

}  // namespace door
