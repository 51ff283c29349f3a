// A small JSON text writer for the reports the engine writes (the scripted run's state report): objects,
// arrays, strings with the escapes JSON needs, numbers and booleans, without a document in memory.
#pragma once

#include <string>

namespace QB50 {

class TJsonWriter {
 public:
  TJsonWriter& BeginObject();
  TJsonWriter& EndObject();
  TJsonWriter& BeginArray();
  TJsonWriter& EndArray();
  // The member name of the next value, inside an object.
  TJsonWriter& Key(const char* name);
  TJsonWriter& String(const char* text);
  TJsonWriter& Number(double value);
  TJsonWriter& Int(long long value);
  TJsonWriter& Bool(bool value);
  TJsonWriter& Null();

  const std::string& Text() const { return text_; }

 private:
  void BeforeValue();
  std::string text_;
  bool needComma_ = false;
};

}  // namespace QB50
