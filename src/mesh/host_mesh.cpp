// Mesh blob loader, lookups and limb evaluation.
//
// Map: little-endian readers / loader checks in their fixed order /
// evaluation order of the limbs / rest-pose bounds / lookups / matrices.
#include "mesh/host_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The last header field starts at byte 80 and takes four bytes, so any blob at least this long can
// have its whole header read.
constexpr size_t kHeaderSize = 84;
constexpr size_t kMaxBlob = 64u << 20;
// Also keeps 32-bit products in range: 88 * i for triangle records and 6 * ndl for list boxes stay
// far below 2^32 with at most 1,048,576 records.
constexpr uint32_t kMaxCount = 0x100000;
constexpr float kDegrees = 0.017453292f;

// Built byte by byte, so neither the host's byte order nor the pointer's alignment matters: 54 00
// 00 00 in hex reads as 84.
uint32_t rd32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t rd16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
// FF FF FF FF reads as -1, the value records use for no parent, no texture or no display list.
int32_t rds32(const uint8_t *p) { return int32_t(rd32(p)); }
// Copies the bits, since reading an integer through a float pointer is undefined. The result can
// be NaN or infinite, so the loader tests the fields it depends on.
float rdf(const uint8_t *p) {
  uint32_t bits = rd32(p);
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// Row-major, three rows of four, with the translation at elements 3, 7 and 11, as in the other
// 12-float matrices here.
const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// a x b for 3 x 4 affine matrices (implicit last row 0 0 0 1).
void mul34(float out[12], const float a[12], const float b[12]) {
  // The product is built in a temporary so that out may be one of the inputs, as in local_matrix.
  float r[12];
  for (int row = 0; row < 3; row++) {
    const float *ar = a + row * 4;
    for (int col = 0; col < 4; col++) {
      float v = ar[0] * b[col] + ar[1] * b[4 + col] + ar[2] * b[8 + col];
      // The implied last row of b is 0 0 0 1, so a's translation enters only the fourth column.
      if (col == 3) v += ar[3];
      r[row * 4 + col] = v;
    }
  }
  memcpy(out, r, sizeof r);
}

// T(t) . Rz(r.z) . Ry(r.y) . Rx(r.x)
void local_matrix(float out[12], const float t[3], const float r[3]) {
  float cx = cosf(r[0] * kDegrees), sx = sinf(r[0] * kDegrees);
  float cy = cosf(r[1] * kDegrees), sy = sinf(r[1] * kDegrees);
  float cz = cosf(r[2] * kDegrees), sz = sinf(r[2] * kDegrees);
  const float rz[12] = {cz, -sz, 0, 0, sz, cz, 0, 0, 0, 0, 1, 0};
  const float ry[12] = {cy, 0, sy, 0, 0, 1, 0, 0, -sy, 0, cy, 0};
  const float rx[12] = {1, 0, 0, 0, 0, cx, -sx, 0, 0, sx, cx, 0};
  float m[12];
  // Points are column vectors, so the rightmost factor acts first: a limb turns about x, then y,
  // then z.
  mul34(m, rz, ry);
  mul34(m, m, rx);
  // The rotation product has no translation yet, so writing these elements equals multiplying by
  // T(t) on the left.
  m[3] = t[0];
  m[7] = t[1];
  m[11] = t[2];
  memcpy(out, m, sizeof m);
}

// out must not be p, because the later rows still read all three input coordinates after the first
// result is written.
void transform_point(const float m[12], const float p[3], float out[3]) {
  for (int row = 0; row < 3; row++)
    out[row] = m[row * 4] * p[0] + m[row * 4 + 1] * p[1] + m[row * 4 + 2] * p[2] + m[row * 4 + 3];
}

// Sums in 64 bits, so an offset near 2^32 cannot wrap round and appear to fit. A section with
// count 0 still needs an aligned offset no greater than size.
bool section_fits(uint32_t offset, uint64_t count, uint64_t entry, size_t size) {
  return offset % 4 == 0 && uint64_t(offset) + count * entry <= size;
}

// Common exit for loader errors. It can release a half-built mesh because the structure starts
// zeroed and freeing null does nothing. The text is a string literal, so callers must not free it.
HostMesh *fail(HostMesh *mesh, const char **message, const char *text) {
  if (message) *message = text;
  host_mesh_free(mesh);
  return nullptr;
}

template <typename T>
T *alloc_array(uint32_t count) {
  // Asks for one element when count is 0, because calloc(0) may return null and would look like
  // running out of memory. Elements start as zero.
  return static_cast<T *>(calloc(count ? count : 1, sizeof(T)));
}

uint64_t s_load_steps;

// A box of positions: min x, y, z then max x, y, z.
struct Box {
  float v[6];
};

// With first set, the point becomes both corners without reading b, so a box may start
// uninitialised provided its first point is flagged.
void box_take(Box &b, const float p[3], bool first) {
  for (int c = 0; c < 3; c++) {
    if (first || p[c] < b.v[c]) b.v[c] = p[c];
    if (first || p[c] > b.v[3 + c]) b.v[3 + c] = p[c];
  }
}

// A box is merged by taking its two corners as points. Only the minimum corner may start the
// target; flagging the second as well would discard it.
void box_merge(Box &b, const Box &o, bool first) {
  box_take(b, o.v, first);
  box_take(b, o.v + 3, false);
}

// Every display list's box, found once.  Lists may overlap (65,536 lists
// may all name one long run), so a list's box is taken from the boxes of
// whole blocks of kBlock triangles, kept in a tree, and the triangles at
// its two ends: each list costs at most 2 x kBlock triangles and a walk of
// the tree, whatever its length.
constexpr uint32_t kBlock = 64;

bool find_list_boxes(HostMesh *mesh) {
  const uint32_t ntri = mesh->triangle_count, ndl = mesh->display_list_count;
  // Rounds up, so 130 triangles make 3 blocks, the last holding 2. The caller has already refused
  // meshes with no triangles, so there is at least one block.
  const uint32_t blocks = (ntri + kBlock - 1) / kBlock;
  // Starts zeroed, and the box of an empty list stays that way. On failure the array is left on
  // the mesh for host_mesh_free, while tree is freed here.
  mesh->own_list_boxes = alloc_array<float>(6 * ndl);
  Box *tree = alloc_array<Box>(2 * blocks);  // leaves at [blocks, 2 x blocks)
  if (!mesh->own_list_boxes || !tree) {
    free(tree);
    return false;
  }
  for (uint32_t t = 0; t < ntri; t++)
    for (int k = 0; k < 3; k++) box_take(tree[blocks + t / kBlock], mesh->triangles[t].v[k].pos, t % kBlock == 0 && k == 0);
  s_load_steps += 3ull * ntri;
  // Descending order fills both children before their parent. With 3 blocks the leaves are 3 to 5,
  // node 2 joins 4 and 5, and node 1 joins 2 and 3. A node may thus cover blocks out of sequence,
  // which is harmless for a union.
  for (uint32_t i = blocks - 1; i >= 1 && blocks > 1; i--) {
    tree[i] = tree[2 * i];
    box_merge(tree[i], tree[2 * i + 1], false);
  }
  s_load_steps += blocks;
  for (uint32_t i = 0; i < ndl; i++) {
    const HostMeshDisplayList &d = mesh->display_lists[i];
    float *out = mesh->own_list_boxes + 6 * size_t(i);
    if (d.count == 0) continue;
    Box box;
    bool first = true;
    // Shares box and first with the tree walk below, so whichever contributes first starts the
    // box.
    auto take_triangles = [&](uint32_t from, uint32_t to) {
      for (uint32_t t = from; t < to; t++)
        for (const HostMeshVertex &v : mesh->triangles[t].v) {
          box_take(box, v.pos, first);
          first = false;
        }
      s_load_steps += 3ull * (to - from);
    };
    const uint32_t end = d.first + d.count;
    // A list with first 10 and count 200 ends at 210, giving lo = 1 and hi = 3: blocks 1 and 2
    // come from the tree, and triangles 10 to 63 and 192 to 209 are read singly.
    uint32_t lo = (d.first + kBlock - 1) / kBlock, hi = end / kBlock;  // whole blocks [lo, hi)
    // The list contains no whole block. With first 10 and count 60 both bounds are 1, and
    // splitting at the block edges would gain nothing.
    if (lo >= hi) {
      take_triangles(d.first, end);
    } else {
      take_triangles(d.first, lo * kBlock);
      take_triangles(hi * kBlock, end);
      // Climbs the tree with a half-open range. An odd l is a right child whose parent also covers
      // a block outside the range, so the node is merged by itself and passed; an odd r does the
      // same from the other end. The exchange clears first only when a merge really happens.
      for (uint32_t l = lo + blocks, r = hi + blocks; l < r; l >>= 1, r >>= 1) {
        if (l & 1) box_merge(box, tree[l++], std::exchange(first, false));
        if (r & 1) box_merge(box, tree[--r], std::exchange(first, false));
        s_load_steps++;
      }
    }
    memcpy(out, box.v, sizeof box.v);
  }
  free(tree);
  mesh->display_list_boxes = mesh->own_list_boxes;
  return true;
}

// The evaluation order of repeated passes in index order, found in one
// walk: a root is placed in pass 1, and a child in its parent's pass when
// it comes after the parent, else in the pass after.  The order is by pass,
// then index.  False when some limb's chain of parents never reaches a
// root (a cycle, or a limb hanging from one).
bool order_limbs(const HostMeshLimb *limbs, uint32_t nl, int32_t *order) {
  uint32_t *pass = static_cast<uint32_t *>(calloc(nl, sizeof(uint32_t)));  // 0: not known yet
  uint8_t *state = static_cast<uint8_t *>(calloc(nl, 1));                  // 1 on the walk, 2 known, 3 never placed
  uint32_t *walk = static_cast<uint32_t *>(malloc(size_t(nl) * sizeof(uint32_t)));
  // Passes run from 1 to nl and are counted one place higher, so index nl + 1 must exist.
  uint32_t *first = static_cast<uint32_t *>(calloc(size_t(nl) + 2, sizeof(uint32_t)));
  bool ok = pass && state && walk && first;
  for (uint32_t i = 0; ok && i < nl; i++) {
    if (state[i]) continue;
    uint32_t depth = 0, at = i;
    // Up the parents to a root, a limb already known, or one on this walk.
    while (state[at] == 0) {
      s_load_steps++;
      state[at] = 1;
      walk[depth++] = at;
      const int32_t p = limbs[at].parent;
      if (p < 0) break;
      at = uint32_t(p);
    }
    // State 1 here has two meanings: the walk stopped at a root it had just marked, or it ran into
    // itself. A parent of 0 or more tells the cycle apart. Reaching a limb known to be unplaceable
    // also condemns this walk.
    bool dead = state[at] == 1 ? limbs[at].parent >= 0 : state[at] == 3;
    // Unwinds from the farthest ancestor back to the starting limb, so a parent's pass is known
    // before its child needs it. Each limb is walked once, since later walks stop at known limbs.
    while (depth > 0) {
      s_load_steps++;
      const uint32_t k = walk[--depth];
      const int32_t p = limbs[k].parent;
      if (!dead && p < 0) {
        pass[k] = 1;
      } else if (!dead && state[p] == 2) {
        // Limb 5 under parent 2 shares its parent's pass; limb 2 under parent 5 has to wait for
        // the next one.
        pass[k] = pass[p] + (uint32_t(p) > k ? 1 : 0);
      } else {
        dead = true;
      }
      state[k] = dead ? 3 : 2;
    }
  }
  for (uint32_t i = 0; ok && i < nl; i++)
    if (state[i] == 3) ok = false;
  if (ok) {
    // Counting by pass keeps index order within a pass.
    for (uint32_t i = 0; i < nl; i++) first[pass[i] + 1]++;
    // Turns counts into start positions: first[k] becomes the number of limbs in earlier passes.
    // For limbs with passes 1, 2, 1 the starts of passes 1 and 2 are 0 and 2, and the order comes
    // out as 0, 2, 1.
    for (uint32_t k = 1; k <= nl + 1; k++) first[k] += first[k - 1];
    for (uint32_t i = 0; i < nl; i++) order[first[pass[i]]++] = int32_t(i);
    s_load_steps += 2ull * nl;
  }
  free(pass);
  free(state);
  free(walk);
  free(first);
  return ok;
}

}  // namespace

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// scale multiplies the rotation part only; the translation is stored as given, or as zero when
// null. out must not overlap rotation, which is still being read as rows are written. Returns out
// so the call can be nested.
float *host_mesh_matrix_compose(float out[12], const float rotation[9], float scale, const float translation[3]) {
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 3; col++) out[row * 4 + col] = rotation[row * 3 + col] * scale;
    out[row * 4 + 3] = translation ? translation[row] : 0.0f;
  }
  return out;
}

