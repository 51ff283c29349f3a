// Animated textures and their description files: the XML and ".anm" readers with their defaults and
// messages, creation options, frame proxies, the frame rules and drawing of the current frame.
#include "core/render/animated_texture.h"

#include <gtest/gtest.h>

#include "core/render/renderer.h"
#include "core/render/surface_texture.h"
#include "core/resources/file.h"
#include "platform/recording_device.h"
#include "tests/core/render/anim_fixture.h"

namespace QB50 {
namespace {

using test::AnmFloat;
using test::AnmInt;
using test::AnmString;
using test::FramesXml;

// Returns the edges as a vector so that one EXPECT_EQ compares all four and prints them when it
// fails. The last two are edges, not sizes: the frame x 64, y 0, w 32, h 48 reads {64, 0, 96, 48}.
std::vector<int> Edges(const TRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Points texture creation at a recording device, so the tests can load sheets and lock their
// pixels without a window. Individual tests decide whether to run only a reader, a whole Load() or
// the asset manager.
class AnimatedTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = Gfx::RecordingDevice::Create();
    TTextureDeviceAccess access;
    // The lambda captures this and reads device_ at the time of the call. TearDown therefore has
    // to put an empty access in its place, or the global access would go on pointing at a
    // destroyed fixture.
    access.device = [this] { return static_cast<Gfx::Device*>(device_.Get()); };
    SetTextureDeviceAccess(access);
    // Uses the driver of the device made above, so it has to come after Create().
    TDxTextureData::SelectTextureFormats(device_->Driver().Get(), 0, Gfx::DEVTYPE_HAL, Gfx::FMT_X8R8G8B8);
  }
  void TearDown() override { SetTextureDeviceAccess(TTextureDeviceAccess()); }

  // Made and registered without a loader thread, then loaded here.
  std::shared_ptr<TAnimatedTexture> LoadNow(const std::string& name) {
    auto t = TAnimatedTexture::Create(test::DataFolder::Str(name), false);
    // Load() only reports success, so the helper stores the state itself. Tests that want to see a
    // failed load read loadState afterwards.
    t->loadState = t->Load() ? TAsset::Loaded : TAsset::LoadFailed;
    return t;
  }
  // A 96 x 48 sheet with two full-height 32 x 48 frames and a smaller third of 16 x 40 at (32, 8).
  // The odd size of the third lets a test tell the current frame's size from the largest one.
  void WalkFiles() {
    folder_.Sheet("anim/sheet.png", 96, 48);
    folder_.Write("anim/walk.xml", FramesXml({{0, 0, 32, 48}, {64, 0, 32, 48}, {32, 8, 16, 40}}));
  }

