#pragma once
// JSON text composed directly, for answers too large to build as a tree
// first: a tree of 20,000 small objects and its text touch several times the
// memory of the text alone, and fresh memory is most of what such an answer
// costs. The bytes are the ones envelopeBytes writes for the same members.
#include <string>
#include <string_view>

#include "platform/large_buffer.h"

namespace tembro {

// Appends `text` as a JSON string, quotes included, escaped as the envelope
// writer escapes: the short escapes, \u00XX for other control characters,
// everything else as UTF-8; text that is not valid UTF-8 is repaired with
// U+FFFD as the envelope writer repairs it.
void appendJsonString(LargeString& out, std::string_view text);

// Compact JSON composed in order into a large buffer; commas are placed by
// the writer. Only what large answers need: objects, arrays, texts,
// booleans.
class JsonText {
 public:
  explicit JsonText(LargeString& out) : out_(out) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  void key(std::string_view name) {
    separate();
    appendJsonString(out_, name);
    out_ += ':';
    comma_ = false;
  }
  void value(std::string_view text) {
    separate();
    appendJsonString(out_, text);
    comma_ = true;
  }
  void value(const char* text) { value(std::string_view(text)); }  // not the bool overload
  void value(bool b) {
    separate();
    out_ += b ? "true" : "false";
    comma_ = true;
  }
  // A member: key(name) then value(text).
  void member(std::string_view name, std::string_view text) {
    key(name);
    value(text);
  }

  // A place to come back to: rollBack() takes back all written after it.
  struct Mark {
    std::size_t size;
    bool comma;
  };
  Mark mark() const { return {out_.size(), comma_}; }
  void rollBack(Mark m) {
    out_.resize(m.size);
    comma_ = m.comma;
  }

 private:
  void separate() {
    if (comma_) out_ += ',';
  }
  void open(char c) {
    separate();
    out_ += c;
    comma_ = false;
  }
  void close(char c) {
    out_ += c;
    comma_ = true;
  }

  LargeString& out_;
  bool comma_ = false;  // a value ended last: the next one needs a comma
};

}  // namespace tembro
