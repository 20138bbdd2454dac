// The rules every bound name follows: argument errors name their position as Lua does; class and
// enum tables refuse writes to read-only and unknown names (writable statics write, namespaces
// and globals stay open); record fields and list elements are references to the native record
// (kept alive through their owner, dead with a destroyed engine owner), value records copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "engine/lua/Lua.h"
#include "support/ScriptFixture.h"

using namespace engine::lua;

namespace {

// Binds a few small native types under the Lua table Rules and checks from scripts what they
// allow. Bind describes the types, and the fixture registers it before starting Lua, so the tables
// exist when a test begins. Tests run a script that leaves its results in globals and then read
// those from C++, or pass a statement to ErrorOf and compare the exact message. The nested records
// Outer, Middle, Inner and Point show where a script reaches native memory and where it gets a
// copy. Holder adds an owner whose lifetime belongs to the engine.
struct Calc {
  double total = 0;
  void Add(double a, int b) { total += a + b; }
  static int Twice(int v) { return v * 2; }
  void Name(const std::string&, bool) {}
  int Pick(int a) { return a; }
  int Pick(int a, int b) { return a + b; }
};

// Bind marks this type with ValueRecord(), so a script that reads a Point gets its own copy and
// has to assign it back to change the native one.
struct Point {  // a value record
  float x = 0, y = 0;
};
// Bound without ValueRecord(), so scripts get references to it; its member at is still copied when
// read, even through such a reference.
struct Inner {
  int value = 0;
  Point at;
};
struct Middle {
  Inner inner;
  std::vector<Inner> list;
  // Uses at(), which throws on an empty list instead of returning a bad reference. The test for
  // dead records counts on that: once the list is empty, a reference obtained through this getter
  // reads as null.
  Inner& First() { return list.at(0); }
};
struct Outer {
  Middle middle;
  std::vector<Point> points;
  // The two static records outlive a single test, so SetUp resets them.
  static inline Middle shared;
  static inline std::vector<Inner> sharedList;
};

// A component is destroyed along with its scene object, not by Lua, so references into middle can
// outlive their owner.
class Holder : public engine::Component {
 public:
  Middle middle;
};

struct Statics {
  static inline int counter = 0;
  // Stays at 7 because Bind exposes it through a getter with no setter.
  static inline int readOnlyValue = 7;
};
enum class Mode : int { Off = 0, On = 1 };

void Bind(lua_State* L) {
  // Pick is overloaded, so the address of each version needs a static_cast to name the one meant.
  // Registering both under the same Lua name makes them candidates of one call, listed in error
  // messages in the order given here.
  Class<Calc>(L, "Calc", "Rules")
      .Ctor<>()
      .Method("Add", &Calc::Add)
      .Method("Name", &Calc::Name)
      .Method("Pick", static_cast<int (Calc::*)(int)>(&Calc::Pick))
      .Method("Pick", static_cast<int (Calc::*)(int, int)>(&Calc::Pick))
      .Static("Twice", &Calc::Twice)
      .Property("total", &Calc::total);
  Class<Point>(L, "Point", "Rules").ValueRecord().Ctor<>().Property("x", &Point::x).Property("y", &Point::y);
  Class<Inner>(L, "Inner", "Rules").Ctor<>().Property("value", &Inner::value).Property("at", &Inner::at);
  // First is a member function bound as a property, so scripts read o.middle.First without calling
  // it and get a reference to the first list element.
  Class<Middle>(L, "Middle", "Rules")
      .Ctor<>()
      .Property("inner", &Middle::inner)
      .Property("list", &Middle::list)
      .Property("First", &Middle::First);
  Class<Outer>(L, "Outer", "Rules")
      .Ctor<>()
      .Property("middle", &Outer::middle)
      .Property("points", &Outer::points)
      .StaticProperty("shared", &Outer::shared)
      .StaticProperty("sharedList", &Outer::sharedList);
  // The base class is registered before Holder, which names it in Base.
  Class<engine::Component>(L, "Component", "engine");
  Class<Holder>(L, "Holder", "Rules").Base<engine::Component>().Property("middle", &Holder::middle);
  // Shows three kinds of static member. A pointer to the variable can be read and written, a
  // getter alone is read-only, and a constant is a fixed value.
  Class<Statics>(L, "Statics", "Rules")
      .StaticProperty("counter", &Statics::counter)
      .StaticProperty("readOnly", [] { return Statics::readOnlyValue; })
      .Constant("LIMIT", 10);
  Enum<Mode>(L, "Mode", "Rules").Value("Off", Mode::Off).Value("On", Mode::On);
  // Registers the same C++ enum a second time, inside the table of the class Statics, to check
  // that a nested enum is as closed to writes as one directly under Rules.
  Enum<Mode>(L, "Nested", "Rules.Statics").Value("On", Mode::On);
}

class BindingRulesTest : public test_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // Statics keep their values between tests, so they are put back before scripts can see them.
    Outer::shared = Middle{};
    Outer::sharedList.clear();
    Statics::counter = 0;
    // Must come before StartLua: RunBinders runs the registered binders while the state starts,
    // and a binder added later would leave Rules undefined.
    RegisterBinder("test.rules", Bind);
    StartLua(RunBinders);
  }
  void TearDown() override {
    // Takes Bind out of the registry again, so that RunBinders does not run it for other fixtures
    // in the same program.
    UnregisterBinder("test.rules");
    ScriptTest::TearDown();
  }
  // The error a statement raises ("" when it runs).
  std::string ErrorOf(const std::string& code) {
    // The code travels as a global string, so quotes inside it need no escaping.
    lua->SetGlobal("Code", code);
    // The chunk name '=s' makes Lua report positions as "s:1:", which the expected messages
    // contain. An empty string counts as true in Lua, so the and/or expression does yield '' on
    // success. Code that does not compile fails the assert outside pcall and so is not returned as
    // an error text.
    Run("local f = assert(loadstring(Code, '=s')) local ok, e = pcall(f) Err = ok and '' or tostring(e)");
    return lua->GetGlobal<std::string>("Err");
  }
  std::string Str(const char* name) { return lua->GetGlobal<std::string>(name); }
};

