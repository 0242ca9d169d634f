// GPU high-resolution Mode 7.
//
// Map: GL state save and restore / programs / creation and destruction /
// the per-frame steps (row transforms, caches, planes, coordinate plane,
// draw) / DrawLayers and its resolve / Render with its target / statistics.
#include "host/hd_gpu.h"
#include "host/hd_admit.h"
#include "host/hd_gpu_local.h"
#include "host/hd_gpu_programs.h"
#include "host/host_gl_local.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ppu/hd_jobs.h"

namespace {

// ---------------------------------------------------------------------------
// GL state
// ---------------------------------------------------------------------------

constexpr GLenum kSavedCaps[5] = {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB};

// What every entry changes of the caller's state; restored on the way out.
struct SavedGl {
  GLint program, vao, active;
  // A texture unit holds a separate binding for each target, and the planes use both 2D and array
  // textures, so both are kept for every unit touched here.
  GLint tex2d[kSnesHdGpuPlanes], tex_array[kSnesHdGpuPlanes];
  GLint viewport[4], scissor[4];
  GLboolean mask[4];
  GLint align, row_length, unpack_buffer, draw_fb;
  GLboolean caps[5];
};

void save_gl(SavedGl *s) {
  gl::GetIntegerv(GL_CURRENT_PROGRAM, &s->program);
  gl::GetIntegerv(GL_VERTEX_ARRAY_BINDING, &s->vao);
  // Read before the loop below, which moves the active unit; the texture binding queries answer
  // for whichever unit is active at the time.
  gl::GetIntegerv(GL_ACTIVE_TEXTURE, &s->active);
  for (int u = 0; u < kSnesHdGpuPlanes; u++) {
    gl::ActiveTexture(GL_TEXTURE0 + u);
    gl::GetIntegerv(GL_TEXTURE_BINDING_2D, &s->tex2d[u]);
    gl::GetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &s->tex_array[u]);
  }
  gl::GetIntegerv(GL_VIEWPORT, s->viewport);
  gl::GetIntegerv(GL_SCISSOR_BOX, s->scissor);
  gl::GetBooleanv(GL_COLOR_WRITEMASK, s->mask);
  gl::GetIntegerv(GL_UNPACK_ALIGNMENT, &s->align);
  gl::GetIntegerv(GL_UNPACK_ROW_LENGTH, &s->row_length);
  gl::GetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s->unpack_buffer);
  gl::GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s->draw_fb);
  // The switches are read before they are turned off just below. Left on, a caller's scissor or
  // blending would cut or mix the full-target draws, and sRGB conversion would change the colours
  // written.
  for (int i = 0; i < 5; i++) s->caps[i] = gl::IsEnabled(kSavedCaps[i]);
  // Our own drawing and uploads run on a known state.
  for (GLenum cap : kSavedCaps) gl::Disable(cap);
  gl::ColorMask(1, 1, 1, 1);
  // With a buffer bound here, GL would take the upload pointers as offsets into it, and a null
  // pointer would no longer mean "reserve storage only". Alignment 1 and row length 0 then
  // describe tightly packed rows, which the one-byte tilemap texels need at odd widths.
  gl::BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl::PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void restore_gl(const SavedGl &s) {
  gl::UseProgram(GLuint(s.program));
  gl::BindVertexArray(GLuint(s.vao));
  for (int u = 0; u < kSnesHdGpuPlanes; u++) {
    gl::ActiveTexture(GL_TEXTURE0 + u);
    gl::BindTexture(GL_TEXTURE_2D, GLuint(s.tex2d[u]));
    gl::BindTexture(GL_TEXTURE_2D_ARRAY, GLuint(s.tex_array[u]));
  }
  // Comes after the loop, which leaves the last plane unit active.
  gl::ActiveTexture(GLenum(s.active));
  gl::Viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  gl::Scissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
  gl::ColorMask(s.mask[0], s.mask[1], s.mask[2], s.mask[3]);
  gl::PixelStorei(GL_UNPACK_ALIGNMENT, s.align);
  gl::PixelStorei(GL_UNPACK_ROW_LENGTH, s.row_length);
  gl::BindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(s.unpack_buffer));
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(s.draw_fb));
  for (int i = 0; i < 5; i++) (s.caps[i] ? gl::Enable : gl::Disable)(kSavedCaps[i]);
}

// Saves on construction, restores on every way out of an entry.
struct GlStateScope {
  // SnesHdGpuDrawLayers also reads the saved draw framebuffer, to find where the resolved picture
  // goes. Scopes nest: SnesHdGpuRender binds its own target inside one scope, the inner scope in
  // SnesHdGpuDrawLayers puts that target back, and the outer one returns the caller's.
  SavedGl saved;
  GlStateScope() { save_gl(&saved); }
  ~GlStateScope() { restore_gl(saved); }
  // A copy would restore the state a second time when it is destroyed, possibly over changes made
  // in between.
  GlStateScope(const GlStateScope &) = delete;
  GlStateScope &operator=(const GlStateScope &) = delete;
};

// ---------------------------------------------------------------------------
// Programs
// ---------------------------------------------------------------------------

GLuint compile_stage(GLenum type, const char *prefix, const char *source) {
  GLuint shader = gl::CreateShader(type);
  const char *parts[2] = {prefix, source};
  // GL joins the two strings into one text, the prefix first; the null length array means both end
  // at their NUL. Without a prefix only the second element is passed.
  gl::ShaderSource(shader, prefix ? 2 : 1, prefix ? parts : parts + 1, nullptr);
  gl::CompileShader(shader);
  GLint ok = 0;
  gl::GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = "";
    gl::GetShaderInfoLog(shader, sizeof log, nullptr, log);
    fprintf(stderr, "SNES HD GPU shader: %s\n", log);
    gl::DeleteShader(shader);
    return 0;
  }
  return shader;
}

// One program of the shared vertex stage and a fragment stage; `kind`
// names it in the link message ("affine" or "register").
GLuint build_program(const char *prefix, const char *fragment, const char *kind) {
  GLuint vs = compile_stage(GL_VERTEX_SHADER, nullptr, kSnesHdVertexSource);
  if (!vs) return 0;
  GLuint fs = compile_stage(GL_FRAGMENT_SHADER, prefix, fragment);
  if (!fs) {
    gl::DeleteShader(vs);
    return 0;
  }
  GLuint program = gl::CreateProgram();
  gl::AttachShader(program, vs);
  gl::AttachShader(program, fs);
  gl::LinkProgram(program);
  // A shader attached to a program is only marked here and goes away with the program, so neither
  // the success path nor the link failure below has to track the stages.
  gl::DeleteShader(vs);
  gl::DeleteShader(fs);
  GLint ok = 0;
  gl::GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = "";
    gl::GetProgramInfoLog(program, sizeof log, nullptr, log);
    fprintf(stderr, "SNES HD GPU %s program link: %s\n", kind, log);
    gl::DeleteProgram(program);
    return 0;
  }
  return program;
}

