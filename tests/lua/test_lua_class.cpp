// Exposing classes: constructors, methods, overloads, statics, properties, constants, enums,
// inheritance, out/ref results, engine handles, the looper and resumable script functions.
#include <gtest/gtest.h>

#include <string>

#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/lua/Lua.h"
#include "engine/lua/LuaLooper.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/MathBindings.h"
#include "engine/Transform.h"
#include "support/ScriptFixture.h"

using namespace engine::lua;

namespace {

// Binds a small class family, an enum and an engine component, then uses them from scripts the way
// game code would. The fixture registers Bind before Lua starts; tests run a script, read its
// globals back through Str and Num, and compare. Square is the main subject, with overloads, a
// checked setter, out and ref parameters and members inherited from Shape. Marker stands in for
// engine objects, whose lifetime Lua does not control. The later tests add parts of the engine to
// the running state: the looper, routines, math types and scene objects.
enum class Kind : int { None = 0, Small = 1, Large = 20 };

// The base class of the pair. Its members must also be reachable through Square, and a Square must
// be accepted where a Shape is asked for.
struct Shape {
  std::string name = "shape";
  int sides = 0;
  Shape() = default;
  Shape(std::string n, int s) : name(std::move(n)), sides(s) {}
  virtual ~Shape() = default;
  std::string Describe() const { return name + ":" + std::to_string(sides); }
  // A plain static for the StaticProperty binding. The constructors do not touch it; only tests
  // and scripts change it.
  static int created;
};
int Shape::created = 0;

struct Square : Shape {
  float side = 1.0f;
  Square() : Shape("square", 4) {}
  explicit Square(float s) : Shape("square", 4), side(s) {}
  float Area() const { return side * side; }
  // The three versions differ by argument count or by type, so exactly one fits a given call. Set
  // below differs only in the kind of number, so there the order of registration decides.
  int Pick(int a) { return a; }
  std::string Pick(const std::string& s) { return "text " + s; }
  int Pick(int a, int b) { return a + b; }
  // The text says which version ran. The double version prints six decimals, so 2 becomes "double
  // 2.000000".
  std::string Set(int v) { return "int " + std::to_string(v); }
  std::string Set(double v) { return "double " + std::to_string(v); }
  float GetSide() const { return side; }
  void SetSide(float s) {
    // Thrown before the assignment, so a refused value leaves side as it was. The exception must
    // reach the script as a Lua error that carries this text; zero is accepted.
    if (s < 0) throw std::invalid_argument("side must not be negative");
    side = s;
  }
  // A script passes only by; area comes back as a second result after the bool. From side 1,
  // growing by 2 gives side 3 and an area of 9.
  bool TryGrow(float by, Out<float>& area) {
    side += by;
    *area = Area();
    return true;
  }
  // The reference is both input and result: the script passes 21 and receives 42, since there is
  // no return value to put before it.
  void Twice(int& v) { v *= 2; }
  // The limit is exclusive, so a side of exactly 10 is still Small.
  Kind KindOf() const { return side > 10 ? Kind::Large : Kind::Small; }
  static Square Unit() { return Square(1.0f); }
};

// The smallest component that can show that a call arrived: hits counts the calls made through its
// handles. It also serves as the host for routines.
class Marker : public engine::Component {
 public:
  int hits = 0;
  void Hit() { ++hits; }
};

void Bind(lua_State* L) {
  // Shape comes before Square, which names it in Base. The two constructors are overloads of the
  // one Lua function New.
  Class<Shape>(L, "Shape", "Geo")
      .Ctor<>()
      .Ctor<std::string, int>()
      .Method("Describe", &Shape::Describe)
      .Property("name", &Shape::name)
      .ReadOnly("sides", &Shape::sides)
      .StaticProperty("created", &Shape::created)
      .Constant("MAX_SIDES", 12);
  // The order of registration is visible to scripts: an error lists the Pick candidates in this
  // order, and it settles calls that fit more than one version. The casts select one C++ overload
  // each. Scaled is a lambda bound as a method, so its first parameter receives self. Side goes
  // through a getter and setter pair, which lets SetSide refuse a value.
  Class<Square>(L, "Square", "Geo")
      .Base<Shape>()
      .Ctor<>()
      .Ctor<float>()
      .Method("Area", &Square::Area)
      .Method("Pick", static_cast<int (Square::*)(int, int)>(&Square::Pick))
      .Method("Pick", static_cast<int (Square::*)(int)>(&Square::Pick))
      .Method("Pick", static_cast<std::string (Square::*)(const std::string&)>(&Square::Pick))
      // Both accept any number: the one registered first wins ("Set" int first, "Put" double first).
      .Method("Set", static_cast<std::string (Square::*)(int)>(&Square::Set))
      .Method("Set", static_cast<std::string (Square::*)(double)>(&Square::Set))
      .Method("Put", static_cast<std::string (Square::*)(double)>(&Square::Set))
      .Method("Put", static_cast<std::string (Square::*)(int)>(&Square::Set))
      .Method("TryGrow", &Square::TryGrow)
      .Method("Twice", &Square::Twice)
      .Method("KindOf", &Square::KindOf)
      .Method("Scaled", [](const Square& s, float f) { return Square(s.side * f); })
      .Property("Side", &Square::GetSide, &Square::SetSide)
      .Static("Unit", &Square::Unit);
  Enum<Kind>(L, "Kind", "Geo").Value("None", Kind::None).Value("Small", Kind::Small).Value("Large", Kind::Large);
  Class<engine::Component>(L, "Component", "engine");
  Class<Marker>(L, "Marker").Base<engine::Component>().Method("Hit", &Marker::Hit).Property("hits", &Marker::hits);
}

class LuaClassTest : public test_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // Has to precede StartLua, because RunBinders can only run what is already registered.
    RegisterBinder("test.geo", Bind);
    StartLua(RunBinders);
  }
  void TearDown() override {
    // Undoes the registration from SetUp, so that Geo is not bound for fixtures that do not ask
    // for it.
    UnregisterBinder("test.geo");
    ScriptTest::TearDown();
  }
  std::string Str(const char* name) { return lua->GetGlobal<std::string>(name); }
  double Num(const char* name) { return lua->GetGlobal<double>(name); }
};

