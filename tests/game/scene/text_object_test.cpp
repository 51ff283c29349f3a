// Text and text-edit objects: box and pivot defaults, colours, labels, one layout per change, typing with its
// byte limit, and the cursor's blink windows.
#include "game/scene/text_object.h"

#include <tinyxml.h>

#include "core/resources/string_table.h"
#include "game/scene/save_buffer.h"
#include "tests/core/ui/ui_fixture.h"
#include "tests/game/scene/scene_fixture.h"

namespace QB50::test {
namespace {

std::string Pair(const TVec2& v) { return std::to_string(v.x) + "," + std::to_string(v.y); }
std::string Rect(const TRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

class TextApp : public FakeApp {
 public:
  TStringTable* GetStringTable() const override { return table; }
  str GetClipboardText() const override { return str(clipboard.c_str()); }
  TStringTable* table = nullptr;
  std::string clipboard;
};

class TextObjectTest : public SceneTest {
 public:
  void SetUp() override {
    SceneTest::SetUp();
    previous_ = AppServices();
    SetAppServices(&app_);
    Write("strings.xml",
          "<Workbook><Table><Row><Cell><Data ss:Type=\"String\">HELLO</Data></Cell><Cell><Data "
          "ss:Type=\"String\">Hello there</Data></Cell></Row></Table></Workbook>");
    ASSERT_TRUE(table_.Load(str(Name("strings.xml").c_str())));
    app_.table = &table_;
    // The font made by the font tool at build time, under the name the scene files use.
    std::ifstream font(TEST_FONT_FILE, std::ios::binary);
    ASSERT_TRUE(font.good()) << TEST_FONT_FILE;
    Write("font.mvec", std::string(std::istreambuf_iterator<char>(font), {}));
  }
  void TearDown() override {
    SetAppServices(previous_);
    SceneTest::TearDown();
  }

  template <class T>
  T* Object(TScene* scene, const char* id) {
    TSceneObject* object = scene->FindById(str(id));
    EXPECT_NE(object, nullptr) << id;
    return static_cast<T*>(object);
  }
  // Texture writes on the device: each rebuild locks the object's texture once and unlocks it once.
  size_t Unlocks() const { return device_->CountOf("Texture::UnlockRect"); }

  TextApp app_;
  TAppServices* previous_ = nullptr;
  TStringTable table_;
};

TEST_F(TextObjectTest, DefaultsFramesAndColours) {
  Write("res.xml", Expand("<resources><textures><texture id='t' file='$sheet.png'/></textures><images>"
                           "<image id='panel' texture='t' x='40' y='20' w='200' h='50' px='100' py='25'/>"
                           "</images></resources>"));
  SolidPng("sheet.png", 256, 128);
  TScene* scene = LoadScene(
      "<scene><resources><r file='$res.xml'/></resources><objects>"
      "<object type='TTextObject' id='plain' p='100,100'><states><st id='big' fs='30' tal='lt' txt='HELLO'/>"
      "</states></object>"
      "<object type='TTextObject' id='huge' sz='100000,20'/>"
      "<object type='TTextObject' id='framed' f='panel' fc='255,255,255,128' tal='zz' fn='' txt='HELLO'/>"
      "<object type='TTextObject' id='missing' txt='NO_SUCH_LABEL' tal='rb' fs='30'/>"
      "</objects></scene>");
  auto* plain = Object<TTextObject>(scene, "plain");
  ASSERT_TRUE(plain->TextureEntry());
  EXPECT_EQ(plain->TextureEntry()->GetTexture()->GetWidth(), 128);
  EXPECT_EQ(plain->TextureEntry()->GetTexture()->GetHeight(), 32);
  EXPECT_EQ(Pair(plain->BoxPivot()), Pair(TVec2(64, 16)));
  // The source rectangle keeps a pixel off each edge; the pivot offset counts from its corner.
  EXPECT_EQ(Rect(plain->DrawSpec().sourceRect), "1,1,127,31");
  EXPECT_EQ(Pair(plain->DrawSpec().origin), Pair(TVec2(63, 15)));
  EXPECT_FALSE(plain->IsKindOf(TImageObject::StaticClassId()));
  EXPECT_FALSE(plain->IsKindOf(TSimpleImage::StaticClassId()));
  EXPECT_TRUE(plain->IsKindOf(TSceneObject::StaticClassId()));

  // A text without a frame is never hit, whatever its mode: what lies under it takes the clicks.
  EXPECT_EQ(plain->HitTest(TPoint(100, 100), kHitTestOwn), nullptr);
  EXPECT_EQ(plain->HitTest(TPoint(100, 100), kHitTestRect), nullptr);
  // A state's parameter block sets font, alignment and text.
  plain->SetObjectState(str("big"));
  EXPECT_EQ(plain->FontSize(), 30);
  EXPECT_EQ(plain->Alignment(), 0);
  EXPECT_STREQ(plain->Text().CStr(), "Hello there");
  // A box no screen could show gets no texture and draws nothing.
  EXPECT_FALSE(Object<TTextObject>(scene, "huge")->TextureEntry());
  scene->Tick(15);
  DrawFrame(scene);

  auto* framed = Object<TTextObject>(scene, "framed");
  EXPECT_EQ(framed->TextureEntry()->GetTexture()->GetWidth(), 200);
  EXPECT_EQ(framed->TextureEntry()->GetTexture()->GetHeight(), 50);
  // The shared frame keeps its place in the resource.
  const VexoImage* frame = framed->CurrentFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->x, 40);
  EXPECT_EQ(frame->y, 20);
  EXPECT_EQ(Pair(framed->DrawSpec().origin), Pair(TVec2(99, 24)));
  EXPECT_FLOAT_EQ(framed->FontColor().r, 1);
  EXPECT_FLOAT_EQ(framed->FontColor().a, 128.0f / 255);
  EXPECT_EQ(framed->Alignment(), 5);
  EXPECT_STREQ(framed->FontName().CStr(), "fonts/arial.mvec");
  EXPECT_STREQ(framed->Text().CStr(), "Hello there");

  auto* missing = Object<TTextObject>(scene, "missing");
  EXPECT_STREQ(missing->Text().CStr(), "NO_SUCH_LABEL");
  EXPECT_EQ(missing->Alignment(), 10);
  EXPECT_EQ(missing->FontSize(), 30);

  // Only what differs from the defaults is written back; the box is not.
  TiXmlElement out("object");
  missing->SaveXml(&out);
  EXPECT_STREQ(out.Attribute("tal"), "rb");
  EXPECT_STREQ(out.Attribute("fs"), "30");
  EXPECT_STREQ(out.Attribute("txt"), "NO_SUCH_LABEL");
  EXPECT_EQ(out.Attribute("fc"), nullptr);
  EXPECT_EQ(out.Attribute("sz"), nullptr);
}

TEST_F(TextObjectTest, TextIsLaidOutOncePerChangeInTheSceneTick) {
  TScene* scene = LoadScene(Expand(
      "<scene><objects><object type='TTextObject' id='t' sz='100,40' pv='0,0' fn='$font.mvec' txt='Hi'/>"
      "</objects></scene>"));
  auto* text = Object<TTextObject>(scene, "t");
  EXPECT_EQ(text->LineCount(), 0);  // nothing laid out before the tick
  size_t before = Unlocks();
  scene->Tick(15);
  EXPECT_EQ(text->LineCount(), 1);
  EXPECT_GT(text->TextBounds().right, text->TextBounds().left);
  EXPECT_GT(Unlocks(), before);
  before = Unlocks();
  text->SetText(str("Ho"));
  scene->Tick(15);
  const size_t perRebuild = Unlocks() - before;
  EXPECT_GT(perRebuild, 0u);

  before = Unlocks();
  scene->Tick(15);  // nothing changed: nothing drawn
  EXPECT_EQ(Unlocks(), before);

  // Many changes in one frame cost one layout.
  text->SetText(str("one"));
  text->SetLocalizedText(str("HELLO"));
  text->SetFont(20, 2, str(Name("font.mvec").c_str()), TColor(1, 0, 0, 1));
  text->SetAlignment(0);
  scene->Tick(15);
  EXPECT_EQ(Unlocks() - before, perRebuild);
  EXPECT_STREQ(text->Text().CStr(), "Hello there");

  // Drawing costs one textured quad and no layout.
  before = Unlocks();
  DrawFrame(scene);
  EXPECT_EQ(Unlocks(), before);

  // The record keeps the text as shown and a load lays it out again.
  TSaveBuffer buffer;
  text->SaveState(buffer);
  TTextObject copy;
  copy.SetScene(scene);
  buffer.Seek(0);
  ASSERT_TRUE(copy.LoadState(buffer));
  EXPECT_STREQ(copy.Text().CStr(), "Hello there");
  EXPECT_EQ(copy.FontSize(), 20);
  EXPECT_EQ(Pair(copy.BoxSize()), Pair(TVec2(100, 40)));
  scene->Tick(15);
  EXPECT_EQ(copy.LineCount(), 1);

  // What a record writes, its reader takes back: a paragraph of 1,110 bytes whole, and a text past the
  // record's limit cut at a character's start (the limit falls inside a two-byte letter here).
  for (const std::string& shown : {std::string(1110, 'x'), std::string(16381, 'y') + "\xc3\xa9\xc3\xa9"}) {
    text->SetText(str(shown.c_str()));
    TSaveBuffer record;
    text->SaveState(record);
    TTextObject back;
    back.SetScene(scene);
    record.Seek(0);
    ASSERT_TRUE(back.LoadState(record)) << shown.size();
    EXPECT_FALSE(record.ReadShort());
    const std::string expected = shown.size() < 16384 ? shown : std::string(16381, 'y') + "\xc3\xa9";
    EXPECT_EQ(std::string(back.Text().CStr()), expected);
  }
}

// A text's texture lives in the device's own memory. When the device is lost (a switch between window and
// full screen), the asset cache lets it go, so the device can be reset, and makes it again afterwards.
TEST_F(TextObjectTest, TextTexturesLetTheDeviceResetAndComeBack) {
  TScene* scene = LoadScene(Expand(
      "<scene><objects><object type='TTextObject' id='t' sz='100,40' pv='0,0' fn='$font.mvec' txt='Hi'/>"
      "<object type='TTextEditObject' id='e' sz='100,40' pv='0,0' fn='$font.mvec'/></objects></scene>"));
  scene->Tick(15);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    assets_->ReleaseAll();  // what the program does when the device is lost
    Gfx::PresentParameters pp{};
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    pp.BackBufferFormat = Gfx::FMT_X8R8G8B8;
    pp.Windowed = true;
    ASSERT_EQ(device_->Reset(&pp), Gfx::D3D_OK);
    assets_->RestoreAll();  // and after the reset
    for (const char* id : {"t", "e"}) {
      const TTexturePtr texture = Object<TTextObject>(scene, id)->TextureEntry()->GetTexture();
      ASSERT_TRUE(texture) << id;
      void* pixels = nullptr;
      int pitch = 0;
      EXPECT_TRUE(texture->Lock(&pixels, &pitch, 2)) << id;
      texture->Unlock();
    }
    const size_t before = Unlocks();
    scene->Roots().RebuildTexts();  // the scene's own answer to the reset
    scene->Tick(15);
    EXPECT_EQ(Object<TTextObject>(scene, "t")->LineCount(), 1);
    EXPECT_GT(Unlocks(), before);
  }
}

TEST_F(TextObjectTest, EditObjectTypesWithinItsByteLimit) {
  TScene* scene = LoadScene(
      "<scene><objects><object type='TTextEditObject' id='e' txt='Old' ignore_chars='#' edit_length='10'/>"
      "</objects></scene>");
  auto* edit = Object<TTextEditObject>(scene, "e");
  EXPECT_EQ(edit->CursorBlink(), 500);  // none in the file
  edit->OnKeyChar(str("x"));
  EXPECT_STREQ(edit->Text().CStr(), "Old");  // unfocused: nothing happens

  edit->SetFocus();
  for (const char* c : {"a", "b", "#", "c", "d", "e", "f", "g", "h", "i"}) edit->OnKeyChar(str(c));
  EXPECT_STREQ(edit->EditedText().CStr(), "Oldabcdefg");  // "#" dropped, the tenth byte ends typing
  EXPECT_STREQ(edit->Text().CStr(), "Oldabcdefg");
  edit->OnKeyChar(str("\x08"));
  EXPECT_STREQ(edit->EditedText().CStr(), "Oldabcdef");
  edit->OnKeyChar(str("\x1b"));  // Escape brings back the text shown at focus
  EXPECT_FALSE(edit->IsFocused());
  EXPECT_STREQ(edit->EditedText().CStr(), "Old");

  // Two-byte characters: five fill ten bytes.
  edit->ClearText();
  edit->SetFocus();
  for (int i = 0; i < 7; ++i) edit->OnKeyChar(str("\xc3\xa9"));
  EXPECT_EQ(edit->EditedText().Length(), 5);
  for (int i = 0; i < 8; ++i) edit->OnKeyChar(str("\x08"));
  EXPECT_STREQ(edit->EditedText().CStr(), "");
  // A typed name that happens to be a label is shown as typed.
  for (const char* c : {"H", "E", "L", "L", "O"}) edit->OnKeyChar(str(c));
  EXPECT_STREQ(edit->Text().CStr(), "HELLO");
  edit->OnKeyChar(str("\r"));
  EXPECT_FALSE(edit->IsFocused());
  EXPECT_STREQ(edit->EditedText().CStr(), "HELLO");

  // Paste takes ASCII clipboard text without the ignored characters and beyond the limit.
  edit->SetFocus();
  app_.clipboard = "pasted#text#longer";
  edit->OnKeyChar(str("\x84"));
  EXPECT_STREQ(edit->EditedText().CStr(), "pastedtextlonger");
  app_.clipboard = "caf\xc3\xa9";
  edit->OnKeyChar(str("\x84"));
  EXPECT_STREQ(edit->EditedText().CStr(), "pastedtextlonger");
}

TEST_F(TextObjectTest, CursorBlinksInHalfPeriods) {
  TScene* scene = LoadScene(
      "<scene><objects><object type='TTextEditObject' id='e' cursor_blink='500' tal='ct' txt='ab'/>"
      "<object type='TTextEditObject' id='zero' cursor_blink='0'/></objects></scene>");
  auto* edit = Object<TTextEditObject>(scene, "e");
  scene->Tick(0);  // the rebuild puts the object in the tick list
  EXPECT_FALSE(edit->ShowsCursor());
  edit->SetFocus();
  struct Case {
    int timer;
    bool cursor;
  } cases[] = {{0, true}, {500, true}, {501, false}, {999, false}};
  for (const Case& c : cases) {
    edit->SetBlinkTimer(c.timer);
    EXPECT_EQ(edit->ShowsCursor(), c.cursor) << c.timer;
  }
  edit->SetBlinkTimer(0);
  scene->Tick(600);
  EXPECT_EQ(edit->BlinkTimer(), 600);
  scene->Tick(500);
  EXPECT_EQ(edit->BlinkTimer(), 100);  // one period is 1000 ms
  // The cursor texture is the one drawn while the cursor shows.
  const TTexture* cursor = edit->CursorEntry()->GetTexture().get();
  EXPECT_NE(cursor, edit->TextureEntry()->GetTexture().get());

  // A period of 0 blinks at the default rather than dividing by zero.
  auto* zero = Object<TTextEditObject>(scene, "zero");
  EXPECT_EQ(zero->CursorBlink(), 500);
  zero->SetBlinkTimer(0);
  zero->Tick(700, false);
  EXPECT_EQ(zero->BlinkTimer(), 700);
}

}  // namespace
}  // namespace QB50::test
