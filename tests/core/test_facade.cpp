// The application frame: messages, the command controller, views, roots, managers, accessors.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/AppFacade.h"
#include "core/CommandController.h"
#include "core/Message.h"
#include "core/TarnSingleton.h"
#include "core/View.h"
#include "engine/Log.h"
#include "test_startup_fakes.h"

using startup_fakes::Trace;
using VelGame::Manager;

namespace {

// The controller makes command objects itself from the registered class, so a test never holds
// one; runs and received messages are therefore recorded in globals, which SetUp clears.
int g_commandRuns = 0;
std::vector<std::string> g_seen;

struct CountingCommand : ControllerCommand {
  void Execute(IMessage* m) override {
    ++g_commandRuns;
    g_seen.push_back("command:" + std::to_string(m->ID()));
  }
};

// A view component that records what it receives and can subscribe from the outside.
class TestView : public View {
 public:
  std::string tag = "v";
  // Called after the message has been recorded, so a handler that unsubscribes or destroys
  // something does not lose the entry for the message it is handling.
  std::function<void(TestView&, IMessage*)> onMessage;
  void OnMessage(IMessage* m) override {
    g_seen.push_back(tag + ":" + std::to_string(m->ID()) + ":" + Message::BodyText(m->Body()));
    if (onMessage) onMessage(*this, m);
  }
  void Subscribe(const std::vector<int>& ids) { RegisterMessage(this, &ids); }
  void Unsubscribe(const std::vector<int>& ids) { RemoveMessage(this, &ids); }
};

// Returns a bare pointer: the local handle ends here, but the scene keeps the object alive until a
// test destroys it. The view has no subscriptions yet, so the order of the Subscribe calls decides
// the order of delivery.
TestView* NewView(const std::string& tag) {
  auto obj = engine::SceneObject::Create("view-" + tag);
  auto* v = obj->AddComponent<TestView>();
  v->tag = tag;
  return v;
}

// The checks need ViewCommands and ViewCount, which are reached through the concrete class, hence
// the cast from the shared instance.
Controller* Ctl() { return static_cast<Controller*>(Controller::Instance()); }

class FacadeTest : public ::testing::Test {
 protected:
  // The facade, controller and manager registry are shared by the whole process, so they are reset
  // before each test as well as after it. The counters are cleared last, so that nothing recorded
  // during the reset is counted.
  void SetUp() override {
    engine::SetLogToStderr(false);
    startup_fakes::ResetAll();
    g_commandRuns = 0;
    g_seen.clear();
  }
  void TearDown() override { startup_fakes::ResetAll(); }
};

// A missing body or type is written as "null", and a number in the body as its digits. The setters
// must have the same effect as the constructor's arguments.
TEST_F(FacadeTest, MessageToStringTable) {
  struct Case {
    Message msg;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({Message(5), "Notification Name: 5\nBody:null\nType:null"});
  cases.push_back({Message(7, std::string("over")), "Notification Name: 7\nBody:over\nType:null"});
  cases.push_back({Message(8, 42, std::string("t")), "Notification Name: 8\nBody:42\nType:t"});
  for (const auto& c : cases) EXPECT_EQ(c.msg.ToString(), c.text);
  Message m(9);
  m.SetType(std::string("x"));
  m.SetBody(std::string("b"));
  EXPECT_EQ(m.ID(), 9);
  EXPECT_EQ(m.ToString(), "Notification Name: 9\nBody:b\nType:x");
}

TEST_F(FacadeTest, AppStartRunsItsCommandOnceThenNothing) {
  AppFacade* f = AppFacade::Instance();
  EXPECT_TRUE(f->HasCommand(ConstCMD::AppStart));  // registered by the facade's creation
  // The counting command takes the place of the real start command, so AppStart can be run without
  // starting the application.
  f->RegisterCommand(ConstCMD::AppStart, CommandClassOf<CountingCommand>());  // replaces it
  f->AppStart();
  EXPECT_EQ(g_commandRuns, 1);
  EXPECT_FALSE(f->HasCommand(ConstCMD::AppStart));
  // AppStart has removed its command after running it, so neither a direct send nor a second
  // AppStart finds anything and the count stays at 1.
  f->SendMessageCommand(ConstCMD::AppStart);
  f->AppStart();
  EXPECT_EQ(g_commandRuns, 1);
}

TEST_F(FacadeTest, MultiCommandRegistrationAndNonCommandClass) {
  AppFacade* f = AppFacade::Instance();
  f->RegisterMultiCommand(CommandClassOf<CountingCommand>(), {20, 21, 22});
  for (int id : {20, 21, 22}) EXPECT_TRUE(f->HasCommand(id));
  f->SendMessageCommand(21);
  EXPECT_EQ(g_seen, std::vector<std::string>{"command:21"});
  // Only the listed ids are removed: 21 was registered in the same call as 20 and 22 but stays.
  f->RemoveMultiCommand({20, 22});
  EXPECT_FALSE(f->HasCommand(20));
  EXPECT_TRUE(f->HasCommand(21));
  // A class whose instance is no command runs nothing.
  f->RegisterCommand(30, [] { return std::unique_ptr<ICommand>(); });
  f->SendMessageCommand(30);
  // The one run counted is that of id 21 above; the class for id 30 gives a null command, which
  // must be passed over without a crash.
  EXPECT_EQ(g_commandRuns, 1);
  // An id with neither command nor view is dropped silently.
  f->SendMessageCommand(31);
  EXPECT_EQ(g_commandRuns, 1);
}

TEST_F(FacadeTest, ViewRegisteredTwiceReceivesOnceAndHoldsEachIdOnce) {
  AppFacade* f = AppFacade::Instance();
  TestView* v = NewView("a");
  v->Subscribe({100, 101});
  // 101 and 100 are already held, so only 102 is added, at the end. The list keeps the order of
  // first registration: 100, 101, 102.
  v->Subscribe({101, 102, 100});
  EXPECT_EQ(Ctl()->ViewCommands(v), (std::vector<int>{100, 101, 102}));
  f->SendMessageCommand(101, std::string("x"));
  EXPECT_EQ(g_seen, std::vector<std::string>{"a:101:x"});
  // Removing takes one occurrence of each id; the entry stays with an empty list.
  v->Unsubscribe({100, 101, 102, 103});
  EXPECT_TRUE(Ctl()->ViewCommands(v).empty());
  EXPECT_EQ(Ctl()->ViewCount(), 1u);
  f->SendMessageCommand(101);
  EXPECT_EQ(g_seen.size(), 1u);
  // Empty or null lists do nothing.
  v->Subscribe({});
  EXPECT_TRUE(Ctl()->ViewCommands(v).empty());
}

// Id 60 has both a command and a subscribed view, and only the command runs. Id 50 has views
// alone: b comes before a because it subscribed first, although a was created first.
TEST_F(FacadeTest, CommandTakesTheMessageAloneViewsInRegistrationOrder) {
  AppFacade* f = AppFacade::Instance();
  TestView* a = NewView("a");
  TestView* b = NewView("b");
  b->Subscribe({50, 60});
  a->Subscribe({50});
  f->RegisterCommand(60, CommandClassOf<CountingCommand>());
  f->SendMessageCommand(60);
  f->SendMessageCommand(50);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"command:60", "b:50:null", "a:50:null"}));
}

