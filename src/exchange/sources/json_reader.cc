/*
 * Reads a stream of JSON values in blocks, cuts it into top-level values and hands the works found
 * in each to a JsonWorks. ValueCutter finds where a value ends without checking it; JsonReader
 * parses that slice, recognises the envelope and passes the works on one by one. The slice points
 * into the cutter's buffer, so each value must be dealt with before the next is cut. Line numbers
 * come from counting newlines, and a second scan of the text for positions is made only on errors
 * or when a value spans lines.
 */
#include "exchange/sources/json_reader.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/sources/json_syntax.h"
#include "exchange/sources/json_works.h"

namespace rankfreq::exchange {

namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

constexpr size_t kBlock = 1 << 20;

bool isJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool endsScalar(char c) {
  return isJsonBlank(c) || c == '{' || c == '}' || c == '[' || c == ']' || c == '"' || c == ',' || c == ':';
}

// Cuts the content into top-level values without parsing them: strings are
// skipped with memchr, brackets counted; a closing bracket that matches no
// opening one ends the value (the parser then says what is wrong). The buffer
// always keeps the parser's padding after its bytes.
class ValueCutter {
 public:
  ValueCutter(LineReader& in, long firstLine) : in_(in), line_(firstLine) {}

  // The next value; false at the end of the content.
  bool next(std::string_view& value, long& line, bool& complete) {
    // Drop the previous value, counting its lines.
    line_ += std::count(buffer_.data() + begin_, buffer_.data() + scan_, '\n');
    // From here the previous value's bytes may be overwritten, so a view returned earlier is no
    // longer valid.
    begin_ = scan_;
    for (;;) {
      while (scan_ < end_ && isJsonBlank(buffer_[scan_])) {
        if (buffer_[scan_] == '\n') ++line_;
        ++scan_;
      }
      begin_ = scan_;
      if (scan_ < end_) break;
      if (!fill()) return false;
    }
    const char first = buffer_[begin_];
    kind_ = first == '{' || first == '[' ? Kind::Container : first == '"' ? Kind::String : Kind::Scalar;
    // None of these bytes can start a value. Each is cut off as a value of one byte, which keeps
    // the scan moving and lets the parser refuse it.
    if (first == '}' || first == ']' || first == ',' || first == ':') kind_ = Kind::Single;
    stack_.clear();
    inString_ = false;
    complete = false;
    for (;;) {
      if (scan()) {
        complete = true;
        break;
      }
      // Tested before more is read, so an endless value cannot keep growing the buffer. The test
      // after the loop covers a value that ended within the block just scanned.
      if (scan_ - begin_ > in_.maxLine()) throw InputError{Fault::RecordTooLong, line_};
      if (!fill()) {
        // A number or word at the very end is whole; anything else is cut.
        complete = kind_ == Kind::Scalar;
        break;
      }
    }
    if (scan_ - begin_ > in_.maxLine()) throw InputError{Fault::RecordTooLong, line_};
    value = std::string_view(buffer_.data() + begin_, scan_ - begin_);
    line = line_;
    return true;
  }

 private:
  enum class Kind { Container, String, Scalar, Single };

  // Advances scan_; true when the value ended.
  bool scan() {
    const char* b = buffer_.data();
    if (kind_ == Kind::Single) {
      ++scan_;
      return true;
    }
    if (kind_ == Kind::Scalar) {
      while (scan_ < end_ && !endsScalar(b[scan_])) ++scan_;
      // Reaching the end of the buffer does not end a number: "12" may go on as "123" in the next
      // block.
      return scan_ < end_;
    }
    // True only on the first call for this value; once scan_ has moved on, a repeated call resumes
    // inside the string.
    if (kind_ == Kind::String && scan_ == begin_) {
      inString_ = true;
      stringStart_ = ++scan_;
    }
    while (scan_ < end_) {
      if (inString_) {
        const void* quote = std::memchr(b + scan_, '"', end_ - scan_);
        if (quote == nullptr) {
          scan_ = end_;
          return false;
        }
        const size_t at = static_cast<size_t>(static_cast<const char*>(quote) - b);
        // Counts the backslashes right before the quote, going back no further than the string's
        // start. An even run is made of escaped backslashes, so the quote closes the string; an
        // odd run escapes the quote. The run may begin in an earlier block, which works because
        // the whole unfinished value stays in the buffer.
        size_t k = at;
        while (k > stringStart_ && b[k - 1] == '\\') --k;
        scan_ = at + 1;
        if ((at - k) % 2 == 0) {
          inString_ = false;
          if (kind_ == Kind::String) return true;
        }
        continue;
      }
      const char c = b[scan_++];
      if (c == '"') {
        inString_ = true;
        stringStart_ = scan_;
      } else if (c == '{' || c == '[') {
        stack_.push_back(c);
      } else if (c == '}' || c == ']') {
        // In "{]" the value ends at the bracket that does not match, so the error is found there
        // instead of the scan running on through the rest of the content.
        if (stack_.empty() || stack_.back() != (c == '}' ? '{' : '[')) return true;
        stack_.pop_back();
        if (stack_.empty()) return true;
      }
    }
    return false;
  }