// Sets the uniform on the program in use, so `program` must be current before the call. A name the
// program lacks gives location -1, which GL ignores without an error.
void set_int(GLuint program, const char *name, int value) { gl::Uniform1i(gl::GetUniformLocation(program, name), value); }

bool fp64_allowed() {
  const char *e = getenv("DIDEDIRORO_HD_NO_FP64");
  // Doubles stay allowed when the variable is unset, empty or begins with '0'; any other first
  // character, as in "1", makes SnesHdGpuCreate build the single-precision program.
  return !e || !*e || e[0] == '0';
}

// ---------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------

void nearest_clamped(GLenum target) {
  // Integer textures cannot be sampled with linear filtering, and the default minifying filter
  // expects mipmaps, while only level 0 is defined. With either, the texture would be incomplete.
  gl::TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl::TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl::TexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl::TexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

struct PlaneFormat {
  GLint internal;
  GLenum format, type;
};
// Indexed by texture unit, in the same order as the names in bind_planes; the two tables must
// change together. The affine plane is an unsigned integer format because it carries the raw bits
// of floats or doubles. The picture and tilemap arrays get their storage in SnesHdGpuCreate
// instead of through upload_plane.
constexpr PlaneFormat kPlaneFormats[kSnesHdGpuPlanes] = {
    {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT},      {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT},
    {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT},    {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT},
    {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT},    {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE},
    {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT},  {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT},
    {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT},
};

// Uploads a whole 2D plane, redefining it when its size changed.
void upload_plane(SnesHdGpu *gpu, int unit, uint32_t w, uint32_t h, const void *data) {
  const PlaneFormat &f = kPlaneFormats[unit];
  gl::ActiveTexture(GL_TEXTURE0 + unit);
  gl::BindTexture(GL_TEXTURE_2D, gpu->planes[unit]);
  // The recorded size starts at 0, so the first upload defines the texture. Null data is good only
  // on this branch, where it reserves storage; the other branch would read from the pointer, so a
  // caller passing null must check the size first.
  if (gpu->plane_width[unit] != w || gpu->plane_height[unit] != h) {
    gl::TexImage2D(GL_TEXTURE_2D, 0, f.internal, GLsizei(w), GLsizei(h), 0, f.format, f.type, data);
    gpu->plane_width[unit] = w;
    gpu->plane_height[unit] = h;
  } else {
    gl::TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), f.format, f.type, data);
  }
}

// An 8-bit RGBA colour target of w x h (nearest, clamped) with its
// framebuffer, both created on first use.
void define_colour_target(GLuint *texture, GLuint *fb, uint32_t w, uint32_t h) {
  // Later calls keep both names and give the texture new storage. The framebuffer is left bound
  // for drawing and the texture on unit 0; completeness is for the caller to test.
  if (!*texture) gl::GenTextures(1, texture);
  if (!*fb) gl::GenFramebuffers(1, fb);
  gl::ActiveTexture(GL_TEXTURE0);
  gl::BindTexture(GL_TEXTURE_2D, *texture);
  gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  nearest_clamped(GL_TEXTURE_2D);
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, *fb);
  gl::FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0);
}

// ---------------------------------------------------------------------------
// Timing
// ---------------------------------------------------------------------------

void stamp_query(SnesHdGpu *gpu, int set, int which) {
  // Twelve queries form four sets of three: 0 before the uploads, 1 after them, 2 after the
  // drawing. Set 2 therefore uses queries 6, 7 and 8.
  if (gpu->timing) gpu->query_counter(gpu->queries[set * 3 + which], GL_TIMESTAMP);
}

// Reads the pending set when its last timestamp is in (or `wait`).
void take_times(SnesHdGpu *gpu, bool wait) {
  if (!gpu->timing || !gpu->pending) return;
  // `pending` holds the set number plus one, so that 0 can mean nothing is waiting. Only one set
  // is remembered: a newer frame takes the place of one that was never read.
  int set = gpu->pending - 1;
  GLint available = 0;
  // The three timestamps are issued in order, so once the last is in, the earlier two are as well.
  // With `wait`, the reads below block until the results arrive.
  gl::GetQueryObjectiv(gpu->queries[set * 3 + 2], GL_QUERY_RESULT_AVAILABLE, &available);
  if (!available && !wait) return;
  uint64_t t[3] = {};
  for (int i = 0; i < 3; i++) gpu->query_result64(gpu->queries[set * 3 + i], GL_QUERY_RESULT, &t[i]);
  gpu->stats.upload_ns = int64_t(t[1] - t[0]);
  gpu->stats.draw_ns = int64_t(t[2] - t[1]);
  gpu->stats.measured_frame = gpu->set_stamp[set];
  gpu->pending = 0;
}

// ---------------------------------------------------------------------------
// Per-frame steps
// ---------------------------------------------------------------------------

// The raster position sampled by output position f (one axis): each block
// of s output pixels lands on the centre of one visible sample of the
// requested raster R, spread over its s sub-positions.
uint64_t sample_position(uint64_t f, uint64_t s, uint64_t requested, uint64_t output) {
  // The division by twice the output size picks the block's centre. With raster 896, output 448
  // and s = 1, position 10 gives 21 x 896 / 896 = 21. With raster 8, output 4 and s = 2, position
  // 3 lies in block 1: 3 x 4 / 4 = 3, times 2 plus sub-position 1 gives 7. When raster and output
  // are equal, each position maps to itself.
  return (((f / s) * 2 + 1) * (requested / s)) / ((output / s) * 2) * s + f % s;
}

double canonical(double v) {
  double n = std::floor(v + 0.5);
  // The tolerance grows with the value but is never below about 1.9e-9. Rounding error can leave
  // 127.9999999995 where 128 is meant; a floor would then choose texel 127, so such values are
  // moved onto the integer first.
  double tol = std::fmax(1048576.0, std::fabs(v)) * 1.7763568394002505e-15;
  return std::fabs(v - n) <= tol ? n : v;
}

