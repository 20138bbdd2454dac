/*
 * Checks how texts, sprites and textures follow the chosen language. Rows go from in-memory
 * packages into the data manager's active table, which lookups and the label components read.
 * AppLocalization decides which package variant a name resolves to, so the language has to be set
 * before a reload is asked for. Reloading is tested both as a single call and as a routine spread
 * over frames, which also swaps atlases, random names and the labels already on screen. The
 * captured log is part of the expected result, since failed lookups and repeated ids write lines
 * there.
 */
#include <gtest/gtest.h>

#include "content/LocalizationComponents.h"
#include "data_test_util.h"
#include "engine/Template.h"
#include "engine/ui/UiComponents.h"

using namespace data_test;
using VelGame::AppLocalization;
using VelGame::LocalizitionImage;
using VelGame::LocalizitionRawImage;
using VelGame::MyTranslateText;
using VelGame::SpriteAtlas;
using VelHelper::AssetType;
using VelHelper::Helper;

namespace {

class LocalizationTest : public DataFixture {
 protected:
  void SetUp() override {
    DataFixture::SetUp();
    // The manager asks this function for the mode, so a test can flip showIds between two lookups
    // without reloading anything.
    DataManager::showIdsSource = [this] { return showIds; };
  }
  void Base(const std::string& pkg, const std::vector<XMLIntString>& rows) { src->AddData(pkg, "base", "XMLLanguage", LangJson(rows)); }
  // Takes the asset name as well, so that one package can hold several row sets and tests can
  // check the order between them.
  void Full(const std::string& pkg, const std::string& asset, const std::vector<XMLIntString>& rows) {
    src->AddData(pkg, asset, "XMLLanguage", LangJson(rows));
  }
  void Fill(const std::vector<XMLIntString>& rows) {
    Full("da.language.kpak", "lang", rows);
    dm->LoadLanguage();
  }
  // Both languages' packages: cn under the plain names, en under the "_en." variants.
  void TwoLanguages() {
    AppLocalization::InitLocal();
    for (const char* n : {"_en.da.language.kpak", "_en.da.languagebase.kpak", "_en.da.names.kpak", "_en.at.goods1.kpak"})
      AppLocalization::SetLocal(n);
    Base("da.languagebase.kpak", {{1, "确定", ""}});
    Base("_en.da.languagebase.kpak", {{1, "OK", ""}});
    // Id 1 also exists in the Chinese base package, so this "dup" row must lose to it. The English
    // full package has no id 1 at all, which shows whether a reload brought in base rows.
    Full("da.language.kpak", "a", {{1, "dup", ""}, {2, "取消", "orig2"}});
    Full("da.language.kpak", "b", {{3, "你好", ""}});
    Full("_en.da.language.kpak", "a", {{2, "Cancel", "orig2en"}});
    Full("_en.da.language.kpak", "b", {{3, "Hello", ""}});
    src->AddData("da.names.kpak", "surname", "XMLNames", NamesJson({"王"}));
    src->AddData("_en.da.names.kpak", "surname", "XMLNames", NamesJson({"Smith"}));
  }
  bool showIds = false;
};

// ---- Lookups ------------------------------------------------------------------------------

TEST_F(LocalizationTest, IdZeroIsEmptyWithoutALineAlsoInShowIdsMode) {
  Fill({{5, "five", ""}});
  EXPECT_EQ(dm->GetString(0), "");
  showIds = true;
  EXPECT_EQ(dm->GetString(0), "");
  EXPECT_TRUE(logs->Entries().empty());
  EXPECT_EQ(dm->GetString(5), "5");
  // With arguments, id 0 is treated like other ids in this mode and shown as a number; only the
  // form without arguments keeps it empty.
  EXPECT_EQ(dm->GetString(0, "whatever"), "0");
  // Id 404 has no row, yet the mode returns the number instead of the empty text a failed lookup
  // gives.
  EXPECT_EQ(dm->GetString(404, "x"), "404");
  showIds = false;
  EXPECT_EQ(dm->GetString(5), "five");
}

TEST_F(LocalizationTest, MissingIdsLogEveryLookup) {
  EXPECT_EQ(dm->GetString(7), "");
  EXPECT_EQ(dm->GetString(7, "a"), "");
  // Both forms of the lookup write the line, and a repeated miss is not suppressed, hence two.
  EXPECT_EQ(logs->Count("Can't Find This LanguageInfo by ID:7"), 2u);
  EXPECT_EQ(Helper::GetStringText(7), "");  // the helper library reads the same table
  Fill({{7, "seven", ""}});
  EXPECT_EQ(Helper::GetStringText(7), "seven");
}

TEST_F(LocalizationTest, FormattedLookupSplitsAtTheFullWidthComma) {
  // Doubled braces are escapes: in the third row the outer pairs become single braces around the
  // argument, so "v" gives "{v}".
  Fill({{1, "{0}-{1}", ""}, {2, "[{0}]", ""}, {3, "{{{0}}}", ""}});
  // The bytes EF BC 8C are the full-width comma in UTF-8. The literals are split before "b"
  // because a hex escape would otherwise take that letter as another digit.
  struct Case {
    int id;
    std::string args, expected;
  } cases[] = {
      {1, "a\xEF\xBC\x8C" "b", "a-b"},
      {1, "\xEF\xBC\x8C" "b", "-b"},          // empty pieces are kept
      {2, "x,y", "[x,y]"},                    // the ASCII comma does not separate
      {3, "v", "{v}"},
  };
  for (const Case& c : cases) EXPECT_EQ(dm->GetString(c.id, c.args), c.expected) << c.args;
  EXPECT_TRUE(logs->Entries().empty());
  // A placeholder without an argument leaves the raw text and logs.
  EXPECT_EQ(dm->GetString(1, "a,b"), "{0}-{1}");
  // The ASCII comma leaves "a,b" as one piece, so {0} has an argument and {1} has none; the text
  // is not filled in halfway.
  EXPECT_FALSE(logs->Entries().empty());
}

TEST_F(LocalizationTest, StringListByIdRange) {
  Fill({{1, "a", ""}, {3, "c", ""}, {9, "i", ""}});
  // A range whose start lies above its end is empty, not swapped.
  EXPECT_TRUE(dm->GetStringListByID(5, 3).empty());
  // Both ends are included and the gap at 2 is skipped.
  EXPECT_EQ(dm->GetStringListByID(1, 3), (std::vector<int>{1, 3}));
  // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
  // Stepping through this range id by id would take over four billion steps and overflow at the
  // upper end.
  EXPECT_EQ(dm->GetStringListByID(-2147483647 - 1, 2147483647), (std::vector<int>{1, 3, 9}));
  EXPECT_EQ(dm->GetStringListByID(3, 3), (std::vector<int>{3}));
}

TEST_F(LocalizationTest, OrderRulesFirstRowWinsAndBaseBeatsFull) {
  Base("da.languagebase.kpak", {{1, "base one", "never"}, {1, "base dup", ""}});
  dm->LoadLanguageBase();
  EXPECT_EQ(dm->GetString(1), "base one");
  EXPECT_EQ(logs->Count("语言包ID重复 id:1"), 1u);
  EXPECT_EQ(dm->GetOrgString(1), "");  // base rows carry no untranslated texts

  Full("da.language.kpak", "a", {{1, "full one", "org1"}, {2, "full two", "org2"}});
  Full("da.language.kpak", "b", {{2, "later two", ""}, {3, "three", ""}});
  dm->LoadLanguage();
  // The full package adds to the table the base rows are already in, and an id that is present
  // keeps its text.
  EXPECT_EQ(dm->GetString(1), "base one");
  EXPECT_EQ(dm->GetString(2), "full two");
  EXPECT_EQ(dm->GetString(3), "three");
  EXPECT_EQ(dm->GetOrgString(2), "org2");
  // The rejected row loses its untranslated text too, so org1 does not appear.
  EXPECT_EQ(dm->GetOrgString(1), "");
  // The count runs over both loads: one line for the repeated base row and one for "full one". Id
  // 2 collides once, between the two assets of the full package.
  EXPECT_EQ(logs->Count("语言包ID重复 id:1"), 2u);
  EXPECT_EQ(logs->Count("语言包ID重复 id:2"), 1u);

  // Neither a null table nor one without rows may bring the loader down.
  dm->SetLan(nullptr);
  VelGame::XMLLanguage empty;
  dm->SetLan(&empty);
}

TEST_F(LocalizationTest, MissingBaseTableLeavesTheActiveTableEmpty) {
  dm->LoadLanguageBase();
  // The table pointer is valid even though nothing was loaded, so callers can look things up
  // without a null check.
  EXPECT_TRUE(dm->LanguageData->empty());
  EXPECT_EQ(dm->GetString(1), "");
}

// ---- Variants -----------------------------------------------------------------------------

TEST_F(LocalizationTest, VariantRegistryNamesPackagesPerLanguage) {
  AppLocalization::InitLocal();
  // The name splits at its first dot: "en" becomes the language, and "at.goods1.kpak" the plain
  // name it is registered under.
  AppLocalization::SetLocal("_en.at.goods1.kpak");
  AppLocalization::SetLocal("_jp");  // no '.': not registered
  EXPECT_EQ(AppLocalization::local_assets.count("jp"), 0u);
  AppLocalization::Localization = "en";
  EXPECT_EQ(Helper::GetAssetName(AssetType::Atlas, "goods1"), "_en.at.goods1.kpak");
  // No English variant of ui_2 is registered, so the plain package name is used.
  EXPECT_EQ(Helper::GetAssetName(AssetType::Atlas, "ui_2"), "at.ui_2.kpak");
  EXPECT_EQ(AppLocalization::GetLocalizationName("at.goods1.kpak"), "en");
  AppLocalization::Localization = "cn";
  EXPECT_EQ(Helper::GetAssetName(AssetType::Atlas, "goods1"), "at.goods1.kpak");
  // An empty result means that the current language has no variant of this package.
  EXPECT_EQ(AppLocalization::GetLocalizationName("at.goods1.kpak"), "");
}

TEST_F(LocalizationTest, BaseTableFollowsTheLanguageVariant) {
  TwoLanguages();
  AppLocalization::Localization = "en";
  dm->LoadLanguageBase();
  EXPECT_EQ(dm->GetString(1), "OK");
  EXPECT_EQ(src->Loads("_en.da.languagebase.kpak"), 1);
  AppLocalization::Localization = "cn";
  dm->LoadLanguageBase();
  // The second load has to start from an empty table; otherwise the rule that the first row wins
  // would keep "OK".
  EXPECT_EQ(dm->GetString(1), "确定");
}

TEST_F(LocalizationTest, SynchronousSwitchAndBackLoadsNothingTheSecondTime) {
  TwoLanguages();
  AppLocalization::Localization = "en";
  dm->ReLoadLanguage();
  EXPECT_EQ(dm->GetString(2), "Cancel");
  EXPECT_EQ(dm->GetString(1), "");  // this path adds no base rows
  EXPECT_EQ(dm->GetOrgString(2), "orig2en");
  AppLocalization::Localization = "cn";
  dm->ReLoadLanguage();
  EXPECT_EQ(dm->GetString(2), "取消");
  // Each package was read once, on the first visit to its language. The finished table is kept per
  // language, and later switches take it from there.
  EXPECT_EQ(src->Loads("_en.da.language.kpak"), 1);
  EXPECT_EQ(src->Loads("da.language.kpak"), 1);

  // Ends on English, so the text of id 3 below shows which table is active after the last switch.
  for (const char* lang : {"en", "cn", "en"}) {
    AppLocalization::Localization = lang;
    dm->ReLoadLanguage();
  }
  EXPECT_EQ(dm->GetString(3), "Hello");
  EXPECT_EQ(src->Loads("_en.da.language.kpak"), 1);
  EXPECT_EQ(src->Loads("da.language.kpak"), 1);
  // The last real load was the Chinese one, and it replaced "orig2en". Taking a stored table makes
  // it active but does not touch the untranslated texts, so they can belong to another language
  // than the active table.
  EXPECT_EQ(dm->GetOrgString(2), "orig2");  // stored tables leave the untranslated texts alone
}

// ---- The frame-stepped switch -------------------------------------------------------------

class SwitchTest : public LocalizationTest {
 protected:
  void SetUp() override {
    LocalizationTest::SetUp();
    TwoLanguages();
    // Async loads no longer finish inside the call, so a switch really is spread over frames and
    // can be observed or interrupted halfway.
    src->asyncImmediate = false;
    for (const char* n : {"goods1", "ui_2", "chenghao"}) {
      auto a = std::make_shared<SpriteAtlas>(n);
      auto sp = std::make_shared<engine::ui::Sprite>();
      sp->name = std::string("icon_") + n;
      sp->texture = std::make_shared<engine::ui::Texture>();
      sp->texture->name = std::string("cn_") + n;
      a->sprites.push_back(sp);
      src->Add(std::string("at.") + n + ".kpak").atlases[n] = a;
      dm->TrySetAtalsIsLoad(n, a);
    }
    // Only goods1 has an English variant. Its sprite has the same name as the Chinese one, so the
    // texture name is what tells the two apart.
    auto en = std::make_shared<SpriteAtlas>("goods1");
    auto sp = std::make_shared<engine::ui::Sprite>();
    sp->name = "icon_goods1";
    sp->texture = std::make_shared<engine::ui::Texture>();
    sp->texture->name = "en_goods1";
    en->sprites.push_back(sp);
    src->Add("_en.at.goods1.kpak").atlases["goods1"] = en;
    // Base rows go in before the full package, because the earlier row wins and id 1 must come
    // from the base.
    dm->LoadLanguageBase();
    dm->LoadLanguage();
    dm->LoadRandomName();

    ui = engine::SceneObject::Create("UISystem");
    auto label = engine::SceneObject::Create("label", ui);
    label->AddComponent<engine::ui::Text>();
    text = label->AddComponent<MyTranslateText>();
    text->LocalLanguageID = 2;
    // The object is active, so the component woke before it had its id; this call fills the label
    // now.
    text->ResetLab();
    auto neg = engine::SceneObject::Create("neg", ui);
    negLabel = neg->AddComponent<engine::ui::Text>();
    neg->AddComponent<MyTranslateText>()->LocalLanguageID = -5;
    // Set after the component exists, so a later refresh that wrote to a label with a negative id
    // would show.
    negLabel->SetText("untouched");
    auto img = engine::SceneObject::Create("img", ui);
    img->AddComponent<engine::ui::Image>();
    auto* li = img->AddComponent<LocalizitionImage>();
    li->imageName = "icon_goods1";
    li->Refresh();
    image = img->GetComponent<engine::ui::Image>();
  }
  void Switch(const std::string& lang) {
    // The language comes first, because the reload resolves package names from it.
    AppLocalization::Localization = lang;
    dm->ReLoadLanguageAnsync();
  }
  void RunUntilDone(int limit = 60) {
    // Stops early once the switch is done; the limit keeps a stuck one from running forever.
    for (int i = 0; i < limit && dm->IsLanguageSwitchRunning(); ++i) engine::Runtime::Instance().Frame();
    // A fatal assertion here leaves only this helper. The test goes on with its own checks after
    // the failure is recorded.
    ASSERT_FALSE(dm->IsLanguageSwitchRunning());
  }
  engine::Ref<engine::SceneObject> ui;
  MyTranslateText* text = nullptr;
  engine::ui::Text* negLabel = nullptr;
  engine::ui::Image* image = nullptr;
};

TEST_F(SwitchTest, SwitchStepsThroughTablesAtlasesNamesAndLabels) {
  auto* label = text->GetComponent<engine::ui::Text>();
  EXPECT_EQ(label->text(), "取消");
  EXPECT_EQ(image->sprite->texture->name, "cn_goods1");
  // Holds on to the old table, to prove that the switch makes a new one instead of clearing this
  // one in place.
  auto cnTable = dm->LanguageData;

  Switch("en");
  EXPECT_TRUE(dm->LanguageData->empty());       // a fresh table at once
  EXPECT_EQ(cnTable->at(2), "取消");            // the old one is untouched
  engine::Runtime::Instance().Frame();
  EXPECT_EQ(dm->GetString(1), "OK");            // base rows first
  // The full package is still loading after one frame, so its ids are missing while the base ids
  // already work.
  EXPECT_EQ(dm->GetString(3), "");
  RunUntilDone();

  EXPECT_EQ(dm->GetString(1), "OK");
  EXPECT_EQ(dm->GetString(2), "Cancel");
  EXPECT_EQ(dm->GetString(3), "Hello");
  // The stored entry and the active table are the same object, not a copy.
  EXPECT_EQ(dm->LanguageLocal.at("en"), dm->LanguageData);
  EXPECT_EQ(dm->familyNameList, std::vector<std::string>{"Smith"});
  // The English goods1 atlas takes the place of the Chinese one; adding it beside the old one
  // would give four.
  EXPECT_EQ(dm->SpriteBundles.size(), 3u);
  EXPECT_EQ(dm->GetSpriteByName("icon_goods1")->texture->name, "en_goods1");
  EXPECT_EQ(label->text(), "Cancel");
  EXPECT_EQ(negLabel->text(), "untouched");
  EXPECT_EQ(image->sprite->texture->name, "en_goods1");
}

TEST_F(SwitchTest, SwitchAndBackReusesTheStoredTableWithoutAnAsyncLoad) {
  Switch("en");
  RunUntilDone();
  Switch("cn");
  RunUntilDone();
  EXPECT_EQ(dm->GetString(2), "取消");
  EXPECT_EQ(text->GetComponent<engine::ui::Text>()->text(), "取消");
  EXPECT_EQ(src->asyncLoads["_en.da.language.kpak"], 1);
  // Taken before the last switch so that its loads can be measured as a difference, whatever the
  // earlier switches added.
  int enLoads = src->Loads("_en.da.language.kpak");
  Switch("en");
  RunUntilDone();
  EXPECT_EQ(src->asyncLoads["_en.da.language.kpak"], 1);
  EXPECT_EQ(dm->GetString(3), "Hello");
  EXPECT_EQ(src->Loads("_en.da.language.kpak"), enLoads + 1);  // loaded at once from the package
}

TEST_F(SwitchTest, ASecondSwitchReplacesTheFirstCleanly) {
  // Two frames are enough to begin the English switch but not to finish it, which leaves a
  // half-filled table behind when the second switch arrives.
  Switch("en");
  engine::Runtime::Instance().Frame();
  engine::Runtime::Instance().Frame();
  Switch("cn");
  RunUntilDone();
  // A table is stored under its language only when its switch completes. A half-filled one kept
  // here would be reused later as if it were whole.
  EXPECT_EQ(dm->LanguageLocal.count("en"), 0u);  // the unfinished table was dropped
  EXPECT_EQ(dm->GetString(1), "确定");
  EXPECT_EQ(dm->GetString(2), "取消");
  EXPECT_EQ(dm->familyNameList, std::vector<std::string>{"王"});
  EXPECT_EQ(dm->SpriteBundles.size(), 3u);
  EXPECT_EQ(dm->GetSpriteByName("icon_goods1")->texture->name, "cn_goods1");
  EXPECT_EQ(text->GetComponent<engine::ui::Text>()->text(), "取消");
}

// ---- Components ---------------------------------------------------------------------------

TEST_F(LocalizationTest, TranslateTextAtWakeWithFormatsAndShowIds) {
  Fill({{4, "HP {0}/{1}", ""}, {6, "plain", ""}});
  // Covers a plain text, a filled format, an empty format (the text stays as it is), the mode that
  // shows ids, which ignores the format and gives "4", and id 0, which leaves the label's own text
  // alone.
  struct Case {
    int id;
    bool useFormat;
    std::string format, expected;
    bool show;
  } cases[] = {
      {6, false, "", "plain", false},
      {4, true, "3\xEF\xBC\x8C" "9", "HP 3/9", false},
      {6, true, "", "plain", false},
      {4, true, "1", "4", true},
      {0, false, "", "keep", false},
  };
  for (const Case& c : cases) {
    showIds = c.show;
    auto obj = engine::SceneObject::Create("t");
    // Kept inactive while the fields are set, because waking is what fills the label; on an active
    // object the id would arrive too late.
    obj->SetActive(false);
    auto* label = obj->AddComponent<engine::ui::Text>();
    label->SetText("keep");
    auto* t = obj->AddComponent<MyTranslateText>();
    t->LocalLanguageID = c.id;
    t->UseFormat = c.useFormat;
    t->FormatStr = c.format;
    obj->SetActive(true);  // wakes
    EXPECT_EQ(label->text(), c.expected) << c.id << " " << c.format;
  }
  // A negative id is looked up at wake (and logs).
  logs->Clear();
  auto obj = engine::SceneObject::Create("n");
  obj->SetActive(false);
  obj->AddComponent<engine::ui::Text>();
  obj->AddComponent<MyTranslateText>()->LocalLanguageID = -5;
  obj->SetActive(true);
  EXPECT_TRUE(logs->Contains("Can't Find This LanguageInfo by ID:-5"));
}

TEST_F(LocalizationTest, ImagesAndRawImagesByName) {
  auto atlas = std::make_shared<SpriteAtlas>("icons");
  auto sp = std::make_shared<engine::ui::Sprite>();
  sp->name = "star";
  sp->texture = std::make_shared<engine::ui::Texture>();
  sp->texture->name = "icons_tex";
  atlas->sprites.push_back(sp);
  // Registers the atlas as loaded, so the sprite search can find "star" without a package.
  dm->TrySetAtalsIsLoad("icons", atlas);
  auto tex = std::make_shared<engine::ui::Texture>();
  tex->name = "banner";
  src->Add("te.banner.kpak").textures["banner"] = tex;

  auto obj = engine::SceneObject::Create("i");
  auto* img = obj->AddComponent<engine::ui::Image>();
  auto* li = obj->AddComponent<LocalizitionImage>();
  li->imageName = "star";
  li->Refresh();
  EXPECT_EQ(img->sprite, sp);
  li->imageName = "none";
  li->Refresh();
  // A name that is not found clears the image, so the old sprite does not stay on screen. The raw
  // image below behaves differently and keeps its texture.
  EXPECT_EQ(img->sprite, nullptr);
  EXPECT_TRUE(logs->Contains("没有找到图片:none", engine::LogLevel::Error));

  auto robj = engine::SceneObject::Create("r");
  auto* raw = robj->AddComponent<engine::ui::RawImage>();
  auto* lr = robj->AddComponent<LocalizitionRawImage>();
  lr->rawImageName = "banner";
  // Drops the line about "none", so the next check on an empty log speaks for the texture lookup
  // alone.
  logs->Clear();
  lr->Refresh();
  EXPECT_EQ(raw->texture, tex);
  EXPECT_TRUE(logs->Entries().empty());
  lr->rawImageName = "star";  // only a sprite: its atlas texture, and the line all the same
  lr->Refresh();
  EXPECT_EQ(raw->texture, sp->texture);
  EXPECT_TRUE(logs->Contains("没有找到Texture资源:star", engine::LogLevel::Error));
  lr->rawImageName = "nothing";
  lr->Refresh();
  EXPECT_EQ(raw->texture, sp->texture);  // left as it is
}

TEST_F(LocalizationTest, TemplatesCarryTheLocalisationComponents) {
  Fill({{8, "Start {0}", ""}});
  // Both registrations must precede the parse and the instantiation, since the template names its
  // components by type.
  engine::ui::RegisterUiComponents();
  VelGame::RegisterLocalizationComponents();
  std::string err;
  auto t = engine::Template::Parse(R"({"name":"panel","components":[
      {"type":"Text"},
      {"type":"MyTranslateText","fields":{"LocalLanguageID":8,"FormatStr":"now","UseFormat":true}}]})",
                                   "panel", &err);
  ASSERT_TRUE(t) << err;
  auto obj = t->Instantiate();
  ASSERT_TRUE(obj);
  // No refresh was called, so the fields from the template must have been set before the component
  // woke and filled the label.
  EXPECT_EQ(obj->GetComponent<engine::ui::Text>()->text(), "Start now");
  auto copy = engine::Instantiate(obj.Get());
  // Copying a live object carries the component's fields along, not just the text already shown.
  EXPECT_EQ(copy->GetComponent<MyTranslateText>()->FormatStr, "now");
}

}  // namespace
