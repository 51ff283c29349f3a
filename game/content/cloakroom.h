// The cloakroom: numbered cells, each locked by a code of digits. The player chooses a cell and turns its digits
// one step at a time; the cell opens when the dialled digits equal its code. The scene's buttons reach the
// object through the Lua functions "ChooseCloakroom" and "OnKnobMouseDown".
#pragma once

#include <map>
#include <vector>

#include "game/scene/image_object.h"

namespace QB50 {

class TTextObject;

class TCloakRoom : public TImageObject {
 public:
  VEXO_CLASS(TCloakRoom, TImageObject)
  // Shown for a cell that has no dial.
  static constexpr const char* kDefaultDigits = "6285";

  TCloakRoom();
  ~TCloakRoom() override;

  void SaveState(TSaveBuffer& buffer) const override;
  // False when the record is cut short: the cells' dials are part of the scene's record.
  bool LoadState(TSaveBuffer& buffer) override;
  bool LoadXml(TiXmlElement* element, bool withChildren) override;

  // "ChooseCloakroom" and "OnKnobMouseDown".
  void ChooseCell(int n);
  void TurnDigit(int i);
  // The selected cell has a dial equal to its code.
  bool IsOpen() const;

  int32_t selected = -1;
  std::vector<TTextObject*> digitTexts;
  std::map<int32_t, str> codes;
  std::map<int32_t, str> dials;

 private:
  // Binds the Lua functions to this object and finds the digit texts again.
  void Bind();
};

void RegisterCloakroomClasses();

}  // namespace QB50
