// Shader presets.
//
// Map: small text helpers / preset keys / shader files (includes and
// parameter pragmas) / compiling and building passes / lookup textures /
// rendering and the history ring / destroying.
#include "host/glsl_shader.h"

#include <SDL.h>

#include <sys/stat.h>

#include <cerrno>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/config.h"
#include "host/host_gl_local.h"
#include "platform/fs.h"
#include "util/text_util.h"

#include <string>
#include <unordered_map>

#include "util/image_file.h"
#include "util/run_stop.h"
#include "util/work_steps.h"

namespace {

// ---------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------

char *dup_range(const char *s, size_t n) {
  // The extra byte holds the NUL, so a length of 0 gives an empty string and not null. Null means
  // out of memory; otherwise the caller frees the copy.
  char *d = static_cast<char *>(malloc(n + 1));
  if (!d) return nullptr;
  memcpy(d, s, n);
  d[n] = 0;
  return d;
}

char *dup_text(const char *s) { return dup_range(s, strlen(s)); }

// The whole file, NUL-terminated; none when it cannot be read or holds
// more than a pass may (it could never be used whole).  Why it cannot be
// read is said, but for a file that is not there: the caller names that.
char *read_disk(const char *path, size_t *length) {
  std::string reason;
  char *text = reinterpret_cast<char *>(platform_fs_read_alloc(path, kGlslMaxTextBytes, "a shader file", length, &reason));
  if (!text && errno != ENOENT) fprintf(stderr, "'%s': %s\n", path, reason.c_str());
  return text;
}

// Presets and shader sources are both read through this pointer. Lookup images and the search
// beside the program go to the disk directly, whatever reader is set.
GlslReadFileFn g_read_file = read_disk;

// The file as text: none (after saying why) when it holds a NUL byte, which
// the line readers would take for its end and silently drop the rest.
char *read_whole(const char *path) {
  size_t length = 0;
  char *text = g_read_file(path, &length);
  if (text && strlen(text) != length) {
    fprintf(stderr, "'%s' holds a NUL byte: it is not shader text\n", path);
    free(text);
    return nullptr;
  }
  return text;
}

// Folder of a path with its trailing "/" ("" for a bare name).
char *directory_of(const char *path) {
  // "a/b.glsl" gives "a/" because the slash is counted in. Keeping it lets join_path simply put
  // the two strings together.
  const char *slash = strrchr(path, '/');
  return dup_range(path, slash ? size_t(slash - path + 1) : 0);
}

// Expects a directory that is empty or ends in "/", as directory_of returns it. An absolute name
// ignores the directory. The result is a new string the caller frees, null when memory runs out.
char *join_path(const char *directory, const char *name) {
  if (name[0] == '/') return dup_text(name);
  size_t a = strlen(directory), b = strlen(name);
  char *p = static_cast<char *>(malloc(a + b + 1));
  if (!p) return nullptr;
  memcpy(p, directory, a);
  memcpy(p + a, name, b + 1);
  return p;
}

// *length leaves out the NUL. The text may start as null with length 0, since realloc then
// allocates. When it fails, *text still points to the old block, which the caller goes on owning.
bool append(char **text, size_t *length, const char *s, size_t n) {
  char *grown = static_cast<char *>(realloc(*text, *length + n + 1));
  if (!grown) return false;
  memcpy(grown + *length, s, n);
  *length += n;
  grown[*length] = 0;
  *text = grown;
  return true;
}

// The carriage return counts as blank, so files with CRLF line ends read the same as those with a
// bare line feed.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Trims blanks and tabs in place; returns the new start.
char *trim(char *s) {
  while (is_blank(*s)) s++;
  size_t n = strlen(s);
  while (n && is_blank(s[n - 1])) s[--n] = 0;
  return s;
}

// A value in double quotes loses them (up to the closing quote, or to the
// end without one).
char *unquote(char *v) {
  // Looks only at the first character, so the value must be trimmed before. Whatever follows the
  // closing quote is dropped.
  if (*v != '"') return v;
  v++;
  char *end = strchr(v, '"');
  if (end) *end = 0;
  return v;
}

bool equal_nocase(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

// Any other word is false, including "yes" and "2".
bool parse_bool(const char *v) { return equal_nocase(v, "true") || strcmp(v, "1") == 0; }

// An unknown word gives the same result as a missing key; output_extent then lets the last pass
// fill the viewport and scales the others by their input.
uint8_t parse_scale_type(const char *v) {
  if (equal_nocase(v, "source")) return kGlslScaleSource;
  if (equal_nocase(v, "viewport")) return kGlslScaleViewport;
  if (equal_nocase(v, "absolute")) return kGlslScaleAbsolute;
  return kGlslScaleUnset;
}

uint32_t parse_wrap_mode(const char *v) {
  if (equal_nocase(v, "repeat")) return GL_REPEAT;
  // Plain "clamp" has no core-profile enumeration; edge clamping is what
  // such presets get elsewhere.
  if (equal_nocase(v, "clamp_to_edge") || equal_nocase(v, "clamp")) return GL_CLAMP_TO_EDGE;
  return GL_CLAMP_TO_BORDER;
}

// ---------------------------------------------------------------------------
// Parameters and textures by name
// ---------------------------------------------------------------------------

}  // namespace

// Each parameter's place in s->params by its name: a preset may list
// thousands, and a pass's pragmas name them again.
struct GlslParamIndex {
  // Places are stored, not pointers, because realloc in add_param may move the whole array.
  std::unordered_map<std::string, int> by_name;
};

namespace {

// The pointer returned is good only until the next add_param, which may move the array.
GlslParam *find_param(GlslShader *s, const char *name) {
  WorkStep();
  if (!s->param_index) return nullptr;
  auto it = s->param_index->by_name.find(name);
  return it == s->param_index->by_name.end() ? nullptr : &s->params[it->second];
}

// Callers look the name up first: emplace keeps an existing entry, so a duplicate would get a slot
// that find_param cannot reach. The index entry is made before the slot is ready and is erased on
// each later failure, so the index does not point past n_param.
GlslParam *add_param(GlslShader *s, const char *name) {
  try {
    if (!s->param_index) s->param_index = new GlslParamIndex;
    s->param_index->by_name.emplace(name, s->n_param);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  if (s->n_param == s->param_capacity) {
    int cap = s->param_capacity ? s->param_capacity * 2 : 8;
    GlslParam *grown = static_cast<GlslParam *>(realloc(s->params, size_t(cap) * sizeof(GlslParam)));
    if (!grown) {
      s->param_index->by_name.erase(name);
      return nullptr;
    }
    // Stored at once, since realloc has already released the old block; a failure further down
    // must not leave params pointing to it.
    s->params = grown;
    s->param_capacity = cap;
  }
  GlslParam *p = &s->params[s->n_param];
  memset(p, 0, sizeof *p);
  p->name = dup_text(name);
  if (!p->name) {
    s->param_index->by_name.erase(name);
    return nullptr;
  }
  // 0 is a valid uniform location, so "not used by this pass" has to be -1, the value GL itself
  // returns for an unknown name.
  for (int &u : p->uniform) u = -1;
  s->n_param++;
  return p;
}

// The texture a key names: its name alone (*suffix = "") or the name
// followed by one of the texture suffixes.  A texture's own name comes
// first: with textures "LUT;LUT_linear" the key LUT_linear is the second
// texture's picture, never the first one's filter.
GlslTexture *find_texture_key(GlslShader *s, const char *key, const char **suffix) {
  static const char *const kSuffixes[] = {"_wrap_mode", "_mipmap", "_linear"};
  for (int i = 0; i < s->n_texture; i++)
    if (!strcmp(key, s->textures[i].name)) {
      *suffix = "";
      return &s->textures[i];
    }
  // For the key LUT_linear and a texture LUT, the first 3 characters match and the rest,
  // "_linear", must equal a suffix exactly.
  for (int i = 0; i < s->n_texture; i++) {
    size_t n = strlen(s->textures[i].name);
    if (strncmp(key, s->textures[i].name, n) != 0) continue;
    for (const char *suf : kSuffixes)
      if (!strcmp(key + n, suf)) {
        *suffix = suf;
        return &s->textures[i];
      }
  }
  return nullptr;
}

// Calls fn for each non-empty name of a ";"-separated list (trimmed).
template <typename Fn>
void for_each_name(char *list, Fn fn) {
  // strtok_r cuts the list up in place, so the value is used up afterwards. "a; b;;c" calls fn
  // with a, b and c.
  char *save = nullptr;
  for (char *t = strtok_r(list, ";", &save); t; t = strtok_r(nullptr, ";", &save)) {
    WorkStep();
    t = trim(t);
    if (*t) fn(t);
  }
}

// ---------------------------------------------------------------------------
// Preset keys
// ---------------------------------------------------------------------------

bool parse_int(const char *v, long *out) {
  char *end = nullptr;
  long n = strtol(v, &end, 10);
  // Text after the number, as in "3x", makes it invalid, while trailing blanks are accepted. *out
  // is written only on success.
  if (end == v || *trim(end)) return false;
  *out = n;
  return true;
}

// One key after "shaders"; false when it is unknown.
bool apply_key(GlslShader *s, const char *key, char *value) {
  // The order of these branches does not decide between similar prefixes, because
  // ParseConfigKeyPass wants nothing but digits after the prefix: "scale_type0" fails for "scale"
  // at the underscore. Keys apply in file order, so a later scale_type0 overwrites an earlier
  // scale_type_x0.
  GlslPass *p;
  if ((p = ParseConfigKeyPass(s, key, "shader"))) {
    // A key may come twice; the old copy is released and the last one counts.
    free(p->path);
    p->path = dup_text(value);
  } else if ((p = ParseConfigKeyPass(s, key, "filter_linear"))) {
    // Without this key the filter stays 0, which set_input_sampling takes as leave to choose one
    // itself.
    p->filter = parse_bool(value) ? GL_LINEAR : GL_NEAREST;
  } else if ((p = ParseConfigKeyPass(s, key, "scale_type"))) {
    p->scale_type_x = p->scale_type_y = parse_scale_type(value);
  } else if ((p = ParseConfigKeyPass(s, key, "scale_type_x"))) {
    p->scale_type_x = parse_scale_type(value);
  } else if ((p = ParseConfigKeyPass(s, key, "scale_type_y"))) {
    p->scale_type_y = parse_scale_type(value);
  } else if ((p = ParseConfigKeyPass(s, key, "scale"))) {
    p->scale_x = p->scale_y = strtof(value, nullptr);
  } else if ((p = ParseConfigKeyPass(s, key, "scale_x"))) {
    p->scale_x = strtof(value, nullptr);
  } else if ((p = ParseConfigKeyPass(s, key, "scale_y"))) {
    p->scale_y = strtof(value, nullptr);
  } else if ((p = ParseConfigKeyPass(s, key, "wrap_mode"))) {
    p->wrap_mode = parse_wrap_mode(value);
  } else if ((p = ParseConfigKeyPass(s, key, "mipmap_input"))) {
    p->mipmap_input = parse_bool(value);
  } else if ((p = ParseConfigKeyPass(s, key, "frame_count_mod"))) {
    p->frame_count_mod = int32_t(strtol(value, nullptr, 10));
  } else if ((p = ParseConfigKeyPass(s, key, "float_framebuffer"))) {
    p->float_framebuffer = parse_bool(value);
  } else if ((p = ParseConfigKeyPass(s, key, "srgb_framebuffer"))) {
    p->srgb_framebuffer = parse_bool(value);
  } else if (ParseConfigKeyPass(s, key, "alias")) {
  } else if (!strcmp(key, "textures") && !s->textures_seen) {
    // Only the first "textures" line is taken as a list. A later one falls through to the last
    // branch and is looked up there as a name.
    s->textures_seen = 1;
    for_each_name(value, [s](const char *name) {
      // Names beyond the table's size are passed over without a message. The slot counts as used
      // only once its name has been copied.
      if (s->n_texture == kGlslMaxTextures) return;
      GlslTexture *t = &s->textures[s->n_texture];
      t->name = dup_text(name);
      if (!t->name) return;
      t->filter = GL_NEAREST;
      t->wrap_mode = GL_CLAMP_TO_BORDER;
      s->n_texture++;
    });
  } else if (!strcmp(key, "parameters")) {
    for_each_name(value, [s](const char *name) {
      if (!find_param(s, name)) add_param(s, name);
    });
  } else {
    // Texture and parameter keys are recognised by names already declared, so their "textures" or
    // "parameters" line must come earlier in the file. A name that is both a texture and a
    // parameter goes to the texture.
    const char *suffix = nullptr;
    GlslTexture *t = find_texture_key(s, key, &suffix);
    GlslParam *param = t ? nullptr : find_param(s, key);
    if (t && !*suffix) {
      free(t->path);
      t->path = dup_text(value);
    } else if (t && !strcmp(suffix, "_wrap_mode")) {
      t->wrap_mode = parse_wrap_mode(value);
    } else if (t && !strcmp(suffix, "_mipmap")) {
      t->mipmap = parse_bool(value);
    } else if (t) {
      t->filter = parse_bool(value) ? GL_LINEAR : GL_NEAREST;
    } else if (param) {
      param->value = strtof(value, nullptr);
      param->has_value = 1;
    } else {
      return false;
    }
  }
  return true;
}

// Reads the keys of a preset file; false when no valid "shaders" line was
// read (the caller reports it).
bool read_preset_keys(GlslShader *s, const char *path, char *text) {
  bool have_shaders = false;
  int line_no = 0;
  for (char *line = text; line;) {
    char *next = strchr(line, '\n');
    if (next) *next++ = 0;
    line_no++;
    WorkStep();
    // A comment runs from a '#' outside double quotes: a quoted value
    // ("a#b.glsl") keeps its '#'.
    for (char *c = line, quoted = 0; *c; c++) {
      if (*c == '"') quoted = !quoted;
      if (*c == '#' && !quoted) {
        *c = 0;
        break;
      }
    }
    char *l = trim(line);
    // Moved on before the checks below, so each continue already stands at the next line.
    line = next;
    if (!*l) continue;
    char *eq = strchr(l, '=');
    if (!eq) {
      fprintf(stderr, "%s:%d: Expecting key=value\n", path, line_no);
      continue;
    }
    *eq = 0;
    // The '=' has become a NUL, so l now ends with the key and this second trim removes the blanks
    // that stood before it. Only the first '=' splits; later ones stay in the value.
    char *key = trim(l);
    char *value = unquote(trim(eq + 1));
    // The pass count has to be known first: ParseConfigKeyPass checks every pass number against
    // n_pass.
    if (!have_shaders) {
      long n = 0;
      if (strcmp(key, "shaders") != 0) {
        fprintf(stderr, "%s:%d: Expecting 'shaders'\n", path, line_no);
        return false;
      }
      if (!parse_int(value, &n) || n < 1 || n > kGlslMaxPasses) return false;
      s->n_pass = int(n);
      // Passes are stored from 1 while the file numbers them from 0, so shader0 goes to pass[1].
      // GlslShader_Render uses pass[0] for the source picture.
      for (int i = 1; i <= s->n_pass; i++) {
        s->pass[i].scale_x = s->pass[i].scale_y = 1.0f;
        s->pass[i].wrap_mode = GL_CLAMP_TO_BORDER;
      }
      have_shaders = true;
      continue;
    }
    if (!apply_key(s, key, value)) fprintf(stderr, "%s:%d: Unknown key '%s'\n", path, line_no, key);
  }
  return have_shaders;
}

// ---------------------------------------------------------------------------
// Shader files
// ---------------------------------------------------------------------------

bool starts_with(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// A name at *p: quoted (up to the closing quote) or up to a blank.
char *take_name(char **p) {
  // Writes a NUL over the closing quote or the blank and moves *p behind it, so the name lives in
  // the caller's line buffer. Null means the closing quote is missing; at the end of the line the
  // name is empty.
  char *s = *p;
  while (is_blank(*s)) s++;
  char *start = s, *end;
  if (*s == '"') {
    start = ++s;
    end = strchr(s, '"');
    if (!end) return nullptr;
    *p = end + 1;
  } else {
    while (*s && !is_blank(*s)) s++;
    end = s;
    *p = *s ? s + 1 : s;
  }
  *end = 0;
  return start;
}

// strtof skips leading blanks itself. On failure *p stays where it was.
bool take_float(char **p, float *out) {
  char *end = nullptr;
  float v = strtof(*p, &end);
  if (end == *p) return false;
  *p = end;
  *out = v;
  return true;
}

// "#pragma parameter NAME "description" initial minimum maximum"; false
// when the line does not have that shape.
bool read_pragma_parameter(GlslShader *s, char *rest) {
  // For GAIN "Gain" 1.0 0.5 2.0 the name is GAIN, the initial value 1.0 and the range 0.5 to 2.0.
  // The quoted description must be there but is not kept, and anything after the third number is
  // ignored.
  char *p = rest;
  char *name = take_name(&p);
  if (!name || !*name) return false;
  while (is_blank(*p)) p++;
  if (*p != '"') return false;
  char *close = strchr(p + 1, '"');
  if (!close) return false;
  p = close + 1;
  float initial, minimum, maximum;
  if (!take_float(&p, &initial) || !take_float(&p, &minimum) || !take_float(&p, &maximum)) return false;
  GlslParam *param = find_param(s, name);
  if (!param) param = add_param(s, name);
  if (!param) return false;
  if (!param->has_value) param->value = initial;
  param->min = minimum;
  param->max = maximum;
  return true;
}

// What one pass's text may cost: every line of its files, parameter
// pragmas and includes counted, within the bytes a pass may have.  The
// files and bytes read for the whole preset are the shader's to count.
struct TextBudget {
  uint64_t line_bytes = 0;
};

// 1 when read, 0 when this file could not be read (it adds nothing), -1
// when the pass must fail (runaway includes, a text over its bounds, a
// stop asked of the run, memory).
int read_shader_file(GlslShader *s, const char *path, char **text, size_t *length, int depth, TextBudget *budget) {
  // The pass's own file has depth 0. A file that includes itself ends here, if no other limit
  // stops it before.
  if (depth > kGlslMaxIncludeDepth) {
    fprintf(stderr, "%s: #include nested too deeply\n", path);
    return -1;
  }
  if (RunStopAsked()) return -1;  // the run is ending: no file more
  if (s->files_read >= kGlslMaxShaderFiles) {
    fprintf(stderr, "%s: more than %d files read for the preset's passes\n", path, int(kGlslMaxShaderFiles));
    return -1;
  }
  // Counted before the read, so a file that cannot be read uses up a place too, and one included
  // twice counts twice.
  s->files_read++;
  WorkStep();
  char *file = read_whole(path);
  if (!file) {
    fprintf(stderr, "Unable to read file '%s'\n", path);
    return 0;
  }
  const size_t file_bytes = strlen(file);
  if (s->bytes_read + file_bytes > kGlslMaxPresetBytes) {
    fprintf(stderr, "%s: the preset's passes read more than the %llu bytes they may\n", path,
            (unsigned long long)kGlslMaxPresetBytes);
    free(file);
    return -1;
  }
  s->bytes_read += file_bytes;
  char *directory = directory_of(path);
  // Also the loop's condition: a failure only sets it to -1, so that the two frees at the end are
  // reached from the loop in every case.
  int result = directory ? 1 : -1;
  int line_no = 0;
  for (char *line = file; result == 1 && line;) {
    char *next = strchr(line, '\n');
    if (next) *next++ = 0;
    // Text ending in a line feed leaves an empty piece behind it, which would otherwise add a
    // blank line for each file.
    if (!next && !*line) break;  // nothing after the last line feed
    line_no++;
    WorkStep();
    const size_t n = strlen(line);
    if (budget->line_bytes + n + 1 > kGlslMaxTextBytes) {
      fprintf(stderr, "%s:%d: the pass's text grows past the %llu bytes a pass may have\n", path, line_no,
              (unsigned long long)kGlslMaxTextBytes);
      result = -1;
      break;
    }
    budget->line_bytes += n + 1;
    // Only an #include in the first column is followed; an indented one is copied like any other
    // line. The included file appends to the same text, so its lines land exactly where the
    // directive stood.
    if (starts_with(line, "#include")) {
      char *rest = line + strlen("#include");
      char *name = take_name(&rest);
      // The name is taken relative to the file holding the directive, not to the preset. An
      // included file that cannot be read returns 0, and the pass goes on without it.
      char *target = name && *name ? join_path(directory, name) : nullptr;
      if (!target) fprintf(stderr, "Unable to read file '%s'\n", name ? name : "");
      else if (read_shader_file(s, target, text, length, depth + 1, budget) < 0) result = -1;
      free(target);
    } else if (starts_with(line, "#pragma parameter")) {
      // These lines do not reach the compiled text, whether they are well formed or not.
      if (!read_pragma_parameter(s, line + strlen("#pragma parameter")))
        fprintf(stderr, "%s:%d: Malformed #pragma parameter\n", path, line_no);
    } else if (!append(text, length, line, n) || !append(text, length, "\n", 1)) {
      result = -1;
    }
    line = next;
  }
  free(directory);
  free(file);
  return result;
}

}  // namespace

// Null brings the disk reader back. A reader must return memory that free() can release and set
// the length to the text's strlen, since read_whole refuses the text when the two differ.
void GlslShader_SetFileReader(GlslReadFileFn read) { g_read_file = read ? read : read_disk; }

// With n_pass = 3 and the prefix "shader", "shader2" gives &pass[3], while "shader3", "shader" and
// "shaderx" give null.
GlslPass *ParseConfigKeyPass(GlslShader *shader, const char *key, const char *prefix) {
  size_t n = strlen(prefix);
  if (strncmp(key, prefix, n) != 0) return nullptr;
  const char *digits = key + n;
  if (!*digits) return nullptr;
  long i = 0;
  for (const char *d = digits; *d; d++) {
    if (*d < '0' || *d > '9') return nullptr;
    i = i * 10 + (*d - '0');
    // Tested after every digit, so i stays below the pass count and a long row of digits cannot
    // overflow it.
    if (i >= shader->n_pass) return nullptr;
  }
  return &shader->pass[i + 1];
}

bool GlslShader_ReadShaderFile(GlslShader *shader, const char *path, char **text, size_t *length) {
  // Each pass starts with a fresh text budget, while files_read and bytes_read in the shader keep
  // adding up over all passes. After a failure *text may hold part of the source, and it remains
  // the caller's to free.
  TextBudget budget;
  return read_shader_file(shader, path, text, length, 0, &budget) == 1;
}

uint8_t *GlslShader_DecodeLookupImage(const char *path, int max_side, int *width, int *height) {
  *width = *height = 0;
  ImageFileLimits limits = {kImageFilePng, kImageFileTextureLimits.max_bytes, kImageFileTextureLimits.max_side,
                            kImageFileTextureLimits.max_pixels};
  // The caller's limit can only lower the general one, so an image GL could not take is refused
  // while loading.
  if (max_side < limits.max_side) limits.max_side = max_side;
  // Four channels: grey fills red, green and blue and a second channel
  // becomes alpha (a core context has no luminance formats).
  ImageFile image;
  std::string why;
  if (!image_file_load(path, limits, &image, &why)) {
    fprintf(stderr, "Unable to read PNG '%s': %s\n", path, why.c_str());
    return nullptr;
  }
  *width = image.width;
  *height = image.height;
  return image.pixels;
}

void GlslShader_FreeLookupImage(uint8_t *pixels) {
  // The pixels came from image_file_load, so they go back through its counterpart; only the
  // pointer needs to be filled in.
  ImageFile image = {pixels, 0, 0};
  image_file_free(&image);
}

// ---------------------------------------------------------------------------
// Reading a preset (no GL)
// ---------------------------------------------------------------------------

namespace {

// A path below "assets/shaders/" is first looked for beside the program.
char *resolve_preset_path(const char *path) {
  // If no such file lies beside the program, the path is used as given, which makes it relative to
  // the working directory. Opening the candidate only tests that it is there. The caller frees the
  // result.
  if (starts_with(path, "assets/shaders/")) {
    char *base = SDL_GetBasePath();
    if (base) {
      char *candidate = join_path(base, path);
      SDL_free(base);
      FILE *f = candidate ? OpenRegularFile(candidate) : nullptr;
      if (f) {
        fclose(f);
        return candidate;
      }
      free(candidate);
    }
  }
  return dup_text(path);
}

bool ends_with(const char *s, const char *suffix) {
  size_t a = strlen(s), b = strlen(suffix);
  return a >= b && !strcmp(s + a - b, suffix);
}

void init_shader(GlslShader *s) {
  for (GlslShaderTexture &h : s->history) h = {};
}

}  // namespace

GlslShader *GlslShader_ReadPreset(const char *given) {
  // Zeroed memory makes every pointer null and every GL name 0, which is what lets
  // GlslShader_Destroy take a half-built shader at any later point.
  GlslShader *s = static_cast<GlslShader *>(calloc(1, sizeof(GlslShader)));
  char *path = s ? resolve_preset_path(given) : nullptr;
  if (!path) {
    free(s);
    return nullptr;
  }
  init_shader(s);
  s->directory = directory_of(path);
  bool ok = s->directory != nullptr;
  // A single .glsl file is treated as a preset with one pass. Its path is cut to the bare name,
  // because the loop below joins it to the directory again.
  if (ok && ends_with(path, ".glsl")) {
    const char *name = strrchr(path, '/');
    s->n_pass = 1;
    s->pass[1].path = dup_text(name ? name + 1 : path);
    s->pass[1].scale_x = s->pass[1].scale_y = 1.0f;
    s->pass[1].wrap_mode = GL_CLAMP_TO_BORDER;
    ok = s->pass[1].path != nullptr;
  } else if (ok) {
    char *text = read_whole(path);
    ok = text && read_preset_keys(s, path, text);
    // The keys were stored as copies, so nothing points into the text any more.
    free(text);
    if (!ok) fprintf(stderr, "Unable to read file '%s'\n", path);
  }
  for (int i = 1; ok && i <= s->n_pass; i++) {
    GlslPass *p = &s->pass[i];
    if (RunStopAsked()) {
      ok = false;  // the run is ending: the preset is not read on
      break;
    }
    if (!p->path) {
      fprintf(stderr, "shader%d attribute missing\n", i - 1);
      ok = false;
      break;
    }
    char *file = join_path(s->directory, p->path);
    size_t length = 0;
    ok = file && GlslShader_ReadShaderFile(s, file, &p->source, &length) && length > 0;
    if (!ok) fprintf(stderr, "Couldn't read shader in file '%s'\n", file ? file : p->path);
    free(file);
  }
  free(path);
  if (!ok) {
    GlslShader_Destroy(s);
    return nullptr;
  }
  for (int i = 0; i < s->n_param; i++) {
    GlslParam *p = &s->params[i];
    // Maximum first, then minimum: a minimum above the maximum wins for every
    // value, not only for values below it.
    float v = p->value < p->max ? p->value : p->max;
    p->value = v < p->min ? p->min : v;
  }
  return s;
}

// ---------------------------------------------------------------------------
// Compiling and building passes
// ---------------------------------------------------------------------------

bool GlslPass_Compile(GlslPass *pass, uint32_t kind, const char *source, size_t length) {
  // Both stages compile the same source, and the VERTEX or FRAGMENT define picks the part that
  // counts. GLSL wants #version ahead of everything else, so a version line in the source is split
  // off and the defines go in behind it.
  const char *version = "#version 330\n";
  size_t version_length = strlen(version);
  const char *body = source;
  size_t body_length = length;
  if (length > 7 && !strncmp(source, "#version", 8)) {
    const char *lf = static_cast<const char *>(memchr(source, '\n', length));
    version = source;
    version_length = lf ? size_t(lf - source + 1) : length;
    body = source + version_length;
    body_length = length - version_length;
  }
  const char *prefix = kind == GL_VERTEX_SHADER ? "#define VERTEX\n#define PARAMETER_UNIFORM\n"
                                                : "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
  const GLchar *pieces[3] = {version, prefix, body};
  GLint lengths[3] = {GLint(version_length), GLint(strlen(prefix)), GLint(body_length)};
  GLuint shader = gl::CreateShader(kind);
  gl::ShaderSource(shader, 3, pieces, lengths);
  gl::CompileShader(shader);
  GLint compiled = 0;
  gl::GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  char log[256];
  GLsizei log_length = 0;
  gl::GetShaderInfoLog(shader, sizeof log, &log_length, log);
  // The log is not initialised before the call, so it is ended here at the reported length. A
  // length of 0 or one outside the buffer gives an empty string.
  log[log_length > 0 && log_length < GLsizei(sizeof log) ? log_length : 0] = 0;
  if (!compiled || log[0])
    fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", compiled ? "While" : "Error",
            kind == GL_VERTEX_SHADER ? "vertex" : "fragment", pass->path ? pass->path : "", log);
  // Deleting an attached shader only marks it: GL keeps it until the program goes, so
  // GlslShader_Destroy has just the program to delete.
  if (compiled) gl::AttachShader(pass->program, shader);
  gl::DeleteShader(shader);
  return compiled != 0;
}

// The prefix "Prev1" looks up Prev1Texture, Prev1InputSize and so on. Names the program does not
// use come back as -1, and the code that sets them skips those.
void GlslTextureUniform_Read(uint32_t program, const char *prefix, GlslTextureUniform *group) {
  char name[64];
  snprintf(name, sizeof name, "%sTexture", prefix);
  group->texture = gl::GetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sInputSize", prefix);
  group->input_size = gl::GetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sTextureSize", prefix);
  group->texture_size = gl::GetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sTexCoord", prefix);
  group->tex_coord = gl::GetAttribLocation(program, name);
}

namespace {

// Two sets of four (x, y) corners. The first serves as positions and as texture coordinates; the
// second has y reversed and gives the last pass its coordinates, which turns the picture over for
// the caller's framebuffer.
constexpr float kVertexSets[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
// Stored by columns. It maps 0..1 to GL's -1..1: x becomes 2x - 1, so 0 gives -1 and 1 gives 1,
// and y likewise.
constexpr float kMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
constexpr size_t kSetBOffset = 8 * sizeof(float);

void drain_gl_errors() {
  // The bound ends the loop even if GL reports an error on every call.
  for (int i = 0; i < 64 && gl::GetError() != GL_NO_ERROR; i++) {
  }
}

bool build_pass(GlslPass *p) {
  p->program = gl::CreateProgram();
  size_t length = strlen(p->source);
  if (!GlslPass_Compile(p, GL_VERTEX_SHADER, p->source, length)) return false;
  if (!GlslPass_Compile(p, GL_FRAGMENT_SHADER, p->source, length)) return false;
  gl::LinkProgram(p->program);
  GLint linked = 0;
  gl::GetProgramiv(p->program, GL_LINK_STATUS, &linked);
  char log[256];
  GLsizei log_length = 0;
  gl::GetProgramInfoLog(p->program, sizeof log, &log_length, log);
  log[log_length > 0 && log_length < GLsizei(sizeof log) ? log_length : 0] = 0;
  if (!linked || log[0])
    fprintf(stderr, "%s linking shader in file '%s':\n%s\n", linked ? "While" : "Error", p->path, log);
  if (!linked) return false;
  // Only names are made here. The texture gets its storage in GlslShader_Render, when the size
  // first differs from the zero it starts with.
  gl::GenFramebuffers(1, &p->framebuffer);
  gl::GenTextures(1, &p->output.name);
  return true;
}

void setup_lookup_texture(GlslTexture *t) {
  gl::GenTextures(1, &t->gl_texture);
  gl::BindTexture(GL_TEXTURE_2D, t->gl_texture);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(t->wrap_mode));
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(t->wrap_mode));
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(t->filter));
  GLint min_filter = GLint(t->filter);
  if (t->mipmap) min_filter = t->filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
}

// Compares the paths as the preset spells them, so "a.png" and "./a.png" are two pictures.
// Textures without a path match nothing.
bool same_picture(const GlslTexture &a, const GlslTexture &b) { return a.path && b.path && !strcmp(a.path, b.path); }

// Every lookup texture with its sampling and its image; a picture several
// textures name is decoded once for all of them.  False (after saying why)
// when an image cannot be used: the preset then does not load, as its
// passes would sample an empty texture.
bool load_lookup_textures(GlslShader *s) {
  // All textures are created before any image is loaded, because an upload below also fills later
  // textures that share the picture.
  for (int t = 0; t < s->n_texture; t++) setup_lookup_texture(&s->textures[t]);
  for (int t = 0; t < s->n_texture; t++) {
    const GlslTexture &first = s->textures[t];
    if (!first.path) continue;
    // With the paths a, b, a, the first round fills textures 0 and 2, and the third round finds
    // its picture done.
    bool decoded_before = false;
    for (int u = 0; u < t && !decoded_before; u++) decoded_before = same_picture(s->textures[u], first);
    if (decoded_before) continue;
    char *file = join_path(s->directory, first.path);
    int w = 0, h = 0;
    uint8_t *rgba = file ? GlslShader_DecodeLookupImage(file, s->max_texture_size, &w, &h) : nullptr;
    if (!file) fprintf(stderr, "Unable to read PNG '%s': out of memory\n", first.path);
    free(file);
    if (!rgba) return false;
    for (int v = t; v < s->n_texture; v++) {
      if (!same_picture(s->textures[v], first)) continue;
      gl::BindTexture(GL_TEXTURE_2D, s->textures[v].gl_texture);
      // The pixels are tightly packed, so a row length left over from other uploads must not apply
      // here.
      gl::PixelStorei(GL_UNPACK_ALIGNMENT, 4);
      gl::PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      gl::TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
      if (s->textures[v].mipmap) gl::GenerateMipmap(GL_TEXTURE_2D);
    }
    GlslShader_FreeLookupImage(rgba);
  }
  return true;
}

void read_locations(GlslShader *s, GlslPass *p, int index) {
  GLuint prog = p->program;
  // gl::UniformMatrix4fv acts on the program in use. The matrix is constant and uniforms stay with
  // their program, so setting it once here serves every frame.
  gl::UseProgram(prog);
  GLint mvp = gl::GetUniformLocation(prog, "MVPMatrix");
  if (mvp >= 0) gl::UniformMatrix4fv(mvp, 1, 0, kMvp);
  char name[32];
  GlslTextureUniform_Read(prog, "", &p->input);
  GlslTextureUniform_Read(prog, "Orig", &p->orig);
  GlslTextureUniform_Read(prog, "Prev", &p->prev[0]);
  for (int k = 1; k <= 6; k++) {
    snprintf(name, sizeof name, "Prev%d", k);
    GlslTextureUniform_Read(prog, name, &p->prev[k]);
  }
  for (int k = 0; k < kGlslMaxPasses; k++) {
    snprintf(name, sizeof name, "Pass%d", k);
    GlslTextureUniform_Read(prog, name, &p->pass[k]);
    snprintf(name, sizeof name, "PassPrev%d", k);
    GlslTextureUniform_Read(prog, name, &p->pass_prev[k]);
  }
  p->output_size = gl::GetUniformLocation(prog, "OutputSize");
  p->frame_count = gl::GetUniformLocation(prog, "FrameCount");
  p->frame_direction = gl::GetUniformLocation(prog, "FrameDirection");
  p->lut_tex_coord = gl::GetAttribLocation(prog, "LUTTexCoord");
  p->vertex_coord = gl::GetAttribLocation(prog, "VertexCoord");
  for (int t = 0; t < s->n_texture; t++) p->lut[t] = gl::GetUniformLocation(prog, s->textures[t].name);
  for (int i = 0; i < s->n_param; i++) s->params[i].uniform[index] = gl::GetUniformLocation(prog, s->params[i].name);
  // The last pass that samples any history frame decides the depth.
  if (p->prev[0].texture >= 0) s->history_depth = 1;
  // Runs upwards, so within a pass the highest number in use wins: Prev2 and Prev5 together give a
  // depth of 6, since plain Prev is the first frame back.
  for (int k = 1; k <= 6; k++)
    if (p->prev[k].texture >= 0) s->history_depth = k + 1;
}

}  // namespace

