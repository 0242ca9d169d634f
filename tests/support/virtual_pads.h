// SDL with the dummy video driver and virtual game controllers, for tests
// that list pads through the launcher's gamepad table.
#pragma once

#include <SDL.h>

#include <cstdlib>

#include "launcher/launcher_gamepad.h"

namespace skvtest {

// 0 on success, as SDL_Init.
inline int StartVirtualPads(Uint32 subsystems) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  return SDL_Init(subsystems);
}

// Closes the launcher's pads, detaches every virtual one and quits SDL.
inline void StopVirtualPads() {
  launcher_input_shutdown();
  for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
    if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
  SDL_Quit();
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace skvtest
