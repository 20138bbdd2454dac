// Helper's second half: direction maths, ground height over a collider, layer masks, child
// search and paths, pooling by name, anchors, texts with full-width-comma arguments, material
// copies and setters, equipment effects, Bezier curves and HelperCurve; and the names from Lua.
#include <gtest/gtest.h>

#include "core/Bezier.h"
#include "core/CoreBindings.h"
#include "core/Helper.h"
#include "core/MyEquipEffect.h"
#include "engine/Clock.h"
#include "engine/Log.h"
#include "engine/Runtime.h"
#include "engine/SceneObject.h"
#include "engine/lua/Lua.h"
#include "engine/physics/Collider.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Text.h"

namespace {

using namespace VelHelper;
using engine::SceneObject;
using engine::Vector3;

// Gives each test a new runtime whose manual clock moves 0.1 s per frame, so the frame counts in
// the curve tests are exact. Services() is global and is emptied on both sides: a test may install
// a lambda that refers to its own local variables, and that must not outlive the test.
class HelperWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetLogToStderr(false);
    engine::Runtime::Reset();
    engine::Runtime::Instance().SetClock(std::make_unique<engine::ManualClock>(0.1));
    Helper::ResetForTests();
    Services() = HelperServices{};
  }
  void TearDown() override { Services() = HelperServices{}; }
};

TEST_F(HelperWorldTest, DirectionMathsWithinTolerances) {
  struct Case {
    float radian;
    Vector3 dir;
  };
  // GetDir turns an angle into (cos, 0, sin), so a quarter turn points along +Z and the height
  // stays 0. The result is compared with a tolerance because these floats only approximate
  // multiples of pi.
  for (const Case& c : {Case{0.0f, {1, 0, 0}}, Case{1.5707964f, {0, 0, 1}}, Case{3.1415927f, {-1, 0, 0}},
                        Case{4.712389f, {0, 0, -1}}}) {
    Vector3 d = Helper::GetDir(c.radian);
    EXPECT_NEAR(d.x, c.dir.x, 1e-5f) << c.radian;
    EXPECT_NEAR(d.z, c.dir.z, 1e-5f) << c.radian;
    EXPECT_NEAR(d.y, 0.0f, 1e-6f);
  }
  Vector3 a = Helper::GetDir(4.0f), b = Helper::GetDir(4.0f - 6.2831855f);
  EXPECT_NEAR(a.x, b.x, 1e-6f);
  EXPECT_NEAR(a.z, b.z, 1e-6f);
  // Angles are reported from 0 up to 2 pi, never negative: straight along -Z is 3 pi / 2, not -pi
  // / 2. The zero vector has no direction and gives 0.
  EXPECT_NEAR(Helper::GetRadian(0, -1), 3.0f * 3.1415927f / 2.0f, 1e-5f);
  EXPECT_NEAR(Helper::GetRadian(1, -0.0000001f), 0.0f, 1e-5f);  // within the tolerance: not 2 pi
  EXPECT_FLOAT_EQ(Helper::GetRadian(0, 0), 0.0f);
  EXPECT_NEAR(Helper::GetRadian(0, 1), 1.5707964f, 1e-5f);
  EXPECT_NEAR(Helper::GetDirRotation(1.5707964f), 0.0f, 1e-3f);  // +Z: yaw 0
  // A difference of 1e-7 counts as equal, and GreaterThan follows the same tolerance, so the
  // larger of two nearly equal numbers is not greater.
  EXPECT_TRUE(Helper::EqualDouble(1.0, 1.0000001));
  EXPECT_FALSE(Helper::GreaterThan(1.0000001, 1.0));
  EXPECT_TRUE(Helper::GreaterThan(1.1, 1.0));
}