// Reads the whole preset before touching GL, so a bad file costs no GL objects. From there on a
// current GL context is required. Each failure goes through GlslShader_Destroy, which deletes what
// has been made so far.
GlslShader *GlslShader_CreateFromFile(const char *path) {
  GlslShader *s = GlslShader_ReadPreset(path);
  if (!s) return nullptr;
  drain_gl_errors();
  GLint max_size = 0, max_units = 0;
  gl::GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  gl::GetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &max_units);
  // The cap of 65535 is the most the 16-bit width and height fields can hold.
  s->max_texture_size = max_size > 0 ? (max_size < 65535 ? max_size : 65535) : 2048;
  s->max_units = max_units > 0 ? max_units : 16;
  for (int i = 1; i <= s->n_pass; i++) {
    bool built = build_pass(&s->pass[i]);
    free(s->pass[i].source);
    s->pass[i].source = nullptr;
    if (!built) {
      GlslShader_Destroy(s);
      drain_gl_errors();
      return nullptr;
    }
  }
  if (!load_lookup_textures(s)) {
    GlslShader_Destroy(s);
    gl::BindTexture(GL_TEXTURE_2D, 0);
    drain_gl_errors();
    return nullptr;
  }
  // Must come before the history textures below, since it finds out how many frames back the
  // passes look.
  for (int i = 1; i <= s->n_pass; i++) read_locations(s, &s->pass[i], i - 1);
  for (int k = 0; k < s->history_depth; k++) {
    // Placed so the first exchanges hand them out, oldest first.
    int slot = kGlslHistorySlots - s->history_depth + k;
    gl::GenTextures(1, &s->history[slot].name);
    // The ring trades textures with the caller on each frame, so a slot soon holds a foreign name.
    // This separate list remembers which names were made here and have to be deleted.
    s->own_history[slot] = s->history[slot].name;
  }
  gl::GenBuffers(1, &s->vbo);
  gl::BindBuffer(GL_ARRAY_BUFFER, s->vbo);
  gl::BufferData(GL_ARRAY_BUFFER, sizeof kVertexSets, kVertexSets, GL_STATIC_DRAW);
  gl::GenVertexArrays(1, &s->vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, 0);
  gl::BindTexture(GL_TEXTURE_2D, 0);
  gl::UseProgram(0);
  // A refused image or format must not be taken later as someone else's error.
  drain_gl_errors();
  return s;
}