TEST_F(FacadeTest, DestroyedViewIsSkippedAndDropped) {
  AppFacade* f = AppFacade::Instance();
  TestView* a = NewView("a");
  TestView* b = NewView("b");
  // a must subscribe before b, since only then does its handler run first and destroy b while b is
  // still waiting for the same message.
  a->Subscribe({70});
  b->Subscribe({70});
  // a destroys b while handling: b is skipped in the same dispatch.
  engine::Ref<engine::SceneObject> bObj = b->gameObject();
  a->onMessage = [bObj](TestView&, IMessage*) { engine::DestroyImmediate(bObj); };
  f->SendMessageCommand(70);
  EXPECT_EQ(g_seen, std::vector<std::string>{"a:70:null"});
  // b's entry is dropped by the dispatch that found it dead, with no call to unsubscribe; a's
  // entry goes the same way at the next send.
  EXPECT_EQ(Ctl()->ViewCount(), 1u);
  engine::DestroyImmediate(a->gameObject());
  f->SendMessageCommand(70);
  EXPECT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(Ctl()->ViewCount(), 0u);
}

TEST_F(FacadeTest, ViewsMayChangeSubscriptionsWhileHandling) {
  AppFacade* f = AppFacade::Instance();
  TestView* a = NewView("a");
  a->Subscribe({80});
  // The handler changes the registry while the controller is delivering from it, so delivery must
  // not depend on the live list staying as it was. The first 80 moves the view to 81, the second
  // 80 reaches nobody, and 81 arrives once. Its handler then runs again, removing an id that is
  // gone and adding one that is already held.
  a->onMessage = [](TestView& self, IMessage*) {
    self.Unsubscribe({80});
    self.Subscribe({81});
  };
  f->SendMessageCommand(80);
  f->SendMessageCommand(80);
  f->SendMessageCommand(81);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"a:80:null", "a:81:null"}));
}

