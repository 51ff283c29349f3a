// The render_model tool: the demo's hero drawn headless at two times of its first animation, the same hero
// read from its Collada document, and a file that is no model.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/model3d/container_file.h"
#include "core/model3d/model_assets.h"
#include "core/render/image_codec.h"
#include "model3d_fixture.h"
#include "tests/core/render/anim_fixture.h"
#include "tests/test_support.h"

#if defined(RENDER_MODEL_PROGRAM) && defined(DEMO_MODEL_DIR) && defined(MODEL_FIXTURE_DIR)

namespace QB50::test {
namespace {

constexpr uint32_t kBackground = 0xFF8090A0u, kInk = 0xFF000000u;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] | 0xFF000000u; }
  // FNV-1a over the colour of every pixel.
  uint64_t Hash() const {
    uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int shift = 0; shift < 24; shift += 8) h = (h ^ ((At(x, y) >> shift) & 0xFF)) * 1099511628211ull;
    return h;
  }
};

Picture Read(const std::string& path) {
  Picture picture;
  uint8_t* bytes = nullptr;
  bool alpha = false;
  if (LoadPngImage(("::" + path).c_str(), &bytes, &picture.width, &picture.height, &alpha)) {
    const uint32_t* words = reinterpret_cast<const uint32_t*>(bytes);
    picture.pixels.assign(words, words + size_t(picture.width) * size_t(picture.height));
    FreePngImage(bytes);
  }
  return picture;
}

int RunTool(const std::string& arguments, const std::string& errors) {
  const int status = std::system((std::string(RENDER_MODEL_PROGRAM) + " " + arguments + " 2>" + errors).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Picture Render(const std::string& file, const char* time, const std::string& folder) {
  const std::string out = folder + "/" + std::filesystem::path(file).filename().string() + "_" + time + ".png";
  const std::string errors = folder + "/errors.txt";
  EXPECT_EQ(RunTool(file + " " + out + " --time " + time, errors), 0) << Text(errors);
  return Read(out);
}

// The effect the importer makes of the hero document's material, as a model file stores it, its texture
// named as the tool names it when it reads the document from the asset tree.
QbProtoBuf::Effect DocumentEffect() {
  InstallModelAssets();
  QbProtoBuf::Effect message;
  {
    DataFolder folder;
    TAssetManager manager;
    folder.Write("models/hero.dae", Text(std::string(DEMO_MODEL_DIR) + "/hero.dae"));
    TContainerFilePtr dae = TContainerFile::LoadByExtension(DataFolder::Str("models/hero.dae"), true);
    EXPECT_TRUE(dae && dae->loadState.load() == TAsset::Loaded);
    if (dae && !dae->GetModels().empty() && !dae->GetModels().front()->GetMeshList().empty())
      if (const TEffectPtr& effect = dae->GetModels().front()->GetMeshList().begin()->effect)
        effect->SaveToMessage(message);
  }
  SetEffectMaker(nullptr);
  RegisterAssetCreator(str("q3d"), TAssetCreator());
  RegisterAssetCreator(str("dae"), TAssetCreator());
  EXPECT_TRUE(message.has_effect3d() && message.basic_effect().has_texture());
  message.mutable_basic_effect()->set_texture("models/textures/hero_skin.png");
  return message;
}

// Whether the square of the given radius around (x, y) holds both figure and background pixels of p: the
// pixel lies near an edge of the figure.
bool NearAnEdge(const Picture& p, int x, int y, int radius) {
  bool seen[2] = {false, false};
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
      seen[p.At(px, py) != kBackground] = true;
    }
  return seen[0] && seen[1];
}

TEST(RenderModel, TheHeroAtTwoTimesOfItsWalkInkedAndAsKept) {
  TestSupport::TempFolder folder("qb_render_model");
  Picture pictures[2];
  const char* times[2] = {"0", "0.5"};
  for (int i = 0; i < 2; ++i) {
    pictures[i] = Render(std::string(DEMO_MODEL_DIR) + "/hero.q3d", times[i], folder.Path());
    ASSERT_EQ(pictures[i].width, 640);
    ASSERT_EQ(pictures[i].height, 480);
  }
  EXPECT_NE(pictures[0].pixels, pictures[1].pixels);

  // Along every row that crosses the body, the first pixel off the background is the ink.
  for (const Picture& p : pictures) {
    int rows = 0, inked = 0;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        if (p.At(x, y) == kBackground) continue;
        ++rows;
        inked += p.At(x, y) == kInk;
        break;
      }
    }
    EXPECT_GT(rows, 200);
    EXPECT_GE(inked, rows * 95 / 100) << inked << " of " << rows;
  }

  // The pictures as they were checked by eye; a change to the drawing of models shows here.
  const uint64_t kept[2] = {3062991864780035795ull, 10070148219442837965ull};
  EXPECT_EQ(pictures[0].Hash(), kept[0]);
  EXPECT_EQ(pictures[1].Hash(), kept[1]);
}