  // Members are destroyed in reverse order, so the device and the manager go before the folder
  // whose files they have used.
  test::DataFolder folder_;
  TAssetManager manager_;
  Gfx::Ref<Gfx::RecordingDevice> device_;
};

// Calls the XML reader directly. No sheet.png is written here, so the test shows that reading the
// description does not need the image.
TEST_F(AnimatedTextureTest, XmlFramesInheritRegistrationAndTransform) {
  folder_.Write("a.xml",
                "<sequence name=\"walker\" source=\"tool\"><img name=\"sheet.png\" regx=\"5\" regy=\"6\" w=\"96\" "
                "h=\"48\"/><framelist>"
                "<frame x=\"0\" y=\"0\" w=\"32\" h=\"48\" regx=\"10\" regy=\"20\" xform=\"1 0 0 1 5 7\" alpha=\"0.5\">"
                "<anchor name=\"hand\" x=\"3\" y=\"4\"/></frame>"
                "<frame x=\"32\" y=\"0\" w=\"30\" h=\"40\"/>"
                "<frame x=\"64\" y=\"1\" w=\"20\" h=\"49\" xform=\"2\"/>"
                "</framelist></sequence>");
  auto t = std::make_shared<TAnimatedTexture>(test::DataFolder::Str("a.xml"));
  ASSERT_TRUE(t->ReadXml(test::DataFolder::Str("a.xml")));
  const TAnimatedTextureData& d = t->GetData();
  EXPECT_STREQ(d.sequenceName.CStr(), "walker");
  EXPECT_STREQ(d.imageName.CStr(), "sheet.png");
  EXPECT_EQ(d.imageRegX, 5);
  EXPECT_EQ(d.imageWidth, 96);
  ASSERT_EQ(d.frameCount, 3);
  // Only the first frame gives a registration point. The other two take its (10, 20), not the
  // image's (5, 6).
  for (const TAnimationFrame& f : d.frames) {
    EXPECT_EQ(f.regX, 10);
    EXPECT_EQ(f.regY, 20);
  }
  const TAnimationFrame &f0 = d.frames[0], &f1 = d.frames[1], &f2 = d.frames[2];
  EXPECT_EQ((std::vector<float>{f0.a, f0.b, f0.c, f0.d, f0.tx, f0.ty}), (std::vector<float>{1, 0, 0, 1, 5, 7}));
  // The second frame has no xform and takes over the whole transform of the first, translation
  // included.
  EXPECT_EQ((std::vector<float>{f1.a, f1.b, f1.c, f1.d, f1.tx, f1.ty}), (std::vector<float>{1, 0, 0, 1, 5, 7}));
  // An xform with fewer than six numbers is filled up with zeros, not with the identity or the
  // previous frame: "2" becomes 2, 0, 0, 0, 0, 0.
  EXPECT_EQ((std::vector<float>{f2.a, f2.b, f2.c, f2.d, f2.tx, f2.ty}), (std::vector<float>{2, 0, 0, 0, 0, 0}));
  EXPECT_FLOAT_EQ(f0.alpha, 0.5f);
  // Unlike the registration point and the transform, alpha is not inherited: a frame without it is
  // opaque, although the frame before has 0.5.
  EXPECT_FLOAT_EQ(f1.alpha, 1.0f);
  ASSERT_EQ(f0.anchorCount, 1);
  EXPECT_STREQ(f0.anchors[0].name.CStr(), "hand");
  EXPECT_EQ(f0.anchors[0].y, 4);
  // The two maxima are taken separately: 32 comes from the first frame and 49 from the third, so
  // no single frame is 32 x 49.
  EXPECT_EQ(d.maxFrameWidth, 32);
  EXPECT_EQ(d.maxFrameHeight, 49);
  // Without timelines: "main" at 50 ms a frame.
  ASSERT_EQ(d.timelines.size(), 1u);
  const TKeyFramedAnimationPtr& main = d.timelines.at(str("main"));
  EXPECT_EQ(main->GetFrameTime(), 50);
  EXPECT_EQ(main->GetKeyFrames().Count(), 3);
  // Three key frames of 50 ms make 150 ms, and the duration is given in seconds.
  EXPECT_FLOAT_EQ(main->GetDuration(), 0.15f);
  EXPECT_EQ(main->GetTexture(), t);

  // The image's registration point is not the first frame's; a frame without a transform has none.
  folder_.Write("b.xml", "<sequence><img regx=\"5\" regy=\"6\"/><framelist><frame x=\"1\" y=\"2\" w=\"3\" h=\"4\"/>"
                         "</framelist></sequence>");
  // The same object reads a second file, so the zero also shows that the (10, 20) of the first
  // file is not carried over.
  ASSERT_TRUE(t->ReadXml(test::DataFolder::Str("b.xml")));
  EXPECT_EQ(t->GetData().frames[0].regX, 0);
  EXPECT_FALSE(t->GetData().frames[0].HasTransform());
}

// Covers how key frame attributes choose the kind, and how timelines without a name or with a
// repeated name are stored.
TEST_F(AnimatedTextureTest, XmlTimelinesAndKeyFrames) {
  folder_.Write("t.xml", FramesXml({{0, 0, 8, 8}, {8, 0, 8, 8}, {16, 0, 8, 8}},
                                   "<timeline name=\"walk\" frametime=\"80\">"
                                   "<keyframe frame=\"1\" name=\"loop\"/>"
                                   "<keyframe frame=\"3\" jumpto=\"loop\" lua=\"ignored\"/>"
                                   "<keyframe frame=\"3\" lua=\"Play()\" time=\"120\"/>"
                                   "<keyframe time=\"pause\" comment=\"wait\"/>"
                                   "<keyframe/>"
                                   "</timeline>"
                                   "<timeline/>"
                                   "<timeline name=\"dup\" frametime=\"1\"/><timeline name=\"dup\" frametime=\"2\"/>"));
  auto t = std::make_shared<TAnimatedTexture>(test::DataFolder::Str("t.xml"));
  ASSERT_TRUE(t->ReadXml(test::DataFolder::Str("t.xml")));
  const auto& timelines = t->GetData().timelines;
  // Four timeline elements give three entries: "walk", "main" for the nameless one, and a single
  // "dup".
  ASSERT_EQ(timelines.size(), 3u);
  // A timeline that is present but has no frametime gets 0. The 50 ms default belongs to files
  // without any timeline.
  EXPECT_EQ(timelines.at(str("main"))->GetFrameTime(), 0);
  // With a repeated name the later timeline wins, so the frame time is 2 and not 1.
  EXPECT_EQ(timelines.at(str("dup"))->GetFrameTime(), 2);
  auto& keys = timelines.at(str("walk"))->GetKeyFrames();
  ASSERT_EQ(keys.Count(), 5);
  // Frames count from 1 in the file and from 0 in memory, so frame 3 is stored as 2. A missing
  // time is stored as -2 and "pause" as -1. In the second key jumpto beats both other attributes:
  // the frame stays 0, the script is dropped and the text becomes "0;loop".
  struct Want {
    int kind, frame, time;
    const char* text;
  } const want[] = {{0, 0, -2, ""}, {1, 0, -2, "0;loop"}, {3, 2, 120, "Play()"}, {5, 0, -1, "wait"}, {4, 0, -2, ""}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys[i].kind, want[i].kind);
    EXPECT_EQ(keys[i].frame, want[i].frame);
    EXPECT_EQ(keys[i].time, want[i].time);
    EXPECT_STREQ(keys[i].text.CStr(), want[i].text);
  }
  // The name stays on its own key, where the jumpto of the second key refers to it.
  EXPECT_STREQ(keys[0].name.CStr(), "loop");
}

