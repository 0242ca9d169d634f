// Mesh blob builder: collects textures, materials, display lists with their
// triangles, limbs and poses, folds duplicate textures and materials, and
// writes one blob for host_mesh_load.
#include <cstdlib>
#include <cstring>
#include <new>

#include "mesh/host_mesh.h"

namespace {

// The texels live in the builder's shared texel array; first is an index into it rather than a
// pointer, because that array can move when it grows. The modes keep the order wrap_s, wrap_t,
// shift_s, shift_t, which is also their byte order in the blob.
struct BTexture {
  uint16_t width, height;
  uint8_t modes[4];
  uint32_t first;
};
struct BDisplayList {
  char name[32];
  uint32_t first, count;
};
struct BLimb {
  int32_t parent, display_list;
  float translation[3], rotation[3];
};
// first counts floats in the shared rotations array, not triples, and n counts triples. With two
// limbs, the first pose has first 0 and the second has first 6. n is not written to the blob; it
// only lets finish check the pose against the limb count.
struct BPose {
  char name[32];
  float vector[3];
  uint32_t first, n;
};
struct BTriangle {
  uint32_t material;
  HostMeshBlobVertex v[3];
};

// A growable array: 16 entries at first, then doubling until the need is
// met.
template <typename T>
struct Grow {
  // There is no destructor, so the owner must free data itself; host_mesh_builder_destroy does
  // this for each array.
  T *data = nullptr;
  uint32_t count = 0, capacity = 0;
  // Makes room for need entries in total, not need more, and leaves count alone. On failure the
  // old array and its capacity stay as they were. Growing may move the data, so pointers into it
  // do not survive this call.
  bool reserve(uint64_t need) {
    if (need <= capacity) return true;
    uint64_t cap = capacity ? capacity : 16;
    while (cap < need) cap *= 2;
    // Capacities are powers of two from 16 up, so the largest that passes is 2^31; a need of 2^31
    // + 1 doubles to 2^32 and is refused.
    if (cap > 0xFFFFFFFFu) return false;
    T *p = static_cast<T *>(realloc(data, size_t(cap) * sizeof(T)));
    if (!p) return false;
    data = p;
    capacity = uint32_t(cap);
    return true;
  }
};

// Zeroing all 32 bytes first guarantees the closing NUL and makes equal names equal byte for byte,
// which the memcmp in name_taken depends on.
void store_name(char out[32], const char *name) {
  memset(out, 0, 32);
  strncpy(out, name, 31);
}

// Whether a display list or pose already holds this name as it would be
// stored: names that differ only past the stored 31 characters would put
// two entries of one name into the blob.
template <typename T>
bool name_taken(const Grow<T> &entries, const char *name) {
  char stored[32];
  store_name(stored, name);
  for (uint32_t i = 0; i < entries.count; i++)
    if (memcmp(entries.data[i].name, stored, sizeof stored) == 0) return true;
  return false;
}

}  // namespace

// Triangles, texels and rotations sit in shared arrays, and the entries that use them refer to
// them by index, so growth never leaves a stale reference. Once failed is set nothing here clears
// it, and finish then refuses to write a blob.
struct HostMeshBuilder {
  Grow<BTexture> textures;
  Grow<uint8_t[16]> materials;
  Grow<BTriangle> triangles;
  Grow<BDisplayList> display_lists;
  Grow<BLimb> limbs;
  Grow<BPose> poses;
  Grow<uint32_t> texels;
  Grow<float> rotations;
  int32_t current = -1;  // display list that takes triangles
  float model_scale = 1.0f;
  bool failed = false;
};

