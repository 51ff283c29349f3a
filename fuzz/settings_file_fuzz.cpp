// Fuzz target: the settings file ("settings.xml", read through the file layer as the game's start-up reads
// it) and then, after a NUL byte, the command line with its "options=" pairs, its cheat code and its switches,
// read as the engine's start-up reads them. The cheat mode is worked out from what both set. Every input starts
// from an empty settings store.
#include <cstring>
#include <string>

#include "core/app/engine_main.h"
#include "core/resources/file_map.h"
#include "core/resources/xml.h"
#include "core/runtime/settings.h"
#include "fuzz/fuzz_target.h"

using namespace QB50;

namespace {

std::string Join(const std::string& settings, const std::string& commandLine) {
  return settings + '\0' + commandLine;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  const std::string demo =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n  <gamename>Quaybridge Demo</gamename>\n"
      "  <publisher>Quaybridge</publisher>\n  <virtualvram>25165824</virtualvram>\n  <postmetrics>0</postmetrics>\n"
      "  <earlylook>1</earlylook>\n</settings>\n";
  return {Join(demo, "options=windowed=1&volume=50 --cheat=ABCD-1234 -wd=\"/tmp/a b\" -url=http://x/ --seed 7"),
          Join("<settings><encryptionkey>k</encryptionkey><computerid>C0FFEE</computerid>"
               "<cheatcode>00112233445566778899</cheatcode><a/><a>twice</a><b x=\"1\"><c>nested</c></b></settings>",
               "options=a=1&b= c=2 options=d"),
          Join("<settings><!-- none --></settings>", "options==&=&&x"),
          Join("<settings>text only</settings>", "--cheat"),
          Join("\xEF\xBB\xBF<s><e>&lt;&#x20AC;&#0;</e></s>", "-wd=\"unclosed options=k=v&"),
          Join("<settings", "options=k"),
          ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool setUp = (UseFileLayerForSettings(), true);
  (void)setUp;
  static const char kEmpty = 0;
  const char* text = reinterpret_cast<const char*>(data);
  const size_t fileSize = strnlen(text, size);
  const str name("fuzz/settings.xml");
  RegisterMemoryFile(name, fileSize ? text : &kEmpty, static_cast<unsigned long>(fileSize));
  LoadSettingsFrom(name.CStr());
  RegisterMemoryFile(name, nullptr, 0);

  const std::string commandLine = fileSize < size ? std::string(text + fileSize + 1, size - fileSize - 1) : "";
  const char* cmd = commandLine.c_str();  // the command line ends at its first NUL, as a C string does
  ApplyCommandLineOptions(cmd);
  str value;
  if (ParseCheatCode(cmd, value)) SetSetting(str("cheatcode"), value);
  ParseWorkingFolder(cmd, value);
  ParseSwitchPath(cmd, "--report ", value);
  for (const char* word : {"-url=", "--seed ", "--frames ", "-hostfd="}) ParseSwitchWord(cmd, word, value);
  UpdateCheatMode();
  GetSettingBool(str("earlylook"));
  ForEachSetting([](const str& key, const str& setting) { GetSetting(key, setting); });
  ClearSettings();
  return 0;
}