// One such line is enough to make draw_samples use the affine program for the whole frame.
bool is_affine_kind(uint8_t kind) { return kind == kSnesHdLineFloat || kind == kSnesHdLineMode7; }

void free_planes(SnesHdGpu *gpu) {
  free(gpu->native);
  free(gpu->overlay);
  free(gpu->objects);
  free(gpu->palettes);
  free(gpu->metadata);
  gpu->native = gpu->overlay = nullptr;
  gpu->objects = gpu->palettes = nullptr;
  gpu->metadata = nullptr;
  // A size of 0 goes with the null pointers, so the next ensure_planes allocates afresh. Because
  // freeing null does nothing, this also clears up after a partly failed allocation.
  gpu->width = gpu->lines = 0;
}

// All or nothing: a failed allocation leaves no planes.
bool ensure_planes(SnesHdGpu *gpu, uint32_t w, uint32_t lines) {
  // Kept planes still hold the previous frame; that is harmless because fill_line rewrites each
  // row of every plane before the upload.
  if (gpu->native && gpu->width == w && gpu->lines == lines) return true;
  free_planes(gpu);
  size_t px = size_t(w) * lines;
  gpu->native = static_cast<uint32_t *>(calloc(px, 4));
  gpu->overlay = static_cast<uint32_t *>(calloc(px, 4));
  // Four 16-bit values per pixel, filled in fill_line with object code, object colour, pixel flags
  // and native mask.
  gpu->objects = static_cast<uint16_t *>(calloc(px * 4, 2));
  gpu->palettes = static_cast<uint16_t *>(calloc(size_t(lines) * 256, 2));
  gpu->metadata = static_cast<int32_t *>(calloc(size_t(lines) * kSnesHdGpuMetaValues, 4));
  if (!gpu->native || !gpu->overlay || !gpu->objects || !gpu->palettes || !gpu->metadata) {
    free_planes(gpu);
    return false;
  }
  gpu->width = w;
  gpu->lines = lines;
  return true;
}

bool ensure_rows(SnesHdGpu *gpu, uint32_t rows) {
  if (gpu->row_double && gpu->rows == rows) return true;
  free(gpu->row_double);
  free(gpu->row_float);
  gpu->row_double = static_cast<double *>(calloc(size_t(rows) * 4, sizeof(double)));
  // Eight floats take the same 32 bytes per row as four doubles, so both arrays fit the same
  // two-texel affine plane. Only the first four floats are written; the rest stay zero.
  gpu->row_float = static_cast<float *>(calloc(size_t(rows) * 8, sizeof(float)));
  if (!gpu->row_double || !gpu->row_float) {
    free(gpu->row_double);
    free(gpu->row_float);
    gpu->row_double = nullptr;
    gpu->row_float = nullptr;
    gpu->rows = 0;
    return false;
  }
  gpu->rows = rows;
  return true;
}

// Cache layers of the frame's pictures: by key, confirmed byte for byte;
// the rest take the layers this frame does not use.  Uploads only what
// differs from a layer's copy.
bool update_pictures(SnesHdGpu *gpu, const SnesHdView &view, int *layer_of, uint64_t *bytes) {
  // A picture found resident in the first pass needs no upload; only those
  // given a layer in the second are compared and sent.
  bool fresh[kSnesHdMaxPictures];
  // All resident pictures are stamped before any layer is handed out. In a single pass, a new
  // picture could take the layer of one that comes later in the same frame.
  for (uint32_t i = 0; i < view.pictureCount; i++) {
    layer_of[i] = -1;
    fresh[i] = false;
    const SnesHdPicture *pic = view.pictures[i];
    for (int l = 0; l < gpu->layers; l++) {
      SnesHdGpuPictureEntry &e = gpu->pictures[l];
      // The hash rules out most layers cheaply and the byte comparison settles collisions. An
      // entry without a copy never matches, so a reset cache uploads everything again.
      if (e.copy && e.key == pic->hash && memcmp(e.copy, pic->vram, kSnesHdGpuPictureBytes) == 0) {
        e.stamp = gpu->stamp;
        layer_of[i] = l;
        break;
      }
    }
  }
  // `next` only moves forward, because a layer passed once is in use for this frame. The layer
  // taken is the first one without the current stamp, not the one unused for longest.
  int next = 0;
  for (uint32_t i = 0; i < view.pictureCount; i++) {
    if (layer_of[i] >= 0) continue;
    while (next < gpu->layers && gpu->pictures[next].stamp == gpu->stamp) next++;
    // Each picture takes at most one layer and draw_samples refuses frames with more pictures than
    // layers, so this is a guard and not a normal outcome.
    if (next == gpu->layers) return false;
    gpu->pictures[next].stamp = gpu->stamp;
    layer_of[i] = next;
    fresh[i] = true;
  }
  gl::ActiveTexture(GL_TEXTURE0 + kSnesHdUnitPicture);
  gl::BindTexture(GL_TEXTURE_2D_ARRAY, gpu->planes[kSnesHdUnitPicture]);
  for (uint32_t i = 0; i < view.pictureCount; i++) {
    if (!fresh[i]) continue;
    SnesHdGpuPictureEntry &e = gpu->pictures[layer_of[i]];
    const SnesHdPicture *pic = view.pictures[i];
    if (!e.copy) e.copy = static_cast<uint16_t *>(malloc(kSnesHdGpuPictureBytes));
    if (!e.copy) return false;
    // The copy and its key change together with the layer; later frames compare against the copy
    // to decide whether the texture is still right.
    memcpy(e.copy, pic->vram, kSnesHdGpuPictureBytes);
    e.key = pic->hash;
    // The 16-bit words fill the layer row by row, 256 to a row, so word 1000 lands in column 232
    // of row 3.
    gl::TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer_of[i], 256, 128, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                      e.copy);
    *bytes += kSnesHdGpuPictureBytes;
  }
  return true;
}

bool same_tilemap(const SnesHdGpuTilemapCopy *c, const SnesHdTilemap *t) {
  // The sizes must agree before the bytes are compared, since the length of the comparison comes
  // from one of the two maps and equal bytes in another shape are a different map.
  return c->key == t->hash && c->width == t->width && c->height == t->height &&
         memcmp(c->tiles, t->tiles, size_t(t->width) * t->height) == 0;
}

