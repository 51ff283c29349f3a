// The localized string table: every text the player reads, looked up by label with up to five arguments.
// Texts come from "strings.xml", a spreadsheet export whose rows hold a label cell and a text cell.
#pragma once

#include <map>
#include <vector>

#include "core/runtime/str.h"

namespace QB50 {

class TStringTable {
 public:
  TStringTable() = default;
  ~TStringTable() = default;
  TStringTable(const TStringTable&) = delete;
  TStringTable& operator=(const TStringTable&) = delete;

  // Empties the table, then LoadFile.
  bool Load(const str& name);
  // Adds the rows of a strings file (plain or "ZXML"); a label already present takes the new text. False when
  // the file cannot be opened or its packed text does not unpack.
  bool LoadFile(const str& name);

  // The label's text with its escapes replaced: %1%..%5% the arguments, %label% another label's text, %% a
  // percent sign. "#####" (and a log line unless quiet) when the label or an escape is missing.
  str GetString(const str& label, const str& a1 = str(), const str& a2 = str(), const str& a3 = str(),
                const str& a4 = str(), const str& a5 = str());
  str FormatString(const str& label, int count, const str* arguments);

  // Labels of the Flash player's strings: those starting "FLASH_", else those of the form flash<n>_<m>.
  void CollectFlashStrings(std::vector<str>& out) const;

  // Set around look-ups of optional labels, whose absence is no error.
  bool quiet = false;

 private:
  std::map<str, str> strings_;
  int stringTest_ = -1;  // "stringtest" as read on the first successful look-up; -1 before
};

// Decodes the five named XML entities and numeric character references the way TinyXML does for UTF-8 text;
// anything else, an unknown or malformed reference included, is copied as it stands.
str DecodeXmlEntities(const char* text, int length);

}  // namespace QB50