// Each case supplies the node that the one before it lacked, so every check of the reader is
// reached in turn. The last one has a child in its framelist, which shows that elements of another
// name do not count as frames.
TEST_F(AnimatedTextureTest, BrokenXmlFailsTheLoadWithItsMessage) {
  const struct {
    const char* xml;
    const char* message;
  } cases[] = {{"not xml at all", "does not contain a sequence node"},
               {"<sequence><framelist/></sequence>", "does not contain an img node"},
               {"<sequence><img/></sequence>", "does not contain a framelist node"},
               {"<sequence><img/><framelist><nonframe/></framelist></sequence>", "does not contain any frames!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    folder_.Write("bad.xml", c.xml);
    auto t = LoadNow("bad.xml");
    EXPECT_EQ(t->loadState.load(), TAsset::LoadFailed);
    EXPECT_NE(folder_.Log().find("Animation user:bad.xml " + std::string(c.message)), std::string::npos);
    // A failed load must leave an animation that can still be asked: no frames and an empty frame
    // texture.
    EXPECT_EQ(t->GetFrameCount(), 0);
    EXPECT_FALSE(t->GetFrameTexture());
  }
}

// An ".anm" file of the given version with two frames; script adds a "SCRP" chunk.
std::string AnmFile(int version, const char* script = nullptr) {
  // Builds the bytes in the order the reader consumes them: header, "IMGN", "FRMS" and, if asked
  // for, "SCRP". The fields carry no tags of their own, so one value too many or too few shifts
  // everything after it.
  std::string out = "ANIM";
  AnmInt(out, 7);
  AnmInt(out, version);
  AnmString(out, "seq");
  AnmString(out, "");
  out += "IMGN";
  // The third value is the image width, which the version test reads back as 64.
  for (int v : {1, 2, 64, 32}) AnmInt(out, v);
  // Version 1 alone has four more floats here. A reader that does not step over them would take
  // their bytes for the image name.
  if (version == 1)
    for (int i = 0; i < 4; ++i) AnmFloat(out, 9.5f);
  AnmString(out, "strip.png");
  AnmString(out, "strip_mask.png");
  out += "FRMS";
  AnmInt(out, 2);
  for (int f = 0; f < 2; ++f) {
    // Registration point (3, 4), then x, y, width and height. The second frame starts at x 32,
    // next to the first.
    for (int v : {3, 4, 32 * f, 0, 32, 32}) AnmInt(out, v);
    // Frame alpha exists only from version 2 on; for older files the reader has to supply 1.
    if (version > 1) AnmFloat(out, 0.5f);
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f}) AnmFloat(out, v);
    AnmString(out, f ? "second" : "first");
    // The anchor count equals the frame index, so the first frame has none and the second has one.
    // This covers both an empty and a filled anchor list.
    AnmInt(out, f);
    for (int a = 0; a < f; ++a) {
      AnmInt(out, 11);
      AnmInt(out, 12);
      AnmString(out, "tip");
    }
  }
  if (script) {
    out += "SCRP";
    AnmString(out, script);
  }
  return out;
}

