// Exposing native classes, functions and enums to the scripts. See engine/lua/README.md.
//
//   engine::lua::Class<Foo>(L, "Foo", "VelGame")        // VelGame.Foo
//       .Base<Bar>()                                     // Bar bound before
//       .Ctor<>().Ctor<int, std::string>()               // Foo.New(), Foo.New(1, "a")
//       .Method("Add", &Foo::Add)                        // obj:Add(...)
//       .Method("Set", &Foo::SetInt).Method("Set", &Foo::SetText)   // overloads
//       .Static("Make", &Foo::Make)                      // Foo.Make(...)
//       .Property("count", &Foo::count)                  // field, read and write
//       .Property("Name", &Foo::GetName, &Foo::SetName)  // getter / setter
//       .Constant("MAX", 10);
//   engine::lua::Enum<Kind>(L, "Kind", "VelGame").Value("A", Kind::A);
#pragma once
#include <lua.hpp>

#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/lua/LuaError.h"
#include "engine/lua/LuaObject.h"
#include "engine/lua/LuaStack.h"

namespace engine::lua {

namespace detail {

// ---- callable signatures ------------------------------------------------------------------------
template <class F>
struct FnTraits;
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
  using Self = void;
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
  using Self = C;
  static constexpr bool kMember = true;
};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...)> {};
template <class F, class = void>
struct Sig;
template <class F>
struct Sig<F, std::enable_if_t<std::is_pointer_v<F> || std::is_member_function_pointer_v<F>>> : FnTraits<F> {};
template <class F>
struct Sig<F, std::enable_if_t<std::is_class_v<F>>> {
  using Op = FnTraits<decltype(&F::operator())>;
  using Ret = typename Op::Ret;
  using Args = typename Op::Args;
  using Self = void;
  static constexpr bool kMember = false;
};

// ---- argument kinds -------------------------------------------------------------------------------
template <class T>
struct IsOut : std::false_type {};
template <class T>
struct IsOut<Out<T>> : std::true_type {};

template <class T>
concept HandleType = requires { Stack<T>::kHandle; };
template <class T>
concept BoundClass = std::is_class_v<T> && !ValueCrossing<T> && !IsOut<T>::value && !HandleType<T>;

template <class P, class Enable = void>
struct Arg {
  using D = std::remove_cvref_t<P>;
  using Holder = D;
  static constexpr int kConsumes = 1;
  static constexpr bool kReturns = false;
  static Holder Get(lua_State* L, int idx) { return Stack<D>::Get(L, idx); }
  static bool Is(lua_State* L, int idx) { return Stack<D>::Is(L, idx); }
  static decltype(auto) Pass(Holder& h) {
    if constexpr (std::is_rvalue_reference_v<P>) return std::move(h);
    else return static_cast<Holder&>(h);
  }
};

// Ref parameter of a value type: read from the script and given back as an extra result.
template <class P>
struct Arg<P, std::enable_if_t<std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>> &&
                               ValueCrossing<std::remove_cvref_t<P>>>> {
  using D = std::remove_cvref_t<P>;
  using Holder = D;
  static constexpr int kConsumes = 1;
  static constexpr bool kReturns = true;
  static Holder Get(lua_State* L, int idx) { return lua_isnoneornil(L, idx) ? D{} : Stack<D>::Get(L, idx); }
  static bool Is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || Stack<D>::Is(L, idx); }
  static Holder& Pass(Holder& h) { return h; }
  static void PushBack(lua_State* L, Holder& h) { Stack<D>::Push(L, h); }
};

// Out parameter: nothing from the script, its value given back as an extra result.
template <class P>
struct Arg<P, std::enable_if_t<IsOut<std::remove_cvref_t<P>>::value>> {
  using D = std::remove_cvref_t<P>;
  using Holder = D;
  static constexpr int kConsumes = 0;
  static constexpr bool kReturns = true;
  static Holder Get(lua_State*, int) { return {}; }
  static bool Is(lua_State*, int) { return true; }
  static Holder& Pass(Holder& h) { return h; }
  static void PushBack(lua_State* L, Holder& h) { lua::Push(L, h.value); }
};

