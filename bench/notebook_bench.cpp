// The open notebook of 31 tasks on the software device at 1024 x 768: the notebook scene (page frames, the page
// text templates and the book, which lays out its contents pages and one spread per task as the scene is read)
// drawn through the engine's own path, in milliseconds per frame, open and with a page turning. Every page face and
// page text of the open book is a textured quad (four triangles about its centre); next to the frame, the same
// triangles with the same textures drawn by Mesa's off-screen renderer (OSMesa) on one thread, when it was found at
// build time. The two pictures are compared first: the share of pixels differing by more than one level in a
// channel.
#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/soft_renderer.h"
#include "core/render/image_codec.h"
#include "core/resources/asset_manager.h"
#include "core/resources/string_table.h"
#include "core/runtime/app_services.h"
#include "core/runtime/clock.h"
#include "core/runtime/task.h"
#include "core/services/game_state.h"
#include "core/ui/window_manager.h"
#include "tests/stand_in_app.h"
#include "game/mesh/mesh_image.h"
#include "game/notebook/notebook.h"
#include "game/scene/object_model.h"
#include "game/scene/scene.h"
#include "game/scene/template_store.h"
#include "game/scene/texture_cache.h"
#include "game/shell/game_object.h"
#include "game/shell/scene_control.h"

#ifdef HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