// The same expectations run for three versions, so a field read at the wrong place in one of them
// shows up in the values behind it. Values of the second frame are checked because they depend on
// the first having been consumed to its exact end.
TEST_F(AnimatedTextureTest, AnmVersionsZeroOneAndTwo) {
  for (int version : {0, 1, 2}) {
    SCOPED_TRACE(version);
    folder_.Write("old.anm", AnmFile(version));
    auto t = std::make_shared<TAnimatedTexture>(test::DataFolder::Str("old.anm"));
    ASSERT_TRUE(t->ReadOldScript(test::DataFolder::Str("old.anm")));
    const TAnimatedTextureData& d = t->GetData();
    EXPECT_STREQ(d.sequenceName.CStr(), "seq");
    EXPECT_STREQ(d.imageName.CStr(), "strip.png");
    EXPECT_STREQ(d.maskName.CStr(), "strip_mask.png");
    EXPECT_EQ(d.imageWidth, 64);
    ASSERT_EQ(d.frameCount, 2);
    EXPECT_EQ(d.frames[1].x, 32);
    EXPECT_EQ(d.frames[1].regY, 4);
    // Versions 0 and 1 store no alpha, so the frame falls back to opaque.
    EXPECT_FLOAT_EQ(d.frames[1].alpha, version > 1 ? 0.5f : 1.0f);
    EXPECT_FLOAT_EQ(d.frames[1].ty, 3.0f);
    EXPECT_STREQ(d.frames[1].name.CStr(), "second");
    ASSERT_EQ(d.frames[1].anchorCount, 1);
    EXPECT_STREQ(d.frames[1].anchors[0].name.CStr(), "tip");
    EXPECT_EQ(d.timelines.count(str("main")), 1u);
  }
  // A script chunk is kept as text, and such a file gets no timeline at all.
  folder_.Write("scripted.anm", AnmFile(2, "print(1)"));
  auto t = std::make_shared<TAnimatedTexture>(test::DataFolder::Str("scripted.anm"));
  ASSERT_TRUE(t->ReadOldScript(test::DataFolder::Str("scripted.anm")));
  EXPECT_STREQ(t->GetData().scriptText.CStr(), "print(1)");
  EXPECT_TRUE(t->GetData().timelines.empty());
}

// Four kinds of damage: a wrong leading tag, a frame count and a string length far beyond the
// file's size, and a file that ends early. Each has to end in false and one log line.
TEST_F(AnimatedTextureTest, DamagedAnmFilesFailWithALogLine) {
  std::string wrongTag = AnmFile(2);
  wrongTag[0] = 'X';
  std::string hugeCount = AnmFile(0);
  // The frame count follows the four letters of the tag directly.
  size_t frms = hugeCount.find("FRMS") + 4;
  // As a little-endian integer this is 0x0FFFFFFF, about 268 million frames in a file that holds
  // two.
  hugeCount.replace(frms, 4, std::string("\xff\xff\xff\x0f", 4));
  std::string longString = AnmFile(0);
  // Offset 12 lies behind the four-letter tag and two integers. The explicit length 4 is needed
  // because the bytes begin with zeros, at which a plain C string would end.
  longString.replace(12, 4, std::string("\x00\x00\x00\x40", 4));  // the name's length
  // Two frames alone need more than 100 bytes, so what is left cannot hold the frames that the
  // count promises.
  std::string truncated = AnmFile(2).substr(0, 90);
  int n = 0;
  for (const std::string& bytes : {wrongTag, hugeCount, longString, truncated}) {
    SCOPED_TRACE(n);
    // Every damaged file gets its own name, so the count of exactly one log line below belongs to
    // this file alone.
    std::string name = "bad" + std::to_string(n++) + ".anm";
    folder_.Write(name, bytes);
    auto t = std::make_shared<TAnimatedTexture>(test::DataFolder::Str(name));
    EXPECT_FALSE(t->ReadOldScript(test::DataFolder::Str(name)));
    EXPECT_EQ(folder_.LogCount("Animation user:" + name + " is not a valid animation file"), 1u);
  }
  auto missing = std::make_shared<TAnimatedTexture>(test::DataFolder::Str("none.anm"));
  EXPECT_FALSE(missing->ReadOldScript(test::DataFolder::Str("none.anm")));
}

