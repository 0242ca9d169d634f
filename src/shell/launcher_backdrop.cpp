// The backdrop.  Sections: the gradient kinds and scanlines; the start-up
// scene's hash, column field and camera; its faces (column sides and tops,
// cubes); drawing (sorted faces with side fades, tile and shadow details,
// lights, vignette).
//
// The scene allocates nothing per frame: its faces live in a fixed buffer
// on the stack, sorted in place, and everything is drawn with the draw
// list's flat primitives.
#include "shell/launcher_backdrop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "theme/launcher_theme.h"

namespace ps2_background_detail {

// Scrambles n with shifts and odd multipliers, then scales the low 16 bits to 0..1, both ends
// included. It keeps no state, so one seed yields one value in every frame and the scene does not
// flicker.
float hash01(uint32_t n) {
  n ^= n >> 16;
  n *= 0x7FEB352Du;
  n ^= n >> 15;
  n *= 0x846CA68Bu;
  n ^= n >> 16;
  return float(n & 0xFFFF) / 65535.0f;
}

namespace {

Column field[kColumnCount];

// Shuffles the 120 cells of a 12 by 10 grid by hash and turns the first kColumnCount into columns,
// so no two columns share a cell. kColumnCount must not exceed 120.
void BuildField() {
  Cell cells[120];
  for (int i = 0; i < 120; i++) cells[i] = Cell{i, hash01(uint32_t(31 * i + 117))};
  // The hash has only 65536 distinct values, so the index breaks ties and the order is fully
  // determined.
  std::sort(cells, cells + 120, [](const Cell &a, const Cell &b) {
    return a.key != b.key ? a.key < b.key : a.index < b.index;
  });
  for (int k = 0; k < kColumnCount; k++) {
    int index = cells[k].index;
    Column &col = field[k];
    // Centres the grid on the origin: index 0 gives x -12.375 and z -7.74, index 119 the same with
    // positive signs. Width and depth are smaller than the 2.25 and 1.72 spacing, so neighbours
    // keep a gap.
    col.x = float(index % 12 - 5.5) * 2.25f;
    col.z = float(index / 12 - 4.5) * 1.72f;
    col.width = 1.58f;
    col.depth = 1.36f;
    // Distinct for each cell; DrawTopDetails also compares it to recognise a column as itself.
    col.seed = uint32_t(47 * index + 809);
    col.height = 3.3f + 8.6f * hash01(col.seed);
  }
}

// A channel from a formula: clamped to 0..255 and truncated.
uint32_t Chan(float v) {
  // Written as a negation so that NaN gives 0 too; converting NaN to an integer is undefined.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return uint32_t(v);
}

// Red goes in the lowest byte and alpha in the highest; FadeSide's masks depend on this layout.
uint32_t Rgba(float r, float g, float b, float a) {
  return Chan(r) | (Chan(g) << 8) | (Chan(b) << 16) | (Chan(a) << 24);
}

// Equal to the fill behind the scene, so column sides dissolve into it at the ground.
constexpr float kBaseR = 22, kBaseG = 22, kBaseB = 24;

}  // namespace

// Builds the field on the first call, once even when threads race, and returns the same
// kColumnCount entries from then on.
const Column *columns() {
  static std::once_flag once;
  std::call_once(once, BuildField);
  return field;
}

Camera camera_at(float t) {
  if (!std::isfinite(t)) t = 0;
  Camera cam;
  float phi = 0.025f + 0.035f * std::sin(0.045f * t);
  cam.s = std::sin(phi);
  cam.c = std::cos(phi);
  float p = std::clamp(t / 6.0f, 0.0f, 1.0f);
  float e = p * p * (3 - 2 * p);
  cam.D = 31 - e;
  cam.L = std::sqrt(cam.D * cam.D + 1.65f * 1.65f);
  cam.sp = 1.65f / cam.L;
  cam.cp = cam.D / cam.L;
  return cam;
}

// Distance from the eye along the viewing direction. The target point (0, 2.6, 0) gives exactly L,
// and higher points give less because the eye is above.
float view_depth(const Camera &cam, float x, float y, float z) {
  float h = cam.s * x + cam.c * z;
  return cam.L - cam.sp * h - cam.cp * (y - 2.6f);
}

// Perspective projection that puts the target point at (cx, cy). Depth is held at 2 or more so
// that points close to or behind the eye neither divide by zero nor flip over. Scale depends on H
// alone, so a wider area shows more scene instead of stretching it.
ImVec2 project(const Camera &cam, float x, float y, float z, float cx, float cy, float H) {
  float h = cam.s * x + cam.c * z;
  float depth = std::max(2.0f, view_depth(cam, x, y, z));
  float k = 0.92f * H / depth;
  return ImVec2(cx + (cam.c * x - cam.s * z) * k, cy - ((y - 2.6f) * cam.sp - h * cam.cp) * k);
}

namespace {

// Appends faces to a buffer it does not own, which must hold kFaceCapacity entries; faces beyond
// that are dropped.
struct FaceList {
  Face *faces;
  int count;
  const Camera *cam;
  void Add(const float (&corners)[4][3], uint32_t color, int32_t column, bool fades) {
    if (count >= kFaceCapacity) return;
    Face &f = faces[count++];
    float depth = 0;
    for (int i = 0; i < 4; i++) {
      for (int k = 0; k < 3; k++) f.corners[i][k] = corners[i][k];
      depth += view_depth(*cam, corners[i][0], corners[i][1], corners[i][2]);
    }
    // The mean corner depth is the key for sorting whole faces from far to near.
    f.view_depth = depth / 4;
    f.color = color;
    f.column = column;
    f.fades = fades;
  }
};

// Adds the top and at most two sides, those turned to the eye. Each side lists its two ground
// corners first, because FadeSide takes the first edge as the ground.
void AddColumnFaces(FaceList &list, int number, const Column &col) {
  const Camera &cam = *list.cam;
  float r = std::sqrt(col.x * col.x + col.z * col.z);
  // A random brightness of 0.66 to 1.05, dimmed with distance from the centre beyond 7 units: at r
  // = 11.5 the second factor is 0.81.
  float w = (0.66f + 0.39f * hash01(col.seed + 5)) * (1 - 0.38f * std::clamp((r - 7) / 9, 0.0f, 1.0f));
  float g = std::max(0.0f, 1 - r / 14);
  uint32_t light = Rgba(69 * w, 74 * w, 87 * w + 15 * g, 255);
  uint32_t dark = Rgba(48 * w, 53 * w, 65 * w + 14 * g, 255);
  uint32_t top = Rgba(174 * w, 180 * w, 195 * w, 255);
  const float x0 = col.x - col.width / 2, x1 = col.x + col.width / 2;
  const float z0 = col.z - col.depth / 2, z1 = col.z + col.depth / 2;
  const float h = col.height;
  // The eye's position over the ground. A side is visible only when the eye lies beyond its plane,
  // so a column straddling cam_x shows neither x side.
  const float cam_x = 1.65f * cam.s, cam_z = 1.65f * cam.c;
  if (x1 < cam_x) {
    const float c[4][3] = {{x1, 0, z0}, {x1, 0, z1}, {x1, h, z1}, {x1, h, z0}};
    list.Add(c, dark, -1, true);
  } else if (x0 > cam_x) {
    const float c[4][3] = {{x0, 0, z1}, {x0, 0, z0}, {x0, h, z0}, {x0, h, z1}};
    list.Add(c, light, -1, true);
  }
  if (z1 < cam_z) {
    const float c[4][3] = {{x1, 0, z1}, {x0, 0, z1}, {x0, h, z1}, {x1, h, z1}};
    list.Add(c, light, -1, true);
  } else if (z0 > cam_z) {
    const float c[4][3] = {{x0, 0, z0}, {x1, 0, z0}, {x1, h, z0}, {x0, h, z0}};
    list.Add(c, dark, -1, true);
  }
  const float c[4][3] = {{x0, h, z0}, {x1, h, z0}, {x1, h, z1}, {x0, h, z1}};
  list.Add(c, top, number, false);
}

struct Vec3 {
  float x, y, z;
};

// Turns a vector about x, then y, then z, with sines and cosines computed once and shared by a
// cube's corners and normals.
struct Rotation {
  float ca, sa, cb, sb, cr, sr;
  Vec3 Apply(Vec3 v) const {
    float y1 = v.y * cb - v.z * sb;
    float z1 = v.z * cb + v.y * sb;
    float x2 = v.x * ca + z1 * sa;
    float z2 = z1 * ca - v.x * sa;
    return Vec3{x2 * cr - y1 * sr, y1 * cr + x2 * sr, z2};
  }
};

// Adds all six faces, including those turned away, since the cube is translucent and its back
// shows through with its own alpha.
void AddCube(FaceList &list, Vec3 centre, float half, float alpha, float beta, float roll, int facing_alpha,
             int away_alpha) {
  const Camera &cam = *list.cam;
  Rotation rot{std::cos(alpha), std::sin(alpha), std::cos(beta), std::sin(beta), std::cos(roll), std::sin(roll)};
  Vec3 corners[8];
  for (int i = 0; i < 8; i++) {
    // Bits 0, 1 and 2 of i choose the sign of x, y and z: corner 5 is (+, -, +).
    Vec3 v = rot.Apply(Vec3{i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half});
    corners[i] = Vec3{v.x + centre.x, v.y + centre.y, v.z + centre.z};
  }
  // Each row walks round one face's edge and matches the normal at the same index: corners 0, 1,
  // 3, 2 all have bit 2 clear, hence the normal (0, 0, -1).
  static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  static const Vec3 kNormals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  const Vec3 to_cam{1.65f * cam.s - centre.x, 2.6f + cam.D - centre.y, 1.65f * cam.c - centre.z};
  for (int f = 0; f < 6; f++) {
    Vec3 n = rot.Apply(kNormals[f]);
    // Light comes mostly from above. Faces turned from it get 0 and keep the base colour.
    float l = std::max(0.0f, -0.31f * n.x + 0.93f * n.y + 0.17f * n.z);
    bool facing = n.x * to_cam.x + n.y * to_cam.y + n.z * to_cam.z > 0;
    float c[4][3];
    for (int k = 0; k < 4; k++) {
      const Vec3 &p = corners[kFaces[f][k]];
      c[k][0] = p.x, c[k][1] = p.y, c[k][2] = p.z;
    }
    list.Add(c, Rgba(61 + 62 * l, 71 + 62 * l, 97 + 71 * l, float(facing ? facing_alpha : away_alpha)), -1, false);
  }
}

}  // namespace

// Fills out with unsorted faces and returns their count. A top's column number is its index in
// columns(), which the drawing code uses to find the column again.
int build_faces(const Camera &cam, float t, Face *out) {
  if (!std::isfinite(t)) t = 0;
  FaceList list{out, 0, &cam};
  const Column *cols = columns();
  for (int k = 0; k < kColumnCount; k++) AddColumnFaces(list, k, cols[k]);
  static const Vec3 kBases[4] = {{-8.5f, 11.0f, -4.7f}, {7.6f, 11.3f, -4.0f}, {-7.8f, 11.4f, 6.3f}, {-1.0f, 12.1f, -0.3f}};
  // Each pair is a small cube inside a larger one; both share the bobbing centre and the roll but
  // turn differently about the other axes.
  for (int n = 0; n < 4; n++) {
    Vec3 centre = kBases[n];
    centre.y += 0.25f * std::sin(1.6f * n + 0.5f * t);
    float roll = 0.11f * t + 0.42f * n;
    AddCube(list, centre, 1.37f, 0.29f * t + 1.4f * n, 0.2f * t + 1.4f * n, roll, 63, 31);
    AddCube(list, centre, 0.86f, 0.21f * t + 1.4f * n, -0.17f * t + 1.4f * n, roll, 104, 56);
  }
  return list.count;
}

namespace {

struct Screen {
  const Camera *cam;
  float cx, cy, H;
  ImVec2 P(float x, float y, float z) const { return project(*cam, x, y, z, cx, cy, H); }
};

// Every quad of the scene is wound the same way on screen.
void FillQuad(ImDrawList *dl, ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, uint32_t color) {
  // ImGui's anti-aliased fill expects clockwise points. With y growing downwards a positive cross
  // product is clockwise, as for (0,0), (1,0), (1,1); otherwise p1 and p3 swap.
  float cross = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
  if (cross < 0) {
    dl->AddQuadFilled(p0, p3, p2, p1, color);
  } else {
    dl->AddQuadFilled(p0, p1, p2, p3, color);
  }
}

// A flat rectangle on a column top at height y.
void FillTopRect(ImDrawList *dl, const Screen &sc, float x0, float x1, float z0, float z1, float y, uint32_t color) {
  FillQuad(dl, sc.P(x0, y, z0), sc.P(x1, y, z0), sc.P(x1, y, z1), sc.P(x0, y, z1), color);
}

// Recolours the vertices the last fill appended (fringe included) so the
// side rises from the base colour at its ground edge to its own colour.
void FadeSide(ImDrawList *dl, int first_vertex, ImVec2 p0, ImVec2 p1, ImVec2 p2, ImVec2 p3, uint32_t color) {
  const float fr = float(color & 0xFF), fg = float((color >> 8) & 0xFF), fb = float((color >> 16) & 0xFF);
  ImVec2 m0((p0.x + p1.x) / 2, (p0.y + p1.y) / 2);
  ImVec2 e((p2.x + p3.x) / 2 - m0.x, (p2.y + p3.y) / 2 - m0.y);
  float e2 = e.x * e.x + e.y * e.y;
  for (int i = first_vertex; i < dl->VtxBuffer.Size; i++) {
    ImDrawVert &v = dl->VtxBuffer[i];
    float f = 1;
    // A side seen almost edge-on has no usable height to divide by and keeps its full colour.
    if (e2 > 0.001f) {
      // Position between the ground edge's midpoint (0) and the top edge's (1), clamped because
      // fringe vertices lie slightly outside, then smoothed: 0.25 becomes about 0.16.
      float q = ((v.pos.x - m0.x) * e.x + (v.pos.y - m0.y) * e.y) / e2;
      f = q < 0 ? 0 : q > 1 ? 1 : q * q * (3 - 2 * q);
    }
    // The fringe's outer vertices are transparent; keeping each vertex's alpha preserves the soft
    // edge.
    uint32_t alpha = v.col & 0xFF000000u;
    v.col = (Rgba(kBaseR + (fr - kBaseR) * f, kBaseG + (fg - kBaseG) * f, kBaseB + (fb - kBaseB) * f, 0) &
             0x00FFFFFFu) |
            alpha;
  }
}

void DrawTopDetails(ImDrawList *dl, const Screen &sc, const Column &col) {
  const float x0 = col.x - col.width / 2, z0 = col.z - col.depth / 2;
  const float x1 = col.x + col.width / 2, z1 = col.z + col.depth / 2;
  for (uint32_t j = 0; j < 24; j++) {
    // Steps the seed so that each speck draws its own four hashes. Start and size together reach
    // at most 0.97 of the top, so specks never overhang.
    uint32_t q = col.seed + 173 * j;
    float left = x0 + col.width * (0.04f + 0.88f * hash01(q + 1));
    float low = z0 + col.depth * (0.04f + 0.88f * hash01(q + 2));
    float ex = col.width * (0.018f + 0.032f * hash01(q + 3));
    float ez = col.depth * (0.018f + 0.032f * hash01(q + 4));
    uint32_t color = j & 1 ? IM_COL32(235, 237, 244, 18) : IM_COL32(9, 12, 20, 22);
    FillTopRect(dl, sc, left, left + ex, low, low + ez, col.height, color);
  }
  const Column *cols = columns();
  int shadows = 0;
  for (int k = 0; k < kColumnCount && shadows < 4; k++) {
    const Column &o = cols[k];
    if (!(o.height > col.height) || o.seed == col.seed) continue;
    float d = o.height - col.height;
    // The shadow of a taller column slides away from the light in proportion to the height
    // difference and is clipped to this top: d = 4 shifts it by 1.24 in x and -0.68 in z. Only the
    // first four that land are drawn.
    float sx0 = std::max(o.x + 0.31f * d - o.width / 2, x0), sx1 = std::min(o.x + 0.31f * d + o.width / 2, x1);
    float sz0 = std::max(o.z - 0.17f * d - o.depth / 2, z0), sz1 = std::min(o.z - 0.17f * d + o.depth / 2, z1);
    if (sx0 < sx1 && sz0 < sz1) {
      FillTopRect(dl, sc, sx0, sx1, sz0, sz1, col.height, IM_COL32(8, 12, 25, 92));
      shadows++;
    }
  }
}

}  // namespace

void draw_ps2_startup_background(ImDrawList *dl, ImVec2 pos, ImVec2 size, float t) {
  const float W = size.x, H = size.y;
  if (!dl || !(W > 0) || !(H > 0)) return;
  if (!std::isfinite(t)) t = 0;
  const ImVec2 end(pos.x + W, pos.y + H);
  // Paired with PopClipRect at the end; a return in between would leave the clip on the list.
  dl->PushClipRect(pos, end, true);
  dl->AddRectFilled(pos, end, IM_COL32(22, 22, 24, 255));
  const Camera cam = camera_at(t);
  const Screen sc{&cam, pos.x + W / 2, pos.y + H / 2, H};
  const ImVec2 glow = sc.P(0, 4, 0);
  // Eight faint discs from large to small overlap most at the centre, which makes a soft glow.
  for (int n = 8; n >= 1; n--) dl->AddCircleFilled(glow, (0.12f + 0.032f * n) * H, IM_COL32(29, 45, 102, 5), 32);

  std::array<Face, kFaceCapacity> faces;
  faces.fill(Face{});
  int count = build_faces(cam, t, faces.data());
  // Draw lists have no depth test, so the farthest faces go first and nearer ones paint over them.
  std::sort(faces.begin(), faces.begin() + count,
            [](const Face &a, const Face &b) { return a.view_depth > b.view_depth; });
  const Column *cols = columns();
  for (int i = 0; i < count; i++) {
    const Face &f = faces[size_t(i)];
    ImVec2 p[4];
    for (int k = 0; k < 4; k++) p[k] = sc.P(f.corners[k][0], f.corners[k][1], f.corners[k][2]);
    // Must be read before the fill, as FadeSide recolours everything from this index on.
    int first_vertex = dl->VtxBuffer.Size;
    FillQuad(dl, p[0], p[1], p[2], p[3], f.color);
    if (f.fades) FadeSide(dl, first_vertex, p[0], p[1], p[2], p[3], f.color);
    // Drawn right after its top, so that nearer faces still cover the details.
    if (f.column >= 0) DrawTopDetails(dl, sc, cols[f.column]);
  }

  // Seven orbiting lights, each a wide halo, a smaller glow and a bright core. They come after the
  // faces, so columns never hide them.
  for (int j = 0; j < 7; j++) {
    float a = (0.4f + 0.033f * j) * t + 0.897f * j;
    float R = 4 + 0.38f * j;
    ImVec2 lp = sc.P(R * std::cos(a), 10.3f + 1.5f * std::sin(1.3f * a), R * std::sin(a));
    bool warm = j == 1 || j == 5;
    dl->AddCircleFilled(lp, 7.0f, warm ? IM_COL32(188, 80, 66, 10) : IM_COL32(123, 157, 230, 12), 12);
    dl->AddCircleFilled(lp, 3.2f, warm ? IM_COL32(220, 108, 87, 35) : IM_COL32(161, 190, 244, 45), 10);
    dl->AddCircleFilled(lp, 1.3f, IM_COL32(225, 228, 242, 130), 8);
  }

  const ImU32 dark = IM_COL32(0, 0, 0, 155), clear = IM_COL32(0, 0, 0, 0);
  const float side = 0.18f * W, band = 0.16f * H;
  // Vignette: four bands darken towards the edges and overlap in the corners. Colours run
  // clockwise from the upper left.
  dl->AddRectFilledMultiColor(pos, ImVec2(pos.x + side, end.y), dark, clear, clear, dark);
  dl->AddRectFilledMultiColor(ImVec2(end.x - side, pos.y), end, clear, dark, dark, clear);
  dl->AddRectFilledMultiColor(pos, ImVec2(end.x, pos.y + band), dark, dark, clear, clear);
  dl->AddRectFilledMultiColor(ImVec2(pos.x, end.y - band), end, clear, clear, dark, dark);
  dl->PopClipRect();
}

}  // namespace ps2_background_detail

