/*
 * Checks how DataManager turns packaged tables and atlases into lookups. A test first puts assets
 * into src under a package file, an asset name and a kind, then calls the matching load, and
 * finally queries dm and reads logs. The game's script side is replaced by static hooks on
 * DataManager, which have to be set before the call that consults them. Much of the checking
 * concerns duplicates and misses: which row wins, what a failed lookup returns, and whether it is
 * logged.
 */
#include <gtest/gtest.h>

#include <set>

#include "content/AtlasLoader.h"
#include "data_test_util.h"
#include "engine/Random.h"

using namespace data_test;
using VelGame::SpriteAtlas;
using VelHelper::MyColor;
namespace rec = VelHelper::record;

namespace {

// Gives all sprites of an atlas one shared texture named after it. When two atlases hold a sprite
// of the same name, the texture name tells which of them answered.
std::shared_ptr<SpriteAtlas> MakeAtlas(const std::string& name, const std::vector<std::string>& sprites) {
  auto a = std::make_shared<SpriteAtlas>(name);
  auto tex = std::make_shared<engine::ui::Texture>();
  tex->name = name + "_tex";
  for (const auto& s : sprites) {
    auto sp = std::make_shared<engine::ui::Sprite>();
    sp->name = s;
    sp->texture = tex;
    a->sprites.push_back(sp);
  }
  return a;
}

// The helpers fix the package, asset name and kind under which the loader finds each table.
// Resource ids and loadings share da.common.kpak and come in through LoadAll; the language table
// has its own package and is read by LoadLanguage.
class DataTest : public DataFixture {
 protected:
  void AddCommon(const VelGame::XMLResID& res) { src->AddData("da.common.kpak", "resid", "XMLResID", rec::RecordToText(res)); }
  void AddLoadings(const VelGame::XMLLoadings& l) { src->AddData("da.common.kpak", "loadings", "XMLLoadings", rec::RecordToText(l)); }
  void SetLanguage(const std::vector<XMLIntString>& rows) { src->AddData("da.language.kpak", "lang", "XMLLanguage", LangJson(rows)); }
};

// ---- Resource ids, colours, tags, maps ----------------------------------------------------

TEST_F(DataTest, ResourceIdsKeepTheFirstNameAndMissesAreQuiet) {
  VelGame::XMLResID res;
  // Id 10 occurs twice: the first row must stay and the second must cause exactly one log line.
  // MapSet and TagInfo follow the same rule, while in ColorSet the later row replaces the earlier
  // one.
  res.list = {{10, "fx_fire", ""}, {10, "fx_other", ""}, {11, "snd_hit", ""}};
  res.ColorSet = {{2, "ff0000", ""}, {2, "00ff00", ""}};
  res.MapSet = {{1001, "map_town", ""}, {1001, "map_dup", ""}};
  res.TagInfo = {{5, "vip", "tag_vip"}, {5, "dup", "tag_dup"}};
  AddCommon(res);
  dm->LoadAll();

  EXPECT_EQ(dm->GetResName(10), "fx_fire");
  EXPECT_EQ(logs->Count("resid.xml id重复: 10"), 1u);
  EXPECT_EQ(dm->GetMapName(1001), "map_town");
  EXPECT_EQ(logs->Count("resid.xml 下的 MapSet 中存在重复的ID: 1001"), 1u);
  // A tag lookup returns the third column of the row, not the second, which holds "vip".
  EXPECT_EQ(dm->GetTagInfo(5), "tag_vip");
  EXPECT_EQ(logs->Count("resid.xml 下的 TagInfo 中存在重复的Index: 5"), 1u);
  EXPECT_EQ(MyColor::GetColor("t", 2, false), "<color=#00ff00>t</color>");  // later colour row replaces

  // Starting from an empty log lets the check below prove that these misses write nothing at all.
  logs->Clear();
  EXPECT_EQ(dm->GetResName(0), "");
  EXPECT_EQ(dm->GetResName(999), "");
  EXPECT_EQ(dm->GetSprite(999), nullptr);
  EXPECT_EQ(dm->GetMapName(5), "");
  EXPECT_EQ(dm->GetTagInfo(0), "");
  EXPECT_TRUE(logs->Entries().empty());
  // Unlike index 0, an unknown tag index other than 0 is reported as an error.
  EXPECT_EQ(dm->GetTagInfo(77), "");
  EXPECT_TRUE(logs->Contains("Not find Tag index:77", engine::LogLevel::Error));
  logs->Clear();
  VelHelper::LOG::SetUseError(false);
  // A fresh index is used with errors switched off: the result is the same empty string, but the
  // log line must be gone.
  EXPECT_EQ(dm->GetTagInfo(78), "");
  EXPECT_FALSE(logs->Contains("Not find Tag index:78"));
}

TEST(MyColorTest, ColourIdsWrapTexts) {
  // The colour table is static and this test has no fixture, so it is emptied before and after to
  // keep other tests' colours out and its own from leaking.
  MyColor::MyColors.clear();
  MyColor::Init(3, "aabbcc");
  // Id 1 is not registered, yet it returns the text unchanged, while the unregistered id 4 gives
  // an empty string. With true as last argument the tag takes the short form and is not closed.
  // The "{0}" has to survive as it is, since it is not formatted here.
  EXPECT_EQ(MyColor::GetColor("x{0}", 1, false), "x{0}");
  EXPECT_EQ(MyColor::GetColor("x{0}", 3, true), "<#aabbcc>x{0}");
  EXPECT_EQ(MyColor::GetColor("x", 3, false), "<color=#aabbcc>x</color>");
  EXPECT_EQ(MyColor::GetColor("x", 4, false), "");
  MyColor::MyColors.clear();
}

TEST_F(DataTest, ActionsByIdAndByStateHash) {
  VelGame::XMLActions acts;
  // Each row holds an id, a state name and a wrap mode. Loading also indexes the row by the hash
  // of its name, so that 1200 and the hash of "death" lead to each other.
  acts.actions = {{100, "stand", 2}, {1200, "death", 1}};
  src->AddData("da.common.kpak", "actions", "XMLActions", rec::RecordToText(acts));
  dm->LoadAll();
  int hash = VelGame::AnimatorStateHash("death");
  // Guards the lookups below: if both names had the same hash, finding the right id would prove
  // little.
  EXPECT_NE(hash, VelGame::AnimatorStateHash("stand"));
  EXPECT_EQ(dm->GetActionID(hash), 1200);
  EXPECT_EQ(dm->GetActionHash(1200), hash);
  EXPECT_EQ(dm->GetActionWrapMode(100), 2);
  ASSERT_NE(dm->GetAction(100), nullptr);
  EXPECT_EQ(dm->GetAction(100)->HashName, VelGame::AnimatorStateHash("stand"));

  // Misses give null or 0 together with an error log. A caller cannot tell a missing wrap mode
  // from a stored 0 by the result alone.
  EXPECT_EQ(dm->GetAction(5), nullptr);
  EXPECT_TRUE(logs->Contains("not found this action id:5", engine::LogLevel::Error));
  EXPECT_EQ(dm->GetActionHash(6), 0);
  EXPECT_EQ(dm->GetActionWrapMode(7), 0);
  EXPECT_EQ(dm->GetActionID(12345), 0);
  EXPECT_TRUE(logs->Contains("not found this action hash:12345", engine::LogLevel::Error));

  // A second load meets known ids: the first record stays.
  dm->LoadAll();
  EXPECT_EQ(dm->GetActionWrapMode(100), 2);
}

TEST_F(DataTest, BrokenTablesAreLoggedAndLeftOut) {
  // The JSON is well formed, but a string stands where the integer id belongs, so the whole table
  // is left out and not just this row.
  src->AddData("da.common.kpak", "resid", "XMLResID", R"({"list":[{"ID":"ten"}]})");
  src->AddData("da.common.kpak", "loadings", "XMLLoadings", "{not json");
  src->AddData("da.common.kpak", "actions", "XMLLoadings", R"({"TipsList":[]})");  // wrong kind
  EXPECT_NO_THROW(dm->LoadAll());
  EXPECT_TRUE(logs->Contains("data asset resid (XMLResID)", engine::LogLevel::Error));
  EXPECT_TRUE(logs->Contains("data asset loadings (XMLLoadings)", engine::LogLevel::Error));
  EXPECT_EQ(dm->xmlLoadings, nullptr);
  EXPECT_TRUE(dm->actions.empty());
  EXPECT_TRUE(dm->resIdDic.empty());
}

// ---- Banned words and names -------------------------------------------------------------

TEST_F(DataTest, BannedWordCases) {
  // ReplaceWorldToStar puts three stars for each hit whatever its length, so "abab" gives six.
  // GetNewWordsForBad puts one star per character, counted in characters and not bytes: the two
  // Chinese characters become two stars. It returns an empty string when nothing was found. In the
  // last case "abc" becomes "***c", which the second word then matches whole, while the masked
  // form "**c" does not match it.
  struct Case {
    std::vector<std::string> words;
    std::string text, stars, masked;
    bool contains;
  } cases[] = {
      {{"ab"}, "xaby", "x***y", "x**y", true},
      {{"ab"}, "hello", "hello", "", false},
      {{"ab"}, "abab", "******", "****", true},
      {{"坏蛋"}, "你是坏蛋", "你是***", "你是**", true},
      {{"", "b"}, "abc", "a***c", "a*c", true},             // an empty word is skipped
      {{"*"}, "a*b", "a***b", "a*b", true},                 // replacement moves past itself
      {{"ab", "***c"}, "abc", "***", "**c", true},          // later words see the changed text
  };
  for (const Case& c : cases) {
    dm->badWord = c.words;
    EXPECT_EQ(dm->CheckWords(c.text), c.contains) << c.text;
    EXPECT_EQ(dm->ReplaceWorldToStar(c.text), c.stars) << c.text;
    EXPECT_EQ(dm->GetNewWordsForBad(c.text), c.masked) << c.text;
  }
  // A list holding only the empty word must find nothing; a plain substring search would find it
  // in any text.
  dm->badWord = {""};
  EXPECT_FALSE(dm->CheckWords("anything"));
  EXPECT_EQ(dm->GetNewWordsForBad("anything"), "");
}

TEST_F(DataTest, RandomNamesFromTheNamesPackage) {
  src->AddData("da.names.kpak", "surname", "XMLNames", NamesJson({"Li"}));
  src->AddData("da.names.kpak", "midname", "XMLNames", NamesJson({"Xiao"}));
  src->AddData("da.names.kpak", "name_male", "XMLNames", NamesJson({"Long"}));
  // The misspelt asset name is the one the loader matches, so it must stay the same on both sides.
  src->AddData("da.names.kpak", "name_famale", "XMLNames", NamesJson({"Hua", "Mei"}));
  src->AddData("da.names.kpak", "badwords", "XMLNames", NamesJson({"bad"}));
  src->AddData("da.names.kpak", "other", "XMLNames", NamesJson({"ignored"}));
  EXPECT_EQ(dm->GetRandomName(1), "");
  dm->LoadRandomName();
  // A name is joined from surname, middle name and given name: "Li", "Xiao" and "Long".
  EXPECT_EQ(dm->GetRandomName(1), "LiXiaoLong");
  std::set<std::string> female;
  // If both given names are equally likely, 40 draws miss one of them with a chance of 2^-39, so
  // the comparison with the full set is stable.
  for (int i = 0; i < 40; ++i) female.insert(dm->GetRandomName(2));
  EXPECT_EQ(female, (std::set<std::string>{"LiXiaoHua", "LiXiaoMei"}));
  // For argument 0 the test leaves the given name open and compares only the six letters of
  // "LiXiao".
  EXPECT_EQ(dm->GetRandomName(0).substr(0, 6), "LiXiao");
  EXPECT_EQ(dm->badWord, std::vector<std::string>{"bad"});
  dm->LoadRandomName();  // lists are appended to
  EXPECT_EQ(dm->familyNameList.size(), 2u);
}

// ---- Loading tips and backgrounds ---------------------------------------------------------

TEST_F(DataTest, LoadingTipsAndBackgroundsPerMap) {
  std::set<std::string> bases;
  // With no table loaded the background is picked from three built-in names. The set gathers what
  // was drawn, and only membership is checked, so the test does not depend on the random sequence.
  for (int i = 0; i < 30; ++i) bases.insert(dm->GetLoadingBg());
  for (const auto& b : bases) EXPECT_TRUE(b == "loading_bg01" || b == "loading_bg02" || b == "loading_bg03") << b;
  EXPECT_EQ(dm->GetLoadingTips(), "");

  SetLanguage({{1, "general", ""}, {2, "town tip", ""}, {3, "cave tip", ""}});
  dm->LoadLanguage();
  VelGame::XMLLoadings l;
  // The second value is a language id, so the tip is found in two steps: 1 leads to the text
  // "general". This is why the language table is loaded before tips are asked for.
  l.TipsList = {{0, 1}};
  l.BgList = {{0, "bg_general", ""}};
  VelGame::SpriceTipListItem town;
  town.MapID = 10;
  town.TipsList = {{0, 2}};
  town.BgList = {{0, "bg_town", ""}};
  VelGame::SpriceTipListItem cave;  // empty lists count as no entry
  cave.MapID = 20;
  VelGame::SpriceTipListItem cave2;
  cave2.MapID = 20;
  cave2.TipsList = {{0, 3}};
  // Map 20 has two entries. The first has no lists and is passed over, so the tip comes from the
  // second. Tips and backgrounds are resolved separately: that second entry has no background, so
  // map 20 shows "cave tip" with "bg_general".
  l.SpriceTipList = {town, cave, cave2};
  AddLoadings(l);
  dm->LoadAll();
  ASSERT_TRUE(dm->xmlLoadings);

  int map = 0;
  // Stands in for the script call that reports the current map. It reads map by reference, so the
  // loop below can change the map without setting the hook again.
  DataManager::scriptInt = [&](const std::string& m, const std::string& f) { return m == "MySceneCtrl" && f == "GetMapID" ? map : -1; };
  struct Case {
    int map;
    std::string tip, bg;
  } cases[] = {{0, "general", "bg_general"}, {10, "town tip", "bg_town"}, {20, "cave tip", "bg_general"}, {30, "general", "bg_general"}};
  for (const Case& c : cases) {
    map = c.map;
    EXPECT_EQ(dm->GetLoadingTips(), c.tip) << c.map;
    EXPECT_EQ(dm->GetLoadingBg(), c.bg) << c.map;
  }
  EXPECT_EQ(dm->_GetLoadingTips(), "general");
  EXPECT_EQ(dm->_GetLoadingBg(), "bg_general");
}

// ---- Game-start load: atlases, text sprites, materials ------------------------------------

TEST_F(DataTest, InitRegistersTheScriptsAtlasesAndSpritesComeFromTheFirst) {
  // Both atlases are registered before Init, but only "checkdata" may survive it; "old" has to be
  // gone afterwards.
  dm->TrySetAtalsIsLoad("checkdata", MakeAtlas("checkdata", {"logo", "shared"}));
  dm->TrySetAtalsIsLoad("old", MakeAtlas("old", {"old_icon"}));
  src->Add("at.a.kpak").atlases["a"] = MakeAtlas("a", {"shared", "icon", "only_a"});
  src->Add("at.b.kpak").atlases["b"] = MakeAtlas("b", {"icon", "only_b"});
  auto ts = std::make_shared<VelGame::TextSpriteAsset>();
  ts->name = "emoji";
  src->Add("sp.emoji.kpak").textSprites["emoji"] = ts;
  auto mat = std::make_shared<VelGame::MaterialAsset>();
  mat->name = "glow";
  src->Add("ma.glow.kpak").materials["glow"] = mat;
  std::vector<std::shared_ptr<VelGame::TextSpriteAsset>> fallback;
  DataManager::textSpriteFallbackSink = [&](const auto& list) { fallback = list; };
  // Answers the list queries Init makes. The atlas list has an empty part and an unknown name,
  // which must be skipped without stopping the rest.
  DataManager::scriptText = [](const std::string& m, const std::string& f) -> std::string {
    if (m != "LuaBase") return "";
    if (f == "GetAtlas") return "a,,missing,b";
    if (f == "GetSprites") return "emoji,none";
    if (f == "GetMaterials") return "glow";
    return "";
  };
  dm->Init();

  EXPECT_TRUE(logs->Contains("--------------------开始初始话图集", engine::LogLevel::Error));
  EXPECT_EQ(dm->spriteAtlasInfo.count("old"), 0u);
  EXPECT_EQ(dm->spriteAtlasInfo.count("missing"), 0u);
  ASSERT_EQ(dm->SpriteBundles.size(), 3u);
  EXPECT_EQ(dm->SpriteBundles[0]->name, "checkdata");
  // The search follows the order of SpriteBundles, here checkdata, a, b. "icon" is in a and b and
  // comes from a; "shared" is in checkdata and a and comes from checkdata. Changing the load order
  // therefore changes which picture is shown.
  EXPECT_EQ(dm->GetSpriteByName("icon")->texture->name, "a_tex");
  EXPECT_EQ(dm->GetSpriteByName("shared")->texture->name, "checkdata_tex");
  EXPECT_EQ(dm->GetSpriteByName("only_b")->texture->name, "b_tex");
  EXPECT_EQ(dm->GetSpriteByName("nothing"), nullptr);
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0]->name, "emoji");
  EXPECT_EQ(dm->GetMaterial("glow"), mat);
  EXPECT_EQ(dm->GetMaterial("none"), nullptr);
  ASSERT_TRUE(dm->DynamicObject);
  EXPECT_EQ(dm->DynamicObject->name, "DynamicObject");
  EXPECT_FALSE(dm->LoadOver());
}