// Needs a selection with a mesh and room for limb_count results. Limbs are visited in limb_order,
// so a parent's matrix is finished before a child multiplies by it, but results are stored at the
// limb's own index.
void host_mesh_eval_limbs(const HostMeshPoseSelection *sel, HostMeshLimbMatrix *out) {
  const HostMesh *mesh = sel->mesh;
  // A pose index out of range, including -1, selects the rest rotations stored in the limbs.
  const HostMeshPose *pose =
      sel->pose >= 0 && uint32_t(sel->pose) < mesh->pose_count ? &mesh->poses[sel->pose] : nullptr;
  for (uint32_t k = 0; k < mesh->limb_count; k++) {
    int32_t index = mesh->limb_order[k];
    const HostMeshLimb &limb = mesh->limbs[index];
    int32_t dl = limb.display_list;
    float t[3] = {limb.translation[0], limb.translation[1], limb.translation[2]};
    float r[3];
    const float *src = pose ? pose->rotations + size_t(index) * 3 : limb.rotation;
    memcpy(r, src, sizeof r);
    bool visible;
    if (sel->limb_callback) {
      // The callback works on local copies of the list, translation and rotation, so it can change
      // this evaluation without altering the mesh.
      int shown = sel->limb_callback(sel->limb_context, index, &dl, t, r);
      // A list index from the callback is not trusted to be in range: a bad one becomes -1 and
      // hides the limb. Comparing in 64 bits keeps -1 negative beside an unsigned count.
      if (dl < -1 || dl >= int64_t(mesh->display_list_count)) {
        dl = -1;
        visible = false;
      } else {
        visible = shown != 0 && dl != -1;
      }
    } else {
      visible = dl >= 0;
    }
    float local[12];
    local_matrix(local, t, r);
    const float *parent = limb.parent < 0 ? sel->model : out[limb.parent].m;
    HostMeshLimbMatrix &w = out[index];
    // Computed for hidden limbs too, because their children still hang from this matrix.
    mul34(w.m, parent, local);
    w.display_list = dl;
    w.visible = visible ? 1 : 0;
  }
}

