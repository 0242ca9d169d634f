// The mesh loader's checks in their order, each with the blob edit that
// trips it; the evaluation order of the limbs, limb matrices, poses and
// callbacks; the lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mesh/host_mesh.h"
#include "mesh_support.h"

namespace {

using meshtest::kZero3;

// The base blob's layout (builder order): textures at 84 (one), materials
// at 96 (one), triangles at 112 (two), display list at 288, limbs at 328
// (two), pose at 392, texels at 440 (4 words), rotations at 456 (6 floats),
// total 480.
constexpr size_t kMat = 96, kTri = 112, kDl = 288, kLimb = 328, kPose = 392, kTotal = 480;

std::vector<uint8_t> BaseBlob() {
  HostMeshBuilder *b = host_mesh_builder_create();
  const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  uint32_t t = host_mesh_builder_add_texture(b, 2, 2, 0, 1, 0, 0, texels);
  uint32_t m = host_mesh_builder_add_material(b, kHostMeshMatTextured, int32_t(t), nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "body");
  meshtest::AddSquare(b, m, 0, 0, 2, 3, 4);
  host_mesh_builder_add_limb(b, -1, 0, kZero3, kZero3);
  const float child_t[3] = {10, 0, 0};
  host_mesh_builder_add_limb(b, 0, 0, child_t, kZero3);
  const float vec[3] = {1, 2, 3}, rot[6] = {0, 0, 90, 0, 0, 0};
  host_mesh_builder_add_pose(b, "wave", vec, rot, 2);
  std::vector<uint8_t> blob = meshtest::Finish(b);
  host_mesh_builder_destroy(b);
  return blob;
}

void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
void PutF(std::vector<uint8_t> &b, size_t at, float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  Put32(b, at, v);
}

std::string LoadMessage(const std::vector<uint8_t> &blob) {
  const char *message = "unset";
  HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), &message);
  std::string out = mesh ? "ok" : (message ? message : "(null)");
  if (mesh) {
    EXPECT_EQ(message, nullptr);
  }
  host_mesh_free(mesh);
  return out;
}

