/*
 * Turns a folder path into a "file:" URL and hands it to the platform's opener.
 * launcher_open_directory calls launcher_directory_url, which checks the text, resolves it to a
 * full path and confirms a folder is there before launcher_directory_path_url encodes it. Failures
 * come back as text in the error string, and the opening step puts its own prefix before it.
 */
#include "shell/launcher_dirurl.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_local.h"
#include "platform/process.h"

namespace {

// Why the text is not UTF-8, or "" when it is (code points up to
// U+10FFFF, no surrogates or overlong forms).
std::string Utf8Problem(const char *text) {
  size_t len = strlen(text);
  for (size_t i = 0; i < len;) {
    // A length of 0 marks a bad sequence and ends the scan, so only the first one is reported:
    // "ab" followed by byte FF gives offset 2.
    size_t n = launcher_local::Utf8SequenceLength(text + i, len - i);
    if (!n) {
      char why[96];
      snprintf(why, sizeof why, "invalid UTF-8 byte 0x%02X at offset %zu", (unsigned char)text[i], i);
      return why;
    }
    i += n;
  }
  return "";
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string launcher_directory_path_url(const std::string &path) {
  std::string n = std::filesystem::path(path).lexically_normal().string();
  bool network = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
  for (char &c : n)
    if (c == '\\') c = '/';
  if (network) {
    if (n.compare(0, 2, "//") == 0) {
    } else if (!n.empty() && n[0] == '/') {
      n = "/" + n;
    } else {
      n = "//" + n;
    }
  }
  std::string url = n.compare(0, 2, "//") == 0 ? "file:" : !n.empty() && n[0] == '/' ? "file://" : "file:///";
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n.size(); i++) {
    unsigned char c = (unsigned char)n[i];
    bool drive_colon = c == ':' && i == 1 && n.size() > 2 && n[2] == '/';
    if (Unreserved(c) || drive_colon) {
      url += char(c);
    } else {
      url += '%';
      // Works byte by byte, so a two-byte character such as C3 A9 becomes "%C3%A9".
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

bool launcher_directory_url(const char *folder, std::string *url, std::string *error) {
  url->clear();
  error->clear();
  if (!folder || !*folder) {
    *error = "No folder selected.";
    return false;
  }
  std::string problem = Utf8Problem(folder);
  if (!problem.empty()) {
    *error = "Invalid folder path: " + problem;
    return false;
  }
  // The folder the kernel names: a ".." after a link leaves the folder the
  // link names, which a URL's text (folded by the opener) would not.
  std::string full;
  if (!plat_full_path(std::string(folder), &full)) {
    *error = std::error_code(errno ? errno : EINVAL, std::generic_category()).message();
    return false;
  }
  const std::filesystem::path absolute(full);
  struct stat st;
  // stat follows links, so a link to a folder is accepted.
  if (stat(absolute.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *url = launcher_directory_path_url(absolute.string());
      return true;
    }
    *error = "The selected folder does not exist.";
    return false;
  }
  // Missing (or a file in the way) is an answer, not a failure to look.
  if (errno == ENOENT || errno == ENOTDIR) *error = "The selected folder does not exist.";
  else *error = std::error_code(errno, std::generic_category()).message();
  return false;
}

bool launcher_open_directory(const char *folder, std::string *error) {
  std::string url, why;
  if (!launcher_directory_url(folder, &url, &why)) {
    *error = "Could not open folder: " + why;
    return false;
  }
  const char *reason = "";
  if (!plat_open_url(url.c_str(), &reason)) {
    *error = std::string("Could not open folder: ") + reason;
    return false;
  }
  error->clear();
  return true;
}
