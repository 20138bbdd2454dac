// Trigger volumes: the local player's entry and exit reach TriggerEvent.Call, filtered by the
// trigger's map list; the first notice of a trigger's life carries hasEnter false.
#include "world_test_util.h"

#include "engine/Log.h"
#include "engine/Template.h"
#include "engine/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"

namespace {

using VelGame::TriggerEvent;
using world_test::Trace;

// Puts a trigger box and a walking object into the physics world and reads what reaches the script
// side. Trace lines start with the trigger's _Enter, _Exit and _ScriptID, which MakeTrigger sets
// so that they read "1 2 42".
class TriggerTest : public world_test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // Only the object's name decides who is the local player, so a test picks the role through the
    // name it gives to MakeWalker.
    TriggerEvent::SetMainPlayerTest([](engine::SceneObject* o) { return o && o->name == "Player"; });
  }

  // Builds a gate with a box two units wide, so it reaches one unit to each side of its centre.
  // The separate "door" object is the one that the entry and exit notices name.
  TriggerEvent* MakeTrigger(std::vector<uint32_t> maps) {
    auto o = engine::SceneObject::Create("gate");
    auto* box = o->AddComponent<engine::physics::BoxCollider>();
    box->isTrigger = true;
    box->size = engine::Vector3(2, 2, 2);
    auto* t = o->AddComponent<TriggerEvent>();
    t->MapID = std::move(maps);
    t->_Enter = TriggerEvent::ETriggerEvent::ShowObject;
    t->_Exit = TriggerEvent::ETriggerEvent::HideObject;
    t->_ScriptID = 42;
    t->obj = engine::SceneObject::Create("door");
    return t;
  }
  engine::SceneObject* MakeWalker(const std::string& name) {
    auto o = engine::SceneObject::Create(name);
    // Starts far outside the gate's box, so the first contact comes from WalkThrough and not from
    // the creation.
    o->transform()->SetPosition(engine::Vector3(50, 0, 0));
    o->AddComponent<engine::physics::BoxCollider>();
    return o.Get();
  }
  // Moves the walker into the trigger, then out again, one physics step each.
  void WalkThrough(engine::SceneObject* walker) {
    walker->transform()->SetPosition(engine::Vector3(0, 0, 0));
    // Contacts are found while the engine runs, so each move needs its own run. Two moves in a row
    // without one would leave the walker outside and nothing would be noticed.
    engine::Runtime::Instance().RunSeconds(0.05);
    walker->transform()->SetPosition(engine::Vector3(50, 0, 0));
    engine::Runtime::Instance().RunSeconds(0.05);
  }
};

// An empty list accepts every map, even map 0. Otherwise the current map must be listed: 7 passes
// {3, 7} but not {3}, and map 0 gets no exception once a list exists.
TEST_F(TriggerTest, MapFilterDecidesWhetherTheTriggerReports) {
  struct Case {
    std::vector<uint32_t> maps;
    int curMap;
    bool reports;
  };
  const Case cases[] = {
      {{}, 7, true}, {{}, 0, true}, {{3, 7}, 7, true}, {{3}, 7, false}, {{3}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.curMap);
    // The trace is shared by all cases, so it is emptied before each one is compared.
    Trace().clear();
    // Sets the script global that the fixture's GetCurMapID returns.
    Run("curMap = " + std::to_string(c.curMap));
    TriggerEvent* t = MakeTrigger(c.maps);
    engine::Ref<engine::SceneObject> gate = t->gameObject();
    engine::Ref<engine::SceneObject> door = t->obj;
    engine::Ref<engine::SceneObject> player = MakeWalker("Player");
    WalkThrough(player.Get());
    if (c.reports) {
      // Both notices carry the entry and the exit event, and the name in the line tells which
      // contact it was. The exit already shows true because the entry was this trigger's first
      // notice.
      EXPECT_EQ(Trace(), (std::vector<std::string>{"Call 1 2 42 false OnTriggerEnter door ",
                                                   "Call 1 2 42 true OnTriggerExit door "}));
      EXPECT_TRUE(gate->activeSelf());
    } else {
      EXPECT_TRUE(Trace().empty());
      EXPECT_FALSE(gate->activeSelf());  // switched itself off at the first contact
    }
    // Every case builds its gate in the same place. One left over would also meet the next case's
    // player and add its own notices.
    engine::DestroyImmediate(gate);
    engine::DestroyImmediate(door);
    engine::DestroyImmediate(player);
  }
}