TEST_F(DataTest, InitWithoutScriptListsLeavesThingsAlone) {
  bool sinkCalled = false;
  DataManager::textSpriteFallbackSink = [&](const auto&) { sinkCalled = true; };
  DataManager::scriptText = [](const std::string&, const std::string&) { return std::string(); };
  dm->Init();
  // An empty list must not reach the sink, not even as an empty vector, since that would replace
  // the fallbacks already in place.
  EXPECT_FALSE(sinkCalled);
  EXPECT_TRUE(dm->SpriteBundles.empty());
  EXPECT_EQ(dm->GetSpriteByName("x"), nullptr);
}

TEST_F(DataTest, AtlasLoaderAnswersLateBindingRequestsWhileEnabled) {
  src->Add("at.goods1.kpak").atlases["goods1"] = MakeAtlas("goods1", {"gem"});
  // The sentinel separates a callback that delivered null from one that was not called.
  std::shared_ptr<SpriteAtlas> answer = std::make_shared<SpriteAtlas>("sentinel");
  auto ask = [&](const std::string& tag) {
    VelGame::SpriteAtlasRequests::Request(tag, [&](std::shared_ptr<SpriteAtlas> a) { answer = a; });
  };
  auto obj = engine::SceneObject::Create("loader");
  // Adding the component is enough to install the request handler; no frame is run. The callback
  // fires within the request, so answer can be checked at once.
  auto* loader = obj->AddComponent<VelBase::AtlasLoader>();
  ask("goods1");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->name, "goods1");
  // Answering a request also registers the atlas with dm, which makes its sprites available by
  // name.
  EXPECT_EQ(dm->GetSpriteByName("gem")->name, "gem");
  ask("goods1");  // registered once
  EXPECT_EQ(dm->SpriteBundles.size(), 1u);
  ask("nope");
  EXPECT_EQ(answer, nullptr);

  loader->SetEnabled(false);
  // Put back because answer is null already, so the check below would pass without a callback.
  // Even with no handler installed a request has to be answered, with null.
  answer = std::make_shared<SpriteAtlas>("sentinel");
  ask("goods1");
  EXPECT_EQ(answer, nullptr);
  EXPECT_FALSE(VelGame::SpriteAtlasRequests::HasHandler());
}

TEST_F(DataTest, ShadowLightHooksReachTheComponent) {
  struct Shadow : VelGame::ShadowLightControlBase {
    int checks = 0;
    // Starts at -1 so that a call with false, stored as 0, can be told from no call at all.
    int post = -1;
    void CheckShadowShow() override { ++checks; }
    void SetPostProcessingEnable(bool on) override { post = on; }
  };
  dm->CheckShawdowLight();  // no component: nothing
  auto obj = engine::SceneObject::Create("light");
  auto* s = obj->AddComponent<Shadow>();
  // A plain pointer without ownership: the component belongs to obj, which has to stay alive for
  // the calls below.
  dm->shadowLightC = s;
  dm->CheckShawdowLight();
  dm->SetCameraEffectEnable(true);
  EXPECT_EQ(s->checks, 1);
  EXPECT_EQ(s->post, 1);
}

}  // namespace
