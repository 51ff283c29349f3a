// Fuzz target: reading a task file and playing its tasks. Whatever the file holds, reading it, firing every
// condition's event, asking every task and running every action (their texts split at ':') ends, and the
// tasks then write a saved record that reads back to the same bytes.
#include <tinyxml.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/scene_record_check.h"
#include "game/content/content.h"
#include "game/content/task_engine.h"
#include "game/scene/save_buffer.h"
#include "game/shell/game_object.h"

using namespace QB50;

namespace {


// Each id goes in front of its task because the reader needs the key before it can load the task.
// No count is written, so a reader must learn the number of tasks elsewhere.
std::string SaveTasks() {
  TSaveBuffer buffer;
  for (const auto& [id, task] : GameObject::Instance().Tasks()) {
    buffer.WriteString(id);
    task.SaveState(buffer);
  }
  return SavedBytes(buffer);
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  // The first seed gives the id "a" to two tasks, and its "loop" task has an action naming the
  // same token its condition waits for. The second has an empty id and an amount too large for 32
  // bits.
  return {
      R"(<tasks>
  <task id="a" to_do="todo_a" hint_texts="h1,,h2"><condition sequence="one"><inventory_add item="key"/>
    <token item="go"/></condition><action><add_money item="-5"/><note_task item="b"/><add_item item="o:key:k"/>
    <add_path item="jump:hall:attic"/><remove_path item="hall:jump"/><animate item="x:y"/><summon item="imp"/>
    <receive_prescription item="b"/><clear_prescription/><add_recipe item="soup"/><token item="next"/></action></task>
  <task id="b"><condition><complete item="a"/><token item="next"/></condition>
    <action><add_special item="Pen"/><remove_special item="Pen"/><remove_item item="key"/><remove_all/>
    <lock item="attic"/><unlock item="attic"/><walk item="step_up"/><mystery item=":::"/></action></task>
  <task id="loop"><condition execute="1"><token item="tick"/></condition><action><token item="tick"/></action></task>
  <task id="a"><condition><ho_found item="cup"/></condition></task>
</tasks>)",
      "<tasks><task/><task id=\"\"><condition><walk/></condition><action><add_money item=\"99999999999\"/>"
      "</action></task></tasks>",
      "<tasks><task id=\"x\"><condition>",
      "<other/>",
      "",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (InstallContent(), true);
  (void)installed;
  GameObject& game = GameObject::Instance();
  // The game object is one instance for the whole process, so tasks left by the previous input
  // must go before this one is read.
  game.ResetState();
  game.Tasks().clear();
  game.ActiveTasks().clear();
  TiXmlDocument doc;
  // The string copy supplies the terminating NUL that Parse relies on, as the fuzzer's bytes have
  // none. Parsing therefore stops at the first NUL in the input.
  doc.Parse(std::string(reinterpret_cast<const char*>(data), size).c_str());
  ReadTaskDocument(doc);

  // Ids and events are copied out first, so the loops below do not walk the task map or its
  // conditions while events and actions run.
  std::vector<str> ids;
  std::vector<std::pair<int32_t, str>> events;
  for (auto& [id, task] : game.Tasks()) {
    ids.push_back(id);
    for (const auto& condition : task.conditions) events.emplace_back(condition->kind, condition->item);
  }
  for (const auto& [kind, item] : events) FireTaskEvent(kind, item);
  for (const str& id : ids) CheckTask(game.Tasks()[id]);
  for (const str& id : ids) {
    // The actions run from a copy for the same reason: running one may reach the task that holds
    // it.
    std::vector<TTaskAction> actions = game.Tasks()[id].actions;
    for (TTaskAction& action : actions) ExecuteTaskAction(action);
  }

  const std::string first = SaveTasks();
  TSaveBuffer in;
  in.Assign(first.data(), int(first.size()));
  std::map<str, TGameTask> copy;
  // The count comes from the live map, which has to be unchanged since SaveTasks ran. Results of
  // the reads are not tested here, since a wrong read shows up in the checks that follow.
  for (size_t n = game.Tasks().size(); n > 0; --n) {
    str id;
    in.ReadString(id);
    copy[id].LoadState(in);
  }
  if (in.ReadShort() || in.Remaining() != 0) abort();
  TSaveBuffer out;
  // The copy is walked in key order, so the bytes agree only if the game's tasks were written in
  // that order too.
  for (const auto& [id, task] : copy) {
    out.WriteString(id);
    task.SaveState(out);
  }
  if (SavedBytes(out) != first) abort();
  game.ResetState();
  return 0;
}
