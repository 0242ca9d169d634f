// What the beam frame driver and the generic frame driver share.
#pragma once

#include <cstdint>

struct Snes;

// A 16-bit vector in bank 0, read through the machine's bus.
uint16_t frame_driver_read_vector(Snes *s, uint16_t at);
// Interrupt entry: pushes PB (native mode), the resume PC and P to the
// guest stack, sets I and clears D, and with `exact` charges the entry's 8
// cycles and 60 master clocks and the DRAM refresh; returns the handler's
// address from the NMI or IRQ vector.
uint32_t frame_driver_enter_interrupt(Snes *s, uint32_t resumePc, bool nmi, bool exact);
