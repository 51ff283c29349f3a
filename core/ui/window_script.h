// The Lua host of the window scripts. For now it only offers what the platform calls; the Lua state and the
// script API arrive with the script host.
#pragma once

namespace QB50 {

class TWindowScript {
 public:
  TWindowScript();
  virtual ~TWindowScript();
  TWindowScript(const TWindowScript&) = delete;
  TWindowScript& operator=(const TWindowScript&) = delete;

  // Stops a Flash movie the scripts are playing; none can play yet.
  void StopActiveMovie();
  bool GetTranslateLabels() const { return translateLabels_; }
  void SetTranslateLabels(bool on) { translateLabels_ = on; }

 private:
  bool translateLabels_ = false;
};

}  // namespace QB50