// ---------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------

struct RenderCtx {
  GlslShader *shader;
  int unit;            // next free texture unit
  size_t coord_offset; // the pass's texture-coordinate set in the buffer
  int enabled[64];     // attributes to disable after the draw
  int n_enabled;
};

namespace {

void enable_coords(RenderCtx *ctx, int location, size_t offset) {
  if (location < 0) return;
  // The last argument is a byte offset into the buffer bound to GL_ARRAY_BUFFER, so the shader's
  // vertex buffer must be bound.
  gl::VertexAttribPointer(GLuint(location), 2, GL_FLOAT, 0, 0, reinterpret_cast<const void *>(offset));
  gl::EnableVertexAttribArray(GLuint(location));
  if (ctx->n_enabled < int(sizeof ctx->enabled / sizeof ctx->enabled[0])) ctx->enabled[ctx->n_enabled++] = location;
}

}  // namespace

void RenderCtx_SetGlslTextureUniform(RenderCtx *ctx, const GlslTextureUniform *group, int width, int height,
                                     uint32_t texture) {
  // A unit is used up only when the program samples this texture and one is left. The sizes and
  // coordinates below are set even without a unit.
  if (group->texture >= 0 && ctx->unit < ctx->shader->max_units) {
    gl::ActiveTexture(GL_TEXTURE0 + GLenum(ctx->unit));
    gl::BindTexture(GL_TEXTURE_2D, texture);
    gl::Uniform1i(group->texture, ctx->unit);
    ctx->unit++;
  }
  if (group->input_size >= 0) gl::Uniform2f(group->input_size, float(width), float(height));
  if (group->texture_size >= 0) gl::Uniform2f(group->texture_size, float(width), float(height));
  enable_coords(ctx, group->tex_coord, ctx->coord_offset);
}

