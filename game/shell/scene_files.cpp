/*
 * Builds scenes from XML files, taking the resource list from the caller or from the file's own
 * "resources" element, and gives the caller ownership of each scene, or null when the file cannot
 * be used.
 */
#include "game/shell/scene_files.h"

#include <memory>

#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"

namespace QB50 {

namespace {
const str kEmptyScene("empty");

TScene* LoadFromDocument(const str& file, const std::vector<str>* resources) {
  // The name "empty" stands for no scene and gives null without opening a file.
  if (file == kEmptyScene) return nullptr;
  TiXmlDocument doc;
  if (!LoadXmlContent(doc, file)) return nullptr;
  TiXmlElement* root = doc.RootElement();
  if (!root || std::string(root->Value()) != "scene") return nullptr;
  std::vector<str> list;
  if (!resources) {
    TiXmlElement* element = root->FirstChildElement("resources");
    if (!element) return nullptr;
    for (TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement())
      list.push_back(ReadXmlString(e, "file"));
    resources = &list;
  }
  // Held by a unique_ptr until loading succeeds, so a failed LoadXml frees the half-built scene.
  auto scene = std::make_unique<TScene>();
  scene->SetFile(file);
  // An empty list makes the scene read the file's own, which here is the same list.
  if (!scene->LoadXml(root, *resources)) return nullptr;
  return scene.release();
}
}  // namespace

TScene* LoadSceneFile(const str& file) { return LoadFromDocument(file, nullptr); }

TScene* LoadSceneFileWithResources(const str& file, const std::vector<str>& resources) {
  return LoadFromDocument(file, &resources);
}

// A scene that fails to load stays in the list as null, so result i belongs to entry i; callers
// must test for null.
std::vector<TScene*> LoadSceneList(const std::vector<ScreenSceneEntry>& entries) {
  std::vector<TScene*> scenes;
  scenes.reserve(entries.size());
  for (const ScreenSceneEntry& entry : entries)
    scenes.push_back(entry.resources.empty() ? LoadSceneFile(entry.file)
                                             : LoadSceneFileWithResources(entry.file, entry.resources));
  return scenes;
}

}  // namespace QB50
