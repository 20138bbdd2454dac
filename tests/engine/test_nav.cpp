/*
 * Builds navigation meshes from simple shapes, loads them, and checks the paths and nearest points
 * they give. The builder turns quads and boxes into a block of bytes, LoadData makes those bytes
 * the current mesh, and CalculatePath and SamplePosition answer from it. The mesh and the query
 * extents are static state shared between tests, so the fixture sets both again before each one.
 */
#include <gtest/gtest.h>

#include <DetourNavMesh.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshBuilder.h"
#include "support/EngineFixture.h"

using namespace engine;
using namespace engine::nav;

namespace {

// A 20 x 20 ground at y = 0 with a 4 x 2 x 4 block in the middle.
const std::vector<uint8_t>& GroundWithBlock() {
  // Built once, on the first call, and then shared by reference, so a test that wants altered
  // bytes must copy them first. EXPECT is used because a failing ASSERT returns without a value,
  // which a lambda returning a vector does not allow.
  static std::vector<uint8_t> data = [] {
    NavMeshBuildInput in;
    in.AddQuad({0, 0, 0}, 20, 20);
    in.AddBox({0, 1, 0}, {4, 2, 4});
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(NavMeshBuilder::Build(in, NavMeshBuildSettings{}, &out, &error)) << error;
    return out;
  }();
  return data;
}

float PathLength(const NavMeshPath& p) {
  float len = 0;
  for (size_t i = 1; i < p.corners.size(); ++i) len += Vector3::Distance(p.corners[i - 1], p.corners[i]);
  return len;
}

class NavTest : public test_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    NavMesh::SetQueryExtents({0.3f, 2.0f, 0.3f});
    std::string error;
    // A fatal failure here makes GoogleTest skip the test body, so no test queries a mesh that did
    // not load.
    ASSERT_TRUE(NavMesh::LoadData(GroundWithBlock(), &error)) << error;
  }
};

