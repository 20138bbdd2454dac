// The script interface manifest (tests/interface/manifest.txt, format in README.md) checked
// from Lua on the real client's runtime: every entry exists and is of its kind, writable names
// round-trip, read-only names raise on write, names kept from the scripts are absent; and every
// name the client binds is listed. Pending entries are skipped and reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/lua/Lua.h"
#include "support/ClientFixture.h"

namespace {

// One manifest line. `line` counts from 1 and is used only in failure messages. `kind` can carry a
// "pending:" prefix or an "=value" suffix, and the meaning of `expr` depends on the kind: an
// instance expression for a class, a value to write for a writable member.
struct Entry {
  int line = 0;
  std::string name, kind, expr, note;
};

// Stripping "\r" as well lets a manifest with Windows line ends parse the same way.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  // Without this return, blank text would pass npos to substr, which throws.
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// One entry per line: NAME KIND [EXPRESSION] [# note].
std::vector<Entry> ReadManifest(const std::string& path, std::vector<std::string>& errors) {
  std::vector<Entry> out;
  std::ifstream in(path);
  // An unreadable file gives an empty list, and the test's assertion on the entries then stops it
  // before the client starts.
  if (!in) {
    errors.push_back("cannot read " + path);
    return out;
  }
  std::string text;
  // The counter advances in the loop header, so blank and comment lines are counted too and
  // reported numbers match the file.
  for (int line = 1; std::getline(in, text); ++line) {
    std::string body = text, note;
    // The first '#' always starts the note, even inside quotes, so neither a constant's text nor
    // an expression can contain one; Lua's length operator is therefore not available in
    // expressions.
    if (size_t hash = text.find('#'); hash != std::string::npos) {
      body = text.substr(0, hash);
      note = Trim(text.substr(hash + 1));
    }
    body = Trim(body);
    if (body.empty()) continue;
    std::istringstream words(body);
    Entry e;
    e.line = line;
    e.note = note;
    // Name and kind end at white space, and the rest of the line is the expression. "A.b field-rw
    // 5 # why" gives name "A.b", kind "field-rw", expression "5" and note "why". A value attached
    // to the kind, as in "constant=3", must therefore hold no spaces.
    words >> e.name >> e.kind;
    std::getline(words, e.expr);
    e.expr = Trim(e.expr);
    // The entry is still added below, so its name counts as listed and is not reported a second
    // time as an unlisted binding.
    if (e.kind.empty()) errors.push_back("line " + std::to_string(line) + ": no kind for " + e.name);
    out.push_back(e);
  }
  return out;
}

// ManifestAccess(className, member): "rw" or "ro" for a property the class registers itself, else nil.
int Access(lua_State* L) {
  // luaL_checkstring raises a Lua error if the first argument is not a string. The early returns
  // of 0 push no result, which the checker's `local access = ...` reads as nil.
  const engine::lua::ClassInfo* info = engine::lua::FindClass(luaL_checkstring(L, 1));
  if (!info) return 0;
  engine::lua::detail::PushClassMetatable(L, info);
  if (!lua_istable(L, -1)) return 0;
  // From here the stack grows as metatable, __get, getter. The raw lookup bypasses any __index, so
  // a property found only through a base class is not reported as the class's own.
  lua_getfield(L, -1, "__get");
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  if (lua_isnil(L, -1)) return 0;
  // The metatable is now third from the top, below __get and the getter, hence -3.
  lua_getfield(L, -3, "__set");
  lua_pushvalue(L, 2);
  lua_rawget(L, -2);
  // The top of the stack is the raw __set lookup: nil means that the property has a getter but no
  // setter.
  lua_pushstring(L, lua_isnil(L, -1) ? "ro" : "rw");
  return 1;
}

int KindOf(lua_State* L) {
  // The kind's numeric value indexes `names`, so the table must keep the order and length of the
  // enum. The checker compares these texts literally, for instance "method" and "static". A
  // function that is not a client binding gives nil, which is how ManifestBound leaves out Lua's
  // own library functions.
  auto k = engine::lua::BoundFunctionKind(L, 1);
  static const char* names[] = {"function", "method", "static", "getter", "setter", "static-getter", "static-setter", "meta"};
  if (k) lua_pushstring(L, names[static_cast<int>(*k)]);
  else lua_pushnil(L);
  return 1;
}

// The checks, in Lua. ManifestCheck(name, kind, owner, member, expr) returns nil or the failure;
// `expr` is the class line's instance expression, or a member line's value for the round trip.
// Bound() returns the names the client binds, as "name kind" texts.
const char* kChecker = R"LUA(
local KindOf = ManifestKindOf
local function resolve(path)
  local t = _G
  for part in string.gmatch(path, "[^%.]+") do
    if type(t) ~= "table" and type(t) ~= "userdata" then return nil end
    t = t[part]
    if t == nil then return nil end
  end
  return t
end

local instances = {}
local function instanceOf(owner, expr)
  local cached = instances[owner]
  if cached then return cached[1], cached[2] end
  local obj, err
  if expr == "-" then
    instances[owner] = { nil, nil }
    return nil, nil
  elseif expr and expr ~= "" then
    local f, e = loadstring("return " .. expr, "=instance of " .. owner)
    if not f then err = e else
      local ok, v = pcall(f)
      if ok then obj = v else err = tostring(v) end
    end
  else
    -- By default Class.New(), or for a component a new object's AddComponent of its short name.
    local cls = resolve(owner)
    local short = string.match(owner, "([^%.]+)$")
    if type(cls) == "table" and type(cls.New) == "function" then
      local ok, v = pcall(cls.New)
      if ok then obj = v else err = "New(): " .. tostring(v) end
    else
      local ok, v = pcall(function() return GameObject.New("manifest"):AddComponent(short) end)
      if ok and v ~= nil then obj = v else err = "no instance: give the class line an expression" end
    end
  end
  if obj == nil and not err then err = "the instance expression gave nil" end
  instances[owner] = { obj, err }
  return obj, err
end

local function changed(v)
  local t = type(v)
  if t == "number" then
    if v == math.floor(v) and math.abs(v) < 1048576 then return v + 1, true end
    return (v == 1) and 2 or 1, true
  elseif t == "boolean" then return not v, true
  elseif t == "string" then return v .. "x", true end
  return v, false
end
local function same(a, b)
  if type(a) == "number" and type(b) == "number" then return math.abs(a - b) <= 1e-6 * math.max(1, math.abs(b)) end
  return a == b
end

local function roundTrip(target, member, expr)
  local old = target[member]
  if type(old) == "function" then return "reads a function, not a value" end
  local new, differs = changed(old)
  if expr and expr ~= "" then
    local f, e = loadstring("return " .. expr, "=value of " .. member)
    if not f then return e end
    new = f()
    differs = not same(new, old)
  end
  local ok, err = pcall(function() target[member] = new end)
  if not ok then return "write failed: " .. tostring(err) end
  local back = target[member]
  local t = type(new)
  local plain = t == "number" or t == "string" or t == "boolean"
  -- A written object comes back as the field's own value (a copy or a reference to it).
  if differs and ((plain and not same(back, new)) or (not plain and type(back) ~= t)) then
    pcall(function() target[member] = old end)
    return "wrote " .. tostring(new) .. ", read back " .. tostring(back)
  end
  if old == nil then return nil end  -- a record field may refuse nil: nothing to restore
  ok, err = pcall(function() target[member] = old end)
  if not ok then return "writing the old value back failed: " .. tostring(err) end
  if differs and plain and not same(target[member], old) then return "the old value did not come back" end
  return nil
end

local function refusesWrite(target, member)
  local old = target[member]
  if type(old) == "function" and member ~= "GetName" then return "reads a function, not a value" end
  local ok = pcall(function() target[member] = old end)
  if ok then return "a write did not raise" end
  local t = type(old)
  if (t == "number" or t == "string" or t == "boolean") and not same(target[member], old) then
    return "a refused write changed the value"
  end
  return nil
end

-- nil when `f` is a bound function of that kind, else why not.
local function kindIs(f, want, where)
  if type(f) ~= "function" then return "no function on the " .. where end
  local k = KindOf(f)
  if k ~= want then return "is a " .. tostring(k) .. ", not a " .. want end
  return nil
end

local function locked(t)
  return not pcall(function() t.__manifest_probe = 1 end) and rawget(t, "__manifest_probe") == nil
end

function ManifestCheck(name, kind, owner, member, expr)
  if kind == "class" then
    local t = resolve(name)
    if type(t) ~= "table" then return "no class table" end
    if not locked(t) then return "the class table accepts unknown names" end
    if expr ~= "" then
      local _, err = instanceOf(name, expr)
      if err then return err end
    end
    return nil
  elseif kind == "enum" then
    local t = resolve(name)
    if type(t) ~= "table" or type(t.GetName) ~= "function" then return "no enum table" end
    if not locked(t) then return "the enum table accepts new names" end
    return nil
  elseif kind == "function" then
    if type(resolve(name)) ~= "function" then return "no function" end
    return nil
  elseif kind == "not-exposed" then
    if owner == "" then
      if resolve(name) ~= nil then return "visible to the scripts" end
      return nil
    end
    local cls = resolve(owner)
    if type(cls) ~= "table" then return "its class " .. owner .. " is not bound" end
    if cls[member] ~= nil then return "visible on the class table" end
    local inst = instanceOf(owner, nil)
    if inst ~= nil and inst[member] ~= nil then return "visible on an instance" end
    return nil
  end
  if owner == "" then return "no class or enum entry above it" end
  local cls = resolve(owner)
  if type(cls) ~= "table" then return "its class " .. owner .. " is not bound" end
  local value = string.match(kind, "^[%w-]+=(.*)$")
  if string.find(kind, "^enum%-value=") then
    if cls[member] ~= tonumber(value) then return "is " .. tostring(cls[member]) end
    return refusesWrite(cls, member)
  elseif string.find(kind, "^constant=") then
    local want
    if value == "true" then want = true elseif value == "false" then want = false
    elseif string.sub(value, 1, 1) == '"' then want = string.sub(value, 2, -2)
    else want = tonumber(value) end
    if not same(cls[member], want) then return "is " .. tostring(cls[member]) end
    return refusesWrite(cls, member)
  elseif kind == "static" then
    return kindIs(cls[member], "static", "class table")
  elseif kind == "static-field-rw" then
    if cls[member] == nil and not pcall(function() cls[member] = cls[member] end) then return "no static value" end
    return roundTrip(cls, member, expr)
  elseif kind == "static-ro" then
    return refusesWrite(cls, member)
  end
  local inst, err = instanceOf(owner, nil)
  if err then return err end
  if inst == nil then
    -- No instance without content ("-"): the member is checked as registered on the class.
    if kind == "method" then return kindIs(cls[member], "method", "class table") end
    local access = ManifestAccess(owner, member)
    if access == nil then return "no such property" end
    if (kind == "field-rw" or kind == "property-rw") ~= (access == "rw") then return "is " .. access end
    return nil
  end
  if kind == "method" then
    return kindIs(inst[member], "method", "instance")
  elseif kind == "field-rw" or kind == "property-rw" then
    return roundTrip(inst, member, expr)
  elseif kind == "field-ro" or kind == "property-ro" then
    return refusesWrite(inst, member)
  end
  return "unknown kind " .. kind
end

function ManifestInstance(owner, expr) instanceOf(owner, expr) end

-- The names the client binds: classes and their own members, enums and their values, functions.
function ManifestBound()
  local out = {}
  local function add(name, kind) out[#out + 1] = name .. " " .. kind end
  for k, mt in next, debug.getregistry() do
    if type(k) == "userdata" and type(mt) == "table" and rawget(mt, "__cls") and rawget(mt, "__name") then
      local name = rawget(mt, "__name")
      add(name, "class")
      for n, v in next, rawget(mt, "__cls") do
        if type(n) == "string" and type(v) ~= "table" then add(name .. "." .. n, "member") end
      end
      for _, part in ipairs({ "__get", "__sget" }) do
        for n in next, rawget(mt, part) do if type(n) == "string" then add(name .. "." .. n, "member") end end
      end
    end
  end
  local seen = {}
  local function walk(prefix, t, depth)
    if depth > 5 or seen[t] then return end
    seen[t] = true
    for k, v in pairs(t) do
      if type(k) == "string" then
        local full = prefix .. k
        local mt = type(v) == "table" and getmetatable(v)
        if mt and rawget(mt, "__members") and type(v.GetName) == "function" then
          add(full, "enum")
          for n in pairs(v) do if n ~= "GetName" then add(full .. "." .. n, "member") end end
        elseif type(v) == "table" and k ~= "_G" and k ~= "package" and k ~= "loaded" then
          walk(full .. ".", v, depth + 1)
        elseif type(v) == "function" and KindOf(v) == "function" then
          add(full, "function")
        end
      end
    end
  end
  walk("", _G, 0)
  return out
end
)LUA";

class ManifestTest : public test_support::ClientTest {};

// Failures are gathered in one list and judged by a single expectation at the end, so one run
// shows every mismatch. The assertions before that cover only what the checks cannot do without:
// the source directory, a non-empty manifest and a running client.
TEST_F(ManifestTest, EveryEntryIsVisibleAsItsKindAndEveryBoundNameIsListed) {
  const char* src = std::getenv("CLIENT_SOURCE_DIR");
  ASSERT_NE(src, nullptr) << "CLIENT_SOURCE_DIR is not set";
  std::vector<std::string> failures;
  std::vector<Entry> entries = ReadManifest(std::string(src) + "/tests/interface/manifest.txt", failures);
  ASSERT_FALSE(entries.empty());
  ASSERT_NE(StartClient(), nullptr);
  // Both helpers are registered before the checker is run. The chunk copies ManifestKindOf into a
  // local as it loads, so a later registration would leave that local nil.
  lua_register(L, "ManifestKindOf", KindOf);
  lua_register(L, "ManifestAccess", Access);
  // The leading "=" makes Lua use the rest of the chunk name as it stands in error messages.
  Run(kChecker, "=manifest");

  // Owners: the longest class or enum entry a member's name starts with.
  std::set<std::string> owners, listed;
  std::map<std::string, std::string> instanceExpr;
  for (const Entry& e : entries) {
    // "pending:" is 8 characters long, so "pending:class" becomes "class". A pending class or enum
    // still counts as an owner, which lets members below it find the right prefix.
    std::string kind = e.kind.rfind("pending:", 0) == 0 ? e.kind.substr(8) : e.kind;
    if (kind == "class" || kind == "enum") owners.insert(e.name);
    if (kind == "class" && !e.expr.empty()) instanceExpr[e.name] = e.expr;
    // insert().second is false for a name already in the set. Pending and not-exposed entries are
    // put in the set too, so a binding with such a name is not reported as unlisted.
    if (!listed.insert(e.name).second) failures.push_back("line " + std::to_string(e.line) + ": " + e.name + " listed twice");
  }
  // instanceOf caches the first result for each owner, including a failure, and member checks call
  // it without an expression. Running the class expressions first stops a member from caching a
  // default-made instance instead, whatever the order of the manifest lines. An error dropped here
  // is returned from the cache when the class line itself is checked. The expression "-" caches
  // "no instance, no error", which sends members to the registration check.
  for (const auto& [owner, expr] : instanceExpr) {
    engine::lua::LuaFunction f = lua->GetFunction("ManifestInstance", false);
    f.Call(owner, expr);
  }
  std::vector<std::string> pending;
  for (const Entry& e : entries) {
    if (e.kind.rfind("pending:", 0) == 0) {
      pending.push_back(e.name + "  " + e.kind.substr(8));
      continue;
    }
    // The missing reason is a failure of its own, and the entry still goes through the visibility
    // check below.
    if (e.kind == "not-exposed" && e.note.empty()) {
      failures.push_back("line " + std::to_string(e.line) + ": " + e.name + " not-exposed without a reason");
    }
    std::string owner, member;
    // Classes, enums and functions are resolved by their full name, so their owner and member stay
    // empty.
    if (e.kind != "class" && e.kind != "enum" && e.kind != "function") {
      // The search moves left from the last dot, so the longest listed prefix wins: "A.B.c" tries
      // "A.B" first, then "A". If neither is listed, both strings stay empty. The checker then
      // reports a missing owner, except for a not-exposed entry, which it looks up as a global
      // path. The dot > 0 condition keeps dot - 1 from wrapping round.
      for (size_t dot = e.name.rfind('.'); dot != std::string::npos && dot > 0; dot = e.name.rfind('.', dot - 1)) {
        if (owners.count(e.name.substr(0, dot))) {
          owner = e.name.substr(0, dot);
          member = e.name.substr(dot + 1);
          break;
        }
        if (dot == 0) break;
      }
    }
    engine::lua::LuaFunction check = lua->GetFunction("ManifestCheck", false);
    std::string why;
    try {
      // ManifestCheck returns nil when the entry passes, and this arrives as an empty string; any
      // other text is the reason for the failure.
      why = check.Invoke<std::string>(e.name, e.kind, owner, member, e.expr);
    } catch (const engine::lua::LuaException& ex) {
      // A getter or constructor that raises outside the checker's own pcalls becomes a failure of
      // this entry alone, and the loop goes on to the next one.
      why = "check raised: " + ex.Message();
    }
    if (!why.empty()) failures.push_back("line " + std::to_string(e.line) + ": " + e.name + " (" + e.kind + "): " + why);
  }

  // Every bound name is listed (test helpers excepted).
  engine::lua::LuaFunction bound = lua->GetFunction("ManifestBound", false);
  // ManifestBound collects from two places: the class metatables in the Lua registry, and a walk
  // through the global tables for enums and bound functions. The walk goes a limited number of
  // levels deep and remembers visited tables, so cycles end.
  std::vector<std::string> names = bound.Invoke<std::vector<std::string>>();
  // A set, so a name found twice with the same kind is reported once, and the report comes out
  // sorted.
  std::set<std::string> unlisted;
  for (const std::string& n : names) {
    // Each text is "name kind", so "A.b member" is looked up as "A.b". The kind serves only the
    // message: a listed name passes here whatever kind the manifest gives it.
    std::string name = n.substr(0, n.find(' '));
    // The checker's own globals, including the two C++ helpers, all start with "Manifest" and
    // would otherwise be reported as client bindings.
    if (name.rfind("Manifest", 0) == 0 || name == "TraceLine") continue;
    if (!listed.count(name)) unlisted.insert(n);
  }
  for (const std::string& n : unlisted) failures.push_back("bound but not listed: " + n);

  // Pending entries are printed but never fail the test.
  if (!pending.empty()) {
    std::cout << "[ pending  ] " << pending.size() << " entries wait for their bindings:\n";
    for (const std::string& p : pending) std::cout << "             " << p << "\n";
  }
  // The count also goes into gtest's report output as a property of this test.
  RecordProperty("pending", static_cast<int>(pending.size()));
  std::ostringstream all;
  for (const std::string& f : failures) all << "\n  " << f;
  EXPECT_TRUE(failures.empty()) << failures.size() << " manifest failures:" << all.str();
}

}  // namespace
