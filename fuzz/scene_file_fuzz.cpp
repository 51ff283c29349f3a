// Fuzz target: a ".sxm" scene file as the screens load it, with an external template file and a resource file
// beside it. The input is the scene text, then (after a NUL byte) the template file's text. The loaded scene
// is ticked, hit and clicked, saved and read back. Every game folder's classes are known, and its services
// installed, as the program's start-up leaves them.
#include <cstring>
#include <string>

#include "core/resources/file_map.h"
#include "fuzz/fuzz_target.h"
#include "game/program/start_up.h"
#include "game/scene/save_buffer.h"
#include "game/scene/scene.h"
#include "game/scene/template_store.h"
#include "game/shell/scene_files.h"

using namespace QB50;

namespace {

const char kResources[] =
    "<resources><textures><texture id=\"t\" file=\"fuzz/missing.png\"/></textures><images>"
    "<image id=\"f0\" w=\"8\" h=\"8\" px=\"4\" py=\"4\" texture=\"t\"/><image id=\"f1\" x=\"8\" w=\"8\" h=\"8\""
    " texture=\"t\"/><image id=\"ring\" w=\"16\" h=\"16\" px=\"8\" py=\"8\"/></images></resources>";

void Setup() {
  static const bool done = [] {
    RegisterGameClasses();
    InstallGameServices();
    RegisterMemoryFile(str("fuzz/res.xml"), kResources, sizeof kResources - 1);
    return true;
  }();
  (void)done;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  const std::string scene =
      "<scene id=\"t\"><templates><external><file name=\"fuzz/tpl.xml\"/></external>"
      "<internal><button name=\"btn\" f=\"f1\" z=\"%depth%\" depth=\"5\" a=\"0.5\"/>"
      "<look name=\"$look\" first=\"x\"><st id=\"%first%\" sn=\"b\"/><st id=\"b\" a=\"0.5\"/></look></internal>"
      "</templates><resources><r file=\"fuzz/res.xml\"/></resources><objects>"
      "<object type=\"TSimpleImage\" id=\"one\" template=\"btn\" x=\"10\"><params depth=\"7\"/></object>"
      "<object type=\"TSimpleImage\" id=\"three\" template=\"fromFile\"><params t=\"0.5,0.5,0.5,1\"/></object>"
      "<object type=\"TInterfaceImage\" id=\"i\" f=\"f0\" st=\"a\"><states><st id=\"a\" a=\"0.5\" p=\"1,2\">"
      "<animators><animator type=\"TFrameAnimator\" delay=\"10\" key=\"0,1,5\"/>"
      "<animator type=\"TRelativePosAnimator\" delay=\"10\" key=\"0,0,3,4\"/></animators></st></states>"
      "<on_mouse_down><sets><set st=\"a\"/></sets></on_mouse_down>"
      "<object type=\"TSimpleImage\" id=\"child\" f=\"ring\" x=\"3\"/></object>"
      "<object type=\"TSimpleImage\" id=\"four\" template=\"nobody\" f=\"f2\"/>"
      "</objects></scene>";
  const std::string templates =
      "<templates><thing name=\"fromFile\" f=\"ring\" z=\"1\" tint=\"%t%\" t=\"1,1,1,1\"/></templates>";
  return {scene + '\0' + templates,
          scene,
          "<scene id=\"loop\"><templates><internal><box name=\"box\" type=\"TSimpleImage\">"
          "<object template=\"box\"/><object template=\"box\"/></box></internal></templates>"
          "<resources/><objects><object template=\"box\"/></objects></scene>",
          "<scene><resources/></scene>",
          "<scene/>",
          ""};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  const char* text = reinterpret_cast<const char*>(data);
  const size_t sceneSize = strnlen(text, size);
  static const char kEmpty = 0;
  RegisterMemoryFile(str("fuzz/scene.sxm"), sceneSize ? text : &kEmpty, static_cast<unsigned long>(sceneSize));
  const size_t rest = sceneSize < size ? size - sceneSize - 1 : 0;
  RegisterMemoryFile(str("fuzz/tpl.xml"), rest ? text + sceneSize + 1 : &kEmpty, static_cast<unsigned long>(rest));
  if (TScene* scene = LoadSceneFile(str("fuzz/scene.sxm"))) {
    for (int i = 0; i < 3; ++i) scene->Tick(15);
    scene->HitTest(TPoint(5, 5), 3);
    scene->MouseDown(TPoint(10, 4));
    scene->MouseUp(TPoint(10, 4));
    scene->RebuildDrawList();
    TSaveBuffer saved;
    if (scene->SaveState(saved)) {
      // Read back into the scene. Not always accepted: a name longer than a record's name field (a resource
      // path of a few hundred bytes) is written whole but refused on reading, and the scene keeps its state.
      saved.Seek(0);
      scene->LoadState(saved);
    }
    delete scene;
  }
  // Templates are kept for the whole process; every input starts without any.
  TTemplateStore::Destroy(TTemplateStore::Instance());
  RegisterMemoryFile(str("fuzz/scene.sxm"), nullptr, 0);
  RegisterMemoryFile(str("fuzz/tpl.xml"), nullptr, 0);
  return 0;
}