TEST(MeshLoad, EveryCheckGivesItsMessage) {
  ASSERT_EQ(BaseBlob().size(), kTotal);
  using Edit = std::function<void(std::vector<uint8_t> &)>;
  struct Case {
    const char *what;
    Edit edit;
    const char *message;
  } cases[] = {
      {"unchanged", [](auto &) {}, "ok"},
      {"83 bytes", [](auto &b) { b.resize(83); }, "host_mesh: blob missing or implausible size"},
      {"magic", [](auto &b) { b[0] = 'X'; }, "host_mesh: bad magic"},
      {"version 2", [](auto &b) { Put32(b, 8, 2); }, "host_mesh: unsupported version"},
      {"pose count 0x100001", [](auto &b) { Put32(b, 32, 0x100001); }, "host_mesh: count out of range"},
      {"total one byte short of the size", [](auto &b) { Put32(b, 80, kTotal - 1); }, "host_mesh: total_size mismatch"},
      {"one byte more than the total", [](auto &b) { b.push_back(0); }, "host_mesh: total_size mismatch"},
      {"scale 0", [](auto &b) { PutF(b, 36, 0); }, "host_mesh: bad model_scale"},
      {"scale NaN", [](auto &b) { PutF(b, 36, NAN); }, "host_mesh: bad model_scale"},
      {"material table misaligned", [](auto &b) { Put32(b, 44, kMat + 2); }, "host_mesh: section out of bounds"},
      {"limb table past the end", [](auto &b) { Put32(b, 56, kTotal - 60); }, "host_mesh: section out of bounds"},
      {"texel size not a multiple of 4", [](auto &b) { Put32(b, 68, 15); }, "host_mesh: section out of bounds"},
      {"pose data past the end", [](auto &b) { Put32(b, 76, 28); }, "host_mesh: section out of bounds"},
      {"no display lists", [](auto &b) { Put32(b, 24, 0); }, "host_mesh: empty mesh"},
      {"wrap mode 3", [](auto &b) { b[84 + 4] = 3; }, "host_mesh: invalid texture record"},
      {"period exponent 11", [](auto &b) { b[84 + 7] = 11; }, "host_mesh: invalid texture record"},
      {"width 1025", [](auto &b) { b[84] = 0x01, b[85] = 0x04; }, "host_mesh: invalid texture record"},
      {"texels past the data", [](auto &b) { Put32(b, 84 + 8, 1); }, "host_mesh: invalid texture record"},
      {"textured without a texture", [](auto &b) { Put32(b, kMat + 4, 0xFFFFFFFFu); },
       "host_mesh: invalid material texture"},
      {"texture index = count", [](auto &b) { Put32(b, kMat + 4, 1); }, "host_mesh: invalid material texture"},
      {"triangle material 1", [](auto &b) { Put32(b, kTri + 88, 1); }, "host_mesh: triangle material out of range"},
      {"vertex x 1,000,000", [](auto &b) { PutF(b, kTri + 4, 1000000.0f); }, "ok"},
      {"vertex x 1,000,001", [](auto &b) { PutF(b, kTri + 4, 1000001.0f); }, "host_mesh: non-finite vertex"},
      {"vertex v infinite", [](auto &b) { PutF(b, kTri + 4 + 28 * 2 + 16, INFINITY); }, "host_mesh: non-finite vertex"},
      {"display list one past", [](auto &b) { Put32(b, kDl + 32, 1); }, "host_mesh: display list range out of bounds"},
      {"limb is its own parent", [](auto &b) { Put32(b, kLimb + 32, 1); }, "host_mesh: invalid limb record"},
      {"limb display list 1", [](auto &b) { Put32(b, kLimb + 4, 1); }, "host_mesh: invalid limb record"},
      {"limb rotation NaN", [](auto &b) { PutF(b, kLimb + 20, NAN); }, "host_mesh: invalid limb record"},
      {"two limbs name each other", [](auto &b) { Put32(b, kLimb, 1); }, "host_mesh: limb parent cycle"},
      {"pose first word 1", [](auto &b) { Put32(b, kPose + 44, 1); }, "host_mesh: invalid pose record"},
      {"pose vector NaN", [](auto &b) { PutF(b, kPose + 32, NAN); }, "host_mesh: invalid pose record"},
      {"pose rotation NaN", [](auto &b) { PutF(b, 456 + 20, NAN); }, "host_mesh: non-finite pose rotation"},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> blob = BaseBlob();
    c.edit(blob);
    EXPECT_EQ(LoadMessage(blob), c.message) << c.what;
  }
  // Sizes are checked before anything is read: 64 MiB + 1 never reaches the
  // buffer, and exactly 84 bytes passes the size check and fails later.
  const char *message = nullptr;
  uint8_t small[84] = {};
  EXPECT_EQ(host_mesh_load(small, (64u << 20) + 1, &message), nullptr);
  EXPECT_STREQ(message, "host_mesh: blob missing or implausible size");
  EXPECT_EQ(host_mesh_load(nullptr, 100, &message), nullptr);
  EXPECT_STREQ(message, "host_mesh: blob missing or implausible size");
  EXPECT_EQ(host_mesh_load(small, 84, &message), nullptr);
  EXPECT_STREQ(message, "host_mesh: bad magic");
  EXPECT_EQ(host_mesh_load(small, 84, nullptr), nullptr);
}

TEST(MeshLoad, MaterialWithoutTextureBitNeedsNoTexture) {
  std::vector<uint8_t> blob = BaseBlob();
  Put32(blob, kMat, 0);            // flags: not textured
  Put32(blob, kMat + 4, 0xFFFFFFFFu);  // texture -1
  EXPECT_EQ(LoadMessage(blob), "ok");
}

TEST(MeshLoad, ChildStoredBeforeItsParentIsPlacedInALaterPass) {
  std::vector<uint8_t> blob = BaseBlob();
  Put32(blob, kLimb, 1);           // limb 0's parent is limb 1
  Put32(blob, kLimb + 32, 0xFFFFFFFFu);  // limb 1 is the root
  HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), nullptr);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->limb_order[0], 1);
  EXPECT_EQ(mesh->limb_order[1], 0);
  host_mesh_free(mesh);
}

