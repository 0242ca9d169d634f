// The accepted dump's digests, from the build configuration.  They sit in a
// file of their own so that a build may link other values in their place
// (the tests' build of the game that knows one of our test ROMs as its own).
#include "game/game.h"

#ifndef SKV_GAME_ROM_SHA256
#error "SKV_GAME_ROM_SHA256 must name the accepted dump's SHA-256"
#endif
#ifndef SKV_GAME_ROM_CRC32
#error "SKV_GAME_ROM_CRC32 must name the accepted dump's CRC-32"
#endif

const char kGameRomSha256[] = SKV_GAME_ROM_SHA256;
const char kGameRomCrc32[] = SKV_GAME_ROM_CRC32;
