// JSON text, written as it comes.
#include "core/runtime/json_writer.h"

#include <cmath>
#include <cstdio>

namespace QB50 {

// Builds the JSON text in text_ piece by piece, with needComma_ as the state carried between
// calls. Each value passes through here first, which writes the comma owed to a previous sibling;
// opening a container or writing a key clears the flag, and closing a container sets it. Nesting
// is not tracked, so callers must pair every begin with its end.
void TJsonWriter::BeforeValue() {
  if (needComma_) text_ += ',';
  needComma_ = true;
}

TJsonWriter& TJsonWriter::BeginObject() {
  BeforeValue();
  text_ += '{';
  needComma_ = false;
  return *this;
}

TJsonWriter& TJsonWriter::EndObject() {
  text_ += '}';
  needComma_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::BeginArray() {
  BeforeValue();
  text_ += '[';
  needComma_ = false;
  return *this;
}

TJsonWriter& TJsonWriter::EndArray() {
  text_ += ']';
  needComma_ = true;
  return *this;
}

TJsonWriter& TJsonWriter::Key(const char* name) {
  String(name);
  text_ += ':';
  // String has just set the flag, and the member's value must follow the colon without a comma.
  needComma_ = false;
  return *this;
}

TJsonWriter& TJsonWriter::String(const char* text) {
  BeforeValue();
  text_ += '"';
  for (const char* p = text ? text : ""; *p; ++p) {
    // As a signed char, a byte of 0x80 or more would be negative and pass for a control character.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      text_ += '\\';
      text_ += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      text_ += escaped;
    } else {
      text_ += char(c);
    }
  }
  text_ += '"';
  return *this;
}

TJsonWriter& TJsonWriter::Number(double value) {
  // JSON has no infinities or NaN.
  if (!std::isfinite(value)) return Null();
  BeforeValue();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", value);
  text_ += buf;
  return *this;
}

TJsonWriter& TJsonWriter::Int(long long value) {
  BeforeValue();
  text_ += std::to_string(value);
  return *this;
}

TJsonWriter& TJsonWriter::Bool(bool value) {
  BeforeValue();
  text_ += value ? "true" : "false";
  return *this;
}

TJsonWriter& TJsonWriter::Null() {
  BeforeValue();
  text_ += "null";
  return *this;
}

}  // namespace QB50
