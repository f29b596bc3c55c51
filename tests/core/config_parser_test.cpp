#include "core/config_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kdms {
namespace {

// One line per serving, "<key> <zone> <scheme>|<host>|<path>|<port>", or
// "<key> -" for a service without servings; lines sorted. A service whose
// name differs from its key says so.
std::string dump(const DomainConfigData& document) {
  std::vector<std::string> lines;
  for (const auto& [key, service] : document) {
    std::string prefix = key;
    // The extra word appears only when the stored name and the key disagree. Expected texts can
    // leave it out, and a disagreement still fails any test that compares a dump.
    if (service.name != key) prefix += " name=" + service.name;
    if (service.servings.empty()) lines.push_back(prefix + " -");
    for (const auto& [zone, a] : service.servings) {
      // An empty address comes out as "|||0", which is how the tables below tell a serving without
      // an address from a service without servings, written "-".
      lines.push_back(prefix + " " + zone + " " + a.scheme + "|" + a.host + "|" + a.path + "|" +
                      std::to_string(a.port));
    }
  }
  // Makes the text independent of the order in which the maps are walked. The comparison is by
  // byte, so upper case comes first: "Account" stands before "account" in the expected texts.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// What a source held before the parse.
DomainConfigData heldDocument() {
  // Built by hand and not by the parser, so a parser error cannot hide in the starting point.
  DomainConfigData document;
  DomainService& held = document["held"];
  held.name = "held";
  held.servings[kDefaultZoneGroup] = DomainAddress{"https", "held.test", "/h", 8443};
  return document;
}
// The dump of heldDocument, written out. Change the two together.
const char kHeldDump[] = "held DEFAULT https|held.test|/h|8443\n";

bool parse(const std::string& text, bool keepEmptyScheme, DomainConfigData& document) {
  // A new parser for each call, so nothing can carry over from one text to the next except through
  // the document.
  KDomainConfigParser parser;
  return parser.parseText(text, keepEmptyScheme, document);
}

// Parses into a fresh document and gives its dump, or "rejected".
std::string parsedDump(const std::string& text, bool keepEmptyScheme = false) {
  DomainConfigData document;
  // No dump contains this word alone, since each of its lines ends with a line feed. A refusal
  // therefore cannot be mistaken for an accepted but empty document, which gives the empty string.
  if (!parse(text, keepEmptyScheme, document)) return "rejected";
  return dump(document);
}

// Takes the inside of the services array: one element, several with commas between them, or broken
// text where a test wants that.
std::string withServices(const std::string& services) {
  return R"({"services":[)" + services + "]}";
}

// Takes the whole value of "servings", brackets included, so that a row can also pass an empty
// array or elements of the wrong type.
std::string structured(const std::string& servings) {
  return withServices(R"({"name":"svc","servings":)" + servings + "}");
}

// For example, nested(3) gives "[[[]]]". The depth counts only these brackets; what a caller wraps
// around them comes on top.
std::string nested(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

struct TextCase {
  const char* label;
  std::string text;
};

TEST(ConfigParserTest, TextThatIsNoDocumentLeavesDocumentAlone) {
  // The first rows fail as JSON, the later ones have a wrong root or a wrong "services". The whole
  // text must be readable even where a member is otherwise ignored, as the version 1e400 shows. A
  // depth of 5000 is refused here while 900 is accepted in a later test, so the limit lies between
  // them. The 100000 open brackets must end in an ordinary refusal too.
  const TextCase cases[] = {
      {"empty text", ""},
      {"blanks only", " \n\t"},
      {"not JSON", "services"},
      {"unterminated object", R"({"services":[])"},
      {"trailing comma", R"({"services":[],})"},
      {"single quotes", "{'services':[]}"},
      {"byte-order mark", "\xEF\xBB\xBF" R"({"services":[]})"},
      {"unterminated leading comment", R"(/* {"services":[]})"},
      {"number beyond double", R"({"services":[],"version":1e400})"},
      {"nesting beyond the reader's limit", withServices(nested(5000))},
      {"unterminated deep nesting", std::string(100000, '[')},
      {"root is an array", R"([{"services":[]}])"},
      {"root is a string", R"("services")"},
      {"root is a number", "7"},
      {"root is null", "null"},
      {"services missing", R"({"applications":{"defaultDomain":"d.test"}})"},
      {"services is an object", R"({"services":{"name":"a","host":"a.test"}})"},
      {"services is a string", R"({"services":"a"})"},
      {"services is null", R"({"services":null})"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Filled anew for each row, so damage done by one text does not show up under the label of
    // another.
    DomainConfigData document = heldDocument();
    EXPECT_FALSE(parse(c.text, false, document));
    EXPECT_EQ(dump(document), kHeldDump);
  }
}

TEST(ConfigParserTest, ConversionErrorRejectsAndEmptiesDocument) {
  // The port rows mark the edges of int32. 2147483647.5 is refused although cutting its fraction
  // would give the allowed 2147483647, so the range is checked before the fraction is dropped. A
  // port written as a string is refused here, whereas the flat form reads it as a number.
  const TextCase badServices[] = {
      {"name array", R"({"name":["bad"],"host":"b.test"})"},
      {"name object", R"({"name":{},"host":"b.test"})"},
      {"zoneGroup array",
       R"({"name":"bad","servings":[{"zoneGroup":["CN"],"addresses":{"ROOT":{"host":"b"}}}]})"},
      {"zoneGroup object after a good serving",
       R"({"name":"bad","servings":[{"addresses":{"ROOT":{"host":"b"}}},{"zoneGroup":{}}]})"},
      {"ROOT host array", R"({"name":"bad","servings":[{"addresses":{"ROOT":{"host":["b"]}}}]})"},
      {"ROOT host object", R"({"name":"bad","servings":[{"addresses":{"ROOT":{"host":{}}}}]})"},
      {"ROOT scheme array",
       R"({"name":"bad","servings":[{"addresses":{"ROOT":{"host":"b","scheme":[]}}}]})"},
      {"ROOT path object",
       R"({"name":"bad","servings":[{"addresses":{"ROOT":{"host":"b","path":{}}}}]})"},
      {"ROOT port string",
       R"({"name":"bad","servings":[{"addresses":{"ROOT":{"host":"b","port":"8080"}}}]})"},
      {"ROOT port above int32",
       R"({"name":"bad","servings":[{"addresses":{"ROOT":{"host":"b","port":2147483648}}}]})"},
      {"ROOT port below int32",
       R"({"name":"bad","servings":[{"addresses":{"ROOT":{"host":"b","port":-2147483649}}}]})"},
      {"ROOT port fraction above int32",
       R"({"name":"bad","servings":[{"addresses":{"ROOT":{"host":"b","port":2147483647.5}}}]})"},
      {"ROOT port huge",
       R"({"name":"bad","servings":[{"addresses":{"ROOT":{"host":"b","port":1e30}}}]})"},
      {"ROOT port uint64",
       R"({"name":"bad","servings":[{"addresses":{"ROOT":{"host":"b",
                                    "port":18446744073709551615}}}]})"},
      {"ROOT port array",
       R"({"name":"bad","servings":[{"addresses":{"ROOT":{"host":"b","port":[443]}}}]})"},
  };
  const std::string good = R"({"name":"good","host":"g.test"})";
  for (const TextCase& c : badServices) {
    SCOPED_TRACE(c.label);
    DomainConfigData document = heldDocument();
    // The bad service stands between two good ones, so the error strikes after one service has
    // already been read and with another still to come.
    EXPECT_FALSE(parse(withServices(good + "," + c.text + "," + good), false, document));
    // Not only the services of this text are gone but also "held", which was there before. A
    // caller who wants to keep the earlier document must parse into another one.
    EXPECT_TRUE(document.empty()) << dump(document);
  }
}

