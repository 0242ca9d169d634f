// The mesh builder: folding of equal textures and materials, name rules,
// the finish checks and messages, the blob's size, and a round trip through
// the loader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mesh/host_mesh.h"
#include "mesh_support.h"

namespace {

using meshtest::kZero3;

// An add returns the index of the stored entry, so folding shows up as the same index coming back
// while the count stays put. A refused add returns kHostMeshNoIndex instead.
TEST(MeshBuilder, EqualTexturesAndMaterialsAreStoredOnce) {
  HostMeshBuilder *b = host_mesh_builder_create();
  const uint32_t texels[4] = {1, 2, 3, 4};
  uint32_t t0 = host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, texels);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, texels), t0);
  EXPECT_EQ(host_mesh_builder_texture_count(b), 1u);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 1, 0, texels), 1u) << "one mode byte differs";
  const uint32_t other[4] = {1, 2, 3, 5};
  EXPECT_EQ(host_mesh_builder_add_texture(b, 2, 2, 0, 0, 0, 0, other), 2u) << "one texel differs";
  // A zero width, a width of 1025 and null texels are each refused. The refusals use up no index:
  // the textures stay 0, 1 and 2, which the textured materials below depend on.
  EXPECT_EQ(host_mesh_builder_add_texture(b, 0, 2, 0, 0, 0, 0, texels), kHostMeshNoIndex);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 1025, 1, 0, 0, 0, 0, texels), kHostMeshNoIndex);
  EXPECT_EQ(host_mesh_builder_add_texture(b, 1, 1, 0, 0, 0, 0, nullptr), kHostMeshNoIndex);

  // Without the textured bit the texture argument is dropped (stored -1).
  uint32_t m0 = host_mesh_builder_add_material(b, 0, 5, nullptr, nullptr);
  EXPECT_EQ(host_mesh_builder_add_material(b, 0, 1, nullptr, nullptr), m0);
  const uint32_t white = 0xFFFFFFFFu, grey = 0xFF808080u;
  EXPECT_EQ(host_mesh_builder_add_material(b, 0, -1, &white, &white), m0) << "null colours are opaque white";
  // Only the first colour differs from m0, and that is enough for a new entry at index 1.
  EXPECT_EQ(host_mesh_builder_add_material(b, 0, -1, &grey, nullptr), 1u);
  // With the textured bit set the index must name a stored texture. Three are stored, so 3 is one
  // past the end and 2 is the last that passes.
  EXPECT_EQ(host_mesh_builder_add_material(b, kHostMeshMatTextured, 3, nullptr, nullptr), kHostMeshNoIndex)
      << "no texture 3";
  EXPECT_EQ(host_mesh_builder_add_material(b, kHostMeshMatTextured, 2, nullptr, nullptr), 2u);
  EXPECT_EQ(host_mesh_builder_material_count(b), 3u);
  host_mesh_builder_destroy(b);
}