TEST_F(BindingRulesTest, ArgumentErrorsNameThePositionAsLuaDoes) {
  struct Case {
    const char* code;
    const char* error;
  };
  // With the colon call, self is argument 1, so in c:Add(1, 'x') the 'x' is number 3. The static
  // Twice has no self and counts from 1. The statements avoid returning the call directly, because
  // a tail call would lose the "s:1:" position. 1e12 is a valid Lua number but does not fit the
  // int parameter, so it is refused and not cut down.
  const Case cases[] = {
      {"local c = Rules.Calc.New() c:Add(1, 'x') ",
       "s:1: bad argument #3 to 'Add' (number expected, got string)"},
      {"local c = Rules.Calc.New() c:Add('x', 1) ",
       "s:1: bad argument #2 to 'Add' (number expected, got string)"},
      {"local c = Rules.Calc.New() c:Add(1) ", "s:1: bad argument #3 to 'Add' (number expected, got no value)"},
      {"local c = Rules.Calc.New() c:Add(1, 1e12) ",
       "s:1: bad argument #3 to 'Add' (number 1000000000000.000000 is out of range for a signed 32-bit integer)"},
      {"local c = Rules.Calc.New() c:Name({}, true) ", "s:1: bad argument #2 to 'Name' (string expected, got table)"},
      {"local c = Rules.Calc.New() c.Add(5, 1, 1) ",
       "s:1: bad argument #1 to 'Add' (Calc expected as self, got number; call methods with ':')"},
      {"local x = Rules.Calc.Twice('a') ", "s:1: bad argument #1 to 'Twice' (number expected, got string)"},
      {"local c = Rules.Calc.New() c.total = 'many' ", "s:1: cannot set 'total' of Rules.Calc (number expected, got string)"},
      {"local c = Rules.Calc.New() c:Pick('a') ",
       "s:1: no overload of Rules.Calc.Pick takes (Calc, string); candidates: (Calc, number), (Calc, number, number)"},
      {"local c = Rules.Calc.New() c:Add(1, 2) ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.code), c.error) << c.code;
}

TEST_F(BindingRulesTest, ClassAndEnumTablesRefuseReadOnlyAndUnknownNames) {
  struct Case {
    const char* code;
    const char* error;
  };
  // These statements share one Lua state and their effects stay. The first case leaves counter at
  // 5, and the last one leaves MyGlobal = 2 and MyModule.x = 1, which the script after the loop
  // reads.
  const Case cases[] = {
      {"Rules.Statics.counter = 5", ""},  // a writable static writes
      {"Rules.Statics.readOnly = 5", "s:1: cannot set 'readOnly' of Rules.Statics (read-only)"},
      {"Rules.Statics.LIMIT = 5", "s:1: cannot set 'LIMIT' of Rules.Statics (read-only)"},
      {"Rules.Statics.unknown = 5", "s:1: cannot set 'unknown' of Rules.Statics (no such static member)"},
      {"Rules.Calc.Twice = print", "s:1: cannot set 'Twice' of Rules.Calc (read-only)"},
      {"Rules.Calc.New = nil", "s:1: cannot set 'New' of Rules.Calc (read-only)"},
      {"Rules.Mode.On = 5", "s:1: cannot set 'On' of enum Rules.Mode (read-only)"},
      {"Rules.Mode.Half = 2", "s:1: cannot set 'Half' of enum Rules.Mode (no such member)"},
      {"Rules.Statics.Nested = 1", "s:1: cannot set 'Nested' of Rules.Statics (read-only)"},
      {"Rules.Statics.Nested.On = 3", "s:1: cannot set 'On' of enum Rules.Statics.Nested (read-only)"},
      {"local c = Rules.Calc.New() c.unknown = 1", "s:1: cannot set 'unknown' of Rules.Calc (no such property)"},
      {"local c = Rules.Calc.New() c.Add = 1", "s:1: cannot set 'Add' of Rules.Calc (read-only)"},
      // Namespaces and the global table stay open: scripts define their own names there.
      {"Rules.MyModule = {} Rules.MyModule.x = 1 MyGlobal = 2", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.code), c.error) << c.code;
  // Reads the members back to show that the refused writes changed nothing. The enum table also
  // holds the function GetName, so only number values are collected, and they are sorted because
  // pairs has no fixed order. A Half that had slipped in would show up in H.
  Run(R"(
    A = Rules.Statics.counter
    B = Rules.Statics.readOnly
    C = Rules.Statics.LIMIT
    D = Rules.Mode.On
    E = Rules.Mode.GetName(1)
    F = Rules.Statics.Nested.On
    G = MyGlobal + Rules.MyModule.x
    local names = {}
    for k, v in pairs(Rules.Mode) do if type(v) == "number" then names[#names + 1] = k .. "=" .. v end end
    table.sort(names)
    H = table.concat(names, ",")
  )");
  // Checks the C++ variable itself, since a value stored only in the Lua table would also satisfy
  // A.
  EXPECT_EQ(Statics::counter, 5);
  EXPECT_EQ(lua->GetGlobal<int>("A"), 5);
  EXPECT_EQ(lua->GetGlobal<int>("B"), 7);
  EXPECT_EQ(lua->GetGlobal<int>("C"), 10);
  EXPECT_EQ(lua->GetGlobal<int>("D"), 1);
  EXPECT_EQ(Str("E"), "On");
  EXPECT_EQ(lua->GetGlobal<int>("F"), 1);
  EXPECT_EQ(lua->GetGlobal<int>("G"), 3);
  EXPECT_EQ(Str("H"), "Off=0,On=1");
}

TEST_F(BindingRulesTest, BoundFunctionsKnowWhetherTheyAreMethodsOrStatics) {
  lua_State* S = lua->L();
  struct Case {
    const char* expr;
    std::optional<FnKind> kind;
  };
  // An overloaded method is still a Method, and the constructor New counts as Static because it
  // takes no self. The enum helper GetName and Lua's own print belong to neither kind and give no
  // value.
  const Case cases[] = {
      {"Rules.Calc.Add", FnKind::Method},     {"Rules.Calc.Pick", FnKind::Method},
      {"Rules.Calc.Twice", FnKind::Static},   {"Rules.Calc.New", FnKind::Static},
      {"Rules.Mode.GetName", std::nullopt},   {"print", std::nullopt},
  };
  for (const Case& c : cases) {
    Run(std::string("Probe = ") + c.expr);
    // Pushes the function so that index -1 refers to it; the pop at the end of the loop body keeps
    // the stack level between cases.
    lua_getglobal(S, "Probe");
    EXPECT_EQ(BoundFunctionKind(S, -1), c.kind) << c.expr;
    lua_pop(S, 1);
  }
}

TEST_F(BindingRulesTest, RecordFieldsAndListElementsWriteTheNativeRecord) {
  // Assigning m.list changes o because m refers to the native Middle. Only element 2 is set to 9,
  // so First still reads 0 until it is given 4, which then shows as list[1]. For the copied Point,
  // p.x = 3 leaves the native x at 0 until p is assigned back, giving C = 0 and D = 3. E stays 0
  // for the same reason. Same compares two separate reads of one record, which must be equal.
  Run(R"(
    local o = Rules.Outer.New()
    o.middle.inner.value = 5                 -- a chained write reaches the native record
    A = o.middle.inner.value
    local m = o.middle
    m.list = { Rules.Inner.New(), Rules.Inner.New() }
    o.middle.list[2].value = 9               -- a list element is the native element
    B = o.middle.list[2].value
    B2 = o.middle.First.value                -- a getter returning a reference is one too
    o.middle.First.value = 4
    B3 = o.middle.list[1].value
    local p = o.middle.inner.at              -- a value record is a copy
    p.x = 3
    C = o.middle.inner.at.x
    o.middle.inner.at = p
    D = o.middle.inner.at.x
    o.points = { Rules.Point.New() }
    local q = o.points[1]
    q.y = 8
    E = o.points[1].y                        -- elements of value records copy too
    Rules.Outer.shared.inner.value = 6       -- static records are references as well
    Rules.Outer.sharedList = { Rules.Inner.New() }
    Rules.Outer.sharedList[1].value = 11
    Same = (o.middle.inner == o.middle.inner)
    Keep = o.middle.list[2]                  -- keeps the script-owned outer object alive
  )");
  EXPECT_EQ(lua->GetGlobal<int>("A"), 5);
  EXPECT_EQ(lua->GetGlobal<int>("B"), 9);
  EXPECT_EQ(lua->GetGlobal<int>("B2"), 0);
  EXPECT_EQ(lua->GetGlobal<int>("B3"), 4);
  EXPECT_EQ(lua->GetGlobal<double>("C"), 0);
  EXPECT_EQ(lua->GetGlobal<double>("D"), 3);
  EXPECT_EQ(lua->GetGlobal<double>("E"), 0);
  EXPECT_EQ(Outer::shared.inner.value, 6);
  ASSERT_EQ(Outer::sharedList.size(), 1u);
  EXPECT_EQ(Outer::sharedList[0].value, 11);
  EXPECT_TRUE(lua->GetGlobal<bool>("Same"));
  // The outer object is only reachable through the element reference now.
  Run("collectgarbage() collectgarbage() Keep.value = Keep.value + 1 K = Keep.value");
  EXPECT_EQ(lua->GetGlobal<int>("K"), 10);
}

TEST_F(BindingRulesTest, ARecordOfAGoneOwnerOrElementReadsAsDead) {
  auto obj = engine::SceneObject::Create("holder");
  Holder* holder = obj->AddComponent<Holder>();
  // Lua counts from 1, so list[2] in the script is list[1] here; two elements are needed for it to
  // exist.
  holder->middle.list.resize(2);
  lua->SetGlobal("H", holder);
  // The first two references hang on the engine component, the others on an Outer owned by the
  // script. Elem stands for position 2, so it dies when a one-element list replaces the old one,
  // although its owner is still alive. FirstRef is lost when the list becomes empty.
  Run(R"(
    Inner = H.middle.inner
    Second = H.middle.list[2]
    Inner.value = 3
    Second.value = 4
    local o = Rules.Outer.New()
    o.middle.list = { Rules.Inner.New(), Rules.Inner.New() }
    Elem = o.middle.list[2]
    o.middle.list = { Rules.Inner.New() }    -- the list shrinks under the reference
    Shrunk = IsNull(Elem)
    FirstRef = o.middle.First                -- through a getter that throws once the list is empty
    o.middle.list = {}
    FirstGone = IsNull(FirstRef)
  )");
  EXPECT_TRUE(lua->GetGlobal<bool>("FirstGone"));
  EXPECT_EQ(holder->middle.inner.value, 3);
  EXPECT_EQ(holder->middle.list[1].value, 4);
  EXPECT_TRUE(lua->GetGlobal<bool>("Shrunk"));
  // Using a lost element raises the same error as using a destroyed owner, and reads fail just as
  // writes do.
  EXPECT_EQ(ErrorOf("return Elem.value"), "s:1: cannot read 'value' of Rules.Inner (attempt to use a destroyed Inner)");
  // Destroys the component at once, while the Lua globals Inner and Second still refer to records
  // inside it.
  engine::DestroyImmediate(obj);
  Run("Dead = IsNull(Inner) and IsNull(Second)");
  EXPECT_TRUE(lua->GetGlobal<bool>("Dead"));
  EXPECT_EQ(ErrorOf("Inner.value = 1"), "s:1: cannot set 'value' of Rules.Inner (attempt to use a destroyed Inner)");
  EXPECT_EQ(ErrorOf("return Second.at"), "s:1: cannot read 'at' of Rules.Inner (attempt to use a destroyed Inner)");
}

}  // namespace
