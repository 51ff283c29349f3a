// Asset names and the asset manager: option words, extension completion, creators by extension, the
// alias cache, device release and restore, and items of container files.
#include "core/resources/asset.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/resources/asset_manager.h"
#include "core/resources/file_map.h"
#include "core/runtime/log.h"
#include "core/runtime/thread_index.h"
#include "tests/core/resources/file_tree.h"

namespace QB50 {
namespace {

// The main thread takes its index before any engine thread starts, as the settings loader does at start-up.
[[maybe_unused]] const int kMainThreadIndex = AssignThreadIndex();

// --- Names ------------------------------------------------------------------------------------------------

struct OptionCase {
  const char* op;  // "add", "remove" or "strip"
  const char* name;
  // The words are comma-separated. The strip rows leave this empty, since StripAssetOptions takes
  // the name alone.
  const char* options;
  const char* expected;
};

// The words of a result come out sorted and without duplicates. Adding "x" to "a?x,,y" merges the
// words "", "x" and "y" with a second "x", and the empty word sorts first, which gives "a?,x,y".
// When no word is left, the "?" goes too.
TEST(AssetNameTest, OptionWords) {
  const OptionCase cases[] = {
      {"add", "a?x,,y", "x", "a?,x,y"},  // the empty word between two commas counts
      {"add", "a?x,", "x", "a?x"},       // a trailing comma adds no word
      {"add", "pic.png", "slow,alpha", "pic.png?alpha,slow"},
      {"add", "pic.png?slow", "alpha", "pic.png?alpha,slow"},
      {"add", "a?y?x", "", "a?x,y"},  // a further "?" separates words too
      {"add", "name?", "b", "name?b"},
      {"remove", "pic.png?alpha,slow", "alpha,slow", "pic.png"},
      {"remove", "pic.png?alpha,slow", "slow,zoom", "pic.png?alpha"},
      {"remove", "a?x,", "", "a?x"},
      {"strip", "a.png?x?y", "", "a.png"},
      {"strip", "name?", "", "name"},
      {"strip", "plain", "", "plain"},
  };
  for (const OptionCase& c : cases) {
    str got;
    // The conversion to std::string makes this compare the text; two const char pointers would
    // compare addresses. An op that is neither "add" nor "remove" runs as "strip", so a misspelt
    // row would test the wrong function.
    if (std::string(c.op) == "add")
      got = AddAssetOptions(c.name, c.options);
    else if (std::string(c.op) == "remove")
      got = RemoveAssetOptions(c.name, c.options);
    else
      got = StripAssetOptions(c.name);
    EXPECT_STREQ(got.CStr(), c.expected) << c.op << " " << c.name << " / " << c.options;
  }
}

// Options begin at the first "?", and a part begins at the first "<" in front of them. Both tails
// keep their leading sign, so base, part and options put together give the whole name again, as
// "models/x.q3d" + "<cam>" + "?o,p" does.
TEST(AssetNameTest, SplitsPartAndOptionTails) {
  struct Case {
    const char* name;
    const char* base;
    const char* part;
    const char* options;
  };
  const Case cases[] = {
      {"models/x.q3d<cam>?o,p", "models/x.q3d", "<cam>", "?o,p"},
      {"a?b<c", "a", "", "?b<c"},  // a "<" inside the options is no part tail
      {"a<b<c", "a", "<b<c", ""},
      {"plain.png", "plain.png", "", ""},
  };
  for (const Case& c : cases) {
    TAssetNameParts parts = SplitAssetName(c.name);
    EXPECT_STREQ(parts.base.CStr(), c.base) << c.name;
    EXPECT_STREQ(parts.part.CStr(), c.part) << c.name;
    EXPECT_STREQ(parts.options.CStr(), c.options) << c.name;
  }
}

// --- Manager ----------------------------------------------------------------------------------------------

class TTestAsset : public TAsset {
 public:
  // The loads flag fixes what Load will return, so a test has to choose failure before the asset
  // is made.
  explicit TTestAsset(const str& name, bool loads = true) : name(name), loads(loads) {}
  // The body is empty because only the address of this function counts: IsKindOf compares it with
  // the id it is given.
  static void GetClassId() {}
  const char* GetClassName() const override { return "TTestAsset"; }
  // The own id is tried first and then the base class, so a test asset also counts as a TAsset.
  bool IsKindOf(TClassId id) const override { return id == &TTestAsset::GetClassId || TAsset::IsKindOf(id); }
  bool IsA(TClassId id) const override { return IsKindOf(id); }
  // Counting the calls lets a test tell a real load from an asset that was merely handed out
  // again.
  bool Load() override {
    ++loadCount;
    return loads;
  }
  void ReleaseResources() override { ++unloadCount; }
  void RestoreResources() override { ++reloadCount; }

