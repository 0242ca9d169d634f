// Shared by the targets of the line readers of script files: one text in
// every way a file may end its lines, with and without a byte-order mark,
// and what a reader says while it reads (its standard output and error,
// kept in memory so that they can be compared).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzlines {

inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

const char kMark[] = "\xEF\xBB\xBF";

// The input with every CR made an LF and no byte-order mark at its start:
// a text that ends its lines one way only, from which the others are made.
inline std::string PlainLines(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  for (char &c : text)
    if (c == '\r') c = '\n';
  while (text.compare(0, 3, kMark) == 0) text.erase(0, 3);
  return text;
}

// The same lines ended by CR LF and by a lone CR, and with a mark before
// the LF ones and the CR ones.
inline std::vector<std::string> LineEndVariants(const std::string &lf) {
  std::string crlf, cr = lf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (char &c : cr)
    if (c == '\n') c = '\r';
  return {crlf, cr, kMark + lf, kMark + cr};
}

// The file the reader is given: one in memory, named through /proc, as a
// file on disk rewritten for every input costs a journal write each time.
inline int FileDescriptor() {
  static const int fd = [] {
    int made = memfd_create("line_ends_fuzz", 0);
    if (made < 0) abort();
    return made;
  }();
  return fd;
}

inline const std::string &Path() {
  static const std::string path = "/proc/self/fd/" + std::to_string(FileDescriptor());
  return path;
}

// Makes the file's bytes these.
inline void Write(const std::string &bytes) {
  const int fd = FileDescriptor();
  if (ftruncate(fd, 0) != 0) abort();
  if (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) abort();
}

// What run() printed on standard output and error, in the order it did.
// Both streams are one memory stream while it runs (made once: a new one
// for every run costs more than the reading); a sanitizer's report still
// goes to the real descriptor 2.
template <typename Run>
std::string Said(Run run) {
  static char *text = nullptr;
  static size_t length = 0;
  static FILE *mem = open_memstream(&text, &length);
  if (!mem || fseek(mem, 0, SEEK_SET) != 0) abort();
  FILE *real_out = stdout, *real_err = stderr;
  fflush(stdout);
  fflush(stderr);
  stdout = stderr = mem;
  run();
  stdout = real_out;
  stderr = real_err;
  if (fflush(mem) != 0) abort();
  return std::string(text, length);
}

}  // namespace fuzzlines