// Evaluates the whole skeleton, running any limb callback for each limb, to read one translation.
// A null origin is accepted and leaves just the success result; false covers a bad limb index and
// failed allocation.
bool host_mesh_limb_origin(const HostMeshPoseSelection *selection, int32_t limb, float origin[3]) {
  if (!selection || !selection->mesh || limb < 0 || uint32_t(limb) >= selection->mesh->limb_count) return false;
  HostMeshLimbMatrix *m = alloc_array<HostMeshLimbMatrix>(selection->mesh->limb_count);
  if (!m) return false;
  host_mesh_eval_limbs(selection, m);
  if (origin) {
    origin[0] = m[limb].m[3];
    origin[1] = m[limb].m[7];
    origin[2] = m[limb].m[11];
  }
  free(m);
  return true;
}

// Frees the blob and the own_ arrays. The public pointers, texture texels and pose rotations point
// into those arrays, so they become invalid with them and must not be freed separately.
void host_mesh_free(HostMesh *mesh) {
  if (!mesh) return;
  free(mesh->blob);
  free(mesh->own_textures);
  free(mesh->own_materials);
  free(mesh->own_triangles);
  free(mesh->own_display_lists);
  free(mesh->own_limbs);
  free(mesh->own_poses);
  free(mesh->own_texels);
  free(mesh->own_rotations);
  free(mesh->own_order);
  free(mesh->own_list_boxes);
  free(mesh);
}

