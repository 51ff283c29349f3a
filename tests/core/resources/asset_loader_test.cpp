// The script-driven preloader: masks, exclusions and option prefixes select names from the file map, atlas
// groups hand their names to atlases, covered frame images are dropped, and progress is weighted by size.
#include "core/resources/asset_loader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/resources/asset_manager.h"
#include "core/runtime/log.h"
#include "core/runtime/lua_sandbox.h"
#include "core/runtime/settings.h"
#include "tests/core/resources/file_tree.h"

namespace QB50 {
namespace {

// Does no loading of its own; tests set loadState by hand to move the loader's progress.
class TPlainAsset : public TAsset {
 public:
  explicit TPlainAsset(const str& n) : name(n) {}
  str name;
};

// Records what the preloader asks of its atlases.
struct FakeAtlas : TPreloadAtlas {
  void AddTexture(const str& name) override { members.push_back(name.CStr()); }
  void Build(bool wait) override {
    built = true;
    waited = wait;
  }
  float GetProgress() const override { return progress; }
  std::string name;
  std::vector<std::string> members;
  // waited starts as true, so a later false shows that Build was called with false.
  bool built = false, waited = true;
  float progress = 0;
};
// Filled by the factory in creation order. It is emptied around each test, so index 0 is the first
// atlas of the current test.
std::vector<std::shared_ptr<FakeAtlas>> gAtlases;

class AssetLoaderTest : public FileTree {
 protected:
  void SetUp() override {
    FileTree::SetUp();
    LogInit(Path("user"));
    // The sizes matter: they are the weights from which the expected totals and progress values
    // below are added up.
    const std::pair<const char*, size_t> files[] = {
        {"images/ui/b.png", 100},     {"images/ui/c.png", 300},   {"images/ui/deep/d.png", 10},
        {"images/menu/old.png", 20},  {"images/menu/new.png", 30}, {"images/readme.txt", 5},
        {"anim/walk.xml", 40},        {"anim/walk_01.png", 50},   {"anim/walker.png", 60},
    };
    for (const auto& f : files) Write("assets/" + std::string(f.first), std::string(f.second, 'x'));
    // Names are looked up in this index, so it is built only after the files are on disk.
    BuildAssetIndex();
    TAssetCreator creator;
    creator.create = [this](const str& fileName) -> TAssetPtr {
      auto a = std::make_shared<TPlainAsset>(fileName);
      created.push_back(a);
      return a;
    };
    // There is no creator for txt, which makes images/readme.txt a name that can be selected but
    // not loaded.
    for (const char* ext : {"png", "xml"}) RegisterAssetCreator(str(ext), creator);
    gAtlases.clear();
    SetPreloadAtlasFactory([](const str& name) -> std::shared_ptr<TPreloadAtlas> {
      gAtlases.push_back(std::make_shared<FakeAtlas>());
      gAtlases.back()->name = name.CStr();
      return gAtlases.back();
    });
    SetSetting(str("assetloaderdelay"), str("0"));
  }
  // Creators, the atlas factory, the setting and the log outlive a test, so each is put back here.
  // The creator also captures this fixture and must not stay registered after it is gone.
  void TearDown() override {
    SetSetting(str("assetloaderdelay"), str("25"));
    SetPreloadAtlasFactory(nullptr);
    for (const char* ext : {"png", "xml"}) RegisterAssetCreator(str(ext), TAssetCreator());
    gAtlases.clear();
    LogInit(nullptr);
    FileTree::TearDown();
  }
  // Writes the script and runs it for the table "list" on a fresh loader.
  bool Run(TAssetLoader& loader, const std::string& script, const char* table = "list") {
    // The script is itself found by name, so the index is rebuilt after writing it. Each run
    // overwrites the previous script.
    Write("assets/scripts/preload.lua", script);
    BuildAssetIndex();
    return loader.RunScript(str("scripts/preload.lua"), str(table));
  }
  // Keeps the order of the set, so expected lists have to be written sorted, not in the order the
  // script names them.
  static std::vector<std::string> Names(const std::set<str>& set) {
    std::vector<std::string> out;
    for (const str& s : set) out.push_back(s.CStr());
    return out;
  }
  std::string Log() const {
    std::ifstream in((root_ / "user" / "logfile.txt").string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TAssetManager manager;
  // In creation order, which follows the sorted queue and not the script.
  std::vector<std::shared_ptr<TPlainAsset>> created;
};

using Strings = std::vector<std::string>;

TEST_F(AssetLoaderTest, MasksFlagsAndExclusionsSelectNames) {
  // In the second case the walk starts at the nearest key sorted before the name. That is
  // 'images/menu/', which is no prefix of 'images/ui/b.png', so 'images/' is never reached and no
  // option is added. In the exclusion cases 'images/menu/old' stands for the bare
  // 'images/menu/old.png', which does not equal the stored 'images/menu/old.png?slow'.
  const struct {
    const char* what;
    const char* script;
    Strings queued;
  } cases[] = {
      {"nearest prefix first",
       "SetFlags('images/', 'slow') SetFlags('images/ui/', 'noalpha') list = {'images/ui/b.png'}",
       {"images/ui/b.png?noalpha,slow"}},
      {"the walk stops at a key that is no prefix",
       "SetFlags('images/', 'slow') SetFlags('images/menu/', 'alpha') list = {'images/ui/b.png'}", {"images/ui/b.png"}},
      {"a key equal to the name and keys in capitals do not apply",
       "SetFlags('images/ui/b.png', 'slow') SetFlags('IMAGES/', 'x') list = {'images/ui/b.png'}", {"images/ui/b.png"}},
      {"masks take whole trees; a final star changes nothing",
       "list = {'images/ui*'}",
       {"images/ui/b.png", "images/ui/c.png", "images/ui/deep/d.png"}},
      {"an exclusion removes names stored without options",
       "list = {'images/menu/', '-images/menu/old'}", {"images/menu/new.png"}},
      {"a name stored with options stays",
       "SetFlags('images/menu/old', 'slow') list = {'images/menu/', '-images/menu/old'}",
       {"images/menu/new.png", "images/menu/old.png?slow"}},
      {"statements act at once, one level or a tree",
       "Add('images/ui/') AddTree('images/menu/') ExcludeTree('images/menu/n') list = {}",
       {"images/menu/old.png", "images/ui/b.png", "images/ui/c.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Queued names belong to the loader, so a shared one would carry names from case to case.
    TAssetLoader loader;
    EXPECT_TRUE(Run(loader, c.script));
    EXPECT_EQ(Names(loader.GetState().queuedNames), c.queued);
  }
}

TEST_F(AssetLoaderTest, AtlasGroupsBuildOneAtlasEach) {
  TAssetLoader loader;
  ASSERT_TRUE(Run(loader,
                  "list = {\n"
                  "  AsAtlas{ AsAtlas{ name = 'inner', 'images/ui/c' },\n"
                  "           AsAtlas{ name = 'other', 'images/menu/new' } },\n"
                  "  AsAtlas{ name = 'empty', 'nothing/' },\n"
                  "  AsAtlas{ 'anim/' },\n"
                  "  'images/ui/b',\n"
                  "}"));
  // The nested groups merge into the atlas of the outermost group, which has no name of its own
  // and takes the first inner one, 'inner'. With 'empty' building nothing, two atlases remain.
  ASSERT_EQ(gAtlases.size(), 2u);
  EXPECT_EQ(gAtlases[0]->name, "inner");
  EXPECT_EQ(gAtlases[0]->members, (Strings{"images/menu/new.png", "images/ui/c.png"}));
  // The empty group passed no name on; the description covers its frames.
  EXPECT_EQ(gAtlases[1]->name, "");
  EXPECT_EQ(gAtlases[1]->members, (Strings{"anim/walk.xml"}));
  EXPECT_TRUE(gAtlases[0]->built && gAtlases[1]->built);
  EXPECT_FALSE(gAtlases[0]->waited);
  // An atlas weighs the sum of its members' file sizes: 30 + 300 for the first, 40 for the
  // description alone in the second.
  EXPECT_EQ(loader.GetState().atlasWeights, (std::vector<int32_t>{330, 40}));

  loader.Start();
  // Only images/ui/b.png is created here; atlas members are left to their atlas.
  ASSERT_EQ(created.size(), 1u);
  // Both atlases plus the single image: 330 + 40 + 100.
  EXPECT_EQ(loader.GetState().totalWeight, 470);
  EXPECT_FLOAT_EQ(loader.GetProgress(), 0.0f);
  gAtlases[0]->progress = 0.5f;
  created[0]->loadState = TAsset::LoadFailed;  // a failed load counts as done
  // Half of the first atlas gives 165, the second still gives 0, and the failed image counts its
  // full 100.
  EXPECT_FLOAT_EQ(loader.GetProgress(), 265.0f / 470.0f);
  gAtlases[0]->progress = gAtlases[1]->progress = 1;
  EXPECT_FLOAT_EQ(loader.GetProgress(), 1.0f);
}

TEST_F(AssetLoaderTest, StartLoadsQueuedNamesWeightedBySize) {
  TAssetLoader empty;
  // With nothing to load the total weight is 0, and progress reads as complete.
  EXPECT_FLOAT_EQ(empty.GetProgress(), 1.0f);

  TAssetLoader loader;
  ASSERT_TRUE(Run(loader, "list = {'images/ui/b', 'images/ui/c', 'images/readme', 'anim/'}"));
  loader.Start();
  // Covered frame images are dropped; a name the manager cannot make is logged and weighs nothing.
  ASSERT_EQ(created.size(), 3u);
  // The queue is sorted, so the description comes first although the script lists it last; b.png
  // and c.png follow.
  EXPECT_STREQ(created[0]->name.CStr(), "anim/walk.xml");
  EXPECT_NE(Log().find("TAssetLoader Failed to load images/readme.txt"), std::string::npos);
  // 40 + 100 + 300; the 5 bytes of the readme are left out, or progress could never reach 1.
  EXPECT_EQ(loader.GetState().totalWeight, 440);
  EXPECT_TRUE(loader.GetState().queuedNames.empty());
  // The last one created is c.png, with weight 300.
  created[2]->loadState = TAsset::Loaded;
  EXPECT_FLOAT_EQ(loader.GetProgress(), 300.0f / 440.0f);
  created[0]->loadState = TAsset::Loaded;
  created[1]->loadState = TAsset::Loaded;
  EXPECT_FLOAT_EQ(loader.GetProgress(), 1.0f);
}

TEST_F(AssetLoaderTest, ScriptFailuresAndThePrivateState) {
  TAssetLoader missing;
  EXPECT_FALSE(missing.RunScript(str("scripts/none.lua"), str("list")));
  EXPECT_NE(Log().find("Failed to run script scripts/none.lua"), std::string::npos);

  // What the script did before the missing table stays selected.
  TAssetLoader noTable;
  // Add takes effect while the script runs, before the table is looked up, so the run fails but
  // the name is already queued.
  EXPECT_FALSE(Run(noTable, "Add('images/ui/b.png')", "nothing"));
  EXPECT_EQ(Names(noTable.GetState().queuedNames), (Strings{"images/ui/b.png"}));

  // Errors inside Load go to _ALERT and do not fail the run.
  TAssetLoader broken;
  EXPECT_TRUE(Run(broken, "list = { function() error('boom') end }"));
  EXPECT_NE(Log().find("Lua error:"), std::string::npos);
  EXPECT_NE(Log().find("boom"), std::string::npos);

  TAssetLoader libs;
  // An error at the top level of a script fails the run, so a true result means the assert inside
  // held.
  EXPECT_TRUE(
      Run(libs, "assert(io == nil and os == nil and package == nil and string.sub and table.insert) list = {}"));
  // Nothing reads the disk past the file layer.
  TAssetLoader files;
  EXPECT_TRUE(Run(files, "assert(dofile == nil and loadfile == nil and load == nil and loadstring == nil) list = {}"));
  EXPECT_NE(std::string(GetAssetLoaderSupportChunk()).find("function AsAtlas(list)"), std::string::npos);
}

TEST_F(AssetLoaderTest, ListScriptsRunInTheSandbox) {
  // A list script holding (hand-made) bytecode is refused, not run.
  TAssetLoader forged;
  // The length 5 is given because the header ends in a zero byte, which a plain C string would
  // drop. The leading escape byte is what marks a chunk as binary.
  EXPECT_FALSE(Run(forged, std::string("\x1bLJ\x02\x00", 5) + std::string(40, '\xff')));
  EXPECT_NE(Log().find("Lua error: scripts/preload.lua: binary chunk refused"), std::string::npos) << Log();
  // An endless loop is stopped and the run fails.
  LuaSetLimits(TLuaLimits{200, TLuaLimits{}.stateBytes, TLuaLimits{}.coroutineDepth});
  TAssetLoader endless;
  EXPECT_FALSE(Run(endless, "while true do end"));
  EXPECT_NE(Log().find("script stopped"), std::string::npos) << Log();
  LuaSetLimits(TLuaLimits{});
  TAssetLoader sandboxed;
  // Strings share one metatable in Lua. The script gets the word 'string' in its place, so it
  // cannot change that table for others.
  EXPECT_TRUE(Run(sandboxed, "assert(string.dump == nil and newproxy == nil and getmetatable('') == 'string') list = {}"));
}

}  // namespace
}  // namespace QB50
