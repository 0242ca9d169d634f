/*
 * Checks the manifest reader, from text and from a file, and the parsing, quoting, hashing and
 * file routines beside it, against exact values and exact error texts. Manifest cases typically
 * start from Head(), append a section and pass through Read, which folds the outcome into one
 * string: empty for success, the error otherwise. Field errors quote a line number, so the section
 * helpers have fixed lengths and expected lines are computed from kAfterHead. Changing the line
 * count of Head() or of a helper therefore shifts those expectations. Tests that touch the disk
 * each create their own temporary directory, so they share no files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mod_test_util.h"
#include "mods/mod_manifest.h"
#include "support/test_support.h"

namespace {

using namespace DIDEDiroro;
using modtest::Head;
using modtest::kSha;

struct ManifestCase {
  // Shown through SCOPED_TRACE, so a failing row can be found by name although all rows share one
  // assertion.
  const char *name;
  // A std::string rather than a C string, because one case holds NUL bytes and passes its length,
  // 15, explicitly.
  std::string text;
  std::string error;  // empty: the read succeeds
};

// Reads `text` into `p` and returns the error, or an empty string on success. Stderr is captured
// and dropped so that deprecation notices do not clutter the test output.
std::string Read(const std::string &text, Package &p) {
  std::string error;
  testing::internal::CaptureStderr();
  const bool ok = read_manifest_text(text, p, &error);
  testing::internal::GetCapturedStderr();
  // Success must leave the error empty and failure must fill it. Without this check, a failure
  // with no message would return an empty string and pass for a success.
  EXPECT_EQ(ok, error.empty()) << error;
  return ok ? "" : error;
}

// Two choice options, "a" and "b", both in feature "main". With them `distinct_options = "a, b"`
// resolves, while "a, c" fails on c. The text opens with its own header, so it can follow feature
// keys directly.
const std::string kChoiceOption =
    "[[option]]\nfeature = \"main\"\nid = \"a\"\nlabel = \"A\"\ntype = \"choice\"\ndefault = \"x\"\n"
    "[[option.choice]]\nvalue = \"x\"\nlabel = \"X\"\n[[option.choice]]\nvalue = \"y\"\nlabel = \"Y\"\n"
    "[[option]]\nfeature = \"main\"\nid = \"b\"\nlabel = \"B\"\ntype = \"choice\"\ndefault = \"y\"\n"
    "[[option.choice]]\nvalue = \"x\"\nlabel = \"X\"\n[[option.choice]]\nvalue = \"y\"\nlabel = \"Y\"\n";

std::string VariantWith(const std::string &keys) {
  return "[[variant]]\nfeature = \"main\"\nid = \"v\"\nmodule = \"m\"\n" + keys;
}
std::string ResourceWith(const std::string &keys) {
  // Four lines long like VariantWith, so the first extra key is again at kAfterHead + 4. An empty
  // `keys` gives a resource that is complete by itself.
  return "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\n" + keys;
}
// Builds the text expected when a key or its value is refused; `line` counts from 1 and includes
// blank and comment lines.
std::string Field(const std::string &key, int line) {
  return "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(line);
}
// Head() is 10 lines long, so the first line after it is 11.
constexpr int kAfterHead = 11;

// Order matters for some references and not for others. A plugin must name a feature already
// declared above it, so "later" is refused, while distinct_options may name options that follow it
// in the text.
TEST(ManifestReader, LinesSectionsAndFieldsTable) {
  const ManifestCase cases[] = {
      {"valid head", Head(), ""},
      {"single brackets", Head() + "\n# note\n   \n[feature]\n", "invalid manifest line 14"},
      {"comment-only lines still counted", "# a\n\n#b\nformat_version = 1\nbogus\n", "invalid manifest line 5"},
      {"unknown section", Head() + "[[ thing ]]\n", "unsupported manifest section [[thing]]"},
      {"choice before option", Head() + "[[option.choice]]\n", "option.choice appears before option"},
      {"license after a header", Head() + "license = \"MIT\"\n", Field("license", kAfterHead)},
      {"format_version 2", "format_version = 2\n", Field("format_version", 1)},
      {"format_version missing", Head().substr(Head().find('\n') + 1), "manifest is missing required package fields"},
      {"resolver", Head("resolver = \"other\"\n"), Field("resolver", 5)},
      {"resolver declarative", Head("resolver = \"declarative\"\nsave_compatibility = \"x\"\n"), ""},
      {"key of another section", Head() + "[[target]]\nlabel = \"x\"\n", Field("label", kAfterHead + 1)},
      {"backslash before closing quote", "name = \"abc\\\"\n", Field("name", 1)},
      {"unterminated string", "name = \"abc\n", Field("name", 1)},
      {"unknown escape", "name = \"a\\qb\"\n", Field("name", 1)},
      {"lone quote", "name = \"\n", Field("name", 1)},
      {"20-digit integer", "format_version = 10000000000000000001\n", Field("format_version", 1)},
      {"NUL bytes", std::string("name = \"a\0b\"\n\0\n", 15), "invalid manifest line 2"},
      {"97-character id", Head().replace(Head().find("\"pkg\""), 5, "\"" + std::string(97, 'a') + "\""),
       "manifest is missing required package fields"},
      {"no target", "format_version = 1\nid = \"p\"\nversion = \"1\"\nname = \"P\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n",
       "manifest is missing required package fields"},
      {"upper-case target digest", Head() + "[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + std::string(64, 'A') + "\"\n",
       "manifest has an invalid target"},
      {"target without game", Head() + "[[target]]\nrom_sha256 = \"" + kSha + "\"\n", "manifest has an invalid target"},
      {"duplicate feature", Head() + "[[feature]]\nid = \"main\"\nname = \"Again\"\n",
       "manifest has an invalid or duplicate feature"},
      {"feature without name", Head() + "[[feature]]\nid = \"other\"\n", "manifest has an invalid or duplicate feature"},
      // [[plugin]]
      {"plugin naming a later feature",
       Head() + "[[plugin]]\nfeature = \"later\"\nid = \"p\"\n[[feature]]\nid = \"later\"\nname = \"L\"\n",
       "plugin has an invalid feature or id"},
      {"plugin at the end of the file", Head() + "[[plugin]]\nfeature = \"main\"\nid = \"Bad\"\n",
       "plugin has an invalid feature or id"},
      {"empty plugin section", Head() + "[[plugin]]\n[[feature]]\nid = \"two\"\nname = \"Two\"\n", ""},
      // [[feature]] lists
      {"distinct_options with one id", Head() + "distinct_options = \"a\"\n", Field("distinct_options", kAfterHead)},
      {"distinct_options repeated", Head() + "distinct_options = \"a,a\"\n", Field("distinct_options", kAfterHead)},
      {"distinct_options of choice options", Head() + "distinct_options = \"a, b\"\n" + kChoiceOption, ""},
      {"distinct_options naming a missing option", Head() + "distinct_options = \"a, c\"\n" + kChoiceOption,
       "distinct_options must name choice options in the same feature: c"},
      {"requires trailing comma", Head() + "requires = \"a/b,\"\n", Field("requires", kAfterHead)},
      {"requires two slashes", Head() + "requires = \"a/b/c\"\n", Field("requires", kAfterHead)},
      {"requires with blanks", Head() + "requires = \"  a/b \"\n", ""},
      {"default_enabled not lower case", Head() + "default_enabled = True\n", Field("default_enabled", kAfterHead)},
      // [[option]]
      {"unknown option type", Head() + "[[option]]\ntype = \"slider\"\n", Field("type", kAfterHead + 1)},
      {"option of a missing feature", Head() + "[[option]]\nfeature = \"x\"\nid = \"o\"\nlabel = \"O\"\n",
       "manifest has an invalid option"},
      {"duplicate option", Head() + "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"O\"\n"
                                    "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"O2\"\n",
       "manifest has an invalid option"},
      {"boolean default as text", Head() + "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"Sound\"\ndefault = \"yes\"\n",
       "Sound must be true or false"},
      {"choice default outside its values",
       Head() + "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"z\"\n"
                "[[option.choice]]\nvalue = \"x\"\nlabel = \"X\"\n",
       "Mode has an unknown choice"},
      {"choice without a label",
       Head() + "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"x\"\n"
                "[[option.choice]]\nvalue = \"x\"\n",
       "choice option has no valid choices"},
      {"integer default off its step",
       Head() + "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"Level\"\ntype = \"integer\"\n"
                "min = 1\nmax = 9\nstep = 2\ndefault = 4\n",
       "Level is outside its allowed range"},
      // [[resource]] / [[external_rom]]
      {"size 0", Head() + ResourceWith("size = 0\n"), Field("size", kAfterHead + 4)},
      {"invalid shared key", Head() + ResourceWith("shared_key = \".x\"\n"),
       "manifest has an invalid shared resource key or sha256"},
      {"duplicate resource across both headers",
       Head() + ResourceWith("") + "[[external_rom]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"Again\"\n",
       "manifest has an invalid resource"},
      {"bad sha1", Head() + ResourceWith("normalized_sha1 = \"abc\"\n"), "manifest has an invalid resource sha1"},
      {"bad sha256", Head() + ResourceWith("sha256 = \"abc\"\n"), "manifest has an invalid resource sha256"},
      // [[patch]]
      {"patch leaving the package", Head() + "[[patch]]\nfeature = \"main\"\nid = \"p\"\nfile = \"../x.bps\"\n",
       "manifest has an invalid patch"},
      {"patch with a drive", Head() + "[[patch]]\nfeature = \"main\"\nid = \"p\"\nfile = \"c:x.bps\"\n",
       "manifest has an invalid patch"},
      {"patch target", Head() + "[[patch]]\nfeature = \"main\"\nid = \"p\"\nfile = \"x.bps\"\ntarget_sha256 = \"12\"\n",
       "manifest has an invalid patch target_sha256"},
      // [[variant]]
      {"variant without module", Head() + "[[variant]]\nfeature = \"main\"\nid = \"v\"\n",
       "manifest has an invalid or duplicate variant"},
      {"duplicate variant", Head() + VariantWith("") + VariantWith(""), "manifest has an invalid or duplicate variant"},
      {"variant source_rom", Head() + VariantWith("source_rom = \"nothing\"\n"),
       "variant 'v' names a source_rom that is not an external_rom of its feature"},
      {"variant patch", Head() + VariantWith("patch = \"nothing\"\n"),
       "variant 'v' names a patch that is not declared by its feature"},
      {"boot_pokes empty", Head() + VariantWith("boot_pokes = \"\"\n"), ""},
      {"boot_pokes nine",
       Head() + VariantWith("boot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9\"\n"), Field("boot_pokes", kAfterHead + 4)},
      {"boot_pokes hex without 0x", Head() + VariantWith("boot_pokes = \"7e10=1\"\n"), Field("boot_pokes", kAfterHead + 4)},
      {"boot_pokes address above 24 bits", Head() + VariantWith("boot_pokes = \"0x1000000=1\"\n"),
       Field("boot_pokes", kAfterHead + 4)},
      {"boot_pokes value above a byte", Head() + VariantWith("boot_pokes = \"0x10=0x100\"\n"),
       Field("boot_pokes", kAfterHead + 4)},
      {"selector_wram 0x20000", Head() + VariantWith("selector_wram = \"0x20000=1\"\n"), Field("selector_wram", kAfterHead + 4)},
      {"selector_wram without value", Head() + VariantWith("selector_wram = \"0x10\"\n"), Field("selector_wram", kAfterHead + 4)},
      {"boot_entry above 2^32", Head() + VariantWith("boot_entry = 0x100000000\n"), Field("boot_entry", kAfterHead + 4)},
      {"boot_entry above 24 bits", Head() + VariantWith("boot_entry = 0x1000000\n"), Field("boot_entry", kAfterHead + 4)},
      {"boot_entry octal 8", Head() + VariantWith("boot_entry = 08\n"), Field("boot_entry", kAfterHead + 4)},
  };
  for (const ManifestCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new package for each row keeps records read by one case out of the next, which matters for
    // the duplicate checks.
    Package p;
    // The whole message is compared, so rewording an error in the reader means updating the table
    // too. A mismatch does not stop the remaining rows.
    EXPECT_EQ(Read(c.text, p), c.error);
  }
}

// Covers what a successful read stores: explicit values, defaults for keys left out, and values
// derived from `format`.
TEST(ManifestReader, AcceptedValuesLandInTheirFields) {
  Package p;
  // The extra keys given to Head() land among the package keys, before any header. The two lines
  // directly after Head() belong to its last section, feature "main". Blanks inside the brackets
  // of a header are allowed, as in `[[ feature ]]`.
  const std::string text =
      Head("description = \"top\"\nname = \"Later Name\"\n") +
      "description = \"a \\\"b # c\\\" d\" # a comment\n"
      "group = \"Gfx\"\n"
      "[[ feature ]]\nid = \"two\"\nname = \"Two\"\n"
      "[[plugin]]\nfeature = \"main\"\nid = \"skarvelo.plug\"\n"
      "[[option]]\nfeature = \"two\"\nid = \"b\"\nlabel = \"B\"\ndefault = true\n"
      "[[option]]\nfeature = \"two\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = -10\nmax = 10\ndefault = -4\n"
      "[[external_rom]]\nfeature = \"two\"\nid = \"rom\"\nlabel = \"ROM\"\nformat = \"n64\"\nsize = 8388608\nrequired = false\n"
      "[[resource]]\nfeature = \"two\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"\n"
      "[[resource]]\nfeature = \"two\"\nid = \"any\"\nlabel = \"Any\"\n"
      "[[variant]]\nfeature = \"two\"\nid = \"v\"\nmodule = \"m\"\nsource_rom = \"rom\"\n"
      "selector_wram = \"0x1FFFF=0xFF\"\nboot_pokes = \" 0x7E0010=1 ,, 0x7E0011 = 0x2 ,\"\nboot_entry = \"0x808000\"\n"
      "selector_order = -3\n";
  // Fatal on failure, because the checks below index into vectors that a failed read may leave
  // short.
  ASSERT_EQ(Read(text, p), "");
  // The head already sets name to "Package"; a repeated package key is accepted and the last value
  // wins.
  EXPECT_EQ(p.name, "Later Name");
  // Package and feature both have a description, and the one set under the feature must not
  // overwrite this one.
  EXPECT_EQ(p.description, "top");
  ASSERT_EQ(p.features.size(), 2u);
  // A # inside the quotes is part of the value, even after an escaped quote; only the one after
  // the closing quote starts a comment.
  EXPECT_EQ(p.features[0].description, "a \"b # c\" d");
  EXPECT_EQ(p.features[0].group, "Gfx");
  // The second feature gives no group, so it gets the default.
  EXPECT_EQ(p.features[1].group, "General");
  // A plugin section leaves its id in the list of the feature it names.
  EXPECT_EQ(p.features[0].plugins, std::vector<std::string>{"skarvelo.plug"});
  // Options of every feature share one list on the package, in file order. Defaults are kept as
  // text, so an unquoted true or -4 becomes a string.
  EXPECT_EQ(p.options[0].default_value, "true");
  EXPECT_EQ(p.options[1].default_value, "-4");
  // [[external_rom]] and [[resource]] sections fill the same list in file order, which is why the
  // ROM is at index 0. It also explains why an id used under both headers counts as a duplicate.
  const Resource &rom = p.resources[0], &dir = p.resources[1], &any = p.resources[2];
  // Neither the patterns nor the description is in the manifest text; both follow from `format =
  // "n64"`.
  EXPECT_EQ(rom.file_patterns, "*.z64,*.v64,*.n64");
  EXPECT_EQ(rom.file_description, "Nintendo 64 ROM");
  EXPECT_EQ(rom.size, 8388608);
  EXPECT_FALSE(rom.required);
  // A folder has no file filter, so both texts stay empty, unlike a resource with no format, which
  // gets "*" and a general description.
  EXPECT_EQ(dir.file_patterns, "");
  EXPECT_EQ(dir.file_description, "");
  EXPECT_EQ(any.file_patterns, "*");
  EXPECT_EQ(any.file_description, "Owner resource");
  // Required unless the manifest says otherwise; the ROM above had to set it to false.
  EXPECT_TRUE(any.required);
  const DIDEDiroro::Variant &v = p.variants[0];
  EXPECT_TRUE(v.has_selector);
  // The highest address accepted; the table above shows 0x20000 being refused.
  EXPECT_EQ(v.selector_address, 0x1FFFFu);
  EXPECT_EQ(v.selector_value, 0xFF);
  // The commas split the list into four pieces, two of them blank. Blank pieces are skipped, and
  // blanks around addresses, values and the equals sign are ignored.
  ASSERT_EQ(v.boot_pokes.size(), 2u);
  EXPECT_EQ(v.boot_pokes[1].address, 0x7E0011u);
  EXPECT_EQ(v.boot_pokes[1].value, 2);
  // The address is given in quotes here, so boot_entry takes a quoted number as well as the bare
  // form used in the table.
  EXPECT_EQ(v.boot_entry, 0x808000u);
  EXPECT_TRUE(v.has_boot_entry);
  EXPECT_EQ(v.selector_order, -3);
  // With no display name or save namespace in the text, both fall back to the variant id.
  EXPECT_EQ(v.display_name, "v");
  EXPECT_EQ(v.save_namespace, "v");
  EXPECT_EQ(p.format_version, 1);
}

// A patch section still loads, and a variant may refer to it by id, but the reader writes a notice
// to stderr.
TEST(ManifestReader, LegacyPatchIsAcceptedWithOneDeprecationLine) {
  Package p;
  std::string error;
  // Captured here instead of through Read, which throws the text away. Calling Read inside this
  // capture would not work, since googletest allows one stderr capture at a time.
  testing::internal::CaptureStderr();
  const bool ok = read_manifest_text(
      Head() + "[[patch]]\nfeature = \"main\"\nid = \"hack\"\nfile = \"patches/h.bps\"\n" + VariantWith("patch = \"hack\"\n"),
      p, &error);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ok) << error;
  // Compares everything written to stderr, so a second notice would fail too, although the patch
  // is both declared and used by a variant.
  EXPECT_EQ(err,
            "didediroro: package 'pkg': [[patch]] patched-ROM recompilation is deprecated; reimplement ROM-hack "
            "behavior as stock-ROM mods. Legacy manifest accepted for compatibility.\n");
}

// Missing files and files of the wrong kind give the same message with the path in it, and a
// regular file then reads normally.
TEST(ManifestReader, FilesThatCannotBeRead) {
  skvtest::TempDir dir;
  Package p;
  std::string error;
  EXPECT_FALSE(read_manifest(dir.file("missing.toml"), p, &error));
  EXPECT_EQ(error, "cannot open manifest: " + dir.file("missing.toml"));
  // A FIFO must not stall the reader waiting for a writer.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears. If the reader lost its
  // guard, this test would hang instead of failing.
  EXPECT_FALSE(read_manifest(dir.file("fifo"), p, &error));
  EXPECT_EQ(error, "cannot open manifest: " + dir.file("fifo"));
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("manifest.toml"), Head().data(), Head().size()));
  // The same package and error string were used by the two failed reads, so an earlier failure
  // must not prevent a later success. `error` may still hold the old text, hence only the result
  // is checked.
  EXPECT_TRUE(read_manifest(dir.file("manifest.toml"), p, &error)) << error;
  EXPECT_EQ(p.id, "pkg");
}

// Exercises the text-to-value routines directly, mostly at the edges of their ranges.
TEST(ManifestRoutines, ValueParsers) {
  int64_t i = 0;
  // The magnitude 9223372036854775808 is one more than INT64_MAX, so code that parses a positive
  // number and then negates it would overflow here. Surrounding blanks are ignored.
  EXPECT_TRUE(parse_int(" -9223372036854775808 ", i));
  EXPECT_EQ(i, INT64_MIN);
  EXPECT_TRUE(parse_int("+9223372036854775807", i));
  EXPECT_EQ(i, INT64_MAX);
  // The first two are one past either end of the range. The rest show that digits are required,
  // only one sign is allowed, and hex and fractions are refused.
  for (const char *bad : {"9223372036854775808", "-9223372036854775809", "", "+", "1 2", "0x10", "+-1", "1.0"})
    EXPECT_FALSE(parse_int(bad, i)) << bad;

  uint32_t u = 0;
  // Despite its name, the routine also takes decimal and octal: a leading 0 makes "010" equal 8.
  // One pair of quotes may surround the number, with blanks inside them.
  const std::pair<const char *, uint32_t> good[] = {
      {"0xFFFFFFFF", 0xFFFFFFFFu}, {"\" 0x1f \"", 0x1F}, {"010", 8}, {"0", 0}, {"4294967295", 0xFFFFFFFFu}};
  for (const auto &g : good) {
    EXPECT_TRUE(parse_hex_u32(g.first, u)) << g.first;
    EXPECT_EQ(u, g.second) << g.first;
  }
  // 4294967296 is 2^32, one past the range. "ff" lacks its 0x prefix, "09" has a digit that octal
  // does not allow, and "\"1" has an opening quote without a closing one.
  for (const char *bad : {"4294967296", "0x100000000", "ff", "0x", "-1", "\"\"", "\"1", "09"})
    EXPECT_FALSE(parse_hex_u32(bad, u)) << bad;

  std::string s;
  EXPECT_TRUE(parse_string("\"\"", s));
  EXPECT_EQ(s, "");
  EXPECT_TRUE(parse_string(" \"a\"b\" ", s));  // an unescaped inner quote is kept
  EXPECT_EQ(s, "a\"b");
  // The five escapes in order: quote, backslash, newline, carriage return, tab. Any other, such as
  // \q in the table above, is refused.
  EXPECT_TRUE(parse_string("\"\\\"\\\\\\n\\r\\t\"", s));
  EXPECT_EQ(s, "\"\\\n\r\t");

  // Whatever quote_toml writes must read back unchanged, including bytes with no short escape,
  // here 0x01 and 0xFF.
  const std::string all = std::string("a\tb\nc\rd\"e\\f") + "\x01\xff";
  ASSERT_TRUE(parse_string(quote_toml(all), s));
  EXPECT_EQ(s, all);
  // Pins the written form as well: the tab comes out as a backslash and a t, not as a raw tab
  // byte.
  EXPECT_EQ(quote_toml("a\"\\\t"), "\"a\\\"\\\\\\t\"");

  // Starts with an entry to show that a successful parse replaces the list and does not append to
  // it.
  std::vector<std::string> list{"old"};
  EXPECT_TRUE(parse_requirements("a/b,\tc/d ", list));
  EXPECT_EQ(list, (std::vector<std::string>{"a/b", "c/d"}));
  // At least one item is needed, no item may be empty, and each needs text on both sides of its
  // slash.
  for (const char *bad : {"", "a/b,,c/d", "/b", "a/", "ab"}) EXPECT_FALSE(parse_requirements(bad, list)) << bad;

  // 96 characters is the longest id accepted; the table above refuses 97.
  EXPECT_TRUE(valid_id(std::string(96, 'a')));
  // A dot may stand inside an id but not at either end. Upper case, blanks and slashes are refused
  // anywhere.
  for (const char *bad : {"", ".a", "a.", "A", "a b", "a/b"}) EXPECT_FALSE(valid_id(bad)) << bad;
  EXPECT_TRUE(valid_id("a.b_c-9"));
  EXPECT_EQ(trim("\t\v\f\r\n x y \r\n"), "x y");
}

// Values are checked against the range and also against the step, which is counted from min and
// not from zero.
TEST(ManifestRoutines, OptionValueCheck) {
  Option o;
  o.label = "Speed";
  o.type = OptionType::integer;
  // From 1 in steps of 2 the valid values are 1, 3, 5, 7 and 9. So 8 fails although it is in
  // range, since 8 - 1 = 7 is not a multiple of 2, and max itself cannot be reached.
  o.min = 1, o.max = 10, o.step = 2;
  std::string m;
  for (const char *ok : {"7", " 07 ", "1"}) EXPECT_TRUE(validate_option_value(o, ok, &m)) << ok;
  for (const char *bad : {"8", "11", "0", "x"}) EXPECT_FALSE(validate_option_value(o, bad, &m)) << bad;
  // Holds the message of the last bad value, "x", so text that is not a number gets the same
  // wording as a number out of range.
  EXPECT_EQ(m, "Speed is outside its allowed range");
  // A step of zero must be refused before it is used as a divisor. The null message pointer shows
  // that the text is optional.
  o.step = 0;
  EXPECT_FALSE(validate_option_value(o, "1", nullptr));
  // Extreme bounds must not overflow the step test.
  o.min = INT64_MIN, o.max = INT64_MAX, o.step = 3;
  // The distance from min is 18446744073709551615, too large for int64_t but exact in uint64_t. It
  // equals 3 * 6148914691236517205, so the value is on a step.
  EXPECT_TRUE(validate_option_value(o, "9223372036854775807", nullptr));  // 2^64 - 1 steps of 3
  // One less leaves a remainder of 2 when divided by 3.
  EXPECT_FALSE(validate_option_value(o, "9223372036854775806", nullptr));
}

// The byte writers append with the low byte first, and the error copy never writes past the size
// it is given.
TEST(ManifestRoutines, BytesAndCallerBuffers) {
  std::vector<uint8_t> b;
  put16(b, 0x1234);
  put32(b, 0xA1B2C3D4);
  EXPECT_EQ(b, (std::vector<uint8_t>{0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1}));
  char buf[5] = "zzzz";
  // Five bytes hold four characters and the terminator, so the text is cut to "abcd".
  copy_error_text("abcdef", buf, sizeof buf);
  EXPECT_STREQ(buf, "abcd");
  copy_error_text("q", buf, 0);  // size 0: untouched
  EXPECT_STREQ(buf, "abcd");
  // A null buffer is accepted even with a nonzero size; returning without a crash is the whole
  // check.
  copy_error_text("q", nullptr, 4);
}

// The digest through sha256sum, over the bytes from `skip` on.
std::string ExternalSha256(const std::string &path, const std::vector<uint8_t> &bytes, size_t skip,
                           const skvtest::TempDir &dir) {
  // Gives an independent digest to compare with sha256_file. The bytes after `skip` go to a file
  // of their own because sha256sum hashes a whole file.
  const std::string tail = dir.file("tail.bin");
  // With 512 bytes and a skip of 512 the length is 0, so the expected digest is that of empty
  // input.
  skvtest::WriteFileBytes(tail, bytes.data() + skip, bytes.size() - skip);
  FILE *f = popen(("sha256sum '" + tail + "'").c_str(), "r");
  // Room for 64 hex digits and a terminator. Zero filling supplies the terminator, because fread
  // does not add one.
  char out[65] = {};
  // If the tool cannot be started or prints too little, the result is an empty string, which no
  // real digest matches, so the caller's comparison fails.
  if (!f || fread(out, 1, 64, f) != 64) out[0] = 0;
  if (f) pclose(f);
  (void)path;
  return out;
}

TEST(ManifestRoutines, Sha256FileSkipsOnlyACopierHeader) {
  skvtest::TempDir dir;
  // Each pair is a file size and the number of leading bytes left out of the digest. 1049088, 512
  // and 33280 all leave 512 when divided by 1024 and lose that much; 511 and 1048576 do not and
  // are hashed whole.
  const std::pair<size_t, size_t> cases[] = {{1049088, 512}, {512, 512}, {511, 0}, {1048576, 0}, {33280, 512}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    std::vector<uint8_t> bytes(c.first);
    // i * 7 alone repeats every 256 bytes, so all 512-byte blocks would be equal and dropping the
    // last block instead of the first would give the same digest. Adding the block number i >> 9
    // makes neighbouring blocks differ.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7 + (i >> 9));
    const std::string path = dir.file("rom.bin");
    ASSERT_TRUE(skvtest::WriteFileBytes(path, bytes.data(), bytes.size()));
    std::string hex, error;
    ASSERT_TRUE(sha256_file(path, hex, &error)) << error;
    EXPECT_EQ(hex, ExternalSha256(path, bytes, c.second, dir));
  }
}

// An empty file is valid input, while directories, FIFOs and files above the size limit are
// refused, each with its own exact text.
TEST(ManifestRoutines, ReadFileRefusals) {
  skvtest::TempDir dir;
  // Filled beforehand so that reading the empty file has to clear it, not just add nothing.
  std::vector<uint8_t> bytes{1};
  std::string error;
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("empty"), "", 0));
  EXPECT_TRUE(read_file(dir.file("empty"), bytes, &error));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(read_file(dir.path(), bytes, &error));
  EXPECT_EQ(error, "cannot open " + dir.path());
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_file(dir.file("fifo"), bytes, &error));
  EXPECT_EQ(error, "cannot open " + dir.file("fifo"));
  // Refused by its size before a byte is read (the file is sparse).
  ASSERT_TRUE(skvtest::WriteFileBytes(dir.file("big"), "", 0));
  // One byte over the limit of 268435456, which is 256 MiB. truncate extends the file without
  // writing its data, so the test needs little disk space.
  ASSERT_EQ(truncate(dir.file("big").c_str(), 268435457), 0);
  EXPECT_FALSE(read_file(dir.file("big"), bytes, &error));
  EXPECT_EQ(error, "archive is too large");
  // Shrinks the file by one byte to exactly the limit, which is still accepted. This read does
  // load all 256 MiB into memory.
  ASSERT_EQ(truncate(dir.file("big").c_str(), 268435456), 0);
  EXPECT_TRUE(read_file(dir.file("big"), bytes, &error));
  EXPECT_EQ(bytes.size(), 268435456u);
}

}  // namespace
