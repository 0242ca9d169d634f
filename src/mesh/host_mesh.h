// Mesh blobs: a model of rigid limbs in one self-contained file ("N64MESHB",
// version 1) with its loader, limb evaluation, software rasterizer and
// builder.  All multi-byte values in a blob are little-endian, floats are
// IEEE-754 single precision and angles are in degrees.
//
// A loaded HostMesh has been checked once, whole: lookups, limb evaluation
// and drawing never check bounds again, and a mesh is never changed after
// loading, so one mesh can serve any number of draws.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Loaded mesh
// ---------------------------------------------------------------------------
struct HostMeshTexture {
  uint16_t width, height;  // 1..1024
  uint8_t wrap_s, wrap_t;  // 0 repeat, 1 mirror, 2 clamp (across, down)
  uint8_t shift_s, shift_t;  // period exponents 0..10 (0: the texture's size)
  const uint32_t *texels;    // width x height words, 0xAARRGGBB, row by row
};

struct HostMeshMaterial {
  uint32_t flags;  // kHostMeshMat* below
  int32_t texture;  // -1 for none
  uint8_t color_a[4], color_b[4];  // red, green, blue, alpha
};

// A vertex as loaded: the colour follows the normal directly.
struct HostMeshVertex {
  float pos[3];
  float uv[2];  // in texels
  int8_t normal[3];  // 127 = 1.0
  uint8_t color[4];  // red, green, blue, alpha
  uint8_t zero;
};
static_assert(sizeof(HostMeshVertex) == 28, "vertex is 28 bytes");

struct HostMeshTriangle {
  uint32_t material;
  HostMeshVertex v[3];
};
static_assert(sizeof(HostMeshTriangle) == 88, "triangle is 88 bytes");

struct HostMeshDisplayList {
  char name[32];  // the 32nd byte is always NUL
  uint32_t first, count;  // a run of consecutive triangles
};

struct HostMeshLimb {
  int32_t parent;  // -1 for a root
  int32_t display_list;  // -1 for none
  float translation[3];
  float rotation[3];  // rest rotation, degrees
};

struct HostMeshPose {
  char name[32];  // the 32nd byte is always NUL
  float vector[3];  // kept and checked, not used in drawing
  const float *rotations;  // one x, y, z triple per limb, in limb order
};

struct HostMesh {
  uint32_t texture_count, material_count, triangle_count, display_list_count, limb_count, pose_count;
  const HostMeshTexture *textures;
  const HostMeshMaterial *materials;
  const HostMeshTriangle *triangles;
  const HostMeshDisplayList *display_lists;
  const HostMeshLimb *limbs;
  const HostMeshPose *poses;
  const int32_t *limb_order;  // parents before children
  float model_scale;
  float bounds_min[3], bounds_max[3];  // of the rest pose; all 0 without geometry
  // Per display list, the box of its untransformed vertex positions: min
  // x, y, z then max x, y, z (all 0 for an empty list); found once at load.
  const float *display_list_boxes;
  // Owned storage: the blob copy and the ten arrays above.
  uint8_t *blob;
  size_t blob_size;
  HostMeshTexture *own_textures;
  HostMeshMaterial *own_materials;
  HostMeshTriangle *own_triangles;
  HostMeshDisplayList *own_display_lists;
  HostMeshLimb *own_limbs;
  HostMeshPose *own_poses;
  uint32_t *own_texels;
  float *own_rotations;
  int32_t *own_order;
  float *own_list_boxes;
};

// One limb's world matrix after evaluation: 3 x 4 affine, row by row (three
// rows of x, y, z, translation).
struct HostMeshLimbMatrix {
  float m[12];
  int32_t display_list;  // -1 none
  uint32_t visible;
};

// May change a limb's display list, translation and rotation before its
// matrix is built; a zero result hides the limb.
typedef int HostMeshLimbFn(void *context, int32_t limb, int32_t *display_list, float translation[3],
                           float rotation[3]);

