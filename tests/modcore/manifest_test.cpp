// The manifest reader's messages and edge forms, the text rules and the id
// and option-value rules.
#include <cstdint>
#include <string>
#include <vector>

#include "modcore_test_util.h"

using namespace OvraneMod;
using coretest::Head;
using coretest::kRomSha;
using coretest::ReadManifestText;

namespace {

const std::string kRes = "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\n";  // lines 11-14
// Declares no type on purpose: a test appends the type and default it needs. With neither type nor
// bounds the option is read as a boolean, which the "default = true" case below relies on.
const std::string kOpt = "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"Speed\"\n";  // lines 11-14

// One faulty manifest and the complete message it must produce. The text is a std::string because
// one row carries a NUL byte, which a plain C string would cut short.
struct FailRow {
  const char *what;
  std::string text;
  std::string message;
};

// Every row goes through a real file and must fail with exactly one message, compared whole. A
// fault in a line is reported with its number, while a fault in a finished section is reported by
// what the section describes.
TEST(ManifestReader, EachFaultEndsTheReadWithItsMessage) {
  // Head() always writes a non-empty name, so the package keys are spelled out here and the rest
  // of the head is spliced on from [[target]].
  const std::string no_name = "format_version = 1\nid = \"pkg\"\nversion = \"1.0\"\nname = \"\"\n" +
                              Head().substr(Head().find("[[target]]"));
  std::string upper_sha = Head();
  // The digest is the only run of 64 'a's in the head, and it is swapped for the same number of
  // capitals, so only the case differs from a valid target.
  upper_sha.replace(upper_sha.find(kRomSha), 64, std::string(64, 'A'));
  std::string crlf = Head() + "words\n";
  // Inserting "\r" pushes the newline one place to the right, so the search must resume two places
  // on. The first newline is at index 18; after the insert it is at 19 and the search goes on from
  // 20. A step of one would find the same newline for ever.
  for (size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2) crlf.insert(at, "\r");
  // The expected numbers follow from the fragments: 11 directly after Head(), 15 after Head() plus
  // kRes or kOpt, 1 when the row replaces the head. The NUL row passes an explicit length of 12 so
  // that the byte survives, and the message must show it as \x00. The row with a later feature
  // fixes that a feature has to be declared before the plugin that names it.
  const FailRow rows[] = {
      {"comments and blanks only", "# nothing\n\n   # more\n", "manifest is missing required package fields"},
      {"empty name", no_name, "manifest is missing required package fields"},
      {"version that is no id", Head("pkg", "V1"), "manifest is missing required package fields"},
      {"no feature", Head().substr(0, Head().find("[[feature]]")), "manifest is missing required package fields"},
      {"line without =", Head() + "words\n", "invalid manifest line 11"},
      {"CRLF lines count alike", crlf, "invalid manifest line 11"},
      {"single brackets", Head() + "[feature]\n", "invalid manifest line 11"},
      {"header without closing", Head() + "[[feature]\n", "invalid manifest line 11"},
      {"unknown section", Head() + "[[ bogus ]]\n", "unsupported manifest section [[bogus]]"},
      {"empty section name", Head() + "[[]]\n", "unsupported manifest section [[]]"},
      {"choice before option", "[[option.choice]]\n", "option.choice appears before option"},
      {"top key after a header", Head() + "license = \"MIT\"\n",
       "invalid or unsupported manifest field 'license' on line 11"},
      {"single quotes", Head() + "description = 'x'\n",
       "invalid or unsupported manifest field 'description' on line 11"},
      {"unknown escape", Head() + "description = \"a\\qb\"\n",
       "invalid or unsupported manifest field 'description' on line 11"},
      {"escape before the closing quote", Head() + "description = \"ab\\\"\n",
       "invalid or unsupported manifest field 'description' on line 11"},
      {"unterminated string", Head() + "description = \"ab\n",
       "invalid or unsupported manifest field 'description' on line 11"},
      {"format_version 2", "format_version = 2\n", "invalid or unsupported manifest field 'format_version' on line 1"},
      {"format_version quoted", "format_version = \"1\"\n",
       "invalid or unsupported manifest field 'format_version' on line 1"},
      {"other resolver", "resolver = \"script\"\n", "invalid or unsupported manifest field 'resolver' on line 1"},
      {"size 0", Head() + kRes + "size = 0\n", "invalid or unsupported manifest field 'size' on line 15"},
      {"size negative", Head() + kRes + "size = -4\n", "invalid or unsupported manifest field 'size' on line 15"},
      {"size hexadecimal", Head() + kRes + "size = 0x10\n", "invalid or unsupported manifest field 'size' on line 15"},
      {"max past 64 bits", Head() + kOpt + "max = 9223372036854775808\n",
       "invalid or unsupported manifest field 'max' on line 15"},
      {"requires empty", Head() + "requires = \"\"\n", "invalid or unsupported manifest field 'requires' on line 11"},
      {"requires trailing comma", Head() + "requires = \"a/b,\"\n",
       "invalid or unsupported manifest field 'requires' on line 11"},
      {"requires two slashes", Head() + "requires = \"a/b/c\"\n",
       "invalid or unsupported manifest field 'requires' on line 11"},
      {"requires leading slash", Head() + "requires = \"/b\"\n",
       "invalid or unsupported manifest field 'requires' on line 11"},
      {"unknown channel", Head() + "channel = \"beta\"\n", "invalid or unsupported manifest field 'channel' on line 11"},
      {"NUL in a key", Head() + std::string("na\0me = \"x\"\n", 12),
       "invalid or unsupported manifest field 'na\\x00me' on line 11"},
      {"plugin naming a later feature",
       Head() + "[[plugin]]\nfeature = \"later\"\nid = \"p\"\n[[feature]]\nid = \"later\"\nname = \"L\"\n",
       "plugin has an invalid feature or id"},
      {"plugin id with capitals at the end", Head() + "[[plugin]]\nfeature = \"main\"\nid = \"Pl\"\n",
       "plugin has an invalid feature or id"},
      {"upper-case target digest", upper_sha, "manifest has an invalid target"},
      {"duplicate feature", Head() + "[[feature]]\nid = \"main\"\nname = \"Again\"\n",
       "manifest has an invalid or duplicate feature"},
      {"duplicate option", Head() + kOpt + "type = \"integer\"\ndefault = 0\n" + kOpt + "type = \"integer\"\ndefault = 0\n",
       "manifest has an invalid option"},
      {"option of no feature", Head() + "[[option]]\nfeature = \"x\"\nid = \"o\"\nlabel = \"L\"\n",
       "manifest has an invalid option"},
      {"integer option without default", Head() + kOpt + "type = \"integer\"\nmax = 9\n",
       "Speed is outside its allowed range"},
      {"integer option with step 0", Head() + kOpt + "type = \"integer\"\ndefault = 0\nstep = 0\n",
       "Speed is outside its allowed range"},
      {"choice option without choices", Head() + kOpt + "type = \"choice\"\ndefault = \"a\"\n",
       "Speed has an unknown choice"},
      // Names are given whole, however long.
      {"long label", Head() + "[[option]]\nfeature = \"main\"\nid = \"o\"\nlabel = \"" + std::string(120, 'L') +
           "\"\ntype = \"boolean\"\ndefault = \"maybe\"\n",
       std::string(120, 'L') + " must be true or false"},
      {"long section", Head() + "[[" + std::string(120, 's') + "]]\n",
       "unsupported manifest section [[" + std::string(120, 's') + "]]"},
      {"long field", Head() + std::string(120, 'k') + " = \"x\"\n",
       "invalid or unsupported manifest field '" + std::string(120, 'k') + "' on line 11"},
      {"choice with an empty label",
       Head() + kOpt + "type = \"choice\"\ndefault = \"a\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n" +
           "[[option.choice]]\nvalue = \"b\"\n",
       "choice option has no valid choices"},
      {"resource without label", Head() + "[[resource]]\nfeature = \"main\"\nid = \"r\"\n",
       "manifest has an invalid resource"},
      {"duplicate resource", Head() + kRes + kRes, "manifest has an invalid resource"},
      {"bad resource digest", Head() + kRes + "sha256 = \"" + std::string(64, 'A') + "\"\n",
       "manifest has an invalid resource sha256"},
      {"format in capitals", Head() + kRes + "format = \"Folder\"\n", "resource format must be file or directory"},
      {"folder with a digest", Head() + kRes + "format = \"folder\"\nsha256 = \"" + kRomSha + "\"\n",
       "directory resources cannot declare a file hash"},
  };
  for (const FailRow &row : rows) {
    // A new package for each row, so a record half filled by one failed read cannot influence the
    // next.
    Package p;
    std::string error;
    EXPECT_FALSE(ReadManifestText(row.text, p, error)) << row.what;
    // The label is printed on a mismatch, and since these are EXPECT checks the remaining rows
    // still run.
    EXPECT_EQ(error, row.message) << row.what;
  }
}

TEST(ManifestReader, MissingFileNamesThePath) {
  Package p;
  std::string error;
  // Calls the reader directly, because ReadManifestText would create the file first.
  EXPECT_FALSE(read_manifest("/nonexistent/dir/manifest.toml", p, &error));
  EXPECT_EQ(error, "cannot open manifest: /nonexistent/dir/manifest.toml");
  // The error pointer is optional: without it the read still has to report failure through its
  // result.
  EXPECT_FALSE(read_manifest("/nonexistent/dir/manifest.toml", p, nullptr));  // no message wanted
}

// Reads text that must be accepted. ASSERT macros need a void function, so a failed read is
// recorded with the reader's own message and the package is returned all the same.
Package ReadOk(const std::string &text) {
  Package p;
  std::string error;
  EXPECT_TRUE(ReadManifestText(text, p, error)) << error;
  return p;
}

// Each case reads a complete manifest and checks the stored value rather than mere acceptance,
// since several of these forms are changed on the way in.
TEST(ManifestReader, AcceptedFormsStoreWhatTheyMean) {
  // '#' inside a string stays; after the closing quote it starts a comment.
  Package p = ReadOk(Head() + "description = \"a # b \\\"q\\\" \\t\" # note \"x\n");
  // The escaped quotes do not end the string, and the two characters \t become one tab. The lone
  // quote in the trailing comment must not open a new string.
  EXPECT_EQ(p.features[0].description, "a # b \"q\" \t");
  // An unescaped inner quote is copied as it stands.
  p = ReadOk(Head() + "description = \"say \"hi\"\"\n");
  // The value ends at the last quote of the line, so the two quotes around hi belong to the text.
  EXPECT_EQ(p.features[0].description, "say \"hi\"");
  // Blanks inside the brackets; keys repeated, the last wins; '=' in a value.
  p = ReadOk(Head() + "[[  feature  ]]\nid = \"two\"\nname = \"x\"\nname = \"a=b\"\n");
  ASSERT_EQ(p.features.size(), 2u);
  // Only the first '=' separates key from value, so "a=b" arrives whole, and the second name has
  // replaced "x".
  EXPECT_EQ(p.features[1].name, "a=b");
  // Requirements trimmed of blanks.
  p = ReadOk(Head() + "requires = \" a/b ,\tc/d\"\n");
  // A space before the first entry, a space before the comma and a tab after it all disappear; the
  // slash form of each entry is kept as written.
  EXPECT_EQ(p.features[0].requires_, (std::vector<std::string>{"a/b", "c/d"}));
  // An empty plugin section is dropped; two identical targets pass.
  p = ReadOk(Head() + "[[plugin]]\n[[target]]\ngame_id = \"game\"\nrom_sha256 = \"" + kRomSha + "\"\n");
  // A section with neither feature nor id is skipped without an error, unlike one that has a wrong
  // id, which the failure table refuses.
  EXPECT_TRUE(p.features[0].plugins.empty());
  // One target comes from Head() and one from the appended section; targets are not checked for
  // duplicates, though features, options and resources are.
  EXPECT_EQ(p.targets.size(), 2u);
  // Integer defaults lose their form; a quoted one keeps it.
  p = ReadOk(Head() + kOpt + "type = \"integer\"\nmax = 10\ndefault = +007\n");
  // An unquoted +007 is parsed as a number and written back, giving "7".
  EXPECT_EQ(p.options[0].default_value, "7");
  p = ReadOk(Head() + kOpt + "type = \"integer\"\nmax = 10\ndefault = \"007\"\n");
  // The quoted form is validated as the number 7, within the maximum of 10, but the text itself is
  // stored, so code that compares defaults as strings sees "007".
  EXPECT_EQ(p.options[0].default_value, "007");
  p = ReadOk(Head() + kOpt + "default = true\n");
  // An unquoted true is taken without a type key, because an option without one is boolean.
  EXPECT_EQ(p.options[0].default_value, "true");
  // 64-bit edges read exactly.
  p = ReadOk(Head() + kOpt + "type = \"integer\"\nmin = -9223372036854775808\nmax = 9223372036854775807\n" +
             "default = 9223372036854775807\n");
  // Both limits of int64_t must survive the read; going through a double or negating a parsed
  // positive number would lose one of them. One past the maximum is refused in the failure table.
  EXPECT_EQ(p.options[0].min, INT64_MIN);
  EXPECT_EQ(p.options[0].max, INT64_MAX);
  // An option and a resource may share feature and id; sizes are stored.
  p = ReadOk(Head() + kOpt + kRes + "size = 10\n");
  EXPECT_EQ(p.resources[0].size, 10);
  // Folders get no file defaults; "external_rom" is a resource section.
  p = ReadOk(Head() + kRes + "format = \"directory\"\n[[external_rom]]\nfeature = \"main\"\nid = \"rom\"\nlabel = \"ROM\"\n" +
             "required = false\n");
  // Both section names feed the same list, in the order they appear in the text.
  ASSERT_EQ(p.resources.size(), 2u);
  // A folder keeps both file fields empty, while the resource after it, which names no patterns
  // either, gets "*" and "Owner resource". The defaults therefore depend on the format.
  EXPECT_EQ(p.resources[0].file_patterns, "");
  EXPECT_EQ(p.resources[0].file_description, "");
  EXPECT_EQ(p.resources[1].file_patterns, "*");
  EXPECT_EQ(p.resources[1].file_description, "Owner resource");
  // The complete manifest below leaves this key out and gets true, so false has to be written
  // explicitly.
  EXPECT_FALSE(p.resources[1].required);
}

// Reads one manifest that uses every section kind except external_rom and compares the records
// field by field. A key stored in the wrong field or dropped without a message shows up here.
TEST(ManifestReader, CompleteManifestBecomesTheExactRecords) {
  // The second plugin section gives its id before its feature: keys may come in any order, because
  // a section is checked when it is complete. The choices stand directly after the option they
  // belong to, since [[option.choice]] carries no reference of its own.
  const std::string text = "# A full package\n"
                           "format_version = 1\n"
                           "id = \"hud.plus\"\nversion = \"2.1\"\nname = \"HUD Plus\"\nauthor = \"Ann\"\n"
                           "description = \"Better HUD\"\nlicense = \"MIT\"\nresolver = \"declarative\"\n"
                           "save_compatibility = \"any\"\n"
                           "[[target]]\ngame_id = \"game\"\nrom_sha256 = \"" + kRomSha + "\"\n"
                           "[[feature]]\nid = \"clock\"\nname = \"Clock\"\ndescription = \"Shows time\"\n"
                           "group = \"Display\"\ndefault_enabled = true\nchannel = \"experimental\"\n"
                           "requires = \"base/core\"\n"
                           "[[plugin]]\nfeature = \"clock\"\nid = \"hud.clock\"\n"
                           "[[plugin]]\nid = \"hud.tick\"\nfeature = \"clock\"\n"
                           "[[option]]\nfeature = \"clock\"\nid = \"style\"\nlabel = \"Style\"\n"
                           "description = \"Look\"\ngroup = \"Looks\"\ntype = \"choice\"\ndefault = \"digital\"\n"
                           "[[option.choice]]\nvalue = \"digital\"\nlabel = \"Digital\"\n"
                           "[[option.choice]]\nvalue = \"analog\"\nlabel = \"Analog\"\n"
                           "[[option]]\nfeature = \"clock\"\nid = \"size\"\nlabel = \"Size\"\ntype = \"integer\"\n"
                           "min = -10\nmax = 20\nstep = 5\ndefault = 5\n"
                           "[[resource]]\nfeature = \"clock\"\nid = \"font\"\nlabel = \"Font\"\n"
                           "description = \"Glyphs\"\nformat = \"file\"\nsha256 = \"" + std::string(64, 'c') + "\"\n"
                           "file_patterns = \"*.ttf\"\nfile_description = \"Fonts\"\nsize = 1234\n";
  const Package p = ReadOk(text);
  EXPECT_EQ(p.format_version, 1);
  EXPECT_EQ(p.id, "hud.plus");
  EXPECT_EQ(p.version, "2.1");
  EXPECT_EQ(p.name, "HUD Plus");
  EXPECT_EQ(p.author, "Ann");
  EXPECT_EQ(p.description, "Better HUD");
  EXPECT_EQ(p.license, "MIT");
  // Reading alone does not record where the package lives, so the field stays empty.
  EXPECT_TRUE(p.directory.empty());
  ASSERT_EQ(p.targets.size(), 1u);
  EXPECT_EQ(p.targets[0].game_id, "game");
  EXPECT_EQ(p.targets[0].rom_sha256, kRomSha);
  ASSERT_EQ(p.features.size(), 1u);
  const Feature &f = p.features[0];
  EXPECT_EQ(f.id, "clock");
  EXPECT_EQ(f.name, "Clock");
  EXPECT_EQ(f.description, "Shows time");
  EXPECT_EQ(f.group, "Display");
  EXPECT_TRUE(f.default_enabled);
  EXPECT_EQ(f.channel, "experimental");
  EXPECT_EQ(f.requires_, std::vector<std::string>{"base/core"});
  // Plugins are stored in the order of their sections, not sorted.
  EXPECT_EQ(f.plugins, (std::vector<std::string>{"hud.clock", "hud.tick"}));
  ASSERT_EQ(p.options.size(), 2u);
  const Option &style = p.options[0];
  EXPECT_EQ(style.feature, "clock");
  EXPECT_EQ(style.id, "style");
  EXPECT_EQ(style.label, "Style");
  EXPECT_EQ(style.description, "Look");
  EXPECT_EQ(style.group, "Looks");
  EXPECT_EQ(style.type, OptionType::choice);
  EXPECT_EQ(style.default_value, "digital");
  // Both choices went to the option most recently opened, and none to the integer option that
  // follows.
  ASSERT_EQ(style.choices.size(), 2u);
  EXPECT_EQ(style.choices[1].value, "analog");
  EXPECT_EQ(style.choices[1].label, "Analog");
  const Option &size = p.options[1];
  EXPECT_EQ(size.type, OptionType::integer);
  EXPECT_EQ(size.min, -10);
  EXPECT_EQ(size.max, 20);
  // The default must lie on the grid that starts at min: -10 + 3 * 5 = 5, so it passes.
  EXPECT_EQ(size.step, 5);
  // Defaults are held as text for every option type, the integer included.
  EXPECT_EQ(size.default_value, "5");
  ASSERT_EQ(p.resources.size(), 1u);
  const Resource &r = p.resources[0];
  EXPECT_EQ(r.feature, "clock");
  EXPECT_EQ(r.id, "font");
  EXPECT_EQ(r.label, "Font");
  EXPECT_EQ(r.description, "Glyphs");
  EXPECT_EQ(r.format, "file");
  EXPECT_EQ(r.sha256, std::string(64, 'c'));
  EXPECT_EQ(r.file_patterns, "*.ttf");
  EXPECT_EQ(r.file_description, "Fonts");
  EXPECT_EQ(r.size, 1234);
  // The text has no required key, so this is the default.
  EXPECT_TRUE(r.required);
  // Defaults of a bare feature.
  const Package bare = ReadOk(Head());
  EXPECT_EQ(bare.features[0].group, "General");
  EXPECT_EQ(bare.features[0].channel, "stable");
  EXPECT_FALSE(bare.features[0].default_enabled);
}

// The table covers both 64-bit limits and the first value beyond each, blanks around a number, and
// text that is only partly a number, which must be refused as a whole.
TEST(ManifestText, ParseIntTakesCompleteDecimal64) {
  const struct {
    const char *text;
    bool ok;
    int64_t value;
  } rows[] = {
      {"0", true, 0},
      {" +42\t", true, 42},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"1 2", false, 0},
      {"12a", false, 0},
      {"0x10", false, 0},
      {"--1", false, 0},
  };
  for (const auto &row : rows) {
    // 77 is no row's value, so a refused parse that still wrote its output would be noticed.
    int64_t v = 77;
    EXPECT_EQ(parse_int(row.text, v), row.ok) << row.text;
    EXPECT_EQ(v, row.ok ? row.value : 77) << row.text;  // written only on success
  }
  bool b = true;
  // Only lower-case true and false count, and trailing words are refused.
  for (const char *bad : {"TRUE", "1", "yes", "", "true x"}) EXPECT_FALSE(parse_bool(bad, b)) << bad;
  // Blanks around the word are trimmed here, yet validate_option_value refuses " true" for a
  // boolean option, as OptionValues shows.
  EXPECT_TRUE(parse_bool(" false ", b));
  EXPECT_FALSE(b);
}

