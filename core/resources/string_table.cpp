// Loading the strings file and substituting arguments and labels into its texts.
#include "core/resources/string_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/resources/file.h"
#include "core/resources/xml.h"
#include "core/runtime/log.h"
#include "core/runtime/settings.h"
#include "core/runtime/str_format.h"

namespace QB50 {

namespace {

// Turns a strings file into a map from label to text, then expands the percent escapes in a text
// each time it is looked up. Loading scans for "<Row" and "<Data" by plain text search, with no
// XML parser, so ReadCell cuts out each cell and DecodeXmlEntities resolves its references.
// GetString passes its five arguments to FormatString, which does the expansion. Both loading and
// look-ups work on the one map, strings_, so a file must be loaded before a label can be found.
const char kMissing[] = "#####";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A cell's text: everything between the first ">" after "<Data" and the next "<", all within [from, end).
// Returns the position after the text (at its closing "<"), or npos when the row has no complete cell.
size_t ReadCell(std::string_view text, size_t from, size_t end, str& cell) {
  // Cut only at the end, so positions found here are also positions in the whole text, and no
  // search runs on into the next row.
  std::string_view row = text.substr(0, end);
  size_t data = row.find("<Data", from);
  if (data == std::string_view::npos) return std::string_view::npos;
  size_t open = row.find('>', data + 5);
  if (open == std::string_view::npos) return std::string_view::npos;
  size_t close = row.find('<', open + 1);
  if (close == std::string_view::npos) return std::string_view::npos;
  // An empty cell has close == open + 1 and decodes a length of 0.
  cell = DecodeXmlEntities(text.data() + open + 1, static_cast<int>(close - open - 1));
  return close;
}

}  // namespace

str DecodeXmlEntities(const char* text, int length) {
  static const struct {
    const char* name;
    char value;
  } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

  std::string out;
  out.reserve(static_cast<size_t>(length));
  std::string_view in(text, static_cast<size_t>(length));
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '&') {
      out += in[i++];
      continue;
    }
    if (i + 2 < in.size() && in[i + 1] == '#') {
      // Only a lower-case x marks hexadecimal; "&#X41;" fails the digit test and is copied
      // unchanged.
      bool hex = in[i + 2] == 'x';
      size_t digits = i + (hex ? 3 : 2);
      size_t semicolon = in.find(';', digits);
      unsigned long value = 0;
      // One to eight digits keep the value within 32 bits even in hexadecimal, so the sum below
      // cannot overflow.
      bool ok = semicolon != std::string_view::npos && semicolon > digits && semicolon - digits <= 8;
      for (size_t k = digits; ok && k < semicolon; ++k) {
        char c = in[k];
        if (hex ? !IsHexDigit(c) : !(c >= '0' && c <= '9')) {
          ok = false;
        } else {
          // Setting bit 0x20 lowers a letter: 'A' becomes 'a' and counts 10. "&#x41;" gives 4 * 16
          // + 1 = 65, the letter "A".
          int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
          value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
        }
      }
      char utf8[4];
      // "&#0;" leaves n at 0: the reference is consumed but adds no byte, so no NUL gets into the
      // text.
      int n = ok && value > 0 ? Utf8Encode(static_cast<unsigned>(value), utf8) : 0;
      if (ok && value <= 0x10FFFF) {
        out.append(utf8, static_cast<size_t>(n));
        i = semicolon + 1;
        continue;
      }
    } else {
      bool named = false;
      for (const auto& entity : kNamed) {
        size_t n = strlen(entity.name);
        if (in.substr(i, n) == entity.name) {
          out += entity.value;
          // Steps past the whole entity, so its result is not decoded again: "&amp;lt;" becomes
          // "&lt;", not "<".
          i += n;
          named = true;
          break;
        }
      }
      if (named) continue;
    }
    // Copies just the ampersand; what follows it is scanned as ordinary text.
    out += in[i++];
  }
  return str(out.data(), static_cast<int>(out.size()));
}

bool TStringTable::Load(const str& name) {
  // Cleared before the file is opened, so a failed load leaves the table empty rather than with
  // its old texts.
  strings_.clear();
  return LoadFile(name);
}

bool TStringTable::LoadFile(const str& name) {
  TFileHandle* file = FileOpen(name, FileModeRead);
  if (!file) return false;
  FileSeek(file, 0, FileSeekEnd);
  int size = FileTell(file);
  FileSeek(file, 0, FileSeekStart);
  std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
  // Shrinks the text to the bytes really read.
  text.resize(static_cast<size_t>(FileRead(file, text.data(), static_cast<int>(text.size()))));
  FileClose(file);

  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (IsZxml(bytes, text.size())) {
    std::string unpacked;
    if (!UnpackZxml(bytes, text.size(), unpacked, name)) return false;
    text.swap(unpacked);
  }
  // The text ends at its first NUL, as a C string would.
  text.resize(strlen(text.c_str()));

  std::string_view all(text);
  size_t row = all.find("<Row");
  while (row != std::string_view::npos) {
    size_t next = all.find("<Row", row + 4);
    // The last row runs to the end of the text.
    size_t end = next == std::string_view::npos ? all.size() : next;
    str label, value;
    size_t after = ReadCell(all, row, end, label);
    if (after != std::string_view::npos) {
      // A row without a second cell maps its label to the empty text; a broken one adds nothing.
      bool secondCell = all.substr(0, end).find("<Data", after) != std::string_view::npos;
      // The second search starts at the first cell's "</Data", which does not match "<Data".
      // Further cells in the row are ignored.
      if (!secondCell || ReadCell(all, after, end, value) != std::string_view::npos) strings_[label] = value;
    }
    row = next;
  }
  return true;
}