bool update_tilemaps(SnesHdGpu *gpu, const SnesHdView &view, int *entry_of, uint64_t *bytes) {
  uint32_t count = view.tilemapCount;
  // One entry per map is enough once this holds, so the search below cannot run out.
  if (count > kSnesHdGpuTilemapEntries) return false;
  bool fresh[kSnesHdMaxTilemaps];  // as for the pictures
  for (uint32_t i = 0; i < count; i++) {
    entry_of[i] = -1;
    fresh[i] = false;
    for (int k = 0; k < kSnesHdGpuTilemapEntries; k++) {
      SnesHdGpuTilemapEntry &e = gpu->tilemaps[k];
      if (e.copy && same_tilemap(e.copy, view.tilemaps[i])) {
        e.stamp = gpu->stamp;
        entry_of[i] = k;
        break;
      }
    }
  }
  int next = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (entry_of[i] >= 0) continue;
    while (next < kSnesHdGpuTilemapEntries && gpu->tilemaps[next].stamp == gpu->stamp) next++;
    if (next == kSnesHdGpuTilemapEntries) return false;
    gpu->tilemaps[next].stamp = gpu->stamp;
    entry_of[i] = next;
    fresh[i] = true;
  }
  gl::ActiveTexture(GL_TEXTURE0 + kSnesHdUnitTilemaps);
  gl::BindTexture(GL_TEXTURE_2D_ARRAY, gpu->planes[kSnesHdUnitTilemaps]);
  for (uint32_t i = 0; i < count; i++) {
    if (!fresh[i]) continue;
    SnesHdGpuTilemapEntry &e = gpu->tilemaps[entry_of[i]];
    const SnesHdTilemap *t = view.tilemaps[i];
    if (!e.copy) e.copy = static_cast<SnesHdGpuTilemapCopy *>(malloc(sizeof(SnesHdGpuTilemapCopy)));
    if (!e.copy) return false;
    size_t n = size_t(t->width) * t->height;
    e.copy->key = t->hash;
    e.copy->width = t->width;
    e.copy->height = t->height;
    memcpy(e.copy->tiles, t->tiles, n);
    // Only the corner the map covers is replaced; the rest of the layer keeps what an earlier map
    // left. The map's size travels with each line in the metadata for that reason.
    gl::TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, entry_of[i], GLsizei(t->width), GLsizei(t->height), 1,
                      GL_RED_INTEGER, GL_UNSIGNED_BYTE, e.copy->tiles);
    *bytes += n;
  }
  return true;
}

// Whether line `l` may take its texel coordinates from the coordinate
// plane: its step terms stay small enough for the plane's 16-bit fractions
// and 32-bit interpolation.
bool plane_usable(const SnesHdGpu *gpu, const SnesHdLine &l, int scale) {
  // `scale` is the overall scale with the sampling included, so a requested 32 with 4 samples per
  // axis counts as 128 and turns the plane off. The answer goes into the line's metadata; a step
  // term that is not a number fails the comparisons below and also gives false.
  if (!gpu->affine_program || !is_affine_kind(l.kind) || scale > 64) return false;
  if (l.kind == kSnesHdLineMode7) return true;
  return std::fabs(l.affineFloat[2]) + std::fabs(l.affineFloat[6]) < 65536.0 &&
         std::fabs(l.affineFloat[3]) + std::fabs(l.affineFloat[7]) < 65536.0;
}

void fill_line(SnesHdGpu *gpu, const SnesHdLine &l, uint32_t y, int layer, int tilemap_entry, int scale,
               const uint32_t *native, const uint32_t *overlay) {
  uint32_t w = gpu->width;
  // A caller's row replaces the frame's own pixels, and a null row falls back to them. Either way
  // a full native width is copied, which is why draw_samples checks the pitch first.
  memcpy(gpu->native + size_t(y) * w, native ? native : l.nativePixels, size_t(w) * 4);
  memcpy(gpu->overlay + size_t(y) * w, overlay ? overlay : l.overlayPixels, size_t(w) * 4);
  memcpy(gpu->palettes + size_t(y) * 256, l.palette, 512);
  uint16_t *o = gpu->objects + size_t(y) * w * 4;
  for (uint32_t x = 0; x < w; x++) {
    o[x * 4 + 0] = l.objectCodes[x];
    o[x * 4 + 1] = l.objectColours[x];
    o[x * 4 + 2] = l.pixelFlags[x];
    o[x * 4 + 3] = l.nativeMask[x];
  }
  bool has_map = l.tilemapNumber != 0 && tilemap_entry >= 0;
  int32_t *m = gpu->metadata + size_t(y) * kSnesHdGpuMetaValues;
  // The 24 values are uploaded as six texels of four integers, so the position of each is part of
  // the contract with the shaders. Value 16, the tilemap entry, is the first component of texel 4.
  // It is stored plus one so that 0 can mean no map.
  int32_t values[kSnesHdGpuMetaValues] = {
      l.kind,
      l.kind == kSnesHdLineNative ? 0 : layer,
      l.m7sel,
      l.brightness,
      l.affineFixed[0],
      l.affineFixed[1],
      l.affineFixed[2],
      l.affineFixed[3],
      l.affineFixed[4],
      l.affineFixed[5],
      l.originX,
      l.clipLeft,
      l.clipRight,
      l.fixedColour,
      l.cgwsel,
      l.cgadsub,
      has_map ? tilemap_entry + 1 : 0,
      has_map ? int32_t(gpu->tilemaps[tilemap_entry].copy->width) : 0,
      has_map ? int32_t(gpu->tilemaps[tilemap_entry].copy->height) : 0,
      plane_usable(gpu, l, scale) ? 1 : 0,
      l.tilemapOffsetX,
      l.tilemapOffsetY,
      l.colourFlags,
      0,
  };
  memcpy(m, values, sizeof values);
}