TEST_F(FacadeTest, AppViewKeepsProgressTextsAndLeavesAtUpdateOver) {
  AppFacade* f = AppFacade::Instance();
  auto obj = engine::SceneObject::Create("progress");
  // No Subscribe call is needed: the view registers itself for the progress ids when it is added.
  // Its message field holds just the latest text, whichever of the ids brought it.
  auto* view = obj->AddComponent<AppView>();
  f->SendMessageCommand(ConstCMD::UPDATE_MESSAGE, std::string("checking"));
  EXPECT_EQ(view->message, "checking");
  f->SendMessageCommand(ConstCMD::UPDATE_PROGRESS, std::string("50%"));
  EXPECT_EQ(view->message, "50%");
  f->SendMessageCommand(ConstCMD::UPDATE_OVER, std::string("over"));
  // The subscriptions end at once, inside the send, while the object itself lives on until the
  // frame is run.
  EXPECT_TRUE(Ctl()->ViewCommands(view).empty());
  engine::Runtime::Instance().Frame();  // the destroy takes effect at the end of the frame
  EXPECT_FALSE(obj.IsAlive());
}

TEST_F(FacadeTest, GetRootIsCreatedOnceAndSurvivesSceneChanges) {
  AppFacade* f = AppFacade::Instance();
  engine::SceneObject* root = f->GetRoot("Manager");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "Manager");
  EXPECT_EQ(f->GetRoot("Manager"), root);
  EXPECT_NE(f->GetRoot("Pools"), root);
  // An ordinary object beside the roots shows that the sweep really destroyed something, so the
  // root's survival means that it was kept.
  auto scenery = engine::SceneObject::Create("scenery");
  engine::Runtime::Instance().DestroyAllNotKept();
  EXPECT_FALSE(scenery.IsAlive());
  EXPECT_EQ(f->GetRoot("Manager"), root);
  EXPECT_TRUE(root->keptAcrossLoads());
}

TEST_F(FacadeTest, AddManagerWakesInsideTheCallAndReplacesEarlierEntries) {
  AppFacade* f = AppFacade::Instance();
  using Rec = startup_fakes::RecordingManager<Manager::Name::Data>;
  EXPECT_EQ(f->GetManager<Manager>(Manager::Name::Data), nullptr);
  Rec* first = f->AddManager<Rec>(Manager::Name::Data);
  // Awake is already in the trace when AddManager returns, without a frame being run in between.
  EXPECT_EQ(Trace(), std::vector<std::string>{"Data.Awake"});
  EXPECT_EQ(first->gameObject(), f->GetRoot("Manager"));
  EXPECT_EQ(f->GetManager<Rec>(Manager::Name::Data), first);
  // Asking for an entry as a type it does not have gives null and not a wrongly cast pointer.
  EXPECT_EQ(f->GetManager<VelGame::GameManager>(Manager::Name::Data), nullptr);  // wrong type
  Rec* second = f->AddManager<Rec>(Manager::Name::Data);
  EXPECT_EQ(f->GetManager<Rec>(Manager::Name::Data), second);
  // The registry is shared by every facade: a fresh facade sees the same managers.
  EXPECT_EQ(AppFacade::Instance()->GetManager<Rec>(Manager::Name::Data), second);
}

TEST_F(FacadeTest, HeadAccessorCachesAndInitialisesOnItsFirstFetch) {
  using Head = startup_fakes::RecordingManager<Manager::Name::Head>;
  EXPECT_EQ(Manager::HeadMgr<Head>(), nullptr);  // before registration: null, no Init
  EXPECT_TRUE(Trace().empty());
  Head* head = AppFacade::Instance()->AddManager<Head>(Manager::Name::Head);
  // Drops the Awake entry of AddManager, so that the trace compared below holds only what the
  // accessor causes. Two fetches must leave a single Init.
  Trace().clear();
  EXPECT_EQ(Manager::HeadMgr<Head>(), head);
  EXPECT_EQ(Manager::HeadMgr<Head>(), head);
  EXPECT_EQ(Trace(), std::vector<std::string>{"Head.Init"});
  // A destroyed manager is fetched again (and null while nothing replaces it).
  engine::DestroyImmediate(head);
  // The cached manager is dead, so the accessor goes back to the registry, which has no live one
  // either. A new manager under the same name is then cached and gets its own Init.
  EXPECT_EQ(Manager::HeadMgr<Head>(), nullptr);
  Head* again = AppFacade::Instance()->AddManager<Head>(Manager::Name::Head);
  Trace().clear();
  EXPECT_EQ(Manager::HeadMgr<Head>(), again);
  EXPECT_EQ(Trace(), std::vector<std::string>{"Head.Init"});
}

