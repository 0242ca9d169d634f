// The bug-report archive: a stored-only ZIP (no compression, no ZIP64, no
// data descriptors) of the report text, the machine state, a screenshot,
// the session log and the newest replay segments, assembled on the
// session writer's thread under a ".partial" name and renamed when whole.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <stdexcept>

#include "diagnostics/diag_session.h"
#include "diagnostics/diag_session_local.h"
#include "platform/fs.h"
#include "util/digest.h"
#include "util/zip_store.h"

namespace ovrane::diagnostics {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxEntryBytes = 134217728;
constexpr uint32_t kMaxShotSide = 4096;
constexpr uint64_t kReportCostBytes = 4096;
constexpr size_t kKeptReports = 2;

[[noreturn]] void br_raise(const char *text) { throw std::runtime_error(text); }

struct Zip {
  FILE *out = nullptr;
  bool failed = false;

  void write(const void *data, size_t size) {
    if (size && std::fwrite(data, 1, size, out) != size) failed = true;
  }
  std::vector<uint8_t> central;
  uint32_t offset = 0;
  uint32_t count = 0;

  void put(std::string_view name, const std::vector<uint8_t> &data) {
    if (name.size() > 65535 || data.size() > kMaxEntryBytes || count >= 65535 ||
        uint64_t(offset) + kZipLocalHeaderBytes + name.size() + data.size() > 0xFFFFFFFFull)
      br_raise("diagnostic entry too large");
    uint32_t crc = crc32_compute(data.data(), data.size());
    uint16_t n = uint16_t(name.size());
    uint32_t size = uint32_t(data.size());
    uint8_t local[kZipLocalHeaderBytes];
    zip_store_local_header(local, crc, size, n);
    write(local, sizeof local);
    write(name.data(), name.size());
    write(data.data(), data.size());
    if (failed) br_raise("diagnostic ZIP write failed");
    uint8_t dir[kZipCentralHeaderBytes];
    zip_store_central_header(dir, crc, size, n, offset);
    central.insert(central.end(), dir, dir + sizeof dir);
    central.insert(central.end(), name.begin(), name.end());
    count += 1;
    offset += uint32_t(kZipLocalHeaderBytes + name.size() + data.size());
  }

  void finish() {
    uint8_t record[kZipEndRecordBytes];
    zip_store_end_record(record, uint16_t(count), uint32_t(central.size()), offset);
    write(central.data(), central.size());
    write(record, sizeof record);
    if (std::fclose(out) != 0) failed = true;
    out = nullptr;
    if (failed) br_raise("diagnostic ZIP finalization failed");
  }
};

// A pipe at the log's or a segment's name would hold the writer thread,
// and shutdown with it, for ever: the inputs go through the bounded reader.
std::vector<uint8_t> br_read(const fs::path &path) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!platform_fs_read_bytes(path.c_str(), kMaxEntryBytes, "a report entry", &bytes, &reason)) {
    const char *what = errno == EFBIG ? "diagnostics report input too large" : "diagnostics report input unavailable";
    br_raise((std::string(what) + " (" + path.string() + ": " + reason + ")").c_str());
  }
  return bytes;
}