namespace {

// A source scale of 2 on an input 256 wide gives 512; an absolute scale of 320 gives 320. With no
// type set, the last pass takes the viewport and ignores its scale. The negated comparison below
// also turns a value that is not a number into 1.
int output_extent(uint8_t type, float scale, int viewport, int prev, bool last, int max_size) {
  double v;
  switch (type) {
    case kGlslScaleViewport: v = double(viewport) * scale; break;
    case kGlslScaleAbsolute: v = scale; break;
    case kGlslScaleSource: v = double(prev) * scale; break;
    default: v = last ? double(viewport) : double(prev) * scale; break;
  }
  // Downloaded presets may ask for nothing or for more than GL allows; the
  // result also has to fit the 16-bit size fields.
  if (!(v >= 1)) return 1;
  if (v >= double(max_size)) return max_size;
  return int(v);
}

void set_input_sampling(const GlslPass *p, uint32_t texture, bool last) {
  GLint filter = GLint(p->filter);
  // 0 means the preset did not say. Then only the last pass follows the user's linear filtering
  // setting and the others use nearest. The settings belong to the texture object, so they also
  // hold when a later pass samples the same texture.
  if (!filter) filter = last && g_config.linear_filtering ? GL_LINEAR : GL_NEAREST;
  GLint min_filter = filter;
  if (p->mipmap_input) min_filter = filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
  gl::ActiveTexture(GL_TEXTURE0);
  gl::BindTexture(GL_TEXTURE_2D, texture);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  // The input's content changes from frame to frame, so its smaller levels have to be made again
  // each time.
  if (p->mipmap_input) gl::GenerateMipmap(GL_TEXTURE_2D);
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(p->wrap_mode));
  gl::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(p->wrap_mode));
}

}  // namespace