// The monster's walk leaves no line and does not use up the first notice either: the player's
// first entry afterwards still carries false.
TEST_F(TriggerTest, OnlyTheLocalPlayerCountsAndLaterNoticesCarryHasEnter) {
  TriggerEvent* t = MakeTrigger({});
  WalkThrough(MakeWalker("Monster"));
  EXPECT_TRUE(Trace().empty());
  engine::SceneObject* player = MakeWalker("Player");
  WalkThrough(player);
  WalkThrough(player);
  // Two walks give an entry and an exit each, so index 0 is the first entry and index 2 the
  // second.
  ASSERT_EQ(Trace().size(), 4u);
  EXPECT_NE(Trace()[0].find(" false OnTriggerEnter"), std::string::npos);
  EXPECT_NE(Trace()[2].find(" true OnTriggerEnter"), std::string::npos);
  t->_OnEvent(TriggerEvent::ETriggerEvent::SimpleDialog);
  // _OnEvent passes the event's number where a contact passes the object, so SimpleDialog shows as
  // 5, and the last argument is nil.
  EXPECT_EQ(Trace().back(), "Call 1 2 42 true _OnEvent 5 nil");
}

// The first notice may also come from the event hook, which then carries hasEnter false just as a
// contact does.
TEST_F(TriggerTest, EventHookFiltersByMapToo) {
  Run("curMap = 9");
  TriggerEvent* t = MakeTrigger({9});
  t->_OnEvent(TriggerEvent::ETriggerEvent::AnimatorEnable);
  EXPECT_EQ(Trace(), std::vector<std::string>{"Call 1 2 42 false _OnEvent 6 nil"});
  Run("curMap = 1");
  // Map 1 is not in {9}. Asking for the map list is enough to switch the gate off, with no contact
  // needed.
  EXPECT_TRUE(t->GetMapList());
  EXPECT_FALSE(t->gameObject()->activeSelf());
}

TEST_F(TriggerTest, WithoutAPlayerTestNothingReports) {
  // With no test installed nobody counts as the player, whatever the object's name is.
  TriggerEvent::SetMainPlayerTest(nullptr);
  MakeTrigger({});
  WalkThrough(MakeWalker("Player"));
  EXPECT_TRUE(Trace().empty());
}

// Fields arrive from scene data in three forms: a reference by object id, a list of numbers and
// enum values as plain numbers. Here 3 becomes ClientScript and 4 becomes ServerScript.
TEST_F(TriggerTest, SceneContentSetsTheTriggerFields) {
  auto tmpl = engine::Template::Parse(R"({"name": "zone", "id": 1, "children": [
      {"name": "target", "id": 2},
      {"name": "gate", "components": [{"type": "TriggerEvent", "fields":
         {"obj": {"ref": 2}, "MapID": [4, 5], "_Enter": 3, "_Exit": 4, "_ScriptID": 12}}]}]})",
                                      "zone");
  ASSERT_NE(tmpl, nullptr);
  auto root = tmpl->Instantiate();
  // The component sits on the child "gate", not on the root, so the search has to go down the
  // tree.
  auto* t = root->GetComponentInChildren<TriggerEvent>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->MapID, (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(t->_Enter, TriggerEvent::ETriggerEvent::ClientScript);
  EXPECT_EQ(t->_Exit, TriggerEvent::ETriggerEvent::ServerScript);
  EXPECT_EQ(t->_ScriptID, 12);
  // Reference 2 points to a sibling inside the same template, so it must resolve to the new
  // instance of "target".
  ASSERT_TRUE(t->obj.IsAlive());
  EXPECT_EQ(t->obj->name, "target");
}

// A refused value leaves its field at the default and does not stop the others: _ScriptID is still
// set to 7. A list is taken whole or not at all, so the valid 1 is lost along with 4294967296,
// which is one above the largest 32-bit unsigned value.
TEST_F(TriggerTest, SceneContentOutOfRangeEventsAreRefused) {
  auto tmpl = engine::Template::Parse(R"({"name": "gate", "components": [{"type": "TriggerEvent", "fields":
      {"_Enter": 8, "_Exit": -1, "_ScriptID": 7, "MapID": [1, 4294967296]}}]})",
                                      "gate");
  ASSERT_NE(tmpl, nullptr);
  // The capture begins after the parse, so the warnings found below were raised while the instance
  // was being built.
  engine::LogCapture logs;
  auto root = tmpl->Instantiate();
  auto* t = root->GetComponent<TriggerEvent>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->_Enter, TriggerEvent::ETriggerEvent::Nothing);
  EXPECT_EQ(t->_Exit, TriggerEvent::ETriggerEvent::Nothing);
  EXPECT_EQ(t->_ScriptID, 7);
  EXPECT_TRUE(t->MapID.empty());
  EXPECT_TRUE(logs.Contains("Template field TriggerEvent._Enter: 8 is out of range", engine::LogLevel::Warning));
  EXPECT_TRUE(logs.Contains("Template field TriggerEvent._Exit: -1 is out of range", engine::LogLevel::Warning));
  EXPECT_TRUE(logs.Contains("Template field TriggerEvent.MapID: element 1: 4294967296 is out of range for uint",
                            engine::LogLevel::Warning));
}

}  // namespace
