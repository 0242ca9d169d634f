// Shader presets: a ".glslp" file naming up to 20 GLSL passes, up to 10
// lookup textures and tunable parameters (or one ".glsl" file as a one-pass
// preset), drawn by the OpenGL presenter in place of its built-in program.
//
// The readers (preset keys, shader files with their includes and
// parameter pragmas) touch no GL, so they can be driven on any input; the
// GL steps need the presenter's context current and its entry points
// loaded.  Every failure prints why to standard error.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int {
  kGlslMaxPasses = 20,
  kGlslMaxTextures = 10,
  kGlslHistorySlots = 8,
  kGlslMaxHistoryDepth = 7,
  kGlslMaxIncludeDepth = 16,  // a file that includes itself stops here
  kGlslMaxShaderFiles = 256,  // files read for one preset, every pass's includes counted
};
// The bytes of a preset file, a shader file and one pass's whole text (its
// includes in place, its parameter pragmas counted): what the GL driver is
// handed, bounded.
constexpr uint64_t kGlslMaxTextBytes = uint64_t(1) << 20;
// The bytes of every shader file read for one preset, all passes together:
// a file included by every pass, or several times, costs each time.
constexpr uint64_t kGlslMaxPresetBytes = uint64_t(16) << 20;

// A texture handed to or taken from the preset.
struct GlslShaderTexture {
  uint32_t name;  // GL texture name
  uint16_t width, height;
};

// Locations of prefix + "Texture", "InputSize", "TextureSize" and of the
// attribute prefix + "TexCoord"; -1 when the program lacks one.
struct GlslTextureUniform {
  int texture, input_size, texture_size, tex_coord;
};

enum : uint8_t { kGlslScaleUnset = 0, kGlslScaleSource = 1, kGlslScaleViewport = 2, kGlslScaleAbsolute = 3 };

struct GlslPass {
  char *path;  // the pass's shader file, relative to the preset (owned)
  uint8_t scale_type_x, scale_type_y;
  uint8_t float_framebuffer, srgb_framebuffer, mipmap_input;
  float scale_x, scale_y;
  uint32_t wrap_mode;
  int32_t frame_count_mod;  // 0 = none
  uint32_t program, framebuffer;
  GlslShaderTexture output;  // output texture with the size last drawn
  uint32_t filter;           // 0 unset, GL nearest or linear
  char *source;              // the read shader text until it is compiled (owned)
  GlslTextureUniform input, orig, prev[7], pass[kGlslMaxPasses], pass_prev[kGlslMaxPasses];
  int output_size, frame_count, frame_direction, lut_tex_coord, vertex_coord;
  int lut[kGlslMaxTextures];
};

struct GlslTexture {
  char *name, *path;  // owned; the path is relative to the preset
  uint32_t filter, wrap_mode;
  uint8_t mipmap;
  uint32_t gl_texture;
};

struct GlslParam {
  char *name;  // owned
  uint8_t has_value;  // the preset file gave the value
  float value, min, max;
  int uniform[kGlslMaxPasses];  // one location per pass
};

struct GlslParamIndex;

struct GlslShader {
  int n_pass;                          // 1..20
  GlslPass pass[kGlslMaxPasses + 1];   // record 0 = the unprocessed input
  GlslParam *params;
  int n_param, param_capacity;
  GlslParamIndex *param_index;         // name -> parameter (owned)
  // The shader files read so far for the preset's passes and their bytes,
  // held to kGlslMaxShaderFiles and kGlslMaxPresetBytes.
  int files_read;
  uint64_t bytes_read;
  GlslTexture textures[kGlslMaxTextures];
  int n_texture;
  uint8_t textures_seen;               // a "textures" line was read
  char *directory;                     // the preset file's folder with its "/" (owned)
  uint32_t vao, vbo;
  int history_depth;                   // 0..7
  GlslShaderTexture history[kGlslHistorySlots];
  uint32_t own_history[kGlslHistorySlots];  // the history names this preset created
  uint32_t frame_count;
  int max_texture_size, max_units;
};

// Where the readers get their files: the disk by default; a fuzz target
// supplies an in-memory set.  The function returns malloc'd text with a NUL
// after it (length without the NUL), or none when the file cannot be read.
typedef char *(*GlslReadFileFn)(const char *path, size_t *length);
void GlslShader_SetFileReader(GlslReadFileFn read);  // none restores the disk

// Loads and builds a preset; none on any failure (after printing why).
GlslShader *GlslShader_CreateFromFile(const char *path);
// The reading half of loading: the preset's keys, every pass's shader text
// (kept in the pass records) and the clamped parameters; no GL.  None on
// failure, as for loading.
GlslShader *GlslShader_ReadPreset(const char *path);
// Appends one shader file, with its includes, to *text (malloc'd, grown as
// needed, *length bytes) and records its parameters.  False when the file
// (or an include nested too deeply) could not be read, when the preset's
// budget of files and bytes is spent, or once a stop is asked of the run.
bool GlslShader_ReadShaderFile(GlslShader *shader, const char *path, char **text, size_t *length);
// A lookup texture's image as RGBA (grey fills red, green and blue, a
// second channel becomes alpha): a PNG within the launcher's picture
// limits and `max_side` (the context's GL_MAX_TEXTURE_SIZE), refused from
// its header before decoding.  None, after "Unable to read PNG '%s': %s\n"
// with the reason, when it cannot be used; the preset then does not load.
// No GL: it is the loader's decode, and what the fuzz target drives.
uint8_t *GlslShader_DecodeLookupImage(const char *path, int max_side, int *width, int *height);
void GlslShader_FreeLookupImage(uint8_t *pixels);
// Compiles one stage (GL vertex or fragment kind) and attaches it to the
// pass's program; true when it compiled.
bool GlslPass_Compile(GlslPass *pass, uint32_t kind, const char *source, size_t length);
// Draws the reference's texture through all passes, the last one into the
// current framebuffer at (x, y, width, height) with y from the bottom.  With
// history the reference is exchanged for the oldest history texture, into
// which the caller draws its next frame.
void GlslShader_Render(GlslShader *shader, GlslShaderTexture *picture, int x, int y, int width, int height);
void GlslShader_Destroy(GlslShader *shader);

// Pass record i + 1 when key is prefix followed only by the decimal digits
// of i < pass count; else none.
GlslPass *ParseConfigKeyPass(GlslShader *shader, const char *key, const char *prefix);
void GlslTextureUniform_Read(uint32_t program, const char *prefix, GlslTextureUniform *group);