// Pass i reads the output of pass i - 1, starting from the caller's picture in pass[0]; the last
// one draws into the framebuffer that was bound on entry. When the preset uses history, *picture
// holds a different texture on return, and the caller must continue with that one. It may have
// width 0, meaning it has not held a frame yet.
void GlslShader_Render(GlslShader *s, GlslShaderTexture *picture, int x, int y, int width, int height) {
  if (!s || !picture) return;
  s->pass[0].output = *picture;
  GLint previous_fbo = 0;
  gl::GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_fbo);
  gl::BindVertexArray(s->vao);
  gl::BindBuffer(GL_ARRAY_BUFFER, s->vbo);
  for (int i = 1; i <= s->n_pass; i++) {
    GlslPass *p = &s->pass[i];
    const GlslShaderTexture prev = s->pass[i - 1].output;
    bool last = i == s->n_pass;
    int ow = output_extent(p->scale_type_x, p->scale_x, width, prev.width, last, s->max_texture_size);
    int oh = output_extent(p->scale_type_y, p->scale_y, height, prev.height, last, s->max_texture_size);
    if (last) {
      gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous_fbo));
      gl::Viewport(x, y, width, height);
    } else {
      // sRGB takes precedence when a pass asks for both formats, and the upload type below follows
      // the same rule.
      GLint internal = p->srgb_framebuffer ? GL_SRGB8_ALPHA8 : p->float_framebuffer ? GL_RGBA32F : GL_RGBA8;
      // The pass's storage is made anew only when its size changes, not
      // on every frame.
      if (p->output.width != ow || p->output.height != oh) {
        gl::ActiveTexture(GL_TEXTURE0);
        gl::BindTexture(GL_TEXTURE_2D, p->output.name);
        gl::TexImage2D(GL_TEXTURE_2D, 0, internal, ow, oh, 0, GL_RGBA,
                       p->float_framebuffer && !p->srgb_framebuffer ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
        p->output.width = uint16_t(ow);
        p->output.height = uint16_t(oh);
      }
      // Draw binding only: the caller's read framebuffer stays as it was.
      gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, p->framebuffer);
      gl::FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p->output.name, 0);
      gl::Viewport(0, 0, ow, oh);
      // Switched off again after this pass's draw, so that later passes and the caller do not get
      // their colours converted.
      if (p->srgb_framebuffer) gl::Enable(GL_FRAMEBUFFER_SRGB);
    }
    set_input_sampling(p, prev.name, last);
    gl::UseProgram(p->program);
    RenderCtx ctx = {};
    ctx.shader = s;
    ctx.coord_offset = last ? kSetBOffset : 0;
    // Has to be the first texture set: the unit counter starts at 0, the unit on which
    // set_input_sampling has just bound this same texture.
    RenderCtx_SetGlslTextureUniform(&ctx, &p->input, prev.width, prev.height, prev.name);
    if (p->output_size >= 0) gl::Uniform2f(p->output_size, float(ow), float(oh));
    if (p->frame_count >= 0)
      gl::Uniform1i(p->frame_count, GLint(p->frame_count_mod ? s->frame_count % uint32_t(p->frame_count_mod)
                                                              : s->frame_count));
    if (p->frame_direction >= 0) gl::Uniform1i(p->frame_direction, 1);
    enable_coords(&ctx, p->lut_tex_coord, ctx.coord_offset);
    enable_coords(&ctx, p->vertex_coord, 0);
    const GlslShaderTexture orig = s->pass[0].output;
    RenderCtx_SetGlslTextureUniform(&ctx, &p->orig, orig.width, orig.height, orig.name);
    for (int k = 0; k <= 6; k++) {
      // At frame count 10, Prev is the frame stored at count 9 and Prev6 the one from 4 - 1 = 3. A
      // slot with width 0 holds no finished frame, as on the first frames, and is skipped.
      const GlslShaderTexture &h = s->history[(s->frame_count - 1 - uint32_t(k)) % kGlslHistorySlots];
      if (h.width) RenderCtx_SetGlslTextureUniform(&ctx, &p->prev[k], h.width, h.height, h.name);
    }
    for (int t = 0; t < s->n_texture; t++) {
      if (p->lut[t] < 0 || ctx.unit >= s->max_units) continue;
      gl::ActiveTexture(GL_TEXTURE0 + GLenum(ctx.unit));
      gl::BindTexture(GL_TEXTURE_2D, s->textures[t].gl_texture);
      gl::Uniform1i(p->lut[t], ctx.unit);
      ctx.unit++;
    }
    // Two ways to name earlier outputs. In pass 3, Pass1 and PassPrev2 are the first pass's
    // output, and Pass2 and PassPrev1 the second's. Outputs of this pass or later ones are not
    // offered.
    for (int k = 1; k < i; k++) {
      const GlslShaderTexture &out = s->pass[k].output;
      RenderCtx_SetGlslTextureUniform(&ctx, &p->pass[k], out.width, out.height, out.name);
      const GlslShaderTexture &back = s->pass[i - k].output;
      RenderCtx_SetGlslTextureUniform(&ctx, &p->pass_prev[k], back.width, back.height, back.name);
    }
    for (int k = 0; k < s->n_param; k++)
      if (s->params[k].uniform[i - 1] >= 0) gl::Uniform1f(s->params[k].uniform[i - 1], s->params[k].value);
    gl::DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The vertex array is shared by all passes, and their programs may use other locations, so
    // nothing may stay enabled for the next one.
    for (int k = 0; k < ctx.n_enabled; k++) gl::DisableVertexAttribArray(GLuint(ctx.enabled[k]));
    if (!last && p->srgb_framebuffer) gl::Disable(GL_FRAMEBUFFER_SRGB);
    if (last) {
      p->output.width = uint16_t(ow);
      p->output.height = uint16_t(oh);
    }
  }
  gl::BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous_fbo));
  gl::UseProgram(0);
  for (int u = 0; u < 8 && u < s->max_units; u++) {
    gl::ActiveTexture(GL_TEXTURE0 + GLenum(u));
    gl::BindTexture(GL_TEXTURE_2D, 0);
  }
  gl::ActiveTexture(GL_TEXTURE0);
  gl::BindBuffer(GL_ARRAY_BUFFER, 0);
  gl::BindVertexArray(0);
  // The finished picture goes into the ring and the caller gets the oldest texture for its next
  // frame. In a ring of 8 with depth 3, frame 0 computes 0 - 3, which wraps to slot 5, the first
  // one filled at creation. Frames 1 and 2 take slots 6 and 7, and frame 3 gets back the texture
  // stored at frame 0.
  if (s->history_depth > 0) {
    uint32_t d = uint32_t(s->history_depth);
    s->history[s->frame_count % kGlslHistorySlots] = *picture;
    GlslShaderTexture &oldest = s->history[(s->frame_count - d) % kGlslHistorySlots];
    *picture = oldest;
    // The caller will draw over this texture, so it must no longer show up as a past frame.
    oldest = {};
  }
  s->frame_count++;
}

