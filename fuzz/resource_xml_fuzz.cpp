// Fuzz target: an image-resource XML file (textures and named frames) read through the resource cache, its
// frames looked up by name and index, and the resource saved and read back as a scene save holds it.
#include <cstdlib>
#include <string>

#include "core/resources/file_map.h"
#include "fuzz/fuzz_target.h"
#include "game/scene/image_resource.h"
#include "game/scene/save_buffer.h"

using namespace QB50;

std::vector<std::string> FuzzSeeds() {
  return {
      "<resources><textures><texture id=\"t\" file=\"pics/a.png\"/><texture id=\"u\" file=\"b\"/></textures>"
      "<images><image id=\"f\" x=\"2\" y=\"3\" w=\"40\" h=\"20\" px=\"5\" py=\"6\" texture=\"t\"/>"
      "<image id=\"g\" w=\"1e30\" h=\"-1e30\" texture=\"u\"/><image id=\"f\" texture=\"nope\"/></images></resources>",
      "<resources><images><image/></images></resources>",
      "<resources/>",
      "<notresources><images><image id=\"x\"/></images></notresources>",
      "<resources><textures><texture/></textures><images><image id=\"a\" x=\"nan\" y=\"inf\"/></images>",
      "",
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kEmpty = 0;
  const str name("fuzz/resources.xml");
  RegisterMemoryFile(name, size ? data : &kEmpty, static_cast<unsigned long>(size));
  {
    VexoImageResourceRef ref = VexoImageResourceRef::Acquire(name);
    if (ref) {
      VexoImageResource& r = *ref.Get();
      for (int i = -1; i <= int(r.images.size()); ++i) {
        const VexoImage* image = r.Image(i);
        r.TextureOf(image);
        if (image) r.FrameIndex(image->id);
      }
      r.FrameIndex(str("f"));
      TSaveBuffer saved;
      r.SaveState(saved);
      saved.Seek(0);
      VexoImageResource again;
      if (!again.LoadState(saved)) abort();  // what was just written must read back
    }
  }
  RegisterMemoryFile(name, nullptr, 0);
  return 0;
}
