// Characters, appliable characters and dialog clouds.
#include "game/content/personage.h"

#include <tinyxml.h>

#include "core/render/text_graphic.h"
#include "core/runtime/str_format.h"
#include "game/mesh/mesh_image.h"
#include "game/scene/object_state.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/xml_attributes.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

namespace {
bool ReadStr(TSaveBuffer& buffer, str& s) { return buffer.ReadString(s) > 0; }

// An attribute present but empty counts as missing and gives the default too.
str Attribute(const TiXmlElement* element, const char* name, const char* def) {
  const str value = ReadXmlString(element, name);
  return value.IsEmpty() ? str(def) : value;
}

}  // namespace

// ---- TPersonage

void TPersonage::SaveState(TSaveBuffer& buffer) const {
  TAppliableDialogLauncher::SaveState(buffer);
  buffer.WriteString(respiratorObject);
}

bool TPersonage::LoadState(TSaveBuffer& buffer) {
  return TAppliableDialogLauncher::LoadState(buffer) && ReadStr(buffer, respiratorObject);
}

void TPersonage::SaveXml(TiXmlElement* element) const {
  TAppliableDialogLauncher::SaveXml(element);
  element->SetAttribute("respirator_object", respiratorObject.CStr());
}

bool TPersonage::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TAppliableDialogLauncher::LoadXml(element, withChildren);
  respiratorObject = Attribute(element, "respirator_object", "respirator");
  return result;
}

void TPersonage::Draw() {
  // The respirator is matched to the dirt at each draw, so nothing has to notify the character. A
  // change starts only when the child is neither in the wanted state nor on its way there;
  // otherwise the animation would restart with every frame.
  if (TSceneObject* respirator = children_.FindById(respiratorObject)) {
    if (PlayerIsDirty()) {
      if (!InState(respirator, "appear") && !InState(respirator, "visible")) respirator->SetObjectState(str("appear"));
    } else if (!InState(respirator, "disappear") && !InState(respirator, "invisible")) {
      respirator->SetObjectState(str("disappear"));
    }
  }
  TAppliableDialogLauncher::Draw();
}

bool TPersonage::OnMouseDown(const TPoint& point) {
  // While the hero is dirty no dialog starts. The click still counts as handled, and the remark
  // starts only from "normal", so repeated clicks do not restart it.
  if (!PlayerIsDirty()) return TAppliableDialogLauncher::OnMouseDown(point);
  // The hero answers for the character: a remark about the dirt.
  if (TScene* panel = CurrentPanelScene())
    if (TSceneObject* line = panel->FindById(str("DirtySelfDialog")); line && InState(line, "normal"))
      line->SetObjectState(str("start_cite"));
  return true;
}

void TPersonage::OnMouseIn() {
  if (!PlayerIsDirty()) TAppliableDialogLauncher::OnMouseIn();
}

void TPersonage::OnMouseOut() {
  if (!PlayerIsDirty()) TAppliableDialogLauncher::OnMouseOut();
}

void TPersonage::EnterState(TSceneObjectState* state) {
  // The base comes first, because MachineState is read afterwards and must include what the base
  // does on entering the state.
  TAppliableDialogLauncher::EnterState(state);
  // A character that has said everything takes no more clicks.
  if (state && state->Name() == str("dialog_finished") && MachineState() == str("done")) SetHitTestMode(kHitTestNone);
}

// ---- TAppliablePersonage

std::map<str, int32_t> ParseItemGroups(const str& text) {
  // "soap,5;rope,12;tail,9" gives soap 5 and rope 12; the last piece has no ';' and is dropped. An
  // empty text gives an empty map.
  std::map<str, int32_t> groups;
  const std::string s = text.CStr();
  size_t start = 0;
  for (size_t end = s.find(';'); end != std::string::npos; start = end + 1, end = s.find(';', start)) {
    const std::string entry = s.substr(start, end - start);
    const size_t comma = entry.find(',');
    // Without a comma the whole entry becomes the name and the value text is empty. A name that
    // occurs twice keeps its last value.
    const str name(entry.substr(0, comma).c_str());
    const str value(comma == std::string::npos ? "" : entry.substr(comma + 1).c_str());
    groups[name] = value.ToInt();
  }
  return groups;
}

void TAppliablePersonage::SaveState(TSaveBuffer& buffer) const {
  TPersonage::SaveState(buffer);
  buffer.WriteString(actionObject);
  buffer.WriteString(actionState);
  // The number of pairs goes first, as LoadState needs it to know how many to read.
  buffer.WriteInt(int32_t(groups.size()));
  for (const auto& [name, value] : groups) {
    buffer.WriteString(name);
    buffer.WriteInt(value);
  }
}

bool TAppliablePersonage::LoadState(TSaveBuffer& buffer) {
  // Emptied up front, so a load that fails leaves no groups from before.
  groups.clear();
  int32_t n = 0;
  if (!TPersonage::LoadState(buffer) || !ReadStr(buffer, actionObject) || !ReadStr(buffer, actionState) ||
      !buffer.ReadInt(n))
    return false;
  // A damaged count is refused before the loop: at eight bytes an entry, 80 remaining bytes allow
  // at most 10.
  if (n < 0 || n > buffer.Remaining() / 8) return false;
  for (int32_t i = 0; i < n; ++i) {
    str name;
    int32_t value = 0;
    if (!ReadStr(buffer, name) || !buffer.ReadInt(value)) return false;
    groups[name] = value;
  }
  return true;
}

