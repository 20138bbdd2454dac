// The VM, named calls, kept handles, value crossing, errors both ways, the file loader and the
// native modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/lua/Lua.h"
#include "support/ScriptFixture.h"

using namespace engine::lua;

namespace {

// Runs small Lua chunks in a test VM and checks from C++ what crosses between the two. Before each
// test, SetUp starts the VM and opens the native modules. Test bodies then define script functions
// with DoString, call them by name, by NamedFunction or by LuaFunction handle, and read the
// results back from Lua globals. Other tests go the opposite way, binding C++ lambdas that scripts
// call. A test that installs a log or print sink takes it out again before it ends, since the sink
// writes to a local vector.
class LuaStateTest : public test_support::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    StartLua([](lua_State* L) { OpenNativeModules(L); });
  }
};

// Copies the characters without a terminating zero, so a package entry holds exactly the script
// text.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(LuaStateTest, NamedCallPassesTypedArgumentsInOrder) {
  lua->DoString(R"(
    Network = {}
    function Network.OnMessage(a, b, c, payload) Got = {a, b, c, payload, type(payload), #payload} end
  )");
  // Zeros stand in the middle and at the end. A copy that stopped at the first zero would deliver
  // one byte instead of five.
  const std::vector<uint8_t> payload = {1, 0, 0, 2, 0};
  // The uint8_t values must arrive as numbers, not characters, and unsigned: 200 read as a signed
  // byte would come out as -56.
  lua->Call("Network", "OnMessage", uint8_t{3}, uint8_t{1}, uint8_t{200}, LuaByteBuffer(payload));
  LuaTable got = lua->GetGlobal<LuaTable>("Got");
  EXPECT_EQ(got.Get<int>(1), 3);
  EXPECT_EQ(got.Get<int>(2), 1);
  EXPECT_EQ(got.Get<int>(3), 200);
  EXPECT_EQ(got.Get<std::string>(5), "string");
  EXPECT_EQ(got.Get<int>(6), 5);  // zero bytes arrive whole
  // Reading the Lua string back as a byte buffer gives the same five bytes, so the round trip
  // loses nothing.
  EXPECT_EQ(got.Get<LuaByteBuffer>(4).buffer, payload);
}

TEST_F(LuaStateTest, NullTextArrivesAsNil) {
  // The script stores the result of a == nil, because storing nil itself would leave a hole at
  // index 1.
  lua->DoString("M = {} function M.F(a, b) Seen = {a == nil, b} end");
  // The cast gives the null pointer a text type. The "x" after it shows that nil still takes up
  // its own argument place and nothing shifts forward.
  lua->Call("M", "F", static_cast<const char*>(nullptr), std::string("x"));
  LuaTable seen = lua->GetGlobal<LuaTable>("Seen");
  EXPECT_TRUE(seen.Get<bool>(1));
  EXPECT_EQ(seen.Get<std::string>(2), "x");
}

TEST_F(LuaStateTest, MissingFunctionsAreSkippedWithOneNoticeEach) {
  lua->DoString("Holder = { Number = 5 }");
  struct Case {
    const char* module;
    const char* func;
  } cases[] = {{"MySceneCtrl", "GetCurMapID"}, {"Holder", "Number"}, {"Holder", "Absent"}};
  // The cases are a missing table, a field that holds a number, and a field absent from an
  // existing table. All three count as "not exists".
  for (const auto& c : cases) {
    engine::LogCapture capture;
    EXPECT_EQ(lua->Invoke<int>(c.module, c.func), 0);
    lua->Call(c.module, c.func, 1, true);
    std::string line = std::string("Lua function ") + c.module + "." + c.func + " not exists";
    // Invoke and Call each log the miss once, so two calls give two lines; the capture is new for
    // every case.
    EXPECT_EQ(capture.Count(line), 2u) << line;
  }
  // A miss gives the default value of the requested type: empty text here, false below.
  EXPECT_EQ(lua->Invoke<std::string>("Nope", "F"), "");
  EXPECT_FALSE(lua->Invoke<bool>("Nope", "F"));
}