TEST_F(AnimatedTextureTest, LoadedFramesAreProxiesOfTheSheet) {
  WalkFiles();
  auto t = LoadNow("anim/walk.xml");
  ASSERT_EQ(t->loadState.load(), TAsset::Loaded);
  EXPECT_EQ(t->GetFrameCount(), 3);
  for (int i = 0; i < 3; ++i) {
    // Proxies are cached under the animation's name followed by the frame index in brackets.
    auto proxy = TProxyTexture::FindCached(str(("user:anim/walk.xml[" + std::to_string(i) + "]").c_str()));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->GetBase(), t->GetData().imageTexture);
  }
  // The size is that of the current frame, at first frame 0, and not the 96 x 48 of the sheet.
  EXPECT_EQ(t->GetWidth(), 32);
  EXPECT_EQ(t->GetHeight(), 48);
  EXPECT_TRUE(t->HasAlpha());
  EXPECT_EQ(Edges(t->GetFrameRect(1)), (std::vector<int>{64, 0, 96, 48}));
  // An index just past the last frame yields an empty rectangle instead of an error.
  EXPECT_EQ(Edges(t->GetFrameRect(3)), (std::vector<int>{0, 0, 0, 0}));

  t->SetFrame(2);
  EXPECT_EQ(t->GetWidth(), 16);
  EXPECT_EQ(t->GetFrameTexture()->GetHeight(), 40);
  // Both calls are ignored and the frame stays at 2. Only -1 is accepted as a value outside the
  // frames, and it means that no frame is shown.
  t->SetFrame(-2);
  t->SetFrame(3);
  EXPECT_EQ(t->GetFrame(), 2);
  t->SetFrame(-1);
  EXPECT_EQ(t->GetWidth(), 0);
  EXPECT_FALSE(t->GetFrameTexture());
  float uv[4];
  EXPECT_FALSE(t->GetUVTransform(uv, nullptr));
  EXPECT_FALSE(t->IsLocked());

  // Pixel access goes to the sheet.
  int pitch = 0;
  // The current frame is still -1 here, so locking does not depend on a frame being shown.
  uint32_t* px = t->Lock(false, &pitch);
  ASSERT_TRUE(px);
  // The pitch counts pixels, since it indexes a uint32_t pointer. The expected colour holds the
  // position itself: y 8 in the green byte and x 40, which is 0x28, in the blue one.
  EXPECT_EQ(px[8 * pitch + 40], 0xFF000828u);
  t->Unlock();
}

// Frames are checked against the sheet they were loaded with: one reaching past it is cut to it, one wholly
// off it (or with sizes whose sums overflow 32 bits) becomes empty and draws nothing; each is named in the log.
TEST_F(AnimatedTextureTest, FramesOutsideTheSheetAreCutAndLogged) {
  folder_.Sheet("anim/sheet.png", 96, 48);
  folder_.Write("anim/bad.xml", FramesXml({{0, 0, 32, 48},
                                           {0, 999999, 8, 2147483647},
                                           {80, -8, 32, 16},
                                           {2147483647, 0, 2147483647, 4},
                                           {4, 4, -3, 4}}));
  auto t = LoadNow("anim/bad.xml");
  ASSERT_EQ(t->loadState.load(), TAsset::Loaded);
  EXPECT_EQ(Edges(t->GetFrameRect(0)), (std::vector<int>{0, 0, 32, 48}));
  EXPECT_EQ(Edges(t->GetFrameRect(1)), (std::vector<int>{0, 0, 0, 0}));
  // The frame spans x 80 to 112 and y -8 to 8. Cut to the 96 x 48 sheet, that leaves 80 to 96 and
  // 0 to 8.
  EXPECT_EQ(Edges(t->GetFrameRect(2)), (std::vector<int>{80, 0, 96, 8}));
  EXPECT_EQ(Edges(t->GetFrameRect(3)), (std::vector<int>{0, 0, 0, 0}));
  // A negative width makes a frame empty even though its corner lies on the sheet.
  EXPECT_EQ(Edges(t->GetFrameRect(4)), (std::vector<int>{0, 0, 0, 0}));
  t->SetFrame(2);
  // The proxy is made from the cut rectangle, so it is 16 wide and not the 32 of the file.
  EXPECT_EQ(t->GetFrameTexture()->GetWidth(), 16);
  EXPECT_EQ(folder_.LogCount("lies outside its image"), 4u) << folder_.Log();
  // The message quotes the numbers as the file gives them, not the cut ones, so the faulty entry
  // can be found there.
  EXPECT_EQ(folder_.LogCount("ERROR: Animation user:anim/bad.xml frame 1 (x 0, y 999999, w 8, h 2147483647) lies "
                             "outside its image sheet.png (96 x 48)"),
            1u)
      << folder_.Log();
  EXPECT_EQ(folder_.LogCount("frame 0 "), 0u);
}