// A bound class by value or reference.
template <class P>
struct Arg<P, std::enable_if_t<BoundClass<std::remove_cvref_t<P>>>> {
  using D = std::remove_cvref_t<P>;
  using Holder = D*;
  static constexpr int kConsumes = 1;
  static constexpr bool kReturns = false;
  static Holder Get(lua_State* L, int idx) { return &Stack<D>::Get(L, idx); }
  static bool Is(lua_State* L, int idx) { return Stack<D>::Is(L, idx); }
  static D& Pass(Holder& h) { return *h; }
};

// The VM itself, for functions that work on the stack.
template <>
struct Arg<lua_State*> {
  using Holder = lua_State*;
  static constexpr int kConsumes = 0;
  static constexpr bool kReturns = false;
  static Holder Get(lua_State* L, int) { return L; }
  static bool Is(lua_State*, int) { return true; }
  static Holder Pass(Holder h) { return h; }
};

template <class P>
constexpr bool ReturnsBack() {
  return Arg<P>::kReturns;
}

// Pushes a result; returns the number of values pushed.
template <class R>
int PushResult(lua_State* L, R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_pointer_v<D> && std::is_class_v<std::remove_pointer_t<D>>) {
    PushPointer(L, r);
  } else if constexpr (ValueCrossing<D>) {
    Stack<D>::Push(L, r);
  } else if constexpr (HandleType<D>) {
    Stack<D>::Push(L, r);  // engine references, shared pointers
  } else if constexpr (std::is_lvalue_reference_v<R> && BoundClass<D>) {
    PushPointer(L, &r);  // borrowed unless an engine object: the object lives on the native side
  } else {
    Stack<D>::Push(L, std::forward<R>(r));
  }
  return 1;
}

template <class Args, size_t... I>
constexpr auto ArgOffsets(std::index_sequence<I...>) {
  std::array<int, sizeof...(I) + 1> out{};
  int acc = 0;
  size_t k = 0;
  ((out[k++] = acc, acc += Arg<std::tuple_element_t<I, Args>>::kConsumes), ...);
  out[k] = acc;
  return out;
}

template <class Args, size_t... I>
int PushBacks([[maybe_unused]] lua_State* L, std::tuple<typename Arg<std::tuple_element_t<I, Args>>::Holder...>& h,
              std::index_sequence<I...>) {
  int n = 0;
  (
      [&] {
        using P = std::tuple_element_t<I, Args>;
        if constexpr (Arg<P>::kReturns) {
          Arg<P>::PushBack(L, std::get<I>(h));
          ++n;
        }
      }(),
      ...);
  return n;
}

// Calls `f` with arguments read from the stack starting at `first` (after self for members).
template <class F, size_t... I>
int InvokeWith(lua_State* L, F& f, int first, std::index_sequence<I...> seq) {
  using S = Sig<F>;
  using Args = typename S::Args;
  using R = typename S::Ret;
  [[maybe_unused]] constexpr auto offs = ArgOffsets<Args>(seq);
  int argBase = first;
  typename S::Self* self = nullptr;
  if constexpr (S::kMember) {
    using C = typename S::Self;
    self = ToObject<C>(L, first);
    if (!self) {
      throw ArgError(std::string("expected ") + InfoOf<C>().name + " as self, got " + TypeNameAt(L, first) +
                     " (call methods with ':')");
    }
    argBase = first + 1;
  }
  std::tuple<typename Arg<std::tuple_element_t<I, Args>>::Holder...> h{
      Arg<std::tuple_element_t<I, Args>>::Get(L, argBase + offs[I])...};
  (void)argBase;
  int n = 0;
  if constexpr (std::is_void_v<R>) {
    if constexpr (S::kMember) (self->*f)(Arg<std::tuple_element_t<I, Args>>::Pass(std::get<I>(h))...);
    else f(Arg<std::tuple_element_t<I, Args>>::Pass(std::get<I>(h))...);
  } else {
    if constexpr (S::kMember) {
      n = PushResult<R>(L, (self->*f)(Arg<std::tuple_element_t<I, Args>>::Pass(std::get<I>(h))...));
    } else {
      n = PushResult<R>(L, f(Arg<std::tuple_element_t<I, Args>>::Pass(std::get<I>(h))...));
    }
  }
  return n + PushBacks<Args>(L, h, seq);
}

