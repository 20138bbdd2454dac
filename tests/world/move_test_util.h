// Shared set-up of the movement tests: the world-object fixture plus script recorders of the
// movement calls (UIController.SetMapPath is recorded as its corner count and flag), a large
// ground box on the layer "Walk" for the character controllers and the ground height, and
// navigation meshes built in code.
#pragma once
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshBuilder.h"
#include "engine/physics/Collider.h"
#include "object_test_util.h"

namespace move_test {

using engine::Vector3;

class MoveTest : public object_test::ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    Run(R"lua(
      local function rec(module, name)
        return function(...)
          local parts = {}
          for i, v in ipairs({...}) do
            if type(v) == "number" then parts[i] = string.format("%.2f", v) else parts[i] = tostring(v) end
          end
          TraceLine(module .. "." .. name .. "(" .. table.concat(parts, ",") .. ")")
        end
      end
      for _, n in ipairs({"StopNormalATK", "MainSendNextPoint", "TryEndMoveMainPlayer", "MainStopAutoMove",
                          "TryUseSkillWithMoveEnd", "SendMainMoveMsg", "SendMainStopMoveMsg", "JumpEnd"}) do
        BaseObjectCtrl[n] = rec("BaseObjectCtrl", n)
      end
      UIController = { SetMapPath = function(corners, count, isMain)
        TraceLine("UIController.SetMapPath(" .. #corners .. "," .. count .. "," .. tostring(isMain) .. ")")
      end }
    )lua");
    auto ground = engine::SceneObject::Create("ground");
    ground->layer = 8;  // "Walk"
    auto* box = ground->AddComponent<engine::physics::BoxCollider>();
    box->size = Vector3(200.0f, 1.0f, 200.0f);
    ground->transform()->SetPosition(Vector3(0.0f, -0.5f, 0.0f));
  }

  // A navigation mesh over the ground: a flat square of `size` at y = 0, with a 4 x 2 x 4 block
  // at `block` when `withBlock`.
  static void LoadMesh(float size, bool withBlock = false, Vector3 block = {}) {
    engine::nav::NavMeshBuildInput in;
    in.AddQuad({0, 0, 0}, size, size);
    if (withBlock) in.AddBox(Vector3(block.x, 1.0f, block.z), {4, 2, 4});
    std::vector<uint8_t> data;
    std::string error;
    ASSERT_TRUE(engine::nav::NavMeshBuilder::Build(in, {}, &data, &error)) << error;
    ASSERT_TRUE(engine::nav::NavMesh::LoadData(data, &error)) << error;
  }
  static float Flat(const Vector3& a, const Vector3& b) {
    return Vector3::Distance(Vector3(a.x, 0, a.z), Vector3(b.x, 0, b.z));
  }
};

}  // namespace move_test
