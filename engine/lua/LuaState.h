// The Lua VM of the process and the handles native code keeps on script values.
//
// LuaState owns one lua_State (LuaJIT with its standard libraries, jit, ffi and bit). Calls into
// the scripts are protected: a script error comes back as LuaException (message + traceback)
// after the stack has been put back. Handles (LuaFunction, LuaTable) keep a script value alive
// in the registry and notice when their VM has been closed: calling through a dead or null
// handle does nothing and yields the default result. Everything here is main-thread only.
#pragma once
#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/lua/LuaError.h"
#include "engine/lua/LuaStack.h"

namespace engine::lua {

class LuaState;
class LuaFunction;

// Sink of the binding layer's debug lines (the miss notice "Lua function {0} not exists").
// The default writes to the engine log as info; the script manager routes it through its log
// switch. An empty function restores the default.
void SetDebugLog(std::function<void(const std::string&)> sink);
// The debug-log switch (on by default); while off the notices are not even built.
void SetDebugLogEnabled(bool on);
bool DebugLogEnabled();
void DebugLog(const std::string& line);
// Where the scripts' print() goes (default: the engine log as info; empty restores it).
void SetPrintSink(std::function<void(const std::string&)> sink);
// Error line for a script result that does not convert to the native type.
void ReportBadResult(const char* what);

namespace detail {
// Shared between a LuaState and its handles; `state` is cleared when the LuaState goes away,
// so handles never keep the VM alive and never touch it afterwards.
struct StateToken {
  LuaState* state = nullptr;
};
struct RefData {
  std::shared_ptr<StateToken> token;
  int ref = LUA_NOREF;
  ~RefData();
};
}  // namespace detail

// A kept reference to a script value (function or table). Null when empty.
class LuaRef {
 public:
  LuaRef() = default;
  // Takes the value at `idx` of the VM that owns `L`; nil gives a null handle.
  LuaRef(lua_State* L, int idx);
  bool IsNull() const { return !data_; }
  explicit operator bool() const { return data_ != nullptr; }
  // True when not null and its VM is still open.
  bool IsAlive() const;
  // Pushes the value (nil when null or the VM is closed). `L` must be a thread of the same VM.
  void Push(lua_State* L) const;
  LuaState* State() const { return data_ ? data_->token->state : nullptr; }
  // Releases the reference now (also done when the last copy goes).
  void Dispose() { data_.reset(); }
  bool operator==(const LuaRef& o) const;

 protected:
  std::shared_ptr<detail::RefData> data_;
};

class LuaFunction : public LuaRef {
 public:
  using LuaRef::LuaRef;
  // Calls with the arguments in order; a null handle or a closed VM means no call.
  template <class... A>
  void Call(A&&... args) const;
  // Calls and converts the first result; default of R when no call is made.
  template <class R, class... A>
  R Invoke(A&&... args) const;
};

class LuaTable : public LuaRef {
 public:
  using LuaRef::LuaRef;
  template <class R, class K>
  R Get(const K& key) const;
  template <class K, class V>
  void Set(const K& key, V&& value) const;
  size_t Length() const;
  // The function stored under `name` (null when it is not a function).
  LuaFunction GetFunction(std::string_view name) const;
};

template <>
struct Stack<LuaFunction> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, const LuaFunction& f) { f.Push(L); }
  static LuaFunction Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TNIL || t == LUA_TNONE) return {};
    if (t != LUA_TFUNCTION) throw TypeMismatch("function", L, idx);
    return LuaFunction(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return lua_isfunction(L, idx) || lua_isnil(L, idx); }
};

template <>
struct Stack<LuaTable> {
  static constexpr bool kValue = true;
  static void Push(lua_State* L, const LuaTable& t) { t.Push(L); }
  static LuaTable Get(lua_State* L, int idx) {
    int t = lua_type(L, idx);
    if (t == LUA_TNIL || t == LUA_TNONE) return {};
    if (t != LUA_TTABLE) throw TypeMismatch("table", L, idx);
    return LuaTable(L, idx);
  }
  static bool Is(lua_State* L, int idx) { return lua_istable(L, idx) || lua_isnil(L, idx); }
};

