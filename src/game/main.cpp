// Process entry.
#include "game/game.h"

int main(int argc, char **argv) { return SkarveloMain(argc, argv); }