// One builder is taken through finish at several stages, so each message depends on what has been
// added up to that point.
TEST(MeshBuilder, NamesListsAndTheFinishChecks) {
  HostMeshBuilder *b = host_mesh_builder_create();
  const char *message = "unset";
  uint8_t *blob = nullptr;
  size_t size = 0;
  EXPECT_EQ(host_mesh_builder_finish(b, &blob, &size, &message), 0);
  EXPECT_STREQ(message, "builder: empty mesh");
  // The builder is still empty here, yet the message is about the arguments, so those are checked
  // before the contents.
  EXPECT_EQ(host_mesh_builder_finish(b, nullptr, &size, &message), 0);
  EXPECT_STREQ(message, "builder: bad arguments");
  EXPECT_EQ(host_mesh_builder_finish(nullptr, &blob, &size, &message), 0);
  EXPECT_STREQ(message, "builder: bad arguments");

  uint32_t m = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  const HostMeshBlobVertex v[3] = {meshtest::Vertex(0, 0, 1), meshtest::Vertex(1, 0, 1), meshtest::Vertex(1, 1, 1)};
  // The material is valid, so the missing display list is the only cause of refusal. Triangles
  // report 1 or 0 rather than an index.
  EXPECT_EQ(host_mesh_builder_add_triangle(b, m, v), 0) << "no display list begun";
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "body"), 0u);
  // A repeated, empty or null name is refused without closing "body": the valid triangle below
  // still finds a list to go into.
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, "body"), kHostMeshNoIndex);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, ""), kHostMeshNoIndex);
  EXPECT_EQ(host_mesh_builder_begin_display_list(b, nullptr), kHostMeshNoIndex);
  EXPECT_EQ(host_mesh_builder_add_triangle(b, m + 1, v), 0) << "no such material";
  EXPECT_EQ(host_mesh_builder_add_triangle(b, m, v), 1);
  // The two refused triangles left nothing behind.
  EXPECT_EQ(host_mesh_builder_triangle_count(b), 1u);
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 1, kZero3, kZero3), kHostMeshNoIndex) << "display list 1 is not there";
  EXPECT_EQ(host_mesh_builder_add_limb(b, -1, 0, nullptr, kZero3), kHostMeshNoIndex);
  EXPECT_EQ(host_mesh_builder_add_limb(b, 3, 0, kZero3, kZero3), 0u) << "the parent is checked by finish";
  // Material, triangle and limb are now present, so finish gets past the empty check and reaches
  // the parent, 3, in a mesh with a single limb.
  EXPECT_EQ(host_mesh_builder_finish(b, &blob, &size, &message), 0);
  EXPECT_STREQ(message, "builder: limb parent out of range");
  host_mesh_builder_destroy(b);

  // A pose with the wrong number of rotations is taken, then refused by
  // finish; a pose name is unique.
  b = host_mesh_builder_create();
  m = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "body");
  host_mesh_builder_add_triangle(b, m, v);
  host_mesh_builder_add_limb(b, -1, 0, kZero3, kZero3);
  // Six floats make two rotations of three, enough for the pose below that claims two.
  const float rot[6] = {};
  EXPECT_EQ(host_mesh_builder_add_pose(b, "two", kZero3, rot, 2), 0u);
  // One rotation would suit the single limb, so the repeated name is the only reason for this
  // refusal. The two calls after it fail on a zero count and a null vector.
  EXPECT_EQ(host_mesh_builder_add_pose(b, "two", kZero3, rot, 1), kHostMeshNoIndex);
  EXPECT_EQ(host_mesh_builder_add_pose(b, "none", kZero3, rot, 0), kHostMeshNoIndex);
  EXPECT_EQ(host_mesh_builder_add_pose(b, "novec", nullptr, rot, 1), kHostMeshNoIndex);
  EXPECT_EQ(host_mesh_builder_finish(b, &blob, &size, &message), 0);
  EXPECT_STREQ(message, "builder: pose limb count mismatch");
  host_mesh_builder_destroy(b);
  EXPECT_EQ(host_mesh_builder_limb_count(nullptr), 0u);
  host_mesh_builder_destroy(nullptr);
}

// Names are stored in 31 characters: two names that agree there are one
// name, whatever follows, for display lists and poses alike.
TEST(MeshBuilder, NamesEqualInTheirStoredCharactersAreOneName) {
  // Thirty characters put the next letter at the 31st place, the last one stored, and the letter
  // after it at the 32nd. So base + "aX" and base + "aY" are both kept as base + "a" and clash,
  // while "aX" and "bX" stay apart.
  const std::string base(30, 'n');
  struct Case {
    const char *what;
    std::string first, second;
    bool second_taken;
  } cases[] = {
      {"32 characters twice", base + "ab", base + "ab", false},
      {"differing at the 32nd character", base + "aX", base + "aY", false},
      {"31 characters, then 32 that begin with them", base + "a", base + "ab", false},
      {"32 characters, then their first 31", base + "ab", base + "a", false},
      {"differing at the 31st character", base + "aX", base + "bX", true},
  };
  const HostMeshBlobVertex v[3] = {meshtest::Vertex(0, 0, 1), meshtest::Vertex(1, 0, 1), meshtest::Vertex(1, 1, 1)};
  const float rot[3] = {};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new builder for each case makes the indices start at 0 again.
    HostMeshBuilder *b = host_mesh_builder_create();
    uint32_t m = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
    EXPECT_EQ(host_mesh_builder_begin_display_list(b, c.first.c_str()), 0u);
    host_mesh_builder_add_triangle(b, m, v);
    EXPECT_EQ(host_mesh_builder_begin_display_list(b, c.second.c_str()), c.second_taken ? 1u : kHostMeshNoIndex);
    EXPECT_EQ(host_mesh_builder_display_list_count(b), c.second_taken ? 2u : 1u);
    // The pose takes a name the display list already has and still gets index 0, so lists and
    // poses are checked separately. No limb exists, which is allowed because only finish compares
    // the rotation count with the limbs.
    EXPECT_EQ(host_mesh_builder_add_pose(b, c.first.c_str(), kZero3, rot, 1), 0u);
    EXPECT_EQ(host_mesh_builder_add_pose(b, c.second.c_str(), kZero3, rot, 1), c.second_taken ? 1u : kHostMeshNoIndex);
    host_mesh_builder_destroy(b);
  }
}

