/*
 * Owns a Lua VM from creation to close and carries calls, script loading and value handles between
 * it and C++. Scripts are read through FileLoader, whether they come from DoFile, dofile, loadfile
 * or require. DoFile and DoString go through PCall, which turns a Lua error into a LuaException
 * with the traceback saved by ErrorHandler. Handles hold registry references plus a shared token,
 * so they can outlive the VM and find it gone. Functions looked up by name are cached as registry
 * references until DoClose, and a Close requested during a call waits until the outermost one
 * leaves.
 */
#include "engine/lua/LuaState.h"

#include <atomic>
#include <cstring>

#include "engine/Log.h"
#include "engine/lua/FileLoader.h"
#include "engine/lua/LuaStartup.h"

namespace engine::lua {
namespace {

// Only the address matters: as a light userdata key it cannot collide with a string or number key
// in the registry.
char kStateKey;  // registry key of the owning LuaState

// A function-local static is built on first use, so a sink can be set during static initialisation
// of another source file.
std::function<void(const std::string&)>& DebugSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

// Error text of any error value.
std::string ErrorText(lua_State* L, int idx) {
  // lua_tolstring turns a number into a string in its stack slot; the explicit length keeps
  // embedded zero bytes.
  if (lua_type(L, idx) == LUA_TSTRING || lua_type(L, idx) == LUA_TNUMBER) {
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return std::string(s, n);
  }
  // luaL_callmeta pushes a result only when the metamethod exists, so the pop belongs inside this
  // branch.
  if (luaL_callmeta(L, idx, "__tostring")) {
    std::string out = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error object)";
    lua_pop(L, 1);
    return out;
  }
  if (lua_isnoneornil(L, idx)) return "nil";
  return std::string("(error object is a ") + luaL_typename(L, idx) + " value)";
}

// Loads a chunk of a script file through the file loader; pushes the function or returns false
// with the error message pushed.
bool LoadScriptChunk(lua_State* L, const std::string& name) {
  std::optional<std::vector<uint8_t>> bytes;
  std::string failure;
  try {
    bytes = FileLoader::Instance().ReadFile(name);
  } catch (const std::exception& e) {  // a package reader failing must not cross the VM
    failure = std::string(": ") + e.what();
  }
  if (!bytes) {
    std::string msg = "cannot open " + name + failure;
    lua_pushlstring(L, msg.data(), msg.size());
    return false;
  }
  // The "@" prefix marks the chunk name as a file name, so Lua's messages read "name:line:"
  // instead of quoting the source.
  std::string chunk = "@" + name;
  const char* data = reinterpret_cast<const char*>(bytes->data());
  size_t size = bytes->size();
  // A UTF-8 byte-order mark is not part of the source.
  if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    data += 3;
    size -= 3;
  }
  // luaL_loadbuffer pushes the function or its message, so both outcomes leave exactly one value,
  // as the failure branch above does.
  return luaL_loadbuffer(L, data, size, chunk.c_str()) == 0;
}

// dofile(name): runs the file through the loader and returns its results.
int LuaDoFile(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  // Drops extra arguments, so that the name is alone at index 1 and the result count below comes
  // out right.
  lua_settop(L, 1);
  bool loaded;
  {
    // No C++ object may be alive across lua_error / lua_call below.
    std::string name(s, n);
    loaded = LoadScriptChunk(L, name);
  }
  if (!loaded) return lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  // Everything above the name is a result: three results make the top 4, and 3 is returned.
  return lua_gettop(L) - 1;
}

// loadfile(name): the chunk as a function, or nil and the message.
int LuaLoadFile(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  std::string name(s, n);
  if (LoadScriptChunk(L, name)) return 1;
  lua_pushnil(L);
  // Moves nil below the message, giving the usual Lua pair of nil, message.
  lua_insert(L, -2);
  return 2;
}

// package.loaders entry: "a.b" is the file "a/b".
int LuaRequireLoader(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  std::string name(s, n);
  for (char& c : name) {
    // Every dot is replaced and no extension is added: "ui.main.view" asks the file loader for
    // "ui/main/view".
    if (c == '.') c = '/';
  }
  if (LoadScriptChunk(L, name)) return 1;
  // Copied before the pop, since Lua may collect the string once it is off the stack.
  std::string msg = lua_tostring(L, -1);
  lua_pop(L, 1);
  // A searcher that returns a string makes require try the next one; the strings are joined into
  // the final error, hence the leading newline and tab.
  std::string note = "\n\tno script file '" + name + "' (" + msg + ")";
  lua_pushlstring(L, note.data(), note.size());
  return 1;
}