// ---------------------------------------------------------------------------
// Destroying
// ---------------------------------------------------------------------------

void GlslShader_Destroy(GlslShader *s) {
  if (!s) return;
  // Only names this preset made are deleted: the textures handed in stay
  // the caller's (the presenter's frame texture, the HD picture).  GL is
  // touched only for names that exist, so a shader read without GL frees
  // cleanly.
  for (int i = 1; i <= kGlslMaxPasses; i++) {
    // Covers every slot, not just n_pass, because unused ones are all zero. pass[0] is left out,
    // as its output is the caller's texture.
    GlslPass *p = &s->pass[i];
    if (p->program) gl::DeleteProgram(p->program);
    if (p->output.name) gl::DeleteTextures(1, &p->output.name);
    if (p->framebuffer) gl::DeleteFramebuffers(1, &p->framebuffer);
    free(p->path);
    free(p->source);
  }
  for (int t = 0; t < s->n_texture; t++) {
    if (s->textures[t].gl_texture) gl::DeleteTextures(1, &s->textures[t].gl_texture);
    free(s->textures[t].name);
    free(s->textures[t].path);
  }
  for (int i = 0; i < s->n_param; i++) free(s->params[i].name);
  free(s->params);
  // Made with new, unlike the malloc blocks around it, so it needs delete for the map's destructor
  // to run.
  delete s->param_index;
  for (uint32_t name : s->own_history)
    if (name) gl::DeleteTextures(1, &name);
  if (s->vbo) gl::DeleteBuffers(1, &s->vbo);
  if (s->vao) gl::DeleteVertexArrays(1, &s->vao);
  free(s->directory);
  free(s);
}