// A blob of limbs with the given parents, each showing display list 0
// (`squares` unit squares), translated 1 along x under its parent.
std::vector<uint8_t> HierarchyBlob(const std::vector<int32_t> &parents, int squares = 1) {
  HostMeshBuilder *b = host_mesh_builder_create();
  uint32_t m = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "body");
  for (int i = 0; i < squares; i++) meshtest::AddSquare(b, m, 0, 0, 2, 3, 4);
  const float x[3] = {1, 0, 0};
  for (int32_t p : parents) host_mesh_builder_add_limb(b, p, 0, x, kZero3);
  std::vector<uint8_t> blob = meshtest::Finish(b);
  host_mesh_builder_destroy(b);
  return blob;
}

// The order the loader keeps is that of repeated passes in index order,
// whatever the hierarchy's shape; a chain that never reaches a root fails.
TEST(MeshLoad, EvaluationOrderIsThatOfPassesInIndexOrder) {
  auto by_passes = [](const std::vector<int32_t> &parents) {
    std::vector<int32_t> order;
    std::vector<bool> placed(parents.size());
    for (size_t before = SIZE_MAX; order.size() != before && order.size() < parents.size();) {
      before = order.size();
      for (size_t i = 0; i < parents.size(); i++)
        if (!placed[i] && (parents[i] == -1 || placed[size_t(parents[i])])) {
          placed[i] = true;
          order.push_back(int32_t(i));
        }
    }
    return order;
  };
  std::vector<std::vector<int32_t>> hierarchies = {
      {-1}, {1, -1}, {2, 2, -1, 0, 3}, {3, 0, -1, 2, 1, 6, -1, 5}, {-1, 0, 0, 1, 1, 2, 2}, {1, 2, 3, 4, 5, -1}};
  uint32_t seed = 12345;
  for (int k = 0; k < 20; k++) {
    // Random forests: each limb's parent is any limb after it in a random
    // permutation, or none.
    const int n = 3 + k * 3;
    std::vector<int32_t> rank(static_cast<size_t>(n)), parents(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) rank[size_t(i)] = i;
    for (int i = n - 1; i > 0; i--) {
      seed = seed * 1103515245u + 12345u;
      std::swap(rank[size_t(i)], rank[(seed >> 8) % uint32_t(i + 1)]);
    }
    for (int i = 0; i < n; i++) {
      seed = seed * 1103515245u + 12345u;
      const int above = n - 1 - rank[size_t(i)];  // limbs ranked after this one
      int32_t parent = -1;
      if (above > 0 && (seed >> 8) % 4 != 0) {
        const int pick = rank[size_t(i)] + 1 + int((seed >> 12) % uint32_t(above));
        for (int j = 0; j < n; j++)
          if (rank[size_t(j)] == pick) parent = j;
      }
      parents[size_t(i)] = parent;
    }
    hierarchies.push_back(parents);
  }
  for (const std::vector<int32_t> &parents : hierarchies) {
    std::string shown;
    for (int32_t p : parents) shown += std::to_string(p) + " ";
    SCOPED_TRACE(shown);
    std::vector<uint8_t> blob = HierarchyBlob(parents);
    HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(std::vector<int32_t>(mesh->limb_order, mesh->limb_order + mesh->limb_count), by_passes(parents));
    host_mesh_free(mesh);
  }
  for (const std::vector<int32_t> &parents : std::vector<std::vector<int32_t>>{{1, 2, 0}, {-1, 2, 3, 1}, {2, 0, 1, -1, 3}}) {
    std::vector<uint8_t> blob = HierarchyBlob(parents);
    EXPECT_EQ(LoadMessage(blob), "host_mesh: limb parent cycle");
  }
}

// A long chain stored child first, every limb showing one long shared
// list: the load's steps stay within the blob's size (repeated passes and
// a transform of the list per limb would take limbs x limbs and limbs x
// triangles), and the bounds still hold every vertex shown.
TEST(MeshLoad, AChainSharingALongListLoadsInStepsBoundedByItsSize) {
  const int32_t limbs = 3000;
  std::vector<int32_t> parents(static_cast<size_t>(limbs));
  for (int32_t i = 0; i < limbs; i++) parents[size_t(i)] = i + 1 < limbs ? i + 1 : -1;
  std::vector<uint8_t> blob = HierarchyBlob(parents, 1500);
  HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), nullptr);
  ASSERT_NE(mesh, nullptr);
  EXPECT_LE(host_mesh_last_load_steps(), blob.size());
  EXPECT_EQ(mesh->limb_order[0], limbs - 1);
  EXPECT_EQ(mesh->limb_order[limbs - 1], 0);
  // Limb i sits (limbs - i) along x; the square spans 0..2 x 0..3 at z 4.
  EXPECT_EQ(mesh->bounds_min[0], 1);
  EXPECT_EQ(mesh->bounds_max[0], limbs + 2);
  EXPECT_EQ(mesh->bounds_min[1], 0);
  EXPECT_EQ(mesh->bounds_max[1], 3);
  EXPECT_EQ(mesh->bounds_min[2], 4);
  EXPECT_EQ(mesh->bounds_max[2], 4);
  host_mesh_free(mesh);
}