bool br_is_link(const fs::path &path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

std::vector<uint8_t> br_screenshot(const uint32_t *pixels, uint64_t count, uint32_t width, uint32_t height) {
  std::vector<uint8_t> ppm;
  if (width < 1 || width > kMaxShotSide || height < 1 || height > kMaxShotSide || !pixels ||
      count != uint64_t(width) * height)
    return ppm;
  std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  ppm.reserve(head.size() + count * 3);
  ppm.assign(head.begin(), head.end());
  for (uint64_t i = 0; i < count; i++) {
    uint32_t p = pixels[i];
    ppm.push_back(uint8_t(p >> 16));
    ppm.push_back(uint8_t(p >> 8));
    ppm.push_back(uint8_t(p));
  }
  return ppm;
}

struct ReportJob {
  DiagnosticSession::Impl *session;
  fs::path archive;
  std::vector<uint8_t> state;
  std::vector<uint8_t> screenshot;
  std::vector<uint8_t> text;
  std::vector<fs::path> replays;

  void build(Zip &zip) const {
    zip.put("report.txt", text);
    if (!state.empty()) zip.put("current.state", state);
    if (!screenshot.empty()) zip.put("screenshot.ppm", screenshot);
    if (!session->log_path.empty()) {
      if (br_is_link(session->log_path)) br_raise("diagnostic log is a symlink");
      zip.put("session.log", br_read(session->log_path));
    }
    for (const fs::path &p : replays) {
      if (br_is_link(p)) br_raise("diagnostic history is a symlink");
      zip.put("replays/" + ds_utf8(p.filename()), br_read(p));
    }
    zip.finish();
  }

  void run() const {
    // The archive is made under a temporary name of this job's own,
    // created exclusively (never a fixed name another copy's report may
    // hold, never a pipe or a link planted there), and takes its name whole.
    const std::string name = ds_utf8(archive);
    std::vector<char> temp(name.size() + 16);
    const int fd = platform_fs_create_temp(name.c_str(), temp.data(), temp.size());
    if (fd < 0)
      throw std::runtime_error(std::string("cannot create diagnostic report: ") + platform_fs_output_reason(errno));
    const fs::path partial(temp.data());
    Zip zip;
    zip.out = fdopen(fd, "wb");
    if (!zip.out) {
      const int err = errno;
      g_platform_fs.close(fd);
      g_platform_fs.unlink(partial.c_str());
      throw std::runtime_error(std::string("cannot create diagnostic report: ") + platform_fs_output_reason(err));
    }
    try {
      build(zip);
      if (!platform_fs_move(partial.c_str(), archive.c_str(), 1))
        throw std::runtime_error(std::string("cannot publish diagnostic report: ") + std::strerror(errno));
      ds_prune_flat(session->options.directory, "bug-report-", ".zip", kKeptReports);
    } catch (...) {
      if (zip.out) std::fclose(zip.out);
      g_platform_fs.unlink(partial.c_str());  // the partial archive is this job's own
      throw;
    }
    session->set_message("Saved bug report: " + ds_utf8(archive.filename()));
  }
};

}  // namespace

fs::path DiagnosticSession::report(std::vector<uint8_t> state, const uint32_t *pixels, uint64_t pixel_count,
                                   uint32_t width, uint32_t height, std::string text) {
  Impl &s = *impl_;
  try {
    auto job = std::make_shared<ReportJob>();
    job->session = &s;
    job->screenshot = br_screenshot(pixels, pixel_count, width, height);
    s.report_count += 1;
    job->archive = s.options.directory /
                   ("bug-report-" + s.options.name + "-" + ds_number(s.report_count, 12) + ".zip");
    size_t take = std::min<size_t>(s.entries.size(), s.options.report_segments);
    for (size_t i = s.entries.size() - take; i < s.entries.size(); i++) {
      const Impl::Entry &e = s.entries[i];
      job->replays.push_back(e.path);
      if (s.options.persistent_history) continue;
      // A captured segment has no checkpoint sidecar; only a sidecar the
      // entry itself owns is expected on disk.
      fs::path sidecar(ds_utf8(e.path) + ".state");
      if (std::find(e.files.begin(), e.files.end(), sidecar) != e.files.end()) job->replays.push_back(sidecar);
    }
    uint64_t cost = state.size() + text.size() + job->screenshot.size() + kReportCostBytes;
    job->state = std::move(state);
    job->text.assign(text.begin(), text.end());
    fs::path archive = job->archive;
    if (!s.post([job] { job->run(); }, cost, true)) return {};
    return archive;
  } catch (const std::exception &e) {
    s.fail(e.what());
    return {};
  }
}

}  // namespace ovrane::diagnostics
