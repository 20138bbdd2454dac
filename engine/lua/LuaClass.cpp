#include "engine/lua/LuaClass.h"

#include <initializer_list>
#include <map>
#include <typeindex>
#include <unordered_map>

namespace engine::lua {
namespace {

char kFnBoxKey;
char kEqKey;

std::map<std::string, const ClassInfo*, std::less<>>& ClassNames() {
  static std::map<std::string, const ClassInfo*, std::less<>> names;
  return names;
}

int FnBoxGc(lua_State* L) {
  auto* box = static_cast<detail::FnBoxBase*>(lua_touserdata(L, 1));
  if (box && box->destroy) {
    box->destroy(box);
    box->destroy = nullptr;
  }
  return 0;
}

int ObjGc(lua_State* L) {
  auto* box = static_cast<ObjectBox*>(lua_touserdata(L, 1));
  if (box && box->destroy) {
    auto d = box->destroy;
    box->destroy = nullptr;
    d(box);
  }
  return 0;
}

int ObjEq(lua_State* L) {
  ObjectBox* a = detail::ToBox(L, 1);
  ObjectBox* b = detail::ToBox(L, 2);
  lua_pushboolean(L, a && b && a->Target() == b->Target());
  return 1;
}

int ObjToString(lua_State* L) {
  ObjectBox* box = detail::ToBox(L, 1);
  if (!box) {
    lua_pushstring(L, "object");
  } else if (void* t = box->Target()) {
    lua_pushfstring(L, "%s: %p", box->cls->name.c_str(), t);
  } else {
    lua_pushfstring(L, "%s: destroyed", box->cls->name.c_str());
  }
  return 1;
}

// Instance lookup with properties: upvalues (class table, getters).
int InstanceIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_gettable(L, lua_upvalueindex(1));
  if (!lua_isnil(L, -1)) return 1;
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  lua_gettable(L, lua_upvalueindex(2));
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
  }
  lua_pushnil(L);
  return 1;
}

const char* KeyText(lua_State* L, int idx) {
  return lua_type(L, idx) == LUA_TSTRING || lua_type(L, idx) == LUA_TNUMBER ? lua_tostring(L, idx) : "?";
}

// True when the class (or a base) has `key` in one of its parts ("__cls", "__get", "__sget").
bool HasMember(lua_State* L, const ClassInfo* info, int keyIdx, std::initializer_list<const char*> parts) {
  keyIdx = detail::AbsIndex(L, keyIdx);
  for (const ClassInfo* c = info; c; c = c->base) {
    detail::PushClassMetatable(L, c);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      continue;
    }
    for (const char* part : parts) {
      lua_getfield(L, -1, part);
      lua_pushvalue(L, keyIdx);
      lua_rawget(L, -2);
      bool found = !lua_isnil(L, -1);
      lua_pop(L, 2);
      if (found) {
        lua_pop(L, 1);
        return true;
      }
    }
    lua_pop(L, 1);
  }
  return false;
}

// The error of an assignment without a setter (upvalue 2: the class info): the name is
// read-only when one of `parts` of the class or a base has it, else unknown.
int RefuseAssignment(lua_State* L, std::initializer_list<const char*> parts, const char* unknown) {
  auto* info = static_cast<const ClassInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
  const bool known = HasMember(L, info, 2, parts);
  return luaL_error(L, "cannot set '%s' of %s (%s)", KeyText(L, 2), info->fullName.c_str(),
                    known ? "read-only" : unknown);
}

// Instance assignment: upvalue 1 the setters, upvalue 2 the class info.
int InstanceNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_gettable(L, lua_upvalueindex(1));
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    lua_call(L, 2, 0);
    return 0;
  }
  return RefuseAssignment(L, {"__get", "__cls"}, "no such property");
}

// Class table lookup: upvalues (static getters, base class table or nil).
int StaticIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_isfunction(L, -1)) {
    lua_call(L, 0, 1);
    return 1;
  }
  lua_pop(L, 1);
  if (lua_istable(L, lua_upvalueindex(2))) {
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(2));
    return 1;
  }
  lua_pushnil(L);
  return 1;
}

// Assignment through the class table the scripts see: upvalue 1 the static setters, upvalue 2
// the class info. Writable statics write; read-only statics, constants, functions and unknown
// names raise, as instance assignments do.
int StaticNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_gettable(L, lua_upvalueindex(1));
  if (lua_isfunction(L, -1)) {
    lua_pushvalue(L, 3);
    lua_call(L, 1, 0);
    return 0;
  }
  return RefuseAssignment(L, {"__sget", "__cls"}, "no such static member");
}