// Limbs sharing one list past the work bound take the box of that list,
// not of every triangle: a list no limb shows never reaches the bounds, and
// under translations the bounds are exact however many limbs there are
// (64 squares: seven limbs fit the bound, the rest take the box).
TEST(MeshLoad, LimbsPastTheWorkBoundKeepTheBoundsExact) {
  struct Case {
    int limbs, squares;
    float x0;
  } cases[] = {{2, 64, 0}, {8, 64, 0}, {16, 64, 0}, {65536, 16384, -100000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.limbs);
    std::vector<uint8_t> blob = meshtest::SharedListBlob(c.limbs, c.squares, c.x0);
    HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), nullptr);
    ASSERT_NE(mesh, nullptr);
    EXPECT_LE(host_mesh_last_load_steps(), blob.size());
    EXPECT_EQ(mesh->bounds_min[0], c.x0);
    EXPECT_EQ(mesh->bounds_max[0], c.x0 + float(c.limbs));
    EXPECT_EQ(mesh->bounds_min[1], 0);
    EXPECT_EQ(mesh->bounds_max[1], 1);
    EXPECT_EQ(mesh->bounds_min[2], 0);
    EXPECT_EQ(mesh->bounds_max[2], 0);
    // Each list keeps its own box.
    float lo[3], hi[3];
    ASSERT_TRUE(host_mesh_display_list_bounds(mesh, 1, lo, hi));
    EXPECT_EQ(lo[0], 1000);
    EXPECT_EQ(hi[2], 1000);
    host_mesh_free(mesh);
  }
}

// Lists that overlap (every list names the same long run of triangles, or
// runs starting anywhere) each get their exact box, in steps bounded by the
// blob's size.
TEST(MeshLoad, OverlappingListsEachGetTheirOwnBox) {
  // [first, first + count) of each list, written into the blob's list
  // records over one run of 600 triangles (several blocks of the loader's
  // box tree); the first list is the whole run.
  const struct {
    uint32_t first, count;
  } runs[] = {{0, 600}, {1, 1}, {63, 2}, {64, 64}, {65, 200}, {127, 473}, {599, 1}, {10, 0}};
  const int squares = 300;
  HostMeshBuilder *b = host_mesh_builder_create();
  uint32_t m = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  for (size_t r = 0; r < sizeof runs / sizeof runs[0]; r++) {
    host_mesh_builder_begin_display_list(b, ("run" + std::to_string(r)).c_str());
    if (r == 0)
      for (int i = 0; i < squares; i++)
        meshtest::AddSquare(b, m, float(i), -float(i), float(i) + 1, float(i) + 2, float(i % 7));
  }
  host_mesh_builder_add_limb(b, -1, 0, kZero3, kZero3);
  std::vector<uint8_t> blob = meshtest::Finish(b);
  host_mesh_builder_destroy(b);
  ASSERT_FALSE(blob.empty());
  uint32_t dl_at = 0;
  memcpy(&dl_at, blob.data() + 52, 4);  // the display lists' offset
  for (size_t r = 0; r < sizeof runs / sizeof runs[0]; r++) {
    Put32(blob, dl_at + 40 * r + 32, runs[r].first);
    Put32(blob, dl_at + 40 * r + 36, runs[r].count);
  }
  HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), nullptr);
  ASSERT_NE(mesh, nullptr);
  EXPECT_LE(host_mesh_last_load_steps(), blob.size());
  for (size_t r = 0; r < sizeof runs / sizeof runs[0]; r++) {
    SCOPED_TRACE(r);
    float lo[3], hi[3];
    if (runs[r].count == 0) {
      EXPECT_FALSE(host_mesh_display_list_bounds(mesh, int32_t(r), lo, hi));
      continue;
    }
    ASSERT_TRUE(host_mesh_display_list_bounds(mesh, int32_t(r), lo, hi));
    float want_lo[3] = {INFINITY, INFINITY, INFINITY}, want_hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t t = runs[r].first; t < runs[r].first + runs[r].count; t++)
      for (const HostMeshVertex &v : mesh->triangles[t].v)
        for (int c = 0; c < 3; c++) {
          want_lo[c] = std::min(want_lo[c], v.pos[c]);
          want_hi[c] = std::max(want_hi[c], v.pos[c]);
        }
    for (int c = 0; c < 3; c++) {
      EXPECT_EQ(lo[c], want_lo[c]) << c;
      EXPECT_EQ(hi[c], want_hi[c]) << c;
    }
  }
  host_mesh_free(mesh);
}