// Quoting has to be the exact inverse of parsing, or text written with quote_toml would come back
// changed.
TEST(ManifestText, QuoteAndParseRoundTripEveryByte) {
  std::string all;
  // Covers the bytes 1 to 255 and leaves NUL out. The counter is an int because an 8-bit one could
  // never reach 256 and the loop would not end.
  for (int c = 1; c < 256; c++) all += char(c);
  const std::string quoted = ModText::quote_toml(all);
  std::string back;
  ASSERT_TRUE(parse_string(quoted, back));
  EXPECT_EQ(back, all);
  // Only the five escaped bytes change; a form feed stays raw inside.
  EXPECT_EQ(ModText::quote_toml("a\t\n\r\"\\\f"), "\"a\\t\\n\\r\\\"\\\\\f\"");
  // A preset value separates an empty string that was really stored from an output that was never
  // written.
  std::string out = "keep";
  EXPECT_TRUE(parse_string("\"\"", out));
  EXPECT_EQ(out, "");
  out = "keep";
  // A single quote is an opening one without a closing one, so the parse fails and the output
  // keeps its old content.
  EXPECT_FALSE(parse_string("\"", out));
  EXPECT_EQ(out, "keep");
}

// An id has 1 to 96 characters from lower-case letters, digits, '.', '-' and '_', with no dot at
// either end. Windows device names are refused too.
TEST(ManifestRules, ValidId) {
  // For device names only the part before the first dot counts: "nul.txt" is refused and "x.nul"
  // passes. The whole part has to match, so "console", "com0" and "lpt10" are ordinary ids.
  const struct {
    std::string id;
    bool ok;
  } rows[] = {
      {std::string(96, 'a'), true}, {std::string(97, 'a'), false}, {"", false},
      {".a", false},                {"a.", false},                 {"a..b", true},
      {"a-b_c.9", true},            {"Abc", false},                {"a b", false},
      {"nul", false},               {"nul.txt", false},            {"con", false},
      {"prn.x", false},             {"aux", false},                {"com1", false},
      {"lpt9.a", false},            {"com0", true},                {"lpt10", true},
      {"console", true},            {"x.nul", true},               {"comx", true},
  };
  for (const auto &row : rows) EXPECT_EQ(valid_id(row.id), row.ok) << row.id;
  EXPECT_TRUE(valid_sha256(kRomSha));
  EXPECT_FALSE(valid_sha256(std::string(63, 'a')));
  // The length is right here, but 'g' is no hex digit; the call before it has the right characters
  // and one too few.
  EXPECT_FALSE(valid_sha256(std::string(64, 'g')));
}