// Assignment to a locked table without setters (enums): upvalue 1 the members, upvalue 2 the
// full name, upvalue 3 the kind ("enum").
int LockedNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  const bool known = !lua_isnil(L, -1);
  return luaL_error(L, "cannot set '%s' of %s %s (%s)", KeyText(L, 2), lua_tostring(L, lua_upvalueindex(3)),
                    lua_tostring(L, lua_upvalueindex(2)), known ? "read-only" : "no such member");
}

// `pairs` of a locked table: the entries of its members (upvalue 1).
int LockedPairs(lua_State* L) {
  lua_getglobal(L, "next");
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_pushnil(L);
  return 3;
}

// The member table behind a locked table at `idx` (or the table itself), on top of the stack.
void PushMembersOf(lua_State* L, int idx) {
  idx = detail::AbsIndex(L, idx);
  if (lua_getmetatable(L, idx)) {
    lua_getfield(L, -1, "__members");
    lua_remove(L, -2);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
  }
  lua_pushvalue(L, idx);
}

const char* PartKey(const char* part) {
  std::string_view p(part);
  if (p == "cls") return "__cls";
  if (p == "get") return "__get";
  if (p == "set") return "__set";
  if (p == "sget") return "__sget";
  return "__sset";
}

// Gives `table` (at idx) a metatable whose __index is `baseIdx`.
void ChainTo(lua_State* L, int idx, int baseIdx) {
  idx = detail::AbsIndex(L, idx);
  baseIdx = detail::AbsIndex(L, baseIdx);
  lua_newtable(L);
  lua_pushvalue(L, baseIdx);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, idx);
}

std::unordered_map<std::type_index, const ClassInfo*>& DynamicClasses() {
  static std::unordered_map<std::type_index, const ClassInfo*> map;
  return map;
}

}  // namespace

const ClassInfo* DynamicClassOf(const std::type_info& type) {
  auto& m = DynamicClasses();
  if (m.empty()) return nullptr;
  auto it = m.find(std::type_index(type));
  return it == m.end() ? nullptr : it->second;
}

void SetDynamicClass(const std::type_info& type, const ClassInfo* info) {
  DynamicClasses()[std::type_index(type)] = info;
}

const ClassInfo* FindClass(std::string_view fullName) {
  auto it = ClassNames().find(fullName);
  return it == ClassNames().end() ? nullptr : it->second;
}

void PushClassTable(lua_State* L, const ClassInfo* info) {
  detail::PushClassMetatable(L, info);
  if (lua_isnil(L, -1)) return;
  lua_getfield(L, -1, "__proxy");
  lua_remove(L, -2);
}

std::optional<FnKind> BoundFunctionKind(lua_State* L, int idx) {
  lua_CFunction f = lua_iscfunction(L, idx) ? lua_tocfunction(L, idx) : nullptr;
  if (f != detail::CallOne && f != detail::CallOverloads) return std::nullopt;
  if (!lua_getupvalue(L, idx, 1)) return std::nullopt;
  if (f == detail::CallOverloads) {
    lua_rawgeti(L, -1, 1);
    lua_remove(L, -2);
  }
  auto* box = static_cast<detail::FnBoxBase*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (!box) return std::nullopt;
  return box->kind;
}