TEST_F(LuaClassTest, ConstructorsMethodsAndProperties) {
  // New picks the constructor by its arguments, so a call without any gives the defaults and
  // "shape:0". The second Describe shows that s.name was written into the native object. Assigning
  // sides raises an error, so pcall gives false.
  Run(R"(
    local s = Geo.Shape.New("tri", 3)
    A = s:Describe()
    s.name = "triangle"
    B = s:Describe()
    C = Geo.Shape.New():Describe()
    D = Geo.Shape.MAX_SIDES
    E = s.sides
    F = pcall(function() s.sides = 9 end)
  )");
  EXPECT_EQ(Str("A"), "tri:3");
  EXPECT_EQ(Str("B"), "triangle:3");
  EXPECT_EQ(Str("C"), "shape:0");
  EXPECT_EQ(Num("D"), 12);
  EXPECT_EQ(Num("E"), 3);
  EXPECT_FALSE(lua->GetGlobal<bool>("F"));  // read-only
}

TEST_F(LuaClassTest, OverloadsByCountAndType) {
  // A and B are both 5 for different reasons: Pick(5) returns its argument, and Pick(2, 3) returns
  // the sum. A boolean fits none of the versions and is not converted, so the call fails and names
  // the candidates.
  Run(R"(
    local q = Geo.Square.New(3)
    A = q:Pick(5)
    B = q:Pick(2, 3)
    C = q:Pick("x")
    D, E = pcall(function() return q:Pick(true) end)
  )");
  EXPECT_EQ(Num("A"), 5);
  EXPECT_EQ(Num("B"), 5);
  EXPECT_EQ(Str("C"), "text x");
  EXPECT_FALSE(lua->GetGlobal<bool>("D"));
  EXPECT_EQ(Str("E"),  // a tail call: no position
            "no overload of Geo.Square.Pick takes (Square, boolean); candidates: (Square, number, number), "
            "(Square, number), (Square, string)");
}