TEST_F(NavTest, StraightPathOnOpenGroundHasTwoCorners) {
  NavMeshPath path;
  ASSERT_TRUE(NavMesh::CalculatePath({-6, 0, -6}, {6, 0, -6}, NavMesh::AllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  ASSERT_EQ(path.cornerCount(), 2);
  EXPECT_NEAR(path.corners[0].x, -6, 0.05f);
  EXPECT_NEAR(path.corners[1].x, 6, 0.05f);
  EXPECT_NEAR(path.corners[1].z, -6, 0.05f);
}

TEST_F(NavTest, PathGoesAroundTheBlock) {
  NavMeshPath path;
  ASSERT_TRUE(NavMesh::CalculatePath({-6, 0, 0.5f}, {6, 0, 0.5f}, NavMesh::AllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  ASSERT_GE(path.cornerCount(), 3);
  // Starts and ends at the points, both on the ground.
  EXPECT_NEAR(path.corners.front().x, -6, 0.05f);
  EXPECT_NEAR(path.corners.back().x, 6, 0.05f);
  for (auto& c : path.corners) EXPECT_NEAR(c.y, 0.0f, 0.3f);
  // Every corner keeps clear of the block (half size 2, agent radius 0.5, a little tolerance).
  for (auto& c : path.corners) EXPECT_TRUE(std::fabs(c.x) >= 2.3f || std::fabs(c.z) >= 2.3f) << c.x << "," << c.z;
  // Longer than the straight line through the block, shorter than a wide detour.
  float len = PathLength(path);
  // With the block grown by the agent radius to 2.5, the short way round is about 4.03 + 5 + 4.03
  // = 13.06, against a straight 12.
  EXPECT_GT(len, 12.5f);
  EXPECT_LT(len, 16.0f);
  // The path goes around the nearer side (z > 0).
  bool north = false;
  // Going round the z < 0 side would measure about 14.2 and still pass the length limits, so the
  // side needs its own check.
  for (auto& c : path.corners) north = north || c.z > 2.0f;
  EXPECT_TRUE(north);
}

TEST_F(NavTest, OffMeshPointsFailAndIslandsGivePartialPaths) {
  NavMeshPath path;
  // A leftover corner, so that the count of 0 below shows that a failed call empties the path it
  // was given.
  path.corners = {Vector3(1, 1, 1)};
  // Far outside the ground, and well below the block.
  EXPECT_FALSE(NavMesh::CalculatePath({-6, 0, 0}, {50, 0, 0}, NavMesh::AllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathInvalid);
  EXPECT_EQ(path.cornerCount(), 0);
  // The end is 3 units under the ground at y = 0, beyond the vertical extent of 2.0 set in SetUp.
  EXPECT_FALSE(NavMesh::CalculatePath({-6, 0, 0}, {0, -3.0f, 0}, NavMesh::AllAreas, path));
  EXPECT_FALSE(NavMesh::CalculatePath({NAN, 0, 0}, {6, 0, 0}, NavMesh::AllAreas, path));
  // The block's top is walkable but cannot be reached from the ground.
  ASSERT_TRUE(NavMesh::CalculatePath({-6, 0, 0}, {0, 2, 0}, NavMesh::AllAreas, path));
  // A partial path still returns true, so callers must read the status to learn whether the target
  // was reached.
  EXPECT_EQ(path.status, NavMeshPathStatus::PathPartial);
  EXPECT_NEAR(path.corners.back().y, 0.0f, 0.3f);
  // A mask without area 0 finds nothing.
  EXPECT_FALSE(NavMesh::CalculatePath({-6, 0, 0}, {6, 0, 0}, 1 << 3, path));
}

TEST_F(NavTest, SamplePosition) {
  NavMeshHit hit;
  ASSERT_TRUE(NavMesh::SamplePosition({3, 1, 3}, &hit, 2.0f, NavMesh::AllAreas));
  EXPECT_TRUE(hit.hit);
  EXPECT_NEAR(hit.position.x, 3, 0.05f);
  EXPECT_NEAR(hit.position.y, 0, 0.3f);
  EXPECT_NEAR(hit.distance, 1.0f, 0.3f);
  EXPECT_EQ(hit.mask, 1);
  EXPECT_FALSE(NavMesh::SamplePosition({3, 5, 3}, &hit, 2.0f, NavMesh::AllAreas));
  // The first query left this flag true, so a failed query has to reset it.
  EXPECT_FALSE(hit.hit);
  EXPECT_FALSE(NavMesh::SamplePosition({3, 0, 3}, &hit, -1.0f, NavMesh::AllAreas));
  EXPECT_FALSE(NavMesh::SamplePosition({3, 0, 3}, &hit, NAN, NavMesh::AllAreas));
  EXPECT_FALSE(NavMesh::SamplePosition({3, 0, 3}, &hit, 1.0f, 1 << 2));
  NavMesh::Clear();
  EXPECT_FALSE(NavMesh::HasData());
  EXPECT_FALSE(NavMesh::SamplePosition({3, 0, 3}, &hit, 1.0f, NavMesh::AllAreas));
  NavMeshPath path;
  EXPECT_FALSE(NavMesh::CalculatePath({-6, 0, 0}, {6, 0, 0}, NavMesh::AllAreas, path));
}

TEST_F(NavTest, AreasSelectPolygons) {
  // Two strips joined end to end: area 0 and area 3.
  NavMeshBuildInput in;
  // Each strip is 10 long and centred on its point, so they cover x from -10 to 0 and from 0 to 10
  // and meet at x = 0.
  in.AddQuad({-5, 0, 0}, 10, 4, 0);
  in.AddQuad({5, 0, 0}, 10, 4, 3);
  std::vector<uint8_t> data;
  std::string error;
  ASSERT_TRUE(NavMeshBuilder::Build(in, NavMeshBuildSettings{}, &data, &error)) << error;
  ASSERT_TRUE(NavMesh::LoadData(data, &error)) << error;
  NavMeshPath path;
  ASSERT_TRUE(NavMesh::CalculatePath({-8, 0, 0}, {8, 0, 0}, NavMesh::AllAreas, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  ASSERT_TRUE(NavMesh::CalculatePath({-8, 0, 0}, {-2, 0, 0}, 1 << 0, path));
  EXPECT_EQ(path.status, NavMeshPathStatus::PathComplete);
  // Without area 3 in the mask the end is not on the mesh.
  EXPECT_FALSE(NavMesh::CalculatePath({-8, 0, 0}, {8, 0, 0}, 1 << 0, path));
  NavMeshHit hit;
  ASSERT_TRUE(NavMesh::SamplePosition({8, 0, 0}, &hit, 0.5f, NavMesh::AllAreas));
  EXPECT_EQ(hit.mask, 1 << 3);
}

TEST_F(NavTest, BadDataIsRefusedAndTheMeshKept) {
  const auto& good = GroundWithBlock();
  std::string error;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.begin() + 10)});
  cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 8)});
  std::vector<uint8_t> badMagic = good;
  badMagic[0] ^= 0xff;
  cases.push_back({"magic", badMagic});
  // A polygon vertex index beyond the vertex count.
  std::vector<uint8_t> badVert = good;
  {
    dtMeshHeader h;
    std::memcpy(&h, badVert.data(), sizeof h);
    // Detour lays a tile out as header, vertices, then polygons, with each section's size rounded
    // up to a multiple of 4. The polygons therefore start after the padded header and the padded
    // vertices, three floats each.
    size_t polysAt = ((sizeof(dtMeshHeader) + 3) & ~size_t(3)) + ((sizeof(float) * 3 * h.vertCount + 3) & ~size_t(3));
    dtPoly poly;
    std::memcpy(&poly, badVert.data() + polysAt, sizeof poly);
    poly.verts[0] = static_cast<unsigned short>(h.vertCount + 100);
    std::memcpy(badVert.data() + polysAt, &poly, sizeof poly);
  }
  cases.push_back({"vertex index", badVert});
  // A huge polygon count in the header.
  std::vector<uint8_t> badCount = good;
  {
    dtMeshHeader h;
    std::memcpy(&h, badCount.data(), sizeof h);
    h.polyCount = 1 << 20;
    std::memcpy(badCount.data(), &h, sizeof h);
  }
  cases.push_back({"poly count", badCount});
  std::vector<uint8_t> random(good.size());
  // Scrambled but repeatable bytes: i = 1 gives 2654435761 >> 13 = 324027, whose low byte is 187.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  cases.push_back({"random", random});
  for (auto& c : cases) {
    // Cleared each time so that a message left by the previous case cannot pass for this one's.
    error.clear();
    EXPECT_FALSE(NavMesh::LoadData(c.bytes, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    EXPECT_TRUE(NavMesh::HasData()) << c.name;
  }
  NavMeshPath path;
  EXPECT_TRUE(NavMesh::CalculatePath({-6, 0, -6}, {6, 0, -6}, NavMesh::AllAreas, path));
  EXPECT_EQ(NavMesh::ValidateTile(good.data(), good.size()), "");
}

TEST_F(NavTest, BuilderRejectsBadInput) {
  std::vector<uint8_t> out;
  std::string error;
  NavMeshBuildInput in;
  EXPECT_FALSE(NavMeshBuilder::Build(in, {}, &out, &error));
  in.vertices = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  in.indices = {0, 1, 5};
  EXPECT_FALSE(NavMeshBuilder::Build(in, {}, &out, &error));
  EXPECT_EQ(error, "index out of range");
  in.indices = {0, 1, 2};
  in.areas = {20};
  EXPECT_FALSE(NavMeshBuilder::Build(in, {}, &out, &error));
  // Emptied again so that the zero cell size is the only thing wrong with the input.
  in.areas.clear();
  NavMeshBuildSettings bad;
  bad.cellSize = 0;
  EXPECT_FALSE(NavMeshBuilder::Build(in, bad, &out, &error));
  // A wall alone (facing sideways) has nothing walkable.
  NavMeshBuildInput wall;
  wall.vertices = {{0, 0, 0}, {0, 3, 0}, {3, 3, 0}, {3, 0, 0}};
  // For the first triangle cross(b - a, c - a) is (0, 0, -9), which points along -Z with no upward
  // part.
  wall.indices = {0, 1, 2, 0, 2, 3};
  EXPECT_FALSE(NavMeshBuilder::Build(wall, {}, &out, &error));
  EXPECT_TRUE(out.empty());
}

}  // namespace