template <class F, size_t... I>
bool MatchWith(lua_State* L, int first, std::index_sequence<I...> seq) {
  using S = Sig<F>;
  using Args = typename S::Args;
  [[maybe_unused]] constexpr auto offs = ArgOffsets<Args>(seq);
  int argBase = first;
  if constexpr (S::kMember) {
    if (!IsObject<typename S::Self>(L, first)) return false;
    argBase = first + 1;
  }
  if (lua_gettop(L) - argBase + 1 != offs[sizeof...(I)]) return false;
  return (true && ... && Arg<std::tuple_element_t<I, Args>>::Is(L, argBase + offs[I]));
}

// ---- boxes of callables -----------------------------------------------------------------------
struct FnBoxBase {
  void (*destroy)(FnBoxBase*) = nullptr;
  int (*invoke)(lua_State*, FnBoxBase*, int first) = nullptr;
  bool (*match)(lua_State*, FnBoxBase*, int first) = nullptr;
  std::string name;
};

template <class F>
struct FnBox : FnBoxBase {
  F fn;
  explicit FnBox(F f) : fn(std::move(f)) {}
};

void PushFnBoxMetatable(lua_State* L);

template <class F>
FnBox<F>* NewFnBox(lua_State* L, F f, std::string name) {
  void* mem = lua_newuserdata(L, sizeof(FnBox<F>));
  auto* box = new (mem) FnBox<F>(std::move(f));
  box->name = std::move(name);
  box->destroy = [](FnBoxBase* b) { static_cast<FnBox<F>*>(b)->~FnBox(); };
  box->invoke = [](lua_State* L, FnBoxBase* b, int first) {
    auto* self = static_cast<FnBox<F>*>(b);
    return InvokeWith(L, self->fn, first, std::make_index_sequence<std::tuple_size_v<typename Sig<F>::Args>>());
  };
  box->match = [](lua_State* L, FnBoxBase*, int first) {
    return MatchWith<F>(L, first, std::make_index_sequence<std::tuple_size_v<typename Sig<F>::Args>>());
  };
  PushFnBoxMetatable(L);
  lua_setmetatable(L, -2);
  return box;
}

// The C closure of one callable (upvalue 1: its box).
int CallOne(lua_State* L);
// The C closure of an overload set (upvalue 1: table of boxes, in registration order).
int CallOverloads(lua_State* L);

// Pushes a closure calling `f` (one overload).
template <class F>
void PushFunction(lua_State* L, F f, std::string name) {
  NewFnBox(L, std::move(f), std::move(name));
  lua_pushcclosure(L, CallOne, 1);
}

// Adds `f` under `name` in the table at `tableIdx`: a new name gets a plain closure; a second
// callable under the same name turns it into an overload set (first match by count and types).
void AddOverload(lua_State* L, int tableIdx, const std::string& name, const std::string& fullName);

inline int AbsIndex(lua_State* L, int idx) {
  return (idx > 0 || idx <= LUA_REGISTRYINDEX) ? idx : lua_gettop(L) + idx + 1;
}

template <class F>
void SetFunction(lua_State* L, int tableIdx, const std::string& name, const std::string& fullName, F f) {
  tableIdx = AbsIndex(L, tableIdx);
  NewFnBox(L, std::move(f), fullName);
  AddOverload(L, tableIdx, name, fullName);
}

// Instance metatable of a class in this VM, created with its class table on first use.
void BeginClass(lua_State* L, ClassInfo* info, const std::string& name, const std::string& ns, ClassInfo* base);
// Pushes the class table, the instance getters, setters, and static getters / setters tables.
void PushClassPart(lua_State* L, const ClassInfo* info, const char* part);
// Switches the instance lookup to the property-aware function once a class has properties.
void EnableProperties(lua_State* L, const ClassInfo* info);
// Pushes (creating) the namespace table "A.B" (the globals when empty).
void PushNamespace(lua_State* L, const std::string& ns);

}  // namespace detail