TEST_F(HelperWorldTest, LayerMasksAndGroundHeight) {
  struct Case {
    const char* names;
    int mask;
  };
  // Each name in the comma-separated list sets the bit of its layer: Walk is 8 and Monster 9.
  // Nothing and the empty list both give bit 31, which is shifted as unsigned and then cast,
  // making the mask negative.
  for (const Case& c : {Case{"Walk", 1 << 8}, Case{"Walk,Monster", (1 << 8) | (1 << 9)}, Case{"UI", 1 << 5},
                        Case{"Nothing", static_cast<int>(1u << 31)}, Case{"", static_cast<int>(1u << 31)},
                        Case{"Default,Nothing", static_cast<int>(1u | (1u << 31))}})
    EXPECT_EQ(Helper::GetLayerMask(c.names), c.mask) << c.names;

  auto ground = SceneObject::Create("ground");
  ground->layer = 8;  // Walk
  ground->transform()->SetPosition({0, 9.5f, 0});
  auto* box = ground->AddComponent<engine::physics::BoxCollider>();
  box->size = Vector3(10, 1, 10);
  auto wall = SceneObject::Create("wall");  // not on Walk
  wall->transform()->SetPosition({20, 30, 0});
  wall->AddComponent<engine::physics::BoxCollider>()->size = Vector3(4, 1, 4);
  // The box is 1 high and centred at 9.5, so its top is at 10; the result lies 0.12 above that.
  // Where no collider on Walk is hit, as over the wall or beside both boxes, the height is 0.
  EXPECT_NEAR(Helper::GetMapHeight(0, 0), 10.12f, 1e-4f);
  EXPECT_FLOAT_EQ(Helper::GetMapHeight(20, 0), 0.0f);
  EXPECT_FLOAT_EQ(Helper::GetMapHeight(100, 0), 0.0f);
  ground->transform()->SetPosition({0, 600, 0});  // above the ray's start
  EXPECT_FLOAT_EQ(Helper::GetMapHeight(0, 0), 0.0f);
}

TEST_F(HelperWorldTest, ChildSearchPathsAndPools) {
  auto root = SceneObject::Create("root");
  auto a = SceneObject::Create("a", root);
  auto b = SceneObject::Create("b", root);
  SceneObject::Create("hit", a);
  auto underB = SceneObject::Create("hit", b);
  auto deep = SceneObject::Create("deep", underB);
  EXPECT_EQ(Helper::MyFindChild(root->transform(), "hit"), underB->transform());  // the later sibling first
  EXPECT_EQ(Helper::MyFindChild(root->transform(), "b"), b->transform());
  EXPECT_EQ(Helper::MyFindChild(root->transform(), "none"), nullptr);
  EXPECT_EQ(Helper::MyFindChild(nullptr, "hit"), nullptr);
  EXPECT_EQ(Helper::GetPath(deep->transform(), false), "root/b/hit/deep");
  // The flag leaves the topmost name out of the path, except when the object is itself the top,
  // where the path would otherwise be empty.
  EXPECT_EQ(Helper::GetPath(deep->transform(), true), "b/hit/deep");
  EXPECT_EQ(Helper::GetPath(root->transform(), true), "root");

  std::vector<std::string> pooled;
  Services().backPool = [&](const std::string& pool, SceneObject*) {
    pooled.push_back(pool);
    return pool == "box";
  };
  // The pool name is the part before a single @. box@3 is offered to box and accepted, so it lives
  // on; crate@1 is offered but refused and is destroyed; a@b@c has two @ signs, is offered to no
  // pool and is destroyed as well.
  auto box = SceneObject::Create("box@3"), odd = SceneObject::Create("a@b@c"), refused = SceneObject::Create("crate@1");
  engine::Ref<SceneObject> rb(box), ro(odd), rr(refused);
  Helper::TrySetGameObjectBackPool(box.Get());
  Helper::TrySetGameObjectBackPool(odd.Get());
  Helper::TrySetGameObjectBackPool(refused.Get());
  Helper::TrySetGameObjectBackPool(nullptr);
  engine::Runtime::Instance().Frame();
  EXPECT_EQ(pooled, (std::vector<std::string>{"box", "crate"}));
  EXPECT_TRUE(rb.Get());
  EXPECT_FALSE(ro.Get());
  EXPECT_FALSE(rr.Get());

  auto t = Helper::TryNewObj("slot", root->transform(), 1, 2, 3);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->parent(), root->transform());
  // An existing child of that name is returned as it is, so the position 9, 9, 9 is ignored.
  EXPECT_EQ(Helper::TryNewObj("slot", root->transform(), 9, 9, 9), t);
  EXPECT_EQ(t->localPosition(), Vector3(1, 2, 3));
}