namespace {

// Appends n items; an allocation failure sets the failure flag.
template <typename T>
bool append(HostMeshBuilder *b, Grow<T> &g, const T *items, uint32_t n) {
  // The sum is taken in 64 bits so that a count near the 32-bit limit cannot wrap round to a small
  // need.
  if (!g.reserve(uint64_t(g.count) + n)) {
    b->failed = true;
    return false;
  }
  memcpy(g.data + g.count, items, size_t(n) * sizeof(T));
  g.count += n;
  return true;
}

// Writing byte by byte gives little-endian output whatever the host's byte order: 0x11223344
// becomes 44 33 22 11.
void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
void putf(uint8_t *p, float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  put32(p, v);
}

// The output: starts at 4,096 bytes and doubles.
struct Out {
  uint8_t *data = nullptr;
  size_t size = 0, capacity = 0;
  bool failed = false;
  // Reserves n bytes at the end and returns where to write them. The pointer holds only until the
  // next take, which may move the buffer. After one failure every later take returns null and the
  // writers skip their bytes, so finish needs to test failed only once, at the end.
  uint8_t *take(size_t n) {
    if (failed) return nullptr;
    if (size + n > capacity) {
      size_t cap = capacity ? capacity : 4096;
      while (cap < size + n) cap *= 2;
      uint8_t *p = static_cast<uint8_t *>(realloc(data, cap));
      // A failed realloc leaves the old buffer allocated and still held in data, so finish can
      // free it.
      if (!p) {
        failed = true;
        return nullptr;
      }
      data = p;
      capacity = cap;
    }
    uint8_t *at = data + size;
    size += n;
    return at;
  }
  void u32(uint32_t v) {
    if (uint8_t *p = take(4)) put32(p, v);
  }
  void f32(float v) {
    if (uint8_t *p = take(4)) putf(p, v);
  }
  void bytes(const void *src, size_t n) {
    if (uint8_t *p = take(n)) memcpy(p, src, n);
  }
};

// Writes 12 bytes of position, 8 of uv and an 8-byte tail, 28 in all. The floats go through f32
// for byte order, while the tail is single bytes and needs no conversion.
void write_vertex(Out &o, const HostMeshBlobVertex &v) {
  for (float f : v.pos) o.f32(f);
  o.f32(v.uv[0]);
  o.f32(v.uv[1]);
  uint8_t tail[8] = {uint8_t(v.normal[0]), uint8_t(v.normal[1]), uint8_t(v.normal[2]), v.unused,
                     v.color[0], v.color[1], v.color[2], v.color[3]};
  o.bytes(tail, 8);
}

}  // namespace

HostMeshBuilder *host_mesh_builder_create() { return new (std::nothrow) HostMeshBuilder; }

void host_mesh_builder_destroy(HostMeshBuilder *b) {
  if (!b) return;
  free(b->textures.data);
  free(b->materials.data);
  free(b->triangles.data);
  free(b->display_lists.data);
  free(b->limbs.data);
  free(b->poses.data);
  free(b->texels.data);
  free(b->rotations.data);
  delete b;
}

uint32_t host_mesh_builder_add_texture(HostMeshBuilder *b, int width, int height, uint8_t wrap_s, uint8_t wrap_t,
                                       uint8_t shift_s, uint8_t shift_t, const uint32_t *texels) {
  if (!b || !texels || width < 1 || width > 1024 || height < 1 || height > 1024) return kHostMeshNoIndex;
  const uint8_t modes[4] = {wrap_s, wrap_t, shift_s, shift_t};
  const uint32_t n = uint32_t(width) * uint32_t(height);
  for (uint32_t i = 0; i < b->textures.count; i++) {
    const BTexture &t = b->textures.data[i];
    // The size is compared before the texels, so memcmp reads exactly n words on both sides. The
    // modes must match too: the same image with another wrap or shift becomes a separate texture
    // with its own copy of the texels.
    if (t.width == width && t.height == height && memcmp(t.modes, modes, 4) == 0 &&
        memcmp(b->texels.data + t.first, texels, size_t(n) * 4) == 0)
      return i;
  }
  // first is taken before the texels are appended, so it points at where they are about to land.
  BTexture t = {uint16_t(width), uint16_t(height), {wrap_s, wrap_t, shift_s, shift_t}, b->texels.count};
  if (!append(b, b->texels, texels, n)) return kHostMeshNoIndex;
  if (!append(b, b->textures, &t, 1)) return kHostMeshNoIndex;
  return b->textures.count - 1;
}

uint32_t host_mesh_builder_add_material(HostMeshBuilder *b, uint32_t flags, int32_t texture, const uint32_t *color_a,
                                        const uint32_t *color_b) {
  if (!b) return kHostMeshNoIndex;
  if (flags & kHostMeshMatTextured) {
    if (texture < 0 || uint32_t(texture) >= b->textures.count) return kHostMeshNoIndex;
  } else {
    // An untextured material drops whatever index was passed, so two that differ only in that
    // index fold into one entry.
    texture = -1;
  }
  const uint32_t white = 0xFFFFFFFFu;
  // The entry is built in its final blob form, so one memcmp finds duplicates and finish can copy
  // it out unchanged.
  uint8_t entry[16];
  put32(entry, flags);
  put32(entry + 4, uint32_t(texture));
  memcpy(entry + 8, color_a ? color_a : &white, 4);  // bytes in memory order: red, green, blue, alpha
  memcpy(entry + 12, color_b ? color_b : &white, 4);
  for (uint32_t i = 0; i < b->materials.count; i++)
    if (memcmp(b->materials.data[i], entry, 16) == 0) return i;
  if (!b->materials.reserve(uint64_t(b->materials.count) + 1)) {
    b->failed = true;
    return kHostMeshNoIndex;
  }
  memcpy(b->materials.data[b->materials.count], entry, 16);
  return b->materials.count++;
}