namespace {

ImU32 Packed(const LngColor &c, float alpha_scale = 1) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

// Uses the active theme when there is one, else a default built on first need and kept.
const LauncherTheme &CurrentTheme() {
  if (g_th) return *g_th;
  static LauncherTheme fallback;
  static bool made = false;
  if (!made) {
    launcher_theme_for_game(&fallback, nullptr);
    made = true;
  }
  return fallback;
}

}  // namespace

// Kind 1 draws the column scene and returns before the scanlines. Other kinds get a vertical
// gradient with an accent glow on top, and kind 2 adds waves.
void draw_crt_background(ImVec2 pos, ImVec2 size) {
  const LauncherTheme &th = CurrentTheme();
  ImDrawList *bg = ImGui::GetBackgroundDrawList();
  const float W = size.x, H = size.y;
  const float t = float(ImGui::GetTime());
  if (th.background_kind == 1) {
    ps2_background_detail::draw_ps2_startup_background(bg, pos, size, t);
    return;
  }
  const ImU32 top = Packed(th.background), mid = Packed(th.background2);
  const ImVec2 split(pos.x + W, pos.y + 0.42f * H);
  bg->AddRectFilledMultiColor(pos, split, top, top, mid, mid);
  bg->AddRectFilledMultiColor(ImVec2(pos.x, pos.y + 0.42f * H), ImVec2(pos.x + W, pos.y + H), mid, mid, top, top);
  // The same accent with zero alpha, so the glow fades without shifting towards black.
  const ImU32 glow = Packed(th.accent, 0.1f), glow_end = Packed(th.accent, 0);
  bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + W, pos.y + 90), glow, glow, glow_end, glow_end);
  if (th.background_kind == 2) {
    for (int i = 0; i < 4; i++) {
      const ImU32 col = IM_COL32(155, 210, 242, 48 - 8 * i);
      auto point = [&](int j) {
        return ImVec2(pos.x + (float(j) / 96) * W,
                      pos.y + H * (0.48f + 0.028f * i + 0.085f * std::sin(5.4f * j / 96 + 0.16f * t + 0.35f * i)));
      };
      // Neighbouring segments compute their shared point identically and join; j + 1 reaches 96,
      // the right edge. Later waves are thinner and fainter.
      for (int j = 0; j < 96; j++) bg->AddLine(point(j), point(j + 1), col, float(14 - 2 * i));
    }
  }
  if (th.scanlines) {
    // The foreground list lies above the windows, so scanlines cover the interface as well.
    ImDrawList *fg = ImGui::GetForegroundDrawList();
    const ImU32 line = Packed(th.scanline);
    for (int k = 0;; k++) {
      // Computed from k, so rounding does not build up. A height of 10 gives lines at 0, 3, 6 and
      // 9.
      float y = pos.y + 3.0f * k;
      if (!(y < pos.y + H)) break;
      fg->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + W, y), line, 1.0f);
    }
  }
}