TEST(ConfigParserTest, AcceptsCommentsAndIgnoresTextAfterRoot) {
  const std::string service = R"({"name":"account","host":"a.test"})";
  // Reading ends at the closing brace of the root, so whatever follows is not looked at, even an
  // unclosed comment. The same unclosed comment in front of the root is an error, as the refusal
  // table above shows.
  const TextCase cases[] = {
      {"line comments", "// leading\n{\"services\": // inner\n[" + service + "] // after\n}"},
      {"block comments", "/* leading */{\"services\":/* inner */[" + service + "]}/* after */"},
      {"text after root", withServices(service) + "garbage"},
      {"second root", withServices(service) + R"({"services":[]})"},
      {"unbalanced brackets after root", withServices(service) + "]]}}"},
      {"unterminated comment after root", withServices(service) + "/* open"},
      {"ignored members", R"({"version":"1.2","description":"d","zoneGroups":["CN"],"services":[)" +
                              service + "]}"},
      {"deep nesting within the reader's limit",
       R"({"description":)" + nested(900) + R"(,"services":[)" + service + "]}"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The expected line is the same for all rows, because the comments, extra members and trailing
    // text must leave no trace in the document.
    EXPECT_EQ(parsedDump(c.text), "account DEFAULT https|a.test||0\n");
  }
}

TEST(ConfigParserTest, AddsToDocumentWithoutClearingIt) {
  // The three parses share this document and build on each other, so their order matters.
  DomainConfigData document = heldDocument();
  // An empty services array is a success for the parser and changes nothing. It is loadConfigFile
  // that refuses a file with no services.
  EXPECT_TRUE(parse(R"({"services":[]})", false, document));
  EXPECT_EQ(dump(document), kHeldDump);

  EXPECT_TRUE(parse(withServices(R"({"name":"account","host":"a.test"})"), false, document));
  EXPECT_EQ(dump(document), "account DEFAULT https|a.test||0\n" + std::string(kHeldDump));

  // A service of a name already held replaces it entirely.
  EXPECT_TRUE(parse(withServices(R"({"name":"held","servings":[]})"), false, document));
  // The dash shows that the old DEFAULT serving went with the old service: the new one came
  // without servings and nothing was merged.
  EXPECT_EQ(dump(document), "account DEFAULT https|a.test||0\nheld -\n");
}

TEST(ConfigParserTest, LastServiceOfANameWins) {
  // The first "account" has a CN serving that the second lacks. Its absence from the result shows
  // that the later service replaces the earlier one as a whole. "Account" stays a service of its
  // own, since names are compared with their case.
  const std::string text = withServices(
      R"({"name":"account","servings":[
           {"zoneGroup":"CN","addresses":{"ROOT":{"host":"cn.test"}}},
           {"addresses":{"ROOT":{"host":"first.test"}}}]},
         {"name":"Account","host":"upper.test"},
         {"name":"account","servings":[{"addresses":{"ROOT":{"host":"second.test"}}}]})");
  EXPECT_EQ(parsedDump(text),
            "Account DEFAULT https|upper.test||0\n"
            "account DEFAULT https|second.test||0\n");
}