TEST_F(LuaClassTest, OverloadsAcceptingTheSameNumbersTakeTheFirstRegistered) {
  struct Case {
    const char* call;
    const char* result;
  };
  // Set has its int version registered first and Put its double version, over the same two C++
  // functions. So 2.5 becomes 2 through Set but stays 2.5 through Put: the first version that
  // accepts a number wins, not the closest one. Truncation goes toward zero, so -7.9 gives -7.
  const Case cases[] = {
      {"q:Set(2)", "int 2"},          {"q:Set(2.5)", "int 2"},  // the fraction truncates
      {"q:Set(-7.9)", "int -7"},      {"q:Put(2)", "double 2.000000"},
      {"q:Put(2.5)", "double 2.500000"},
  };
  for (const Case& c : cases) {
    Run(std::string("local q = Geo.Square.New(1) R = ") + c.call);
    EXPECT_EQ(Str("R"), c.result) << c.call;
  }
}

TEST_F(LuaClassTest, InheritanceStaticsAndGetterSetter) {
  // Set before the script so that reading through Square has a known value to find; the script
  // then writes 7 through Shape, and C++ checks it below.
  Shape::created = 2;
  // Square inherits Describe, created and MAX_SIDES from Shape. Scaled returns a new Square, so
  // with Side at 5 the result has 10 and q keeps 5. The last write to Side is refused by SetSide.
  Run(R"(
    local q = Geo.Square.New(2)
    A = q:Describe()          -- base method
    B = q:Area()
    q.Side = 5
    C = q.Side
    D = Geo.Square.Unit():Area()
    E = Geo.Square.created    -- base static through the derived class
    Geo.Shape.created = 7
    F = q:Scaled(2).Side
    G, H = pcall(function() q.Side = -1 end)
    I = Geo.Square.MAX_SIDES
  )");
  EXPECT_EQ(Str("A"), "square:4");
  EXPECT_EQ(Num("B"), 4);
  EXPECT_EQ(Num("C"), 5);
  EXPECT_EQ(Num("D"), 1);
  EXPECT_EQ(Num("E"), 2);
  EXPECT_EQ(Shape::created, 7);
  EXPECT_EQ(Num("F"), 10);
  EXPECT_FALSE(lua->GetGlobal<bool>("G"));
  // Looks only for the text of the exception, since the binding may put other words around it.
  EXPECT_NE(Str("H").find("side must not be negative"), std::string::npos);
  EXPECT_EQ(Num("I"), 12);
}

TEST_F(LuaClassTest, OutAndRefParametersComeBackAsExtraResults) {
  // The results follow the order return value first, then the out value: Ok is the bool and Area
  // the out parameter.
  Run(R"(
    local q = Geo.Square.New(1)
    Ok, Area = q:TryGrow(2)
    Twice = q:Twice(21)  -- a void function gives its ref values only
  )");
  EXPECT_TRUE(lua->GetGlobal<bool>("Ok"));
  EXPECT_EQ(Num("Area"), 9);
  EXPECT_EQ(Num("Twice"), 42);
}

TEST_F(LuaClassTest, EnumsAreNumberTablesWithNames) {
  // An enum value is a plain number in Lua, so a native result compares equal to the table entry:
  // side 20 is above 10, and KindOf gives Large.
  Run(R"(
    A = Geo.Kind.Large
    B = Geo.Kind.GetName(1)
    C = Geo.Square.New(20):KindOf() == Geo.Kind.Large
  )");
  EXPECT_EQ(Num("A"), 20);
  EXPECT_EQ(Str("B"), "Small");
  EXPECT_TRUE(lua->GetGlobal<bool>("C"));
}

TEST_F(LuaClassTest, WrongSelfAndObjectsArePassedBackToNative) {
  // Added to a state that is already running, as a global function. A Square is accepted for const
  // Shape&, but not the reverse: Area needs a Square as self and refuses a Shape. The number 5 is
  // no object at all and fails as well.
  Function(lua->L(), "SidesOf", [](const Shape& s) { return s.sides; });
  Run(R"(
    A = SidesOf(Geo.Square.New())
    B, C = pcall(function() return Geo.Square.Area(Geo.Shape.New()) end)
    D = pcall(SidesOf, 5)
  )");
  EXPECT_EQ(Num("A"), 4);
  EXPECT_FALSE(lua->GetGlobal<bool>("B"));
  EXPECT_EQ(Str("C"), "bad argument #1 to 'Area' (Square expected as self, got Shape; call methods with ':')");
  EXPECT_FALSE(lua->GetGlobal<bool>("D"));
}