// A kept name behaves as the call by name: misses are noticed on every call until the scripts
// define the function, then the handle is kept (the same one the name cache holds), errors reach
// the caller, and a new VM is looked up anew.
TEST_F(LuaStateTest, KeptNamesCallLikeNamedCalls) {
  // Both names are built before any Calc table exists, so building one needs no script function.
  NamedFunction add("Calc", "Add"), missing("Calc", "Absent");
  {
    engine::LogCapture capture;
    EXPECT_EQ(lua->Invoke<int>(add, 1, 2), 0);
    lua->Call(add, 1, 2);
    EXPECT_EQ(capture.Count("Lua function Calc.Add not exists"), 2u);
  }
  // n counts how often the script body really runs, which the check after the loop reads.
  lua->DoString("Calc = { n = 0 } function Calc.Add(a, b) Calc.n = Calc.n + 1 return a + b end");
  struct Case { int a, b, sum; } cases[] = {{1, 2, 3}, {-5, 5, 0}, {100, 23, 123}};
  for (const auto& c : cases) EXPECT_EQ(lua->Invoke<int>(add, c.a, c.b), c.sum);
  lua->Call(add, 1, 1);
  // Three Invokes from the table of cases plus one Call make 4; the two early misses ran nothing.
  EXPECT_EQ(lua->GetTable("Calc").Get<int>("n"), 4);
  // Replacing the script function does not change what the name is bound to, on either road.
  lua->DoString("Calc.Add = function() return -1 end");
  // 2 + 2 = 4 comes from the first Calc.Add. The replacement would have given -1.
  EXPECT_EQ(lua->Invoke<int>(add, 2, 2), 4);
  EXPECT_EQ(lua->Invoke<int>("Calc", "Add", 2, 2), 4);
  {
    engine::LogCapture capture;
    lua->Call(missing);
    EXPECT_EQ(capture.Count("Lua function Calc.Absent not exists"), 1u);
  }
  lua->DoString("function Calc.Fail() error('kept boom') end");
  NamedFunction fail("Calc", "Fail");
  // The stack height is taken before the failing call, because an error must not leave values
  // behind on the Lua stack.
  const int top = lua_gettop(lua->L());
  EXPECT_THROW(lua->Call(fail), LuaException);
  EXPECT_EQ(lua_gettop(lua->L()), top);
  // Another VM: the same kept name finds that VM's function.
  auto other = LuaState::Create();
  other->DoString("Calc = {} function Calc.Add(a, b) return a * b end");
  // The same kept name gives 3 * 4 = 12 here and 3 + 4 = 7 in the first VM on the next line, so
  // switching between VMs must not reuse the other one's handle.
  EXPECT_EQ(other->Invoke<int>(add, 3, 4), 12);
  EXPECT_EQ(lua->Invoke<int>(add, 3, 4), 7);
  other.reset();
  lua->Close();
  lua->Call(add, 1, 2);  // a closed VM: no call
  EXPECT_EQ(lua->Invoke<int>(add, 1, 2), 0);
}