// True when T is exposed in this VM.
template <class T>
bool IsBound(lua_State* L) {
  detail::PushClassMetatable(L, &InfoOf<T>());
  bool bound = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return bound;
}

// A class exposed in some VM by its full name ("VelGame.LuaManager"), or null.
const ClassInfo* FindClass(std::string_view fullName);
// Pushes the class table of `info` in this VM (nil when not bound here).
void PushClassTable(lua_State* L, const ClassInfo* info);

// Registers a native function as a script global or a field of a namespace table.
template <class F>
void Function(lua_State* L, const std::string& name, F f, const std::string& ns = "") {
  detail::PushNamespace(L, ns);
  detail::SetFunction(L, -1, name, ns.empty() ? name : ns + "." + name, std::move(f));
  lua_pop(L, 1);
}

template <class T>
class Class {
 public:
  Class(lua_State* L, const std::string& name, const std::string& ns = "") : L_(L) {
    info_ = &InfoOf<T>();
    detail::BeginClass(L, info_, name, ns, nullptr);
    if constexpr (std::is_base_of_v<engine::Object, T>) {
      info_->pushObject = [](lua_State* S, engine::Object* o) {
        if (T* p = dynamic_cast<T*>(o)) PushRefExact(S, engine::Ref<T>(p));
        else lua_pushnil(S);
      };
      SetDynamicClass(typeid(T), info_);
    }
  }

  // Declares the base class (bound earlier in this VM): its methods, properties and statics
  // are reachable through this class, and objects of T pass where the base is expected.
  template <class B>
  Class& Base() {
    static_assert(std::is_base_of_v<B, T>, "not a base class");
    info_->base = &InfoOf<B>();
    info_->toBase = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
    detail::BeginClass(L_, info_, info_->name, Namespace(), &InfoOf<B>());
    return *this;
  }

  // X.New(args...) building a script-owned T.
  template <class... A>
  Class& Ctor() {
    return StaticRaw("New", [](A... a) -> T { return T(std::forward<A>(a)...); });
  }
  // X.New(args...) for types that cannot move: held through a shared pointer.
  template <class... A>
  Class& CtorShared() {
    return StaticRaw("New", [](A... a) { return std::make_shared<T>(std::forward<A>(a)...); });
  }

  // Instance method: a member function, or a callable whose first parameter is T& / T*.
  template <class F>
  Class& Method(const std::string& name, F f) {
    return Add("cls", name, std::move(f));
  }
  // Static function (X.Name(...)).
  template <class F>
  Class& Static(const std::string& name, F f) {
    return StaticRaw(name, std::move(f));
  }

  // Read-write data member.
  template <class V>
    requires(!std::is_function_v<V>)
  Class& Property(const std::string& name, V T::*member) {
    Getter(name, [member](T& self) -> V { return self.*member; });
    Setter(name, [member](T& self, const V& v) { self.*member = v; });
    return *this;
  }
  // Read-only data member.
  template <class V>
    requires(!std::is_function_v<V>)
  Class& ReadOnly(const std::string& name, V T::*member) {
    return Getter(name, [member](T& self) -> V { return self.*member; });
  }
  // Getter (member function without parameters, or callable taking T&) and optional setter.
  template <class G>
  Class& Property(const std::string& name, G getter) {
    return Getter(name, std::move(getter));
  }
  template <class G, class S>
  Class& Property(const std::string& name, G getter, S setter) {
    Getter(name, std::move(getter));
    return Setter(name, std::move(setter));
  }
  // Static variable, read and write.
  template <class V>
    requires(!std::is_function_v<V>)
  Class& StaticProperty(const std::string& name, V* variable) {
    Part("sget", name, [variable]() -> V { return *variable; });
    return Part("sset", name, [variable](const V& v) { *variable = v; });
  }
  template <class G>
  Class& StaticProperty(const std::string& name, G getter) {
    return Part("sget", name, std::move(getter));
  }
  template <class G, class S>
  Class& StaticProperty(const std::string& name, G getter, S setter) {
    Part("sget", name, std::move(getter));
    return Part("sset", name, std::move(setter));
  }
  // A constant field of the class table.
  template <class V>
  Class& Constant(const std::string& name, const V& value) {
    detail::PushClassPart(L_, info_, "cls");
    lua_pushlstring(L_, name.data(), name.size());
    lua::Push(L_, value);
    lua_rawset(L_, -3);
    lua_pop(L_, 1);
    return *this;
  }
  // A metamethod of the instances ("__add", "__len", ...).
  // Several callables under one name are overloads (e.g. "__mul" with (T, number) and
  // (number, T)).
  template <class F>
  Class& Meta(const std::string& name, F f) {
    detail::PushClassMetatable(L_, info_);
    detail::SetFunction(L_, -1, name, info_->fullName + "." + name, std::move(f));
    lua_pop(L_, 1);
    return *this;
  }