TEST(ManifestRules, OptionValues) {
  // The type is left alone, so this also fixes that a new Option is boolean.
  Option boolean;
  boolean.label = "Flag";
  Option integer;
  integer.label = "Level";
  integer.type = OptionType::integer;
  integer.min = 0;
  integer.max = 10;
  // With min 0 and max 10 the allowed values are 0, 5 and 10.
  integer.step = 5;
  Option choice;
  choice.label = "Mode";
  choice.type = OptionType::choice;
  choice.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
  Option wide;  // the whole 64-bit range: value - min must not overflow
  wide.label = "Wide";
  wide.type = OptionType::integer;
  wide.min = INT64_MIN;
  wide.max = INT64_MAX;
  // The grid starts at INT64_MIN. INT64_MAX lies 2^64 - 1 above it, an odd distance, and is
  // refused; the value one lower lies 2^64 - 2 above it and is accepted. The distance fits only in
  // unsigned arithmetic.
  wide.step = 2;
  Option stuck = integer;
  // With step 0 even the minimum is refused, so the check has to come before any remainder is
  // taken.
  stuck.step = 0;
  // The integer rows fail for different reasons under one message: 3 is off the grid, 11 is above
  // the maximum, -5 is on the grid but below the minimum, and "x" is no number.
  const struct {
    const Option *option;
    const char *value;
    const char *message;  // null: valid
  } rows[] = {
      {&boolean, "true", nullptr},
      {&boolean, "false", nullptr},
      {&boolean, "TRUE", "Flag must be true or false"},
      {&boolean, "1", "Flag must be true or false"},
      {&boolean, " true", "Flag must be true or false"},
      {&choice, "slow", nullptr},
      {&choice, "Slow", "Mode has an unknown choice"},
      {&integer, "0", nullptr},
      {&integer, "5", nullptr},
      {&integer, " 10 ", nullptr},
      {&integer, "3", "Level is outside its allowed range"},
      {&integer, "11", "Level is outside its allowed range"},
      {&integer, "-5", "Level is outside its allowed range"},
      {&integer, "x", "Level is outside its allowed range"},
      {&stuck, "0", "Level is outside its allowed range"},
      {&wide, "9223372036854775806", nullptr},
      {&wide, "9223372036854775807", "Wide is outside its allowed range"},
      {&wide, "-9223372036854775808", nullptr},
  };
  for (const auto &row : rows) {
    // The message is written only on refusal, so the preset text must survive a valid value.
    std::string message = "untouched";
    EXPECT_EQ(validate_option_value(*row.option, row.value, &message), row.message == nullptr) << row.value;
    EXPECT_EQ(message, row.message ? row.message : "untouched") << row.value;
    EXPECT_EQ(validate_option_value(*row.option, row.value, nullptr), row.message == nullptr);
  }
}

TEST(ManifestRules, Lookups) {
  // Both features own an option "o" with different labels, so a lookup that ignored the feature
  // would return "Speed" for the second one.
  const Package p = ReadOk(Head() + kOpt + "[[feature]]\nid = \"b\"\nname = \"B\"\n[[option]]\nfeature = \"b\"\n" +
                           "id = \"o\"\nlabel = \"Other\"\n");
  ASSERT_NE(find_feature(p, "b"), nullptr);
  EXPECT_EQ(find_feature(p, "b")->name, "B");
  EXPECT_EQ(find_feature(p, "c"), nullptr);
  ASSERT_NE(find_option(p, "b", "o"), nullptr);
  EXPECT_EQ(find_option(p, "b", "o")->label, "Other");
  EXPECT_EQ(find_option(p, "main", "x"), nullptr);
  Resource r;
  for (const char *f : {"directory", "folder"}) {
    r.format = f;
    EXPECT_TRUE(resource_is_directory(r));
  }
  // The comparison is exact: capitals and abbreviations do not count, and an empty format means a
  // file.
  for (const char *f : {"", "file", "Folder", "dir"}) {
    r.format = f;
    EXPECT_FALSE(resource_is_directory(r));
  }
}

}  // namespace