TEST(ConfigParserTest, SkipsElementsThatAreNotNamedObjects) {
  // Unusable elements are passed over without an error, and the service after them is still read.
  // The object inside the inner array does not count, because only direct elements of "services"
  // are looked at.
  const std::string text = withServices(
      R"(1, "account", null, true, [{"name":"inArray","host":"x"}],
         {"host":"nameless.test"}, {"name":"","host":"empty.test"}, {"name":null,"host":"n"},
         {"name":"kept","host":"k.test"})");
  EXPECT_EQ(parsedDump(text), "kept DEFAULT https|k.test||0\n");
}

struct NameCase {
  // The raw JSON value of "name", quotes included where it is a string.
  const char* json;
  std::string key;  // empty: the service is skipped
};

TEST(ConfigParserTest, NameIsConvertedToText) {
  // Whole numbers keep their digits up to 18446744073709551615, the largest uint64, while
  // 100000000000000000000 is beyond that and is written as a double, "1e+20". Doubles are written
  // with up to 17 significant digits, which turns 0.1 into 0.10000000000000001, and 1e3 gets a
  // ".0". The name with a zero byte needs its length of 3 given, or the expected key would end
  // after "a".
  const NameCase cases[] = {
      {R"("account")", "account"},
      {"7", "7"},
      {"-7", "-7"},
      {"1.5", "1.5"},
      {"0.1", "0.10000000000000001"},
      {"1e3", "1000.0"},
      {"100000000000000000000", "1e+20"},
      {"18446744073709551615", "18446744073709551615"},
      {"true", "true"},
      {"false", "false"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {R"("")", ""},
      {"null", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.json);
    DomainConfigData document;
    // The parse must succeed for the skipped names as well: an empty or null name drops the
    // service and is no error.
    ASSERT_TRUE(parse(withServices(std::string(R"({"name":)") + c.json + R"(,"host":"h"})"), false,
                      document));
    if (c.key.empty()) {
      EXPECT_TRUE(document.empty()) << dump(document);
      continue;
    }
    ASSERT_EQ(document.size(), 1u) << dump(document);
    const auto found = document.find(c.key);
    // Has to stop the row here, because the next line reads through the iterator.
    ASSERT_NE(found, document.end()) << dump(document);
    EXPECT_EQ(found->second.name, c.key);
  }
}

struct FormCase {
  const char* label;
  std::string text;
  // When true, a host without a scheme keeps the empty scheme instead of getting https.
  bool keepEmptyScheme;
  // The dump of the whole document, so a service or serving too many fails the row as well.
  std::string expected;
};

void expectCases(const std::vector<FormCase>& cases) {
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parsedDump(c.text, c.keepEmptyScheme), c.expected);
  }
}