// Texel coordinates of every native column edge of every output row, in
// doubles on the CPU, for the single-precision program.
bool cpu_coordinate_plane(SnesHdGpu *gpu, const SnesHdView &view, uint32_t a, uint32_t H, uint32_t m) {
  // One column more than the pixels, because the plane holds edges: 256 pixels have 257.
  uint32_t cols = view.width + 1;
  size_t need = size_t(cols) * H * 16;
  // The buffer only grows. The old one is freed before allocating because each row is rewritten,
  // and after a failure the capacity is 0, so the next frame tries again.
  if (need > gpu->coordinate_capacity) {
    free(gpu->coordinates);
    gpu->coordinates = static_cast<int32_t *>(malloc(need));
    gpu->coordinate_capacity = gpu->coordinates ? need : 0;
    if (!gpu->coordinates) return false;
  }
  for (uint32_t i = 0; i < H; i++) {
    // Must be the same mapping that draw_samples used to fill row_double, or a row would combine
    // one line's origin with another line's transform.
    uint64_t g = sample_position(i, m, uint64_t(a) * view.lineCount, H);
    const SnesHdLine &l = view.lines[g / a];
    const double *t = gpu->row_double + size_t(i) * 4;
    int32_t *out = gpu->coordinates + size_t(i) * cols * 4;
    for (uint32_t c = 0; c < cols; c++) {
      double x = double(l.originX) + double(c);
      // The transform holds start x, start y, step x and step y in 1/256 texel. A start of 1000, a
      // step of 256 and x = 3 give 1768 / 256 = 6.90625, stored as texel 6 and fraction 59392.
      double tx = canonical((t[0] + x * t[2]) / 256.0);
      double ty = canonical((t[1] + x * t[3]) / 256.0);
      double wx = std::floor(tx), wy = std::floor(ty);
      out[c * 4 + 0] = int32_t(wx);
      out[c * 4 + 1] = int32_t(wy);
      // The fraction fills bits 0 to 15, and bit 16 marks an axis that does not move along the
      // row. Because canonical has already moved near-integers, the fraction stays below 65536 and
      // cannot spill into the flag. Floor also handles negatives: -0.25 becomes texel -1 with
      // fraction 49152.
      out[c * 4 + 2] = int32_t(std::floor((tx - wx) * 65536.0)) | (t[2] == 0 ? 65536 : 0);
      out[c * 4 + 3] = int32_t(std::floor((ty - wy) * 65536.0)) | (t[3] == 0 ? 65536 : 0);
    }
  }
  return true;
}

void bind_planes(const SnesHdGpu *gpu, GLuint program) {
  static const char *const kNames[kSnesHdGpuPlanes] = {
      "native_plane", "object_plane", "palette_plane", "metadata",        "picture",
      "tilemaps",     "affine_plane", "overlay_plane", "coordinate_plane"};
  for (int u = 0; u < kSnesHdGpuPlanes; u++) {
    gl::ActiveTexture(GL_TEXTURE0 + u);
    // These two planes are layered textures and must be bound to the array target; binding a
    // texture to another target than its first is a GL error.
    bool array = u == kSnesHdUnitPicture || u == kSnesHdUnitTilemaps;
    gl::BindTexture(array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, gpu->planes[u]);
    set_int(program, kNames[u], u);
  }
}