// The documented test for engine handles: IsNull(obj) is true once the object is destroyed,
// and calling into it raises "attempt to use a destroyed <Class>".
TEST_F(LuaClassTest, DestroyedEngineObjectReadsAsNullAndFailsClearly) {
  auto obj = engine::SceneObject::Create("holder");
  Marker* marker = obj->AddComponent<Marker>();
  lua->SetGlobal("M", marker);
  // The static type of this handle is only Component. If Lua saw it as such, AsBase:Hit() would
  // fail, because Hit is bound on Marker.
  engine::Ref<engine::Component> asBase(marker);
  lua->SetGlobal("AsBase", asBase);
  // Both names must stand for the same object: they compare equal, and one call through each gives
  // two hits.
  Run("M:Hit() Before = IsNull(M) Same = (M == AsBase) AsBase:Hit()");
  EXPECT_TRUE(lua->GetGlobal<bool>("Same"));  // a base handle arrives as its run-time class
  EXPECT_EQ(marker->hits, 2);
  marker->hits = 1;
  EXPECT_EQ(marker->hits, 1);
  EXPECT_FALSE(lua->GetGlobal<bool>("Before"));
  // Destroys the object while Lua still holds both handles. The globals are not set to nil, so
  // IsNull is what tells a script that the object is gone.
  engine::DestroyImmediate(obj);
  Run(R"(
    After = IsNull(M)
    Ok, Err = pcall(function() M:Hit() end)
    NilIsNull = IsNull(nil)
  )");
  EXPECT_TRUE(lua->GetGlobal<bool>("After"));
  EXPECT_FALSE(lua->GetGlobal<bool>("Ok"));
  EXPECT_NE(Str("Err").find("attempt to use a destroyed Marker"), std::string::npos) << Str("Err");
  EXPECT_TRUE(lua->GetGlobal<bool>("NilIsNull"));
}

