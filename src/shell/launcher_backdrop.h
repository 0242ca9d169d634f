// The launcher's backdrop, painted behind all windows at the start of each
// frame: a two-band gradient with a glow along the top (kind 0), the same
// with four animated wave lines (kind 2), or a small software 3D scene of
// lit columns, spinning cubes and orbiting lights (kind 1), with optional
// CRT scanlines over everything.  The theme's `background_kind` and
// `scanlines` choose; time is the UI library's clock since its context was
// made, so a scene starts at 0 with each window.  UI thread only.
#pragma once

#include <imgui.h>

#include <cstdint>

// Paints the backdrop of the area (normally the main viewport) into the
// background draw list; scanlines go to the foreground draw list.  Reads
// the current theme g_th (the default palette when none is set).
void draw_crt_background(ImVec2 pos, ImVec2 size);

namespace ps2_background_detail {

// A uniform number in 0..1 from n (the lowbias32 integer mixer).
float hash01(uint32_t n);

struct Cell {
  int32_t index;  // 0..119: column index % 12, row index / 12
  float key;      // hash01(31 * index + 117)
};

struct Column {
  float x, z;           // centre of the footprint on the ground (y = 0)
  float width, depth;   // 1.58 along x, 1.36 along z
  float height;         // 3.3 .. 11.9
  uint32_t seed;        // 47 * cell index + 809
};

struct Face {
  float corners[4][3];  // world positions; side faces: 0, 1 on the ground, 2, 3 on top
  uint32_t color;       // packed, R in the lowest byte
  float view_depth;     // mean camera depth of the corners (the sort key)
  int32_t column;       // the column whose top this is; -1 for sides and cubes
  bool fades;           // a column side: rises out of the base colour at the ground
};

enum { kColumnCount = 90, kFaceCapacity = 320 };

// The 90 columns, built once (thread-safe) and never changed.
const Column *columns();

// The camera at time t (seconds; a non-finite t counts as 0).
struct Camera {
  float s, c;    // sine and cosine of the yaw
  float D;       // height above the look-at point (31 at t = 0, 30 from t = 6)
  float L, sp, cp;
};
Camera camera_at(float t);
// Projects a world point into the area of height H centred on (cx, cy);
// depths below 2 count as 2.
ImVec2 project(const Camera &cam, float x, float y, float z, float cx, float cy, float H);
float view_depth(const Camera &cam, float x, float y, float z);

// The faces of a frame (column sides and tops, then the cubes), unsorted,
// into out[0..kFaceCapacity); the count.  A face past the capacity is
// dropped.
int build_faces(const Camera &cam, float t, Face *out);

// The start-up scene into `draw_list`, clipped to the area.  Called by
// draw_crt_background; open for the tests and the benchmark.
void draw_ps2_startup_background(ImDrawList *draw_list, ImVec2 pos, ImVec2 size, float t);

}  // namespace ps2_background_detail