TEST(ConfigParserTest, StructuredServings) {
  // The host of ROOT decides how far a serving is read. Without one the address stays empty and
  // the other members are not converted, so a scheme of [] passes here although it rejects the
  // text when a host is present. Such a serving is still stored, as "|||0", whereas an item that
  // is no object adds nothing. A zoneGroup that is missing, empty or null means DEFAULT, so it
  // shares a slot with a written "DEFAULT" and the later one wins.
  expectCases({
      {"ROOT read, other address names ignored",
       structured(R"([{"zoneGroup":"CN","addresses":{"API":{"host":"api.test"},
                     "ROOT":{"scheme":"http","host":"cn.test","port":8080,"path":"/base"}}}])"),
       false, "svc CN http|cn.test|/base|8080\n"},
      {"zoneGroup missing", structured(R"([{"addresses":{"ROOT":{"host":"h"}}}])"), false,
       "svc DEFAULT https|h||0\n"},
      {"zoneGroup empty", structured(R"([{"zoneGroup":"","addresses":{"ROOT":{"host":"h"}}}])"),
       false, "svc DEFAULT https|h||0\n"},
      {"zoneGroup null", structured(R"([{"zoneGroup":null,"addresses":{"ROOT":{"host":"h"}}}])"),
       false, "svc DEFAULT https|h||0\n"},
      {"zoneGroup number", structured(R"([{"zoneGroup":5,"addresses":{"ROOT":{"host":"h"}}}])"),
       false, "svc 5 https|h||0\n"},
      {"several zone groups",
       structured(R"([{"zoneGroup":"CN","addresses":{"ROOT":{"host":"cn"}}},
                      {"zoneGroup":"US","addresses":{"ROOT":{"host":"us"}}}])"),
       false, "svc CN https|cn||0\nsvc US https|us||0\n"},
      {"last serving of a zone group wins",
       structured(R"([{"zoneGroup":"CN","addresses":{"ROOT":{"host":"first"}}},
                      {"zoneGroup":"CN","addresses":{"ROOT":{"host":"second"}}}])"),
       false, "svc CN https|second||0\n"},
      {"missing zoneGroup and DEFAULT are one zone group",
       structured(R"([{"addresses":{"ROOT":{"host":"first"}}},
                      {"zoneGroup":"DEFAULT","addresses":{"ROOT":{"host":"second"}}}])"),
       false, "svc DEFAULT https|second||0\n"},
      {"host without scheme gets https",
       structured(R"([{"addresses":{"ROOT":{"host":"h","scheme":""}}}])"), false,
       "svc DEFAULT https|h||0\n"},
      {"host without scheme kept empty",
       structured(R"([{"addresses":{"ROOT":{"host":"h"}}}])"), true, "svc DEFAULT |h||0\n"},
      {"scheme kept as written",
       structured(R"([{"addresses":{"ROOT":{"host":"h","scheme":"ftp"}}}])"), false,
       "svc DEFAULT ftp|h||0\n"},
      {"host converted to text", structured(R"([{"addresses":{"ROOT":{"host":1e3}}}])"), false,
       "svc DEFAULT https|1000.0||0\n"},
      {"no host: empty address without scheme",
       structured(R"([{"addresses":{"ROOT":{"scheme":"http","port":80,"path":"/p"}}}])"), false,
       "svc DEFAULT |||0\n"},
      {"empty host: empty address",
       structured(R"([{"addresses":{"ROOT":{"host":"","scheme":"http","port":80}}}])"), false,
       "svc DEFAULT |||0\n"},
      {"no host: other members not converted",
       structured(R"([{"addresses":{"ROOT":{"scheme":[],"port":"8080","path":{}}}}])"), false,
       "svc DEFAULT |||0\n"},
      {"addresses missing", structured(R"([{"zoneGroup":"CN"}])"), false, "svc CN |||0\n"},
      {"addresses array", structured(R"([{"addresses":[{"ROOT":{"host":"h"}}]}])"), false,
       "svc DEFAULT |||0\n"},
      {"ROOT array", structured(R"([{"addresses":{"ROOT":[{"host":"h"}]}}])"), false,
       "svc DEFAULT |||0\n"},
      {"ROOT missing", structured(R"([{"addresses":{"API":{"host":"h"}}}])"), false,
       "svc DEFAULT |||0\n"},
      {"items that are not objects skipped",
       structured(R"([1,"CN",null,[{"zoneGroup":"X"}],
                      {"zoneGroup":"CN","addresses":{"ROOT":{"host":"h"}}}])"),
       false, "svc CN https|h||0\n"},
      {"empty servings: service without servings", structured("[]"), false, "svc -\n"},
      {"only non-objects: service without servings", structured("[1,2]"), false, "svc -\n"},
      {"flat members beside servings ignored",
       withServices(R"({"name":"svc","host":"flat",
                        "servings":[{"addresses":{"ROOT":{"host":"h"}}}]})"),
       false, "svc DEFAULT https|h||0\n"},
  });
}

