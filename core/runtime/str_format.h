// Typed printf-style formatting into str. StrFormat walks the format one spec at a time and converts
// each argument by its own type and the conversion spec's kind, so a mismatched argument is converted rather
// than misread; "%1%".."%9%" pick arguments by number so translations can reorder them.
#pragma once

#include <cstdarg>
#include <type_traits>

#include "core/runtime/str.h"

namespace QB50 {

// Argument kinds of a conversion spec.
enum StrFormatKind : int {
  StrFormatText = 0,        // s, and every positional spec
  StrFormatChar = 1,        // c
  StrFormatInteger = 2,     // d i o u x X p n
  StrFormatDouble = 3,      // e E f g G
  StrFormatLongDouble = 4,  // e E f g G with L just before the letter
};

// The walk through one format string.
struct StrFormatState {
  int pos = 0;      // character index where the next literal run starts
  int end = -1;     // character index of the last character of the current spec
  int argNo = -1;   // argument number of the current spec; -1 while not yet assigned
  int nextArg = 1;  // next sequential argument number
  str spec;         // the current spec, from "%" to its conversion letter
  str out;          // the output so far
  int kind = 0;     // StrFormatKind of the current spec

  // Appends the literal run before the next spec to out and prepares the conversion spec; false when no
  // spec is left (the rest of the format has then been appended).
  static bool Next(StrFormatState& state, const str& format);
  // Finds the next spec at or after character `from`; fills pos, end, argNo, spec and kind.
  static bool ParseSpec(StrFormatState& state, const str& format, int from);
};

// C-style formatting of C varargs into a str.
str StrFormatV(const char* format, va_list args);
str StrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Plain text form of a value (what "%s" and positional specs print).
str ToStr(int value);
str ToStr(unsigned value);
str ToStr(long value);
str ToStr(unsigned long value);
str ToStr(float value);
str ToStr(double value);
str ToStr(bool value);
str ToStr(const str& value);
str ToStr(const char* value);
str ToStr(char* value);
str ToStr(const void* object);  // "[address in hex]" or "[null]"
template <class T>
  requires std::is_class_v<T>
str ToStr(const T* object) {
  return ToStr(static_cast<const void*>(object));
}

// The text of one argument for the current spec of `state`.
str StrFormatArg(const StrFormatState& state, int value);
str StrFormatArg(const StrFormatState& state, unsigned value);
str StrFormatArg(const StrFormatState& state, long value);
str StrFormatArg(const StrFormatState& state, unsigned long value);
str StrFormatArg(const StrFormatState& state, float value);
str StrFormatArg(const StrFormatState& state, double value);
str StrFormatArg(const StrFormatState& state, bool value);
str StrFormatArg(const StrFormatState& state, const str& value);
str StrFormatArg(const StrFormatState& state, const char* value);
str StrFormatArg(const StrFormatState& state, char* value);
str StrFormatArg(const StrFormatState& state, const void* object);  // pointer to an engine object
template <class T>
  requires std::is_class_v<T>
str StrFormatArg(const StrFormatState& state, const T* object) {
  return StrFormatArg(state, static_cast<const void*>(object));
}

// Formats 1 to 5 arguments. With one argument every spec takes it; otherwise a spec numbered
// 2..N takes that argument and every other number (0, 1, above N) takes the first.
template <class... Args>
str StrFormat(const str& format, const Args&... args) {
  static_assert(sizeof...(Args) >= 1 && sizeof...(Args) <= 5, "StrFormat takes 1 to 5 arguments");
  constexpr int count = static_cast<int>(sizeof...(Args));
  StrFormatState state;
  while (StrFormatState::Next(state, format)) {
    int pick = state.argNo;
    if (pick < 2 || pick > count) pick = 1;
    int index = 0;
    str piece;
    ((++index == pick ? (void)(piece = StrFormatArg(state, args)) : (void)0), ...);
    state.out += piece;
  }
  return state.out;
}

}  // namespace QB50
