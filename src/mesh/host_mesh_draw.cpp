// Mesh software rasterizer: limb evaluation, per-vertex shading, near-plane
// clipping, projection through the caller's function, perspective-correct
// supersampled rasterization with a depth buffer, the material rules, and
// the resolve of the samples into the caller's target.
//
// The work area is cut to the projected bounds of the geometry (plus a
// one-pixel margin, two on the far side) before any buffer is allocated,
// so a small model in a large target costs little.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mesh/host_mesh.h"

namespace {

// Items past the eighth in the caller's array are ignored, because host_mesh_draw clamps
// item_count to this.
constexpr int kMaxItems = 8;
// Matrices are three rows of four floats with the translation in the fourth column, the layout
// transform() reads.
const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// clip_near walks these nine floats as an array starting at x, so a field added here must be a
// float and must raise its loop count.
struct ClipVertex {
  float x, y, z, u, v, r, g, b, a;
};

// Attributes are stored divided by z for perspective-correct interpolation.
struct RasterVertex {
  // Position is in samples from the work area's corner, not target pixels. iz is 1/z, which varies
  // linearly across the screen where z itself does not.
  float sx, sy, iz;
  float u, v, r, g, b, a;
};

// State of one host_mesh_draw call, handed down through the drawing functions. The three buffers
// hold sw * sh entries each, row by row; host_mesh_draw allocates and frees them.
struct Draw {
  HostMeshDrawParams p;  // a copy, light normalised
  const HostMesh *mesh;
  float near_z;
  int s;             // samples per axis
  int wx, wy, ww, wh;  // work rectangle in target pixels
  int sw, sh;        // work area in samples
  float *depth;
  uint32_t *color;
  uint8_t *covered;
  HostMeshDrawStats *stats;
  float tint_alpha;  // the tint alpha of what is being drawn
};

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
// Rounds to nearest: 0.5 becomes 127.5 + 0.5, so 128.
uint32_t to_byte(float v) { return uint32_t(clamp01(v) * 255.0f + 0.5f); }

void transform(const float m[12], const float p[3], float out[3]) {
  for (int row = 0; row < 3; row++)
    out[row] = m[row * 4] * p[0] + m[row * 4 + 1] * p[1] + m[row * 4 + 2] * p[2] + m[row * 4 + 3];
}

// A lit material replaces the vertex's red, green and blue with one grey intensity; the alpha
// comes from the vertex colour either way.
void vertex_shade(const Draw &d, const HostMeshVertex &v, const float m[12], const HostMeshMaterial &mat,
                  ClipVertex *out) {
  float p[3];
  transform(m, v.pos, p);
  out->x = p[0];
  out->y = p[1];
  out->z = p[2];
  out->u = v.uv[0];
  out->v = v.uv[1];
  if (mat.flags & kHostMeshMatLit) {
    float n[3] = {v.normal[0] / 127.0f, v.normal[1] / 127.0f, v.normal[2] / 127.0f};
    float t[3];
    // Only the 3x3 part applies, since a direction must not pick up the translation. Dividing by
    // len below removes the matrix's scale; the light is expected at unit length, as
    // host_mesh_draw prepares it.
    for (int row = 0; row < 3; row++) t[row] = m[row * 4] * n[0] + m[row * 4 + 1] * n[1] + m[row * 4 + 2] * n[2];
    float len = sqrtf(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    float dot = 0.0f;
    // A normal that transforms to almost nothing keeps dot at 0 and gets ambient light alone,
    // which avoids dividing by zero.
    if (len > 0.000001f) {
      dot = (t[0] * d.p.light[0] + t[1] * d.p.light[1] + t[2] * d.p.light[2]) / len;
      if (dot < 0.0f) dot = 0.0f;
    }
    float intensity = clamp01(dot * d.p.diffuse + d.p.ambient);
    out->r = out->g = out->b = intensity;
  } else {
    out->r = v.color[0] / 255.0f;
    out->g = v.color[1] / 255.0f;
    out->b = v.color[2] / 255.0f;
  }
  out->a = v.color[3] / 255.0f;
}

// Sutherland-Hodgman against z = near; returns 0 or 3..4 vertices.
int clip_near(const ClipVertex in[3], float near_z, ClipVertex out[4]) {
  int n = 0;
  for (int i = 0; i < 3; i++) {
    const ClipVertex &a = in[i], &b = in[(i + 1) % 3];
    // A vertex exactly on the plane counts as inside. When the two flags differ the z values
    // differ too, so the division below cannot be by zero.
    bool a_in = near_z <= a.z, b_in = near_z <= b.z;
    if (a_in) out[n++] = a;
    if (a_in != b_in) {
      // With near_z 1, an edge from z 0 to z 4 gives t = 0.25, and every attribute is taken a
      // quarter of the way along. This is still linear because nothing has been divided by z yet.
      float t = (near_z - a.z) / (b.z - a.z);
      const float *fa = &a.x, *fb = &b.x;
      float *fo = &out[n].x;
      for (int k = 0; k < 9; k++) fo[k] = fa[k] + (fb[k] - fa[k]) * t;
      n++;
    }
  }
  // One vertex inside yields three points, two inside yield four, in the order of the input so
  // that the winding survives for the culling test.
  return n < 3 ? 0 : n;
}

// Must follow clip_near: dividing by z relies on z having been brought to the near plane or
// beyond, and near_z is at least 0.001.
void to_raster_vertex(const Draw &d, const ClipVertex &c, RasterVertex *out) {
  float x = 0.0f, y = 0.0f;
  d.p.project(d.p.project_context, c.x, c.y, c.z, &x, &y);
  out->sx = (x - float(d.wx)) * float(d.s);
  out->sy = (y - float(d.wy)) * float(d.s);
  float iz = 1.0f / c.z;
  out->iz = iz;
  out->u = c.u * iz;
  out->v = c.v * iz;
  out->r = c.r * iz;
  out->g = c.g * iz;
  out->b = c.b * iz;
  out->a = c.a * iz;
}

int64_t floor_mod(int64_t a, int64_t m) {
  // The % operator rounds toward zero, so -1 % 4 is -1; adding m gives 3, the index a repeating
  // texture needs.
  int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// Mode 2 clamps, mode 1 mirrors, any other value repeats. A positive exponent sets the period to a
// power of two in place of the texture's size n; clamping ignores the period.
int64_t wrap_axis(int64_t coord, int n, int mode, int exponent) {
  int64_t period = exponent > 0 ? (int64_t(1) << exponent) : n;
  int64_t index;
  if (mode == 2) {
    index = coord < 0 ? 0 : (coord > n - 1 ? n - 1 : coord);
  } else if (mode == 1) {
    // Mirroring works on a double period. With period 4, coordinate 5 gives m = 5 and index 8 - 1
    // - 5 = 2, and coordinate -1 gives m = 7 and index 0.
    int64_t m = floor_mod(coord, 2 * period);
    index = m < period ? m : 2 * period - 1 - m;
  } else {
    index = floor_mod(coord, period);
  }
  // The period can be larger than the texture: with n 3 and exponent 2, index 3 would lie past the
  // row, so it reads the last texel, 2.
  return index > n - 1 ? n - 1 : index;
}

uint32_t texel(const HostMeshTexture &t, int64_t x, int64_t y) {
  int64_t col = wrap_axis(x, t.width, t.wrap_s, t.shift_s);
  int64_t row = wrap_axis(y, t.height, t.wrap_t, t.shift_t);
  return t.texels[row * t.width + col];
}

int64_t floor_to_int(float v) {
  // Interpolated coordinates stay within the vertices' (at most 1e6).
  return int64_t(floorf(v));
}

void sample_texture(const HostMeshTexture &t, bool bilinear, float u, float v, float rgba[4]) {
  if (!bilinear) {
    // Texels keep alpha in the top byte, then red, green and blue; the result is in red, green,
    // blue, alpha order from 0 to 1.
    uint32_t c = texel(t, floor_to_int(u), floor_to_int(v));
    rgba[0] = float((c >> 16) & 255) / 255.0f;
    rgba[1] = float((c >> 8) & 255) / 255.0f;
    rgba[2] = float(c & 255) / 255.0f;
    rgba[3] = float(c >> 24) / 255.0f;
    return;
  }
  // Texel centres lie at half coordinates. u = 2.5 gives us = 2.0 and reads texel 2 alone, while u
  // = 3.0 gives 2.5 and mixes texels 2 and 3 equally.
  float us = u - 0.5f, vs = v - 0.5f;
  float fx = floorf(us), fy = floorf(vs);
  float au = us - fx, av = vs - fy;
  int64_t x0 = int64_t(fx), y0 = int64_t(fy);
  // Each neighbour is wrapped by itself, so filtering across a border follows the texture's wrap
  // mode.
  uint32_t c00 = texel(t, x0, y0), c10 = texel(t, x0 + 1, y0), c01 = texel(t, x0, y0 + 1),
           c11 = texel(t, x0 + 1, y0 + 1);
  static const int kShift[4] = {16, 8, 0, 24};
  for (int ch = 0; ch < 4; ch++) {
    int sh = kShift[ch];
    float a = float((c00 >> sh) & 255), b = float((c10 >> sh) & 255);
    float c = float((c01 >> sh) & 255), e = float((c11 >> sh) & 255);
    float top = a + (b - a) * au, bottom = c + (e - c) * au;
    rgba[ch] = (top + (bottom - top) * av) / 255.0f;
  }
}

// Tests every sample centre in the triangle's bounding box against its three edges, then runs
// depth test, colour rules, alpha rules and the store in that order. The vertices are taken by
// value because two of them may be swapped here.
void raster_triangle(Draw &d, const HostMeshMaterial &mat, RasterVertex v0, RasterVertex v1, RasterVertex v2) {
  // Twice the signed area. The three edge values below add up to k, so dividing by it gives
  // weights that sum to 1. A zero or non-finite area is dropped before that division.
  float k = (v1.sx - v0.sx) * (v2.sy - v0.sy) - (v1.sy - v0.sy) * (v2.sx - v0.sx);
  if (k == 0.0f || !std::isfinite(k)) return;
  bool positive = k > 0.0f;
  // Swapping two vertices makes the edge values non-negative inside for either winding. Points
  // (0,0), (0,2), (2,0) give k = -4, which becomes 4; positive keeps the original direction for
  // culling.
  if (!positive) {
    RasterVertex t = v1;
    v1 = v2;
    v2 = t;
    k = -k;
  }
  bool faces = d.p.winding == 0 ? positive : !positive;
  if ((mat.flags & kHostMeshMatCullFront) && faces) return;
  if ((mat.flags & kHostMeshMatCullBack) && !faces) return;
  float min_x = fminf(v0.sx, fminf(v1.sx, v2.sx)), max_x = fmaxf(v0.sx, fmaxf(v1.sx, v2.sx));
  float min_y = fminf(v0.sy, fminf(v1.sy, v2.sy)), max_y = fmaxf(v0.sy, fmaxf(v1.sy, v2.sy));
  if (!std::isfinite(min_x) || !std::isfinite(max_x) || !std::isfinite(min_y) || !std::isfinite(max_y)) return;
  // Compared as floats first: far-off vertices must not reach an integer.
  float fx0 = fmaxf(0.0f, floorf(min_x)), fy0 = fmaxf(0.0f, floorf(min_y));
  float fx1 = fminf(float(d.sw - 1), ceilf(max_x)), fy1 = fminf(float(d.sh - 1), ceilf(max_y));
  if (fx0 > fx1 || fy0 > fy1) return;
  int64_t x0 = int64_t(fx0), y0 = int64_t(fy0), x1 = int64_t(fx1), y1 = int64_t(fy1);
  // Counted after culling and the bounds test, so a triangle that clipping turned into four points
  // can add two.
  d.stats->triangles_rasterized++;

  const uint32_t f = mat.flags;
  // Without the flag or with a negative texture index, tex is null and the colour starts as plain
  // white.
  const HostMeshTexture *tex =
      (f & kHostMeshMatTextured) && mat.texture >= 0 ? &d.mesh->textures[mat.texture] : nullptr;
  const float ca[4] = {mat.color_a[0] / 255.0f, mat.color_a[1] / 255.0f, mat.color_a[2] / 255.0f,
                       mat.color_a[3] / 255.0f};
  const float cb[4] = {mat.color_b[0] / 255.0f, mat.color_b[1] / 255.0f, mat.color_b[2] / 255.0f,
                       mat.color_b[3] / 255.0f};
  const bool blend = f & kHostMeshMatBlend, additive = f & kHostMeshMatAdditive, test = f & kHostMeshMatAlphaTest;
  const float tint[4] = {d.p.tint[0], d.p.tint[1], d.p.tint[2], d.tint_alpha};
  for (int64_t y = y0; y <= y1; y++) {
    for (int64_t x = x0; x <= x1; x++) {
      float px = float(x) + 0.5f, py = float(y) + 0.5f;
      float e0 = (v2.sx - v1.sx) * (py - v1.sy) - (v2.sy - v1.sy) * (px - v1.sx);
      float e1 = (v0.sx - v2.sx) * (py - v2.sy) - (v0.sy - v2.sy) * (px - v2.sx);
      float e2 = (v1.sx - v0.sx) * (py - v0.sy) - (v1.sy - v0.sy) * (px - v0.sx);
      // A sample exactly on an edge is inside, so it is drawn by both triangles that share that
      // edge.
      if (e0 < 0.0f || e1 < 0.0f || e2 < 0.0f) continue;
      float w0 = e0 / k, w1 = e1 / k, w2 = e2 / k;
      // Halfway between z 1 and z 4, q is (1 + 0.25) / 2 = 0.625 and z is 1.6 rather than 2.5: the
      // perspective-correct depth.
      float q = w0 * v0.iz + w1 * v1.iz + w2 * v2.iz;
      if (!(q > 0.0f)) continue;
      float z = 1.0f / q;
      size_t at = size_t(y) * size_t(d.sw) + size_t(x);
      // Smaller z is nearer. Equal depth passes, so of two surfaces at the same depth the one
      // drawn later is on top.
      if (!(f & kHostMeshMatNoDepthTest) && z > d.depth[at]) continue;
      // The fields hold value / z, so multiplying the weighted sum by this sample's z recovers the
      // value.
      auto lerp = [&](float RasterVertex::*field) { return (w0 * v0.*field + w1 * v1.*field + w2 * v2.*field) * z; };
      float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
      if (tex) sample_texture(*tex, f & kHostMeshMatBilinear, lerp(&RasterVertex::u), lerp(&RasterVertex::v), c);
      if (f & kHostMeshMatVertexColor) {
        c[0] *= lerp(&RasterVertex::r);
        c[1] *= lerp(&RasterVertex::g);
        c[2] *= lerp(&RasterVertex::b);
        c[3] *= lerp(&RasterVertex::a);
      }
      if (f & kHostMeshMatTwoColor) {
        // Here the texture and vertex colour act as a mix factor per channel: 0 gives color_b, 1
        // gives color_a. The separate ColorA and ColorB multiplications are skipped.
        for (int ch = 0; ch < 3; ch++) c[ch] = cb[ch] + (ca[ch] - cb[ch]) * c[ch];
      } else {
        if (f & kHostMeshMatColorA)
          for (int ch = 0; ch < 3; ch++) c[ch] *= ca[ch];
        if (f & kHostMeshMatColorB)
          for (int ch = 0; ch < 3; ch++) c[ch] *= cb[ch];
      }
      if (f & kHostMeshMatAlphaA) c[3] *= ca[3];
      if (f & kHostMeshMatAlphaB) c[3] *= cb[3];
      // The tint comes after the material colours, and clamping after the tint, so a tint above 1
      // can brighten a dark colour before it is cut to 1.
      for (int ch = 0; ch < 4; ch++) c[ch] *= tint[ch];
      for (int ch = 0; ch < 3; ch++) c[ch] = clamp01(c[ch]);
      float a = c[3];
      if (a < 0.0f) {
        // A negative alpha drops the sample for alpha-tested and opaque materials; blended and
        // additive ones go on with zero.
        if (test || !(blend || additive)) continue;
        a = 0.0f;
      } else {
        if (a > 1.0f) a = 1.0f;
        // Alpha test keeps 0.5 and above. Otherwise an opaque material needs alpha above 0, while
        // blended and additive ones keep even zero, which still reaches the depth write below.
        if (test ? !(a >= 0.5f) : !(blend || additive || a > 0.0f)) continue;
      }
      uint32_t &stored = d.color[at];
      // Blending needs an earlier colour in the work buffer. The target is not read here; it comes
      // in only at the resolve.
      if ((blend || additive) && d.covered[at]) {
        float e[3] = {float((stored >> 16) & 255) / 255.0f, float((stored >> 8) & 255) / 255.0f,
                      float(stored & 255) / 255.0f};
        float o[3];
        for (int ch = 0; ch < 3; ch++) o[ch] = additive ? clamp01(e[ch] + c[ch] * a) : e[ch] + (c[ch] - e[ch]) * a;
        stored = 0xFF000000u | to_byte(o[0]) << 16 | to_byte(o[1]) << 8 | to_byte(o[2]);
      } else if (blend || additive) {
        // The first translucent layer on an empty sample keeps its own alpha, so that the resolve
        // can mix it with the target. An alpha that rounds to 0 leaves the sample uncovered.
        uint32_t alpha = uint32_t(a * 255.0f + 0.5f);
        if (alpha) {
          stored = alpha << 24 | to_byte(c[0]) << 16 | to_byte(c[1]) << 8 | to_byte(c[2]);
          d.covered[at] = 1;
        }
      } else {
        stored = 0xFF000000u | to_byte(c[0]) << 16 | to_byte(c[1]) << 8 | to_byte(c[2]);
        d.covered[at] = 1;
      }
      if (!(f & kHostMeshMatNoDepthWrite)) d.depth[at] = z;
    }
  }
}

// Takes one triangle from shading through clipping and projection to rasterization. A triangle
// wholly in front of the near plane ends before the projection function is called.
void draw_triangle(Draw &d, const HostMeshTriangle &tri, const float m[12]) {
  const HostMeshMaterial &mat = d.mesh->materials[tri.material];
  ClipVertex in[3], out[4];
  for (int i = 0; i < 3; i++) vertex_shade(d, tri.v[i], m, mat, &in[i]);
  int n = clip_near(in, d.near_z, out);
  if (n == 0) return;
  RasterVertex r[4];
  for (int i = 0; i < n; i++) to_raster_vertex(d, out[i], &r[i]);
  raster_triangle(d, mat, r[0], r[1], r[2]);
  // The fourth point makes a quad, split along the line from r[0] to r[2]; both halves keep the
  // same winding, so culling treats them alike.
  if (n == 4) raster_triangle(d, mat, r[0], r[2], r[3]);
}

void draw_list(Draw &d, int32_t list, const float m[12]) {
  const HostMeshDisplayList &dl = d.mesh->display_lists[list];
  for (uint32_t t = dl.first; t < dl.first + dl.count; t++) draw_triangle(d, d.mesh->triangles[t], m);
}

// Static storage shared by all draws, not a part of Draw; host_mesh_draw resets it before its
// bounds pass.
uint64_t s_bound_steps;  // points the last draw's bounds pass projected

// Projected screen bounds of the points under a matrix.
void bound_points(const Draw &d, const float m[12], const float (*points)[3], size_t n, float lo[2], float hi[2],
                  bool *any) {
  s_bound_steps += n;
  for (size_t i = 0; i < n; i++) {
    float p[3];
    transform(m, points[i], p);
    float x = 0.0f, y = 0.0f;
    // Points nearer than the near plane are projected as if they lay on it, so the caller's
    // function gets no depth below near_z.
    d.p.project(d.p.project_context, p[0], p[1], fmaxf(d.near_z, p[2]), &x, &y);
    // A point that does not project to finite coordinates is left out of the bounds; the rest
    // still count.
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    // Until *any is set, lo and hi hold no real bounds, so the first usable point fills all four
    // values.
    if (!*any || x < lo[0]) lo[0] = x;
    if (!*any || y < lo[1]) lo[1] = y;
    if (!*any || x > hi[0]) hi[0] = x;
    if (!*any || y > hi[1]) hi[1] = y;
    *any = true;
  }
}

// Projected screen bounds of one display list under a matrix; counts its
// triangles.  Lists drawn many times (limbs sharing one long list) would be
// projected once each: past as many vertices as the blob has words, a list
// is bounded by the corners of its box, which holds every vertex of it, so
// the work rectangle still holds every pixel the draw writes.
void bound_list(const Draw &d, int32_t list, const float m[12], float lo[2], float hi[2], bool *any,
                uint64_t *triangles, uint64_t *budget) {
  const HostMeshDisplayList &dl = d.mesh->display_lists[list];
  *triangles += dl.count;
  // The budget is shared by all lists of a draw. With 1000 left, a list of 300 triangles costs 900
  // and is walked exactly; its second use finds 100 left and takes the box instead.
  if (3ull * dl.count <= *budget) {
    *budget -= 3ull * dl.count;
    for (uint32_t t = dl.first; t < dl.first + dl.count; t++) {
      const HostMeshTriangle &tri = d.mesh->triangles[t];
      const float points[3][3] = {{tri.v[0].pos[0], tri.v[0].pos[1], tri.v[0].pos[2]},
                                  {tri.v[1].pos[0], tri.v[1].pos[1], tri.v[1].pos[2]},
                                  {tri.v[2].pos[0], tri.v[2].pos[1], tri.v[2].pos[2]}};
      bound_points(d, m, points, 3, lo, hi, any);
    }
    return;
  }
  if (dl.count == 0) return;
  const float *box = d.mesh->display_list_boxes + 6 * size_t(list);
  float corners[8][3];
  // The three bits of k pick one of two values per axis: k = 5 takes x from box[3], y from box[1]
  // and z from box[5].
  for (int k = 0; k < 8; k++) {
    corners[k][0] = box[(k & 1) ? 3 : 0];
    corners[k][1] = box[(k & 2) ? 4 : 1];
    corners[k][2] = box[(k & 4) ? 5 : 2];
  }
  bound_points(d, m, corners, 8, lo, hi, any);
}

// The sign is tested before the cast, which would turn a negative index into a large one. The
// bounds pass and the drawing pass both use this test, so they skip the same items.
bool item_drawable(const HostMesh *mesh, const HostMeshDrawItem &item) {
  return item.display_list >= 0 && uint32_t(item.display_list) < mesh->display_list_count;
}

}  // namespace

// Mesh, target, project and the target's size stay zero, and host_mesh_draw returns 0 until they
// are set. Ambient 1 with diffuse 0 shows lit materials at full brightness whatever the light
// direction.
void host_mesh_draw_params_init(HostMeshDrawParams *params) {
  if (!params) return;
  memset(params, 0, sizeof *params);
  params->pose = -1;
  memcpy(params->model, kIdentity, sizeof kIdentity);
  params->near_z = 1.0f;
  params->samples = 1;
  params->light[2] = -1.0f;
  params->ambient = 1.0f;
  params->diffuse = 0.0f;
  for (float &t : params->tint) t = 1.0f;
}

// A draw refused before its bounds pass leaves the count of the previous one.
uint64_t host_mesh_last_draw_bound_steps() { return s_bound_steps; }

// Returns the number of target pixels written, 0 also for refused parameters or failed allocation.
// Limbs are evaluated first, since both the bounds pass and the drawing use their matrices. The
// stride must hold four bytes per pixel, and stats is reset only once these checks pass.
int32_t host_mesh_draw(const HostMeshDrawParams *params) {
  if (!params || !params->mesh || !params->target || !params->project || params->width < 1 || params->height < 1 ||
      params->stride < uint64_t(params->width) * 4)
    return 0;
  // Stands in when the caller wants no statistics, so the code below can write through stats
  // unconditionally.
  HostMeshDrawStats own_stats;
  HostMeshDrawStats *stats = params->stats ? params->stats : &own_stats;
  *stats = {0, 0, 0, 0, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  const HostMesh *mesh = params->mesh;
  // At least one entry is requested, so that a null result can only mean failure, even for a mesh
  // without limbs.
  HostMeshLimbMatrix *limbs = static_cast<HostMeshLimbMatrix *>(calloc(mesh->limb_count ? mesh->limb_count : 1,
                                                                        sizeof(HostMeshLimbMatrix)));
  if (!limbs) return 0;
  HostMeshPoseSelection sel = {};
  sel.mesh = mesh;
  sel.pose = params->pose;
  memcpy(sel.model, params->model, sizeof sel.model);
  sel.limb_callback = params->limb_callback;
  sel.limb_context = params->limb_context;
  host_mesh_eval_limbs(&sel, limbs);

  Draw d = {};
  d.p = *params;
  d.mesh = mesh;
  d.stats = stats;
  // vertex_shade assumes a unit vector. A light of almost no length is left as it is and adds next
  // to no diffuse light.
  float len = sqrtf(d.p.light[0] * d.p.light[0] + d.p.light[1] * d.p.light[1] + d.p.light[2] * d.p.light[2]);
  if (len > 0.000001f)
    for (float &c : d.p.light) c /= len;
  d.near_z = params->near_z > 0.001f ? params->near_z : 0.001f;
  // One to four per axis, so up to sixteen samples per pixel.
  d.s = params->samples < 1 ? 1 : (params->samples > 4 ? 4 : params->samples);
  const int items = params->items ? (params->item_count < 0 ? 0 : (params->item_count > kMaxItems ? kMaxItems : params->item_count)) : 0;

  // Work rectangle: the target, cut to the clip rectangle when it is set.
  int64_t x0 = 0, y0 = 0, x1 = params->width, y1 = params->height;
  if (params->clip_width >= 1 && params->clip_height >= 1) {
    x0 = params->clip_x > 0 ? params->clip_x : 0;
    y0 = params->clip_y > 0 ? params->clip_y : 0;
    // The far edge uses the unclamped clip_x: clip_x -10 with width 30 gives x from 0 to 20.
    // Widening to 64 bits keeps the sum from overflowing.
    int64_t cx1 = int64_t(params->clip_x) + params->clip_width, cy1 = int64_t(params->clip_y) + params->clip_height;
    if (cx1 < x1) x1 = cx1;
    if (cy1 < y1) y1 = cy1;
  }
  float lo[2] = {0, 0}, hi[2] = {0, 0};
  bool any = false;
  // Counted wide: 65,536 limbs sharing a 32,768-triangle list submit 2^31.
  uint64_t submitted = 0, budget = mesh->blob_size / 4;
  s_bound_steps = 0;
  for (uint32_t l = 0; l < mesh->limb_count; l++)
    if (limbs[l].visible) bound_list(d, limbs[l].display_list, limbs[l].m, lo, hi, &any, &submitted, &budget);
  for (int i = 0; i < items; i++)
    if (item_drawable(mesh, params->items[i]))
      bound_list(d, params->items[i].display_list, params->items[i].m, lo, hi, &any, &submitted, &budget);
  stats->triangles_submitted = submitted > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(submitted);
  int32_t written = 0;
  if (submitted > 0 && any) {
    double bx0 = floor(double(lo[0])) - 1, by0 = floor(double(lo[1])) - 1;
    double bx1 = ceil(double(hi[0])) + 2, by1 = ceil(double(hi[1])) + 2;
    // Clamped to the rectangle before conversion (bounds may be far off).
    if (bx0 > double(x0)) x0 = bx0 >= double(x1) ? x1 : int64_t(bx0);
    if (by0 > double(y0)) y0 = by0 >= double(y1) ? y1 : int64_t(by0);
    // x0 has already been raised here. Bounds that end left of it make x1 equal to x0, and the
    // test below then skips the draw.
    if (bx1 < double(x1)) x1 = bx1 <= double(x0) ? x0 : int64_t(bx1);
    if (by1 < double(y1)) y1 = by1 <= double(y0) ? y0 : int64_t(by1);
    if (x0 < x1 && y0 < y1) {
      d.wx = int(x0);
      d.wy = int(y0);
      d.ww = int(x1 - x0);
      d.wh = int(y1 - y0);
      d.sw = d.ww * d.s;
      d.sh = d.wh * d.s;
      size_t n = size_t(d.sw) * size_t(d.sh);
      d.depth = static_cast<float *>(malloc(n * sizeof(float)));
      d.color = static_cast<uint32_t *>(calloc(n, sizeof(uint32_t)));
      d.covered = static_cast<uint8_t *>(calloc(n, 1));
      if (d.depth && d.color && d.covered) {
        // Infinite depth lets the first surface at any sample pass the depth test.
        for (size_t i = 0; i < n; i++) d.depth[i] = INFINITY;
        // Limbs use the draw's tint alpha alone and items multiply in their own. Items come last,
        // so their blended materials mix with the limbs already in the buffer.
        d.tint_alpha = params->tint[3];
        for (uint32_t l = 0; l < mesh->limb_count; l++) {
          if (!limbs[l].visible) continue;
          stats->limbs_drawn++;
          draw_list(d, limbs[l].display_list, limbs[l].m);
        }
        for (int i = 0; i < items; i++) {
          const HostMeshDrawItem &item = params->items[i];
          if (!item_drawable(mesh, item)) continue;
          d.tint_alpha = params->tint[3] * item.alpha;
          draw_list(d, item.display_list, item.m);
        }
        // Resolve the samples of each work pixel into the target.
        const float inv_area = 1.0f / float(d.s * d.s);
        for (int y = 0; y < d.wh; y++) {
          uint8_t *row = params->target + uint64_t(d.wy + y) * params->stride;
          for (int x = 0; x < d.ww; x++) {
            // Colours are summed weighted by alpha, so empty samples do not darken the average.
            // Two opaque red samples out of four give A = 2, average red 1 and coverage 0.5.
            float A = 0, R = 0, G = 0, B = 0;
            for (int sy = 0; sy < d.s; sy++)
              for (int sx = 0; sx < d.s; sx++) {
                size_t at = size_t(y * d.s + sy) * size_t(d.sw) + size_t(x * d.s + sx);
                if (!d.covered[at]) continue;
                uint32_t c = d.color[at];
                float a = float(c >> 24) / 255.0f;
                A += a;
                R += float((c >> 16) & 255) / 255.0f * a;
                G += float((c >> 8) & 255) / 255.0f * a;
                B += float(c & 255) / 255.0f * a;
              }
            if (A <= 0.0f) continue;
            float coverage = A * inv_area;
            float avg[3] = {R / A, G / A, B / A};  // red, green, blue
            uint8_t *px = row + size_t(d.wx + x) * 4;
            // With clear_background set, a pixel of four zero bytes counts as empty. Mixing with
            // it would darken the outline, so it takes the full colour from half coverage up and
            // stays empty below that.
            if (params->clear_background && px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 0) {
              if (coverage < 0.5f) continue;
              px[0] = uint8_t(to_byte(avg[2]));
              px[1] = uint8_t(to_byte(avg[1]));
              px[2] = uint8_t(to_byte(avg[0]));
            } else {
              for (int ch = 0; ch < 3; ch++) {
                // Target bytes run blue, green, red, alpha, so channel 0, red, is at px[2].
                float target = px[2 - ch] / 255.0f;
                px[2 - ch] = uint8_t(to_byte((avg[ch] - target) * coverage + target));
              }
            }
            px[3] = 255;
            written++;
            // The statistics use target coordinates, and both ends of the range are pixels that
            // were written. With nothing written, the minimum stays above the maximum.
            int tx = d.wx + x, ty = d.wy + y;
            if (tx < stats->min_x) stats->min_x = tx;
            if (ty < stats->min_y) stats->min_y = ty;
            if (tx > stats->max_x) stats->max_x = tx;
            if (ty > stats->max_y) stats->max_y = ty;
          }
        }
      }
      // Also reached when one of the allocations failed; free accepts null.
      free(d.depth);
      free(d.color);
      free(d.covered);
    }
  }
  free(limbs);
  stats->pixels_written = written;
  return written;
}