// Used for both forms, whose rules differ: the same JSON value can give another port in each of
// the two tables below.
struct PortCase {
  const char* json;  // nullptr: no "port" member
  int32_t port;
};

// However the parser filled a service's servings (one structured serving,
// a flat address, several servings), the map it leaves behaves as any map
// does when its users copy it and insert into it.
TEST(ConfigParserTest, ServingsMapsKeepTheUsualLoadFactor) {
  DomainConfigData document;
  ASSERT_TRUE(parse(R"({"services": [
      {"name": "one", "servings": [{"zoneGroup": "CN", "addresses": {"ROOT": {"host": "cn"}}}]},
      {"name": "flat", "host": "flat.test"},
      {"name": "two", "servings": [{"zoneGroup": "CN", "addresses": {"ROOT": {"host": "cn"}}},
                                   {"zoneGroup": "US", "addresses": {"ROOT": {"host": "us"}}}]},
      {"name": "none", "servings": []}]})",
                    false, document));
  const float usual = DomainService().servings.max_load_factor();
  ASSERT_EQ(document.size(), 4u);
  for (const auto& entry : document) {
    SCOPED_TRACE(entry.first);
    EXPECT_EQ(entry.second.servings.max_load_factor(), usual);
    DomainService copy = entry.second;
    for (int i = 0; i < 40; ++i) copy.servings.emplace("group" + std::to_string(i), DomainAddress{});
    EXPECT_LE(copy.servings.load_factor(), usual);
  }
}

