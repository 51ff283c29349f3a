// A location whose screen file sets the timing of the characters' random remarks; the remarks' manager reads
// the values from the current screen while it is one of these.
#pragma once

#include <cstdint>

#include "game/shell/location_screen.h"

namespace QB50 {

class TSlideTalkScreen : public TCommonScreen {
 public:
  const char* GetClassName() const override { return "TSlideTalkScreen"; }
  // The base configuration, then each of the six timings present and not empty in "config".
  void ReadConfig(TiXmlDocument& document) override;
  // The location's activation, then the talk scheme "Exterior"; the talk stops before the location leaves.
  bool Activate() override;
  bool Deactivate() override;
  // The scene step, then the talk's step.
  void Update(double ms) override;

  int32_t penalty = 20;
  int32_t timePay = 60000;
  int32_t timeTalk1 = 20000;
  int32_t timeTalk2 = 30000;
  int32_t timeMin = 60000;
  int32_t timeMax = 160000;
};

}  // namespace QB50
