// I/O register routing of the CPU's accesses to $2000-$5FFF (banks with bit
// 6 clear), audio-port access and ROM pointers.
#pragma once

#include <cstdint>

// Sticky flag: a ROM pointer went off rails.
extern uint8_t g_fail;
// Value of the last HDMAEN ($420C) write; every raster field starts with it.
extern uint8_t g_didediroro_last_hdmaen;

uint8_t ReadRegOpenBus(uint16_t address, uint8_t openBus);
uint16_t ReadRegWord(uint16_t address);
void WriteReg(uint16_t address, uint8_t value);
void WriteRegWord(uint16_t address, uint16_t value);
void RtlApuWrite(uint16_t address, uint8_t value);
void rtl_sync_apu_for_access_locked(uint16_t address);
void rtl_port_log_cpu(uint16_t address, char kind, uint8_t value);
// The cartridge's bytes at a 24-bit address; the ROM start off rails (null
// only when no ROM is loaded).
const uint8_t *RomPtr(uint32_t address);