TEST(ConfigParserTest, RootPortConversion) {
  // A fraction is cut toward zero, so 80.9 gives 80 and -80.9 gives -80. Booleans count as 1 and
  // 0, and null as 0. Values outside int32 are not listed here because they reject the whole text.
  const PortCase cases[] = {
      {nullptr, 0},
      {"443", 443},
      {"0", 0},
      {"-1", -1},
      {"80.9", 80},
      {"-80.9", -80},
      {"1e3", 1000},
      {"-0.0", 0},
      {"true", 1},
      {"false", 0},
      {"null", 0},
      {"2147483647", 2147483647},
      {"2147483647.0", 2147483647},
      {"-2147483648", INT32_MIN},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.json ? c.json : "missing");
    // The comma belongs to the optional part, so that leaving out the port still gives valid JSON.
    const std::string port = c.json ? std::string(R"(,"port":)") + c.json : std::string();
    EXPECT_EQ(parsedDump(structured(R"([{"addresses":{"ROOT":{"host":"h")" + port + "}}}]")),
              "svc DEFAULT https|h||" + std::to_string(c.port) + "\n");
  }
}

TEST(ConfigParserTest, FlatPortConversion) {
  // Here a port that cannot be used gives 0 and no error. Numbers must be whole and within int32:
  // 80.0 gives 80, but 80.5 gives 0 instead of being cut. Strings are read as blanks, one sign and
  // then digits up to the first other character, so "80abc" gives 80, "0x10" gives 0 and "- 5"
  // gives 0. A string beyond int32 also gives 0 and not the nearest limit.
  const PortCase cases[] = {
      {nullptr, 0},
      {"8080", 8080},
      {"80.0", 80},
      {"1e3", 1000},
      {"-2147483648", INT32_MIN},
      {"80.5", 0},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"4294967296", 0},
      {"1e30", 0},
      {"true", 0},
      {"false", 0},
      {"null", 0},
      {"[80]", 0},
      {R"({"value":80})", 0},
      {R"("8080")", 8080},
      {R"(" -5")", -5},
      {R"("+7")", 7},
      {R"("\t\n12")", 12},
      {R"("80abc")", 80},
      {R"("x")", 0},
      {R"("")", 0},
      {R"("- 5")", 0},
      {R"("0x10")", 0},
      {R"("2147483647")", 2147483647},
      {R"("2147483648")", 0},
      {R"("-2147483649")", 0},
      {R"("99999999999999999999")", 0},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.json ? c.json : "missing");
    const std::string port = c.json ? std::string(R"(,"port":)") + c.json : std::string();
    // The other members are all written out, so the expected line also shows that an unusable port
    // leaves scheme, host and path alone.
    EXPECT_EQ(parsedDump(withServices(R"({"name":"svc","scheme":"http","host":"h","path":"/p")" +
                                      port + "}")),
              "svc DEFAULT http|h|/p|" + std::to_string(c.port) + "\n");
  }
}

// Both arguments are raw JSON. An empty first argument leaves "applications" out altogether, which
// is a different case from giving it a value of the wrong type.
std::string flat(const std::string& applications, const std::string& service) {
  std::string text = "{";
  if (!applications.empty()) text += R"("applications":)" + applications + ",";
  return text + R"("services":[)" + service + "]}";
}