uint32_t host_mesh_builder_begin_display_list(HostMeshBuilder *b, const char *name) {
  if (!b || !name || !*name || name_taken(b->display_lists, name)) return kHostMeshNoIndex;
  BDisplayList d;
  store_name(d.name, name);
  // Triangles are only ever added to the list begun last, so each list is one consecutive run
  // starting at the current triangle count. Beginning a new list closes the previous one for good.
  d.first = b->triangles.count;
  d.count = 0;
  if (!append(b, b->display_lists, &d, 1)) return kHostMeshNoIndex;
  b->current = int32_t(b->display_lists.count - 1);
  return uint32_t(b->current);
}

int host_mesh_builder_add_triangle(HostMeshBuilder *b, uint32_t material, const HostMeshBlobVertex vertices[3]) {
  if (!b || !vertices || b->current < 0 || material >= b->materials.count) return 0;
  BTriangle t;
  t.material = material;
  memcpy(t.v, vertices, sizeof t.v);
  if (!append(b, b->triangles, &t, 1)) return 0;
  // Raised only once the triangle is stored, so the count never covers a missing one.
  b->display_lists.data[b->current].count++;
  return 1;
}

uint32_t host_mesh_builder_add_limb(HostMeshBuilder *b, int32_t parent, int32_t display_list,
                                    const float translation[3], const float rotation[3]) {
  // The list must already have been begun, or be -1 for none. The 64-bit cast keeps the comparison
  // signed; against a plain uint32_t, -1 would turn into the largest value and be rejected.
  if (!b || !translation || !rotation || display_list < -1 || display_list >= int64_t(b->display_lists.count))
    return kHostMeshNoIndex;
  BLimb l;
  // A parent may be added after its child, so its index cannot be judged until all limbs are
  // known.
  l.parent = parent;  // checked by finish
  l.display_list = display_list;
  memcpy(l.translation, translation, sizeof l.translation);
  memcpy(l.rotation, rotation, sizeof l.rotation);
  if (!append(b, b->limbs, &l, 1)) return kHostMeshNoIndex;
  return b->limbs.count - 1;
}

uint32_t host_mesh_builder_add_pose(HostMeshBuilder *b, const char *name, const float vector[3],
                                    const float *rotations, uint32_t n) {
  if (!b || !name || !vector || !rotations || n == 0 || name_taken(b->poses, name)) return kHostMeshNoIndex;
  // Keeps n * 3 within 32 bits for the append below; the largest n that passes is 1,431,655,765.
  if (uint64_t(n) * 3 > 0xFFFFFFFFu) return kHostMeshNoIndex;
  BPose p;
  store_name(p.name, name);
  memcpy(p.vector, vector, sizeof p.vector);
  p.first = b->rotations.count;
  p.n = n;
  if (!append(b, b->rotations, rotations, n * 3)) return kHostMeshNoIndex;
  if (!append(b, b->poses, &p, 1)) return kHostMeshNoIndex;
  return b->poses.count - 1;
}

void host_mesh_builder_set_model_scale(HostMeshBuilder *b, float scale) {
  // Zero, negative and NaN scales fail the comparison and leave the earlier scale in place.
  if (b && scale > 0.0f) b->model_scale = scale;
}

uint32_t host_mesh_builder_texture_count(const HostMeshBuilder *b) { return b ? b->textures.count : 0; }
uint32_t host_mesh_builder_material_count(const HostMeshBuilder *b) { return b ? b->materials.count : 0; }
uint32_t host_mesh_builder_triangle_count(const HostMeshBuilder *b) { return b ? b->triangles.count : 0; }
uint32_t host_mesh_builder_display_list_count(const HostMeshBuilder *b) { return b ? b->display_lists.count : 0; }
uint32_t host_mesh_builder_limb_count(const HostMeshBuilder *b) { return b ? b->limbs.count : 0; }