TEST_F(HelperWorldTest, AnchorsAndTexts) {
  auto o = SceneObject::Create("rect");
  auto* rect = o->ReplaceTransform<engine::ui::RectTransform>();
  struct Case {
    int type;
    float x, y;
  };
  // Types 1 to 9 run row by row from the top left: x is (type - 1) % 3 / 2 and y is 1 less (type -
  // 1) / 3 in whole rows, halved. Type 6 is the right end of the middle row, so 1 and 0.5.
  for (const Case& c : {Case{1, 0, 1}, Case{2, 0.5f, 1}, Case{3, 1, 1}, Case{4, 0, 0.5f}, Case{5, 0.5f, 0.5f},
                        Case{6, 1, 0.5f}, Case{7, 0, 0}, Case{8, 0.5f, 0}, Case{9, 1, 0}}) {
    Helper::SetRectTransformAnchor(rect, c.type);
    EXPECT_EQ(rect->anchorMin(), engine::Vector2(c.x, c.y)) << c.type;
    EXPECT_EQ(rect->anchorMax(), engine::Vector2(c.x, c.y)) << c.type;
  }
  // A type outside 1 to 9 changes nothing, so the anchors of type 9 are still there.
  Helper::SetRectTransformAnchor(rect, 10);
  EXPECT_EQ(rect->anchorMin(), engine::Vector2(1, 0));

  Helper::SetStringTextSource([](int id) { return id == 7 ? std::string("{0} hits {1}") : std::string(); });
  auto label = SceneObject::Create("label");
  auto* text = label->AddComponent<engine::ui::Text>();
  Helper::SetText(text, 7, "");
  EXPECT_EQ(text->text(), "{0} hits {1}");
  // The bytes EF BC 8C are the full-width comma in UTF-8, which splits the arguments. The literal
  // is broken after it because a hex escape takes every hex digit that follows, and the B of Bob
  // is one.
  Helper::SetText(text, 7, "Ann\xEF\xBC\x8C" "Bob");
  EXPECT_EQ(text->text(), "Ann hits Bob");
  Helper::SetTextWithString(text, "{1}/{0}", "1\xEF\xBC\x8C" "2");
  EXPECT_EQ(text->text(), "2/1");
  Helper::SetLblWithString(text, "plain, text", "");
  EXPECT_EQ(text->text(), "plain, text");
  Helper::SetText(nullptr, 7, "x");  // null: nothing
}