namespace detail {

void PushFnBoxMetatable(lua_State* L) {
  lua_pushlightuserdata(L, &kFnBoxKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_isnil(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushcfunction(L, FnBoxGc);
  lua_setfield(L, -2, "__gc");
  lua_pushlightuserdata(L, &kFnBoxKey);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

namespace {

// Properties run under the index metamethod (a C function), so the script line is one level up.
int WhereLevel(const FnBoxBase* box) {
  switch (box->kind) {
    case FnKind::Getter:
    case FnKind::Setter:
    case FnKind::StaticGetter:
    case FnKind::StaticSetter:
      return 2;
    default:
      return 1;
  }
}

// "bad argument #2 to 'Add' (number expected, got string)"; for properties "cannot read 'x' of
// T (...)" and "cannot set 'x' of T (...)", since the scripts wrote no call there.
void PushBadArgument(lua_State* L, const FnBoxBase* box, const BadArgument& e) {
  const std::string& full = box->name;
  const size_t dot = full.rfind('.');
  const std::string member = dot == std::string::npos ? full : full.substr(dot + 1);
  const std::string owner = dot == std::string::npos ? std::string() : full.substr(0, dot);
  luaL_where(L, WhereLevel(box));
  switch (box->kind) {
    case FnKind::Getter:
    case FnKind::StaticGetter:
      lua_pushfstring(L, "cannot read '%s' of %s (%s)", member.c_str(), owner.c_str(), e.what());
      break;
    case FnKind::Setter:
    case FnKind::StaticSetter:
      lua_pushfstring(L, "cannot set '%s' of %s (%s)", member.c_str(), owner.c_str(), e.what());
      break;
    default:
      lua_pushfstring(L, "bad argument #%d to '%s' (%s)", e.Position(), member.c_str(), e.what());
      break;
  }
  lua_concat(L, 2);
}

void PushFailure(lua_State* L, const FnBoxBase* box, const std::exception& e) {
  luaL_where(L, WhereLevel(box));
  lua_pushfstring(L, "%s: %s", box->name.c_str(), e.what());
  lua_concat(L, 2);
}

}  // namespace

int CallOne(lua_State* L) {
  auto* box = static_cast<FnBoxBase*>(lua_touserdata(L, lua_upvalueindex(1)));
  try {
    return box->invoke(L, box, 1);
  } catch (const BadArgument& e) {
    PushBadArgument(L, box, e);
  } catch (const std::exception& e) {
    PushFailure(L, box, e);
  }
  return lua_error(L);
}

int CallOverloads(lua_State* L) {
  int n = static_cast<int>(lua_objlen(L, lua_upvalueindex(1)));
  FnBoxBase* chosen = nullptr;
  FnBoxBase* first = nullptr;
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, lua_upvalueindex(1), i);
    auto* box = static_cast<FnBoxBase*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!first) first = box;
    if (box->match(L, box, 1)) {
      chosen = box;
      break;
    }
  }
  if (chosen) {
    try {
      return chosen->invoke(L, chosen, 1);
    } catch (const BadArgument& e) {
      PushBadArgument(L, chosen, e);
    } catch (const std::exception& e) {
      PushFailure(L, chosen, e);
    }
    return lua_error(L);
  }
  // No overload takes these arguments: name them, and what each overload takes.
  int top = lua_gettop(L);
  std::string text = "no overload of " + (first ? first->name : std::string("?")) + " takes (";
  for (int i = 1; i <= top; ++i) {
    if (i > 1) text += ", ";
    text += TypeNameAt(L, i);
  }
  text += "); candidates:";
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, lua_upvalueindex(1), i);
    auto* box = static_cast<FnBoxBase*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    text += i > 1 ? ", " : " ";
    text += box->signature ? box->signature() : std::string("(?)");
  }
  luaL_where(L, 1);
  lua_pushlstring(L, text.data(), text.size());
  lua_concat(L, 2);
  return lua_error(L);
}

void AddOverload(lua_State* L, int tableIdx, const std::string& name, const std::string&) {
  // Stack: ..., box
  int boxIdx = lua_gettop(L);
  lua_pushlstring(L, name.data(), name.size());
  lua_rawget(L, tableIdx);
  lua_CFunction existing = lua_iscfunction(L, -1) ? lua_tocfunction(L, -1) : nullptr;
  if (existing == CallOne) {
    lua_getupvalue(L, -1, 1);  // the earlier box
    lua_createtable(L, 2, 0);
    lua_insert(L, -2);
    lua_rawseti(L, -2, 1);
    lua_pushvalue(L, boxIdx);
    lua_rawseti(L, -2, 2);
    lua_pushcclosure(L, CallOverloads, 1);
  } else if (existing == CallOverloads) {
    lua_getupvalue(L, -1, 1);
    int n = static_cast<int>(lua_objlen(L, -1));
    lua_pushvalue(L, boxIdx);
    lua_rawseti(L, -2, n + 1);
    lua_settop(L, boxIdx - 1);
    return;
  } else {
    lua_pushvalue(L, boxIdx);
    lua_pushcclosure(L, CallOne, 1);
  }
  lua_pushlstring(L, name.data(), name.size());
  lua_insert(L, -2);
  lua_rawset(L, tableIdx);
  lua_settop(L, boxIdx - 1);
}

void PushNamespace(lua_State* L, const std::string& ns) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  size_t start = 0;
  while (start < ns.size()) {
    size_t dot = ns.find('.', start);
    if (dot == std::string::npos) dot = ns.size();
    std::string part = ns.substr(start, dot - start);
    lua_pushlstring(L, part.data(), part.size());
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushlstring(L, part.data(), part.size());
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    PushMembersOf(L, -1);  // a class or an enum holds nested names in its member table
    lua_remove(L, -2);
    lua_remove(L, -2);
    start = dot + 1;
  }
}

void PushLockedTable(lua_State* L, int membersIdx, const std::string& fullName, const char* kind) {
  membersIdx = AbsIndex(L, membersIdx);
  lua_newtable(L);
  lua_createtable(L, 0, 4);
  lua_pushvalue(L, membersIdx);
  lua_setfield(L, -2, "__index");
  lua_pushvalue(L, membersIdx);
  lua_setfield(L, -2, "__members");
  lua_pushvalue(L, membersIdx);
  lua_pushlstring(L, fullName.data(), fullName.size());
  lua_pushstring(L, kind);
  lua_pushcclosure(L, LockedNewIndex, 3);
  lua_setfield(L, -2, "__newindex");
  lua_pushvalue(L, membersIdx);
  lua_pushcclosure(L, LockedPairs, 1);
  lua_setfield(L, -2, "__pairs");
  lua_setmetatable(L, -2);
}