TEST(ConfigParserTest, FlatAddress) {
  const std::string withDefault = R"({"defaultDomain":"dd.test"})";
  // Only an array under "servings" selects the structured form; an object there leaves the service
  // flat. A missing or empty host falls back to defaultDomain, and if that gives nothing the host
  // stays empty but the scheme is still https, unlike the wholly empty address of the structured
  // form. An array or object as host, path or scheme empties the address, and an array as host
  // does not fall back. A defaultDomain that is an array counts as absent, while the number 5
  // becomes "5".
  expectCases({
      {"all members",
       flat("", R"({"name":"svc","scheme":"http","host":"h","path":"/p","port":81})"), false,
       "svc DEFAULT http|h|/p|81\n"},
      {"no scheme gets https", flat("", R"({"name":"svc","host":"h"})"), false,
       "svc DEFAULT https|h||0\n"},
      {"no scheme kept empty", flat("", R"({"name":"svc","host":"h"})"), true,
       "svc DEFAULT |h||0\n"},
      {"servings object means flat form",
       flat("", R"({"name":"svc","host":"h","servings":{"CN":{}}})"), false,
       "svc DEFAULT https|h||0\n"},
      {"host from defaultDomain", flat(withDefault, R"({"name":"svc","path":"/p"})"), false,
       "svc DEFAULT https|dd.test|/p|0\n"},
      {"empty host from defaultDomain", flat(withDefault, R"({"name":"svc","host":""})"), false,
       "svc DEFAULT https|dd.test||0\n"},
      {"own host beats defaultDomain", flat(withDefault, R"({"name":"svc","host":"own"})"), false,
       "svc DEFAULT https|own||0\n"},
      {"no host, no applications", flat("", R"({"name":"svc"})"), false, "svc DEFAULT https|||0\n"},
      {"applications array", flat(R"([{"defaultDomain":"dd.test"}])", R"({"name":"svc"})"), false,
       "svc DEFAULT https|||0\n"},
      {"applications string", flat(R"("dd.test")", R"({"name":"svc"})"), false,
       "svc DEFAULT https|||0\n"},
      {"applications without defaultDomain", flat(R"({"domain":"dd.test"})", R"({"name":"svc"})"),
       false, "svc DEFAULT https|||0\n"},
      {"defaultDomain number", flat(R"({"defaultDomain":5})", R"({"name":"svc"})"), false,
       "svc DEFAULT https|5||0\n"},
      {"defaultDomain array", flat(R"({"defaultDomain":["dd.test"]})", R"({"name":"svc"})"), false,
       "svc DEFAULT https|||0\n"},
      {"host converted to text", flat("", R"({"name":"svc","host":true})"), false,
       "svc DEFAULT https|true||0\n"},
      {"host array: empty address", flat(withDefault, R"({"name":"svc","host":["h"],"port":80})"),
       false, "svc DEFAULT |||0\n"},
      {"host object: empty address", flat("", R"({"name":"svc","host":{},"scheme":"http"})"), false,
       "svc DEFAULT |||0\n"},
      {"path array: empty address", flat("", R"({"name":"svc","host":"h","path":["/p"]})"), false,
       "svc DEFAULT |||0\n"},
      {"scheme object: empty address", flat("", R"({"name":"svc","host":"h","scheme":{}})"), true,
       "svc DEFAULT |||0\n"},
  });
}

TEST(ConfigParserTest, FlatConversionErrorKeepsOtherServices) {
  // The broken service stands in the middle, so the result shows that the one before it is kept
  // and the one after it is still read. It stays in the document itself with an empty DEFAULT
  // address, and its port of "80" is dropped with the rest.
  const std::string text = withServices(
      R"({"name":"before","host":"b.test"},
         {"name":"broken","host":["h"],"port":"80"},
         {"name":"after","servings":[{"addresses":{"ROOT":{"host":"a.test"}}}]})");
  EXPECT_EQ(parsedDump(text),
            "after DEFAULT https|a.test||0\n"
            "before DEFAULT https|b.test||0\n"
            "broken DEFAULT |||0\n");
}

