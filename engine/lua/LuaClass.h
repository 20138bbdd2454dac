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
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/lua/LuaError.h"
#include "engine/lua/LuaObject.h"
#include "engine/lua/LuaStack.h"

namespace engine::lua {

// What a bound function is to the scripts (recorded when it is registered).
enum class FnKind : uint8_t { Function, Method, Static, Getter, Setter, StaticGetter, StaticSetter, Meta };

// The kind of the bound function at `idx` (for an overload set, of its first overload); nothing
// for any other value.
std::optional<FnKind> BoundFunctionKind(lua_State* L, int idx);

namespace detail {

// An argument of a bound call that could not be read: its stack position (self is #1 for a
// method called with ':') and why. The call turns it into Lua's wording:
// "bad argument #2 to 'Add' (number expected, got string)".
class BadArgument : public std::runtime_error {
 public:
  BadArgument(int position, const std::string& why) : std::runtime_error(why), position_(position) {}
  int Position() const { return position_; }

 private:
  int position_;
};

// A result the callable pushed itself (record references); `n` values are on the stack.
struct Pushed {
  int n = 1;
};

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

// A list of bound records: its elements reach the scripts by reference (unless they copy).
template <class T>
struct IsRecordList : std::false_type {};
template <class V, class A>
struct IsRecordList<std::vector<V, A>> : std::bool_constant<BoundClass<V>> {};

// The script-side name of a parameter type, for the candidates of an overload set.
template <class T>
struct IsStdVector : std::false_type {};
template <class V, class A>
struct IsStdVector<std::vector<V, A>> : std::true_type {};
template <class T>
struct IsStdOptional : std::false_type {};
template <class V>
struct IsStdOptional<std::optional<V>> : std::true_type {};
template <class T>
struct IsStdFunction : std::false_type {};
template <class R, class... A>
struct IsStdFunction<std::function<R(A...)>> : std::true_type {};
template <class T>
struct HandleTarget {
  using type = void;
};
template <class V>
struct HandleTarget<engine::Ref<V>> {
  using type = V;
};
template <class V>
struct HandleTarget<std::shared_ptr<V>> {
  using type = V;
};

template <class P>
std::string ParamName() {
  using D = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<D, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<D> || std::is_enum_v<D>) {
    return "number";
  } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view> ||
                       std::is_same_v<D, const char*> || std::is_same_v<D, char*> ||
                       std::is_same_v<D, LuaByteBuffer>) {
    return "string";
  } else if constexpr (IsStdFunction<D>::value) {
    return "function";
  } else if constexpr (IsStdVector<D>::value) {
    return "table";
  } else if constexpr (IsStdOptional<D>::value) {
    return ParamName<typename D::value_type>() + "?";
  } else if constexpr (std::is_pointer_v<D> && std::is_class_v<std::remove_pointer_t<D>>) {
    return InfoOf<std::remove_cv_t<std::remove_pointer_t<D>>>().name + "?";
  } else if constexpr (!std::is_void_v<typename HandleTarget<D>::type>) {
    return InfoOf<typename HandleTarget<D>::type>().name;
  } else if constexpr (BoundClass<D>) {
    return InfoOf<D>().name;
  } else {
    return "value";
  }
}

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
  if constexpr (std::is_same_v<D, Pushed>) {
    return r.n;
  } else if constexpr (std::is_pointer_v<D> && std::is_class_v<std::remove_pointer_t<D>>) {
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

// Reads one argument; `at` keeps the position of the argument being read.
template <class P>
typename Arg<P>::Holder ReadArg(lua_State* L, int idx, int& at) {
  at = idx;
  return Arg<P>::Get(L, idx);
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
    try {
      self = ToObject<C>(L, first);
    } catch (const ArgError& e) {
      throw BadArgument(first, e.what());
    }
    if (!self) {
      throw BadArgument(first, InfoOf<C>().name + " expected as self, got " + TypeNameAt(L, first) +
                                   "; call methods with ':'");
    }
    argBase = first + 1;
  }
  // Each argument is read in order; `at` names the one being read when it fails.
  using Holders = std::tuple<typename Arg<std::tuple_element_t<I, Args>>::Holder...>;
  [[maybe_unused]] int at = argBase;
  Holders h = [&]() -> Holders {
    try {
      return Holders{ReadArg<std::tuple_element_t<I, Args>>(L, argBase + offs[I], at)...};
    } catch (const ArgError& e) {
      throw BadArgument(at, e.what());
    }
  }();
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
  std::string (*signature)() = nullptr;  // "(Square, number)": the script types it takes
  std::string name;                      // full name: "Geo.Square.Pick"
  FnKind kind = FnKind::Function;
};

