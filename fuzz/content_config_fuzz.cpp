// Fuzz target: the content's two configuration files as a new game reads them: "config/inventory.xml" (the
// actions of the inventory events) and, after a NUL byte, "config/talk_schemes.xml" (who talks by themselves).
// Every event of the table is run for each item it names and for an item it does not, the inventory is saved
// and read back, and every scheme the file names is selected. A file without text is missing.
#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/resources/file_map.h"
#include "core/runtime/xml_text.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/scene_record_check.h"
#include "game/content/content.h"
#include "game/content/inventory.h"
#include "game/content/random_talk.h"
#include "game/scene/save_buffer.h"
#include "game/shell/game_object.h"

using namespace QB50;

namespace {

const char* const kFiles[] = {"config/inventory.xml", "config/talk_schemes.xml"};


}  // namespace

std::vector<std::string> FuzzSeeds() {
  const std::string inventory =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<inventory>\n"
      "  <drop_on_inventory><item id=\"puddle\"/><default><action type=\"add_to_inventory\"/></default>"
      "</drop_on_inventory>\n"
      "  <apply><item id=\"coin\"><action type=\"remove_from_inventory\"/></item></apply>\n"
      "  <pick><default><action type=\"add_to_inventory\" frame=\"f\"/><action type=\"add_multiple\" id=\"x\"/>"
      "</default></pick>\n"
      "  <go><item id=\"cinema\"><action type=\"to_location\" id=\"step_up\"/></item></go>\n"
      "  <special><item id=\"Note\"><action type=\"add_special\"/><action type=\"remove_special\"/>"
      "<action type=\"summon\"/><action type=\"add_recipe\"/><action type=\"receive_prescription\"/>"
      "<action type=\"apply\"/><action type=\"nothing\"/><action/></item></special>\n</inventory>\n";
  const std::string talk =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<talk_schemes>\n  <scheme name=\"Exterior\">\n"
      "    <source id=\"1\" dialog=\"1,2\"/>\n    <source id=\"2\" dialog=\"3\"/>\n  </scheme>\n"
      "  <scheme name=\"Odd\"><source id=\"-7\" dialog=\",,x,99999999999\"/><source/><other/></scheme>\n"
      "</talk_schemes>\n";
  return {inventory + '\0' + talk, inventory, std::string(1, '\0') + talk,
          "<inventory><e><item><action type=\"add_to_inventory\" id=\"\"/></item></e><e/></inventory>",
          std::string("<inventory/>\0<talk_schemes><scheme/></talk_schemes>", 52), ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (InstallContent(), true);
  (void)installed;
  const char* text = reinterpret_cast<const char*>(data);
  size_t at = 0;
  for (const char* file : kFiles) {
    const size_t length = at < size ? strnlen(text + at, size - at) : 0;
    RegisterMemoryFile(str(file), length ? text + at : nullptr, static_cast<unsigned long>(length));
    at += length + 1;
  }
  GameObject& game = GameObject::Instance();
  game.ResetState();
  Content().LoadConfig();
  TInventory& inventory = Inventory();
  // The table is copied: an action may not change it, but the walk must not depend on that.
  const TInventory::EventTable events = inventory.Events();
  for (const auto& [event, items] : events) {
    for (const auto& entry : items) inventory.RunEvent(event, entry.first, str("frame"), 2);
    inventory.RunEvent(event, str("fuzz-unlisted"), str(), -1);
  }
  TSaveBuffer saved;
  inventory.SaveState(saved);
  saved.Seek(0);
  inventory.Clear();
  inventory.LoadState(saved);
  TSaveBuffer again;
  inventory.SaveState(again);
  if (SavedBytes(saved) != SavedBytes(again)) abort();  // what was just written reads back to the same record

  TRandomTalkManager& talk = TRandomTalkManager::Instance();
  talk.Load();
  TiXmlDocument schemes;
  std::vector<str> names;
  if (const size_t start = strnlen(text, size) + 1; start < size) {
    const size_t length = strnlen(text + start, size - start);
    XmlParseText(schemes, text + start, length, TIXML_DEFAULT_ENCODING);
    if (const TiXmlElement* root = schemes.RootElement())
      for (const TiXmlElement* e = root->FirstChildElement(); e && names.size() < 64; e = e->NextSiblingElement())
        if (const char* name = e->Attribute("name")) names.push_back(str(name));
  }
  names.push_back(str("fuzz-unknown"));
  for (const str& name : names) talk.SelectScheme(name);
  talk.Load();

  game.ResetState();
  for (const char* file : kFiles) RegisterMemoryFile(str(file), nullptr, 0);
  return 0;
}
