// libFuzzer target for the shader-preset readers (no GL): the preset's keys,
// the shader files with their includes and parameter pragmas, and the
// parameter clamping.  The input is up to four files separated by NUL
// bytes, served from memory: "p.glslp" (the preset), then "a.glsl",
// "b.glsl" and "c.glsl", which the preset and each other may name and
// include (themselves too: the nesting limit must stop that).  What the
// GL driver is then handed is bounded: every pass's text is whole C text
// (no NUL inside) of at most kGlslMaxTextBytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/glsl_shader.h"

namespace {

const char *const kNames[] = {"p.glslp", "a.glsl", "b.glsl", "c.glsl"};
std::string g_files[4];

char *read_memory(const char *path, size_t *length) {
  const char *slash = strrchr(path, '/');
  const char *name = slash ? slash + 1 : path;
  for (int i = 0; i < 4; i++) {
    if (strcmp(name, kNames[i]) != 0) continue;
    char *text = static_cast<char *>(malloc(g_files[i].size() + 1));
    if (!text) return nullptr;
    memcpy(text, g_files[i].data(), g_files[i].size());
    text[g_files[i].size()] = 0;
    if (length) *length = g_files[i].size();
    return text;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  GlslShader_SetFileReader(read_memory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 64 * 1024) return 0;
  for (std::string &f : g_files) f.clear();
  int file = 0;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0 && file < 3) file++;
    else g_files[file].push_back(char(data[i]));
  }
  GlslShader *shader = GlslShader_ReadPreset("mem/p.glslp");
  if (shader) {
    // What the GL steps will rely on.
    if (shader->n_pass < 1 || shader->n_pass > kGlslMaxPasses) __builtin_trap();
    if (shader->n_texture > kGlslMaxTextures) __builtin_trap();
    for (int i = 1; i <= shader->n_pass; i++) {
      if (!shader->pass[i].path || !shader->pass[i].source) __builtin_trap();
      if (strlen(shader->pass[i].source) > kGlslMaxTextBytes) __builtin_trap();
    }
    for (int i = 0; i < shader->n_param; i++) {
      const GlslParam &p = shader->params[i];
      if (p.value < p.min && p.value == p.value && p.min == p.min) __builtin_trap();
    }
  }
  GlslShader_Destroy(shader);
  return 0;
}