TEST_F(HelperWorldTest, MaterialCopiesAndSetters) {
  auto shader = engine::render::Shader::Register("test/equip");
  auto stone = std::make_shared<engine::render::Material>(shader, "stone");
  std::shared_ptr<engine::render::Material> out;
  // True means that a copy was made, named with a leading @. That mark tells later calls that the
  // material is already a private copy, so it is handed back with false; null and unnamed
  // materials give false too.
  EXPECT_TRUE(Helper::TryGetMat(stone, out));
  EXPECT_NE(out, stone);
  EXPECT_EQ(out->name, "@stone");
  std::shared_ptr<engine::render::Material> again;
  EXPECT_FALSE(Helper::TryGetMat(out, again));
  EXPECT_EQ(again, out);
  EXPECT_FALSE(Helper::TryGetMat(nullptr, again));
  auto unnamed = std::make_shared<engine::render::Material>(shader, "");
  EXPECT_FALSE(Helper::TryGetMat(unnamed, again));

  auto model = SceneObject::Create("model");
  auto body = SceneObject::Create("body", model);
  auto* smr = body->AddComponent<engine::render::SkinnedMeshRenderer>();
  smr->SetSharedMaterial(stone);
  // The text is read as pairs of property and value, so the lone _D at the end has no value and is
  // dropped. The renderer gets a copy first, which keeps the values away from other users of
  // stone.
  Helper::SetMatFloat(model.Get(), "body", "_A,1,_B,x,_C,2.5,_D");
  auto m = smr->sharedMaterial();
  EXPECT_EQ(m->name, "@stone");
  EXPECT_FLOAT_EQ(m->GetFloat("_A"), 1.0f);
  EXPECT_FALSE(m->HasProperty("_B"));  // not a number: skipped, the others still apply
  EXPECT_FLOAT_EQ(m->GetFloat("_C"), 2.5f);
  EXPECT_FALSE(m->HasProperty("_D"));
  EXPECT_FALSE(stone->HasProperty("_A"));  // the shared material is untouched
  Helper::SetMatFloat(model.Get(), "body", "_A,3");
  EXPECT_EQ(smr->sharedMaterial(), m);  // an "@" material is not copied again

  auto hidden = SceneObject::Create("hidden", model);
  hidden->SetActive(false);
  auto* smr2 = hidden->AddComponent<engine::render::SkinnedMeshRenderer>();
  smr2->SetSharedMaterial(stone);
  // This one writes straight into the materials the renderers hold and reaches inactive children
  // too: stone is changed through hidden, and the earlier copy through body.
  Helper::SetAllMatFloat(model.Get(), "_E,1,_E,4");
  EXPECT_FLOAT_EQ(stone->GetFloat("_E"), 4.0f);  // no copies here; a later pair wins
  EXPECT_FLOAT_EQ(m->GetFloat("_E"), 4.0f);
}

TEST_F(HelperWorldTest, EquipEffectWritesOnlyTheSwitchOfAPartThatIsOff) {
  auto mat = std::make_shared<engine::render::Material>(engine::render::Shader::Register("test/equip"), "@1001");
  // A value other than the 2 in the JSON, so that a write of the switched-off rim part would show.
  mat->SetFloat("_RimPower", 9);
  auto e = VelGame::MyEquipEffect::FromJson(
      R"({"name": "@1001", "RimLight": false, "RimPower": 2, "LG": true, "LiuGuang": "flow", "LiuGuang_X": 2,
          "LiuGuang_Y": 3, "LiuGuang_Color": "#ff0000", "LiuGuang_Speed": 1.5, "SG": false, "pos": 1})");
  ASSERT_TRUE(e);
  // A part that is off writes only its 0 switch and leaves its other properties alone. A part that
  // is on writes them all, with LiuGuang_X and LiuGuang_Y going into the texture scale.
  Helper::SetEquipMat(mat.get(), &*e);
  EXPECT_FLOAT_EQ(mat->GetFloat("_RimLight"), 0.0f);
  EXPECT_FLOAT_EQ(mat->GetFloat("_RimPower"), 9.0f);  // kept
  EXPECT_FLOAT_EQ(mat->GetFloat("_LG"), 1.0f);
  EXPECT_EQ(mat->GetTextureScale("_LiuGuang"), engine::Vector2(2, 3));
  EXPECT_EQ(mat->GetColor("_LiuGuang_Color"), engine::Color(1, 0, 0, 1));
  EXPECT_FLOAT_EQ(mat->GetFloat("_LiuGuang_Speed"), 1.5f);
  EXPECT_FLOAT_EQ(mat->GetFloat("_SG"), 0.0f);
  EXPECT_FALSE(mat->HasProperty("_SaoGuang_Speed"));
  EXPECT_EQ(mat->SetCount("_RimColor"), 0);
  EXPECT_EQ(e->GetColor(""), engine::Color(256, 256, 256, 256));
  EXPECT_FALSE(VelGame::MyEquipEffect::FromJson("[1]"));
}