std::function<void(const std::string&)>& PrintSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

// print(...): the arguments through tostring, tab-separated, as one log line.
int LuaPrint(lua_State* L) {
  int n = lua_gettop(L);
  // Looked up on each call, so a script that replaces the global tostring also changes what print
  // writes.
  lua_getglobal(L, "tostring");
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, -1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (!lua_isstring(L, -1)) return luaL_error(L, "'tostring' must return a string to 'print'");
    if (i > 1) luaL_addchar(&b, '\t');
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  size_t len = 0;
  const char* text = lua_tolstring(L, -1, &len);
  try {
    std::string line(text, len);
    if (PrintSink()) PrintSink()(line);
    else engine::LogInfo(line);
  } catch (const std::exception&) {
    // A failing log sink loses the line; the script goes on.
  }
  return 0;
}

// IsNull(v) for scripts. Called without an argument, it gives true, because an absent index counts
// as null.
int LuaIsNull(lua_State* L) {
  lua_pushboolean(L, IsNullValue(L, 1) ? 1 : 0);
  return 1;
}

void InstallLoader(lua_State* L) {
  lua_pushcfunction(L, LuaDoFile);
  lua_setglobal(L, "dofile");
  lua_pushcfunction(L, LuaLoadFile);
  lua_setglobal(L, "loadfile");
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  if (lua_istable(L, -1)) {
    // Insert as the second searcher, right after package.preload.
    int n = static_cast<int>(lua_objlen(L, -1));
    // Goes from the end down so no entry is overwritten: with four searchers, 4 moves to 5, 3 to 4
    // and 2 to 3, which frees slot 2.
    for (int i = n; i >= 2; --i) {
      lua_rawgeti(L, -1, i);
      lua_rawseti(L, -2, i + 1);
    }
    lua_pushcfunction(L, LuaRequireLoader);
    lua_rawseti(L, -2, 2);
  }
  lua_pop(L, 2);
}

}  // namespace

// Relaxed order is enough because the flag stands alone and publishes no other data; the sinks are
// not covered by it.
static std::atomic<bool> g_debugLogOn{true};

void SetDebugLog(std::function<void(const std::string&)> sink) { DebugSink() = std::move(sink); }
void SetPrintSink(std::function<void(const std::string&)> sink) { PrintSink() = std::move(sink); }
void ReportBadResult(const char* what) { engine::LogError(std::string("Lua result: ") + what); }
void SetDebugLogEnabled(bool on) { g_debugLogOn.store(on, std::memory_order_relaxed); }
bool DebugLogEnabled() { return g_debugLogOn.load(std::memory_order_relaxed); }

// Does not test the enabled flag. LookupRef tests it first, which also spares building the text
// when logging is off.
void DebugLog(const std::string& line) {
  if (DebugSink()) DebugSink()(line);
  else engine::LogInfo(line);
}

// Names a bound object by its class instead of "userdata". The pointer is borrowed, so copy the
// text to keep it, as TypeMismatch does.
const char* TypeNameAt(lua_State* L, int idx) {
  if (ObjectBox* box = detail::ToBox(L, idx)) return box->cls->name.c_str();
  return luaL_typename(L, idx);
}

// Null here means nil, an absent argument, false, or a bound object whose target is gone. Zero,
// the empty string and userdata without an ObjectBox are not null.
bool IsNullValue(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  if (t == LUA_TNIL || t == LUA_TNONE) return true;
  if (t == LUA_TBOOLEAN) return lua_toboolean(L, idx) == 0;
  if (t == LUA_TUSERDATA) {
    if (ObjectBox* box = detail::ToBox(L, idx)) return box->Target() == nullptr;
  }
  return false;
}

// ---- handles ----------------------------------------------------------------------------------

detail::RefData::~RefData() {
  // The token outlives the LuaState, so a late release can tell whether the VM still exists. After
  // a close there is no registry slot left to free.
  LuaState* state = token ? token->state : nullptr;
  if (state && state->L() && ref != LUA_NOREF) luaL_unref(state->L(), LUA_REGISTRYINDEX, ref);
}