HostMeshPoseSelection Selection(const HostMesh *mesh, int32_t pose) {
  HostMeshPoseSelection s = {};
  s.mesh = mesh;
  s.pose = pose;
  const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  memcpy(s.model, identity, sizeof identity);
  return s;
}

void ExpectOrigin(const HostMeshPoseSelection &s, int32_t limb, float x, float y, float z, const char *what) {
  float o[3] = {NAN, NAN, NAN};
  ASSERT_TRUE(host_mesh_limb_origin(&s, limb, o)) << what;
  EXPECT_NEAR(o[0], x, 1e-4) << what;
  EXPECT_NEAR(o[1], y, 1e-4) << what;
  EXPECT_NEAR(o[2], z, 1e-4) << what;
}

TEST(MeshLoad, LimbsComposeTranslationThenZYXRotationUnderTheirParent) {
  std::vector<uint8_t> blob = BaseBlob();
  HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), nullptr);
  ASSERT_NE(mesh, nullptr);
  // Rest pose: the child sits 10 along x.
  ExpectOrigin(Selection(mesh, -1), 1, 10, 0, 0, "rest");
  // Pose "wave" turns the root 90 degrees about z: the child moves to +y.
  ASSERT_EQ(host_mesh_find_pose(mesh, "wave"), 0);
  ExpectOrigin(Selection(mesh, 0), 1, 0, 10, 0, "posed");
  // A pose index equal to the count is the rest pose again.
  ExpectOrigin(Selection(mesh, 1), 1, 10, 0, 0, "pose = count");
  // The model matrix is the parent of the root.
  HostMeshPoseSelection moved = Selection(mesh, -1);
  moved.model[3] = 5;
  moved.model[11] = -2;
  ExpectOrigin(moved, 1, 15, 0, -2, "model matrix");
  // Rotation order Rz . Ry . Rx: x = 90 then z = 90 leaves (0, 10, 0) of
  // the root's frame pointing along z (Rx . Rz would give -x).
  std::vector<uint8_t> turned = BaseBlob();
  PutF(turned, kLimb + 20, 90);  // root rest rotation x
  PutF(turned, kLimb + 28, 90);  // and z
  PutF(turned, kLimb + 32 + 8, 0);
  PutF(turned, kLimb + 32 + 12, 10);  // child at (0, 10, 0)
  HostMesh *t = host_mesh_load(turned.data(), turned.size(), nullptr);
  ASSERT_NE(t, nullptr);
  ExpectOrigin(Selection(t, -1), 1, 0, 0, 10, "rotation order");
  host_mesh_free(t);
  // Refusals.
  HostMeshPoseSelection s = Selection(mesh, -1);
  float o[3];
  EXPECT_FALSE(host_mesh_limb_origin(&s, 2, o));
  EXPECT_FALSE(host_mesh_limb_origin(&s, -1, o));
  EXPECT_FALSE(host_mesh_limb_origin(nullptr, 0, o));
  host_mesh_free(mesh);
}

// The callback may move a limb, change its display list or hide it; a list
// out of range becomes -1 and hides the limb.
int s_calls;
int MoveAndHide(void *, int32_t limb, int32_t *dl, float t[3], float *) {
  s_calls++;
  if (limb == 0) t[1] = 7;
  if (limb == 1) *dl = 5;
  return 1;
}

