// Shared set-up of the slider and chooser tests: a resource with a 200 x 10 bar and a 10 x 10 dot, the slider
// parts as scene text, and a slider parent that counts what it is told.
#pragma once

#include <string>

#include "game/scene/slider_image.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {

// A slider's parent that counts what it is told.
class CountingParent : public TInterfaceImage, public TSliderAbstractParent {
 public:
  void OnSliderChanged() override { ++changed; }
  void OnSliderReleased() override { ++released; }
  int changed = 0, released = 0;
};

inline constexpr const char* kStates = R"(<states><st id="normal"/><st id="pressed"/><st id="disable"/></states>)";

// The slider parts: rails and scale of 200 x 10 pixels, a 10 x 10 knob.
inline std::string SliderParts(const char* size, const char* at) {
  return std::string("<object type='TSliderImage' id='slider' p='") + at + "' size='" + size + "'>" + kStates +
         "<objects>"
         "<object type='TImageObject' id='frailbot' f='bar'/>"
         "<object type='TImageObject' id='frailtop' f='bar'/>"
         "<object type='TSliderScaleImage' id='scale' f='bar'/>"
         "<object type='TSliderKnobImage' id='knob' f='dot'/>"
         "</objects></object>";
}

class SliderTest : public SceneTest {
 public:
  void SetUp() override {
    SceneTest::SetUp();
    RegisterSceneObjectClass("TestSliderParent", &CreateSceneObjectOf<CountingParent>);
    SolidPng("ui.png", 256, 64);
    Write("res.xml", Expand(R"(<resources><textures><texture id="t" file="$ui.png"/></textures><images>
      <image id="bar" texture="t" w="200" h="10"/><image id="dot" texture="t" x="0" y="20" w="10" h="10"/>
      </images></resources>)"));
  }
  template <class T>
  T* Find(TScene* scene, const char* id) {
    TSceneObject* object = scene->FindById(str(id));
    EXPECT_NE(object, nullptr) << id;
    return dynamic_cast<T*>(object);
  }
};

}  // namespace QB50::test