LuaRef::LuaRef(lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return;
  LuaState* s = LuaState::From(L);
  if (!s) throw ArgError("script value from a VM that is not managed by the binding layer");
  // Allocated before luaL_ref, so a failed allocation cannot leave a registry slot without an
  // owner.
  auto data = std::make_shared<detail::RefData>();
  data->token = s->token_;
  // luaL_ref pops what it stores, so a copy is pushed and the caller's slot stays as it was.
  lua_pushvalue(L, idx);
  data->ref = luaL_ref(L, LUA_REGISTRYINDEX);
  data_ = std::move(data);
}

// Turns false as soon as a close is pending, although Push still delivers the value until the VM
// really closes.
bool LuaRef::IsAlive() const {
  LuaState* s = State();
  return s && s->L() && !s->ClosePending();
}

// Leaves exactly one value on the stack, nil when the VM is gone, so callers can pop one without
// checking.
void LuaRef::Push(lua_State* L) const {
  LuaState* s = State();
  if (!s || !s->L()) {
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, data_->ref);
}

// Two handles made separately from one table have different references, so the values are compared
// in Lua, raw and without __eq. Empty handles equal each other; handles of different VMs never
// match.
bool LuaRef::operator==(const LuaRef& o) const {
  if (!data_ || !o.data_) return !data_ && !o.data_;
  if (data_ == o.data_) return true;
  if (State() != o.State() || !State() || !State()->L()) return false;
  lua_State* L = State()->L();
  Push(L);
  o.Push(L);
  bool eq = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return eq;
}

size_t LuaTable::Length() const {
  if (!IsAlive()) return 0;
  lua_State* L = State()->L();
  Push(L);
  size_t n = lua_objlen(L, -1);
  lua_pop(L, 1);
  return n;
}

// A raw lookup of the whole name: dots are not split and __index is not followed. A missing or
// non-function field gives an empty handle.
LuaFunction LuaTable::GetFunction(std::string_view name) const {
  if (!IsAlive()) return {};
  lua_State* L = State()->L();
  int top = lua_gettop(L);
  Push(L);
  lua_pushlstring(L, name.data(), name.size());
  lua_rawget(L, -2);
  LuaFunction f = lua_isfunction(L, -1) ? LuaFunction(L, -1) : LuaFunction();
  lua_settop(L, top);
  return f;
}

// ---- the VM -----------------------------------------------------------------------------------

std::shared_ptr<LuaState> LuaState::Create() {
  std::shared_ptr<LuaState> s(new LuaState());
  // Ids start at 1 and are not reused, so a NamedFunction resolved in an earlier VM can be told
  // apart even if a new one gets the same address.
  static uint64_t nextVmId = 0;
  s->vmId_ = ++nextVmId;  // main thread only, like everything here
  s->token_->state = s.get();
  lua_State* L = luaL_newstate();
  if (!L) throw std::runtime_error("cannot create the Lua VM (out of memory)");
  s->L_ = L;
  luaL_openlibs(L);  // base, package, table, io, os, string, math, debug, bit, jit, ffi
  lua_pushlightuserdata(L, &kStateKey);
  lua_pushlightuserdata(L, s.get());
  lua_rawset(L, LUA_REGISTRYINDEX);
  // The handler carries its LuaState as an upvalue, so it needs no registry lookup while an error
  // is being handled.
  lua_pushlightuserdata(L, s.get());
  lua_pushcclosure(L, &LuaState::ErrorHandler, 1);
  s->handlerRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
  // Must follow luaL_openlibs, which creates the package table and the stock dofile and loadfile
  // replaced here.
  InstallLoader(L);
  lua_pushcfunction(L, LuaIsNull);
  lua_setglobal(L, "IsNull");
  lua_pushcfunction(L, LuaPrint);
  lua_setglobal(L, "print");
  return s;
}

// Works from a coroutine's lua_State too, since all threads of a VM share the registry. A VM not
// made by Create has no entry and gives null.
LuaState* LuaState::From(lua_State* L) {
  lua_pushlightuserdata(L, &kStateKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* s = static_cast<LuaState*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return s;
}

LuaState::~LuaState() {
  closePending_ = false;
  depth_ = 0;
  DoClose();
  // Cleared after DoClose, so that close hooks can still reach the VM through their handles.
  token_->state = nullptr;
}

// Runs at the point of the error, before lua_pcall unwinds, which is the only time the failing
// calls can be traced. Level 1 leaves the handler itself out. The traceback goes into a member
// because a handler returns just one value.
int LuaState::ErrorHandler(lua_State* L) {
  auto* self = static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1)));
  std::string msg = ErrorText(L, 1);
  luaL_traceback(L, L, nullptr, 1);
  self->lastTraceback_ = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  lua_pushlstring(L, msg.data(), msg.size());
  return 1;
}

