// Fuzz target: the bytes as a music or an ambience scheme file; each manager switches to every scheme the text
// names, one after the other, and ticks through part of each cross-fade. Seeds: the demo's two scheme files.
#include <tinyxml.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime/xml_text.h"
#include "fuzz/fuzz_target.h"
#include "game/media/music_manager.h"

using namespace QB50;

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  for (const char* file : {"music_schemes.xml", "ambient_schemes.xml"}) {
    std::ifstream in(std::string(DEMO_CONFIG_DIR) + "/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    seeds.push_back(text.str());
  }
  seeds.push_back("<music_schemes fading_time=\"0\"><s name=\"a\" tracks_interval=\"2\" main_track=\"x\">"
                  "<stings><s/></stings><tracklist><t file=\"\"/><t/></tracklist></s><s name=\"a\"/></music_schemes>");
  seeds.push_back("<ambient_schemes fading_time=\"-5\"><s name=\"b\"><base_loop/><music_sweeteners><m/>"
                  "</music_sweeteners></s></ambient_schemes>");
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TiXmlDocument names;
  XmlParseText(names, text.c_str(), std::strlen(text.c_str()), TIXML_DEFAULT_ENCODING);
  std::vector<str> schemes;
  if (const TiXmlElement* root = names.RootElement())
    for (const TiXmlElement* e = root->FirstChildElement(); e && schemes.size() < 64; e = e->NextSiblingElement())
      if (const char* name = e->Attribute("name")) schemes.push_back(str(name));
  TMusicManager music(nullptr);
  TAmbientMusicManager ambience(nullptr);
  music.LoadSchemes(text.c_str());
  ambience.LoadSchemes(text.c_str());
  for (const str& name : schemes) {
    music.PlayScheme(name);
    ambience.PlayScheme(name);
    for (int i = 0; i < 3; ++i) {
      music.Tick();
      ambience.Tick();
    }
    music.PlayNextTrack();
  }
  return 0;
}