// A native callback made from a script function (null handle: a callback that does nothing
// and returns R's default). Script errors come out of the callback as LuaException.
template <class R, class... A>
std::function<R(A...)> MakeDelegate(LuaFunction f) {
  return [f = std::move(f)](A... args) -> R {
    if constexpr (std::is_void_v<R>) f.Call(std::forward<A>(args)...);
    else return f.template Invoke<R>(std::forward<A>(args)...);
  };
}

// Bound functions may take std::function parameters: the script passes a function (or nil).
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  static constexpr bool kValue = true;
  static std::function<R(A...)> Get(lua_State* L, int idx) {
    LuaFunction f = Stack<LuaFunction>::Get(L, idx);
    if (!f) return {};
    return MakeDelegate<R, A...>(std::move(f));
  }
  static bool Is(lua_State* L, int idx) { return Stack<LuaFunction>::Is(L, idx); }
};

// Reads a native result from the stack; the converted value outlives the stack slot. A missing
// result (nil or none) gives R's default; a result that does not convert is logged as an error
// and gives R's default too (a script returning the wrong thing is not a native failure).
template <class R>
R ReadResult(lua_State* L, int idx) {
  using D = std::remove_cvref_t<R>;
  static_assert(!std::is_same_v<D, const char*>, "read texts as std::string");
  if constexpr (std::is_default_constructible_v<D>) {
    if (lua_isnoneornil(L, idx)) return D{};
    try {
      return Stack<D>::Get(L, idx);
    } catch (const ArgError& e) {
      ReportBadResult(e.what());
      return D{};
    }
  } else {
    return Stack<D>::Get(L, idx);  // copy of a bound value without a default
  }
}

// A named script function ("Module.Function" or a dotted path) kept at its call site. The first
// call in a VM, and every call while the scripts do not define it, looks it up through the VM's
// name cache (with the miss notice); after that the kept handle is called directly: no name is
// hashed or compared again. A VM closed and created anew is noticed, and the name looked up there.
//
//   static engine::lua::NamedFunction onMessage("Network", "OnMessage");
//   lua->Call(onMessage, cmd, param, type, bytes);
class NamedFunction {
 public:
  NamedFunction(std::string module, std::string func) : module_(std::move(module)), func_(std::move(func)) {}
  const std::string& module() const { return module_; }
  const std::string& func() const { return func_; }

 private:
  friend class LuaState;
  std::string module_, func_;
  uint64_t vm_ = 0;       // the VM the handle belongs to (0: not resolved)
  int ref_ = LUA_NOREF;   // registry reference held by that VM's name cache
};

class LuaState {
 public:
  // Creates the VM with the standard libraries, jit, ffi and bit.
  static std::shared_ptr<LuaState> Create();
  // The LuaState of a lua_State made by Create (null for others).
  static LuaState* From(lua_State* L);
  ~LuaState();
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  lua_State* L() const { return L_; }
  bool IsClosed() const { return L_ == nullptr; }

  // Runs the binding layer's start-up scripts (event tables, looper entry points, resumable
  // functions, IsNull). Idempotent.
  void Start();

  // Runs a script file through the file loader (see FileLoader.h). Throws LuaException when
  // the file is not found ("cannot open <name>") or when the script fails.
  void DoFile(const std::string& fileName);
  // Runs source text under `chunkName`; results are dropped.
  void DoString(std::string_view code, const std::string& chunkName = "chunk");
  // Runs a file and converts its first result.
  template <class R>
  R DoFileResult(const std::string& fileName);

  // Dotted-name lookup ("Module.Function", "A.B.C" or a global "F"). A hit is cached under the
  // name; a miss writes the notice "Lua function <name> not exists" when `logMiss` is set.
  LuaFunction GetFunction(std::string_view name, bool logMiss = true);
  LuaFunction GetFunction(std::string_view module, std::string_view func, bool logMiss = true);
  // A table by dotted name (null when absent).
  LuaTable GetTable(std::string_view name);
  // Global value by name.
  template <class R>
  R GetGlobal(std::string_view name);
  template <class V>
  void SetGlobal(std::string_view name, V&& value);

  // Named calls: lookup with miss logging, then a protected call. A missing function is
  // skipped (`Invoke` gives R's default).
  template <class... A>
  void Call(std::string_view module, std::string_view func, A&&... args);
  template <class R, class... A>
  R Invoke(std::string_view module, std::string_view func, A&&... args);
  // The same through a kept name (see NamedFunction).
  template <class... A>
  void Call(NamedFunction& f, A&&... args);
  template <class R, class... A>
  R Invoke(NamedFunction& f, A&&... args);