 private:
  std::string Namespace() const {
    auto dot = info_->fullName.rfind('.');
    return dot == std::string::npos ? std::string() : info_->fullName.substr(0, dot);
  }
  template <class F>
  Class& StaticRaw(const std::string& name, F f) {
    return Add("cls", name, std::move(f));
  }
  template <class F>
  Class& Add(const char* part, const std::string& name, F f) {
    detail::PushClassPart(L_, info_, part);
    detail::SetFunction(L_, -1, name, info_->fullName + "." + name, std::move(f));
    lua_pop(L_, 1);
    return *this;
  }
  template <class G>
  Class& Getter(const std::string& name, G g) {
    detail::EnableProperties(L_, info_);
    return Add("get", name, std::move(g));
  }
  template <class S>
  Class& Setter(const std::string& name, S s) {
    detail::EnableProperties(L_, info_);
    return Add("set", name, std::move(s));
  }
  template <class F>
  Class& Part(const char* part, const std::string& name, F f) {
    return Add(part, name, std::move(f));
  }

  lua_State* L_;
  ClassInfo* info_;
};

// An enum as a table of numbers: Kind.A == 1; Kind.GetName(1) == "A".
template <class E>
class Enum {
 public:
  Enum(lua_State* L, const std::string& name, const std::string& ns = "") : L_(L) {
    detail::PushNamespace(L, ns);
    lua_newtable(L);                       // the enum table
    lua_newtable(L);                       // value -> name
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, &Enum::GetName, 1);
    lua_setfield(L, -3, "GetName");
    namesRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, -1);
    tableRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_setfield(L, -2, name.c_str());
    lua_pop(L, 1);
  }
  ~Enum() {
    luaL_unref(L_, LUA_REGISTRYINDEX, namesRef_);
    luaL_unref(L_, LUA_REGISTRYINDEX, tableRef_);
  }
  Enum(const Enum&) = delete;
  Enum& operator=(const Enum&) = delete;

  Enum& Value(const std::string& name, E value) {
    lua_rawgeti(L_, LUA_REGISTRYINDEX, tableRef_);
    Stack<E>::Push(L_, value);
    lua_setfield(L_, -2, name.c_str());
    lua_pop(L_, 1);
    lua_rawgeti(L_, LUA_REGISTRYINDEX, namesRef_);
    Stack<E>::Push(L_, value);
    lua_rawget(L_, -2);
    bool taken = !lua_isnil(L_, -1);
    lua_pop(L_, 1);
    if (!taken) {  // the first name of a value is its name
      Stack<E>::Push(L_, value);
      lua_pushlstring(L_, name.data(), name.size());
      lua_rawset(L_, -3);
    }
    lua_pop(L_, 1);
    return *this;
  }

 private:
  static int GetName(lua_State* L) {
    lua_pushvalue(L, 1);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
  }
  lua_State* L_;
  int namesRef_;
  int tableRef_;
};

}  // namespace engine::lua