// One frame at overall scale a (requested scale x sampling m) into the
// bound draw framebuffer, W x H.
bool draw_samples(SnesHdGpu *gpu, const SnesHdFrame *frame, uint32_t a, uint32_t W, uint32_t H, uint32_t m,
                  const uint32_t *native, int native_pitch, const uint32_t *overlay, int overlay_pitch) {
  SnesHdView view;
  // `failed` is set after a GL error and stays set, even through SnesHdGpuReset, so every later
  // draw on this object returns false at once.
  if (gpu->failed || !frame || !SnesHdFrameView(frame, &view)) return false;
  // 256 is the largest overall scale, 64 requested times 4 samples per axis.
  if (a < 1 || a > 256 || W == 0 || H == 0 || W > uint32_t(gpu->max_texture) || H > uint32_t(gpu->max_texture))
    return false;
  if (view.pictureCount > uint32_t(gpu->layers)) return false;
  uint32_t w = view.width, lines = view.lineCount;
  // Pitches are in bytes and may exceed the row; a smaller one would make the rows overlap.
  if (native && native_pitch < int(w * 4)) return false;
  if (overlay && overlay_pitch < int(w * 4)) return false;
  bool affine = false;
  for (uint32_t y = 0; y < lines; y++) affine |= is_affine_kind(view.lines[y].kind);
  if (affine && !gpu->affine_program) return false;
  if (!ensure_planes(gpu, w, lines) || !ensure_rows(gpu, H)) return false;

  // Row transforms of each output row's sample row.
  for (uint32_t i = 0; i < H; i++) {
    uint64_t g = sample_position(i, m, uint64_t(a) * lines, H);
    double *t = gpu->row_double + size_t(i) * 4;
    if (!SnesHdFrameTransform(frame, int(g / a), double(g % a) / double(a), t)) t[0] = t[1] = t[2] = t[3] = 0;
    float *f = gpu->row_float + size_t(i) * 8;
    for (int k = 0; k < 4; k++) f[k] = float(t[k]);
  }

  take_times(gpu, false);
  // Must advance before the caches are updated, because an equal stamp means "used by this frame"
  // there. It also rotates the four query sets: stamp 5 uses set 1.
  gpu->stamp++;
  int set = int(gpu->stamp % 4);
  gpu->set_stamp[set] = gpu->stamp;

  uint64_t bytes = 0;
  stamp_query(gpu, set, 0);  // the uploads start with the pictures
  int layer_of[kSnesHdMaxPictures];
  int entry_of[kSnesHdMaxTilemaps];
  // Both updates come before fill_line, which needs the layer numbers and reads each map's size
  // from the cache entry.
  if (!update_pictures(gpu, view, layer_of, &bytes)) return false;
  if (!update_tilemaps(gpu, view, entry_of, &bytes)) return false;

  for (uint32_t y = 0; y < lines; y++) {
    const SnesHdLine &l = view.lines[y];
    int layer = l.kind != kSnesHdLineNative && l.pictureIndex < view.pictureCount ? layer_of[l.pictureIndex] : 0;
    // Tilemap numbers count from 1, so number 3 is entry_of[2]; 0 and numbers beyond the frame's
    // maps give -1, meaning no map.
    int entry = l.tilemapNumber >= 1 && l.tilemapNumber <= view.tilemapCount ? entry_of[l.tilemapNumber - 1] : -1;
    const uint32_t *nrow =
        native ? reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(native) + size_t(y) * native_pitch)
               : nullptr;
    const uint32_t *orow = overlay ? reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(overlay) +
                                                                         size_t(y) * overlay_pitch)
                                   : nullptr;
    fill_line(gpu, l, y, layer, entry, int(a), nrow, orow);
  }
  bool cpu_plane = affine && !gpu->fp64;
  if (cpu_plane && !cpu_coordinate_plane(gpu, view, a, H, m)) return false;

  upload_plane(gpu, kSnesHdUnitNative, w, lines, gpu->native);
  upload_plane(gpu, kSnesHdUnitObject, w, lines, gpu->objects);
  upload_plane(gpu, kSnesHdUnitPalette, 256, lines, gpu->palettes);
  upload_plane(gpu, kSnesHdUnitMetadata, 6, lines, gpu->metadata);
  // Doubles or floats are uploaded as plain bits into the same 2 x H texture; the program in use
  // decides how to read them.
  upload_plane(gpu, kSnesHdUnitAffine, 2, H, gpu->fp64 ? static_cast<const void *>(gpu->row_double) : gpu->row_float);
  upload_plane(gpu, kSnesHdUnitOverlay, w, lines, gpu->overlay);
  if (cpu_plane) upload_plane(gpu, kSnesHdUnitCoordinate, w + 1, H, gpu->coordinates);
  stamp_query(gpu, set, 1);
  // Per line, 608 is 512 bytes of palette and 96 of metadata. Per pixel, 16 is 4 native, 4 overlay
  // and 8 object bytes; each output row adds 32 for its transform.
  bytes += uint64_t(lines) * 608 + uint64_t(w) * lines * 16 + uint64_t(H) * 32;

  // Remembered because the coordinate pass below binds its own framebuffer, and the picture must
  // still go to the one the caller chose.
  GLint target_fb = 0;
  gl::GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target_fb);
  gl::BindVertexArray(gpu->vao);
  if (affine && gpu->fp64) {
    // Reserve the plane's storage first: a framebuffer needs it attached.
    if (gpu->plane_width[kSnesHdUnitCoordinate] != w + 1 || gpu->plane_height[kSnesHdUnitCoordinate] != H)
      upload_plane(gpu, kSnesHdUnitCoordinate, w + 1, H, nullptr);
    if (!gpu->coord_fb) gl::GenFramebuffers(1, &gpu->coord_fb);
    gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, gpu->coord_fb);
    gl::FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                             gpu->planes[kSnesHdUnitCoordinate], 0);
    gpu->coord_width = w + 1;
    gpu->coord_height = H;
    // Leaving here with the wrong framebuffer bound is fine for the caller, since the state scope
    // in SnesHdGpuDrawLayers puts it back.
    if (gl::CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
    GLuint p = gpu->coordinate_program;
    gl::UseProgram(p);
    gl::ActiveTexture(GL_TEXTURE0 + kSnesHdUnitMetadata);
    gl::BindTexture(GL_TEXTURE_2D, gpu->planes[kSnesHdUnitMetadata]);
    gl::ActiveTexture(GL_TEXTURE0 + kSnesHdUnitAffine);
    gl::BindTexture(GL_TEXTURE_2D, gpu->planes[kSnesHdUnitAffine]);
    set_int(p, "metadata", kSnesHdUnitMetadata);
    set_int(p, "affine_plane", kSnesHdUnitAffine);
    set_int(p, "requested_height", int(a * lines));
    set_int(p, "output_height", int(H));
    set_int(p, "scale", int(a));
    set_int(p, "sampling", int(m));
    // One fragment per column edge and output row, so this pass computes on the GPU what
    // cpu_coordinate_plane does for the single-precision program.
    gl::Viewport(0, 0, GLsizei(w + 1), GLsizei(H));
    gl::DrawArrays(GL_TRIANGLES, 0, 3);
    // The coordinate plane has to be detached from drawing before the main pass samples it;
    // reading a texture while rendering into it is undefined in GL.
    gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(target_fb));
  }

  GLuint p = affine ? gpu->affine_program : gpu->register_program;
  gl::UseProgram(p);
  bind_planes(gpu, p);
  gl::Uniform2i(gl::GetUniformLocation(p, "requested"), int(a * w), int(a * lines));
  gl::Uniform2i(gl::GetUniformLocation(p, "output_size"), int(W), int(H));
  set_int(p, "scale", int(a));
  set_int(p, "sampling", int(m));
  gl::Viewport(0, 0, GLsizei(W), GLsizei(H));
  gl::DrawArrays(GL_TRIANGLES, 0, 3);
  stamp_query(gpu, set, 2);
  if (gpu->inject_error) {
    gpu->inject_error = 0;
    // Raises a genuine GL error, so a test goes through the same failure path as a real one. The
    // request is cleared first and acts once.
    gl::Enable(GLenum(0x7FFF));  // no such capability: GL_INVALID_ENUM
  }

  // GL keeps errors until they are read, so this one check covers every call since the previous
  // glGetError. The loop below empties the remaining flags so that they are not blamed on later
  // work.
  GLenum error = gl::GetError();
  if (error != GL_NO_ERROR) {
    while (gl::GetError() != GL_NO_ERROR) {
    }
    gpu->failed = 1;
    fprintf(stderr, "SNES HD GPU error0x%x; native fallback\n", error);
    return false;
  }
  gpu->stats.frames_drawn++;
  gpu->stats.bytes_uploaded = bytes;
  // These are sizes at the overall scale; for a supersampled frame SnesHdGpuDrawLayers divides
  // them by the sampling afterwards.
  gpu->stats.raster_width = a * w;
  gpu->stats.raster_height = a * lines;
  gpu->stats.target_width = W;
  gpu->stats.target_height = H;
  gpu->stats.target_bytes = uint64_t(W) * H * 4;
  if (gpu->timing) gpu->pending = set + 1;
  return true;
}

