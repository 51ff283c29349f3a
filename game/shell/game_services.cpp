/*
 * Holds the two slots through which the shell reaches the content and the minigame and notebook
 * screens, with the null content's behaviour. Each slot starts at a static null object and goes
 * back to it when null is installed, so callers use the accessors without a null test.
 */
#include "game/shell/game_services.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_store.h"

namespace QB50 {

namespace {
TGameContent gNullContent;
TGameScreens gNullScreens;
TGameContent* gContent = &gNullContent;
TGameScreens* gScreens = &gNullScreens;
}  // namespace

void TGameContent::ReadTaskFiles() {
  GameObject& game = GameObject::Instance();
  // The noted list holds pointers to tasks, so it is emptied together with the map that it refers
  // to.
  game.Tasks().clear();
  game.ActiveTasks().clear();
  game.Recipes().clear();
  game.Prescription() = nullptr;
  for (int n = 0;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "config/tasks_%02d.xml", n);
    TiXmlDocument doc;
    // Files are numbered from 00 without gaps: if tasks_02.xml is missing, tasks_03.xml is not
    // looked for. A file without a "tasks" root is merely skipped.
    if (!LoadXmlContent(doc, str(name), TIXML_DEFAULT_ENCODING, TContentFile::kOptional)) break;
    TiXmlElement* root = doc.FirstChildElement("tasks");
    if (!root) continue;
    for (TiXmlElement* e = root->FirstChildElement("task"); e; e = e->NextSiblingElement()) {
      const str id = ReadXmlString(e, "id");
      game.Tasks()[id].id = id;
    }
  }
}

void TGameContent::SaveInventory(TSaveBuffer& buffer) { buffer.WriteInt(0); }

void TGameContent::LoadInventory(TSaveBuffer& buffer, bool) {
  // Without the content there is no inventory to fill: the record is walked over.
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    // An entry is two strings, then two integers; all four are read so that the buffer stands at
    // whatever follows the inventory.
    str text;
    int32_t value = 0;
    buffer.ReadString(text);
    buffer.ReadString(text);
    buffer.ReadInt(value);
    buffer.ReadInt(value);
  }
}

bool TGameContent::CheckTask(TGameTask& task) { return task.complete; }

void TGameContent::WriteReport(nlohmann::ordered_json& snapshot) {
  snapshot["inventory"] = nlohmann::ordered_json::array();
  snapshot["dialog"] = "";
}

TGameContent& GameContent() { return *gContent; }
TGameScreens& GameScreens() { return *gScreens; }

void InstallGameContent(TGameContent* content) {
  gContent = content ? content : &gNullContent;
  // The debug window asks the same content.
  SetCheatContent(gContent);
}
void InstallGameScreens(TGameScreens* screens) { gScreens = screens ? screens : &gNullScreens; }

}  // namespace QB50
