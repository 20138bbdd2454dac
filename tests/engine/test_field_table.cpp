// The field table: one rule per kind for values from templates (in range, out of range, wrong
// JSON type), the single log line of a refused value, references by local id, lists, properties,
// custom rows, and copies of live trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Clock.h"
#include "engine/FieldTable.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/Template.h"

using namespace engine;

namespace {

// Has no gaps and is registered as a range from A to D, so a value is checked against the two ends
// only.
enum class Mode { A = 0, B, C, D };
// Has a gap between 2 and 100 and is registered as a list of its values. 50 fits in int8_t and
// lies between Base and Loading, yet must be refused.
enum class Deep : int8_t { Base = 0, Middle = 1, Top = 2, Loading = 100 };

// Every default differs from zero, so a refused value (kept) tells apart from one applied as 0.
struct Knobs : Component {
  bool b = true;
  int i = 7;
  int8_t i8 = 7;
  uint16_t u16 = 7;
  uint32_t u32 = 7;
  int64_t i64 = 7;
  uint64_t u64 = 7;
  float f = 7;
  double d = 7;
  std::string s = "seven";
  Vector2 v2{7, 7};
  Vector3 v3{7, 7, 7};
  Vector4 v4{7, 7, 7, 7};
  Quaternion q;
  Color c{0.5f, 0.5f, 0.5f, 0.5f};
  Rect r{7, 7, 7, 7};
  Mode mode = Mode::B;
  Deep deep = Deep::Middle;
  Ref<SceneObject> obj;
  Ref<Knobs> peer;
  Ref<Transform> xf;
  // The lists start with one element, so a refused list, which keeps "7", can be told from an
  // accepted empty one, which shows as "".
  std::vector<int> ints{7};
  std::vector<Vector2> points{{7, 7}};
  std::vector<Ref<SceneObject>> objs;
  // pairA and pairB are set together by the one custom row "pair": either both are stored or
  // neither is.
  int pairA = 7;
  std::string pairB = "seven";
  // Has no template row and cannot be set from JSON; only the Copy step of the registration
  // carries it over.
  int copiedOnly = 0;

  int level() const { return level_; }
  // Counts its calls, so a test can tell a value that came through the setter from one stored
  // behind its back.
  void SetLevel(int v) {
    level_ = v;
    ++levelSets;
  }
  int levelSets = 0;