void LuaState::PushErrorHandler() { lua_rawgeti(L_, LUA_REGISTRYINDEX, handlerRef_); }

void LuaState::PCall(int nargs, int nresults, int restoreTop) {
  // With the function at 5 and two arguments, the top is 7 and fnIdx is 5. The handler goes in at
  // 5 and the function moves to 6; removing the handler afterwards lets the results start at 5.
  int fnIdx = lua_gettop(L_) - nargs;
  PushErrorHandler();
  lua_insert(L_, fnIdx);
  // Lua skips the handler for out-of-memory errors, and a traceback from an earlier failure must
  // not be attached to them.
  lastTraceback_.clear();
  int rc = lua_pcall(L_, nargs, nresults, fnIdx);
  if (rc != 0) RaiseError(restoreTop);
  lua_remove(L_, fnIdx);
}

void LuaState::RaiseError(int restoreTop) {
  // The text is taken before lua_settop discards the error value together with the handler.
  std::string msg = ErrorText(L_, -1);
  std::string tb = std::move(lastTraceback_);
  lua_settop(L_, restoreTop);
  throw LuaException(std::move(msg), std::move(tb));
}

void LuaState::Leave() {
  // If Close comes at depth 2, the first Leave only lowers the depth to 1; the second reaches 0
  // and closes the VM.
  if (--depth_ <= 0) {
    depth_ = 0;
    if (closePending_) DoClose();
  }
}

void LuaState::Start() {
  if (started_ || !L_) return;
  // Set before the script runs, so a nested or later Start does nothing, even after a failure.
  started_ = true;
  DoString(StartupScript(), "=luastartup");
}

void LuaState::DoFile(const std::string& fileName) {
  int top = lua_gettop(L_);
  CallGuard guard(this, top);
  if (!LoadScriptChunk(L_, fileName)) {
    // The chunk never ran, so there is a message but no traceback.
    std::string msg = lua_tostring(L_, -1);
    lua_settop(L_, top);
    throw LuaException(msg, "");
  }
  PCall(0, 0, top);
}

void LuaState::DoString(std::string_view code, const std::string& chunkName) {
  int top = lua_gettop(L_);
  CallGuard guard(this, top);
  if (luaL_loadbuffer(L_, code.data(), code.size(), chunkName.c_str()) != 0) {
    std::string msg = ErrorText(L_, -1);
    lua_settop(L_, top);
    throw LuaException(msg, "");
  }
  PCall(0, 0, top);
}

int LuaState::LookupRef(std::string_view dotted, bool logMiss) {
  // Walk "A.B.C" from the globals; anything but a function at the end is a miss.
  int top = lua_gettop(L_);
  lua_pushvalue(L_, LUA_GLOBALSINDEX);
  size_t start = 0;
  bool ok = true;
  while (true) {
    size_t dot = dotted.find('.', start);
    std::string_view part = dotted.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Tested before indexing, because indexing a plain nil here would raise a Lua error.
    // lua_gettable, not a raw get, is used so that locked class tables can answer through __index.
    if (!lua_istable(L_, -1)) {
      ok = false;
      break;
    }
    lua_pushlstring(L_, part.data(), part.size());
    lua_gettable(L_, -2);
    lua_remove(L_, -2);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (!ok || !lua_isfunction(L_, -1)) {
    lua_settop(L_, top);
    if (logMiss && DebugLogEnabled()) DebugLog("Lua function " + std::string(dotted) + " not exists");
    return LUA_NOREF;
  }
  int ref = luaL_ref(L_, LUA_REGISTRYINDEX);
  lua_settop(L_, top);
  return ref;
}

LuaFunction LuaState::GetFunction(std::string_view name, bool logMiss) {
  if (!L_) return {};
  auto it = dottedCache_.find(name);
  int ref;
  if (it != dottedCache_.end()) {
    ref = it->second;
  } else {
    ref = LookupRef(name, logMiss);
    // Misses are not cached, so a function defined later is found. A hit keeps the same function
    // even if the script reassigns the global.
    if (ref == LUA_NOREF) return {};
    dottedCache_.emplace(std::string(name), ref);
  }
  lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);
  // The handle takes a reference of its own, so releasing it leaves the cached one valid.
  LuaFunction f(L_, -1);
  lua_pop(L_, 1);
  return f;
}

