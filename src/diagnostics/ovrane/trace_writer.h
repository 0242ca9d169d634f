// The trace writer: diagnostic rows (lines composed by the caller) go to a
// series of numbered CSV files, "<stem>-001.csv", "<stem>-002.csv", ...,
// without the caller waiting for the disk.  The caller copies each row
// into a bounded power-of-two ring and returns; a writer thread appends
// the rows in order to the current segment, starts the next segment once
// one holds segment_bytes, and keeps only the newest keep_segments.  Every
// segment begins with the same header text; rows are never split.
//
// One caller thread per trace: write, free_bytes and close take no lock.
#pragma once

#include <cstddef>
#include <cstdint>

// The options record crosses the plain-function interface: its layout is
// fixed (88 bytes, native byte order).
struct OvraneTraceOptions {
  uint64_t struct_size;        // must be 88
  uint64_t ring_bytes;         // power of two, 8 .. 1 GiB
  uint64_t max_row_bytes;      // 1 .. ring_bytes - 5
  uint64_t file_buffer_bytes;  // 1 .. 1 MiB: the segment stream's buffer
  uint64_t segment_bytes;      // not 0: a segment is closed once it holds this many
  uint32_t keep_segments;      // not 0: segments that survive
  uint32_t idle_sleep_ms;      // between polls when idle
  uint32_t flush_interval_ms;  // at most one flush per interval
  uint32_t reserved;
  void *user;                                 // passed to the callbacks
  uint32_t (*now_ms)(void *user);             // null: the steady clock
  void (*sleep_ms)(void *user, uint32_t ms);  // null: a plain sleep of idle_sleep_ms
  void (*on_start)(void *user);               // once, on the writer thread, after segment 1 opened
};

struct OvraneTraceWriter;

// Fills every field with the defaults and the two given values; returns
// options.
OvraneTraceOptions *ovrane_trace_options(OvraneTraceOptions *options, uint64_t segment_bytes, uint32_t keep_segments);
// A running trace, or null for a null argument, an option out of range, a
// stem of 2,048 bytes or more, or a failure while building it.
OvraneTraceWriter *ovrane_trace_open(const char *stem, const char *header, const OvraneTraceOptions *options);
// 1 when the row was queued, 0 when refused.  Never waits.  An empty or
// oversized row, or one that does not fit, ends the trace (see the status
// texts); the rows queued before are still written.
int ovrane_trace_write(OvraneTraceWriter *writer, const void *row, uint64_t length);
// Free room of the ring in bytes; 0 for null.
uint32_t ovrane_trace_free_bytes(OvraneTraceWriter *writer);
// The text of the current status, null while there is no error:
// "disk writer fell behind; bounded queue full",
// "diagnostic row exceeds its bounded buffer", "cannot write diagnostic file".
const char *ovrane_trace_error(OvraneTraceWriter *writer);
// Writes what is queued, stops the thread, frees the writer and returns
// the final status text (static storage) or null.  Must be called also
// after an error.
const char *ovrane_trace_close(OvraneTraceWriter *writer);

// The game side: a trace with the default options on SDL's millisecond
// clock and delay.
OvraneTraceWriter *SnesTraceWriterOpen(const char *stem, const char *header, uint64_t segment_bytes,
                                       int keep_segments);
bool SnesTraceWriterWrite(OvraneTraceWriter *writer, const void *row, uint64_t length);
const char *SnesTraceWriterError(OvraneTraceWriter *writer);
const char *SnesTraceWriterClose(OvraneTraceWriter *writer);