int host_mesh_builder_finish(const HostMeshBuilder *b, uint8_t **blob, size_t *size, const char **message) {
  // On each failure *blob and *size are left untouched; only *message changes.
  auto fail = [message](const char *text) {
    if (message) *message = text;
    return 0;
  };
  if (message) *message = nullptr;
  if (!blob || !size || !b) return fail("builder: bad arguments");
  if (b->failed) return fail("builder: out of memory during construction");
  // Textures and poses may be absent; the other four kinds need at least one entry.
  if (!b->triangles.count || !b->display_lists.count || !b->limbs.count || !b->materials.count)
    return fail("builder: empty mesh");
  const uint32_t nl = b->limbs.count;
  for (uint32_t i = 0; i < nl; i++) {
    int32_t p = b->limbs.data[i].parent;
    if (p < -1 || p >= int64_t(nl) || p == int64_t(i)) return fail("builder: limb parent out of range");
  }
  for (uint32_t i = 0; i < b->poses.count; i++)
    if (b->poses.data[i].n != nl) return fail("builder: pose limb count mismatch");

  // Sections back to back from the header, in header order (32-bit sums).
  const uint32_t tex_off = 84;
  const uint32_t mat_off = tex_off + 12 * b->textures.count;
  const uint32_t tri_off = mat_off + 16 * b->materials.count;
  const uint32_t dl_off = tri_off + 88 * b->triangles.count;
  const uint32_t limb_off = dl_off + 40 * b->display_lists.count;
  const uint32_t pose_off = limb_off + 32 * nl;
  const uint32_t texel_off = pose_off + 48 * b->poses.count;
  const uint32_t texel_size = 4 * b->texels.count;
  const uint32_t rot_off = texel_off + texel_size;
  const uint32_t rot_size = 4 * b->rotations.count;
  const uint32_t total = rot_off + rot_size;

  Out o;
  o.bytes("N64MESHB", 8);
  o.u32(1);
  const uint32_t counts[6] = {b->textures.count, b->materials.count, b->triangles.count,
                              b->display_lists.count, nl, b->poses.count};
  for (uint32_t c : counts) o.u32(c);
  o.f32(b->model_scale);
  // Texels and rotations also store their byte sizes, as their lengths do not follow from the
  // header's counts alone.
  const uint32_t offsets[11] = {tex_off, mat_off, tri_off, dl_off, limb_off, pose_off,
                                texel_off, texel_size, rot_off, rot_size, total};
  for (uint32_t v : offsets) o.u32(v);
  for (uint32_t i = 0; i < b->textures.count; i++) {
    const BTexture &t = b->textures.data[i];
    uint8_t e[8] = {uint8_t(t.width), uint8_t(t.width >> 8), uint8_t(t.height), uint8_t(t.height >> 8),
                    t.modes[0], t.modes[1], t.modes[2], t.modes[3]};
    o.bytes(e, 8);
    o.u32(t.first);
  }
  for (uint32_t i = 0; i < b->materials.count; i++) o.bytes(b->materials.data[i], 16);
  for (uint32_t i = 0; i < b->triangles.count; i++) {
    o.u32(b->triangles.data[i].material);
    for (const HostMeshBlobVertex &v : b->triangles.data[i].v) write_vertex(o, v);
  }
  for (uint32_t i = 0; i < b->display_lists.count; i++) {
    const BDisplayList &d = b->display_lists.data[i];
    o.bytes(d.name, 32);
    o.u32(d.first);
    o.u32(d.count);
  }
  for (uint32_t i = 0; i < nl; i++) {
    const BLimb &l = b->limbs.data[i];
    o.u32(uint32_t(l.parent));
    o.u32(uint32_t(l.display_list));
    for (float f : l.translation) o.f32(f);
    for (float f : l.rotation) o.f32(f);
  }
  for (uint32_t i = 0; i < b->poses.count; i++) {
    const BPose &p = b->poses.data[i];
    o.bytes(p.name, 32);
    for (float f : p.vector) o.f32(f);
    o.u32(p.first);
  }
  for (uint32_t i = 0; i < b->texels.count; i++) o.u32(b->texels.data[i]);
  for (uint32_t i = 0; i < b->rotations.count; i++) o.f32(b->rotations.data[i]);
  if (o.failed) {
    free(o.data);
    return fail("builder: out of memory");
  }
  // Compares the bytes really written with the computed layout. It catches an entry size that
  // disagrees with its loop and, where size_t is wider than 32 bits, offsets that wrapped.
  if (o.size != total) {
    free(o.data);
    return fail("builder: size");
  }
  *blob = o.data;
  *size = o.size;
  return 1;
}