TEST(MeshBuilder, FinishedBlobHasTheLayoutSizeAndLoadsBack) {
  HostMeshBuilder *b = host_mesh_builder_create();
  const uint32_t texels[6] = {0xFF000001u, 2, 3, 4, 5, 0xFF000006u};
  // The modes and shifts 1, 2, 3, 4 all differ, so two fields swapped on the way through the blob
  // would show after loading.
  uint32_t t = host_mesh_builder_add_texture(b, 3, 2, 1, 2, 3, 4, texels);
  const uint32_t a = 0x80402010u;
  uint32_t m = host_mesh_builder_add_material(b, kHostMeshMatTextured | kHostMeshMatColorA, int32_t(t), &a, nullptr);
  host_mesh_builder_begin_display_list(b, "only");
  const HostMeshBlobVertex v[3] = {meshtest::Vertex(0, 0, 1, 0.5f, 1.5f, 0x11223344u, 1, 2, 3),
                                   meshtest::Vertex(1, 0, 1), meshtest::Vertex(1, 1, 1)};
  ASSERT_EQ(host_mesh_builder_add_triangle(b, m, v), 1);
  const float tr[3] = {1, 2, 3}, rr[3] = {10, 20, 30};
  host_mesh_builder_add_limb(b, -1, 0, tr, rr);
  host_mesh_builder_set_model_scale(b, 0.0f);  // ignored
  host_mesh_builder_set_model_scale(b, 2.5f);
  const char *message = "unset";
  uint8_t *blob = nullptr;
  size_t size = 0;
  ASSERT_EQ(host_mesh_builder_finish(b, &blob, &size, &message), 1) << message;
  // Success overwrites the "unset" text with null.
  EXPECT_EQ(message, nullptr);
  // The sum is 296 bytes, of which the last term is the six texels at 4 bytes each.
  EXPECT_EQ(size, 84u + 12 + 16 + 88 + 40 + 32 + 4 * 6);
  // The builder is unchanged: a second finish gives the same bytes.
  uint8_t *again = nullptr;
  size_t again_size = 0;
  // The message pointer may be null.
  ASSERT_EQ(host_mesh_builder_finish(b, &again, &again_size, nullptr), 1);
  ASSERT_EQ(again_size, size);
  EXPECT_EQ(memcmp(blob, again, size), 0);
  free(again);
  // The blob outlives its builder; the caller releases it with free.
  host_mesh_builder_destroy(b);

  HostMesh *mesh = host_mesh_load(blob, size, &message);
  ASSERT_NE(mesh, nullptr) << message;
  // The blob goes before the mesh is read, so the loaded mesh must not point into it.
  free(blob);
  EXPECT_EQ(mesh->model_scale, 2.5f);
  const HostMeshTexture &tex = mesh->textures[0];
  // Both sizes are packed into one number: 3 * 10 + 2 = 32. The next check does the same with four
  // digits.
  EXPECT_EQ(tex.width * 10 + tex.height, 32);
  EXPECT_EQ(tex.wrap_s * 1000 + tex.wrap_t * 100 + tex.shift_s * 10 + tex.shift_t, 1234);
  EXPECT_EQ(tex.texels[5], 0xFF000006u);
  const HostMeshMaterial &mat = mesh->materials[0];
  EXPECT_EQ(mat.texture, 0);
  // Component 0 comes from the lowest byte of the packed colour: 0x80402010 loads as 0x10, 0x20,
  // 0x40, 0x80.
  EXPECT_EQ(mat.color_a[0] * 0x1000000u + mat.color_a[1] * 0x10000u + mat.color_a[2] * 0x100u + mat.color_a[3],
            0x10204080u);
  const HostMeshVertex &lv = mesh->triangles[0].v[0];
  EXPECT_EQ(lv.uv[1], 1.5f);
  EXPECT_EQ(lv.normal[2], 3);
  // Vertex colours unpack the same way, so 0x11223344 gives 0x44 first and 0x11 last.
  EXPECT_EQ(lv.color[0], 0x44);
  EXPECT_EQ(lv.color[3], 0x11);
  EXPECT_EQ(mesh->limbs[0].rotation[2], 30.0f);
  EXPECT_EQ(mesh->display_lists[0].count, 1u);
  host_mesh_free(mesh);
}

}  // namespace