template <class F, size_t... I>
std::string SignatureWith(std::index_sequence<I...>) {
  using S = Sig<F>;
  using Args = typename S::Args;
  std::string out = "(";
  auto add = [&out](const std::string& t) {
    if (out.size() > 1) out += ", ";
    out += t;
  };
  if constexpr (S::kMember) add(InfoOf<typename S::Self>().name);
  (
      [&] {
        using P = std::tuple_element_t<I, Args>;
        if constexpr (Arg<P>::kConsumes > 0) add(ParamName<P>());
      }(),
      ...);
  return out + ")";
}

template <class F>
struct FnBox : FnBoxBase {
  F fn;
  explicit FnBox(F f) : fn(std::move(f)) {}
};

void PushFnBoxMetatable(lua_State* L);

template <class F>
FnBox<F>* NewFnBox(lua_State* L, F f, std::string name, FnKind kind = FnKind::Function) {
  void* mem = lua_newuserdata(L, sizeof(FnBox<F>));
  auto* box = new (mem) FnBox<F>(std::move(f));
  box->name = std::move(name);
  box->kind = kind;
  box->signature = [] { return SignatureWith<F>(std::make_index_sequence<std::tuple_size_v<typename Sig<F>::Args>>()); };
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
void SetFunction(lua_State* L, int tableIdx, const std::string& name, const std::string& fullName, F f,
                 FnKind kind = FnKind::Function) {
  tableIdx = AbsIndex(L, tableIdx);
  NewFnBox(L, std::move(f), fullName, kind);
  AddOverload(L, tableIdx, name, fullName);
}

// Pushes a new empty table that reads through the table at `membersIdx`, lists its entries to
// `pairs`, and refuses every assignment ("cannot set 'X' of <kind> <fullName> (...)").
void PushLockedTable(lua_State* L, int membersIdx, const std::string& fullName, const char* kind);

// Instance metatable of a class in this VM, created with its class table on first use.
void BeginClass(lua_State* L, ClassInfo* info, const std::string& name, const std::string& ns, ClassInfo* base);
// Pushes the class table, the instance getters, setters, and static getters / setters tables.
void PushClassPart(lua_State* L, const ClassInfo* info, const char* part);
// Switches the instance lookup to the property-aware function once a class has properties.
void EnableProperties(lua_State* L, const ClassInfo* info);
// Pushes (creating) the table that holds the names of namespace "A.B" (the globals when
// empty). When "A.B" is a class or an enum, that is its member table, not the locked table the
// scripts see, so nested classes and enums are stored where scripts cannot replace them.
void PushNamespace(lua_State* L, const std::string& ns);

// Pushes the records of a list found through the owner at `ownerIdx`: a table of references to
// the elements (each resolved by its index on every use).
template <class T, class V, class P>
void PushElements(lua_State* L, int ownerIdx, size_t count, P listOf) {
  ownerIdx = AbsIndex(L, ownerIdx);
  lua_createtable(L, static_cast<int>(count), 0);
  for (size_t i = 0; i < count; ++i) {
    PushMember<T, V>(L, ownerIdx, [listOf, i](T& t) -> V* {
      auto* list = listOf(t);
      return list && i < list->size() ? &(*list)[i] : nullptr;
    });
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}
template <class V, class P>
void PushStaticElements(lua_State* L, size_t count, P listOf) {
  lua_createtable(L, static_cast<int>(count), 0);
  for (size_t i = 0; i < count; ++i) {
    PushStaticMember<V>(L, [listOf, i]() -> V* {
      auto* list = listOf();
      return list && i < list->size() ? &(*list)[i] : nullptr;
    });
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

// Pushes the record `project` finds in self (stack index 1) by reference, or a copy when its
// class is a value record; lists of records as tables of element references.
template <class T, class V, class P>
Pushed PushRecordOf(lua_State* L, T& self, P project) {
  using D = std::remove_const_t<V>;
  if constexpr (IsRecordList<D>::value) {
    using E = typename D::value_type;
    D* list = const_cast<D*>(project(self));
    if (InfoOf<E>().byValue) Stack<D>::Push(L, *list);
    else PushElements<T, E>(L, 1, list->size(), [project](T& t) { return const_cast<D*>(project(t)); });
  } else {
    if (InfoOf<D>().byValue) Stack<D>::Push(L, *project(self));
    else PushMember<T, D>(L, 1, [project](T& t) { return const_cast<D*>(project(t)); });
  }
  return {};
}
template <class V, class P>
Pushed PushStaticRecord(lua_State* L, P project) {
  using D = std::remove_const_t<V>;
  if constexpr (IsRecordList<D>::value) {
    using E = typename D::value_type;
    D* list = const_cast<D*>(project());
    if (InfoOf<E>().byValue) Stack<D>::Push(L, *list);
    else PushStaticElements<E>(L, list->size(), [project] { return const_cast<D*>(project()); });
  } else {
    if (InfoOf<D>().byValue) Stack<D>::Push(L, *project());
    else PushStaticMember<D>(L, [project] { return const_cast<D*>(project()); });
  }
  return {};
}

template <class V>
constexpr bool kRecordField = BoundClass<std::remove_cvref_t<V>> || IsRecordList<std::remove_cvref_t<V>>::value;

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
  detail::SetFunction(L, -1, name, ns.empty() ? name : ns + "." + name, std::move(f), FnKind::Function);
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
    return Add("cls", name, std::move(f), FnKind::Method);
  }
  // Static function (X.Name(...)).
  template <class F>
  Class& Static(const std::string& name, F f) {
    return StaticRaw(name, std::move(f));
  }

  // T is a value record: its fields and list elements in other records reach the scripts as
  // copies (vectors, colours, placement records). Without this, a record field is a reference
  // to the native record, so `a.b.c = 1` writes through.
  Class& ValueRecord() {
    info_->byValue = true;
    return *this;
  }

  // Read-write data member. A member of a bound class (or a list of them) is read by reference.
  template <class V>
    requires(!std::is_function_v<V>)
  Class& Property(const std::string& name, V T::*member) {
    ReadOnly(name, member);
    return Setter(name, [member](T& self, const V& v) { self.*member = v; });
  }
  // Read-only data member (a record member is still a reference: its own fields stay writable).
  template <class V>
    requires(!std::is_function_v<V>)
  Class& ReadOnly(const std::string& name, V T::*member) {
    if constexpr (detail::kRecordField<V>) {
      return Getter(name, [member](lua_State* S, T& self) {
        return detail::PushRecordOf<T, V>(S, self, [member](T& t) { return &(t.*member); });
      });
    } else {
      return Getter(name, [member](T& self) -> V { return self.*member; });
    }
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
  // Static variable, read and write (a record by reference, as for members).
  template <class V>
    requires(!std::is_function_v<V>)
  Class& StaticProperty(const std::string& name, V* variable) {
    if constexpr (detail::kRecordField<V>) {
      Part("sget", name, [variable](lua_State* S) { return detail::PushStaticRecord<V>(S, [variable] { return variable; }); });
    } else {
      Part("sget", name, [variable]() -> V { return *variable; });
    }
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
    detail::SetFunction(L_, -1, name, info_->fullName + "." + name, std::move(f), FnKind::Meta);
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
    return Add("cls", name, std::move(f), FnKind::Static);
  }
  template <class F>
  Class& Add(const char* part, const std::string& name, F f, FnKind kind) {
    detail::PushClassPart(L_, info_, part);
    detail::SetFunction(L_, -1, name, info_->fullName + "." + name, std::move(f), kind);
    lua_pop(L_, 1);
    return *this;
  }
  // A getter returning a reference to a record (or a list of records) of self reaches the
  // scripts as a reference kept through self, like a record member.
  template <class G>
  Class& Getter(const std::string& name, G g) {
    detail::EnableProperties(L_, info_);
    using R = typename detail::Sig<G>::Ret;
    if constexpr (std::is_lvalue_reference_v<R> && detail::kRecordField<R> && std::is_invocable_v<G&, T&>) {
      return Add("get", name, [g](lua_State* S, T& self) {
        return detail::PushRecordOf<T, std::remove_reference_t<R>>(S, self, [g](T& t) { return &std::invoke(g, t); });
      }, FnKind::Getter);
    } else {
      return Add("get", name, std::move(g), FnKind::Getter);
    }
  }
  template <class S>
  Class& Setter(const std::string& name, S s) {
    detail::EnableProperties(L_, info_);
    return Add("set", name, std::move(s), FnKind::Setter);
  }
  template <class F>
  Class& Part(const char* part, const std::string& name, F f) {
    const bool getter = std::string_view(part) == "sget";
    if constexpr (std::is_invocable_v<F&>) {
      using R = std::invoke_result_t<F&>;
      if constexpr (std::is_lvalue_reference_v<R> && detail::kRecordField<R>) {
        if (getter) {
          return Add(part, name, [f](lua_State* S) {
            return detail::PushStaticRecord<std::remove_reference_t<R>>(S, [f] { return &std::invoke(f); });
          }, FnKind::StaticGetter);
        }
      }
    }
    return Add(part, name, std::move(f), getter ? FnKind::StaticGetter : FnKind::StaticSetter);
  }

  lua_State* L_;
  ClassInfo* info_;
};

// An enum as a table of numbers: Kind.A == 1; Kind.GetName(1) == "A".
template <class E>
class Enum {
 public:
  // The scripts see a locked table: reading gives the values (and GetName), `pairs` lists
  // them, and any assignment raises.
  Enum(lua_State* L, const std::string& name, const std::string& ns = "") : L_(L) {
    detail::PushNamespace(L, ns);
    lua_newtable(L);                       // the values
    lua_newtable(L);                       // value -> name
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, &Enum::GetName, 1);
    lua_setfield(L, -3, "GetName");
    namesRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, -1);
    tableRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
    detail::PushLockedTable(L, lua_gettop(L), ns.empty() ? name : ns + "." + name, "enum");
    lua_remove(L, -2);
    lua_pushlstring(L, name.data(), name.size());
    lua_insert(L, -2);
    lua_rawset(L, -3);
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