// The test program folder's configuration center lists "alpha,, beta,gamma".
TEST(ConfigParserTest, EmptySchemeListAppliesToFlatServices) {
  struct ListCase {
    std::string name;
    std::string scheme;
  };
  // The list is split at the commas and nothing is trimmed, so its third entry is " beta" with the
  // blank: that name matches and "beta" does not. Names must match an entry entirely and in the
  // same case, which rules out "alph", "Alpha" and "alpha ". The whole list text is no entry
  // either. A name that matches keeps its empty scheme, the others get https.
  const ListCase cases[] = {
      {"alpha", ""},      {"gamma", ""},        {" beta", ""},
      {"beta", "https"},  {"Alpha", "https"},   {"alph", "https"},
      {"alpha ", "https"}, {"alpha,, beta,gamma", "https"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE("[" + c.name + "]");
    DomainConfigData document;
    ASSERT_TRUE(parse(withServices(R"({"name":")" + c.name + R"(","host":"h"})"), false, document));
    // Must come before the lookup below, since operator[] would add a missing service with an
    // empty scheme, and the rows that expect an empty scheme would pass without one.
    ASSERT_EQ(document.count(c.name), 1u) << dump(document);
    EXPECT_EQ(document[c.name].servings[kDefaultZoneGroup].scheme, c.scheme);
  }

  // The list matters only where a flat service has no scheme. A written one is kept, the flag
  // alone is enough for a name not on the list, and a structured service gets https even if its
  // name is listed.
  expectCases({
      {"listed name keeps a written scheme",
       withServices(R"({"name":"alpha","host":"h","scheme":"http"})"), false,
       "alpha DEFAULT http|h||0\n"},
      {"unlisted name kept empty by the flag", withServices(R"({"name":"beta","host":"h"})"), true,
       "beta DEFAULT |h||0\n"},
      {"structured form ignores the list",
       withServices(R"({"name":"alpha","servings":[{"addresses":{"ROOT":{"host":"h"}}}]})"), false,
       "alpha DEFAULT https|h||0\n"},
  });
}

// Every cut of a document short of its closing brace is not JSON; none may
// throw or touch the document.
TEST(ConfigParserTest, TruncatedDocumentNeverTouchesDocument) {
  // Mixes both forms with an applications member, a port as string and a fraction, so the cuts
  // fall inside many kinds of value.
  const std::string text = R"({"applications":{"defaultDomain":"d.test"},
    "services":[{"name":"flat","host":"f","port":" 81"},
                {"name":"svc","servings":[{"zoneGroup":"CN",
                  "addresses":{"ROOT":{"host":"h","port":1.5,"path":"/p"}}}]}]})";
  // Runs from the empty text up to the one that lacks only the last brace. The full text is left
  // to the check after the loop.
  for (size_t length = 0; length + 1 < text.size(); ++length) {
    SCOPED_TRACE(length);
    DomainConfigData document = heldDocument();
    // Starts as true, so a parse that threw would fail the next check as well.
    bool ok = true;
    EXPECT_NO_THROW(ok = parse(text.substr(0, length), false, document));
    EXPECT_FALSE(ok);
    EXPECT_EQ(dump(document), kHeldDump);
  }
  // Shows that the uncut text is valid, so the refusals above come from the cutting alone. The
  // string " 81" gives 81 in the flat form, 1.5 is cut to 1 in the structured one, and the flat
  // service's own host beats defaultDomain.
  EXPECT_EQ(parsedDump(text),
            "flat DEFAULT https|f||81\n"
            "svc CN https|h|/p|1\n");
}

}  // namespace
}  // namespace kdms
