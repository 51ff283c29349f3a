/*
 * Turns task elements of the XML files into conditions, actions and hints, and writes them to and
 * reads them from saved games. Names become kind numbers by their place in two tables, and those
 * numbers are what a save stores. Conditions read from XML pass through an index that keeps one
 * shared record per kind and item, with a raw pointer back to an owning task. Checking a task and
 * running its actions are handed to the installed game content.
 */
#include "game/shell/game_task.h"

#include <tinyxml.h>

#include <cstring>
#include <iterator>

#include "core/resources/xml.h"
#include "core/runtime/log.h"
#include "core/runtime/str_format.h"
#include "game/scene/save_buffer.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_services.h"
#include "game/shell/scene_store.h"

namespace QB50 {

namespace {
// The position is the kind: "token" is 0, "ho_found" 5, "walk" 9. The null keeps place 3, so the
// later names hold their numbers. Saved conditions store these numbers, so a new name belongs at
// the end.
const char* const kEventNames[] = {"token",   "inventory_add", "special_add", nullptr, "apply", "ho_found",
                                   "po_placed", "dialog",      "complete",    "walk",  "receive_prescription"};
// Positions are saved as well: "lock" is 2 and "animate" 17. Inserting a name in the middle would
// change the meaning of actions in existing saves.
const char* const kActionNames[] = {"token",        "walk",         "lock",      "unlock",
                                    "add_path",     "remove_path",  "add_item",  "remove_item",
                                    "remove_all",   "add_special",  "remove_special", "add_money",
                                    "note_task",    "receive_prescription", "clear_prescription", "add_recipe",
                                    "summon",       "animate"};

template <size_t N>
int32_t KindOf(const char* const (&names)[N], const char* name) {
  // 255 stands for a missing or unknown name; it lies beyond both tables, so it cannot be taken
  // for a listed kind.
  if (!name) return 255;
  for (size_t i = 0; i < N; ++i)
    if (names[i] && std::strcmp(names[i], name) == 0) return int32_t(i);
  return 255;
}

bool ReadByte(TSaveBuffer& buffer, bool& value) {
  uint8_t b = 0;
  // On a short read the value keeps what it had; the loaders here ignore the result, so a field
  // missing from the record stays as it was.
  if (buffer.Read(1, &b) != 1) return false;
  value = b != 0;
  return true;
}

// Splits at commas, empty pieces dropped.
std::vector<str> CommaList(const str& text) {
  std::vector<str> pieces;
  std::string piece;
  for (const char* p = text.CStr();; ++p) {
    // The terminating zero closes a piece just as a comma does, so the last one is not lost:
    // "a,,b" gives "a" and "b", and an empty text gives no pieces.
    if (*p == ',' || *p == 0) {
      if (!piece.empty()) pieces.push_back(str(piece.c_str()));
      piece.clear();
      if (*p == 0) break;
    } else {
      piece += *p;
    }
  }
  return pieces;
}
}  // namespace

int32_t TaskEventKindOf(const char* name) { return KindOf(kEventNames, name); }
int32_t TaskActionKindOf(const char* name) { return KindOf(kActionNames, name); }
const char* TaskActionName(int32_t kind) {
  // The table has 18 names, so kind 255, like a negative one, gives an empty string rather than a
  // read outside the table.
  return kind >= 0 && size_t(kind) < std::size(kActionNames) ? kActionNames[kind] : "";
}

void TTaskCondition::LoadXml(const TiXmlElement* e) {
  kind = TaskEventKindOf(e->Value());
  item = ReadXmlString(e, "item");
  hintText = ReadXmlString(e, "hint_text");
  owner = nullptr;
  satisfied = flag = false;
}

void TTaskCondition::SaveState(TSaveBuffer& buffer) const {
  // LoadState reads the fields back in this same order; the owner is not written, and the task
  // that loads the condition sets it again.
  buffer.WriteBool(satisfied);
  buffer.WriteBool(flag);
  buffer.WriteInt(kind);
  buffer.WriteString(item);
  buffer.WriteString(hintText);
}

void TTaskCondition::LoadState(TSaveBuffer& buffer) {
  ReadByte(buffer, satisfied);
  ReadByte(buffer, flag);
  buffer.ReadInt(kind);
  buffer.ReadString(item);
  buffer.ReadString(hintText);
}

void TTaskAction::LoadXml(const TiXmlElement* e) {
  kind = TaskActionKindOf(e->Value());
  item = ReadXmlString(e, "item");
}

void TTaskAction::Execute() { GameContent().ExecuteTaskAction(*this); }

void TaskHintList::SaveState(TSaveBuffer& buffer) const {
  buffer.WriteInt(int32_t(size()));
  for (const TaskHint& hint : *this) {
    buffer.WriteString(hint.text);
    buffer.WriteBool(hint.shown);
  }
}

void TaskHintList::LoadState(TSaveBuffer& buffer) {
  clear();
  // Counts never ask for more elements than there are bytes left (a lying count marks the record short).
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    TaskHint hint;
    buffer.ReadString(hint.text);
    ReadByte(buffer, hint.shown);
    push_back(hint);
  }
}

