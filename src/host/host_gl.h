// The OpenGL presenter: the second implementation of the presenter table.
// The frame lives in a memory buffer, is uploaded to one texture per frame
// and drawn on a full-window quad (built-in program, or a shader preset);
// with GPU Mode 7 the HD picture takes the texture's place.  It also takes
// BMP screenshots and reads frames back for headless capture.
//
// Main thread only; the GL context is current on it.
#pragma once

#include <cstdint>

#include "host/host_renderer.h"

struct SnesHdFrame;

// Asks SDL for a core-profile 3.3 context and installs the six operations.
void OpenGLRenderer_Create(HostRendererFuncs *table);
bool OpenGLRenderer_Init(SDL_Window *window);
void OpenGLRenderer_Destroy();
void OpenGLRenderer_GetOutputSize(int *width, int *height);
void OpenGLRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch);
void OpenGLRenderer_EndDraw();
void OpenGLRenderer_Reconfigure();
// The next EndDraw writes "screenshots/screenshot_<local time>.bmp".
void OpenGLRenderer_RequestScreenshot();

// Draws the current frame into the back buffer without reading back or
// swapping (the first half of EndDraw).
void OpenGLRenderer_Compose();
// Reads the window back as B, G, R, A bytes, bottom row first; false on a
// GL error or a size that differs from the window's.
bool OpenGLRenderer_ReadOutput(uint8_t *bgra, int width, int height);
// The context's version as major x 10 + minor (0 before Init).
int OpenGLRenderer_ContextVersion();

// Setters for the rest of the host.
int didediroro_opengl_set_horizontal_scale(int scale);  // returns the stored 1 or 2
void didediroro_opengl_set_hd(SnesHdFrame *frame, const uint32_t *overlay, int overlay_pitch);
void didediroro_opengl_capture_frame(uint32_t frame);
void didediroro_opengl_set_viewport(void (*hook)(int native_width, int native_height, int output_width,
                                                 int output_height, int rect[4]));
void didediroro_opengl_set_vsync(int value);  // 0 off, 1 on, -1 adaptive

// A 32-bit BMP of B, G, R, A bytes given bottom row first (the layout a
// GL read-back gives).  True when the whole file was written; otherwise
// errno says why (0 when the system gave no reason; EEXIST when a file of
// that name is there already, which is never replaced).  *created (when
// given) tells whether the file was made, so that a write that failed is
// told apart from a name that could not be opened; a file that was made
// and not written whole is removed again.
bool HostWriteScreenshotBmp(const char *path, const uint8_t *bgra_bottom_up, int width, int height,
                            bool *created = nullptr);