uint32_t frame_sampling(const SnesHdFrame *frame) {
  SnesHdView view;
  // 0 is reserved for a frame that cannot be read, so a stored sampling of 0 is reported as 1.
  if (!frame || !SnesHdFrameView(frame, &view)) return 0;
  return view.sampling ? view.sampling : 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

SnesHdGpu *SnesHdGpuCreate() {
  if (!HostGlLoad()) return nullptr;
  GLint major = 0, minor = 0;
  gl::GetIntegerv(GL_MAJOR_VERSION, &major);
  gl::GetIntegerv(GL_MINOR_VERSION, &minor);
  int version = major * 10 + minor;
  if (version < 33) return nullptr;
  GLint max_texture = 0, max_layers = 0, units = 0;
  gl::GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
  gl::GetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &max_layers);
  gl::GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  // The tilemap layers allocated below are 1024 texels wide, and each plane needs a texture unit
  // of its own.
  if (max_texture < 1024 || max_layers < 16 || units < kSnesHdGpuPlanes) return nullptr;

  // The zeroed record matters: 0 stands for no GL name, no cached copy, no plane size and no
  // pending times, and SnesHdGpuDestroy depends on it when creation stops halfway.
  SnesHdGpu *gpu = static_cast<SnesHdGpu *>(calloc(1, sizeof(SnesHdGpu)));
  if (!gpu) return nullptr;
  gpu->max_texture = max_texture;
  gpu->layers = max_layers < kSnesHdGpuMaxLayers ? max_layers : kSnesHdGpuMaxLayers;
  gpu->last_scale = -1;

  gpu->register_program = build_program(kSnesHdPrefixRegister, kSnesHdMainSource, "register");
  if (!gpu->register_program) {
    free(gpu);
    return nullptr;
  }
  // Shader doubles are core from GL 4.0. The main and coordinate programs are taken as a pair; if
  // either fails to build, the single-precision program is tried instead.
  if (version >= 40 && fp64_allowed()) {
    GLuint affine = build_program(kSnesHdPrefixDouble, kSnesHdMainSource, "affine");
    GLuint coordinate = affine ? build_program(kSnesHdPrefixDouble, kSnesHdCoordinateSource, "affine") : 0;
    if (affine && coordinate) {
      gpu->affine_program = affine;
      gpu->coordinate_program = coordinate;
      gpu->fp64 = 1;
    } else {
      if (affine) gl::DeleteProgram(affine);
    }
  }
  // This may fail without failing creation: the object then draws only frames without affine
  // lines, and SnesHdGpuSupportsAffine says so.
  if (!gpu->fp64) gpu->affine_program = build_program(kSnesHdPrefixSingle, kSnesHdMainSource, "affine");

  {
    GlStateScope scope;
    gl::GenTextures(kSnesHdGpuPlanes, gpu->planes);
    gl::GenVertexArrays(1, &gpu->vao);
    for (int u = 0; u < kSnesHdGpuPlanes; u++) {
      bool array = u == kSnesHdUnitPicture || u == kSnesHdUnitTilemaps;
      GLenum target = array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
      gl::ActiveTexture(GL_TEXTURE0 + u);
      gl::BindTexture(target, gpu->planes[u]);
      nearest_clamped(target);
    }
    // The array storage is reserved once at full size and later changed layer by layer. The null
    // data relies on the scope having unbound any unpack buffer.
    gl::ActiveTexture(GL_TEXTURE0 + kSnesHdUnitPicture);
    gl::TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_R16UI, 256, 128, gpu->layers, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                   nullptr);
    gl::ActiveTexture(GL_TEXTURE0 + kSnesHdUnitTilemaps);
    gl::TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_R8UI, 1024, 512, kSnesHdGpuTilemapEntries, 0, GL_RED_INTEGER,
                   GL_UNSIGNED_BYTE, nullptr);
  }

  gpu->query_counter = reinterpret_cast<void (*)(uint32_t, uint32_t)>(SDL_GL_GetProcAddress("glQueryCounter"));
  gpu->query_result64 =
      reinterpret_cast<void (*)(uint32_t, uint32_t, uint64_t *)>(SDL_GL_GetProcAddress("glGetQueryObjectui64v"));
  if (gpu->query_counter && gpu->query_result64) {
    GLint bits = 0;
    // A driver can export the functions yet count no timestamp bits; timing then stays off, and
    // stamp_query and take_times do nothing.
    gl::GetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &bits);
    if (bits > 0) {
      gl::GenQueries(12, gpu->queries);
      gpu->timing = 1;
    }
  }
  gpu->stats.timing_available = gpu->timing;
  // 128 x 65536 is 8388608 bytes, as much as 16 tilemap layers of 1024 x 512; each picture layer
  // adds 256 x 128 x 2 = 65536.
  gpu->stats.resident_bytes = uint64_t(gpu->layers + 128) * 65536;
  if (gl::GetError() != GL_NO_ERROR) {
    while (gl::GetError() != GL_NO_ERROR) {
    }
    SnesHdGpuDestroy(gpu);
    return nullptr;
  }
  const GLubyte *renderer = gl::GetString(GL_RENDERER);
  fprintf(stderr, "SNES HD GPU available: %s, max texture%u, source layers%u, affine %s\n",
          renderer ? reinterpret_cast<const char *>(renderer) : "", unsigned(gpu->max_texture),
          unsigned(gpu->layers), gpu->fp64 ? "double" : gpu->affine_program ? "single + CPU plane" : "off");
  return gpu;
}

// Forgets what the layers hold but keeps the textures, so the next frame uploads all its pictures
// and tilemaps again. It makes no GL call.
void SnesHdGpuReset(SnesHdGpu *gpu) {
  if (!gpu) return;
  for (SnesHdGpuPictureEntry &e : gpu->pictures) {
    free(e.copy);
    e = {};
  }
  for (SnesHdGpuTilemapEntry &e : gpu->tilemaps) {
    free(e.copy);
    e = {};
  }
}

void SnesHdGpuDestroy(SnesHdGpu *gpu) {
  if (!gpu) return;
  SnesHdGpuReset(gpu);
  GLuint programs[4] = {gpu->register_program, gpu->affine_program, gpu->coordinate_program, gpu->resolve_program};
  for (GLuint p : programs)
    if (p) gl::DeleteProgram(p);
  gl::DeleteTextures(kSnesHdGpuPlanes, gpu->planes);
  if (gpu->vao) gl::DeleteVertexArrays(1, &gpu->vao);
  GLuint textures[2] = {gpu->target, gpu->super_texture};
  // GL skips names that are 0, so targets that were never created need no test. The context that
  // owns the names must be current.
  gl::DeleteTextures(2, textures);
  GLuint fbs[3] = {gpu->target_fb, gpu->super_fb, gpu->coord_fb};
  gl::DeleteFramebuffers(3, fbs);
  if (gpu->timing) gl::DeleteQueries(12, gpu->queries);
  free_planes(gpu);
  free(gpu->row_double);
  free(gpu->row_float);
  free(gpu->coordinates);
  free(gpu);
}

bool SnesHdGpuAdmit(const SnesHdGpu *gpu, int width, int lines, int scale, uint64_t budget, uint32_t *out_width,
                    uint32_t *out_height) {
  return gpu && SnesHdAdmitTarget(gpu->max_texture, width, lines, scale, budget, out_width, out_height);
}

bool SnesHdGpuSupportsAffine(const SnesHdGpu *gpu) { return gpu && gpu->affine_program; }
bool SnesHdGpuAffineExact(const SnesHdGpu *gpu) { return gpu && gpu->affine_program && gpu->fp64; }