std::shared_ptr<TTaskCondition> TaskConditionIndex::Insert(const std::shared_ptr<TTaskCondition>& condition) {
  // When the kind and item are already present, emplace leaves the old record in place and that
  // one is returned, so the caller must use the result and not the condition it passed in.
  auto [it, added] = records_.emplace(Key(condition->kind, condition->item), condition);
  return it->second;
}

TTaskCondition* TaskConditionIndex::Find(int32_t kind, const str& item) const {
  auto it = records_.find(Key(kind, item));
  return it == records_.end() ? nullptr : it->second.get();
}

void TaskConditionIndex::RemoveOwnerless() {
  for (auto it = records_.begin(); it != records_.end();)
    it = it->second->owner ? std::next(it) : records_.erase(it);
}

TGameTask::~TGameTask() {
  // A shared record can outlive this task, so its pointer back is cleared; a record since claimed
  // by another task is left alone.
  for (const auto& condition : conditions)
    if (condition && condition->owner == this) condition->owner = nullptr;
}

void TGameTask::LoadXml(const TiXmlElement* e, TaskConditionIndex& index) {
  complete = false;
  id = ReadXmlString(e, "id");
  to_do = ReadXmlString(e, "to_do");
  for (const str& text : CommaList(ReadXmlString(e, "hint_texts"))) hints.push_back({text, false});
  if (const TiXmlElement* list = e->FirstChildElement("condition")) {
    const char* sequence = list->Attribute("sequence");
    const char* run = list->Attribute("execute");
    // Only "one" lets a single condition suffice; a missing attribute or another value means all
    // are required.
    allRequired = !(sequence && std::strcmp(sequence, "one") == 0);
    execute = run && std::strcmp(run, "1") == 0;
    for (const TiXmlElement* c = list->FirstChildElement(); c; c = c->NextSiblingElement()) {
      auto condition = std::make_shared<TTaskCondition>();
      condition->LoadXml(c);
      // If two tasks wait for the same kind and item, both lists hold the first task's record, and
      // the owner becomes the task loaded last.
      std::shared_ptr<TTaskCondition> record = index.Insert(condition);
      record->owner = this;
      conditions.push_back(record);
    }
  }
  if (const TiXmlElement* list = e->FirstChildElement("action"))
    for (const TiXmlElement* a = list->FirstChildElement(); a; a = a->NextSiblingElement()) {
      TTaskAction action;
      action.LoadXml(a);
      if (action.kind == kActionUnknown)
        LogWrite(StrPrintf("ERROR: Task file '%s': task '%s': the action '%s' is of an unknown kind; it does nothing",
                           XmlFileName(a), id.CStr(), a->Value()));
      // The amount is read as atoi reads it: text that does not begin with a number adds nothing.
      if (action.kind == kActionAddMoney && !BeginsWithNumber(action.item.CStr()))
        LogWrite(StrPrintf("ERROR: Task file '%s': task '%s': the add_money amount '%s' is not a number; it adds 0",
                           XmlFileName(a), id.CStr(), action.item.CStr()));
      // An action of unknown kind is kept in the list too; the log line is the only difference.
      actions.push_back(action);
    }
}

void TGameTask::SaveState(TSaveBuffer& buffer) const {
  // The order and widths here are the record's format: LoadState must change in step, or every
  // later field is read from the wrong place.
  buffer.WriteBool(complete);
  buffer.WriteString(id);
  buffer.WriteString(to_do);
  buffer.WriteBool(allRequired);
  hints.SaveState(buffer);
  buffer.WriteInt(hintTimer);
  buffer.WriteInt(int32_t(conditions.size()));
  for (const auto& condition : conditions) condition->SaveState(buffer);
  buffer.WriteInt(int32_t(actions.size()));
  for (const TTaskAction& action : actions) {
    buffer.WriteInt(action.kind);
    buffer.WriteString(action.item);
  }
}

void TGameTask::LoadState(TSaveBuffer& buffer) {
  ReadByte(buffer, complete);
  buffer.ReadString(id);
  buffer.ReadString(to_do);
  ReadByte(buffer, allRequired);
  conditions.clear();
  actions.clear();
  hints.LoadState(buffer);
  buffer.ReadInt(hintTimer);
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    // Each loaded condition is a new record belonging to this task alone; nothing here enters it
    // into the index.
    auto condition = std::make_shared<TTaskCondition>();
    condition->LoadState(buffer);
    condition->owner = this;
    conditions.push_back(condition);
  }
  for (int32_t n = ReadSaveCount(buffer); n > 0; --n) {
    TTaskAction action;
    buffer.ReadInt(action.kind);
    buffer.ReadString(action.item);
    actions.push_back(action);
  }
}

bool TGameTask::Check() { return GameContent().CheckTask(*this); }
void TGameTask::RunActions() { GameContent().RunTaskActions(*this); }

str TGameTask::TakeNextHint(int32_t hintTime) {
  // The timer is restarted even when no hint is left and the result is empty.
  hintTimer = hintTime;
  for (TaskHint& hint : hints)
    if (!hint.shown) {
      // The mark is saved with the hint, so hints come in file order, each once, also across a
      // saved game.
      hint.shown = true;
      return hint.text;
    }
  return str();
}

bool TGameTask::HasHintLeft() const {
  // A complete task has no hint to offer, even if some were never shown.
  if (complete) return false;
  for (const TaskHint& hint : hints)
    if (!hint.shown) return true;
  return false;
}

}  // namespace QB50
