// Records of the game data tables (string table, names and banned words, resource ids, actions,
// loading tips and backgrounds). Each table asset is one record decoded by the data-record codec.
#pragma once
#include <string>
#include <vector>

#include "content/DataRecord.h"

namespace VelGame {

struct XMLIntString {
  int ID = 0;
  std::string Str;
  std::string OrgStr;
  template <class V> void Fields(V& v) { v("ID", ID); v("Str", Str); v("OrgStr", OrgStr); }
};

struct XMLIntStrStr {
  int ID = 0;
  std::string Str1;
  std::string Str2;
  template <class V> void Fields(V& v) { v("ID", ID); v("Str1", Str1); v("Str2", Str2); }
};

// String-table asset.
struct XMLLanguage {
  std::vector<XMLIntString> list;
  template <class V> void Fields(V& v) { v("list", list); }
};

struct DataLocalization {
  // Spelling kept: the data tables use this key.
  std::vector<std::string> asstes;
  template <class V> void Fields(V& v) { v("asstes", asstes); }
};

// Name and banned-word lists (only Str is read).
struct XMLNames {
  std::vector<XMLIntString> list;
  template <class V> void Fields(V& v) { v("list", list); }
};

struct TagInfos {
  int Index = 0;
  std::string TagName;
  std::string TagIcon;
  template <class V> void Fields(V& v) { v("Index", Index); v("TagName", TagName); v("TagIcon", TagIcon); }
};

struct XMLResID {
  std::vector<XMLIntString> list;
  std::vector<XMLIntString> ColorSet;
  std::vector<XMLIntString> MapSet;
  std::vector<TagInfos> TagInfo;
  template <class V> void Fields(V& v) { v("list", list); v("ColorSet", ColorSet); v("MapSet", MapSet); v("TagInfo", TagInfo); }
};

struct MyAction {
  int ID = 0;
  std::string Name;
  int MyWrapMode = 0;
  template <class V> void Fields(V& v) { v("ID", ID); v("Name", Name); v("MyWrapMode", MyWrapMode); }
};

struct XMLActions {
  std::vector<MyAction> actions;
  template <class V> void Fields(V& v) { v("actions", actions); }
};

struct MyActionInfo {
  int ID = 0;
  int HashName = 0;
  int MyWrapMode = 0;
  MyActionInfo() = default;
  MyActionInfo(int id, int hash, int wrapMode) : ID(id), HashName(hash), MyWrapMode(wrapMode) {}
};

struct TipsItem {
  int index = 0;
  int strid = 0;
  template <class V> void Fields(V& v) { v("index", index); v("strid", strid); }
};

// Spelling kept: the system's own name for it.
struct SpriceTipListItem {
  int MapID = 0;
  std::vector<TipsItem> TipsList;
  std::vector<XMLIntString> BgList;
  template <class V> void Fields(V& v) { v("MapID", MapID); v("TipsList", TipsList); v("BgList", BgList); }
};

struct XMLLoadings {
  std::vector<TipsItem> TipsList;
  std::vector<XMLIntString> BgList;
  // Spelling kept: the data tables use this key.
  std::vector<SpriceTipListItem> SpriceTipList;
  template <class V> void Fields(V& v) { v("TipsList", TipsList); v("BgList", BgList); v("SpriceTipList", SpriceTipList); }
};

// The animator's state-name hash (engine::anim::Animator::StringToHash).
int AnimatorStateHash(const std::string& name);

}  // namespace VelGame