TEST_F(AnimatedTextureTest, CreationOptions) {
  WalkFiles();
  folder_.Sheet("anim/sheet2.png", 100, 50);
  auto kept = TAnimatedTexture::Create(test::DataFolder::Str("anim/walk.xml?norotate,keepsurface"), false);
  EXPECT_TRUE(kept->IsNoRotate());
  EXPECT_TRUE(kept->GetData().keepSurface);

  // With proxyload the sheet itself is loaded, but no frame proxies are made during the load.
  auto lazy = LoadNow("anim/walk.xml?proxyload");
  ASSERT_EQ(lazy->loadState.load(), TAsset::Loaded);
  EXPECT_TRUE(lazy->GetData().imageTexture);
  EXPECT_TRUE(lazy->GetData().frameTextures.empty());

  auto other = LoadNow("anim/walk.xml?image=sheet2.png,alpha");
  ASSERT_EQ(other->loadState.load(), TAsset::Loaded);
  // The replacement sheet is looked up in the animation's folder. It is requested with "noqueue"
  // followed by the animation's whole option list, which is why image= appears in its own name.
  EXPECT_STREQ(other->GetData().imageTexture->GetFileName().CStr(),
               "user:anim/sheet2.png?noqueue,image=sheet2.png,alpha");
  // The width 100 belongs to sheet2.png; the sheet named in the XML is 96 wide.
  EXPECT_EQ(other->GetData().imageTexture->GetWidth(), 100);

  // A name without extension finds its ".xml"; the image is asked for with the animation's options.
  auto plain = std::make_shared<TAnimatedTexture>(test::DataFolder::Str("anim/walk?alpha"));
  ASSERT_TRUE(plain->ReadAnimationFile(str(), str()));
  EXPECT_STREQ(plain->GetData().imageName.CStr(), "sheet.png?alpha");
  EXPECT_STREQ(plain->GetData().folder.CStr(), "user:anim/");
}

TEST_F(AnimatedTextureTest, LookupsByName) {
  WalkFiles();
  EXPECT_FALSE(TAnimatedTexture::GetFromFile(test::DataFolder::Str("anim/none.xml"), false));
  // The animation file exists here, but a mask that cannot be found makes the whole lookup fail.
  EXPECT_FALSE(TAnimatedTexture::GetFromFile(test::DataFolder::Str("anim/walk.xml?mask=user:anim/nomask.png"), false));
  // The name is lowered and gets its extension in front of the options, not at the end of the
  // string.
  EXPECT_STREQ(ResolveAnimationName(test::DataFolder::Str("anim/WALK?slow")).CStr(), "user:anim/walk.xml?slow");
  // Both kinds of slash end a folder, but the search stops at the question mark: the slash in
  // "x/y" belongs to the options.
  EXPECT_STREQ(GetPathFolder(str("a/b\\c.xml?x/y")).CStr(), "a/b\\");
  EXPECT_TRUE(GetPathFolder(str("walk.xml")).IsEmpty());

  TTexturePtr first = TAnimatedTexture::GetFromFile(test::DataFolder::Str("anim/walk.xml"), false);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->IsKindOf(&TAnimatedTexture::GetClassId));
  // A second lookup of the same name returns the existing object, not an equal copy.
  EXPECT_EQ(TAnimatedTexture::GetFromFile(test::DataFolder::Str("anim/walk.xml"), false), first);
}

