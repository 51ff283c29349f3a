// Typed formatting: the conversion spec walk, the per-type argument conversions and the varargs front ends.
#include "core/runtime/str_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace QB50 {

namespace {

const char kConversionLetters[] = "cdieEfgGosuxXpn";

// Width the conversion spec's length letters ask for on an integer conversion.
enum class IntWidth { Char, Short, Int, Long, LongLong };

// `unsized` is the width when the conversion names none: an int's for numbers, a pointer's for addresses.
IntWidth SpecIntWidth(const char* spec, IntWidth unsized) {
  IntWidth w = unsized;
  for (const char* p = spec + 1; *p != '\0'; ++p) {
    switch (*p) {
      case 'h':
        w = (p[1] == 'h') ? IntWidth::Char : IntWidth::Short;
        if (p[1] == 'h') ++p;
        break;
      case 'l':
        if (p[1] == 'l') {
          w = IntWidth::LongLong;
          ++p;
        } else {
          w = IntWidth::Long;
        }
        break;
      case 'L': case 'q': case 'j':
        w = IntWidth::LongLong;
        break;
      case 'z': case 't':
        w = IntWidth::Long;
        break;
      case 'I':
        // The Windows run-time's I64 / I32 / I (pointer-sized) length prefixes.
        if (p[1] == '6' && p[2] == '4') {
          w = IntWidth::LongLong;
          p += 2;
        } else if (p[1] == '3' && p[2] == '2') {
          w = IntWidth::Int;
          p += 2;
        } else {
          w = IntWidth::Long;
        }
        break;
      default:
        break;
    }
  }
  return w;
}

// Rebuilds a spec for the C printf engine from its flags, width and precision (in that order),
// the length prefix that matches the value actually passed, and the conversion letter. Anything
// else between "%" and the letter (length letters of the caller, "*", plain words) is dropped, so
// the printf engine never reads an argument of a type other than the one handed to it.
str CleanSpec(const str& spec, const char* length, char letter) {
  const char* s = spec.CStr();
  size_t n = std::strlen(s);
  str out("%");
  int phase = 0;  // 0 flags, 1 width, 2 precision, 3 length letters seen
  for (size_t i = 1; i + 1 < n; ++i) {
    char c = s[i];
    if (std::strchr("hlLqjztIw", c) != nullptr) {
      phase = 3;  // digits after a length letter belong to it ("I64"), never to the width
    } else if (phase == 0 && std::strchr("-+ #0", c) != nullptr) {
      out += static_cast<unsigned>(c);
    } else if (phase <= 1 && c >= '1' && c <= '9') {
      phase = 1;
      out += static_cast<unsigned>(c);
    } else if (phase == 1 && c == '0') {
      out += static_cast<unsigned>(c);
    } else if (phase <= 1 && c == '.') {
      phase = 2;
      out += static_cast<unsigned>(c);
    } else if (phase == 2 && c >= '0' && c <= '9') {
      out += static_cast<unsigned>(c);
    }
  }
  out += str(length);
  out += static_cast<unsigned>(letter);
  return out;
}

char SpecLetter(const StrFormatState& state) {
  const char* s = state.spec.CStr();
  size_t n = std::strlen(s);
  return n ? s[n - 1] : 's';
}

// Integer conversions: the value's bits, narrowed or widened to the width its length letters ask for and
// passed with that width's own length prefix. An address printed with a plain "%x" or "%d" keeps all of
// its bits, so two objects never print alike.
str FormatInteger(const StrFormatState& state, uint64_t bits, bool address = false) {
  const char letter = SpecLetter(state);
  if (letter == 'n') return str();  // never write through an argument
  if (letter == 'p')
    return StrPrintf(CleanSpec(state.spec, "", 'p').CStr(),
                     reinterpret_cast<void*>(static_cast<uintptr_t>(bits)));
  const bool isSigned = letter == 'd' || letter == 'i';
  switch (SpecIntWidth(state.spec.CStr(), address ? IntWidth::Long : IntWidth::Int)) {
    case IntWidth::Char:
      return isSigned ? StrPrintf(CleanSpec(state.spec, "hh", letter).CStr(), static_cast<int>(static_cast<signed char>(bits)))
                      : StrPrintf(CleanSpec(state.spec, "hh", letter).CStr(), static_cast<unsigned>(static_cast<unsigned char>(bits)));
    case IntWidth::Short:
      return isSigned ? StrPrintf(CleanSpec(state.spec, "h", letter).CStr(), static_cast<int>(static_cast<short>(bits)))
                      : StrPrintf(CleanSpec(state.spec, "h", letter).CStr(), static_cast<unsigned>(static_cast<unsigned short>(bits)));
    case IntWidth::Int:
      return isSigned ? StrPrintf(CleanSpec(state.spec, "", letter).CStr(), static_cast<int>(bits))
                      : StrPrintf(CleanSpec(state.spec, "", letter).CStr(), static_cast<unsigned>(bits));
    case IntWidth::Long:
      return isSigned ? StrPrintf(CleanSpec(state.spec, "l", letter).CStr(), static_cast<long>(bits))
                      : StrPrintf(CleanSpec(state.spec, "l", letter).CStr(), static_cast<unsigned long>(bits));
    case IntWidth::LongLong:
      return isSigned ? StrPrintf(CleanSpec(state.spec, "ll", letter).CStr(), static_cast<long long>(bits))
                      : StrPrintf(CleanSpec(state.spec, "ll", letter).CStr(), static_cast<unsigned long long>(bits));
  }
  return str();
}

str FormatDouble(const StrFormatState& state, double value) {
  return StrPrintf(CleanSpec(state.spec, "", SpecLetter(state)).CStr(), value);
}

str FormatLongDouble(const StrFormatState& state, long double value) {
  return StrPrintf(CleanSpec(state.spec, "L", SpecLetter(state)).CStr(), value);
}

// Kind 0: the text with the conversion spec's width and precision; "w" (wide) and other length letters go.
str FormatText(const StrFormatState& state, const str& text) {
  return StrPrintf(CleanSpec(state.spec, "", 's').CStr(), text.CStr());
}

str FormatCodePoint(unsigned cp) { return str(cp); }

// Float to integer, truncated towards zero; values no integer can hold saturate.
uint64_t TruncatedBits(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return static_cast<uint64_t>(INT64_MAX);
  if (v <= -9.2233720368547758e18) return static_cast<uint64_t>(INT64_MIN);
  return static_cast<uint64_t>(static_cast<int64_t>(v));
}

// Code point of a truncated float; anything outside the unsigned range is no character.
unsigned TruncatedCodePoint(double v) {
  if (std::isnan(v) || v < 0 || v >= 4294967296.0) return 0;
  return static_cast<unsigned>(v);
}

template <class Signed>
str FormatSigned(const StrFormatState& state, Signed value) {
  switch (state.kind) {
    case StrFormatChar: return FormatCodePoint(static_cast<unsigned>(value));
    case StrFormatInteger: return FormatInteger(state, static_cast<uint64_t>(static_cast<int64_t>(value)));
    case StrFormatDouble: return FormatDouble(state, static_cast<double>(value));
    case StrFormatLongDouble: return FormatLongDouble(state, static_cast<long double>(value));
    default: return FormatText(state, ToStr(value));
  }
}

template <class Unsigned>
str FormatUnsigned(const StrFormatState& state, Unsigned value) {
  switch (state.kind) {
    case StrFormatChar: return FormatCodePoint(static_cast<unsigned>(value));
    case StrFormatInteger: return FormatInteger(state, static_cast<uint64_t>(value));
    case StrFormatDouble: return FormatDouble(state, static_cast<double>(value));
    case StrFormatLongDouble: return FormatLongDouble(state, static_cast<long double>(value));
    default: return FormatText(state, ToStr(value));
  }
}

str FormatFloating(const StrFormatState& state, double value, const str& text) {
  switch (state.kind) {
    case StrFormatChar: return FormatCodePoint(TruncatedCodePoint(value));
    case StrFormatInteger: return FormatInteger(state, TruncatedBits(value));
    case StrFormatDouble: return FormatDouble(state, value);
    case StrFormatLongDouble: return FormatLongDouble(state, value);
    default: return FormatText(state, text);
  }
}

str FormatCString(const StrFormatState& state, const char* value) {
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
  switch (state.kind) {
    case StrFormatChar: return FormatCodePoint(Utf8Decode(value));
    case StrFormatInteger: return FormatInteger(state, address, true);
    case StrFormatDouble: return FormatDouble(state, static_cast<double>(address));
    case StrFormatLongDouble: return FormatLongDouble(state, StrToFloat(value));
    default: return FormatText(state, ToStr(value));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The walk

bool StrFormatState::ParseSpec(StrFormatState& state, const str& format, int from) {
  int i = format.FindChar('%', 0, from);
  // A "%%" pair is literal text; the conversion spec is the next lone "%".
  while (i >= 0 && format.CharAt(i + 1) == '%') i = format.FindChar('%', 0, i + 2);
  if (i < 0) return false;
  state.pos = i;
  const unsigned next = format.CharAt(i + 1);
  if (IsDigitAscii(next) && format.CharAt(i + 2) == '%') {
    state.end = i + 2;
    state.argNo = static_cast<int>(next - '0');
    state.spec = "%s";
    state.kind = StrFormatText;
    return true;
  }
  state.argNo = -1;
  state.end = format.FindFirstOf(kConversionLetters, i);
  if (state.end < 0) return false;
  state.spec = format.Substr(i, state.end - i + 1);
  const unsigned letter = format.CharAt(state.end);
  switch (letter) {
    case 's': state.kind = StrFormatText; break;
    case 'c': state.kind = StrFormatChar; break;
    case 'e': case 'E': case 'f': case 'g': case 'G':
      state.kind = format.CharAt(state.end - 1) == 'L' ? StrFormatLongDouble : StrFormatDouble;
      break;
    default: state.kind = StrFormatInteger; break;
  }
  return true;
}

bool StrFormatState::Next(StrFormatState& state, const str& format) {
  const int p = state.pos;
  if (ParseSpec(state, format, p)) {
    if (state.pos > p) state.out += UnescapePercent(format.Substr(p, state.pos - p));
    if (state.argNo == -1) state.argNo = state.nextArg++;
    state.pos = state.end + 1;
    return true;
  }
  if (p < format.Length()) state.out += UnescapePercent(format.Substr(p));
  return false;
}

// ---------------------------------------------------------------------------------------------
// Varargs front ends

str StrFormatV(const char* format, va_list args) {
  if (!format) return str();
  va_list measure;
  va_list second;
  va_copy(measure, args);
  va_copy(second, args);
  char buf[4096];
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  str result;
  if (n >= 0 && n < static_cast<int>(sizeof buf)) {
    result = buf;
  } else {
    // Cut by the bound (or refused): measure the whole text, then format it into an exact block.
    if (n < 0) n = std::vsnprintf(nullptr, 0, format, measure);
    if (n >= 0) {
      result.d_ = StrData::CreateEmpty(n + 1);
      std::vsnprintf(result.d_->data, static_cast<size_t>(n) + 1, format, second);
    }
  }
  va_end(measure);
  va_end(second);
  return result;
}

str StrPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  str result = StrFormatV(format, args);
  va_end(args);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Plain text forms

str ToStr(int value) { return StrPrintf("%d", value); }
str ToStr(unsigned value) { return StrPrintf("%u", value); }
str ToStr(long value) { return StrPrintf("%ld", value); }
str ToStr(unsigned long value) { return StrPrintf("%lu", value); }
str ToStr(float value) { return StrPrintf("%f", static_cast<double>(value)); }
str ToStr(double value) { return StrPrintf("%f", value); }
str ToStr(bool value) { return str(value ? "[true]" : "[false]"); }
str ToStr(const str& value) { return value; }
str ToStr(const char* value) { return str(value); }
str ToStr(char* value) { return str(value); }

str ToStr(const void* object) {
  if (!object) return str("[null]");
  return StrPrintf("[%lx]", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object)));
}

// ---------------------------------------------------------------------------------------------
// Per-type argument conversions

str StrFormatArg(const StrFormatState& state, int value) { return FormatSigned(state, value); }
str StrFormatArg(const StrFormatState& state, long value) { return FormatSigned(state, value); }
str StrFormatArg(const StrFormatState& state, unsigned value) { return FormatUnsigned(state, value); }
str StrFormatArg(const StrFormatState& state, unsigned long value) { return FormatUnsigned(state, value); }

str StrFormatArg(const StrFormatState& state, float value) {
  return FormatFloating(state, static_cast<double>(value), state.kind == StrFormatText ? ToStr(value) : str());
}

str StrFormatArg(const StrFormatState& state, double value) {
  return FormatFloating(state, value, state.kind == StrFormatText ? ToStr(value) : str());
}

str StrFormatArg(const StrFormatState& state, bool value) {
  switch (state.kind) {
    case StrFormatChar: return str(value ? "T" : "F");
    case StrFormatInteger: return FormatInteger(state, value ? 1 : 0);
    case StrFormatDouble: return FormatDouble(state, value ? 1.0 : 0.0);
    case StrFormatLongDouble: return FormatLongDouble(state, value ? 1.0L : 0.0L);
    default: return FormatText(state, ToStr(value));
  }
}

str StrFormatArg(const StrFormatState& state, const str& value) {
  switch (state.kind) {
    case StrFormatChar: return FormatCodePoint(value.CharAt(0));
    case StrFormatInteger:
      return FormatInteger(state, static_cast<uint64_t>(static_cast<int64_t>(value.ToInt(0))));
    case StrFormatDouble: return FormatDouble(state, value.ToFloat(0));
    case StrFormatLongDouble: return FormatLongDouble(state, value.ToFloat(0));
    default: return FormatText(state, value);
  }
}

str StrFormatArg(const StrFormatState& state, const char* value) { return FormatCString(state, value); }

str StrFormatArg(const StrFormatState& state, char* value) {
  // Unlike const char*, "%Lf" does not parse the text: both float kinds print the address.
  if (state.kind == StrFormatLongDouble)
    return FormatLongDouble(state, static_cast<long double>(reinterpret_cast<uintptr_t>(value)));
  return FormatCString(state, value);
}

str StrFormatArg(const StrFormatState& state, const void* object) {
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
  switch (state.kind) {
    case StrFormatChar: return str("#");
    case StrFormatInteger: return FormatInteger(state, address, true);
    case StrFormatDouble: return FormatDouble(state, static_cast<double>(address));
    case StrFormatLongDouble: return FormatLongDouble(state, static_cast<long double>(address));
    default: return FormatText(state, ToStr(object));
  }
}

}  // namespace QB50
