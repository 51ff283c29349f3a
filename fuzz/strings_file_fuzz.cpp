// Fuzz target: loading a strings file and looking labels up with every kind of escape.
#include "core/resources/file_map.h"
#include "core/resources/string_table.h"
#include "fuzz/fuzz_target.h"

using namespace QB50;

std::vector<std::string> FuzzSeeds() {
  const std::string rows =
      "<Row><Cell><Data ss:Type=\"String\">A</Data></Cell><Cell><Data>Found %1% of %2% %B%</Data></Cell></Row>"
      "<Row><Cell><Data>B</Data></Cell><Cell><Data>&lt;%%&gt; &#233;&#x;&#99999999; 50%</Data></Cell></Row>"
      "<Row><Cell><Data>C</Data></Cell></Row>";
  return {rows,
          "<Row><Data>A</Data><Data>%6%%0%%%",
          "<Row><Data>C<Row><Data>",
          "<Row><Data x>\xE2<",
          "<Row",
          "ZXML\x10\x00\x00\x00\x10\x00\x00\x00xx",
          "ZX"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kEmpty = 0;
  // An empty input is registered as the address of a real byte with length zero, which keeps it
  // distinct from the null registration that ends the run.
  RegisterMemoryFile(str("fuzz_strings.xml"), size ? data : &kEmpty, size);
  TStringTable table;
  table.quiet = true;
  table.Load(str("fuzz_strings.xml"));
  // These are the labels the seed rows define. The values passed with them hold percent signs and
  // label marks of their own, such as "%B%" beside a row B, so text put in for one escape can look
  // like another.
  for (const char* label : {"A", "B", "C"}) {
    table.GetString(str(label), str("1"), str("%%"), str("%B%"), str("%x"), str("%A%"));
  }
  std::vector<str> flash;
  table.CollectFlashStrings(flash);
  RegisterMemoryFile(str("fuzz_strings.xml"), nullptr, 0);
  return 0;
}