// Work count of the latest host_mesh_load, failed ones included, since it is zeroed before the
// first check.
uint64_t host_mesh_last_load_steps() { return s_load_steps; }

// Copies the data, so the caller may release it afterwards. A returned mesh is to be freed with
// host_mesh_free; null comes with a message when one was asked for. Each stage relies on the
// ranges proved before it: header, sections, records, limb order, poses, then boxes and bounds.
HostMesh *host_mesh_load(const void *data, size_t size, const char **message) {
  if (message) *message = nullptr;
  s_load_steps = 0;
  if (!data || size < kHeaderSize || size > kMaxBlob) return fail(nullptr, message, "host_mesh: blob missing or implausible size");
  HostMesh *mesh = static_cast<HostMesh *>(calloc(1, sizeof(HostMesh)));
  uint8_t *b = static_cast<uint8_t *>(malloc(size));
  if (!mesh || !b) {
    // The blob is not attached to the mesh yet, so fail would not release it.
    free(b);
    return fail(mesh, message, "host_mesh: out of memory");
  }
  memcpy(b, data, size);
  mesh->blob = b;
  mesh->blob_size = size;
  if (memcmp(b, "N64MESHB", 8) != 0) return fail(mesh, message, "host_mesh: bad magic");
  if (rd32(b + 8) != 1) return fail(mesh, message, "host_mesh: unsupported version");
  uint32_t counts[6];
  for (int i = 0; i < 6; i++) {
    counts[i] = rd32(b + 12 + 4 * i);
    if (counts[i] > kMaxCount) return fail(mesh, message, "host_mesh: count out of range");
  }
  // The blob states its own length, so a truncated or padded copy is refused before any section is
  // read.
  if (rd32(b + 80) != size) return fail(mesh, message, "host_mesh: total_size mismatch");
  float scale = rdf(b + 36);
  if (!std::isfinite(scale) || !(scale > 0.0f)) return fail(mesh, message, "host_mesh: bad model_scale");
  // Bytes per record, in the order of the counts: textures, materials, triangles, display lists,
  // limbs, poses. A triangle is a material word plus three 28-byte vertices, hence 88.
  static const uint32_t kEntry[6] = {12, 16, 88, 40, 32, 48};
  uint32_t offsets[6];
  for (int i = 0; i < 6; i++) {
    offsets[i] = rd32(b + 40 + 4 * i);
    if (!section_fits(offsets[i], counts[i], kEntry[i], size)) return fail(mesh, message, "host_mesh: section out of bounds");
  }
  // The texel and rotation pools give their sizes in bytes, not records, so both must also be
  // multiples of 4 to divide into words.
  uint32_t texel_off = rd32(b + 64), texel_size = rd32(b + 68), pose_off = rd32(b + 72), pose_size = rd32(b + 76);
  if (!section_fits(texel_off, texel_size, 1, size) || texel_size % 4 || pose_off % 4 ||
      !section_fits(pose_off, pose_size, 1, size) || pose_size % 4)
    return fail(mesh, message, "host_mesh: section out of bounds");
  const uint32_t nt = counts[0], nm = counts[1], ntri = counts[2], ndl = counts[3], nl = counts[4], np = counts[5];
  // Textures and poses may be absent. The other counts must be non-zero, and the tree in
  // find_list_boxes depends on having at least one triangle.
  if (!nm || !ntri || !ndl || !nl) return fail(mesh, message, "host_mesh: empty mesh");

  const uint32_t texel_words = texel_size / 4, rotation_words = pose_size / 4;
  mesh->own_textures = alloc_array<HostMeshTexture>(nt);
  mesh->own_materials = alloc_array<HostMeshMaterial>(nm);
  mesh->own_triangles = alloc_array<HostMeshTriangle>(ntri);
  mesh->own_display_lists = alloc_array<HostMeshDisplayList>(ndl);
  mesh->own_limbs = alloc_array<HostMeshLimb>(nl);
  mesh->own_poses = alloc_array<HostMeshPose>(np);
  mesh->own_texels = alloc_array<uint32_t>(texel_words);
  mesh->own_rotations = alloc_array<float>(rotation_words);
  mesh->own_order = alloc_array<int32_t>(nl);
  if (!mesh->own_textures || !mesh->own_materials || !mesh->own_triangles || !mesh->own_display_lists ||
      !mesh->own_limbs || !mesh->own_poses || !mesh->own_texels || !mesh->own_rotations || !mesh->own_order)
    return fail(mesh, message, "host_mesh: out of memory");
  for (uint32_t i = 0; i < texel_words; i++) mesh->own_texels[i] = rd32(b + texel_off + 4 * i);
  for (uint32_t i = 0; i < rotation_words; i++) mesh->own_rotations[i] = rdf(b + pose_off + 4 * i);

  mesh->texture_count = nt;
  mesh->material_count = nm;
  mesh->triangle_count = ntri;
  mesh->display_list_count = ndl;
  mesh->limb_count = nl;
  mesh->pose_count = np;
  // Set before the records are checked, because find_list_boxes and host_mesh_eval_limbs later
  // read through these public views of the owned arrays.
  mesh->textures = mesh->own_textures;
  mesh->materials = mesh->own_materials;
  mesh->triangles = mesh->own_triangles;
  mesh->display_lists = mesh->own_display_lists;
  mesh->limbs = mesh->own_limbs;
  mesh->poses = mesh->own_poses;
  mesh->limb_order = mesh->own_order;
  mesh->model_scale = scale;

  for (uint32_t i = 0; i < nt; i++) {
    const uint8_t *e = b + offsets[0] + 12 * i;
    HostMeshTexture &t = mesh->own_textures[i];
    t.width = rd16(e);
    t.height = rd16(e + 2);
    t.wrap_s = e[4];
    t.wrap_t = e[5];
    t.shift_s = e[6];
    t.shift_t = e[7];
    // An index in texels, not bytes. A 64 x 32 texture starting at 100 needs a pool of at least
    // 2,148 words; the sum is taken in 64 bits.
    uint32_t first = rd32(e + 8);
    if (t.wrap_s > 2 || t.wrap_t > 2 || t.shift_s > 10 || t.shift_t > 10 || t.width < 1 || t.width > 1024 ||
        t.height < 1 || t.height > 1024 || uint64_t(first) + uint64_t(t.width) * t.height > texel_words)
      return fail(mesh, message, "host_mesh: invalid texture record");
    t.texels = mesh->own_texels + first;
  }
  for (uint32_t i = 0; i < nm; i++) {
    const uint8_t *e = b + offsets[1] + 16 * i;
    HostMeshMaterial &m = mesh->own_materials[i];
    m.flags = rd32(e);
    m.texture = rds32(e + 4);
    memcpy(m.color_a, e + 8, 4);
    memcpy(m.color_b, e + 12, 4);
    // No texture is allowed only without the textured flag. The 64-bit cast matters: compared as
    // unsigned, -1 would become 4,294,967,295 and be refused.
    if (m.texture < -1 || m.texture >= int64_t(nt) || (m.texture == -1 && (m.flags & kHostMeshMatTextured)))
      return fail(mesh, message, "host_mesh: invalid material texture");
  }
  for (uint32_t i = 0; i < ntri; i++) {
    const uint8_t *e = b + offsets[2] + 88 * i;
    HostMeshTriangle &t = mesh->own_triangles[i];
    t.material = rd32(e);
    if (t.material >= nm) return fail(mesh, message, "host_mesh: triangle material out of range");
    for (int k = 0; k < 3; k++) {
      // Within the 28 bytes, position takes 12, texture coordinates 8, the normal 3 and the colour
      // 4; the byte at 23 is not read.
      const uint8_t *v = e + 4 + 28 * k;
      HostMeshVertex &out = t.v[k];
      for (int c = 0; c < 3; c++) out.pos[c] = rdf(v + 4 * c);
      out.uv[0] = rdf(v + 12);
      out.uv[1] = rdf(v + 16);
      for (int c = 0; c < 3; c++) out.normal[c] = int8_t(v[20 + c]);
      memcpy(out.color, v + 24, 4);
      out.zero = 0;
      // Position and texture coordinates must be finite and within a million either way. Normals
      // and colours come from single bytes, where each value is usable.
      const float five[5] = {out.pos[0], out.pos[1], out.pos[2], out.uv[0], out.uv[1]};
      for (float f : five)
        if (!std::isfinite(f) || fabsf(f) > 1000000.0f) return fail(mesh, message, "host_mesh: non-finite vertex");
    }
  }
  for (uint32_t i = 0; i < ndl; i++) {
    const uint8_t *e = b + offsets[3] + 40 * i;
    HostMeshDisplayList &d = mesh->own_display_lists[i];
    memcpy(d.name, e, 32);
    // Ends the name inside its field, so at most 31 characters count in lookups.
    d.name[31] = 0;
    d.first = rd32(e + 32);
    d.count = rd32(e + 36);
    // Checked in 64 bits; afterwards first + count is known to fit in 32 bits, which the later
    // loops rely on.
    if (uint64_t(d.first) + d.count > ntri) return fail(mesh, message, "host_mesh: display list range out of bounds");
  }
  for (uint32_t i = 0; i < nl; i++) {
    const uint8_t *e = b + offsets[4] + 32 * i;
    HostMeshLimb &l = mesh->own_limbs[i];
    l.parent = rds32(e);
    l.display_list = rds32(e + 4);
    for (int c = 0; c < 3; c++) l.translation[c] = rdf(e + 8 + 4 * c);
    for (int c = 0; c < 3; c++) l.rotation[c] = rdf(e + 20 + 4 * c);
    // A parent may come later in the array. Only a limb naming itself is caught here; longer loops
    // need the walk in order_limbs.
    if (l.parent < -1 || l.parent >= int64_t(nl) || l.parent == int64_t(i) || l.display_list < -1 ||
        l.display_list >= int64_t(ndl) || !finite3(l.translation) || !finite3(l.rotation))
      return fail(mesh, message, "host_mesh: invalid limb record");
  }
  // Evaluation order: as passes in index order would place them, each
  // pass placing every limb whose parent is a root or already placed (a
  // child may follow its parent in the same pass).
  if (!order_limbs(mesh->own_limbs, nl, mesh->own_order)) return fail(mesh, message, "host_mesh: limb parent cycle");
  {
    bool root = false;
    for (uint32_t i = 0; i < nl && !root; i++) root = mesh->own_limbs[i].parent == -1;
    if (!root) return fail(mesh, message, "host_mesh: no root limb");
  }
  // Poses may share their rotations: which triples are finite is found
  // once, so each pose's check costs the same however many limbs it has.
  const uint32_t triples = rotation_words / 3;
  uint32_t *bad_before = alloc_array<uint32_t>(triples + 1);  // non-finite triples before each one
  if (!bad_before) return fail(mesh, message, "host_mesh: out of memory");
  for (uint32_t t = 0; t < triples; t++)
    bad_before[t + 1] = bad_before[t] + (finite3(mesh->own_rotations + 3 * size_t(t)) ? 0 : 1);
  s_load_steps += triples;
  for (uint32_t i = 0; i < np; i++) {
    const uint8_t *e = b + offsets[5] + 48 * i;
    HostMeshPose &p = mesh->own_poses[i];
    memcpy(p.name, e, 32);
    p.name[31] = 0;
    for (int c = 0; c < 3; c++) p.vector[c] = rdf(e + 32 + 4 * c);
    uint32_t first = rd32(e + 44);
    // Starting on a multiple of 3 lets first / 3 index the triple counts, and the range test keeps
    // first / 3 + nl within them.
    if (first % 3 || uint64_t(first) + 3ull * nl > rotation_words || !finite3(p.vector)) {
      // bad_before does not belong to the mesh, so each early return in this loop has to free it.
      free(bad_before);
      return fail(mesh, message, "host_mesh: invalid pose record");
    }
    p.rotations = mesh->own_rotations + first;
    s_load_steps++;
    // Equal counts at both ends mean no bad triple between them. With triple 4 bad, a pose
    // starting at word 6 for 3 limbs covers triples 2 to 4 and compares 1 with 0, so it is
    // refused.
    if (bad_before[first / 3 + nl] != bad_before[first / 3]) {
      free(bad_before);
      return fail(mesh, message, "host_mesh: non-finite pose rotation");
    }
  }
  free(bad_before);

  if (!find_list_boxes(mesh)) return fail(mesh, message, "host_mesh: out of memory");

  // Rest-pose bounds of everything a limb shows.
  HostMeshPoseSelection sel = {};
  // The zeroed selection has no limb callback, and pose -1 picks the rest rotations, so these
  // bounds describe the mesh as stored, under an identity model matrix.
  sel.mesh = mesh;
  sel.pose = -1;
  memcpy(sel.model, kIdentity, sizeof kIdentity);
  HostMeshLimbMatrix *m = alloc_array<HostMeshLimbMatrix>(nl);
  bool any = false;
  // Transforms a point to model space and widens the mesh bounds. The first point sets all six
  // values, since the zeroes they start with could lie outside the mesh.
  auto take = [&](const float world[12], const float pos[3]) {
    float p[3];
    transform_point(world, pos, p);
    for (int c = 0; c < 3; c++) {
      if (!any || p[c] < mesh->bounds_min[c]) mesh->bounds_min[c] = p[c];
      if (!any || p[c] > mesh->bounds_max[c]) mesh->bounds_max[c] = p[c];
    }
    any = true;
  };
  if (m) {
    host_mesh_eval_limbs(&sel, m);
    s_load_steps += nl;
    // Limbs sharing a long list would transform it once each: past as many
    // vertices as the blob has words, a limb takes the corners of its own
    // list's box instead (exact under a matrix that keeps the axes).
    uint64_t budget = size / 4;
    for (uint32_t l = 0; l < nl; l++) {
      int32_t dl = mesh->limbs[l].display_list;
      if (dl < 0) continue;
      const HostMeshDisplayList &d = mesh->display_lists[dl];
      if (d.count == 0) continue;
      // An 8,800-byte blob gives a budget of 2,200 vertices. A list of 500 triangles uses 1,500,
      // and a second limb showing it falls back to the box with 700 left, which a shorter list may
      // still use.
      if (3ull * d.count <= budget) {
        budget -= 3ull * d.count;
        s_load_steps += 3ull * d.count;
        for (uint32_t t = d.first; t < d.first + d.count; t++)
          for (const HostMeshVertex &v : mesh->triangles[t].v) take(m[l].m, v.pos);
        continue;
      }
      const float *box = mesh->display_list_boxes + 6 * size_t(dl);
      for (int k = 0; k < 8; k++) {
        // The bits of k pick minimum or maximum per axis: k = 5 takes maximum x, minimum y and
        // maximum z. Under a tilted matrix the eight corners still enclose the list, perhaps
        // loosely.
        const float corner[3] = {box[(k & 1) ? 3 : 0], box[(k & 2) ? 4 : 1], box[(k & 4) ? 5 : 2]};
        take(m[l].m, corner);
      }
      s_load_steps += 8;
    }
    free(m);
  }
  if (!any)
    for (int c = 0; c < 3; c++) mesh->bounds_min[c] = mesh->bounds_max[c] = 0.0f;
  return mesh;
}