  void Collect();       // full collection
  void StepGC(int k = 0);  // one incremental step
  size_t MemoryBytes() const;

  // Closes the VM. Asked from inside a script call it is deferred to the end of the outermost
  // native call into the scripts, so the VM is never freed under its own feet.
  void Close();
  bool InCall() const { return depth_ > 0; }
  bool ClosePending() const { return closePending_; }
  // Runs once just before the VM is closed (the looper, routines and caches let go).
  void OnClose(std::function<void()> fn) { onClose_.push_back(std::move(fn)); }

  // -- Low level, for the binding layer and benchmarks ------------------------------------------
  // Protected call of the function under `nargs` arguments on top of the stack. Keeps
  // `nresults` results on the stack on success; on a script error restores the stack to
  // `restoreTop` and throws LuaException.
  void PCall(int nargs, int nresults, int restoreTop);
  // The same with the error handler already on the stack at `handlerIdx`.
  void PCallHandled(int nargs, int nresults, int handlerIdx, int restoreTop) {
    lastTraceback_.clear();
    if (lua_pcall(L_, nargs, nresults, handlerIdx) != 0) RaiseError(restoreTop);
  }
  void Enter() { ++depth_; }
  void Leave();
  // Pushes the error handler that records the traceback.
  void PushErrorHandler();
  // Pushes the function "module.func" (cached, miss logged) and returns true; false on a miss.
  bool PushCachedFunction(std::string_view module, std::string_view func);
  // The same for a kept name: a registry read once it is resolved in this VM.
  bool PushNamedFunction(NamedFunction& f) {
    if (f.vm_ == vmId_) {
      lua_rawgeti(L_, LUA_REGISTRYINDEX, f.ref_);
      return true;
    }
    return ResolveNamed(f);
  }

 private:
  LuaState() = default;
  static int ErrorHandler(lua_State* L);
  [[noreturn]] void RaiseError(int restoreTop);
  void DoClose();

  struct StrHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Registry references of functions found by name.
  using FuncMap = std::unordered_map<std::string, int, StrHash, std::equal_to<>>;
  int LookupRef(std::string_view dotted, bool logMiss);
  // Registry reference of "module.func" through the name cache; LUA_NOREF on a miss (logged).
  int CachedRef(std::string_view module, std::string_view func);
  bool ResolveNamed(NamedFunction& f);
  // Pushes the error handler and, through `push` (false on a miss), the function; calls it with
  // `args` and converts the first result (R's default on a miss or a closed VM).
  template <class R, class P, class... A>
  R CallThrough(P&& push, A&&... args);

  lua_State* L_ = nullptr;
  uint64_t vmId_ = 0;  // unique per VM created in the process (kept names check it)
  int handlerRef_ = LUA_NOREF;
  int depth_ = 0;
  bool closePending_ = false;
  bool started_ = false;
  std::string lastTraceback_;
  // module -> function -> handle: the named calls look up without building the dotted name.
  std::unordered_map<std::string, FuncMap, StrHash, std::equal_to<>> cache_;
  FuncMap dottedCache_;
  std::vector<std::function<void()>> onClose_;
  std::shared_ptr<detail::StateToken> token_ = std::make_shared<detail::StateToken>();

  friend class LuaRef;
};

// Keeps the VM entered for one call and puts the stack back to `top` when it ends.
struct CallGuard {
  LuaState* state;
  int top;
  CallGuard(LuaState* s, int t) : state(s), top(t) { s->Enter(); }
  ~CallGuard() {
    if (state->L()) lua_settop(state->L(), top);
    state->Leave();
  }
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;
};

// Calls the function on top of the stack (pushed above `top`) with `args`, reading R from the
// first result. The stack ends at `top` whatever happens.
template <class R, class... A>
R CallTop(LuaState* s, int top, A&&... args) {
  lua_State* L = s->L();
  CallGuard guard(s, top);
  PushAll(L, std::forward<A>(args)...);
  if constexpr (std::is_void_v<R>) {
    s->PCall(static_cast<int>(sizeof...(A)), 0, top);
  } else {
    s->PCall(static_cast<int>(sizeof...(A)), 1, top);
    return ReadResult<R>(L, -1);
  }
}