// Which pose a mesh is evaluated in, and under which model matrix.
struct HostMeshPoseSelection {
  const HostMesh *mesh;
  int32_t pose;  // outside the poses (-1 too): the rest pose
  float model[12];
  HostMeshLimbFn *limb_callback;
  void *limb_context;
};

// Validates a blob and builds a mesh from a copy of it, or returns null with
// the reason in *message (set to null on success; message may be null).
// Limbs are ordered and the rest-pose bounds taken in work bounded by the
// blob's size: the hierarchy in one walk, each display list's box found
// once (lists may overlap, so through a tree of triangle blocks), and once
// the limbs have shown as many vertices as the blob has 4-byte words, each
// further limb's part of the bounds is the corners of its own list's box
// under its matrix: exact when the matrix keeps the axes (translations,
// quarter turns, scales), else a box that still holds every vertex shown.
HostMesh *host_mesh_load(const void *blob, size_t size, const char **message);
// Tests: the ordering, pose and bounds steps the last host_mesh_load took.
uint64_t host_mesh_last_load_steps();
void host_mesh_free(HostMesh *mesh);
// The first entry whose name equals `name` in its first 32 characters, or
// -1 (also for a null mesh or name).
int32_t host_mesh_find_display_list(const HostMesh *mesh, const char *name);
int32_t host_mesh_find_pose(const HostMesh *mesh, const char *name);
// The box of the untransformed vertex positions of one display list (from
// display_list_boxes); false for a null mesh, an index outside the lists or
// an empty list.
bool host_mesh_display_list_bounds(const HostMesh *mesh, int32_t index, float minimum[3], float maximum[3]);
// out = (rotation x scale | translation); a null translation is zero.
float *host_mesh_matrix_compose(float out[12], const float rotation[9], float scale, const float translation[3]);
// The translation column of one limb's world matrix for a selection.
bool host_mesh_limb_origin(const HostMeshPoseSelection *selection, int32_t limb, float origin[3]);
bool finite3(const float v[3]);
// Evaluates every limb's world matrix into out (limb_count entries, indexed
// by limb) in the stored evaluation order.
void host_mesh_eval_limbs(const HostMeshPoseSelection *selection, HostMeshLimbMatrix *out);

// ---------------------------------------------------------------------------
// Software rasterizer
// ---------------------------------------------------------------------------
enum : uint32_t {
  kHostMeshMatTextured = 1u << 0,
  kHostMeshMatVertexColor = 1u << 1,
  kHostMeshMatLit = 1u << 2,
  kHostMeshMatColorA = 1u << 3,
  kHostMeshMatAlphaA = 1u << 4,
  kHostMeshMatColorB = 1u << 5,
  kHostMeshMatAlphaB = 1u << 6,
  kHostMeshMatBlend = 1u << 7,
  kHostMeshMatAlphaTest = 1u << 8,
  kHostMeshMatCullFront = 1u << 9,
  kHostMeshMatCullBack = 1u << 10,
  kHostMeshMatBilinear = 1u << 11,
  kHostMeshMatNoDepthWrite = 1u << 12,
  kHostMeshMatNoDepthTest = 1u << 13,
  kHostMeshMatAdditive = 1u << 14,
  kHostMeshMatTwoColor = 1u << 15,
};

// View space (x, y, z) to target pixel coordinates; non-finite results are
// left out of the bounds pass.
typedef void HostMeshProjectFn(void *context, float x, float y, float z, float *screen_x, float *screen_y);

// An extra display list drawn after the limbs with its own matrix.
struct HostMeshDrawItem {
  int32_t display_list;
  float m[12];
  float alpha;  // multiplies the tint alpha while this item is drawn
};

struct HostMeshDrawStats {
  // triangles_submitted: of every list drawn, INT32_MAX at most.
  int32_t limbs_drawn, triangles_submitted, triangles_rasterized, pixels_written;
  int32_t min_x, min_y, max_x, max_y;  // of written pixels; empty: INT32_MAX / INT32_MIN
};