str TStringTable::GetString(const str& label, const str& a1, const str& a2, const str& a3, const str& a4,
                            const str& a5) {
  const str arguments[5] = {a1, a2, a3, a4, a5};
  return FormatString(label, 5, arguments);
}

str TStringTable::FormatString(const str& label, int count, const str* arguments) {
  auto entry = strings_.find(label);
  bool ok = entry != strings_.end();
  std::string result;

  if (ok) {
    const str& stored = entry->second;
    std::string_view text(stored.CStr(), static_cast<size_t>(stored.ByteLength()));
    size_t i = 0;
    while (ok && i < text.size()) {
      if (text[i] != '%') {
        result += text[i++];
        continue;
      }
      size_t close = text.find('%', i + 1);
      std::string_view name;
      // With no closing percent the rest of the text is the name, but i passes only the percent
      // sign. In "100%" that name is empty, so after the log line a plain "%" is output.
      if (close == std::string_view::npos) {
        LogWrite(StrPrintf("Non-matched percent (%%) escape found in string %s, '%s'", label.CStr(), stored.CStr()));
        name = text.substr(i + 1);
        i = i + 1;
      } else {
        name = text.substr(i + 1, close - i - 1);
        i = close + 1;
      }

      bool digits = !name.empty();
      for (char c : name) digits = digits && c >= '0' && c <= '9';
      if (name.empty()) {
        result += '%';
      } else if (digits) {
        // The escape's value decides, however many leading zeros it has; one too long to convert is out
        // of range anyway.
        std::string_view significant = name.substr(std::min(name.find_first_not_of('0'), name.size()));
        // With five arguments, "%02%" becomes "2" and picks arguments[1]. "%0%" strips to nothing,
        // converts to 0 and fails the range test, as does the count + 1 given to an overlong
        // number.
        long n = significant.size() > 9 ? count + 1L : strtol(std::string(significant).c_str(), nullptr, 10);
        if (n < 1 || n > count) {
          ok = false;
          break;
        }
        const str& argument = arguments[n - 1];
        const char* a = argument.CStr();
        size_t length = strlen(a);
        // An argument may itself be an escape: "Bob" is inserted as it is, "%%" gives a percent
        // sign, and "%OK%" gives the text of label "OK". Another argument starting with "%", such
        // as "%5", fails the whole look-up.
        if (a[0] != '%') {
          result += a;
        } else if (length == 2 && a[1] == '%') {
          result += '%';
        } else if (length > 2 && a[length - 1] == '%') {
          auto named = strings_.find(str(a + 1, static_cast<int>(length - 2)));
          if (named == strings_.end()) {
            ok = false;
            break;
          }
          // Inserted as stored, without expanding its own escapes, so labels that name each other
          // cannot loop.
          result += named->second.CStr();
        } else {
          ok = false;
          break;
        }
      } else {
        auto named = strings_.find(str(name.data(), static_cast<int>(name.size())));
        if (named == strings_.end()) {
          ok = false;
          break;
        }
        result += named->second.CStr();
      }
    }
  }

  // One bad escape discards everything built so far; callers get the marker, not a partial text.
  if (!ok) {
    if (!quiet) LogWrite(StrPrintf(" ##### : Missing string for label '%s'", label.CStr()));
    return str(kMissing);
  }

  // Read once per table and then kept, so a later change of the setting has no effect here.
  if (stringTest_ < 0) stringTest_ = GetSettingBool(str("stringtest")) ? 1 : 0;
  str out(result.data(), static_cast<int>(result.size()));
  if (stringTest_ == 1) {
    // Shows which texts come from the table: every character but the space becomes "x".
    str masked;
    // "Play game" becomes "xxxx xxxx"; line breaks are masked too.
    for (int k = 0, n = out.Length(); k < n; ++k) masked += out.CharAt(k) == ' ' ? str(" ") : str("x");
    return masked;
  }
  return out;
}

// Appends to out without clearing it. The second pass runs only when no label starts with
// "FLASH_", so the two forms are never mixed.
void TStringTable::CollectFlashStrings(std::vector<str>& out) const {
  bool found = false;
  for (const auto& entry : strings_) {
    if (strncmp(entry.first.CStr(), "FLASH_", 6) == 0) {
      out.push_back(entry.first);
      found = true;
    }
  }
  if (found) return;
  for (const auto& entry : strings_) {
    int page = 0, item = 0;
    // One converted number is enough, so "flash3" is accepted as well as "flash03_12"; the numbers
    // themselves are not used.
    if (sscanf(entry.first.CStr(), "flash%2d_%2d", &page, &item) >= 1) out.push_back(entry.first);
  }
}

}  // namespace QB50
