// The HD Mode 7 renderer's record: hd_gpu.cpp's own, open to its GL tests;
// nothing else may touch it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/hd_gpu.h"

enum : int {
  kSnesHdGpuPlanes = 9,
  kSnesHdGpuMaxLayers = 256,
  kSnesHdGpuTilemapEntries = 16,
  kSnesHdGpuPictureBytes = 65536,
  kSnesHdGpuTilemapBytes = 524288,
  kSnesHdGpuMetaValues = 24,  // per line: six four-component texels
};

// Texture units of the planes, as the programs name them.
constexpr int kSnesHdUnitNative = 0;
constexpr int kSnesHdUnitObject = 1;
constexpr int kSnesHdUnitPalette = 2;
constexpr int kSnesHdUnitMetadata = 3;
constexpr int kSnesHdUnitPicture = 4;
constexpr int kSnesHdUnitTilemaps = 5;
constexpr int kSnesHdUnitAffine = 6;
constexpr int kSnesHdUnitOverlay = 7;
constexpr int kSnesHdUnitCoordinate = 8;

struct SnesHdGpuPictureEntry {
  uint64_t key;
  uint64_t stamp;  // the use stamp of the last frame that used this layer
  uint16_t *copy;  // 64 KiB, what the layer holds; null until first filled
};

// A tilemap copy: key, width and height ahead of the tile numbers.
struct SnesHdGpuTilemapCopy {
  uint64_t key;
  uint32_t width, height;
  uint8_t tiles[kSnesHdGpuTilemapBytes];
};

struct SnesHdGpuTilemapEntry {
  SnesHdGpuTilemapCopy *copy;  // null until first filled
  uint64_t stamp;
};

struct SnesHdGpu {
  // Programs (0 = absent) and the empty vertex array.
  uint32_t register_program, affine_program, coordinate_program, resolve_program;
  uint32_t vao;
  uint32_t planes[kSnesHdGpuPlanes];
  uint32_t plane_width[kSnesHdGpuPlanes], plane_height[kSnesHdGpuPlanes];  // as last defined

  // Capabilities.
  int32_t max_texture;
  int32_t layers;  // picture layers: the device's array layers, at most 256
  uint8_t fp64;

  // GPU timing: four sets of three timestamps (before upload, after upload,
  // end of drawing).
  uint8_t timing;
  uint32_t queries[12];
  int pending;  // set number + 1; 0 none
  uint64_t set_stamp[4];
  void (*query_counter)(uint32_t id, uint32_t target);
  void (*query_result64)(uint32_t id, uint32_t pname, uint64_t *value);

  uint64_t stamp;  // one per drawn frame

  // Render targets.
  uint32_t target, target_fb;
  uint32_t target_width, target_height;
  int last_scale;
  uint8_t last_visible;
  uint32_t super_texture, super_fb;
  uint32_t super_width, super_height;
  uint32_t coord_fb;
  uint32_t coord_width, coord_height;

  // Frame geometry last seen.
  uint32_t width, lines, rows;

  // CPU-side planes.
  uint32_t *native;      // width x lines
  uint32_t *overlay;     // width x lines
  uint16_t *objects;     // four per pixel
  uint16_t *palettes;    // 256 per line
  int32_t *metadata;     // 24 per line
  double *row_double;    // four per output row
  float *row_float;      // eight per output row: four terms and padding
  int32_t *coordinates;  // four per texel, (width + 1) x rows
  size_t coordinate_capacity;  // bytes

  SnesHdGpuPictureEntry pictures[kSnesHdGpuMaxLayers];
  SnesHdGpuTilemapEntry tilemaps[kSnesHdGpuTilemapEntries];

  SnesHdGpuStats stats;
  uint8_t failed;  // latched by a GL error in the main draw; never cleared
  uint8_t inject_error;
};