namespace {

using namespace QB50;

constexpr int kTasks = 31;
constexpr const char* kFolderName = "qb_bench_notebook";

void Write(const std::filesystem::path& folder, const std::string& name, const std::string& text) {
  std::ofstream(folder / name, std::ios::binary) << text;
}

std::string Row(const std::string& key, const std::string& text) {
  return "<Row><Cell><Data ss:Type=\"String\">" + key + "</Data></Cell><Cell><Data ss:Type=\"String\">" + text +
         "</Data></Cell></Row>";
}

// The page picture: paper with ruled lines and a margin, opaque.
void WritePaper() {
  constexpr int w = 256, h = 256;
  std::vector<uint8_t> pixels(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
      const bool rule = y % 16 == 15, margin = x == 24;
      p[0] = margin ? 90 : rule ? 210 : 200;  // blue, green, red, alpha
      p[1] = margin ? 90 : rule ? 170 : 222;
      p[2] = margin ? 200 : rule ? 150 : 230;
      p[3] = 255;
    }
  if (!SavePngImage("user:paper.png", 1.0f, w, h, w * 4, pixels.data())) {
    std::fprintf(stderr, "bench_notebook: cannot write the page picture\n");
    std::exit(1);
  }
}

// The scene text: the page frames, the templates of the page texts and a book whose leaves turn in one step.
std::string SceneText() {
  const std::string text = "fn=\"user:font.mvec\" sz=\"300,30\" ht=\"0\"";
  const std::string visible = "<states><st id=\"visible\"/><st id=\"invisible\"/><st id=\"on\"/><st id=\"off\"/>"
                              "<st id=\"appear\"/><st id=\"disappear\"/></states>";
  const std::string line = "<t name=\"%s\" type=\"TNoteText\" " + text + " f=\"%text_frame%\">" + visible +
                           "<objects><object type=\"TPseudo3DImage\" id=\"strike\" f=\"line\" st=\"invisible\">"
                           "<states><st id=\"visible\"/><st id=\"invisible\"/></states></object>"
                           "<object type=\"TImageObject\" id=\"line%script_id%\"/></objects></t>";
  std::string templates = "<templates><internal>";
  for (const char* name : {"notebook_left_contents_line_template", "notebook_right_contents_line_template"}) {
    std::string t = line;
    t.replace(t.find("%s"), 2, name);
    templates += t;
  }
  for (const char* name : {"notebook_left_page_header_template", "notebook_left_page_contents_template",
                           "notebook_right_page_text_template", "notebook_right_page_header_template"})
    templates += std::string("<t name=\"") + name + "\" " + text + ">" + visible + "</t>";
  templates += "<t name=\"notebook_right_page_done_template\" txt=\"done\" " + text + ">" + visible + "</t>";
  templates += "<t name=\"update_states_object_template\"><states><st id=\"on\"/><st id=\"off\"/></states></t>";
  templates += "</internal></templates>";

  std::string states = "<states><st id=\"notebook_normal\"/><st id=\"notebook_idle\"/><st id=\"hidden_idle\"/>";
  for (const char* side : {"left", "right"}) {
    const std::string s = side, keys = s == "left" ? "0,3.1415927" : "3.1415927,0";
    states += "<st id=\"rotate_" + s + "\" sn=\"rotate_" + s + "_end\" sc=\"TRotateXZAnimator\"><animators>"
              "<animator type=\"TRotateXZAnimator\" delay=\"30\" key=\"" + keys + "\"/></animators></st>"
              "<st id=\"rotate_" + s + "_end\" st=\"notebook_normal\"/>";
  }
  states += "</states>";
  return "<scene id=\"note\"><resources><r file=\"user:res.xml\"/></resources>" + templates +
         "<objects><object type=\"TNotebook\" id=\"notebook\" p=\"512,384\">" + states +
         "</object></objects></scene>";
}

// A drawn quad as the peer takes it: the five vertices and its texture's pixels (ARGB, rows of w).
struct PeerQuad {
  T2dVertex v[5];
  int w = 0, h = 0;
  std::vector<uint32_t> texels;
};

// Reads the picture of a pseudo-3D object (the engine keeps it for the object's own draw).
template <class Base>
struct PictureOf : TPseudo3DObject<Base> {
  static bool Get(const TPseudo3DObject<Base>& object, TQuadPicture* out) {
    return (object.*(&PictureOf::Picture))(out);
  }
};

bool Texels(const TTexturePtr& texture, PeerQuad* quad) {
  void* pixels = nullptr;
  int pitch = 0;
  if (!texture || !texture->Lock(&pixels, &pitch, 1) || !pixels) return false;
  quad->w = texture->GetWidth();
  quad->h = texture->GetHeight();
  quad->texels.resize(size_t(quad->w) * quad->h);
  for (int y = 0; y < quad->h; ++y)
    std::memcpy(&quad->texels[size_t(y) * quad->w], static_cast<const uint32_t*>(pixels) + size_t(y) * pitch,
                size_t(quad->w) * 4);
  texture->Unlock();
  return true;
}

// The quads the last frame drew, in its order: the objects of the draw list that drew a picture.
std::vector<PeerQuad> DrawnQuads(TScene& scene) {
  std::vector<PeerQuad> out;
  TDrawList& list = scene.DrawList();
  for (int i = 0; i < list.Count(); ++i) {
    TSceneObject* object = list.At(i);
    if (!object || !object->IsVisible() || dynamic_cast<TNoteParent*>(object)) continue;
    const bool note = dynamic_cast<TNoteImage*>(object) || dynamic_cast<TNoteText*>(object);
    if (note && !(EffectiveXzRotation(object).x > 0)) continue;
    TQuadPicture picture;
    const TQuadVertices* vertices = nullptr;
    if (auto* image = dynamic_cast<TPseudo3DObject<TImageObject>*>(object)) {
      if (!PictureOf<TImageObject>::Get(*image, &picture)) continue;
      vertices = &image->Pseudo3D().Vertices();
    } else if (auto* text = dynamic_cast<TPseudo3DObject<TTextObject>*>(object)) {
      if (!PictureOf<TTextObject>::Get(*text, &picture)) continue;
      vertices = &text->Pseudo3D().Vertices();
    }
    if (!vertices || !vertices->valid || !picture.texture) continue;
    PeerQuad quad;
    std::memcpy(quad.v, vertices->v, sizeof quad.v);
    if (Texels(picture.texture, &quad)) out.push_back(std::move(quad));
  }
  return out;
}

#ifdef HAVE_OSMESA
// Draws the quads on one thread (LP_NUM_THREADS=0 is set before Mesa starts); returns ms per frame, -1 on failure.
double RunMesa(const std::vector<PeerQuad>& quads, std::vector<uint32_t>* picture, char* renderer, size_t n) {
  const int w = Bench::kSoftWidth, h = Bench::kSoftHeight;
  picture->assign(size_t(w) * h, 0);
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_BGRA, 0, 0, 0, nullptr);
  if (!ctx || !OSMesaMakeCurrent(ctx, picture->data(), GL_UNSIGNED_BYTE, w, h)) return -1;
  std::snprintf(renderer, n, "%s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  std::vector<GLuint> textures(quads.size());
  glGenTextures(GLsizei(textures.size()), textures.data());
  glEnable(GL_TEXTURE_2D);
  for (size_t i = 0; i < quads.size(); ++i) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, quads[i].w, quads[i].h, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 quads[i].texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  }
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The engine's 2D projection moves every position half a pixel up and to the left (its pixel centres lie on
  // integer screen coordinates, a corner at integer scene coordinates on the edge between two pixels); GL's pixel
  // centres lie half a pixel past integer window coordinates, so the scene's coordinates are GL's window
  // coordinates as they stand. Texel centres lie half a texel past integer texel coordinates in both. The device's
  // rows run down the screen; GL's window rows, stored first to last, run the same way here, so that both
  // renderers take the same side of an edge through pixel centres (the device's top and left edges, GL's lower
  // and left).
  glOrtho(0, w, 0, h, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  static const int kOrder[12] = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
  auto frame = [&] {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (size_t i = 0; i < quads.size(); ++i) {
      glBindTexture(GL_TEXTURE_2D, textures[i]);
      glBegin(GL_TRIANGLES);
      for (int k : kOrder) {
        const T2dVertex& c = quads[i].v[k];
        glColor4ub(GLubyte(c.color >> 16), GLubyte(c.color >> 8), GLubyte(c.color), GLubyte(c.color >> 24));
        glTexCoord2f(c.u, c.v);
        glVertex2f(c.x, c.y);
      }
      glEnd();
    }
    glFinish();
  };
  frame();
  const double ms = Bench::TimeMs(frame);
  glDeleteTextures(GLsizei(textures.size()), textures.data());
  OSMesaDestroyContext(ctx);
  return ms;
}
#endif

}  // namespace

