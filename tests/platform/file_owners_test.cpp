// Every outside file is opened, replaced and named through its owner: the
// bounded reader and the output open of the file services, and the durable
// writes on top of them; a text file's lines through ReadTextLine.  This
// test reads the program's own sources and fails, naming the file and the
// line, on a call that goes around them.
// The places that stay are listed, each with its reason, in
// data/file_owners_allowed.txt; an entry that no longer matches anything
// fails too, so the list says what the code does today.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kRoot = SKV_SOURCE_DIR;

// The owners themselves, where these calls belong.
const std::set<std::string> kOwners = {
    "src/platform/fs.cpp",
    "src/platform/fs_read.cpp",
    "src/util/atomic_file.cpp",
};

std::string ReadSource(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The code of a source file with its comments and the insides of its
// string and character literals blanked out, line breaks kept, so a
// pattern matches code only and a line number stays a line number.
std::string CodeOnly(const std::string &text) {
  std::string out = text;
  enum { kCode, kLine, kBlock, kString, kChar, kRaw } state = kCode;
  std::string raw_end;
  for (size_t i = 0; i < out.size(); i++) {
    const char c = text[i], next = i + 1 < text.size() ? text[i + 1] : 0;
    switch (state) {
      case kCode:
        if (c == '/' && next == '/') state = kLine, out[i] = ' ';
        else if (c == '/' && next == '*') state = kBlock, out[i] = ' ';
        else if (c == 'R' && next == '"' && (i == 0 || !(isalnum((unsigned char)text[i - 1]) || text[i - 1] == '_'))) {
          const size_t open = text.find('(', i + 2);
          if (open == std::string::npos) break;
          raw_end = ")" + text.substr(i + 2, open - i - 2) + "\"";
          state = kRaw;
          i = open;
        } else if (c == '"') state = kString;
        else if (c == '\'' && !(i > 0 && isxdigit((unsigned char)text[i - 1]))) state = kChar;  // not 1'000
        break;
      case kLine:
        if (c == '\n') state = kCode;
        else out[i] = ' ';
        break;
      case kBlock:
        if (c == '*' && next == '/') {
          out[i] = out[i + 1] = ' ';
          i++;
          state = kCode;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
      case kString:
      case kChar:
        if (c == '\\') {
          out[i] = ' ';
          if (i + 1 < out.size() && text[i + 1] != '\n') out[++i] = ' ';
        } else if ((state == kString && c == '"') || (state == kChar && c == '\'')) {
          state = kCode;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
      case kRaw:
        if (text.compare(i, raw_end.size(), raw_end) == 0) {
          i += raw_end.size() - 1;
          state = kCode;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
    }
  }
  return out;
}

struct Finding {
  std::string file, kind, line;
  int number;
};

bool IsWord(char c) { return isalnum((unsigned char)c) || c == '_'; }

// A call found in code: the function's name, what qualifies it (`std` for
// std::x, `::` for ::x, empty for none), the object it is called on (`.`
// or `->`, empty for none) and the text of its arguments up to the first
// comma at their own level.
struct Call {
  std::string name, qualifier, receiver, first_argument, rest;
  bool member = false, declared = false;
};

std::string WordBefore(const std::string &line, size_t end) {
  size_t b = end;
  while (b > 0 && IsWord(line[b - 1])) b--;
  return line.substr(b, end - b);
}

bool In(const std::string &name, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (name == n) return true;
  return false;
}

std::vector<Call> CallsIn(const std::string &line) {
  std::vector<Call> calls;
  for (size_t i = 0; i < line.size(); i++) {
    if (!IsWord(line[i]) || (i > 0 && IsWord(line[i - 1])) || isdigit((unsigned char)line[i])) continue;
    size_t e = i;
    while (e < line.size() && IsWord(line[e])) e++;
    size_t paren = e;
    while (paren < line.size() && line[paren] == ' ') paren++;
    if (paren >= line.size() || line[paren] != '(') {
      i = e - 1;
      continue;
    }
    Call c;
    c.name = line.substr(i, e - i);
    size_t b = i;
    while (b > 0 && line[b - 1] == ' ') b--;
    if (b >= 1 && line[b - 1] == '.') c.member = true, c.receiver = WordBefore(line, b - 1);
    else if (b >= 2 && line[b - 2] == '-' && line[b - 1] == '>') c.member = true, c.receiver = WordBefore(line, b - 2);
    else if (b >= 2 && line[b - 2] == ':' && line[b - 1] == ':') {
      c.qualifier = WordBefore(line, b - 2);
      if (c.qualifier.empty()) c.qualifier = "::";
    } else if (const std::string before = WordBefore(line, b);
               !before.empty() && !In(before, {"return", "else", "do", "throw", "case", "co_return"})) {
      c.declared = true;  // `bool remove(const std::string &)`: a name being declared, not called
    }
    int depth = 0;
    size_t a = paren + 1;
    for (; a < line.size(); a++) {
      if (line[a] == '(' || line[a] == '[') depth++;
      else if ((line[a] == ')' || line[a] == ']') && depth-- == 0) break;
      else if (line[a] == ',' && depth == 0) break;
    }
    c.first_argument = line.substr(paren + 1, a - paren - 1);
    c.rest = line.substr(paren + 1);
    calls.push_back(c);
    i = e - 1;
  }
  return calls;
}

// The kind of owner a call belongs to, or "" for none.  A call through the
// file services' table of system calls (g_platform_fs.open and the rest)
// is the owner's too: it reaches the system call without the owner's
// checks.
std::string KindOf(const Call &c, const std::set<std::string> &buffers) {
  if (c.declared) return "";
  if (c.member && c.receiver != "g_platform_fs") return "";
  if (!In(c.qualifier, {"", "::", "std", "fs", "filesystem"})) return "";
  if (In(c.name, {"fopen", "fdopen", "freopen", "open", "openat", "creat", "fopen64", "open64"})) {
    // A folder opened as a folder (to walk it or to anchor *at calls) reads
    // and writes no file.
    if (c.rest.find("O_DIRECTORY") != std::string::npos) return "";
    return "open";
  }
  if (In(c.name, {"mkstemp", "mkstemps", "mkostemp", "mkostemps", "tmpnam", "tempnam", "tmpfile"})) return "temporary";
  // A line read in buffer-sized pieces hands on the tail of a long line as
  // a line of its own; ReadTextLine reads lines whole.
  if (In(c.name, {"fgets", "fgetws"})) return "line";
  if (In(c.name, {"rename", "renameat", "renameat2"})) return "replace";
  if (In(c.name, {"remove", "unlink", "unlinkat", "rmdir"})) {
    // The algorithm of the same name moves elements, not files.
    if (c.name == "remove" && c.rest.find("begin") != std::string::npos) return "";
    return "remove";
  }
  // The launcher's own copying helpers (Copy, CopyCut, safe_copy) cut to
  // fit as snprintf does; CopyPath and lm_keep_path refuse instead.
  if (!c.member && In(c.name, {"snprintf", "strncpy", "memcpy", "strcpy", "strcat", "strncat", "stpcpy", "memmove",
                               "Copy", "CopyCut", "safe_copy"})) {
    // The destination named last in its expression: m->rom_path, buf.name[0].
    std::string dest = c.first_argument;
    while (!dest.empty() && (dest.back() == ' ' || dest.back() == ']')) {
      if (dest.back() == ']') {
        const size_t open = dest.rfind('[');
        if (open == std::string::npos) break;
        dest.erase(open);
      } else {
        dest.pop_back();
      }
    }
    if (buffers.count(WordBefore(dest, dest.size()))) return "name";
  }
  return "";
}

// Fixed-size character arrays whose names say they hold a path (a path, a
// folder or a file name), as declared anywhere in the sources: a copy into
// one is the place a name is cut to fit.
std::set<std::string> PathBuffers(const std::vector<std::pair<std::string, std::string>> &sources) {
  std::set<std::string> names;
  for (const auto &[file, code] : sources) {
    for (size_t at = code.find("char"); at != std::string::npos; at = code.find("char", at + 4)) {
      if ((at > 0 && IsWord(code[at - 1])) || (at + 4 < code.size() && IsWord(code[at + 4]))) continue;
      size_t i = at + 4;
      while (i < code.size() && (code[i] == ' ' || code[i] == '\t')) i++;
      size_t e = i;
      while (e < code.size() && IsWord(code[e])) e++;
      size_t k = e;
      while (k < code.size() && code[k] == ' ') k++;
      if (e == i || k >= code.size() || code[k] != '[') continue;
      std::string name = code.substr(i, e - i), lower = name;
      for (char &ch : lower) ch = char(tolower((unsigned char)ch));
      for (const char *word : {"path", "dir", "folder", "file", "exe"})
        if (lower.find(word) != std::string::npos) names.insert(name);
    }
  }
  return names;
}

std::vector<Finding> Scan() {
  std::vector<std::pair<std::string, std::string>> sources;
  for (const auto &entry : fs::recursive_directory_iterator(kRoot + "/src")) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h" && ext != ".c" && ext != ".inc") continue;
    const std::string rel = fs::relative(entry.path(), kRoot).generic_string();
    if (rel.rfind("src/gen/", 0) == 0) continue;  // the translator's output
    sources.push_back({rel, CodeOnly(ReadSource(entry.path()))});
  }
  std::sort(sources.begin(), sources.end());
  const std::set<std::string> buffers = PathBuffers(sources);
  std::vector<Finding> found;
  for (const auto &[file, code] : sources) {
    if (kOwners.count(file)) continue;
    std::istringstream lines(code);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      number++;
      std::set<std::string> kinds;
      for (const Call &c : CallsIn(line))
        if (std::string k = KindOf(c, buffers); !k.empty()) kinds.insert(k);
      for (const char *stream : {"ifstream", "ofstream", "fstream"})
        for (size_t at = line.find(stream); at != std::string::npos; at = line.find(stream, at + 1))
          if ((at == 0 || !IsWord(line[at - 1])) && !IsWord(line[at + strlen(stream)])) kinds.insert("stream");
      const size_t start = line.find_first_not_of(" \t");
      const std::string trimmed = start == std::string::npos ? "" : line.substr(start);
      for (const std::string &k : kinds) found.push_back({file, k, trimmed, number});
    }
  }
  return found;
}

// One entry of the list: `file | kind | code | reason`, the code being a
// fragment of the line as the scan sees it (comments and literals blanked).
// The entry stands for one place, or for as many as "kind xN" says: a line
// past that count is a new place and needs its own judgement.
struct Allowed {
  std::string file, kind, code, reason;
  int line;  // in the list, for its messages
  int places = 1;
  int matched = 0;
};

std::string Trim(const std::string &s) {
  const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<Allowed> ReadAllowed(std::string *error) {
  std::vector<Allowed> out;
  std::istringstream in(ReadSource(kRoot + "/tests/platform/data/file_owners_allowed.txt"));
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    number++;
    if (Trim(line).empty() || Trim(line)[0] == '#') continue;
    std::vector<std::string> fields;
    size_t at = 0;
    for (int i = 0; i < 3; i++) {
      const size_t bar = line.find(" | ", at);
      if (bar == std::string::npos) break;
      fields.push_back(Trim(line.substr(at, bar - at)));
      at = bar + 3;
    }
    fields.push_back(Trim(line.substr(at)));
    if (fields.size() != 4 || fields[3].empty()) {
      *error += "line " + std::to_string(number) + " is not 'file | kind | code | reason'\n";
      continue;
    }
    Allowed a{fields[0], fields[1], fields[2], fields[3], number};
    if (const size_t x = a.kind.find(" x"); x != std::string::npos) {
      a.places = std::atoi(a.kind.c_str() + x + 2);
      a.kind.resize(x);
      if (a.places < 2) *error += "line " + std::to_string(number) + ": a count of places is 2 or more\n";
    }
    out.push_back(a);
  }
  return out;
}

TEST(FileOwners, NoCallGoesAroundTheOwnersUnlessListedWithItsReason) {
  std::string error;
  std::vector<Allowed> allowed = ReadAllowed(&error);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(allowed.empty()) << "the list was not found";
  std::ostringstream unlisted;
  for (const Finding &f : Scan()) {
    // The line goes to the entry with the longest fragment that fits it and
    // still has room, so a broad entry never takes a place a closer one names.
    Allowed *taken = nullptr;
    for (Allowed &a : allowed)
      if (a.matched < a.places && a.file == f.file && a.kind == f.kind && f.line.find(a.code) != std::string::npos &&
          (!taken || a.code.size() > taken->code.size()))
        taken = &a;
    if (taken) taken->matched++;
    if (!taken) unlisted << f.file << ":" << f.number << ": " << f.kind << ": " << f.line << "\n";
  }
  EXPECT_EQ(unlisted.str(), "") << "calls that go around their owner (use the owner, or list the place with its "
                                   "reason in tests/platform/data/file_owners_allowed.txt)";
  std::ostringstream stale;
  for (const Allowed &a : allowed)
    if (a.matched < a.places)
      stale << "line " << a.line << ": " << a.file << " | " << a.kind << " | " << a.code << " (" << a.matched << " of "
            << a.places << " places)\n";
  EXPECT_EQ(stale.str(), "") << "entries of the list that match fewer places than they stand for";
}

// The scan sees code only, and finds what it is for and nothing else.
TEST(FileOwners, TheScanSeesCodeAndNotCommentsOrTexts) {
  for (const std::string text : {"a(); // fopen(x)\n", "f(\"open(\", 'x'); /* rename( */ g();",
                                 "s = R\"(fopen(\"a\"))\"; h();", "n = 1'000; open(p);"}) {
    const std::string code = CodeOnly(text);
    EXPECT_EQ(code.size(), text.size()) << text;
    EXPECT_EQ(code.find("fopen"), std::string::npos) << text;
    EXPECT_EQ(code.find("rename"), std::string::npos) << text;
    EXPECT_EQ(code.find("\"open"), std::string::npos) << text;
  }
  EXPECT_NE(CodeOnly("f(\"open(\", 'x'); /* rename( */ g();").find("g();"), std::string::npos);
  EXPECT_NE(CodeOnly("n = 1'000; open(p);").find("open(p);"), std::string::npos);
  const std::set<std::string> buffers = PathBuffers({{"a.h", "struct M { char rom_path[512]; char pad_name[64]; };"}});
  EXPECT_EQ(buffers, std::set<std::string>{"rom_path"});
  struct Case {
    const char *line;
    const char *kind;  // "" for none
  } cases[] = {
      {"FILE *f = fopen(p, \"rb\");", "open"},
      {"int fd = ::open(p, O_RDONLY);", "open"},
      {"int fd = g_platform_fs.open(p, O_WRONLY);", "open"},
      {"int d = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);", ""},
      {"file.open(p);", ""},
      {"reader->open(p);", ""},
      {"launcher_open(p);", ""},
      {"if (rename(a, b) != 0)", "replace"},
      {"fs::rename(a, b);", "replace"},
      {"std::remove(path);", "remove"},
      {"v.erase(std::remove(v.begin(), v.end(), 0), v.end());", ""},
      {"unlink(p);", "remove"},
      {"list.remove(x);", ""},
      {"bool remove(const std::string &path);", ""},
      {"else unlink(p);", "remove"},
      {"return fopen(p, m);", "open"},
      {"int fd = mkstemp(tmpl);", "temporary"},
      {"snprintf(m->rom_path, sizeof m->rom_path, \"%s\", p);", "name"},
      {"strncpy(out.rom_path[0], p, n);", "name"},
      {"snprintf(m->pad_name, sizeof m->pad_name, \"%s\", p);", ""},
      {"Copy(m->settings.rom_path, given);", "name"},
      {"CopyPath(m->settings.rom_path, given);", ""},
      {"while (fgets(line, sizeof line, f)) {", "line"},
      {"while (ReadTextLine(f, line, sizeof line, &read)) {", ""},
  };
  for (const Case &c : cases) {
    std::string kind;
    for (const Call &call : CallsIn(c.line))
      if (std::string k = KindOf(call, buffers); !k.empty()) kind = k;
    EXPECT_EQ(kind, c.kind) << c.line;
  }
}

}  // namespace