 private:
  // Private, so the table can reach it only through the accessor pair given to Prop.
  int level_ = 7;
};

void RegisterKnobs() {
  // The names given here are the keys a template uses under "fields", the second half of
  // "Knobs.field" in warnings, and the strings Show compares with, so a rename has to be made in
  // all of these places. Register closes the chain and sets the type name that templates use.
  Fields<Knobs>()
      .Plain("b", &Knobs::b)
      .Plain("i", &Knobs::i)
      .Plain("i8", &Knobs::i8)
      .Plain("u16", &Knobs::u16)
      .Plain("u32", &Knobs::u32)
      .Plain("i64", &Knobs::i64)
      .Plain("u64", &Knobs::u64)
      .Plain("f", &Knobs::f)
      .Plain("d", &Knobs::d)
      .Plain("s", &Knobs::s)
      .Plain("v2", &Knobs::v2)
      .Plain("v3", &Knobs::v3)
      .Plain("v4", &Knobs::v4)
      .Plain("q", &Knobs::q)
      .Plain("c", &Knobs::c)
      .Plain("r", &Knobs::r)
      .Enum("mode", &Knobs::mode, Mode::A, Mode::D)
      .Enum("deep", &Knobs::deep, {Deep::Base, Deep::Middle, Deep::Top, Deep::Loading})
      .Ref("obj", &Knobs::obj)
      .Ref("peer", &Knobs::peer)
      .Ref("xf", &Knobs::xf)
      .List("ints", &Knobs::ints)
      .List("points", &Knobs::points)
      .List("objs", &Knobs::objs)
      .Prop("level", &Knobs::level, &Knobs::SetLevel)
      .Custom(
          "pair",
          [](Knobs& k, const FieldInput& in) {
            if (!in.json().is_object()) return in.Refuse("is not an object");
            // Works on local copies that start from the present values. A missing member therefore
            // keeps what it had: {"b": "x"} on a default Knobs gives 7 and "x".
            int a = k.pairA;
            std::string b = k.pairB;
            // A failed Read has already logged the refusal under the member's own path, such as
            // Knobs.pair.b, so the row just returns; another Refuse here would add a second line.
            if (auto it = in.json().find("a"); it != in.json().end() && !in.Member("a", *it).Read(a)) return;
            if (auto it = in.json().find("b"); it != in.json().end() && !in.Member("b", *it).Read(b)) return;
            // Nothing is stored before this point, which is what makes the pair all or nothing.
            k.pairA = a;
            k.pairB = b;
          },
          [](const Knobs& from, Knobs& to) {
            // Copying between live objects has no JSON to read, so the row needs this second
            // function beside the first.
            to.pairA = from.pairA;
            to.pairB = from.pairB;
          })
      .Copy([](const Knobs& from, Knobs& to) { to.copiedOnly = from.copiedOnly + 1; })
      .Register("Knobs");
}

// An empty reference becomes the word "null", the text the case table expects after a JSON null.
std::string Name(const Ref<SceneObject>& r) { return r ? r->name : "null"; }

// Each field's value as text, for the table of cases.
std::string Show(const Knobs& k, const std::string& field) {
  std::ostringstream o;
  auto vec = [&](std::initializer_list<float> xs) {
    // Leaves a space after every number; the end of Show takes the last one off.
    for (float x : xs) o << x << ' ';
  };
  // The int8 field and the enums are converted to int on the way out: a stream would print an
  // int8_t as a character, and the scoped enums have no stream output of their own. A field name
  // that matches no branch gives an empty string, so a new field needs its branch here before it
  // gets cases.
  if (field == "b") o << k.b;
  else if (field == "i") o << k.i;
  else if (field == "i8") o << int(k.i8);
  else if (field == "u16") o << k.u16;
  else if (field == "u32") o << k.u32;
  else if (field == "i64") o << k.i64;
  else if (field == "u64") o << k.u64;
  else if (field == "f") o << k.f;
  else if (field == "d") o << k.d;
  else if (field == "s") o << k.s;
  else if (field == "v2") vec({k.v2.x, k.v2.y});
  else if (field == "v3") vec({k.v3.x, k.v3.y, k.v3.z});
  else if (field == "v4") vec({k.v4.x, k.v4.y, k.v4.z, k.v4.w});
  else if (field == "q") vec({k.q.x, k.q.y, k.q.z, k.q.w});
  else if (field == "c") vec({k.c.r, k.c.g, k.c.b, k.c.a});
  else if (field == "r") vec({k.r.x, k.r.y, k.r.width, k.r.height});
  else if (field == "mode") o << int(k.mode);
  else if (field == "deep") o << int(k.deep);
  else if (field == "obj") o << Name(k.obj);
  else if (field == "peer") o << (k.peer ? k.peer->gameObject()->name : "null");
  else if (field == "xf") o << (k.xf ? k.xf->gameObject()->name : "null");
  else if (field == "ints") for (int x : k.ints) o << x << ' ';
  else if (field == "points") for (auto& p : k.points) vec({p.x, p.y});
  else if (field == "objs") for (auto& r : k.objs) o << Name(r) << ' ';
  else if (field == "level") o << k.level();
  else if (field == "pair") o << k.pairA << ' ' << k.pairB;
  std::string out = o.str();
  // Trims the separator left by vectors and lists, so that expected texts can be written as "1 2
  // 3". The emptiness test comes first because back() needs at least one character, and an empty
  // list produces none.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A holder object with the Knobs under test and three objects to refer to: "target" (id 2, with
// Knobs id 3) and "bare" (id 4, no Knobs).
std::string TemplateText(const std::string& field, const std::string& value) {
  // The value is pasted in as raw JSON, so numbers, arrays, objects and null arrive with the type
  // under test. A string case must bring its own quotes, as in R"("hi")".
  return R"({"name": "root", "id": 1, "children": [
      {"name": "target", "id": 2, "components": [{"type": "Knobs", "id": 3}]},
      {"name": "bare", "id": 4},
      {"name": "holder", "components": [{"type": "Knobs", "fields": {")" +
         field + "\": " + value + "}}]}]}";
}

class FieldTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Many cases provoke warnings on purpose, so they are kept off stderr; a LogCapture still
    // receives them.
    SetLogToStderr(false);
    Runtime::Reset();
    // The clock is set after the reset, on the fresh runtime, and Knobs is registered before any
    // test instantiates a template that names it.
    Runtime::Instance().SetClock(std::make_unique<ManualClock>(0.02));
    RegisterKnobs();
  }
  void TearDown() override {
    // Registration happens again in each SetUp, so it is taken back here and the type does not
    // outlive the test.
    ComponentFactory::Unregister("Knobs");
    Runtime::Reset();
  }

  // Instantiates the holder with one field set; returns its Knobs.
  Knobs* Holder(const std::string& field, const std::string& value) {
    // A null result means the template text itself did not parse. A refused field is a different
    // matter: the tree is still built and the Knobs comes back with its old value.
    auto t = Template::Parse(TemplateText(field, value), "case");
    if (!t) return nullptr;
    root_ = t->Instantiate();
    // Finds the child by the name that TemplateText gives it; the two have to change together.
    return root_->transform()->Find("holder")->gameObject()->GetComponent<Knobs>();
  }

  Ref<SceneObject> root_;
};

// Writes one line per entry of level Warning or above, with the entry's context in brackets.
// Callers count the newlines to learn how many warnings there were, and an empty result means
// there were none.
std::string Warnings(const LogCapture& logs) {
  std::string out;
  for (auto& e : logs.Entries())
    if (e.level >= LogLevel::Warning) out += e.message + " (" + e.context + ")\n";
  return out;
}

// Runs every row through a new tree and checks the value together with the log. For "i8" with 128,
// the field must still show 7, and the only warning must start with "Template field Knobs.i8: ",
// contain "128 is out of range for int8 (-128..127)" and name the holder as its context.
TEST_F(FieldTableTest, EveryKindFollowsItsRule) {
  // Some rules in the rows are easy to miss. A whole number written as 3.0 is still no integer,
  // while 1e12 is reported as out of range. Null empties references and lists but is refused for
  // int and string. A quaternion is normalised, so [0, 0, 0, 2] becomes 0 0 0 1 and an all-zero
  // one is refused. A color of three numbers gets alpha 1. Vector elements must fit a float, so
  // 1e39 refuses the whole vector.
  struct Case {
    const char* field;
    // Raw JSON text, put into the template as it stands.
    const char* json;
    const char* shown;  // the field afterwards; null: refused, keeps its value
    // Must be set in every row whose `shown` is null, because it is then passed to find(). A part
    // of the message is enough.
    const char* log;    // for a refusal: what the one warning line says after "Knobs.field: "
  } cases[] = {
      {"b", "false", "0", nullptr},
      {"b", "1", nullptr, "1 is not a bool (true or false)"},
      {"b", "0", nullptr, "0 is not a bool"},
      {"b", R"("true")", nullptr, R"("true" is not a bool)"},
      {"i", "2147483647", "2147483647", nullptr},
      {"i", "-2147483648", "-2147483648", nullptr},
      {"i", "2147483648", nullptr, "2147483648 is out of range for int (-2147483648..2147483647)"},
      {"i", "-2147483649", nullptr, "-2147483649 is out of range for int"},
      {"i", "1e12", nullptr, "1000000000000.0 is out of range for int (-2147483648..2147483647)"},
      {"i", "2.5", nullptr, "2.5 is not an integer (int)"},
      {"i", "3.0", nullptr, "3.0 is not an integer (int)"},
      {"i", R"("12")", nullptr, R"("12" is not an integer (int))"},
      {"i", "null", nullptr, "null is not an integer (int)"},
      {"i", "18446744073709551615", nullptr, "18446744073709551615 is out of range for int"},
      {"i8", "127", "127", nullptr},
      {"i8", "-128", "-128", nullptr},
      {"i8", "128", nullptr, "128 is out of range for int8 (-128..127)"},
      {"i8", "-129", nullptr, "is out of range for int8"},
      {"u16", "65535", "65535", nullptr},
      {"u16", "65536", nullptr, "65536 is out of range for uint16 (0..65535)"},
      {"u16", "-1", nullptr, "-1 is out of range for uint16"},
      {"u32", "4294967295", "4294967295", nullptr},
      {"u32", "4294967296", nullptr, "is out of range for uint (0..4294967295)"},
      {"i64", "-9223372036854775808", "-9223372036854775808", nullptr},
      {"i64", "9223372036854775807", "9223372036854775807", nullptr},
      {"i64", "9223372036854775808", nullptr, "is out of range for int64"},
      {"u64", "18446744073709551615", "18446744073709551615", nullptr},
      {"u64", "18446744073709551616", nullptr, "is out of range for uint64"},
      {"u64", "-1", nullptr, "is out of range for uint64"},
      {"f", "1.5", "1.5", nullptr},
      {"f", "3", "3", nullptr},
      {"f", "-3.4e38", "-3.4e+38", nullptr},
      {"f", "1e39", nullptr, "is out of range for float"},
      {"f", "1e300", nullptr, "is out of range for float"},
      {"f", R"("high")", nullptr, R"("high" is not a number (float))"},
      {"f", "true", nullptr, "true is not a number (float)"},
      {"d", "1e300", "1e+300", nullptr},
      {"d", "[1]", nullptr, "[1] is not a number (double)"},
      {"s", R"("hi")", "hi", nullptr},
      {"s", R"("")", "", nullptr},
      {"s", "5", nullptr, "5 is not a string"},
      {"s", "null", nullptr, "null is not a string"},
      {"v2", "[1, 2]", "1 2", nullptr},
      {"v2", "[1]", nullptr, "[1] is not a Vector2 ([x, y] of finite numbers)"},
      {"v2", "[1, 2, 3]", nullptr, "is not a Vector2"},
      {"v2", R"([1, "a"])", nullptr, "is not a Vector2"},
      {"v2", "[1, 1e39]", nullptr, "is not a Vector2"},
      {"v2", R"({"x": 1, "y": 2})", nullptr, "is not a Vector2"},
      {"v3", "[1, 2, 3]", "1 2 3", nullptr},
      {"v3", "[1, 2]", nullptr, "is not a Vector3"},
      {"v4", "[1, 2, 3, 4]", "1 2 3 4", nullptr},
      {"v4", "[1, 2, 3]", nullptr, "is not a Vector4"},
      {"q", "[0, 0, 0, 2]", "0 0 0 1", nullptr},
      {"q", "[0, 0, 0, 0]", nullptr, "is not a Quaternion"},
      {"c", "[1, 0, 0]", "1 0 0 1", nullptr},
      {"c", "[0, 1, 0, 0.5]", "0 1 0 0.5", nullptr},
      {"c", R"("#0000FF")", "0 0 1 1", nullptr},
      {"c", R"("white")", "1 1 1 1", nullptr},
      {"c", R"("#ggg")", nullptr, R"("#ggg" is not a Color)"},
      {"c", "[1, 0]", nullptr, "is not a Color"},
      {"r", "[0, 0, 0.5, 1]", "0 0 0.5 1", nullptr},
      {"r", "[0, 0, 1]", nullptr, "[0,0,1] is not a Rect ([x, y, width, height] of finite numbers)"},
      {"mode", "0", "0", nullptr},
      {"mode", "3", "3", nullptr},
      {"mode", "4", nullptr, "4 is out of range for (anonymous namespace)::Mode (0..3)"},
      {"mode", "-1", nullptr, "-1 is out of range for (anonymous namespace)::Mode (0..3)"},
      {"mode", "1e10", nullptr, "is out of range for (anonymous namespace)::Mode"},
      {"mode", "1.5", nullptr, "1.5 is not an integer ((anonymous namespace)::Mode 0..3)"},
      {"mode", "true", nullptr, "true is not an integer"},
      {"deep", "100", "100", nullptr},
      {"deep", "2", "2", nullptr},
      {"deep", "50", nullptr, "50 is out of range for (anonymous namespace)::Deep (0..2, 100)"},
      {"obj", R"({"ref": 2})", "target", nullptr},
      {"obj", "2", "target", nullptr},
      {"obj", R"({"ref": 3})", "target", nullptr},  // a component's id names its object
      {"obj", "null", "null", nullptr},
      {"obj", R"({"ref": 99})", nullptr, R"({"ref":99} names no object or component of this template (unknown id))"},
      {"obj", R"("target")", nullptr, R"("target" is not a reference ({"ref": id}, an id or null))"},
      {"obj", R"({"ref": "2"})", nullptr, "is not a reference"},
      {"peer", R"({"ref": 3})", "target", nullptr},
      {"peer", R"({"ref": 2})", "target", nullptr},  // an object id: that object's Knobs
      {"peer", R"({"ref": 4})", nullptr, R"({"ref":4} names no (anonymous namespace)::Knobs)"},
      {"xf", R"({"ref": 4})", "bare", nullptr},
      {"ints", "[1, 2, 3]", "1 2 3", nullptr},
      {"ints", "[]", "", nullptr},
      {"ints", "null", "", nullptr},
      {"ints", R"([1, "x", 3])", nullptr, R"(element 1: "x" is not an integer (int))"},
      {"ints", "[1, 2.5]", nullptr, "element 1: 2.5 is not an integer (int)"},
      {"ints", R"({"a": 1})", nullptr, R"({"a":1} is not a list (a JSON array or null))"},
      {"points", "[[0, 0], [1, 0]]", "0 0 1 0", nullptr},
      {"points", "[[0, 0], [1]]", nullptr, "element 1: [1] is not a Vector2"},
      {"objs", R"([{"ref": 2}, 4])", "target bare", nullptr},
      {"objs", R"([{"ref": 2}, {"ref": 99}])", nullptr, R"(element 1: {"ref":99} names no object)"},
      {"level", "5", "5", nullptr},
      {"level", "5.5", nullptr, "5.5 is not an integer (int)"},
      {"pair", R"({"a": 1, "b": "x"})", "1 x", nullptr},
      {"pair", R"({"b": "x"})", "7 x", nullptr},
      {"pair", "[]", nullptr, "[] is not an object"},
  };
  // Sets b to the value it has by default, so this Knobs shows the defaults of all fields and can
  // serve as the baseline.
  Knobs* defaults = Holder("b", "true");
  ASSERT_NE(defaults, nullptr);
  std::map<std::string, std::string> before;
  // The texts are taken now, before the next Holder call replaces the tree in root_. A field with
  // several rows stores the same text again.
  for (auto& c : cases) before[c.field] = Show(*defaults, c.field);

  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.json);
    // A new capture for each row, opened before Holder, keeps the warnings of one case out of the
    // count of the next.
    LogCapture logs;
    Knobs* k = Holder(c.field, c.json);
    ASSERT_NE(k, nullptr);
    std::string warnings = Warnings(logs);
    if (c.shown) {
      EXPECT_EQ(Show(*k, c.field), c.shown);
      // An accepted value must also be silent; a right value with a warning fails the row.
      EXPECT_EQ(warnings, "");
    } else {
      EXPECT_EQ(Show(*k, c.field), before[c.field]) << "a refused value is not applied";
      EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << "one line: " << warnings;
      // Position 0 is required, so the line has to begin with the type and field name and not
      // merely contain them.
      EXPECT_EQ(warnings.find("Template field Knobs." + std::string(c.field) + ": "), 0u) << warnings;
      EXPECT_NE(warnings.find(c.log), std::string::npos) << warnings;
      EXPECT_NE(warnings.find("(holder)"), std::string::npos) << "the object is the line's context";
    }
  }
}

TEST_F(FieldTableTest, CustomRowsNameTheMemberAndPropertiesUseTheSetter) {
  LogCapture logs;
  // "a" is good and is read first, "b" has the wrong type. pairA staying at 7 shows that the good
  // half was not stored on its own.
  Knobs* k = Holder("pair", R"({"a": 1, "b": 2})");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(Show(*k, "pair"), "7 seven") << "one bad member refuses the whole value";
  EXPECT_TRUE(logs.Contains("Template field Knobs.pair.b: 2 is not a string", LogLevel::Warning));

  k = Holder("level", "12");
  // This Knobs belongs to a new tree, so its counter began at 0 and the single template value
  // accounts for the one call.
  EXPECT_EQ(k->levelSets, 1);
  EXPECT_EQ(k->level(), 12);
}

TEST_F(FieldTableTest, OneListElementTooManyIsRefused) {
  std::string big = "[";
  // Counts from 0 up to and including the limit, which makes one element more than allowed. The
  // first is written without a comma.
  for (size_t n = 0; n <= kMaxFieldListLength; ++n) big += n ? ",1" : "1";
  big += "]";
  LogCapture logs;
  Knobs* k = Holder("ints", big);
  ASSERT_NE(k, nullptr);
  // The old list is kept whole: the long one is neither cut to the limit nor stored in part.
  EXPECT_EQ(Show(*k, "ints"), "7");
  EXPECT_TRUE(logs.Contains("has more than 100000 elements", LogLevel::Warning));
}

TEST_F(FieldTableTest, UnknownFieldsAreLeftToTheTemplate) {
  LogCapture logs;
  // A name without a row does not stop the component from being created.
  ASSERT_NE(Holder("nope", "1"), nullptr);
  EXPECT_TRUE(logs.Contains("unknown or bad field Knobs.nope", LogLevel::Warning));
  // Exactly one line may mention the field: the template's own. A second one would mean the field
  // table had reported it too.
  EXPECT_EQ(logs.Count("Knobs.nope"), 1u);
}

TEST_F(FieldTableTest, CopiesKeepValuesAndPointInsideTheCopiedTree) {
  // Every field set here gets a value other than its default, so a row that failed to copy would
  // show the default in the comparison below. The references use ids 1, 2 and 3, which are the
  // root, the target and the target's Knobs, all inside the tree to be copied.
  auto t = Template::Parse(R"({"name": "root", "id": 1, "children": [
      {"name": "target", "id": 2, "components": [{"type": "Knobs", "id": 3}]},
      {"name": "holder", "components": [{"type": "Knobs", "fields": {
         "i": -5, "u16": 9, "f": 0.25, "s": "text", "v3": [1, 2, 3], "c": "#FF0000", "r": [1, 2, 3, 4], "mode": 3, "deep": 100,
         "obj": {"ref": 2}, "peer": {"ref": 3}, "xf": {"ref": 2}, "ints": [4, 5], "points": [[1, 2]],
         "objs": [{"ref": 1}, {"ref": 2}], "level": 9, "pair": {"a": 3, "b": "p"}}}]}]})",
                           "tree");
  ASSERT_TRUE(t);
  Ref<SceneObject> root = t->Instantiate();
  auto outside = SceneObject::Create("outside");
  Knobs* k = root->transform()->Find("holder")->gameObject()->GetComponent<Knobs>();
  ASSERT_NE(k, nullptr);
  // Appended by hand because a template can refer only to its own ids. It makes the third entry of
  // objs, after the root and the target.
  k->objs.push_back(Ref<SceneObject>(outside.Get()));
  k->copiedOnly = 40;

  // Opened after the tree is built, so an empty result speaks for the copying alone.
  LogCapture logs;
  Ref<SceneObject> copy = Instantiate(root.Get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(Warnings(logs), "");
  SceneObject* target2 = copy->transform()->Find("target")->gameObject();
  Knobs* k2 = copy->transform()->Find("holder")->gameObject()->GetComponent<Knobs>();
  ASSERT_NE(k2, nullptr);
  // Rules out that the lookup came back with the original component, which would make the
  // comparisons below pass for nothing.
  ASSERT_NE(k2, k);
  // References are left out of this list on purpose: Show prints names, and a copied object has
  // the same name as its original. Only the pointer checks below can tell them apart.
  for (const char* f : {"b", "i", "u16", "f", "s", "v3", "c", "r", "mode", "deep", "ints", "points", "level", "pair"})
    EXPECT_EQ(Show(*k2, f), Show(*k, f)) << f;
  EXPECT_EQ(k2->obj.Get(), target2) << "references inside the tree point to the copies";
  EXPECT_EQ(k2->peer.Get(), target2->GetComponent<Knobs>());
  EXPECT_EQ(k2->xf.Get(), target2->transform());
  // Fatal on a mismatch, because the three lines after it index the list.
  ASSERT_EQ(k2->objs.size(), 3u);
  // The root can be a target as well: id 1 must lead to the new root, not to the one that was
  // copied.
  EXPECT_EQ(k2->objs[0].Get(), copy.Get());
  EXPECT_EQ(k2->objs[1].Get(), target2);
  EXPECT_EQ(k2->objs[2].Get(), outside.Get()) << "references outside the tree are kept";
  // levelSets has no row of its own, so the 1 stands for the one SetLevel(9) call made while
  // copying.
  EXPECT_EQ(k2->levelSets, 1) << "a property is copied through its setter";
  // The Copy step adds one to the 40 set above. A plain copy of the member would give 40, and a
  // step that never ran would leave 0.
  EXPECT_EQ(k2->copiedOnly, 41) << "copy-only rows run";
}

}  // namespace