int main() {
#ifdef HAVE_OSMESA
  setenv("LP_NUM_THREADS", "0", 1);
#endif

  TRenderer* renderer = Bench::StartSoftRenderer(kFolderName);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / kFolderName;
  auto assets = std::make_unique<TAssetManager>();
  assets->FlushLoader();
  RegisterSceneFrameworkClasses();
  RegisterShellSceneClasses();
  RegisterMeshSceneClasses();
  RegisterNotebookSceneClasses();
  TTextureCache::Create();

  test::StandInApp app;
  app.width = Bench::kSoftWidth;
  app.height = Bench::kSoftHeight;
  app.clipboardWritable = false;
  app.wm = new TWindowManager();
  TStringTable strings;
  app.strings = &strings;
  SetAppServices(&app);
  SetApplicationPresenceQuery([] { return true; });

  std::ifstream font(DEMO_FONT_FILE, std::ios::binary);
  Write(folder, "font.mvec", std::string(std::istreambuf_iterator<char>(font), {}));
  WritePaper();
  Write(folder, "res.xml", R"(<resources><textures><texture id="paper" file="user:paper.png"/></textures><images>
    <image id="page_left" w="400" h="600" px="400" py="300" texture="paper"/>
    <image id="page_right" w="400" h="600" px="0" py="300" texture="paper"/>
    <image id="line" w="50" h="4" px="0" py="2" texture="paper"/>
    <image id="nb_cont_right_line_400x50_1" w="300" h="30" px="150" py="15" texture="paper"/>
    </images></resources>)");
  Write(folder, "strings.xml",
        "<Workbook><Table>" + Row("notebook_contents_line_format", "%d. %s") +
            Row("task_condition_hdr_join_format", "%s %d") + Row("task_condition_hdr_text", "Task") +
            Row("task_condition_hdr2_format", "[%s]") + Row("task_condition_hdr2_text", "Hints") +
            Row("task_condition_inf_join_format", "%s|%s|%s") +
            Row("task_condition_rec_join_format", "%s|%s|%s|%s|%s") + Row("task_condition_r_br_join_format", "%d:%s") +
            Row("task_condition_no_help_join_format", "(%s)") + Row("task_condition_no_help_text", "no help") +
            Row("task_condition_help_join_format", "%d) %s;") + Row("task_condition_help_join_format_2", "%d] %s;") +
            Row("task_condition_help2_format", "Hint: %s") + "</Table></Workbook>");
  if (!strings.Load(str("user:strings.xml"))) {
    std::fprintf(stderr, "bench_notebook: cannot read the string table\n");
    return 1;
  }

  GameObject& game = GameObject::Instance();
  game.ClearGameStates();
  game.ResetState();
  game.inGame = true;
  for (int i = 1; i <= kTasks; ++i) {
    const str id(("t" + std::to_string(i)).c_str());
    TGameTask& task = game.Tasks()[id];
    task.id = id;
    task.to_do = str(("todo_t" + std::to_string(i)).c_str());
    task.complete = i % 3 == 0;
    game.ActiveTasks().push_back(&task);
  }

  TiXmlDocument doc;
  doc.Parse(SceneText().c_str());
  auto scene = std::make_unique<TScene>();
  if (doc.Error() || !scene->LoadXml(doc.RootElement(), {})) {
    std::fprintf(stderr, "bench_notebook: cannot read the notebook scene\n");
    return 1;
  }
  assets->FlushLoader();
  auto* book = static_cast<TNotebook*>(scene->FindById(str("notebook")));
  const int leaves = book ? book->Children().Count() : 0;

  // A frame as the game shows it: one step of the scene (which places the objects), then its drawing.
  auto frame = [&] {
    scene->Tick(15);
    if (!renderer->BeginDraw()) return;
    if (renderer->Begin2d()) {
      scene->Draw();
      renderer->End2d();
    }
    renderer->EndDraw(0);
  };
  // The first frame asks for the pictures; the loader finishes them before the frames that count.
  frame();
  assets->FlushLoader();
  // The frame as it stands, timed, and beside it Mesa drawing the quads of the objects it shows; true when the
  // pictures agree.
  auto measure = [&](const char* what, const std::string& goal) {
    frame();
    const std::vector<PeerQuad> quads = DrawnQuads(*scene);
    frame();
    const TRendererPlatform& platform = TRendererImpl::GetPlatform();
    const Gfx::SoftFrame f = static_cast<Gfx::SoftDevice*>(platform.device())->BackBuffer();
    std::vector<uint32_t> ours(size_t(Bench::kSoftWidth) * Bench::kSoftHeight);
    for (int y = 0; y < Bench::kSoftHeight; ++y)
      std::memcpy(&ours[size_t(y) * Bench::kSoftWidth], &f.pixels[size_t(y) * f.pitch], size_t(Bench::kSoftWidth) * 4);
    const double ms = Bench::TimeMs(frame);
    std::printf("notebook of %d tasks, %s (%d leaves, %zu quads shown): software device %.3f ms per frame (goal "
                "under 4 ms: %s)\n", kTasks, what, leaves, quads.size(), ms, ms < 4 ? "met" : "missed");
    bool same = true;
#ifdef HAVE_OSMESA
    std::vector<uint32_t> peer;
    char name[128] = {};
    const double mesaMs = RunMesa(quads, &peer, name, sizeof name);
    if (mesaMs < 0) {
      std::printf("check: Mesa's off-screen renderer did not start\n");
      return false;
    }
    size_t differing = 0;
    for (size_t i = 0; i < ours.size(); ++i)
      for (int shift : {0, 8, 16})
        if (std::abs(int((ours[i] >> shift) & 0xFF) - int((peer[i] >> shift) & 0xFF)) > 1) {
          ++differing;
          break;
        }
    const double share = 100.0 * double(differing) / double(ours.size());
    // The pictures agree when under one pixel in a thousand differs (edges where the two rasterisers round apart).
    same = share < 0.1;
    std::printf("check: software device and Mesa (%s, one thread) pictures %s: %.3f%% of pixels differ by more "
                "than 1 level\n", name, same ? "agree" : "DIFFER", share);
    std::printf("notebook frame, %s: software device %.3f ms, Mesa one thread %.3f ms, ratio %.2fx (goal 1.5x)\n",
                what, ms, mesaMs, mesaMs / ms);
    Bench::Goal(goal.c_str(), "speed-up over Mesa on one thread (ms a frame)", ms, mesaMs, mesaMs / ms, ">=1.5",
                same);
#else
    std::printf("Mesa's off-screen renderer was not found at build time: no peer\n");
#endif
    Bench::Goal((goal + "_time").c_str(), "software device's time a frame (ms)", ms, Bench::kNoPeer, 0, "<4");
    return same;
  };
  bool same = measure("open", "notebook_open");
  // A page turning: the leaf of the open task's left page a third of the way back to the right pile.
  if (TNoteParent* leaf = NotebookCurrentLeaf) {
    leaf->SetXzRotation(TVec2(std::cos(2.1f), std::sin(2.1f)));
    same = measure("a page turning", "notebook_turning") && same;
  } else {
    std::printf("notebook of %d tasks: no leaf carries the open task's page\n", kTasks);
    same = false;
  }

  scene.reset();
  TTemplateStore::Destroy(TTemplateStore::Instance());
  game.ActiveTasks().clear();
  game.Tasks().clear();
  TTextureCache::Destroy();
  SetAppServices(nullptr);
  delete app.wm;
  SetApplicationPresenceQuery(nullptr);
  assets.reset();
  Bench::StopSoftRenderer(kFolderName);
  return leaves > 0 && same ? 0 : 1;
}