// Scans in order, so among equal names the lowest index wins. A query of 32 or more characters
// cannot match, because stored names end by their 32nd byte.
int32_t host_mesh_find_display_list(const HostMesh *mesh, const char *name) {
  if (!mesh || !name) return -1;
  for (uint32_t i = 0; i < mesh->display_list_count; i++)
    if (strncmp(mesh->display_lists[i].name, name, 32) == 0) return int32_t(i);
  return -1;
}

// Same matching as for display lists. The -1 for a missing pose can go straight into a selection,
// where it means the rest pose.
int32_t host_mesh_find_pose(const HostMesh *mesh, const char *name) {
  if (!mesh || !name) return -1;
  for (uint32_t i = 0; i < mesh->pose_count; i++)
    if (strncmp(mesh->poses[i].name, name, 32) == 0) return int32_t(i);
  return -1;
}

// Reads the box found at load time, so the cost does not depend on the list's length. The box is
// in the list's own coordinates, before any limb matrix. An empty list returns false because its
// stored zeroes are no real box; on false neither output is written, and either may be null.
bool host_mesh_display_list_bounds(const HostMesh *mesh, int32_t index, float minimum[3], float maximum[3]) {
  if (!mesh || index < 0 || uint32_t(index) >= mesh->display_list_count) return false;
  if (mesh->display_lists[index].count == 0) return false;
  const float *box = mesh->display_list_boxes + 6 * size_t(index);
  if (minimum) memcpy(minimum, box, 3 * sizeof(float));
  if (maximum) memcpy(maximum, box + 3, 3 * sizeof(float));
  return true;
}