struct HostMeshDrawParams {
  const HostMesh *mesh;
  int32_t pose;
  float model[12];
  HostMeshProjectFn *project;
  void *project_context;
  float near_z;  // values not above 0.001 count as 0.001
  HostMeshLimbFn *limb_callback;
  void *limb_context;
  uint8_t *target;  // 4 bytes a pixel: blue, green, red, alpha
  uint64_t stride;  // bytes a row, at least width x 4
  int32_t width, height;
  int32_t clip_x, clip_y, clip_width, clip_height;  // used when both sizes are >= 1
  int32_t samples;  // per axis, clamped to 1..4
  int32_t winding;  // 0: positive screen area faces the viewer
  float light[3];
  float ambient, diffuse;
  float tint[4];
  int32_t clear_background;
  const HostMeshDrawItem *items;
  int32_t item_count;  // at most 8 are drawn
  HostMeshDrawStats *stats;
};

void host_mesh_draw_params_init(HostMeshDrawParams *params);
// Draws the mesh into the target; the number of target pixels written (0
// when nothing was drawn or the draw could not start: the target is then
// untouched).  The screen bounds that size its work area are found in work
// bounded by the blob's size, as the loader's rest-pose bounds are.
int32_t host_mesh_draw(const HostMeshDrawParams *params);
// Tests: the points the last draw's bounds pass projected.
uint64_t host_mesh_last_draw_bound_steps();

// ---------------------------------------------------------------------------
// Builder
// ---------------------------------------------------------------------------
// A vertex as a blob stores it: one unused byte between normal and colour.
struct HostMeshBlobVertex {
  float pos[3];
  float uv[2];
  int8_t normal[3];
  uint8_t unused;
  uint8_t color[4];  // red, green, blue, alpha
};
static_assert(sizeof(HostMeshBlobVertex) == 28, "blob vertex is 28 bytes");

struct HostMeshBuilder;

constexpr uint32_t kHostMeshNoIndex = 0xFFFFFFFFu;

HostMeshBuilder *host_mesh_builder_create();
void host_mesh_builder_destroy(HostMeshBuilder *builder);
// Each add returns the new (or equal earlier) entry's index, or
// kHostMeshNoIndex.
uint32_t host_mesh_builder_add_texture(HostMeshBuilder *builder, int width, int height, uint8_t wrap_s, uint8_t wrap_t,
                                       uint8_t shift_s, uint8_t shift_t, const uint32_t *texels);
// Colours point at 32-bit values whose bytes in memory are red, green,
// blue, alpha; null is opaque white.
uint32_t host_mesh_builder_add_material(HostMeshBuilder *builder, uint32_t flags, int32_t texture,
                                        const uint32_t *color_a, const uint32_t *color_b);
uint32_t host_mesh_builder_begin_display_list(HostMeshBuilder *builder, const char *name);
// Adds to the display list begun last; 1 or 0.
int host_mesh_builder_add_triangle(HostMeshBuilder *builder, uint32_t material, const HostMeshBlobVertex vertices[3]);
uint32_t host_mesh_builder_add_limb(HostMeshBuilder *builder, int32_t parent, int32_t display_list,
                                    const float translation[3], const float rotation[3]);
// n rotation triples (3 x n floats).
uint32_t host_mesh_builder_add_pose(HostMeshBuilder *builder, const char *name, const float vector[3],
                                    const float *rotations, uint32_t n);
void host_mesh_builder_set_model_scale(HostMeshBuilder *builder, float scale);
uint32_t host_mesh_builder_texture_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_material_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_triangle_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_display_list_count(const HostMeshBuilder *builder);
uint32_t host_mesh_builder_limb_count(const HostMeshBuilder *builder);
// 1 with a new blob (the caller frees it with free()) or 0 with *message;
// the builder stays as it was.
int host_mesh_builder_finish(const HostMeshBuilder *builder, uint8_t **blob, size_t *size, const char **message);