TEST_F(AnimatedTextureTest, CachedFramesAreTakenOver) {
  WalkFiles();
  auto first = LoadNow("anim/walk.xml");
  ASSERT_TRUE(first->GetFrameTexture());
  // Made directly instead of through Create(), so it is a separate object of the same name whose
  // load meets the proxies of the first.
  auto second = std::make_shared<TAnimatedTexture>(test::DataFolder::Str("anim/walk.xml"));
  ASSERT_TRUE(second->Load());
  second->loadState = TAsset::Loaded;
  // When all frames are found in the cache the sheet is not fetched again, so imageTexture stays
  // empty after a successful load. Code that uses it has to expect that.
  EXPECT_FALSE(second->GetData().imageTexture);
  ASSERT_EQ(second->GetData().frameTextures.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(second->GetData().frameTextures[i], first->GetData().frameTextures[i]);
}

// Records the draw specs it is given.
class SpecCapture : public TTexture {
 public:
  // No load ever runs for this texture, so it declares itself loaded.
  SpecCapture() { loadState = TAsset::Loaded; }
  void Draw(const TDrawSpec& spec) override { specs.push_back(spec); }
  std::vector<TDrawSpec> specs;
};

TEST_F(AnimatedTextureTest, DrawPlacesTheRegistrationPointAndAppliesTheFrame) {
  auto t = std::make_shared<TAnimatedTexture>(str("drawn"));
  auto capture = std::make_shared<SpecCapture>();
  // The frame data is filled in by hand, so the drawing rules are tested without files or a device
  // texture.
  TAnimatedTextureData& d = t->GetData();
  d.frameCount = 2;
  d.frames.resize(2);
  d.frames[0].regX = 10, d.frames[0].regY = 20;
  d.frames[1].a = 2, d.frames[1].d = 2, d.frames[1].alpha = 0.5f;
  // Both frames share one capture, so its list holds all draws in order, whichever frame was
  // current.
  d.frameTextures = {capture, capture};
  t->loadState = TAsset::Loaded;

  t->Draw(TDrawSpec(TVec2(100, 50), 0.8f));
  ASSERT_EQ(capture->specs.size(), 1u);
  // The caller gave no origin, so Draw() fills in the frame's registration point and sets flag 8,
  // which marks the origin as given.
  EXPECT_TRUE(capture->specs[0].flags & 8);
  EXPECT_EQ(capture->specs[0].origin.x, 10);
  EXPECT_EQ(capture->specs[0].origin.y, 20);
  EXPECT_FLOAT_EQ(capture->specs[0].alpha, 0.8f);

  // With flag 8 already set the caller's origin wins over the frame's (10, 20).
  TDrawSpec own(TVec2(100, 50));
  own.flags |= 8;
  own.origin = TVec2(1, 2);
  t->Draw(own);
  EXPECT_EQ(capture->specs[1].origin.x, 1);

  t->SetFrame(1);
  t->DrawAt(100, 50, 1, 1, 0, 0);
  ASSERT_EQ(capture->specs.size(), 3u);
  const TDrawSpec& s = capture->specs[2];
  // The frame's alpha of 0.5 is applied to a draw that brings no alpha of its own.
  EXPECT_FLOAT_EQ(s.alpha, 0.5f);
  // Scaling comes before placement: 4 * 2 + 100 = 108 and 4 * 2 + 50 = 58. In the other order the
  // position would be doubled too.
  TVec2 corner = TVec2(4, 4) * s.transform;  // twice the size, then placed
  EXPECT_FLOAT_EQ(corner.x, 108);
  EXPECT_FLOAT_EQ(corner.y, 58);

  t->SetFrame(-1);
  t->DrawAt(0, 0, 1, 1, 0, 0);
  // The count is still 3: without a current frame nothing is passed on.
  EXPECT_EQ(capture->specs.size(), 3u);
}

TEST_F(AnimatedTextureTest, TheAssetManagerLoadsAnimationsOnTheLoaderThread) {
  TRenderer::DestroyInstance();
  WalkFiles();
  manager_.FlushLoader();
  TAssetPtr asset = manager_.LoadAsset(test::DataFolder::Str("anim/walk"), true);
  ASSERT_TRUE(asset);
  ASSERT_TRUE(asset->IsKindOf(&TAnimatedTexture::GetClassId));
  // The state is read straight after the call, so LoadAsset with true has to return only when the
  // load is done.
  EXPECT_EQ(asset->loadState.load(), TAsset::Loaded);
  // The static cast is valid only because the class was checked above.
  auto t = std::static_pointer_cast<TAnimatedTexture>(asset);
  EXPECT_EQ(t->GetFrameCount(), 3);
  EXPECT_TRUE(t->GetFrameTexture());
}

}  // namespace
}  // namespace QB50
