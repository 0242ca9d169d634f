// The software rasterizer on small targets through a projection that maps
// view x, y to pixels: coverage and the default colour, near clipping,
// culling, texture addressing and filtering, depth, alpha rules, blending,
// lighting, supersampling, the clip rectangle and items.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mesh/host_mesh.h"
#include "mesh_support.h"

namespace {

using meshtest::AddSquare;
using meshtest::kZero3;
using meshtest::Params;
using meshtest::Target;
using meshtest::Vertex;

struct Mesh {
  HostMesh *m = nullptr;
  explicit Mesh(const std::vector<uint8_t> &blob) {
    const char *message = nullptr;
    m = host_mesh_load(blob.data(), blob.size(), &message);
    EXPECT_NE(m, nullptr) << (message ? message : "");
  }
  ~Mesh() { host_mesh_free(m); }
};

// One limb showing one triangle; the caller's material and vertices.
std::vector<uint8_t> TriangleBlob(uint32_t flags, const HostMeshBlobVertex v[3], int texture_width = 0,
                                  const uint32_t *texels = nullptr, uint8_t wrap = 0) {
  HostMeshBuilder *b = host_mesh_builder_create();
  int32_t t = -1;
  if (texels) t = int32_t(host_mesh_builder_add_texture(b, texture_width, 1, wrap, wrap, 0, 0, texels));
  uint32_t m = host_mesh_builder_add_material(b, flags, t, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "tri");
  host_mesh_builder_add_triangle(b, m, v);
  host_mesh_builder_add_limb(b, -1, 0, kZero3, kZero3);
  std::vector<uint8_t> blob = meshtest::Finish(b);
  host_mesh_builder_destroy(b);
  return blob;
}

int Count(const Target &t, uint32_t value) {
  int n = 0;
  for (uint32_t p : t.px) n += p == value;
  return n;
}

TEST(MeshDraw, OpaqueSquareTakesTheTintExactlyAndTouchesNothingElse) {
  Mesh mesh(meshtest::SquareBlob(0, 2, 3, 10, 7, 5));
  Target t(16, 12, 0x11223344);
  HostMeshDrawParams p = Params(mesh.m, t);
  HostMeshDrawStats stats;
  p.stats = &stats;
  EXPECT_EQ(host_mesh_draw(&p), 32);
  EXPECT_EQ(Count(t, 0xFFFFFFFFu), 32);
  EXPECT_EQ(Count(t, 0x11223344u), 16 * 12 - 32);
  EXPECT_EQ(t.at(2, 3), 0xFFFFFFFFu);
  EXPECT_EQ(t.at(9, 6), 0xFFFFFFFFu);
  EXPECT_EQ(t.at(10, 6), 0x11223344u);
  EXPECT_EQ(stats.limbs_drawn, 1);
  EXPECT_EQ(stats.triangles_submitted, 2);
  EXPECT_EQ(stats.triangles_rasterized, 2);
  EXPECT_EQ(stats.pixels_written, 32);
  EXPECT_EQ(stats.min_x * 1000 + stats.min_y * 100 + stats.max_x * 10 + stats.max_y, 2000 + 300 + 90 + 6);
  // A tint colours it; bytes are blue, green, red, alpha.
  Target tinted(16, 12);
  HostMeshDrawParams q = Params(mesh.m, tinted);
  q.tint[0] = 1, q.tint[1] = 0.5f, q.tint[2] = 0;
  host_mesh_draw(&q);
  EXPECT_EQ(tinted.at(4, 4), 0xFFFF8000u);
}

TEST(MeshDraw, RefusesBadTargetsAndMissingInputs) {
  Mesh mesh(meshtest::SquareBlob(0, 0, 0, 4, 4, 5));
  Target t(8, 8);
  struct Case {
    const char *what;
    void (*edit)(HostMeshDrawParams &);
  } cases[] = {
      {"no mesh", [](HostMeshDrawParams &p) { p.mesh = nullptr; }},
      {"no projection", [](HostMeshDrawParams &p) { p.project = nullptr; }},
      {"no target", [](HostMeshDrawParams &p) { p.target = nullptr; }},
      {"stride below a row", [](HostMeshDrawParams &p) { p.stride = 31; }},
      {"zero height", [](HostMeshDrawParams &p) { p.height = 0; }},
      {"clip rectangle outside the target", [](HostMeshDrawParams &p) { p.clip_x = 20, p.clip_width = 4, p.clip_height = 4; }},
  };
  for (const Case &c : cases) {
    HostMeshDrawParams p = Params(mesh.m, t);
    c.edit(p);
    EXPECT_EQ(host_mesh_draw(&p), 0) << c.what;
    EXPECT_EQ(Count(t, 0), 64) << c.what;
  }
  EXPECT_EQ(host_mesh_draw(nullptr), 0);
  // A clip rectangle of width 0 is no clip; a real one cuts the square.
  HostMeshDrawParams p = Params(mesh.m, t);
  p.clip_x = 1, p.clip_y = 1, p.clip_width = 0, p.clip_height = 3;
  EXPECT_EQ(host_mesh_draw(&p), 16);
  Target cut(8, 8);
  HostMeshDrawParams c = Params(mesh.m, cut);
  c.clip_x = 1, c.clip_y = 2, c.clip_width = 2, c.clip_height = 9;
  EXPECT_EQ(host_mesh_draw(&c), 4);
  EXPECT_EQ(cut.at(1, 2), 0xFFFFFFFFu);
  EXPECT_EQ(cut.at(0, 2), 0u);
}

TEST(MeshDraw, NearPlaneDropsOrCutsTriangles) {
  struct Case {
    const char *what;
    float z0, z1, z2;
    int rasterized;
    bool drawn;
  } cases[] = {
      {"wholly behind", 0.5f, 0.5f, 0.9f, 0, false},
      {"one vertex behind: a quad, two triangles", 0.5f, 5, 5, 2, true},
      {"two vertices behind: one triangle", 0.5f, 0.5f, 5, 1, true},
      {"in front", 5, 5, 5, 1, true},
  };
  for (const Case &c : cases) {
    const HostMeshBlobVertex v[3] = {Vertex(0, 0, c.z0), Vertex(8, 8, c.z1), Vertex(8, 0, c.z2)};
    Mesh mesh(TriangleBlob(0, v));
    Target t(10, 10);
    HostMeshDrawParams p = Params(mesh.m, t);
    HostMeshDrawStats s;
    p.stats = &s;
    int written = host_mesh_draw(&p);
    EXPECT_EQ(s.triangles_submitted, 1) << c.what;
    EXPECT_EQ(s.triangles_rasterized, c.rasterized) << c.what;
    EXPECT_EQ(written > 0, c.drawn) << c.what;
  }
  // Zero screen area: submitted, never rasterized.
  const HostMeshBlobVertex flat[3] = {Vertex(0, 0, 5), Vertex(4, 4, 5), Vertex(8, 8, 5)};
  Mesh mesh(TriangleBlob(0, flat));
  Target t(10, 10);
  HostMeshDrawParams p = Params(mesh.m, t);
  HostMeshDrawStats s;
  p.stats = &s;
  EXPECT_EQ(host_mesh_draw(&p), 0);
  EXPECT_EQ(s.triangles_submitted, 1);
  EXPECT_EQ(s.triangles_rasterized, 0);
}

TEST(MeshDraw, CullingFollowsTheWinding) {
  // Screen y grows downwards: (0,0) (8,0) (8,8) has positive signed area.
  const HostMeshBlobVertex positive[3] = {Vertex(0, 0, 5), Vertex(8, 0, 5), Vertex(8, 8, 5)};
  const HostMeshBlobVertex mirror[3] = {Vertex(0, 0, 5), Vertex(8, 8, 5), Vertex(8, 0, 5)};
  struct Case {
    const char *what;
    const HostMeshBlobVertex *v;
    uint32_t flags;
    int winding;
    bool drawn;
  } cases[] = {
      {"back culled, positive area faces", positive, kHostMeshMatCullBack, 0, true},
      {"back culled, mirror image", mirror, kHostMeshMatCullBack, 0, false},
      {"front culled, positive area faces", positive, kHostMeshMatCullFront, 0, false},
      {"winding 1 turns it round", positive, kHostMeshMatCullBack, 1, false},
      {"both culled", positive, kHostMeshMatCullBack | kHostMeshMatCullFront, 0, false},
      {"both culled, mirror", mirror, kHostMeshMatCullBack | kHostMeshMatCullFront, 0, false},
  };
  for (const Case &c : cases) {
    Mesh mesh(TriangleBlob(c.flags, c.v));
    Target t(10, 10);
    HostMeshDrawParams p = Params(mesh.m, t);
    p.winding = c.winding;
    EXPECT_EQ(host_mesh_draw(&p) > 0, c.drawn) << c.what;
  }
}

TEST(MeshDraw, TextureAddressingAndBilinearFiltering) {
  // Four columns of one row: the column a sample takes shows in blue.
  const uint32_t texels[4] = {0xFF000000u, 0xFF000001u, 0xFF000002u, 0xFF000003u};
  struct Case {
    const char *what;
    uint8_t wrap;
    float u;
    uint32_t column;
  } cases[] = {
      {"repeat -1", 0, -0.5f, 3}, {"mirror -1", 1, -0.5f, 0}, {"clamp -1", 2, -0.5f, 0},
      {"repeat 5", 0, 5.5f, 1},   {"mirror 5", 1, 5.5f, 2},  {"clamp 5", 2, 5.5f, 3},
  };
  for (const Case &c : cases) {
    const HostMeshBlobVertex v[3] = {Vertex(0, 0, 5, c.u, 0.5f), Vertex(8, 8, 5, c.u, 0.5f), Vertex(8, 0, 5, c.u, 0.5f)};
    Mesh mesh(TriangleBlob(kHostMeshMatTextured, v, 4, texels, c.wrap));
    Target t(10, 10);
    HostMeshDrawParams p = Params(mesh.m, t);
    ASSERT_GT(host_mesh_draw(&p), 0) << c.what;
    EXPECT_EQ(t.at(6, 2), 0xFF000000u | c.column) << c.what;
  }
  // Bilinear halfway between a black and a white texel.
  const uint32_t bw[2] = {0xFF000000u, 0xFFFFFFFFu};
  const HostMeshBlobVertex v[3] = {Vertex(0, 0, 5, 1.0f, 0.5f), Vertex(8, 8, 5, 1.0f, 0.5f), Vertex(8, 0, 5, 1.0f, 0.5f)};
  Mesh mesh(TriangleBlob(kHostMeshMatTextured | kHostMeshMatBilinear, v, 2, bw, 2));
  Target t(10, 10);
  HostMeshDrawParams p = Params(mesh.m, t);
  host_mesh_draw(&p);
  EXPECT_EQ(t.at(6, 2), 0xFF808080u);
}

// Two limbs, each with its own square and material colour, at depths za
// and zb; the second is drawn after the first.
std::vector<uint8_t> TwoSquares(uint32_t flags_b, float za, float zb, uint32_t alpha_b = 255) {
  HostMeshBuilder *b = host_mesh_builder_create();
  const uint32_t red = 0xFF0000FFu, green = 0x0000FF00u | (alpha_b << 24);
  uint32_t ma = host_mesh_builder_add_material(b, kHostMeshMatColorA, -1, &red, nullptr);
  uint32_t mb = host_mesh_builder_add_material(b, flags_b | kHostMeshMatColorA | kHostMeshMatAlphaA, -1, &green, nullptr);
  host_mesh_builder_begin_display_list(b, "a");
  AddSquare(b, ma, 0, 0, 4, 4, za);
  host_mesh_builder_begin_display_list(b, "b");
  AddSquare(b, mb, 0, 0, 4, 4, zb);
  host_mesh_builder_add_limb(b, -1, 0, kZero3, kZero3);
  host_mesh_builder_add_limb(b, -1, 1, kZero3, kZero3);
  std::vector<uint8_t> blob = meshtest::Finish(b);
  host_mesh_builder_destroy(b);
  return blob;
}

TEST(MeshDraw, DepthAlphaAndBlendRules) {
  struct Case {
    const char *what;
    uint32_t flags_b;
    float zb;
    uint32_t alpha_b;
    uint32_t pixel;  // blue, green, red, alpha as 0xAARRGGBB
  } cases[] = {
      {"nearer wins", 0, 4, 255, 0xFF00FF00u},
      {"equal depth passes", 0, 5, 255, 0xFF00FF00u},
      {"farther fails", 0, 6, 255, 0xFFFF0000u},
      {"farther without depth test", kHostMeshMatNoDepthTest, 6, 255, 0xFF00FF00u},
      {"alpha test at 0.5 (128/255) drawn", kHostMeshMatAlphaTest, 4, 128, 0xFF00FF00u},
      {"alpha test at 125/255 not drawn", kHostMeshMatAlphaTest, 4, 125, 0xFFFF0000u},
      {"blend half over red", kHostMeshMatBlend, 4, 128, 0xFF7F8000u},
      {"additive half over red", kHostMeshMatAdditive, 4, 128, 0xFFFF8000u},
      {"transparent without blending draws nothing", 0, 4, 0, 0xFFFF0000u},
  };
  for (const Case &c : cases) {
    Mesh mesh(TwoSquares(c.flags_b, 5, c.zb, c.alpha_b));
    Target t(6, 6);
    HostMeshDrawParams p = Params(mesh.m, t);
    host_mesh_draw(&p);
    // Off the squares' diagonal, which both triangles cover (and blend).
    EXPECT_EQ(t.at(2, 1), c.pixel) << c.what << std::hex << " got " << t.at(2, 1);
  }
  // Without a depth write the first square leaves the depth open: a second
  // one farther away still draws.
  Mesh mesh(TwoSquares(0, 5, 6));
  HostMeshMaterial *first = const_cast<HostMeshMaterial *>(&mesh.m->materials[0]);
  first->flags |= kHostMeshMatNoDepthWrite;
  Target t(6, 6);
  HostMeshDrawParams p = Params(mesh.m, t);
  host_mesh_draw(&p);
  EXPECT_EQ(t.at(1, 1), 0xFF00FF00u);
}

TEST(MeshDraw, BlendedSampleOverEmptyTargetKeepsItsAlphaUntilResolve) {
  // One half-transparent square with blending over an empty sample: it is
  // stored with alpha 128, and the resolve mixes it into the target by that
  // coverage.
  Mesh mesh(TwoSquares(kHostMeshMatBlend, 5, 4, 128));
  // Only the second limb is shown: the callback hides the first.
  Target t(6, 6, 0xFF000000u);
  HostMeshDrawParams p = Params(mesh.m, t);
  p.limb_callback = [](void *, int32_t limb, int32_t *, float *, float *) { return limb == 1 ? 1 : 0; };
  host_mesh_draw(&p);
  // Green at alpha 128/255 over black.
  EXPECT_EQ(t.at(2, 1), 0xFF008000u);
  // With the clear-background rule the empty (all-zero) target takes it
  // only at coverage 0.5 or more: 128/255 is just over.
  Target clear(6, 6, 0);
  HostMeshDrawParams q = Params(mesh.m, clear);
  q.limb_callback = p.limb_callback;
  q.clear_background = 1;
  host_mesh_draw(&q);
  EXPECT_EQ(clear.at(2, 1), 0xFF00FF00u);
}

TEST(MeshDraw, LightingSupersamplingAndItems) {
  // Lit: a normal facing the default light gives ambient + diffuse, one
  // across it ambient only.
  struct Lit {
    int8_t nz;
    int8_t nx;
    uint32_t pixel;
  } lits[] = {{-127, 0, 0xFFFFFFFFu}, {0, 127, 0xFF404040u}};
  for (const Lit &l : lits) {
    const HostMeshBlobVertex v[3] = {Vertex(0, 0, 5, 0, 0, 0xFF000000u, l.nx, 0, l.nz),
                                     Vertex(8, 8, 5, 0, 0, 0xFF000000u, l.nx, 0, l.nz),
                                     Vertex(8, 0, 5, 0, 0, 0xFF000000u, l.nx, 0, l.nz)};
    Mesh mesh(TriangleBlob(kHostMeshMatLit | kHostMeshMatVertexColor, v));
    Target t(10, 10);
    HostMeshDrawParams p = Params(mesh.m, t);
    p.ambient = 0.25f;
    p.diffuse = 0.75f;
    host_mesh_draw(&p);
    EXPECT_EQ(t.at(6, 2), l.pixel);
  }
  // Supersampling: a square on half-pixel edges covers its border pixels by
  // half and blends them over the target.
  Mesh mesh(meshtest::SquareBlob(0, 1.5f, 1.5f, 4.5f, 4.5f, 5));
  Target t(6, 6, 0xFF000000u);
  HostMeshDrawParams p = Params(mesh.m, t);
  p.samples = 2;
  EXPECT_EQ(host_mesh_draw(&p), 16);
  EXPECT_EQ(t.at(2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(t.at(1, 2), 0xFF808080u) << "half covered";
  EXPECT_EQ(t.at(1, 1), 0xFF404040u) << "a quarter covered";
  // Items: drawn after the limbs with their own matrix and alpha factor;
  // one whose list is outside the mesh is skipped.
  Mesh sq(meshtest::SquareBlob(kHostMeshMatBlend, 0, 0, 2, 2, 5));
  Target it(8, 4, 0xFF000000u);
  HostMeshDrawParams ip = Params(sq.m, it);
  HostMeshDrawItem items[2] = {{0, {1, 0, 0, 4, 0, 1, 0, 0, 0, 0, 1, 0}, 0.5f},
                               {7, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 1.0f}};
  ip.items = items;
  ip.item_count = 2;
  HostMeshDrawStats s;
  ip.stats = &s;
  EXPECT_EQ(host_mesh_draw(&ip), 8);
  EXPECT_EQ(s.triangles_submitted, 4);
  EXPECT_EQ(it.at(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(it.at(5, 0), 0xFF808080u) << "the item at half alpha";
  EXPECT_EQ(it.at(6, 0), 0xFF000000u);
}

// Many limbs sharing one long list: the count of submitted triangles never
// wraps (65,536 limbs x 32,768 triangles is 2^31), and the bounds pass that
// sizes the work area stays within the blob's size (each list past the
// bound is its box's corners).  Off the target, nothing is rasterised; a
// few limbs on it draw what they show, every pixel of it.
TEST(MeshDraw, ManyLimbsSharingAListCountWithoutWrappingInBoundedWork) {
  {
    const std::vector<uint8_t> blob = meshtest::SharedListBlob(65536, 16384, -100000);
    Mesh mesh(blob);
    ASSERT_NE(mesh.m, nullptr);
    Target t(8, 8);
    HostMeshDrawParams p = Params(mesh.m, t);
    HostMeshDrawStats stats;
    p.stats = &stats;
    EXPECT_EQ(host_mesh_draw(&p), 0);
    EXPECT_EQ(stats.triangles_submitted, INT32_MAX);
    EXPECT_LE(host_mesh_last_draw_bound_steps(), blob.size());
    EXPECT_EQ(Count(t, 0), 64);
  }
  // 16 limbs of 64 squares (past the bound after seven): every pixel of
  // the strip they cover is written, and nothing outside it.
  const std::vector<uint8_t> blob = meshtest::SharedListBlob(16, 64, 2);
  Mesh mesh(blob);
  ASSERT_NE(mesh.m, nullptr);
  Target t(24, 4);
  HostMeshDrawParams p = Params(mesh.m, t);
  const float ahead[12] = {1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 5};  // one row down, in front of the near plane
  memcpy(p.model, ahead, sizeof ahead);
  HostMeshDrawStats stats;
  p.stats = &stats;
  EXPECT_EQ(host_mesh_draw(&p), 16);
  EXPECT_EQ(stats.triangles_submitted, 16 * 128);
  EXPECT_LE(host_mesh_last_draw_bound_steps(), blob.size());
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 24; x++) EXPECT_EQ(t.at(x, y) != 0, y == 1 && x >= 2 && x < 18) << x << "," << y;
}

}  // namespace