  // This is the name the creator was given, with its options, and not the name a caller asked for.
  str name;
  bool loads;
  // Atomic, so that a Load running on another thread could be counted while the test reads the
  // number.
  std::atomic<int> loadCount{0};
  int unloadCount = 0;
  int reloadCount = 0;
};

// A container file with one item, "<cam>", reachable once the container has loaded.
class TTestContainer : public TTestAsset {
 public:
  explicit TTestContainer(const str& name) : TTestAsset(name) {}
  // The answer depends on loadState, so whoever asks for an item must have loaded the container
  // first. Before that even "<cam>" gives null, just as an unknown part does.
  TAssetPtr GetItem(const str& part) {
    if (loadState != Loaded) return nullptr;
    if (part == str("<cam>")) return cam;
    return nullptr;
  }
  // The container owns its one item and hands out the same object every time, which lets tests
  // compare items by pointer.
  TAssetPtr cam = std::make_shared<TTestAsset>("cam");
};

// A file that cannot be opened gives an empty string and no error, so a check that some text is
// absent would also pass on a missing file.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A throw-away asset tree with a few files, and creators for three extensions that make test assets.
class AssetManagerTest : public FileTree {
 protected:
  // The files have to be on disk before BuildAssetIndex runs, because asset files written after
  // the scan are not found by their plain names.
  void SetUp() override {
    FileTree::SetUp();
    for (const char* name : {"menu/bg.xml", "menu/bg.png", "ui/pic.png", "foo.txt", "foo.mesh", "models/house.q3d"})
      Write(std::string("assets/") + name, "data");
    BuildAssetIndex();
    for (const char* ext : kExtensions) {
      str extension = ext;
      TAssetCreator creator;
      // The lambda holds a pointer to this fixture and writes to its lists, so it must not stay
      // registered once the fixture is gone; TearDown sees to that.
      creator.create = [this, extension](const str& fileName) -> TAssetPtr {
        if (extension == str("q3d")) {
          // Container kinds keep their files open for their items and hand out the one they have.
          for (const TAssetPtr& c : containers)
            if (static_cast<TTestAsset*>(c.get())->name == fileName) return c;
          created.push_back(fileName.CStr());
          containers.push_back(std::make_shared<TTestContainer>(fileName));
          return containers.back();
        }
        created.push_back(fileName.CStr());
        return std::make_shared<TTestAsset>(fileName, !failLoads);
      };
      // Only "q3d" gets an itemOf function. The other extensions have none, which is the case that
      // "ui/pic.png<cam>" tests.
      if (extension == str("q3d")) {
        creator.itemOf = [](const TAssetPtr& container, const str& part) {
          // The cast relies on the create function above, which makes nothing but TTestContainer
          // objects for this extension.
          return static_cast<TTestContainer*>(container.get())->GetItem(part);
        };
      }
      RegisterAssetCreator(extension, creator);
    }
    manager.FlushLoader();
  }

  void TearDown() override {
    // Registering an empty creator under each extension replaces the lambdas that point to this
    // fixture. Without this a later test could call into a destroyed object.
    for (const char* ext : kExtensions) RegisterAssetCreator(ext, TAssetCreator());
    FileTree::TearDown();
  }

  static constexpr const char* kExtensions[] = {"xml", "png", "q3d"};