TEST_F(FacadeTest, OtherAccessorsCacheWithoutInit) {
  using Data = startup_fakes::RecordingManager<Manager::Name::Data>;
  using Net = startup_fakes::RecordingManager<Manager::Name::Net>;
  Data* data = AppFacade::Instance()->AddManager<Data>(Manager::Name::Data);
  Net* net = AppFacade::Instance()->AddManager<Net>(Manager::Name::Net);
  Trace().clear();
  EXPECT_EQ(Manager::DataMgr<Data>(), data);
  EXPECT_EQ(Manager::NetMgr<Net>(), net);
  // The cache keeps the first manager while it lives, also when the registry entry changes.
  AppFacade::Instance()->AddManager<Data>(Manager::Name::Data);
  EXPECT_EQ(Manager::DataMgr<Data>(), data);
  EXPECT_TRUE(Trace().size() == 1 && Trace()[0] == "Data.Awake");
}

// The hot-update component's shape: a TarnSingleton over itself.
class FakeUpdater : public TarnSingleton<FakeUpdater>, public IManager {
 public:
  int initialized = 0;
  void Initialize() override { ++initialized; }
};
// A component that is not its own singleton, unlike FakeUpdater. LonelySingleton asks for a
// Lonely, and no such component is ever created, which gives the failing case.
class Lonely : public engine::Component, public IManager {
 public:
  void Initialize() override {}
};
class LonelySingleton : public TarnSingleton<Lonely> {};

TEST_F(FacadeTest, TarnSingletonStoresInstanceAndInitialises) {
  engine::LogCapture capture;
  EXPECT_EQ(TarnSingleton<FakeUpdater>::Instance(), nullptr);
  // Adding the component is enough: the instance is stored and Initialize has run once by the time
  // AddComponent returns.
  auto* u = AppFacade::Instance()->GetRoot("Manager")->AddComponent<FakeUpdater>();
  EXPECT_EQ(TarnSingleton<FakeUpdater>::Instance(), u);
  EXPECT_EQ(u->initialized, 1);
  EXPECT_TRUE(u->InitSucceed);
  EXPECT_TRUE(capture.Contains("FakeUpdater Init Succeed."));

  auto obj = engine::SceneObject::Create("alone");
  auto* s = obj->AddComponent<LonelySingleton>();
  EXPECT_FALSE(s->InitSucceed);
  EXPECT_EQ(TarnSingleton<Lonely>::Instance(), nullptr);
  EXPECT_TRUE(capture.Contains("instance is null", engine::LogLevel::Error));
}

// A plain (non-component) view, usable from any thread.
struct PlainView : IView {
  std::atomic<int> got{0};
  void OnMessage(IMessage*) override { ++got; }
};

// Each thread has its own command id (1000 + t), view and private view id (2001 + t), while all of
// them share view id 2000, so the outcome is fixed although the registries are changed at the same
// time.
TEST_F(FacadeTest, ControllerRegistriesAreSafeAcrossThreads) {
  IController* c = Controller::Instance();
  PlainView views[4];
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    workers.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        c->RegisterCommand(1000 + t, CommandClassOf<ControllerCommand>());
        // 2000 is registered again in every round and never removed, so only the rule that a view
        // holds an id once keeps the final list at a single 2000.
        c->RegisterViewCommand(&views[t], {2000, 2001 + t});
        c->RemoveViewCommand(&views[t], {2001 + t});
        c->RemoveCommand(1000 + t);
        EXPECT_NE(Controller::Instance(), nullptr);
      }
    });
  }
  // Dispatches 2000 against the running threads until some view has received it and no command id
  // is registered at that moment. It always gets there: finished threads leave their commands
  // removed and their views subscribed to 2000.
  while (!stop) {
    Message m(2000);
    c->ExecuteCommand(&m);
    bool all = true;
    for (int t = 0; t < 4; ++t) all = all && !c->HasCommand(1000 + t);
    if (all && views[0].got + views[1].got + views[2].got + views[3].got > 0) stop = true;
    std::this_thread::yield();
  }
  // The threads use the local views by reference, so they must be joined before the lists are
  // compared and before the function returns.
  for (auto& w : workers) w.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(Ctl()->ViewCommands(&views[t]), std::vector<int>{2000});
}

}  // namespace
