// Small meshes for the mesh tests, made with the builder: a unit of
// geometry is a flat axis-aligned square (two triangles) at a depth, seen
// through a projection that maps view x, y straight to target pixels.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "mesh/host_mesh.h"

namespace meshtest {

inline HostMeshBlobVertex Vertex(float x, float y, float z, float u = 0, float v = 0, uint32_t rgba = 0xFFFFFFFFu,
                                 int8_t nx = 0, int8_t ny = 0, int8_t nz = -127) {
  HostMeshBlobVertex out = {};
  out.pos[0] = x;
  out.pos[1] = y;
  out.pos[2] = z;
  out.uv[0] = u;
  out.uv[1] = v;
  out.normal[0] = nx;
  out.normal[1] = ny;
  out.normal[2] = nz;
  memcpy(out.color, &rgba, 4);
  return out;
}

// Two triangles covering [x0, x1) x [y0, y1) at depth z, both running with
// positive area on screen; every vertex gets u, v and colour.
inline void AddSquare(HostMeshBuilder *b, uint32_t material, float x0, float y0, float x1, float y1, float z,
                      float u = 0, float v = 0, uint32_t rgba = 0xFFFFFFFFu) {
  HostMeshBlobVertex a[3] = {Vertex(x0, y0, z, u, v, rgba), Vertex(x1, y0, z, u, v, rgba),
                             Vertex(x1, y1, z, u, v, rgba)};
  HostMeshBlobVertex c[3] = {Vertex(x0, y0, z, u, v, rgba), Vertex(x1, y1, z, u, v, rgba),
                             Vertex(x0, y1, z, u, v, rgba)};
  host_mesh_builder_add_triangle(b, material, a);
  host_mesh_builder_add_triangle(b, material, c);
}

inline const float kZero3[3] = {0, 0, 0};

inline std::vector<uint8_t> Finish(HostMeshBuilder *b, const char **message = nullptr) {
  uint8_t *blob = nullptr;
  size_t size = 0;
  std::vector<uint8_t> out;
  if (host_mesh_builder_finish(b, &blob, &size, message)) out.assign(blob, blob + size);
  free(blob);
  return out;
}

// A one-limb mesh showing one square; material flags and colour A given.
inline std::vector<uint8_t> SquareBlob(uint32_t flags, float x0, float y0, float x1, float y1, float z,
                                       uint32_t color_a = 0xFFFFFFFFu) {
  HostMeshBuilder *b = host_mesh_builder_create();
  uint32_t m = host_mesh_builder_add_material(b, flags, -1, &color_a, nullptr);
  host_mesh_builder_begin_display_list(b, "square");
  AddSquare(b, m, x0, y0, x1, y1, z);
  host_mesh_builder_add_limb(b, -1, 0, kZero3, kZero3);
  std::vector<uint8_t> blob = Finish(b);
  host_mesh_builder_destroy(b);
  return blob;
}

// `limbs` roots, limb i at (x0 + i, 0, 0), all showing one list of
// `squares` unit squares (0..1 x 0..1 at z 0), and a second list no limb
// shows: one square far off, from (1000, 1000, 1000).
inline std::vector<uint8_t> SharedListBlob(int limbs, int squares, float x0 = 0) {
  HostMeshBuilder *b = host_mesh_builder_create();
  uint32_t m = host_mesh_builder_add_material(b, 0, -1, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "shared");
  for (int i = 0; i < squares; i++) AddSquare(b, m, 0, 0, 1, 1, 0);
  host_mesh_builder_begin_display_list(b, "unseen");
  AddSquare(b, m, 1000, 1000, 1001, 1001, 1000);
  for (int i = 0; i < limbs; i++) {
    const float t[3] = {x0 + float(i), 0, 0};
    host_mesh_builder_add_limb(b, -1, 0, t, kZero3);
  }
  std::vector<uint8_t> blob = Finish(b);
  host_mesh_builder_destroy(b);
  return blob;
}

inline void Orthographic(void *, float x, float y, float, float *sx, float *sy) {
  *sx = x;
  *sy = y;
}

// A target of w x h pixels (blue, green, red, alpha), all one value.
struct Target {
  int w, h;
  std::vector<uint32_t> px;
  Target(int width, int height, uint32_t fill = 0) : w(width), h(height), px(size_t(width) * height, fill) {}
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

inline HostMeshDrawParams Params(const HostMesh *mesh, Target &t) {
  HostMeshDrawParams p;
  host_mesh_draw_params_init(&p);
  p.mesh = mesh;
  p.project = Orthographic;
  p.target = reinterpret_cast<uint8_t *>(t.px.data());
  p.stride = uint64_t(t.w) * 4;
  p.width = t.w;
  p.height = t.h;
  return p;
}

}  // namespace meshtest