void SnesHdGpuTestInjectError(SnesHdGpu *gpu) {
  if (gpu) gpu->inject_error = 1;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

bool SnesHdGpuDrawLayers(SnesHdGpu *gpu, const SnesHdFrame *frame, int scale, int width, int height,
                         const uint32_t *native, int native_pitch, const uint32_t *overlay, int overlay_pitch) {
  if (!gpu || scale < 1 || scale > 64 || width <= 0 || height <= 0) return false;
  uint32_t m = frame_sampling(frame);
  if (!m) return false;
  uint32_t W = uint32_t(width), H = uint32_t(height);
  GlStateScope scope;
  if (m == 1) return draw_samples(gpu, frame, uint32_t(scale), W, H, 1, native, native_pitch, overlay, overlay_pitch);
  // Rounded down so the enlarged side fits: a limit of 16384 with 3 samples allows 5461, and 5461
  // x 3 = 16383.
  uint32_t limit = uint32_t(gpu->max_texture) / m;
  if (W > limit || H > limit) return false;
  // Built at the first supersampled draw, so frames with one sample never pay for it; after a
  // failed build the next such draw tries again.
  if (!gpu->resolve_program) {
    gpu->resolve_program = build_program(kSnesHdPrefixResolve, kSnesHdResolveSource, "register");
    if (!gpu->resolve_program) return false;
  }
  GLint caller_fb = scope.saved.draw_fb;
  if (!gpu->super_texture || gpu->super_width != W * m || gpu->super_height != H * m) {
    define_colour_target(&gpu->super_texture, &gpu->super_fb, W * m, H * m);
    gpu->super_width = W * m;
    gpu->super_height = H * m;
  }
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, gpu->super_fb);
  if (gl::CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  // Scale and target grow by the same factor, giving m x m samples for each final pixel. The
  // resolve pass below then writes the picture at W x H into the caller's framebuffer.
  if (!draw_samples(gpu, frame, uint32_t(scale) * m, W * m, H * m, m, native, native_pitch, overlay, overlay_pitch))
    return false;
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(caller_fb));
  gl::UseProgram(gpu->resolve_program);
  gl::ActiveTexture(GL_TEXTURE0);
  gl::BindTexture(GL_TEXTURE_2D, gpu->super_texture);
  set_int(gpu->resolve_program, "plane", 0);
  set_int(gpu->resolve_program, "samples", int(m));
  gl::BindVertexArray(gpu->vao);
  gl::Viewport(0, 0, GLsizei(W), GLsizei(H));
  gl::DrawArrays(GL_TRIANGLES, 0, 3);
  // Overwrites the end time that draw_samples stamped in the same set, so the reported drawing
  // time includes the resolve.
  if (gpu->timing) stamp_query(gpu, int(gpu->stamp % 4), 2);
  gpu->stats.raster_width /= m;
  gpu->stats.raster_height /= m;
  gpu->stats.target_width = W;
  gpu->stats.target_height = H;
  // Adds the final picture to the supersampled one already counted: 320 x 240 with m = 2 is
  // 1228800 + 307200 = 1536000 bytes.
  gpu->stats.target_bytes += uint64_t(W) * H * 4;
  return gl::GetError() == GL_NO_ERROR;
}

bool SnesHdGpuDraw(SnesHdGpu *gpu, const SnesHdFrame *frame, int scale, int width, int height) {
  return SnesHdGpuDrawLayers(gpu, frame, scale, width, height, nullptr, 0, nullptr, 0);
}

bool SnesHdGpuRender(SnesHdGpu *gpu, const SnesHdFrame *frame, int scale, int view_width, int view_height,
                     bool visible_samples, uint64_t budget, const uint32_t *native, int native_pitch,
                     const uint32_t *overlay, int overlay_pitch, SnesHdGpuOutput *out) {
  SnesHdView view;
  if (!gpu || !out || !frame || !SnesHdFrameView(frame, &view)) return false;
  uint32_t W = 0, H = 0;
  // Runs in visible-samples mode as well: the frame and scale must be admissible there too,
  // although the size found is then replaced by the view's.
  if (!SnesHdGpuAdmit(gpu, int(view.width), int(view.lineCount), scale, budget, &W, &H)) return false;
  if (visible_samples) {
    if (view_width <= 0 || view_height <= 0 ||
        !SnesHdAdmitView(gpu->max_texture, int(view.width), uint32_t(view_width), uint32_t(view_height), budget))
      return false;
    W = uint32_t(view_width);
    H = uint32_t(view_height);
  }
  // Can halve the view's size as well, so the output may be smaller than the view and callers must
  // use the size returned in `out`. With one sample the rule equals the earlier admission and
  // changes nothing.
  if (!SnesHdFitSampling(gpu->max_texture, int(view.width), int(view.sampling ? view.sampling : 1), budget, &W, &H))
    return false;

  GlStateScope scope;
  bool redefined = false;
  if (!gpu->target || gpu->target_width != W || gpu->target_height != H) {
    define_colour_target(&gpu->target, &gpu->target_fb, W, H);
    redefined = true;
  }
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, gpu->target_fb);
  if (gl::CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || gl::GetError() != GL_NO_ERROR)
    return false;
  gpu->target_width = W;
  gpu->target_height = H;
  // The target bound above is what the inner scope saves as the caller's framebuffer, so the
  // picture ends up in this texture in both sampling paths.
  if (!SnesHdGpuDrawLayers(gpu, frame, scale, int(W), int(H), native, native_pitch, overlay, overlay_pitch)) {
    if (redefined) gpu->last_scale = -1;  // the new size is still to be announced
    return false;
  }
  const char *mode = visible_samples ? "visible-samples" : "full-target";
  if (redefined || scale != gpu->last_scale || uint8_t(visible_samples) != gpu->last_visible)
    fprintf(stderr, "[snes-hd] mode=%s requested=%ux raster=%ux%u target=%ux%u bytes=%llu\n", mode, unsigned(scale),
            unsigned(scale) * view.width, unsigned(scale) * view.lineCount, W, H,
            static_cast<unsigned long long>(uint64_t(W) * H * 4));
  gpu->last_scale = scale;
  gpu->last_visible = uint8_t(visible_samples);
  // The texture still belongs to `gpu`: the next render draws over it or gives it another size,
  // and SnesHdGpuDestroy deletes it.
  out->texture = gpu->target;
  out->width = W;
  out->height = H;
  out->visible_samples = uint8_t(visible_samples);
  return true;
}

bool SnesHdGpuReadStats(SnesHdGpu *gpu, bool wait, SnesHdGpuStats *stats) {
  if (!gpu || !stats) return false;
  // Without `wait` the times may belong to an earlier frame than the other figures; measured_frame
  // tells which one was timed.
  take_times(gpu, wait);
  *stats = gpu->stats;
  return true;
}