TEST(MeshLoad, LimbCallbackMovesAndHides) {
  std::vector<uint8_t> blob = BaseBlob();
  HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), nullptr);
  ASSERT_NE(mesh, nullptr);
  HostMeshPoseSelection s = Selection(mesh, -1);
  s.limb_callback = MoveAndHide;
  std::vector<HostMeshLimbMatrix> m(2);
  s_calls = 0;
  host_mesh_eval_limbs(&s, m.data());
  EXPECT_EQ(s_calls, 2);
  EXPECT_NEAR(m[1].m[7], 7, 1e-5) << "the child follows its moved parent";
  EXPECT_EQ(m[0].visible, 1u);
  EXPECT_EQ(m[1].display_list, -1);
  EXPECT_EQ(m[1].visible, 0u);
  host_mesh_free(mesh);
}

TEST(MeshLoad, LookupsBoundsAndComposedMatrix) {
  std::vector<uint8_t> blob = BaseBlob();
  HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), nullptr);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(host_mesh_find_display_list(mesh, "body"), 0);
  EXPECT_EQ(host_mesh_find_display_list(mesh, "bod"), -1);
  EXPECT_EQ(host_mesh_find_display_list(mesh, nullptr), -1);
  EXPECT_EQ(host_mesh_find_pose(nullptr, "wave"), -1);
  float lo[3], hi[3];
  ASSERT_TRUE(host_mesh_display_list_bounds(mesh, 0, lo, hi));
  EXPECT_EQ(lo[0], 0);
  EXPECT_EQ(lo[1], 0);
  EXPECT_EQ(lo[2], 4);
  EXPECT_EQ(hi[0], 2);
  EXPECT_EQ(hi[1], 3);
  EXPECT_TRUE(host_mesh_display_list_bounds(mesh, 0, nullptr, nullptr));
  EXPECT_FALSE(host_mesh_display_list_bounds(mesh, 1, lo, hi));
  // Rest bounds: both limbs show the square, the child's 10 along x.
  EXPECT_EQ(mesh->bounds_min[0], 0);
  EXPECT_EQ(mesh->bounds_max[0], 12);
  EXPECT_EQ(mesh->bounds_max[1], 3);
  EXPECT_EQ(mesh->bounds_min[2], 4);
  EXPECT_EQ(mesh->model_scale, 1.0f);
  // The loaded vertex keeps its colour right after the normal.
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(&mesh->triangles[0].v[0])[23], 0xFF);
  EXPECT_EQ(mesh->textures[0].texels[3], 0xFFFFFFFFu);
  EXPECT_EQ(mesh->textures[0].wrap_t, 1);
  host_mesh_free(mesh);

  const float rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1}, t[3] = {4, 5, 6};
  float out[12];
  EXPECT_EQ(host_mesh_matrix_compose(out, rot, 2, t), out);
  const float want[12] = {0, -2, 0, 4, 2, 0, 0, 5, 0, 0, 2, 6};
  for (int i = 0; i < 12; i++) EXPECT_EQ(out[i], want[i]) << i;
  host_mesh_matrix_compose(out, rot, 1, nullptr);
  EXPECT_EQ(out[3] + out[7] + out[11], 0);
  const float bad[3] = {0, INFINITY, 0};
  EXPECT_FALSE(finite3(bad));
  EXPECT_TRUE(finite3(t));
}

TEST(MeshLoad, StoredNamesKeep31Characters) {
  HostMeshBuilder *b = host_mesh_builder_create();
  uint32_t m = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  const std::string long_name(40, 'n');
  ASSERT_EQ(host_mesh_builder_begin_display_list(b, long_name.c_str()), 0u);
  meshtest::AddSquare(b, m, 0, 0, 1, 1, 1);
  host_mesh_builder_add_limb(b, -1, 0, kZero3, kZero3);
  std::vector<uint8_t> blob = meshtest::Finish(b);
  host_mesh_builder_destroy(b);
  // Even a blob whose stored name fills all 32 bytes loads with a NUL there.
  for (size_t i = 0; i < 32; i++) blob[84 + 16 + 2 * 88 + i] = 'n';
  HostMesh *mesh = host_mesh_load(blob.data(), blob.size(), nullptr);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(strlen(mesh->display_lists[0].name), 31u);
  EXPECT_EQ(host_mesh_find_display_list(mesh, std::string(31, 'n').c_str()), 0);
  EXPECT_EQ(host_mesh_find_display_list(mesh, std::string(32, 'n').c_str()), -1);
  EXPECT_EQ(host_mesh_find_display_list(mesh, long_name.c_str()), -1);
  host_mesh_free(mesh);
}

}  // namespace