  // File names in the order of creation. Its size tells whether a request was served from the
  // cache or made a new asset.
  std::vector<std::string> created;
  // These shared pointers keep each container alive for the whole test, even when the test itself
  // holds only an item of it.
  std::vector<TAssetPtr> containers;
  // Read when an asset is created, so a change affects only assets made afterwards. Containers
  // ignore it.
  bool failLoads = false;
  TAssetManager manager;
};

// The newest manager takes over as the process manager. When it is destroyed the pointer becomes
// null and does not fall back to the older one, although the fixture's manager still exists.
TEST_F(AssetManagerTest, IsTheProcessManagerWhileAlive) {
  EXPECT_EQ(GetAssetManager(), &manager);
  {
    TAssetManager second;
    EXPECT_EQ(GetAssetManager(), &second);
  }
  EXPECT_EQ(GetAssetManager(), nullptr);
}

// "menu/bg" exists both as .xml and as .png, and the .xml file wins. A name that already has its
// extension stays as it is, and one without any matching file gives an empty name.
TEST_F(AssetManagerTest, CompletesNamesInExtensionOrder) {
  EXPECT_STREQ(FindAssetFile("menu/bg").CStr(), "menu/bg.xml");
  EXPECT_STREQ(FindAssetFile("menu/bg.png").CStr(), "menu/bg.png");
  EXPECT_STREQ(FindAssetFile("ui/pic").CStr(), "ui/pic.png");
  EXPECT_TRUE(FindAssetFile("nothing").IsEmpty());

  TAssetPtr bg = manager.LoadAsset("menu/bg", false);
  ASSERT_TRUE(bg);
  // The creator sees the completed file name, not the short one that was asked for.
  EXPECT_EQ(created, std::vector<std::string>{"menu/bg.xml"});
  EXPECT_STREQ(static_cast<TTestAsset*>(bg.get())->name.CStr(), "menu/bg.xml");
}

TEST_F(AssetManagerTest, CachesUnderAliasesAndReusesThem) {
  TAssetPtr pic = manager.LoadAsset("ui/pic.png?alpha", false);
  ASSERT_TRUE(pic);
  EXPECT_EQ(created, std::vector<std::string>{"ui/pic.png?alpha"});
  // One load makes three names usable: the full name, the name without its options, and that name
  // without its extension.
  for (const char* name : {"ui/pic.png?alpha", "ui/pic.png", "ui/pic"}) EXPECT_EQ(manager.FindAsset(name), pic) << name;

  // The alias is found without asking the file layer: the file is gone from its index by now.
  RegisterMemoryFile("ui/pic.png", nullptr, 0);
  EXPECT_EQ(manager.LoadAsset("ui/pic", false), pic);
  EXPECT_EQ(created.size(), 1u);

  // A dead entry gives nothing and is made anew on the next load.
  pic.reset();
  // The test held the last owning pointer. The manager's entry does not keep an asset alive, so
  // the alias now leads to nothing.
  EXPECT_FALSE(manager.FindAsset("ui/pic"));
  static const char kBytes[] = "data";
  // The null block above took the name out of the index; a real block puts it back, so "ui/pic"
  // can be completed again. The array is static so that the bytes outlive the registration call.
  RegisterMemoryFile("ui/pic.png", kBytes, sizeof(kBytes));
  EXPECT_TRUE(manager.LoadAsset("ui/pic", false));
  EXPECT_EQ(created.size(), 2u);
}

// Aliases are made by cutting the text: "a.b/c?x" first loses its options and becomes "a.b/c",
// then loses everything from the dot and becomes "a", although that dot belongs to a folder. A
// name that ends in an index, such as "anim.xml[3]", gets no alias without its extension.
TEST_F(AssetManagerTest, AliasRules) {
  struct Case {
    const char* name;
    std::vector<const char*> cached;
    std::vector<const char*> notCached;
  };
  const Case cases[] = {
      {"anim.xml[3]", {"anim.xml[3]"}, {"anim"}},
      {"a.b/c?x", {"a.b/c?x", "a.b/c", "a"}, {}},
      {"noext", {"noext"}, {}},
      {"pic.png", {"pic.png", "pic"}, {}},
  };
  for (const Case& c : cases) {
    auto asset = std::make_shared<TTestAsset>(c.name);
    manager.AddAsset(c.name, asset, true);
    for (const char* name : c.cached) EXPECT_EQ(manager.FindAsset(name), asset) << c.name << " -> " << name;
    for (const char* name : c.notCached) EXPECT_FALSE(manager.FindAsset(name)) << c.name << " -> " << name;
    manager.RemoveAsset(c.name);
    EXPECT_FALSE(manager.FindAsset(c.name));
  }
  auto plain = std::make_shared<TTestAsset>("x");
  // With false as the last argument only the exact name is entered. The asset is still alive here,
  // so the failed lookup is due to the missing alias and not to a dead entry.
  manager.AddAsset("x.png?y", plain, false);
  EXPECT_FALSE(manager.FindAsset("x.png"));
}

TEST_F(AssetManagerTest, NamesWithoutFileOrCreatorGiveNothing) {
  // The log goes into the user folder of the test's own tree, so the text read back below comes
  // from this test.
  LogInit(Path("user"));
  EXPECT_FALSE(manager.LoadAsset("foo.txt", false));
  EXPECT_FALSE(manager.LoadAsset("foo.mesh", false));
  EXPECT_FALSE(manager.LoadAsset("missing?x", false));
  std::string log = ReadWholeFile(Path("user/logfile.txt").CStr());
  LogInit(static_cast<const char*>(nullptr));

  EXPECT_NE(log.find("TAssetManager::LoadAsset: Failed to find assetName missing?x with any standard extension "
                     "(jpg/jp2/png/anm/xml/ogg/mod/q3d/dae)"),
            std::string::npos)
      << log;
  // Both foo files exist and lack only a creator. That case gives null without a log line, unlike
  // a name for which no file is found.
  EXPECT_EQ(log.find("foo"), std::string::npos) << log;
  EXPECT_TRUE(created.empty());
  EXPECT_FALSE(manager.FindAsset("foo.txt"));
  EXPECT_FALSE(manager.FindAsset("missing?x"));
}

// Passing true loads the asset before it is returned, but only if no load has been tried yet.
// Repeated requests leave loadCount at 1, after a success as well as after a failure.
TEST_F(AssetManagerTest, LoadNowLoadsOnlyUnloadedAssets) {
  TAssetPtr pic = manager.LoadAsset("ui/pic.png", true);
  ASSERT_TRUE(pic);
  auto* test = static_cast<TTestAsset*>(pic.get());
  EXPECT_EQ(pic->loadState, TAsset::Loaded);
  EXPECT_EQ(test->loadCount, 1);
  EXPECT_EQ(manager.LoadAsset("ui/pic.png", true), pic);
  EXPECT_EQ(test->loadCount, 1);

  // Has to be set before the request, since the creator copies it into the new asset.
  failLoads = true;
  TAssetPtr bg = manager.LoadAsset("menu/bg.png", true);
  // A failed load still returns the asset, so a caller has to look at loadState and cannot rely on
  // a null pointer.
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->loadState, TAsset::LoadFailed);
  // A failed asset stays failed until something requests it again.
  EXPECT_EQ(manager.LoadAsset("menu/bg.png", true), bg);
  EXPECT_EQ(static_cast<TTestAsset*>(bg.get())->loadCount, 1);
}

// The name splits into "models/house", "<cam>" and "?o". The base is completed to
// "models/house.q3d" and goes to the creator with the options but without the part; the item is
// then taken from the loaded container.
TEST_F(AssetManagerTest, PartNamesGiveTheItemAlsoFromTheCache) {
  TAssetPtr cam = manager.LoadAsset("models/house<cam>?o", true);
  ASSERT_TRUE(cam);
  EXPECT_STREQ(static_cast<TTestAsset*>(cam.get())->name.CStr(), "cam");
  EXPECT_EQ(created, std::vector<std::string>{"models/house.q3d?o"});

  EXPECT_EQ(manager.LoadAsset("models/house<cam>?o", true), cam);
  EXPECT_EQ(manager.FindAsset("models/house<cam>"), cam);
  TAssetPtr container = manager.LoadAsset("models/house", false);
  ASSERT_TRUE(container);
  EXPECT_NE(container, cam);
  // The container answers to its plain name but keeps the "?o" it was created with. A fresh call
  // of the creator with "models/house.q3d" would match no stored name and make a second container,
  // so the count of 1 below shows that the alias was used.
  EXPECT_STREQ(static_cast<TTestAsset*>(container.get())->name.CStr(), "models/house.q3d?o");
  EXPECT_EQ(created.size(), 1u);

  EXPECT_FALSE(manager.LoadAsset("models/house<nothing>", true));
  // A part of a file that is no container names nothing.
  EXPECT_FALSE(manager.LoadAsset("ui/pic.png<cam>", false));
}

// The third asset dies at the end of its block while its entry is still in the manager. Both
// passes over the entries must cope with that and still reach each live asset exactly once.
TEST_F(AssetManagerTest, ReleaseAndRestoreReachLiveAssets) {
  auto a = std::make_shared<TTestAsset>("a");
  auto b = std::make_shared<TTestAsset>("b");
  manager.AddAsset("a", a, false);
  manager.AddAsset("b", b, false);
  {
    auto dead = std::make_shared<TTestAsset>("dead");
    manager.AddAsset("dead", dead, false);
  }
  manager.ReleaseAll();
  EXPECT_EQ(a->unloadCount, 1);
  EXPECT_EQ(b->unloadCount, 1);
  manager.RestoreAll();
  EXPECT_EQ(a->reloadCount, 1);
  EXPECT_EQ(b->reloadCount, 1);
  EXPECT_FALSE(manager.FindAsset("dead"));
}

// Identity runs one way: a derived object is also of its base kind, but a base object is not of
// the derived kind. A plain TAsset has nothing to load, so its Load reports failure.
TEST_F(AssetManagerTest, KindTestsFollowClassIdentity) {
  TAsset base;
  TTestAsset derived("d");
  EXPECT_TRUE(derived.IsKindOf(&TAsset::GetClassId));
  EXPECT_TRUE(derived.IsKindOf(&TTestAsset::GetClassId));
  EXPECT_FALSE(base.IsKindOf(&TTestAsset::GetClassId));
  EXPECT_STREQ(base.GetClassName(), "TAsset");
  EXPECT_FALSE(base.Load());
}

}  // namespace
}  // namespace QB50