// ---- templates ---------------------------------------------------------------------------------

template <class... A>
void LuaFunction::Call(A&&... args) const {
  if (!IsAlive()) return;
  LuaState* s = State();
  int top = lua_gettop(s->L());
  Push(s->L());
  CallTop<void>(s, top, std::forward<A>(args)...);
}

template <class R, class... A>
R LuaFunction::Invoke(A&&... args) const {
  if (!IsAlive()) return DefaultOf<R>();
  LuaState* s = State();
  int top = lua_gettop(s->L());
  Push(s->L());
  return CallTop<R>(s, top, std::forward<A>(args)...);
}

template <class R, class K>
R LuaTable::Get(const K& key) const {
  if (!IsAlive()) return DefaultOf<R>();
  lua_State* L = State()->L();
  int top = lua_gettop(L);
  Push(L);
  lua::Push(L, key);
  lua_gettable(L, -2);
  struct Restore {
    lua_State* L;
    int top;
    ~Restore() { lua_settop(L, top); }
  } restore{L, top};
  if (lua_isnil(L, -1)) return DefaultOf<R>();
  return ReadResult<R>(L, -1);
}

template <class K, class V>
void LuaTable::Set(const K& key, V&& value) const {
  if (!IsAlive()) return;
  lua_State* L = State()->L();
  int top = lua_gettop(L);
  Push(L);
  lua::Push(L, key);
  lua::Push(L, std::forward<V>(value));
  lua_settable(L, -3);
  lua_settop(L, top);
}

template <class R>
R LuaState::DoFileResult(const std::string& fileName) {
  int top = lua_gettop(L_);
  lua_getglobal(L_, "dofile");
  return CallTop<R>(this, top, fileName);
}

template <class R>
R LuaState::GetGlobal(std::string_view name) {
  int top = lua_gettop(L_);
  lua_pushlstring(L_, name.data(), name.size());
  lua_gettable(L_, LUA_GLOBALSINDEX);
  struct Restore {
    lua_State* L;
    int top;
    ~Restore() { lua_settop(L, top); }
  } restore{L_, top};
  if (lua_isnil(L_, -1)) return DefaultOf<R>();
  return ReadResult<R>(L_, -1);
}

template <class V>
void LuaState::SetGlobal(std::string_view name, V&& value) {
  lua_pushlstring(L_, name.data(), name.size());
  lua::Push(L_, std::forward<V>(value));
  lua_settable(L_, LUA_GLOBALSINDEX);
}

template <class R, class P, class... A>
R LuaState::CallThrough(P&& push, A&&... args) {
  if (!L_ || closePending_) return DefaultOf<R>();
  int top = lua_gettop(L_);
  PushErrorHandler();  // below the function: no stack shuffling around the call
  if (!push()) {
    lua_settop(L_, top);
    return DefaultOf<R>();
  }
  CallGuard guard(this, top);
  PushAll(L_, std::forward<A>(args)...);
  if constexpr (std::is_void_v<R>) {
    PCallHandled(static_cast<int>(sizeof...(A)), 0, top + 1, top);
  } else {
    PCallHandled(static_cast<int>(sizeof...(A)), 1, top + 1, top);
    return ReadResult<R>(L_, -1);
  }
}

template <class... A>
void LuaState::Call(std::string_view module, std::string_view func, A&&... args) {
  CallThrough<void>([&] { return PushCachedFunction(module, func); }, std::forward<A>(args)...);
}

template <class R, class... A>
R LuaState::Invoke(std::string_view module, std::string_view func, A&&... args) {
  return CallThrough<R>([&] { return PushCachedFunction(module, func); }, std::forward<A>(args)...);
}

template <class... A>
void LuaState::Call(NamedFunction& f, A&&... args) {
  CallThrough<void>([&] { return PushNamedFunction(f); }, std::forward<A>(args)...);
}

template <class R, class... A>
R LuaState::Invoke(NamedFunction& f, A&&... args) {
  return CallThrough<R>([&] { return PushNamedFunction(f); }, std::forward<A>(args)...);
}

}  // namespace engine::lua