TEST_F(HelperWorldTest, BezierControlPointsAndEnd) {
  const Vector3 s(0, 0, 0), e(10, 0, 0);
  const engine::Vector2 mid(0.5f, 0.5f);
  using OD = HelperCurve::OffsetDirection;
  struct Case {
    OD dir;
    Vector3 m;
  };
  // The middle point starts at mid.x of the chord, here x = 5, and moves sideways by mid.y times
  // the chord's length, 0.5 * 10 = 5. A direction outside the enum is treated as Down.
  for (const Case& c : {Case{OD::Up, {5, 5, 0}}, Case{OD::Down, {5, -5, 0}}, Case{OD::Left, {0, 0, 0}},
                        Case{OD::Right, {10, 0, 0}}, Case{static_cast<OD>(7), {5, -5, 0}}}) {
    Bezier b(s, e, 1.0f, mid, c.dir);
    EXPECT_TRUE(Vector3::Approximately(b.bezMidPosition, c.m, 1e-4f)) << static_cast<int>(c.dir);
  }
  // Left of axis Y on a chord along +X: pushed toward -Z; Right toward +Z.
  Bezier left(s, e, 1.0f, HelperCurve::AXIS::Y, mid, HelperCurve::OffsetDir::Left);
  EXPECT_TRUE(Vector3::Approximately(left.bezMidPosition, {5, 0, -5}, 1e-4f));
  Bezier right(s, e, 1.0f, HelperCurve::AXIS::Y, mid, HelperCurve::OffsetDir::Right);
  EXPECT_TRUE(Vector3::Approximately(right.bezMidPosition, {5, 0, 5}, 1e-4f));
  // Left_Right may take either side, so only the distance from the chord is checked.
  Bezier either(s, e, 1.0f, HelperCurve::AXIS::Y, mid, HelperCurve::OffsetDir::Left_Right);
  EXPECT_NEAR(std::fabs(either.bezMidPosition.z), 5.0f, 1e-4f);

  // A zero chord stays on its point and ends after 1 / speed seconds.
  Bezier still({2, 3, 4}, {2, 3, 4}, 2.0f, mid, OD::Up);
  EXPECT_EQ(still.bezMidPosition, Vector3(2, 3, 4));
  int frames = 0;
  // The bound of 100 frames keeps a curve that never ends from hanging the test; UpdatePos has to
  // be called each time for bEnd to change.
  while (!still.bEnd && frames < 100) {
    engine::Runtime::Instance().Frame();
    EXPECT_EQ(still.UpdatePos(), Vector3(2, 3, 4));
    ++frames;
  }
  EXPECT_EQ(frames, 6);  // 0.1 s frames at speed 2: past t = 1 on the sixth
  // MidOffset (0.5, 0): a straight walk.
  Bezier line(s, e, 1.0f, engine::Vector2(0.5f, 0.0f), OD::Up);
  engine::Runtime::Instance().Frame();
  Vector3 p = line.UpdatePos();
  EXPECT_NEAR(p.y, 0.0f, 1e-6f);
  // Speed 1 covers the whole chord in one second whatever its length, so one 0.1 s frame is t =
  // 0.1. With the middle point at x = 5 that gives 2 * 0.1 * 0.9 * 5 + 0.01 * 10 = 1.
  EXPECT_NEAR(p.x, 1.0f, 1e-4f);
}