  // Reads another block behind the unfinished value; false at the end.
  bool fill() {
    if (done_) return false;
    // The unfinished value moves to the front, and each index into the buffer moves with it.
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      scan_ -= begin_;
      // stringStart_ may be left over from an earlier value and lie before begin_; the min keeps
      // the unsigned subtraction from wrapping.
      stringStart_ -= std::min(stringStart_, begin_);
      begin_ = 0;
    }
    // Doubling keeps the copying low for long values. The padding lies beyond the block about to
    // be read, so it is there even when the block comes back full.
    if (buffer_.size() < end_ + kBlock + simdjson::SIMDJSON_PADDING)
      buffer_.resize(std::max(buffer_.size() * 2, end_ + kBlock + simdjson::SIMDJSON_PADDING));
    const size_t n = in_.readBytes(buffer_.data() + end_, kBlock);
    if (n == 0) {
      done_ = true;
      return false;
    }
    end_ += n;
    return true;
  }

  LineReader& in_;
  std::string buffer_;
  size_t begin_ = 0, scan_ = 0, end_ = 0;
  long line_;
  bool done_ = false;
  Kind kind_ = Kind::Container;
  std::string stack_;
  bool inString_ = false;
  size_t stringStart_ = 0;
};

class JsonReader {
 public:
  JsonReader(RecordSink& sink, ReadMode mode) : works_(sink, mode) {}

  void value(std::string_view text, long line, bool complete) {
    text_ = text;
    line_ = line;
    multiLine_ = std::memchr(text.data(), '\n', text.size()) != nullptr;
    element root;
    // The false tells the parser not to copy the text for padding, which relies on the cutter's
    // buffer having readable bytes after it. The parsed elements last until the next parse.
    if (!complete || parser_.parse(text.data(), text.size(), false).get(root) != simdjson::SUCCESS) invalid();
    object o;
    array a;
    if (root.get_object().get(o) == simdjson::SUCCESS) {
      topObject(o);
    } else if (root.get_array().get(a) == simdjson::SUCCESS) {
      works(a, {});
    } else {
      throw InputError{Fault::WorkWithoutId, line_};
    }
  }

 private:
  [[noreturn]] void invalid() {
    // The parser gives no position, so a second reader looks for it. If that one finds nothing
    // wrong, the value's first line is reported. A cut value gives an offset equal to its length,
    // which is pulled back to the last byte.
    size_t at = jsonSyntaxErrorOffset(text_);
    if (at == std::string_view::npos) at = 0;
    // At the end of the content: its last line.
    if (at >= text_.size()) at = text_.size() - 1;
    throw InputError{Fault::NotValidJson, lineAt(at)};
  }

  long lineAt(size_t offset) const { return line_ + std::count(text_.data(), text_.data() + offset, '\n'); }

  void topObject(object o) {
    // The object is tried as a work before any envelope, so a work that happens to have a member
    // called "results" or "data" is still taken as a work.
    const WorkKind kind = classifyWork(o);
    if (kind != WorkKind::None) return works_.take(kind, o, line_);
    element value;
    array list;
    object message;
    std::string_view type;
    if (o["results"].get_array().get(list) == simdjson::SUCCESS) return works(list, {"results"});
    if (o["message-type"].get_string().get(type) == simdjson::SUCCESS &&
        o["message"].get_object().get(message) == simdjson::SUCCESS) {
      if (type == "work-list" && message["items"].get_array().get(list) == simdjson::SUCCESS)
        return works(list, {"message", "items"});
      if (type == "work") return one(message, {"message"});
    }
    if (o["data"].get_array().get(list) == simdjson::SUCCESS) return works(list, {"data"});
    throw InputError{Fault::WorkWithoutId, line_};
  }

  void one(object work, std::initializer_list<std::string_view> path) {
    // On a single line the value's own line is already right, and the second scan is saved.
    const long line = multiLine_ ? lineAt(jsonValueOffset(text_, path)) : line_;
    const WorkKind kind = classifyWork(work);
    if (kind == WorkKind::None) throw InputError{Fault::WorkWithoutId, line};
    works_.take(kind, work, line);
  }

  void works(array list, std::initializer_list<std::string_view> path) {
    // Lines of the works only when the value spans lines (compact pages and
    // JSON Lines have every work on the value's line).
    std::vector<size_t> offsets;
    // Holds the start of each element in array order, so offsets[i] belongs to the i-th entry of
    // the list.
    if (multiLine_) offsets = jsonElementOffsets(text_, path);
    size_t i = 0;
    for (element entry : list) {
      const long line = i < offsets.size() ? lineAt(offsets[i]) : line_;
      ++i;
      object work;
      WorkKind kind = WorkKind::None;
      // An entry that is not an object keeps WorkKind::None and fails like a work without an id.
      // Works before it have already been passed on by then.
      if (entry.get_object().get(work) == simdjson::SUCCESS) kind = classifyWork(work);
      if (kind == WorkKind::None) throw InputError{Fault::WorkWithoutId, line};
      works_.take(kind, work, line);
    }
  }

  JsonWorks works_;
  simdjson::dom::parser parser_;
  std::string_view text_;
  long line_ = 0;
  bool multiLine_ = false;
};

}  // namespace

void readJson(LineReader& in, RecordSink& sink, ReadMode mode) {
  // A line already taken from the reader is put back first, and the starting line number is read
  // only after that.
  if (in.lineNumber() > 0) in.unread();
  ValueCutter cutter(in, in.lineNumber() + 1);
  JsonReader reader(sink, mode);
  std::string_view value;
  long line;
  bool complete;
  while (cutter.next(value, line, complete)) reader.value(value, line, complete);
}

}  // namespace rankfreq::exchange