void PushClassPart(lua_State* L, const ClassInfo* info, const char* part) {
  PushClassMetatable(L, info);
  lua_getfield(L, -1, PartKey(part));
  lua_remove(L, -2);
}

void EnableProperties(lua_State* L, const ClassInfo* info) {
  PushClassMetatable(L, info);
  int mt = lua_gettop(L);
  lua_getfield(L, mt, "__index");
  bool already = lua_isfunction(L, -1);
  lua_pop(L, 1);
  if (!already) {
    lua_getfield(L, mt, "__cls");
    lua_getfield(L, mt, "__get");
    lua_pushcclosure(L, InstanceIndex, 2);
    lua_setfield(L, mt, "__index");
  }
  lua_settop(L, mt - 1);
}

void BeginClass(lua_State* L, ClassInfo* info, const std::string& name, const std::string& ns, ClassInfo* base) {
  info->name = name;
  info->fullName = ns.empty() ? name : ns + "." + name;
  info->bound = true;
  ClassNames()[info->fullName] = info;

  int top = lua_gettop(L);
  PushClassMetatable(L, info);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    int mt = lua_gettop(L);
    lua_pushlightuserdata(L, info);
    lua_rawseti(L, mt, 1);
    lua_pushstring(L, info->fullName.c_str());
    lua_setfield(L, mt, "__name");
    lua_pushcfunction(L, ObjGc);
    lua_setfield(L, mt, "__gc");
    // One shared __eq function: Lua compares objects of two classes (a base and a derived
    // handle of the same object) only when their metamethods are the same value.
    lua_pushlightuserdata(L, &kEqKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      lua_pushcfunction(L, ObjEq);
      lua_pushlightuserdata(L, &kEqKey);
      lua_pushvalue(L, -2);
      lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_setfield(L, mt, "__eq");
    lua_pushcfunction(L, ObjToString);
    lua_setfield(L, mt, "__tostring");
    for (const char* part : {"__cls", "__get", "__set", "__sget", "__sset"}) {
      lua_newtable(L);
      lua_setfield(L, mt, part);
    }
    lua_getfield(L, mt, "__cls");
    lua_setfield(L, mt, "__index");
    lua_getfield(L, mt, "__set");
    lua_pushlightuserdata(L, info);
    lua_pushcclosure(L, InstanceNewIndex, 2);
    lua_setfield(L, mt, "__newindex");
    // Member table metatable: static properties, then the base class.
    lua_getfield(L, mt, "__cls");
    lua_newtable(L);
    lua_getfield(L, mt, "__sget");
    lua_pushnil(L);
    lua_pushcclosure(L, StaticIndex, 2);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    // The class table the scripts see: empty, reading through the member table, writing only
    // through the static setters (so functions, constants and read-only statics stay put).
    PushLockedTable(L, -1, info->fullName, "class");
    lua_getmetatable(L, -1);
    lua_getfield(L, mt, "__sset");
    lua_pushlightuserdata(L, info);
    lua_pushcclosure(L, StaticNewIndex, 2);
    lua_setfield(L, -2, "__newindex");
    lua_pop(L, 1);
    lua_setfield(L, mt, "__proxy");
    lua_pop(L, 1);
    lua_pushlightuserdata(L, info);
    lua_pushvalue(L, mt);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  int mt = lua_gettop(L);
  // The class table under its name in the namespace.
  PushNamespace(L, ns);
  lua_pushlstring(L, name.data(), name.size());
  lua_getfield(L, mt, "__proxy");
  lua_rawset(L, -3);
  lua_pop(L, 1);

  if (base) {
    PushClassMetatable(L, base);
    if (lua_isnil(L, -1)) {
      lua_settop(L, top);
      throw std::runtime_error("base class " + base->fullName + " of " + info->fullName + " is not bound yet");
    }
    int bmt = lua_gettop(L);
    for (const char* part : {"__get", "__set", "__sset"}) {
      lua_getfield(L, mt, part);
      lua_getfield(L, bmt, part);
      ChainTo(L, -2, -1);
      lua_pop(L, 2);
    }
    // The class table looks up statics, then the base class table.
    lua_getfield(L, mt, "__cls");
    lua_getmetatable(L, -1);
    lua_getfield(L, mt, "__sget");
    lua_getfield(L, bmt, "__cls");
    lua_pushcclosure(L, StaticIndex, 2);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 2);
    lua_getfield(L, bmt, "__index");
    bool baseHasProperties = lua_isfunction(L, -1);
    lua_pop(L, 1);
    lua_settop(L, top);
    if (baseHasProperties) EnableProperties(L, info);
  }
  lua_settop(L, top);
}

}  // namespace detail
}  // namespace engine::lua