LuaFunction LuaState::GetFunction(std::string_view module, std::string_view func, bool logMiss) {
  if (!L_) return {};
  int top = lua_gettop(L_);
  // CachedRef logs its misses, so a quiet lookup takes the dotted-name cache instead.
  if (!logMiss) {
    std::string dotted = std::string(module) + "." + std::string(func);
    return GetFunction(dotted, false);
  }
  if (!PushCachedFunction(module, func)) return {};
  LuaFunction f(L_, -1);
  lua_settop(L_, top);
  return f;
}

int LuaState::CachedRef(std::string_view module, std::string_view func) {
  auto mit = cache_.find(module);
  if (mit != cache_.end()) {
    auto fit = mit->second.find(func);
    if (fit != mit->second.end()) return fit->second;
  }
  std::string dotted;
  dotted.reserve(module.size() + func.size() + 1);
  dotted.append(module).append(".").append(func);
  int ref = LookupRef(dotted, true);
  if (ref == LUA_NOREF) return LUA_NOREF;
  if (mit == cache_.end()) mit = cache_.emplace(std::string(module), FuncMap()).first;
  mit->second.emplace(std::string(func), ref);
  return ref;
}

// Pushes one value on true and nothing on false.
bool LuaState::PushCachedFunction(std::string_view module, std::string_view func) {
  int ref = CachedRef(module, func);
  if (ref == LUA_NOREF) return false;
  lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);
  return true;
}

bool LuaState::ResolveNamed(NamedFunction& f) {
  // The same cache as the calls by name, so both roads call the same function.
  int ref = CachedRef(f.module_, f.func_);
  if (ref == LUA_NOREF) return false;
  // The reference is only borrowed from the cache, which frees it in DoClose; the VM id stored
  // beside it says where it is valid.
  f.vm_ = vmId_;
  f.ref_ = ref;
  lua_rawgeti(L_, LUA_REGISTRYINDEX, ref);
  return true;
}

// Walks the path like LookupRef but caches nothing, so each call sees the table currently stored
// there. A miss gives an empty handle and no log line.
LuaTable LuaState::GetTable(std::string_view name) {
  if (!L_) return {};
  int top = lua_gettop(L_);
  lua_pushvalue(L_, LUA_GLOBALSINDEX);
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    std::string_view part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!lua_istable(L_, -1)) {
      lua_settop(L_, top);
      return {};
    }
    lua_pushlstring(L_, part.data(), part.size());
    lua_gettable(L_, -2);
    lua_remove(L_, -2);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  LuaTable t = lua_istable(L_, -1) ? LuaTable(L_, -1) : LuaTable();
  lua_settop(L_, top);
  return t;
}

void LuaState::Collect() {
  if (L_) lua_gc(L_, LUA_GCCOLLECT, 0);
}

void LuaState::StepGC(int k) {
  if (L_) lua_gc(L_, LUA_GCSTEP, k);
}

size_t LuaState::MemoryBytes() const {
  if (!L_) return 0;
  // Lua reports whole kilobytes and the remainder separately: 3 and 100 give 3 * 1024 + 100 = 3172
  // bytes.
  return static_cast<size_t>(lua_gc(L_, LUA_GCCOUNT, 0)) * 1024u + static_cast<size_t>(lua_gc(L_, LUA_GCCOUNTB, 0));
}

void LuaState::Close() {
  if (!L_) return;
  if (depth_ > 0) {
    // Closing now would free the stack that the running call still uses, so Leave does it later.
    closePending_ = true;
    return;
  }
  DoClose();
}

void LuaState::DoClose() {
  if (!L_) return;
  // Moved out first, so a hook that registers another one does not change the list being walked.
  // The VM is still open while hooks run.
  auto callbacks = std::move(onClose_);
  onClose_.clear();
  for (auto& fn : callbacks) {
    try {
      fn();
    } catch (const std::exception& e) {
      // One failing hook is logged and the remaining ones still run.
      engine::LogError(std::string("Lua close hook failed: ") + e.what());
    }
  }
  lua_State* L = L_;
  for (auto& [module, funcs] : cache_) {
    for (auto& [name, ref] : funcs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  }
  for (auto& [name, ref] : dottedCache_) luaL_unref(L, LUA_REGISTRYINDEX, ref);
  cache_.clear();
  dottedCache_.clear();
  // Handles released while the VM goes down must not touch it.
  L_ = nullptr;
  closePending_ = false;
  // Goes through the local copy because finalizers run in here, and handles they release must
  // already find L_ null.
  lua_close(L);
}

}  // namespace engine::lua