TEST_F(HelperWorldTest, HelperCurveEndsAndResets) {
  auto o = SceneObject::Create("drop");
  auto* c = o->AddComponent<HelperCurve>();
  c->StartPoint = Vector3(0, 0, 0);
  c->EndPoint = Vector3(0, 0, 4);
  c->Speed = 2.0f;
  c->RemoveOnEnd = true;
  // The raw pointer dangles once the component removes itself, so its life is followed through a
  // Ref.
  engine::Ref<HelperCurve> ref(c);
  engine::Runtime::Instance().RunFrames(6);  // reaches the end on the sixth frame
  EXPECT_EQ(o->transform()->localPosition(), Vector3(0, 0, 4));
  ASSERT_TRUE(ref.Get());
  // The object already stands on the end point, but isEnd is not yet set: the end is acted on one
  // frame later, and RemoveOnEnd takes effect there.
  EXPECT_FALSE(ref->isEnd);
  engine::Runtime::Instance().Frame();  // the first frame after the end
  EXPECT_FALSE(ref.Get());  // the component goes; its object stays
  EXPECT_TRUE(o.Get());

  auto* c2 = o->AddComponent<HelperCurve>();
  c2->EndPoint = Vector3(4, 0, 0);
  engine::Runtime::Instance().RunFrames(3);
  c2->ResetToBeginning();
  EXPECT_EQ(o->transform()->localPosition(), Vector3(0, 0, 0));
  EXPECT_FALSE(c2->isEnd);
  EXPECT_FALSE(c2->bezier->bEnd);
}

TEST_F(HelperWorldTest, NamesFromLua) {
  // Binders have to be registered before RunBinders puts them into the state, and both come before
  // the script, which hands its results back through globals.
  RegisterCoreBindings();
  auto lua = engine::lua::LuaState::Create();
  engine::lua::RunBinders(lua->L());
  lua->Start();
  lua->DoString(R"(
    local H = VelHelper.Helper
    local d = H.GetDir(0)
    DX = d.x
    MASK = H.GetLayerMask("Walk,Nothing")
    RAD = H.GetRadian(0, -1)
    local go = GameObject.New("root")
    local child = GameObject.New("kid")
    child.transform:SetParent(go.transform)
    PATH = H.GetPath(child.transform, false)
    FOUND = H.MyFindChild(go.transform, "kid") ~= nil
    local b = VelHelper.Bezier.New(Vector3.New(0, 0, 0), Vector3.New(10, 0, 0), 1, Vector2.New(0.5, 0.5),
                                   VelHelper.HelperCurve.OffsetDirection.Up)
    ENDED = b.bEnd
    local b3 = VelHelper.Bezier3D.New(Vector3.New(0, 0, 0), Vector3.New(1, 0, 0))
    ALIVE = b3.isAlive
    local e = VelGame.BaseObject.MyEquipEffect.New()
    e.RimLight = true
    RIM = e.RimLight
    AXIS_Z = VelHelper.HelperCurve.AXIS.Z
    OK, ERR = pcall(function() H.SetTransformPos(go, 0/0, 0, 0) end)
    HASH = Animator.StringToHash("123456789")
  )", "=test");
  EXPECT_NEAR(lua->GetGlobal<double>("DX"), 1.0, 1e-6);
  // Bits 8 and 31 make a negative int, -2147483392, so the expected value takes the same cast
  // before it is compared as a Lua number.
  EXPECT_EQ(lua->GetGlobal<double>("MASK"), static_cast<double>(static_cast<int>((1u << 8) | (1u << 31))));
  EXPECT_NEAR(lua->GetGlobal<double>("RAD"), 4.712389, 1e-5);
  EXPECT_EQ(lua->GetGlobal<std::string>("PATH"), "root/kid");
  EXPECT_TRUE(lua->GetGlobal<bool>("FOUND"));
  EXPECT_FALSE(lua->GetGlobal<bool>("ENDED"));
  EXPECT_TRUE(lua->GetGlobal<bool>("ALIVE"));
  EXPECT_TRUE(lua->GetGlobal<bool>("RIM"));
  EXPECT_EQ(lua->GetGlobal<int>("AXIS_Z"), 2);
  EXPECT_FALSE(lua->GetGlobal<bool>("OK"));  // a NaN is refused with a script error
  // CBF43926 is the standard CRC-32 check value for the text 123456789. It does not fit a positive
  // int, so the result is read as int and cast back to unsigned.
  EXPECT_EQ(static_cast<uint32_t>(lua->GetGlobal<int>("HASH")), 0xCBF43926u);
}

}  // namespace
