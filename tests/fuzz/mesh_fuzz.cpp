// libFuzzer target for the mesh loader and rasterizer.  Whatever the blob
// says, a loaded mesh keeps every limb once in its evaluation order with
// each parent before its children, and drawing it (rest pose and first
// pose, one and two samples, through a perspective projection) writes
// within the target and reports bounds inside it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mesh/host_mesh.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void Perspective(void *, float x, float y, float z, float *sx, float *sy) {
  *sx = 16.0f + 16.0f * x / z;
  *sy = 12.0f + 16.0f * y / z;
}

constexpr int kW = 32, kH = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *message = nullptr;
  HostMesh *mesh = host_mesh_load(data, size, &message);
  if (!mesh) {
    check(message != nullptr);
    return 0;
  }
  check(message == nullptr);
  std::vector<uint8_t> placed(mesh->limb_count, 0);
  for (uint32_t k = 0; k < mesh->limb_count; k++) {
    int32_t limb = mesh->limb_order[k];
    check(limb >= 0 && uint32_t(limb) < mesh->limb_count && !placed[limb]);
    int32_t parent = mesh->limbs[limb].parent;
    check(parent == -1 || placed[parent]);
    placed[limb] = 1;
  }
  std::vector<uint32_t> target(kW * kH, 0);
  for (int pass = 0; pass < 2; pass++) {
    HostMeshDrawParams p;
    host_mesh_draw_params_init(&p);
    p.mesh = mesh;
    p.pose = pass - 1;
    p.project = Perspective;
    p.target = reinterpret_cast<uint8_t *>(target.data());
    p.stride = kW * 4;
    p.width = kW;
    p.height = kH;
    p.samples = pass + 1;
    p.model[11] = 8.0f;  // in front of the near plane
    HostMeshDrawStats stats;
    p.stats = &stats;
    int32_t written = host_mesh_draw(&p);
    check(written >= 0 && written <= kW * kH && written == stats.pixels_written);
    if (written > 0)
      check(stats.min_x >= 0 && stats.min_y >= 0 && stats.max_x < kW && stats.max_y < kH &&
            stats.min_x <= stats.max_x && stats.min_y <= stats.max_y);
  }
  host_mesh_free(mesh);
  return 0;
}