TEST_F(LuaStateTest, MissNoticeGoesThroughTheInstalledSink) {
  std::vector<std::string> lines;
  SetDebugLog([&](const std::string& l) { lines.push_back(l); });
  lua->Call("A", "B");
  // The sink refers to the local vector, so it has to be removed before that vector goes out of
  // scope.
  SetDebugLog(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Lua function A.B not exists");
}

TEST_F(LuaStateTest, InvokeConvertsTheFirstResult) {
  lua->DoString(R"(
    T = {}
    function T.Sum(a, b, c) return a + b + c, "second" end
    function T.Text() return "hi" end
    function T.Flag(s) return s == "Pixel" end
  )");
  // An int, an unsigned and a float all arrive as Lua numbers, 1 + 2 + 3 = 6. The second result,
  // "second", is dropped.
  EXPECT_EQ((lua->Invoke<int>("T", "Sum", 1, 2u, 3.0f)), 6);
  EXPECT_EQ(lua->Invoke<std::string>("T", "Text"), "hi");
  EXPECT_TRUE(lua->Invoke<bool>("T", "Flag", "Pixel"));
  // No result, or one that does not fit, gives the default (the second with an error line).
  lua->DoString("function T.Nothing() end function T.Huge() return 1e12 end");
  EXPECT_EQ(lua->Invoke<int>("T", "Nothing"), 0);
  engine::LogCapture capture;
  // 1e12 is far above the int limit of 2147483647, so the caller gets 0 rather than a wrapped
  // number or an exception.
  EXPECT_EQ(lua->Invoke<int>("T", "Huge"), 0);
  EXPECT_TRUE(capture.Contains("out of range", engine::LogLevel::Error));
}

TEST_F(LuaStateTest, ScriptErrorReachesNativeCodeAndTheNextCallWorks) {
  lua->DoString(R"(
    Count = 0
    G = {}
    function G.Fail(n) Count = Count + 1 if n == 1 then error("boom " .. n) end end
  )");
  int top = lua_gettop(lua->L());
  try {
    lua->Call("G", "Fail", 1);
    FAIL() << "no exception";
  } catch (const LuaException& e) {
    // Lua puts the chunk name and line in front of an error text, so the test searches for the
    // message instead of comparing the whole string.
    EXPECT_NE(e.Message().find("boom 1"), std::string::npos);
    EXPECT_NE(e.Traceback().find("stack traceback"), std::string::npos);
  }
  EXPECT_EQ(lua_gettop(lua->L()), top);
  // The in-call state has to be undone on the throwing path too, since closing the VM is put off
  // while a call runs.
  EXPECT_FALSE(lua->InCall());
  lua->Call("G", "Fail", 2);
  // Count goes up before the error is raised, so the failed call and the good one together give 2.
  EXPECT_EQ(lua->GetGlobal<int>("Count"), 2);
}

TEST_F(LuaStateTest, NativeExceptionBecomesLuaErrorWithItsMessage) {
  Function(lua->L(), "Throwing", [](int n) -> int {
    if (n > 0) throw std::runtime_error("native failure " + std::to_string(n));
    return 7;
  });
  // pcall catches the native exception as an ordinary Lua error, and the later Throwing(0) shows
  // that the bound function still works afterwards.
  lua->DoString(R"(
    local ok, err = pcall(Throwing, 3)
    Ok, Err = ok, err
    Fine = Throwing(0)
  )");
  EXPECT_FALSE(lua->GetGlobal<bool>("Ok"));
  EXPECT_NE(lua->GetGlobal<std::string>("Err").find("native failure 3"), std::string::npos);
  EXPECT_EQ(lua->GetGlobal<int>("Fine"), 7);
}

TEST_F(LuaStateTest, IntegerConversionsAreRangeChecked) {
  Function(lua->L(), "TakeByte", [](uint8_t b) { return static_cast<int>(b); });
  Function(lua->L(), "TakeInt", [](int v) { return v; });
  // The cases sit on both sides of each limit: 255 fits a byte and 256 does not, 2147483647 fits
  // an int and one more does not. 0/0 is NaN, which has no integer value.
  struct Case {
    const char* call;
    bool ok;
  } cases[] = {{"TakeByte(255)", true},       {"TakeByte(256)", false},       {"TakeByte(-1)", false},
               {"TakeInt(2147483647)", true}, {"TakeInt(2147483648)", false}, {"TakeInt(0/0)", false},
               {"TakeInt('x')", false},       {"TakeInt(3.7)", true}};
  for (const auto& c : cases) {
    // R takes only the first result of pcall, the success flag; the error text is dropped.
    lua->DoString(std::string("R = pcall(function() return ") + c.call + " end)");
    EXPECT_EQ(lua->GetGlobal<bool>("R"), c.ok) << c.call;
  }
  lua->DoString("R = TakeInt(3.7)");
  // The fraction is cut off rather than refused, so 3.7 becomes 3.
  EXPECT_EQ(lua->GetGlobal<int>("R"), 3);
}

TEST_F(LuaStateTest, KeptHandlesCallDirectlyAndNoticeAClosedVm) {
  lua->DoString("Calls = 0 function Cb(x) Calls = Calls + x return Calls end");
  LuaFunction cb = lua->GetFunction("Cb");
  ASSERT_TRUE(cb);
  EXPECT_EQ(cb.Invoke<int>(5), 5);
  LuaFunction null;
  null.Call(1);  // a null handle means no call
  EXPECT_EQ(null.Invoke<int>(1), 0);
  lua->Close();
  // The handle outlives its VM and can tell; calls through it then do nothing and Invoke gives 0.
  EXPECT_FALSE(cb.IsAlive());
  cb.Call(1);
  EXPECT_EQ(cb.Invoke<int>(1), 0);
}

TEST_F(LuaStateTest, DroppingTheLastOwnerClosesTheVmEvenWithHandlesInside) {
  auto other = LuaState::Create();
  other->DoString("function F() Called = true end");
  LuaFunction f = other->GetFunction("F");
  // The lambda holds its own copy of f, so the VM contains a handle to itself. If handles owned
  // the VM, this would be a cycle and reset() below would not close it.
  Function(other->L(), "Hold", [f] { f.Call(); });  // a handle kept inside the VM itself
  other->DoString("Hold()");
  EXPECT_TRUE(other->GetGlobal<bool>("Called"));
  other.reset();
  EXPECT_FALSE(f.IsAlive());
  f.Call();
}

TEST_F(LuaStateTest, CloseFromInsideACallIsDeferredToItsEnd) {
  auto* state = lua.get();
  // The bound function is stored in the VM, so it captures a plain pointer and not the owner.
  Function(lua->L(), "CloseVm", [state]() { state->Close(); });
  // After = true runs once CloseVm has returned, so the VM must still exist until Run ends.
  lua->DoString("M = {} function M.Run() CloseVm() After = true end");
  lua->Call("M", "Run");
  EXPECT_TRUE(lua->IsClosed());
  lua->Call("M", "Run");  // no VM: nothing happens
}

TEST_F(LuaStateTest, DottedLookupCachesHandles) {
  lua->DoString("A = { B = { C = function() return 9 end } }");
  LuaFunction f = lua->GetFunction("A.B.C");
  ASSERT_TRUE(f);
  EXPECT_EQ(f.Invoke<int>(), 9);
  // A second lookup of the same path gives an equal handle.
  EXPECT_TRUE(lua->GetFunction("A.B.C") == f);
  engine::LogCapture capture;
  // The path breaks at X, in the middle. This gives a null handle and one notice with the full
  // path, not a Lua error for indexing nil.
  EXPECT_FALSE(lua->GetFunction("A.X.C"));
  EXPECT_EQ(capture.Count("Lua function A.X.C not exists"), 1u);
}

TEST_F(LuaStateTest, LoaderServesDoFileAndRequireFromPackages) {
  auto& loader = FileLoader::Instance();
  loader.beZip = true;
  auto pkg = std::make_shared<MemoryScriptPackage>();
  // The entry is stored with a slash and no extension, while the script below requires
  // 'Logic.Util', so the dot has to be turned into a slash.
  pkg->Add("Logic/Util", Bytes("Util = { v = 4 } return Util"));
  pkg->Add("Main.lua", Bytes("MainRan = true"));
  loader.AddBundle("in.kpak", pkg);
  // The reader looks the bundle up by name on each read and gives nullopt when no such bundle is
  // registered.
  loader.SetPackageReader([](FileLoader& l, std::string_view name) -> std::optional<std::vector<uint8_t>> {
    ScriptPackage* p = l.FindBundle("in.kpak");
    return p ? p->ReadText(name) : std::nullopt;
  });
  lua->DoFile("Main.lua");
  EXPECT_TRUE(lua->GetGlobal<bool>("MainRan"));
  lua->DoString("local u = require('Logic.Util') V = u.v");
  EXPECT_EQ(lua->GetGlobal<int>("V"), 4);
  try {
    lua->DoFile("Logic/Absent");
    FAIL();
  } catch (const LuaException& e) {
    EXPECT_NE(e.Message().find("Logic/Absent"), std::string::npos);
  }
  // The same kind of failure seen from the script side: dofile raises a Lua error that names the
  // file.
  lua->DoString("Ok, Err = pcall(dofile, 'Nope.lua')");
  EXPECT_NE(lua->GetGlobal<std::string>("Err").find("Nope.lua"), std::string::npos);
}

TEST_F(LuaStateTest, SearchFoldersRefuseNamesOutsideThem) {
  auto& loader = FileLoader::Instance();
  // getenv returns null for an unset variable, and a std::string must not be built from null,
  // hence the fallback folder.
  loader.AddSearchPath(std::string(getenv("CLIENT_SOURCE_DIR") ? getenv("CLIENT_SOURCE_DIR") : "/nonexistent"));
  EXPECT_FALSE(loader.ReadFile("../etc/passwd"));
  EXPECT_FALSE(loader.ReadFile("/etc/passwd"));
}

TEST_F(LuaStateTest, NativeModulesAreOpen) {
  lua->DoString(R"(
    local cjson = require("cjson")
    local safe = require("cjson.safe")
    Json = cjson.encode({ a = 1 })
    SafeNil = safe.decode("{") == nil
    local lpeg = require("lpeg")
    Match = lpeg.match(lpeg.P("ab"), "abc")
    Sock = type(require("socket.core"))
    Bit = bit.band(0xff, 0x0f)
    Pb = type(require("pb"))
    Jit = type(jit) == "table" and type(require("ffi")) == "table"
    SpOk, SpErr = pcall(require("sproto.core").newproto, "")
    PcOk, PcErr = pcall(function() return require("protobuf.c")._anything() end)
  )");
  EXPECT_EQ(lua->GetGlobal<std::string>("Json"), "{\"a\":1}");
  EXPECT_TRUE(lua->GetGlobal<bool>("SafeNil"));
  // lpeg.match returns the position after the match: "ab" covers 1 and 2, so the result is 3.
  EXPECT_EQ(lua->GetGlobal<int>("Match"), 3);
  EXPECT_EQ(lua->GetGlobal<std::string>("Sock"), "table");
  EXPECT_EQ(lua->GetGlobal<int>("Bit"), 15);
  EXPECT_EQ(lua->GetGlobal<std::string>("Pb"), "table");
  EXPECT_TRUE(lua->GetGlobal<bool>("Jit"));
  // The sproto module can be required, but calling its newproto raises an error that explains why.
  EXPECT_FALSE(lua->GetGlobal<bool>("SpOk"));
  EXPECT_NE(lua->GetGlobal<std::string>("SpErr").find("not part of this client"), std::string::npos);
  EXPECT_FALSE(lua->GetGlobal<bool>("PcOk"));
  EXPECT_NE(lua->GetGlobal<std::string>("PcErr").find("protobuf.c"), std::string::npos);
}

TEST_F(LuaStateTest, PrintGoesToTheLog) {
  std::vector<std::string> lines;
  SetPrintSink([&](const std::string& l) { lines.push_back(l); });
  lua->DoString("print('a', 1, nil, true)");
  SetPrintSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  // The arguments are joined with tabs into one line, and nil and true are written out as words.
  EXPECT_EQ(lines[0], "a\t1\tnil\ttrue");
}

TEST_F(LuaStateTest, TablesAndDelegatesFromScriptFunctions) {
  lua->DoString("Cfg = { name = 'x', list = {1, 2, 3} } function Echo(s) return s .. '!' end");
  LuaTable cfg = lua->GetTable("Cfg");
  EXPECT_EQ(cfg.Get<std::string>("name"), "x");
  EXPECT_EQ(cfg.Get<std::vector<int>>("list"), (std::vector<int>{1, 2, 3}));
  // Set writes into the script's own table, not a copy, as the script's read of Cfg.n shows.
  cfg.Set("n", 5);
  lua->DoString("N = Cfg.n");
  EXPECT_EQ(lua->GetGlobal<int>("N"), 5);
  auto delegate = MakeDelegate<std::string, std::string>(lua->GetFunction("Echo"));
  EXPECT_EQ(delegate("a"), "a!");
  // A bound function that takes a native callback gets a delegate of the script function.
  std::function<std::string(std::string)> kept;
  Function(lua->L(), "Keep", [&kept](std::function<std::string(std::string)> cb) { kept = std::move(cb); });
  lua->DoString("Keep(function(s) return s .. '?' end)");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept("b"), "b?");
  // Lets go of the script function while its VM is still open.
  kept = nullptr;
}

}  // namespace
