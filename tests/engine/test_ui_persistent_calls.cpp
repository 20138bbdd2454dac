// Calls wired on templates: a button's "onClick" list reaches methods by name and methods taking
// an object, copies of the tree call the copies, refused lists keep what was there, and a gone
// target or a missing method is skipped with a warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Template.h"
#include "engine/ui/PersistentCalls.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/Widgets.h"
#include "support/EngineFixture.h"

namespace {

using engine::SceneObject;

// One list shared by the receivers of a tree and of its copies. It outlives each test, so SetUp
// empties it before a test reads it.
std::vector<std::string>& Calls() {
  static std::vector<std::string> c;
  return c;
}

// Ping is registered as a callable without an argument, while Pick arrives through
// CallMethodWithObject. Both log the object's name as it is at the time of the call, so a rename
// shows which receiver ran.
struct Receiver : engine::Component, engine::ui::IObjectMethods {
  void Awake() override {
    RegisterMethod("Ping", [this] { Calls().push_back("ping " + gameObject()->name); });
  }
  bool CallMethodWithObject(const std::string& name, SceneObject* argument) override {
    if (name != "Pick") return false;
    Calls().push_back("pick " + argument->name + " by " + gameObject()->name);
    return true;
  }
};

// The button stands first in the tree yet names ids declared after it: target 2 is the Receiver
// component, argument 3 is the object Item. These references can only be resolved once those
// exist.
constexpr const char* kTemplate = R"({"name": "Panel", "children": [
  {"name": "Btn", "rectTransform": {}, "components": [{"type": "Button", "fields": {"onClick": [
     {"target": 2, "method": "Ping"}, {"target": 2, "method": "Pick", "argument": 3}]}}]},
  {"name": "Recv", "components": [{"type": "Receiver", "id": 2}]},
  {"name": "Item", "id": 3}]})";

class PersistentCallsTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Calls().clear();
    engine::ui::RegisterUiComponents();
    // Ties the type name used in kTemplate to Receiver, so it has to happen before a test loads
    // that template.
    engine::Fields<Receiver>().Register("Receiver");
  }
  static engine::ui::Button* ButtonOf(SceneObject* root) {
    return root->transform()->Find("Btn")->gameObject()->GetComponent<engine::ui::Button>();
  }
};

TEST_F(PersistentCallsTest, AWiredClickCallsByNameAndWithItsObject) {
  auto tpl = engine::Template::Parse(kTemplate, "Panel");
  ASSERT_NE(tpl, nullptr);
  auto panel = tpl->Instantiate();
  ButtonOf(panel.Get())->Press();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ping Recv", "pick Item by Recv"}));

  // A copy of the live tree calls the copies.
  auto copy = engine::Instantiate(panel.Get());
  // Renaming only the copies tells them apart from the originals: a call still wired to the first
  // tree would log "ping Recv", not "ping Recv2".
  copy->transform()->Find("Recv")->gameObject()->name = "Recv2";
  copy->transform()->Find("Item")->gameObject()->name = "Item2";
  Calls().clear();
  ButtonOf(copy.Get())->Press();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"ping Recv2", "pick Item2 by Recv2"}));
}

TEST_F(PersistentCallsTest, GoneTargetsAndMissingMethodsAreSkippedWithAWarning) {
  auto panel = engine::Template::Parse(kTemplate, "Panel")->Instantiate();
  auto* btn = ButtonOf(panel.Get());
  // Borrows the live target of the first entry, so the method name is the only thing wrong with
  // this third call.
  btn->onClickCalls.push_back({btn->onClickCalls[0].target, "Nope", {}});
  engine::LogCapture log;
  // Ping can still run, Pick has lost its argument and Nope has no method, so one press covers
  // three outcomes and shows that a failed call does not stop the next.
  engine::DestroyImmediate(panel->transform()->Find("Item")->gameObject());
  btn->Press();
  EXPECT_EQ(Calls(), std::vector<std::string>{"ping Recv"});
  EXPECT_TRUE(log.Contains("Wired call Pick: its argument is gone", engine::LogLevel::Warning));
  EXPECT_TRUE(log.Contains("Wired call: no method Nope taking nothing", engine::LogLevel::Warning));
  engine::DestroyImmediate(panel->transform()->Find("Recv")->gameObject());
  btn->Press();
  EXPECT_TRUE(log.Contains("its target is gone", engine::LogLevel::Warning));
}

// The last value starts with a sound entry and fails only on its second, which has no target. The
// list must still end up empty, so a button is never left half wired.
TEST_F(PersistentCallsTest, ABadListIsRefusedWhole) {
  for (const char* value : {R"("Ping")", R"([{"target": 2}])", R"([{"target": 2, "method": 5}])",
                            R"([{"target": 2, "method": "Ping"}, {"method": "Ping"}])"}) {
    std::string json = std::string(R"({"name": "P", "children": [
      {"name": "Btn", "rectTransform": {}, "components": [{"type": "Button", "fields": {"onClick": )") + value + R"(}}]},
      {"name": "Recv", "components": [{"type": "Receiver", "id": 2}]}]})";
    engine::LogCapture log;
    auto panel = engine::Template::Parse(json, "P")->Instantiate();
    EXPECT_TRUE(ButtonOf(panel.Get())->onClickCalls.empty()) << value;
    EXPECT_TRUE(log.Contains("Template field Button.onClick", engine::LogLevel::Warning)) << value;
    engine::DestroyImmediate(panel.Get());
  }
}

}  // namespace