void TAppliablePersonage::SaveXml(TiXmlElement* element) const {
  TPersonage::SaveXml(element);
  element->SetAttribute("action_object", actionObject.CStr());
  element->SetAttribute("action_state", actionState.CStr());
}

bool TAppliablePersonage::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TPersonage::LoadXml(element, withChildren);
  actionObject = Attribute(element, "action_object", "action_object");
  actionState = Attribute(element, "action_state", "activate");
  groups = ParseItemGroups(ReadXmlString(element, "groups"));
  return result;
}

// Shows what the applied item is worth in a text of the location. If the location is not active,
// the text object is missing or the item has no group value, nothing is shown, though the base has
// handled the item by then.
void TAppliablePersonage::OnApplied(const str& name, int32_t applied) {
  TPersonage::OnApplied(name, applied);
  TSceneScreen* screen = GameObject::Instance().CurrentSceneScreen();
  TScene* location = screen ? screen->GetScene(kScenePosLocation) : nullptr;
  if (!location || location->GetState() != TScene::kActive) return;
  TSceneObject* object = location->FindById(actionObject);
  // The class test is what makes the static_cast below valid.
  if (!object || !object->IsKindOf(TTextObject::StaticClassId())) return;
  auto it = groups.find(name);
  if (it == groups.end()) return;
  auto* text = static_cast<TTextObject*>(object);
  // The factor is the inherited count, not the parameter. The product is taken in 64 bits, because
  // 100000 times 50000 is 5000000000, beyond a 32-bit int.
  const int64_t value = int64_t(count) * it->second;
  text->SetText(StrPrintf("%lld", static_cast<long long>(value)));
  location->QueueTextRefresh(text);
  // Comes after the new text is set, so the state does not begin with the old number.
  text->SetObjectState(actionState);
}

// ---- TDialogCloud

bool TDialogCloud::LoadXml(TiXmlElement* element, bool withChildren) {
  const bool result = TTextObject::LoadXml(element, withChildren);
  tail = ReadXmlFloat(element, "tail", tail);
  // The bubble is made here rather than read from the file. RebuildText looks for it as child 0,
  // so it is found there when the file brings no children of its own.
  auto* bubble = new TMeshDistortedImage;
  bubble->SetParent(this);
  bubble->SetScene(scene_);
  // Clicks pass through the bubble.
  bubble->SetHitTestMode(kHitTestNone);
  bubble->SetFrameByName(ReadXmlString(element, "dialog_cloud"));
  if (TSceneObjectStates* states = TSceneObjectStates::FindShared(str("static_object_states"))) {
    bubble->AdoptStates(states);
    if (bubble->StateCount() >= 1) bubble->SetObjectState(str("normal"));
  }
  children_.PushBack(bubble);
  // The bubble stands where the cloud stands and fades with it: it takes the cloud's place, alpha and tint now,
  // as children read from the file do when they load.
  bubble->UpdateTransform();
  bubble->SetAlpha(bubble->Alpha());
  bubble->SetTint(bubble->Tint());
  return result;
}

void TDialogCloud::LayoutText() {
  int previous = 0;
  // The first pass measures the text as it is; the next two add a space at each end before
  // measuring again. A text that measures zero is not padded. The padding goes into text_ itself,
  // so it remains after the call.
  for (int pass = 0; pass < 3 && !text_.IsEmpty(); ++pass) {
    if (pass > 0 && previous != 0) text_ = str(" ") + text_ + str(" ");
    BuildTextGraphic();
    previous = textBounds_.right - textBounds_.left;
    if (previous >= 50) break;
  }
}

void TDialogCloud::RebuildText() {
  // Comes before the base so that the base builds from the padded text.
  LayoutText();
  TTextObject::RebuildText();
  if (children_.Count() == 0) return;
  auto* bubble = dynamic_cast<TMeshDistortedImage*>(children_.At(0));
  if (!bubble) return;
  const TRect r = bubble->GetScreenRect();
  const float width = float(r.right - r.left), height = float(r.bottom - r.top);
  // A bubble without a size (no frame) keeps its plain stretch.
  if (!(width > 0) || !(height > 0)) {
    bubble->ColumnWeights() = {1, 1, 1, 1, 1};
    bubble->RowWeights() = {1, 1, 1, 1};
    return;
  }
  // Converts pixels into column weights, where weight 1 is a fifth of the bubble's width and three
  // columns keep that weight. Text 160 wide in a bubble 100 wide gives 200 * 5 / 100 - 3 = 7, and
  // the weights then add up to 10 columns of 20 pixels: the text plus its margin of 40.
  const float sx = float(textBounds_.right - textBounds_.left + 40) * 5 / width - 3;
  // The same for four rows with a margin of 10: text 65 high in a bubble 80 high gives 75 * 4 / 80
  // - 0.75 = 3.
  const float sy = float(textBounds_.bottom - textBounds_.top + 10) * 4 / height - 0.75f;
  // The tail moves the middle column without changing the total width: with sx 7 and tail 0.25 the
  // stretched columns get 1.75 and 5.25.
  bubble->ColumnWeights() = {1, sx * tail, 1, sx * (1 - tail), 1};
  bubble->RowWeights() = {1, sy, 1, 1};
}

void RegisterPersonageSceneClasses() {
  // The names are the type strings scene files use for these classes.
  RegisterSceneObjectClass("TPersonage", &CreateSceneObjectOf<TPersonage>);
  RegisterSceneObjectClass("TAppliablePersonage", &CreateSceneObjectOf<TAppliablePersonage>);
  RegisterSceneObjectClass("TDialogCloud", &CreateSceneObjectOf<TDialogCloud>);
}

}  // namespace QB50
