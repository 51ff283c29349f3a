// Characters and their speech clouds. A character is an appliable dialog launcher that puts on its respirator
// while the hero is dirty and then lets the hero's own remark answer a click; the appliable character shows
// the value of an applied item in a text of the location. The dialog cloud sizes its stretchable bubble
// around its text.
#pragma once

#include <map>

#include "game/content/dialog_launcher.h"
#include "game/scene/text_object.h"

namespace QB50 {

class TPersonage : public TAppliableDialogLauncher {
 public:
  VEXO_CLASS(TPersonage, TAppliableDialogLauncher)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void EnterState(TSceneObjectState* state) override;
  void Draw() override;
  bool OnMouseDown(const TPoint& point) override;
  void OnMouseOut() override;
  void OnMouseIn() override;

  str respiratorObject{"respirator"};
};

// "groups": entries of an item name, a comma and a value, each ended by ';' (text after the last ';' is not
// an entry).
std::map<str, int32_t> ParseItemGroups(const str& text);

class TAppliablePersonage : public TPersonage {
 public:
  VEXO_CLASS(TAppliablePersonage, TPersonage)

  void SaveState(TSaveBuffer& buffer) const override;
  bool LoadState(TSaveBuffer& buffer) override;
  void SaveXml(TiXmlElement* element) const override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void OnApplied(const str& name, int32_t count) override;

  str actionObject{"action_object"};
  str actionState{"activate"};
  std::map<str, int32_t> groups;
};

class TDialogCloud : public TTextObject {
 public:
  VEXO_CLASS(TDialogCloud, TTextObject)

  bool LoadXml(TiXmlElement* element, bool withChildren) override;
  void RebuildText() override;

  // Measures the text in the cloud's box; a text under 50 pixels wide gets a space at each end, at most twice.
  void LayoutText();

  float tail = 0.5f;
};

void RegisterPersonageSceneClasses();

}  // namespace QB50