TEST_F(LuaClassTest, LooperTicksTheEventTablesWithTheirArguments) {
  auto obj = engine::SceneObject::Create("looper");
  auto* looper = obj->AddComponent<LuaLooper>();
  // Connects the looper to this Lua state, where the script adds its listeners to the event
  // tables; the ticks below act on them.
  looper->SetState(lua);
  // A listener added with a second argument gets that object as self. The local fixed is declared
  // on its own line first, so the function can refer to itself and leave the event during its own
  // call.
  Run(R"(
    Log = {}
    local function add(s) Log[#Log + 1] = s end
    local o = { tag = "self" }
    UpdateBeat:Add(function(dt, udt) add(string.format("u %.2f %.2f", dt, udt)) end)
    LateUpdateBeat:Add(function(self) add("l " .. self.tag) end, o)
    local fixed
    fixed = function(fdt) add(string.format("f %.2f", fdt)) FixedUpdateBeat:Remove(fixed) end
    FixedUpdateBeat:Add(fixed)
  )");
  looper->TickUpdate(0.5f, 0.25f);
  looper->TickLateUpdate();
  looper->TickFixedUpdate(0.02f);
  looper->TickFixedUpdate(0.02f);  // removed itself
  LuaTable log = lua->GetGlobal<LuaTable>("Log");
  // One entry per event: the second fixed tick must add nothing, and Remove during a tick must not
  // disturb that tick.
  ASSERT_EQ(log.Length(), 3u);
  EXPECT_EQ(log.Get<std::string>(1), "u 0.50 0.25");
  EXPECT_EQ(log.Get<std::string>(2), "l self");
  EXPECT_EQ(log.Get<std::string>(3), "f 0.02");
  // An error in a listener is not swallowed: it leaves TickUpdate as a C++ exception.
  Run("UpdateBeat:Add(function() error('tick failed') end)");
  EXPECT_THROW(looper->TickUpdate(0.1f, 0.1f), LuaException);
}

TEST_F(LuaClassTest, ResumableFunctionsWaitOnEngineRoutines) {
  auto obj = engine::SceneObject::Create("host");
  auto* host = obj->AddComponent<Marker>();
  // Gives the coroutine functions a component to run on, so their waits are driven by the engine's
  // frames.
  RegisterRoutines(*lua, host);
  // coroutine.start passes its extra argument on to the function and runs it at once up to the
  // first wait, so "start" is logged before a frame has passed.
  Run(R"(
    Steps = {}
    coroutine.start(function(tag)
      Steps[#Steps + 1] = tag
      coroutine.step()
      Steps[#Steps + 1] = "frame"
      coroutine.wait(0.05)
      Steps[#Steps + 1] = "seconds"
      coroutine.waitforendofframe()
      Steps[#Steps + 1] = "end"
    end, "start")
  )");
  EXPECT_EQ(lua->GetGlobal<LuaTable>("Steps").Length(), 1u);
  // One frame ends coroutine.step() and no more: the script goes on to log "frame" and then stops
  // in the 0.05 second wait.
  engine::Runtime::Instance().RunFrames(1);
  EXPECT_EQ(lua->GetGlobal<LuaTable>("Steps").Length(), 2u);
  // These frames have to cover the timed wait and the end-of-frame wait after it.
  engine::Runtime::Instance().RunFrames(10);
  LuaTable steps = lua->GetGlobal<LuaTable>("Steps");
  ASSERT_EQ(steps.Length(), 4u);
  EXPECT_EQ(steps.Get<std::string>(3), "seconds");
  EXPECT_EQ(steps.Get<std::string>(4), "end");
}

TEST_F(LuaClassTest, VectorsCrossAsValues) {
  BindMath(lua->L());
  lua->SetGlobal("P", engine::Vector3(1, 2, 3));
  // Arithmetic gives new values: up * 2 adds 2 to y, and a number may stand on the left, as in 2 *
  // a. Assigning P to c copies no vector, so both names share one script value and c.x = 10 shows
  // in P.
  Run(R"(
    local a = Vector3.New(1, 0, 0)
    local b = a + Vector3.up * 2
    A = b.y
    local c = P
    c.x = 10                     -- the script value is a copy of the native one
    B = P.x
    C = Vector3.New(3, 4, 0).magnitude
    D = (2 * a) == Vector3.New(2, 0, 0)
    E = tostring(Vector3.zero)
  )");
  EXPECT_EQ(Num("A"), 2);
  EXPECT_EQ(Num("B"), 10);  // P and c are the same script value
  EXPECT_EQ(Num("C"), 5);
  EXPECT_TRUE(lua->GetGlobal<bool>("D"));
  EXPECT_EQ(Str("E"), "(0.00, 0.00, 0.00)");
  // Reads the changed script value back into a native vector.
  engine::Vector3 back = lua->GetGlobal<engine::Vector3>("P");
  EXPECT_EQ(back.x, 10.0f);
}

TEST_F(LuaClassTest, EngineObjectsFromScripts) {
  // The script needs Vector3 for the position as well as the engine types, so both sets are bound
  // before it runs.
  BindMath(lua->L());
  BindEngineCore(lua->L());
  Run(R"(
    Go = GameObject.New("made")
    Go.transform.position = Vector3.New(1, 2, 3)
    Name = Go.name
    Y = Go.transform.position.y
    Object.Destroy(Go)
  )");
  EXPECT_EQ(Str("Name"), "made");
  EXPECT_EQ(Num("Y"), 2);
  // Object.Destroy only marks the object, so within the same frame it can still be found, and the
  // position set by the script can be read natively.
  engine::SceneObject* made = engine::SceneObject::Find("made");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->transform()->position().z, 3.0f);
  engine::Runtime::Instance().RunFrames(1);  // the destroy happens at the end of the frame
  Run("Gone = IsNull(Go) T = Time.frameCount");
  EXPECT_TRUE(lua->GetGlobal<bool>("Gone"));
  EXPECT_GE(Num("T"), 1);
}

}  // namespace