// The body hides what of itself is behind it (depth test and writes, back faces culled), and its ink lies at
// its edges' depth; a file without these states draws the back of the head over its face.
TEST(RenderModel, TheHeroIsDrawnWithDepthAndItsBackFacesCulled) {
  QbProtoBuf::Q3dFile file;
  ASSERT_TRUE(ParseBytes(Text(std::string(DEMO_MODEL_DIR) + "/hero.q3d"), file));
  ASSERT_EQ(file.models_size(), 1);
  ASSERT_EQ(file.models(0).meshes_size(), 2);  // toon shading, then ink
  const auto& body = file.models(0).meshes(0).effect();
  const auto& ink = file.models(0).meshes(1).effect();
  ASSERT_TRUE(body.has_toon_shading_effect());
  ASSERT_TRUE(ink.has_inking_effect());
  for (const auto* effect : {&body, &ink}) {
    EXPECT_TRUE(effect->abstract_effect().depth_test());
    EXPECT_TRUE(effect->abstract_effect().depth_write());
  }
  EXPECT_EQ(body.abstract_effect().cull_mode(), QbProtoBuf::AbstractEffect::CULL_COUNTER_CLOCKWISE);
}

// The document cannot carry the toon shading or the ink, so the hero is compared two ways: its outline
// against the model file's own picture (the ink widens the figure by a few pixels along its edges only), and
// its pixels against the model file drawn with the document's own effect, written into a copy of the file
// in place of the toon and ink entries.
TEST(RenderModel, TheHeroDocumentDrawsLikeItsModelFile) {
  TestSupport::TempFolder folder("qb_render_model");
  QbProtoBuf::Q3dFile lit;
  ASSERT_TRUE(ParseBytes(Text(std::string(DEMO_MODEL_DIR) + "/hero.q3d"), lit));
  ASSERT_EQ(lit.models_size(), 1);
  QbProtoBuf::Model* model = lit.mutable_models(0);
  ASSERT_EQ(model->meshes_size(), 2);  // toon shading, then ink
  model->mutable_meshes()->RemoveLast();
  *model->mutable_meshes(0)->mutable_effect() = DocumentEffect();
  const std::string litFile = folder.Path() + "/hero_lit.q3d";
  std::ofstream(litFile, std::ios::binary) << lit.SerializeAsString();

  const char* times[2] = {"0", "0.5"};
  uint64_t hashes[2] = {};
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(times[t]);
    const Picture dae = Render(std::string(DEMO_MODEL_DIR) + "/hero.dae", times[t], folder.Path());
    const Picture toon = Render(std::string(DEMO_MODEL_DIR) + "/hero.q3d", times[t], folder.Path());
    const Picture same = Render(litFile, times[t], folder.Path());
    ASSERT_EQ(dae.pixels.size(), size_t(640 * 480));
    ASSERT_EQ(toon.pixels.size(), dae.pixels.size());
    ASSERT_EQ(same.pixels.size(), dae.pixels.size());
    hashes[t] = dae.Hash();

    int covered = 0, offEdge = 0, close = 0;
    for (int y = 0; y < dae.height; ++y)
      for (int x = 0; x < dae.width; ++x) {
        const bool inDae = dae.At(x, y) != kBackground;
        covered += inDae;
        if (inDae != (toon.At(x, y) != kBackground) && !NearAnEdge(dae, x, y, 4)) ++offEdge;
        int worst = 0;
        for (int shift : {0, 8, 16})
          worst = std::max(worst, std::abs(int(dae.At(x, y) >> shift & 0xFF) - int(same.At(x, y) >> shift & 0xFF)));
        close += worst <= 1;
      }
    EXPECT_GT(covered, 10000);
    EXPECT_EQ(offEdge, 0);
    EXPECT_GE(close, dae.width * dae.height * 995 / 1000) << dae.width * dae.height - close << " pixels differ";
  }
  EXPECT_NE(hashes[0], hashes[1]);
  // The document's pictures as they were checked by eye.
  const uint64_t kept[2] = {7438583789640223631ull, 3181669909088896870ull};
  EXPECT_EQ(hashes[0], kept[0]);
  EXPECT_EQ(hashes[1], kept[1]);
}

TEST(RenderModel, AFileThatIsNoModelFileFailsWithOneLineNamingIt) {
  TestSupport::TempFolder folder("qb_render_model");
  const std::string bad = folder.Path() + "/broken.q3d";
  std::ofstream(bad, std::ios::binary) << "\x0a\xff\xff\xff\xff\x0f not a model";
  const std::string errors = folder.Path() + "/errors.txt";
  EXPECT_EQ(RunTool(bad + " " + folder.Path() + "/out.png", errors), 1);
  const std::string text = Text(errors);
  EXPECT_NE(text.find(bad), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_FALSE(std::ifstream(folder.Path() + "/out.png"));
}

}  // namespace
}  // namespace QB50::test

#endif
