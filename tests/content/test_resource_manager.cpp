// The resource manager: names and offsets, roots, the cache, blocking and frame-stepped loads
// with dependencies, language variants, substitutes, script packages and release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/PackageScriptSource.h"
#include "core/Manager.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/Lua.h"
#include "resource_fixtures.h"

using resfix::Env;
using VelGame::ResourceLoadError;
using VelGame::ResourceManager;

namespace {

// The type number picks the file prefix: 3 turns "Boss01" into ob.boss01.kpak and 11 turns
// "Shader" into sd.shader.kpak.
constexpr int kObject = 3;
constexpr int kTexture = 5;
constexpr int kShader = 11;
constexpr int kBase = 1;

// gtest constructs a new fixture object for each test, so every test works on its own Env and
// reaches the manager through it.
class ResourceManagerTest : public ::testing::Test {
 protected:
  Env env;
  ResourceManager& rm() { return *env.rm; }
  // Writes the manifest package into the installed root and reads it.
  void InstallManifest(const std::vector<std::pair<std::string, std::vector<std::string>>>& packages,
                       bool load = true) {
    // Each pair is a package name and the names it depends on. Callers that pass load = false
    // leave the reading of the manifest to InitBase.
    resfix::WritePackage(env.streaming, env.ManifestFile(), {resfix::ManifestAsset(packages)});
    if (load) rm().LoadPalfomBase(false);
  }
};

TEST_F(ResourceManagerTest, FileNamesOfRequests) {
  // Registers an "en" variant for ob.boss02.kpak alone. In the table below only Boss02 under "en"
  // gains the _en. prefix, while Boss01 under "en" keeps its plain name.
  VelGame::AppLocalization::SetLocal("_en.ob.boss02.kpak");
  // Known types give prefix, lower-cased name and .kpak. Types 0 and -4 return the name untouched,
  // capitals included, and the unknown type 99 falls back to the prefix nu.
  struct Case {
    int type;
    std::string name;
    std::string language;
    std::string file;
  } cases[] = {
      {kObject, "Boss01", "cn", "ob.boss01.kpak"},
      {0, "android.kpak", "cn", "android.kpak"},
      {-4, "Some.Name", "cn", "Some.Name"},
      {kShader, "Shader", "cn", "sd.shader.kpak"},
      {99, "X", "cn", "nu.x.kpak"},
      {kObject, "Boss02", "cn", "ob.boss02.kpak"},
      {kObject, "Boss02", "en", "_en.ob.boss02.kpak"},
      {kObject, "Boss01", "en", "ob.boss01.kpak"},
  };
  // FileNameOf is static and takes no language argument; it reads the static Localization, which
  // therefore has to be set before each call.
  for (const Case& c : cases) {
    VelGame::AppLocalization::Localization = c.language;
    EXPECT_EQ(ResourceManager::FileNameOf(c.type, c.name), c.file) << c.name << " " << c.language;
  }
  // The second number is padded with zeros to three digits but never cut: 3 gives 003 and 1234
  // stays 1234. The zeros go after a minus sign, so -3 gives -003.
  struct Pb {
    int id, sub;
    std::string file;
  } pbs[] = {{7, 3, "MSG_7_003.pb.bytes"}, {12, 3, "MSG_12_003.pb.bytes"}, {5, 1234, "MSG_5_1234.pb.bytes"},
             {1, 0, "MSG_1_000.pb.bytes"}, {2, -3, "MSG_2_-003.pb.bytes"}};
  for (const Pb& p : pbs) EXPECT_EQ(ResourceManager::PBFileName(p.id, p.sub), p.file);
  // With a single id the name has no second part at all, rather than _000.
  EXPECT_EQ(ResourceManager::PBFileName(42), "MSG_42.pb.bytes");
}

TEST_F(ResourceManagerTest, PackagesAreReadAtTheirNameOffset) {
  resfix::WritePackage(env.streaming, "ob.good.kpak", {resfix::TemplateAsset("Good")});
  // Filler computed from another name: the archive does not start where the client looks.
  resfix::WritePackage(env.streaming, "ob.bad.kpak", {resfix::TemplateAsset("Bad")}, "xxxxxxxxxxxxxxxxxxxxx.kpak");
  // Guards the test itself: if both names gave the same offset, the bad package would be readable
  // and the check below would prove nothing.
  ASSERT_NE(VelHelper::Helper::GetAssetOffsetByName("ob.bad.kpak"),
            VelHelper::Helper::GetAssetOffsetByName("xxxxxxxxxxxxxxxxxxxxx.kpak"));
  EXPECT_TRUE(rm().LoadBundle(kObject, "Good", false)->HasBundle());
  engine::LogCapture logs;
  // A package that can't be opened still yields an entry, not null. Callers have to ask
  // HasBundle(), and the log line names the file.
  EXPECT_FALSE(rm().LoadBundle(kObject, "Bad", false)->HasBundle());
  EXPECT_TRUE(logs.Contains("ob.bad.kpak", engine::LogLevel::Error));
}

TEST_F(ResourceManagerTest, BlockingLoadIsCachedAndReportedEveryTime) {
  InstallManifest({{"ob.boss01.kpak", {"ma.skin.kpak", "te.skin.kpak"}}, {"ma.skin.kpak", {}}, {"te.skin.kpak", {}}});
  resfix::WritePackage(env.streaming, "ob.boss01.kpak", {resfix::TemplateAsset("Boss01")});
  resfix::WritePackage(env.streaming, "ma.skin.kpak", {resfix::TextAsset("skin", "m")});
  resfix::WritePackage(env.streaming, "te.skin.kpak", {resfix::TextAsset("skin", "t")});
  // Taken after the manifest was read, so that opening the manifest package doesn't count below.
  int opens = rm().engineOpenCount();
  auto first = rm().LoadBundle(kObject, "Boss01", true);
  ASSERT_TRUE(first->HasBundle());
  // Three opens: the package itself and its two dependencies, ma.skin.kpak and te.skin.kpak.
  EXPECT_EQ(rm().engineOpenCount(), opens + 3);
  EXPECT_TRUE(rm().IsCached("ma.skin.kpak"));
  EXPECT_TRUE(rm().IsCached("te.skin.kpak"));
  EXPECT_EQ(rm().RecordedDependencies().at("ob.boss01.kpak"),
            (std::vector<std::string>{"ma.skin.kpak", "te.skin.kpak"}));
  // The second request returns the same entry and the open count stays put, so the cache answered
  // it.
  auto second = rm().LoadBundle(kObject, "Boss01", true);
  EXPECT_EQ(first, second);
  EXPECT_EQ(rm().engineOpenCount(), opens + 3);
  // A request is recorded even when the cache serves it, hence 2 for two calls.
  EXPECT_EQ(env.RecordCount("ob.boss01.kpak"), 2u);
  EXPECT_EQ(env.RecordCount("ma.skin.kpak"), 1u);  // no dependency walk on a cached package
}

// No manifest is installed here, so the request for dependencies can't be met. It costs an error
// line, but the package itself still loads.
TEST_F(ResourceManagerTest, DependenciesWithoutManifestAreSkippedWithAnError) {
  resfix::WritePackage(env.streaming, "ob.boss01.kpak", {resfix::TemplateAsset("Boss01")});
  engine::LogCapture logs;
  EXPECT_TRUE(rm().LoadBundle(kObject, "Boss01", true)->HasBundle());
  EXPECT_TRUE(logs.Contains("mAssetBundleManifest is null.", engine::LogLevel::Error));
}

TEST_F(ResourceManagerTest, FailedLoadsAreRecordedWithoutHandleAndNotRetried) {
  struct Case {
    std::string name;
    std::string contents;  // "" = no file at all
  } cases[] = {{"missing.kpak", ""}, {"garbage.kpak", std::string(400, 'q')}, {"../escape.kpak", "x"},
               {"sub/dir.kpak", "x"}};
  for (const Case& c : cases) {
    // No file is created for the two names with a slash, since they would land outside the
    // streaming root or in a subdirectory. The load has to fail for them as it does for a missing
    // file.
    if (!c.contents.empty() && c.name.find('/') == std::string::npos) {
      std::ofstream(env.streaming + c.name, std::ios::binary) << c.contents;
    }
    // Type 0 uses the name as the file name, so c.name is also the key under which the entry is
    // cached.
    auto b = rm().LoadBundle(0, c.name, false);
    EXPECT_FALSE(b->HasBundle()) << c.name;
    EXPECT_TRUE(rm().IsCached(c.name));
    int opens = rm().engineOpenCount();
    // The failure itself is cached: the same entry comes back and the engine isn't asked again,
    // even for the file that exists but holds garbage.
    EXPECT_EQ(rm().LoadBundle(0, c.name, false), b);
    EXPECT_EQ(rm().engineOpenCount(), opens) << c.name;
  }
}

TEST_F(ResourceManagerTest, DownloadedFilesComeFromThePersistentRoot) {
  // Both roots hold the same file name with different templates inside, so the template found
  // tells which root was read.
  resfix::WritePackage(env.streaming, "ob.a.kpak", {resfix::TemplateAsset("Installed")});
  resfix::WritePackage(env.persistent, "ob.a.kpak", {resfix::TemplateAsset("Downloaded")});
  // This mark sends the name to the persistent root, and it is set before the first load because a
  // cached entry would be returned as it is.
  rm().SetPersistenAsset("ob.a.kpak");
  auto pkg = rm().LoadBundle(kObject, "a", false)->ABundle();
  ASSERT_TRUE(pkg);
  EXPECT_TRUE(pkg->Contains("Downloaded", engine::AssetKind::Template));
  EXPECT_NE(pkg->path().find(env.persistent), std::string::npos);
}

TEST_F(ResourceManagerTest, UnloadCountsUsesAndAlwaysDropsTheEntry) {
  resfix::WritePackage(env.streaming, "ob.a.kpak", {resfix::TemplateAsset("A")});
  auto b = rm().LoadBundle(kObject, "a", false);
  std::shared_ptr<engine::Package> pkg;
  // Each ABundle() call adds one to ReferencedCount, so three calls give 3. pkg keeps the handle,
  // which lets the test look at it after the entry has left the cache.
  for (int i = 0; i < 3; ++i) pkg = b->ABundle();
  EXPECT_EQ(b->ReferencedCount, 3);
  // Without force the count only drops from 3 to 2 and the package stays loaded, yet the cache
  // forgets the entry. Code that still holds the old entry and code that loads again then work
  // with different objects.
  rm().UnloadAssestBundle(kObject, "a");
  EXPECT_EQ(b->ReferencedCount, 2);
  EXPECT_TRUE(pkg->loaded());
  EXPECT_FALSE(rm().IsCached("ob.a.kpak"));
  // Loaded again: a new entry; forced release unloads whatever the count says.
  auto again = rm().LoadBundle(kObject, "a", false);
  EXPECT_NE(again, b);
  auto pkg2 = again->ABundle();
  pkg2 = again->ABundle();
  engine::LogCapture logs;
  // The count is 2 at this point, so a plain release would have left the package loaded. This
  // overload takes the file name instead of type and name.
  rm().UnloadAssestBundle("ob.a.kpak", true);
  EXPECT_FALSE(pkg2->loaded());
  EXPECT_FALSE(again->HasBundle());
  EXPECT_TRUE(logs.Contains("资源释放：ob.a.kpak"));
  // Count reaching zero unloads; an entry without a handle is only counted down.
  auto third = rm().LoadBundle(kObject, "a", false);
  auto pkg3 = third->ABundle();
  // One use was taken, so this goes from 1 to 0 and unloads. The second call finds no handle and
  // moves the count on to -1, which means the count has no floor at zero.
  third->Unload(false);
  EXPECT_FALSE(pkg3->loaded());
  third->Unload(false);
  EXPECT_EQ(third->ReferencedCount, -1);
  rm().UnloadAssestBundle("never.kpak", false);  // not cached: nothing happens
}

TEST_F(ResourceManagerTest, WaitingPackagesUseTheirSubstituteOrRaise) {
  // The waiting map goes from a file name to its substitute, and an empty string means there is
  // none.
  auto state = env.InstallFakeState();
  state->waiting["ob.boss01.kpak"] = "ob.default.kpak";
  state->waiting["ob.boss02.kpak"] = "";
  resfix::WritePackage(env.streaming, "ob.default.kpak", {resfix::TemplateAsset("default")});
  auto b = rm().LoadBundle(kObject, "Boss01", false);
  EXPECT_TRUE(b->HasBundle());
  // The substitute is cached under its own name. Nothing is stored under the requested name, so a
  // later request for Boss01 isn't tied to the substitute by the cache.
  EXPECT_TRUE(rm().IsCached("ob.default.kpak"));
  EXPECT_FALSE(rm().IsCached("ob.boss01.kpak"));
  try {
    // FAIL() is reached only when no exception is raised. The message carries the requested name
    // "Boss02", not the file name.
    rm().LoadBundle(kObject, "Boss02", false);
    FAIL() << "no error raised";
  } catch (const ResourceLoadError& e) {
    EXPECT_EQ(std::string(e.what()), "资源加载异常Boss02");
  }
  // Unlike a file that fails to open, a raised error leaves no entry behind.
  EXPECT_FALSE(rm().IsCached("ob.boss02.kpak"));
}

TEST_F(ResourceManagerTest, WaitingPackageWithoutSubstituteIsAScriptError) {
  auto state = env.InstallFakeState();
  state->waiting["ob.boss02.kpak"] = "";
  auto lua = engine::lua::LuaState::Create();
  // The bindings are registered first and RunBinders then applies them to this state, so the
  // script can find VelGame.Manager.ResMgr.
  engine::lua::RegisterEngineBinders();
  VelGame::RegisterFrameBindings();
  VelGame::RegisterResourceBindings();
  engine::lua::RunBinders(lua->L());
  // pcall turns the error into false plus a message. Both go into globals because the locals of
  // the chunk are gone once DoString returns.
  lua->DoString(R"(
    local ok, err = pcall(function() return VelGame.Manager.ResMgr:LoadBundle(3, "Boss02", false) end)
    resultOk = ok
    resultErr = tostring(err)
  )");
  lua_State* L = lua->L();
  lua_getglobal(L, "resultOk");
  EXPECT_FALSE(lua_toboolean(L, -1));
  lua_getglobal(L, "resultErr");
  // Copied into a std::string before the pop, since the pointer from lua_tostring is only good
  // while the value is on the stack.
  std::string err = lua_tostring(L, -1);
  lua_pop(L, 2);
  // Searched for rather than compared, so the message may carry other text around it.
  EXPECT_NE(err.find("资源加载异常Boss02"), std::string::npos) << err;
}

TEST_F(ResourceManagerTest, TwoFrameSteppedLoadsAskTheEngineOnce) {
  resfix::WritePackage(env.streaming, "ob.a.kpak", {resfix::TemplateAsset("A")});
  int opens = rm().engineOpenCount();
  // Both routines start before any frame has run, so the second one meets a load already in
  // progress and has to share it.
  auto h1 = rm().StartRoutine(rm().TryLoadBundleAsync(kObject, "a", false));
  auto h2 = rm().StartRoutine(rm().TryLoadBundleAsync(kObject, "a", false));
  EXPECT_TRUE(rm().IsReading("ob.a.kpak"));
  EXPECT_FALSE(rm().IsCached("ob.a.kpak"));  // never inside the call
  engine::Runtime::Instance().Frame();
  EXPECT_TRUE(rm().IsCached("ob.a.kpak"));
  EXPECT_FALSE(rm().IsRoutineRunning(h1));
  EXPECT_FALSE(rm().IsRoutineRunning(h2));  // finished at its first frame check
  // One open for two requests: the second routine used the result of the first.
  EXPECT_EQ(rm().engineOpenCount(), opens + 1);
  EXPECT_FALSE(rm().IsReading("ob.a.kpak"));
  EXPECT_TRUE(rm().CachedBundle("ob.a.kpak")->HasBundle());
  // The blocking load now finds the entry.
  int after = rm().engineOpenCount();
  EXPECT_TRUE(rm().LoadBundle(kObject, "a", false)->HasBundle());
  EXPECT_EQ(rm().engineOpenCount(), after);
}

TEST_F(ResourceManagerTest, FrameSteppedLoadOfABrokenFileLeavesAnEntryWithoutHandle) {
  // The file exists but holds 300 zero bytes, so the load gets past finding the file and fails on
  // its contents.
  std::ofstream(env.streaming + "ob.broken.kpak", std::ios::binary) << std::string(300, '\0');
  auto h = rm().StartRoutine(rm().TryLoadBundleAsync(kObject, "broken", true));
  engine::Runtime::Instance().RunFrames(3);
  EXPECT_FALSE(rm().IsRoutineRunning(h));
  ASSERT_TRUE(rm().IsCached("ob.broken.kpak"));
  EXPECT_FALSE(rm().CachedBundle("ob.broken.kpak")->HasBundle());
  // The reading mark has to go on failure as well as on success; the entry without a handle is
  // what records the result.
  EXPECT_FALSE(rm().IsReading("ob.broken.kpak"));
}

TEST_F(ResourceManagerTest, FrameSteppedLoadsWalkDependenciesFirstWithoutSubstitutes) {
  InstallManifest({{"ob.boss01.kpak", {"ma.skin.kpak"}}, {"ma.skin.kpak", {}}});
  resfix::WritePackage(env.streaming, "ob.boss01.kpak", {resfix::TemplateAsset("Boss01")});
  resfix::WritePackage(env.streaming, "ma.skin.kpak", {resfix::TextAsset("skin", "m")});
  auto state = env.InstallFakeState();
  state->waiting["ob.boss01.kpak"] = "ob.default.kpak";  // not applied by frame-stepped loads
  // This call takes name before type, the reverse of TryLoadBundleAsync, and fetches the
  // dependencies without the package itself.
  rm().StartRoutine(rm().LoadAssetsByAsync("Boss01", kObject));
  engine::Runtime::Instance().RunFrames(3);
  EXPECT_TRUE(rm().IsCached("ma.skin.kpak"));
  EXPECT_FALSE(rm().IsCached("ob.boss01.kpak"));  // only the dependencies
  rm().StartRoutine(rm().TryLoadBundleAsync(kObject, "Boss01", true));
  engine::Runtime::Instance().RunFrames(3);
  // The blocking load would have swapped in ob.default.kpak for a waiting package; here the
  // requested file is opened although the state lists it as waiting.
  EXPECT_TRUE(rm().CachedBundle("ob.boss01.kpak")->HasBundle());
  EXPECT_FALSE(rm().IsCached("ob.default.kpak"));
}

TEST_F(ResourceManagerTest, FrameSteppedTemplateAndTextureLoadersCallBack) {
  resfix::WritePackage(env.streaming, "ui.panel.kpak", {resfix::TemplateAsset("Panel")});
  std::vector<std::string> calls;
  // Type 2 leads to ui.panel.kpak. LoadUIAsync hands its callback the template itself, while
  // _LoadAssetsAsync below hands over a scene object made from it.
  rm().StartRoutine(rm().LoadUIAsync(2, "Panel",
                                     [&](const std::string& n, std::shared_ptr<engine::Template> t,
                                         engine::lua::LuaFunction) { calls.push_back("ui:" + n + ":" + t->name()); },
                                     {}));
  rm().StartRoutine(rm()._LoadAssetsAsync(2, "Panel", [&](engine::SceneObject* o) {
    calls.push_back("copy:" + (o ? o->name : std::string("null")));
  }));
  // Nothing provides "Missing" or "NoTex", and their callbacks are never called, not even with
  // null. Code waiting for such a callback gets no sign of the failure.
  rm().StartRoutine(rm()._LoadAssetsAsync(2, "Missing", [&](engine::SceneObject*) { calls.push_back("missing"); }));
  rm().StartRoutine(rm().LoadTextureAsync("NoTex", [&](std::shared_ptr<engine::TextureAsset>) {
    calls.push_back("texture");
  }));
  engine::Runtime::Instance().RunFrames(4);
  EXPECT_EQ(calls, (std::vector<std::string>{"ui:Panel:Panel", "copy:Panel"}));
}

TEST_F(ResourceManagerTest, ManifestRegistersScriptPackagesAndLanguageVariants) {
  // The names alone steer what follows: in. packages go to the script loader, and _en. marks a
  // variant of the name after it.
  InstallManifest({{"in.logic.kpak", {}}, {"_en.ob.boss01.kpak", {}}, {"ob.boss01.kpak", {}}, {"in.pb.kpak", {}}});
  resfix::WritePackage(env.streaming, "in.logic.kpak", {resfix::TextAsset("Game.lua.bytes", "x")});
  resfix::WritePackage(env.streaming, "in.pb.kpak",
                       {resfix::TextAsset("MSG_7_003.pb.bytes", "sub"), resfix::TextAsset("MSG_7.pb.bytes", "top")});
  auto& loader = engine::lua::FileLoader::Instance();
  // With false the language variants are registered but no script package reaches the loader;
  // passing true adds those.
  rm().InitManifest(false);
  EXPECT_EQ(loader.BundleCount(), 0u);
  // The variant is filed under its language with the prefix removed: _en.ob.boss01.kpak becomes
  // the entry ob.boss01.kpak under "en".
  EXPECT_TRUE(VelGame::AppLocalization::local_assets["en"].count("ob.boss01.kpak"));
  EXPECT_TRUE(rm().GetPBData2(7, 3).empty());  // before game start: nothing
  rm().InitManifest(true);
  EXPECT_NE(loader.FindBundle("in.logic.kpak"), nullptr);
  ASSERT_NE(loader.FindBundle("in.pb.kpak"), nullptr);
  // The ids become asset names through the rule of PBFileName, so (7, 3) reads MSG_7_003.pb.bytes
  // and (7) reads MSG_7.pb.bytes. An id without an asset, such as 8, gives an empty vector.
  EXPECT_EQ(rm().GetPBData2(7, 3), (std::vector<uint8_t>{'s', 'u', 'b'}));
  EXPECT_EQ(rm().GetPBData1(7), (std::vector<uint8_t>{'t', 'o', 'p'}));
  EXPECT_TRUE(rm().GetPBData1(8).empty());
  VelGame::AppLocalization::Localization = "en";
  EXPECT_EQ(ResourceManager::FileNameOf(kObject, "Boss01"), "_en.ob.boss01.kpak");
}

// An empty dependency name in a downloaded manifest names no package: it is skipped with a line,
// and the package and its other dependencies load (blocking and frame-stepped alike).
TEST_F(ResourceManagerTest, AnEmptyDependencyNameOfADownloadedManifestIsSkipped) {
  InstallManifest({{"ob.a.kpak", {}}});
  // The empty name comes first for ob.a.kpak and last for ob.b.kpak, so both ends of a dependency
  // list are covered.
  resfix::WritePackage(env.persistent, env.ManifestFile(),
                       {resfix::ManifestAsset({{"ob.a.kpak", {"", "ma.new.kpak"}}, {"ob.b.kpak", {"ma.new.kpak", ""}},
                                               {"ma.new.kpak", {}}})});
  rm().SetPersistenAsset(env.ManifestFile());
  engine::LogCapture logs;
  rm().LoadPalfomBase(true);
  // Both lines appear while the manifest is read, before either package is requested.
  EXPECT_TRUE(logs.Contains("skipped an empty dependency name of ob.a.kpak"));
  EXPECT_TRUE(logs.Contains("skipped an empty dependency name of ob.b.kpak"));
  resfix::WritePackage(env.streaming, "ob.a.kpak", {resfix::TemplateAsset("A")});
  resfix::WritePackage(env.streaming, "ob.b.kpak", {resfix::TemplateAsset("B")});
  resfix::WritePackage(env.streaming, "ma.new.kpak", {resfix::TextAsset("n", "n")});
  ASSERT_NO_THROW(EXPECT_TRUE(rm().LoadBundle(kObject, "a", true)->HasBundle()));
  // The recorded list holds just the real name, so later walks over it never meet the empty one.
  EXPECT_EQ(rm().RecordedDependencies().at("ob.a.kpak"), std::vector<std::string>{"ma.new.kpak"});
  EXPECT_TRUE(rm().IsCached("ma.new.kpak"));
  rm().StartRoutine(rm().TryLoadBundleAsync(kObject, "b", true));
  engine::Runtime::Instance().RunFrames(5);
  EXPECT_TRUE(rm().IsCached("ob.b.kpak"));
  EXPECT_EQ(rm().RecordedDependencies().at("ob.b.kpak"), std::vector<std::string>{"ma.new.kpak"});
}

TEST_F(ResourceManagerTest, ManifestReloadReadsTheDownloadedOne) {
  InstallManifest({{"ob.a.kpak", {}}});
  resfix::WritePackage(env.persistent, env.ManifestFile(),
                       {resfix::ManifestAsset({{"ob.a.kpak", {"ma.new.kpak"}}, {"ma.new.kpak", {}}})});
  rm().SetPersistenAsset(env.ManifestFile());
  // Marking the file as downloaded isn't enough to replace a manifest already read; only true
  // makes LoadPalfomBase read it again.
  rm().LoadPalfomBase(false);  // cached: still the installed manifest
  resfix::WritePackage(env.streaming, "ob.a.kpak", {resfix::TemplateAsset("A")});
  resfix::WritePackage(env.streaming, "ma.new.kpak", {resfix::TextAsset("n", "n")});
  rm().LoadPalfomBase(true);
  rm().LoadBundle(kObject, "a", true);
  // Only the downloaded manifest lists this dependency, so finding it cached proves the reload
  // took effect.
  EXPECT_TRUE(rm().IsCached("ma.new.kpak"));
}

TEST_F(ResourceManagerTest, StartUpLoadsBaseScriptAndBasePackages) {
  // The manifest is written but not read, because InitBase has to do that itself.
  InstallManifest({{"in.kpak", {}}}, false);
  for (const char* name : {"in.kpak", "in.jit.kpak"})
    resfix::WritePackage(env.streaming, name, {resfix::TextAsset("Main.lua.bytes", "x")});
  for (const char* name : {"sd.shader.kpak", "sd.effect.kpak", "ba.myfont.kpak"})
    resfix::WritePackage(env.streaming, name, {resfix::TextAsset("x", "x")});
  // Has to be on before InitBase, which otherwise leaves the script packages alone.
  VelHelper::AppSettings::LuaBundleMode = true;
  rm().InitBase();
  EXPECT_TRUE(rm().HasManifest());
  auto& loader = engine::lua::FileLoader::Instance();
  EXPECT_NE(loader.FindBundle("in.kpak"), nullptr);
  EXPECT_NE(loader.FindBundle("in.jit.kpak"), nullptr);
  EXPECT_EQ(loader.BundleCount(), 2u);  // the other nine do not exist here
  // Every base name has an entry, including those whose file is absent, because failed loads are
  // cached too. The loader only receives the two that opened.
  for (const char* name : ResourceManager::kBaseLuaPackages) EXPECT_TRUE(rm().IsCached(name)) << name;
  // Opens the shader, effect and font packages and creates the "Pools" object, none of which the
  // test asks for by hand.
  rm().MyInitialize();
  for (const char* name : {"sd.shader.kpak", "sd.effect.kpak", "ba.myfont.kpak"})
    EXPECT_TRUE(rm().CachedBundle(name)->HasBundle()) << name;
  EXPECT_NE(engine::SceneObject::Find("Pools"), nullptr);
}

TEST_F(ResourceManagerTest, ScriptPackagesAreOffWithoutPackageMode) {
  InstallManifest({{"in.kpak", {}}}, false);
  resfix::WritePackage(env.streaming, "in.kpak", {resfix::TextAsset("Main.lua.bytes", "x")});
  rm().InitBase();
  EXPECT_EQ(engine::lua::FileLoader::Instance().BundleCount(), 0u);
  // The package isn't even requested, otherwise the cache would hold an entry for it.
  EXPECT_FALSE(rm().IsCached("in.kpak"));
}

TEST_F(ResourceManagerTest, AllReadyNeedsThePackageAndEveryDependency) {
  // None of these packages is written to disk, so the answers come from the manifest and the fake
  // state alone.
  InstallManifest({{"ob.a.kpak", {"ma.x.kpak", "te.y.kpak"}}});
  auto state = env.InstallFakeState();
  EXPECT_TRUE(rm().AssetsIsAllReady("ob.a.kpak"));
  state->missing = {"te.y.kpak"};
  EXPECT_FALSE(rm().AssetsIsAllReady("ob.a.kpak"));
  EXPECT_FALSE(rm().UIAssetsIsAllReady("ob.a.kpak"));
  state->missing = {"ob.a.kpak"};
  EXPECT_FALSE(rm().AssetsIsAllReady("ob.a.kpak"));
  // A missing package that ob.a.kpak doesn't depend on has no effect on the answer.
  state->missing = {"ma.other.kpak"};
  EXPECT_TRUE(rm().AssetsIsAllReady("ob.a.kpak"));
}

TEST_F(ResourceManagerTest, TypedBlockingLoaders) {
  resfix::WritePackage(env.streaming, "ob.boss01.kpak", {resfix::TemplateAsset("Boss01")});
  resfix::WritePackage(env.streaming, "eq.sword.kpak", {{"sword", "data", R"({"parts": 2})"}});
  engine::SceneObject* o = rm().InstantiateObject("Boss01");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->name, "Boss01");
  // A package that can't be loaded gives null here instead of an exception.
  EXPECT_EQ(rm().InstantiateObject("Nope"), nullptr);
  auto equip = rm().LoadEquip("sword");
  ASSERT_TRUE(equip);
  EXPECT_EQ(equip->json()["parts"], 2);
  EXPECT_EQ(rm().LoadTexture("none"), nullptr);
  // The failed texture load left its entry under the full file name, te. prefix included.
  EXPECT_TRUE(rm().IsCached("te.none.kpak"));
}

}  // namespace
