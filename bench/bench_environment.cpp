/*
 * Lays out on disk what the lookups are measured in, and afterwards checks it. buildEnvironment
 * copies the programs, writes the settings, then runs domainctl step by step to fill the registry,
 * sign an account in and give the sources ahead of the built-in one their contents. The online
 * documents it prepares are recorded in a manifest, which loadManifest reads back. checkChain
 * compares the printed report of domainctl explain with sourceMarks, so names, hosts and order
 * must agree between the two. Functions that can fail return false with the reason in `why`, and
 * the first failure ends the build.
 */
#include "bench/bench_environment.h"

#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/program_folder.h"

namespace bench {

const char kAskedService[] = "drive";
const char kProbeService[] = "bench-probe";
const char kOnlineCacheEvent[] = "_#_NUV_DOMAIN_CONFIG_ONLINE_CACHE_CHANGED_#_";
const char kBaseLibrary[] = "libdomainsvc_base.so";

namespace {

const char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// Used both in the settings and in sourceMarks, so the configured URL and the expected answer
// cannot drift apart.
const char kGlobalAccountUrl[] = "https://account.global.bench.test";
// The settings name this file and the signing step in buildEnvironment writes it into the program
// folder; both must use the same name.
const char kLocalFile[] = "local.cfg";

const char* const kProgramFiles[] = {"domainctl", "optionhub.dll", "brq.dll", "pkghost.dll"};
const char* const kWindowsProgramFiles[] = {"domainctl.exe", "optionhub.dll", "brq.dll",
                                            "pkghost.dll", "domainsvc.dll"};

// The configuration center's settings: every source enabled, digests and
// signatures checked, and the alias fallback on, as the suite ships it.
std::string settings() {
  // The two constants are spliced between raw string pieces without JSON escaping, so they must
  // hold no quote or backslash.
  return R"({"switches": {"DomainMgrUsingNewConfigMgr": true, "DomainCfgVerifySignature": true,
  "DomainServiceNameFallback": true},
 "values": {"DomainCfgLocal": {"resKey": "domain_cn"},
  "GetWinSpecialFoldersFromReg": {"support": true},
  "DomainCfgUrl": {"value": "https://cfg.bench.test/online/a,https://cfg.bench.test/online/b"},
  "AccountCustomDomainCfgUrl": {"value": "https://cfg.bench.test/custom"},
  "AccountRegionDomainCfgUrl": {"value": "https://cfg.bench.test/region"},
  "DomainMgrGlobalAccountDomainUrl": {"value": ")" +
         std::string(kGlobalAccountUrl) + R"("},
  "DomainCfgLocalCustomPath": {"url": ")" + kLocalFile + R"("}}})";
}

Json::Value service(const std::string& name, const std::string& host) {
  Json::Value root(Json::objectValue);
  root["scheme"] = "https";
  root["host"] = host;
  Json::Value serving(Json::objectValue);
  serving["zoneGroup"] = "DEFAULT";
  serving["addresses"]["ROOT"] = root;
  Json::Value entry(Json::objectValue);
  entry["name"] = name;
  entry["servings"].append(serving);
  return entry;
}

std::string text(const Json::Value& document) {
  Json::StreamWriterBuilder builder;
  // An empty indentation makes JsonCpp write the document without line breaks or padding.
  builder["indentation"] = "";
  return Json::writeString(builder, document);
}

// A small document: the source's own mark and a few services of its own.
std::string smallDocument(const std::string& mark, const std::string& host,
                          const std::string& extraPrefix) {
  // The result holds eight services: the mark, then seven numbered ones. The prefix "local-extra-"
  // gives local-extra-1 at local-extra-1.bench.test up to local-extra-7, so different prefixes
  // keep the sources' extra names distinct.
  Json::Value document(Json::objectValue);
  document["services"].append(service(mark, host));
  for (int i = 1; i <= 7; ++i)
    document["services"].append(
        service(extraPrefix + std::to_string(i), extraPrefix + std::to_string(i) + ".bench.test"));
  return text(document);
}

// Output of a domainctl step, or a failure naming it.
bool domainctl(const Layout& layout, const std::vector<std::string>& args, std::string& why,
               std::string* out = nullptr) {
  // On Linux `wine` is empty and the program is run directly; otherwise the Wine command comes
  // first and takes the program and its arguments as its own.
  std::vector<std::string> argv = layout.wine;
  argv.push_back(layout.domainctl());
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ProcessResult result = testsupport::runProcess(argv);
  // Wine's console ends lines with "\r\n".
  result.out.erase(std::remove(result.out.begin(), result.out.end(), '\r'), result.out.end());
  if (result.exitCode != 0) {
    std::ostringstream message;
    message << "domainctl";
    for (const std::string& arg : args) message << ' ' << arg;
    message << " failed (" << result.exitCode << "): " << result.err;
    why = message.str();
    return false;
  }
  // Trailing line ends are dropped because callers keep the output as a bare value, such as a
  // digest or a cache path, and later write it into one manifest line.
  if (out != nullptr) {
    *out = result.out;
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
  }
  return true;
}

bool write(const std::string& path, const std::string& content, std::string& why) {
  if (testsupport::tryWriteFile(path, content)) return true;
  why = "cannot write " + path;
  return false;
}

// The online document as large as the built-in one: every built-in
// service but the one asked for, plus the online mark and the probe.
bool fullOnlineDocument(const std::string& sourceDir, const std::string& probeHost,
                        std::string& document, std::string& why) {
  // `document` is assigned only on success; on failure `why` tells an unreadable file from one
  // that does not parse or has no services array.
  std::string builtIn;
  const std::string path = sourceDir + "/sources/builtin_domain_cn.json";
  Json::Value parsed;
  Json::CharReaderBuilder reader;
  std::string errors;
  std::istringstream stream;
  if (!testsupport::tryReadFile(path, &builtIn)) {
    why = "cannot read " + path;
    return false;
  }
  stream.str(builtIn);
  if (!Json::parseFromStream(reader, stream, &parsed, &errors) || !parsed["services"].isArray()) {
    why = "cannot parse " + path + ": " + errors;
    return false;
  }
  Json::Value out(Json::objectValue);
  out["services"] = Json::Value(Json::arrayValue);
  out["services"].append(service(kProbeService, probeHost));
  out["services"].append(service("bench-online-only", "online.bench.test"));
  // The asked service is left out so that a lookup of it must go past the online source. With 465
  // built-in entries, one of them "drive", the result has 464 + 2 = 466.
  for (const Json::Value& entry : parsed["services"])
    if (entry["name"].asString() != kAskedService) out["services"].append(entry);
  document = text(out);
  return true;
}

// Encrypts `document` as the writers do and records its digest.
bool prepare(const Layout& layout, const std::string& name, const std::string& document,
             const std::string& probeHost, PreparedDocument& prepared, std::string& why) {
  // The && chain keeps the order: the plain text must be on disk before it is encrypted, and the
  // digest is taken of the encrypted file. The plain file stays behind, and buildEnvironment later
  // publishes online-full-a.json from it.
  const std::string plain = layout.documents + "/" + name + ".json";
  prepared.file = layout.documents + "/" + name + ".enc";
  prepared.probeUrl = "https://" + probeHost;
  return write(plain, document, why) &&
         domainctl(layout,
                   {"encrypt", layout.hostPath(plain), "-o", layout.hostPath(prepared.file)}, why) &&
         domainctl(layout, {"digest", layout.hostPath(prepared.file)}, why, &prepared.digest);
}

std::string manifestPath(const Layout& layout) { return layout.root + "/manifest.txt"; }

}  // namespace

const std::vector<SourceMark>& sourceMarks() {
  // checkChain relies on this order twice: for the list of names and for the position numbers 1 to
  // 5. The first account mark's service name must also match the one buildEnvironment puts into
  // that source's document.
  static const std::vector<SourceMark> marks = {
      {"account-custom", "bench-custom-only", "https://custom.bench.test"},
      {"account-region", "bench-region-only", "https://region.bench.test"},
      {"global", "account", kGlobalAccountUrl},
      {"online", "bench-online-only", "https://online.bench.test"},
      {"local", "bench-local-only", "https://local.bench.test"},
  };
  return marks;
}

Layout::Layout(const std::string& rootFolder)
    : root(rootFolder),
      program(rootFolder + "/program"),
      registry(rootFolder + "/registry"),
      objects(rootFolder + "/objects"),
      appData(rootFolder + "/appdata"),
      documents(rootFolder + "/documents") {}

Layout::Layout(const std::string& rootFolder, const std::vector<std::string>& wineCommand)
    : Layout(rootFolder) {
  // A delegating constructor may have no other member initializers, so `wine` is assigned in the
  // body.
  wine = wineCommand;
}

std::string Layout::hostPath(const std::string& path) const {
  if (!windows()) return path;
  // For example, "/tmp/b/local.json" becomes "Z:\tmp\b\local.json". File access by this process
  // keeps the unconverted path; only arguments handed to domainctl are converted.
  std::string windowsPath = "Z:" + path;
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  return windowsPath;
}

void enterEnvironment(const Layout& layout) {
  // Child processes inherit these values when they start, so this has to run before the domainctl
  // steps that are to use them; buildEnvironment and checkChain do not call it. An existing value
  // is overwritten. Call it before other threads start, since setenv may race with their getenv.
  setenv("DOMAINSVC_REGISTRY_DIR", layout.registry.c_str(), 1);
  setenv("DOMAINSVC_OBJECT_DIR", layout.objects.c_str(), 1);
}

bool buildEnvironment(const Layout& layout, const std::string& buildBin,
                      const std::string& sourceDir, std::string& why) {
  for (const std::string& folder :
       {layout.registry, layout.objects, layout.appData, layout.documents}) {
    if (!testsupport::makeFolders(folder)) {
      why = "cannot make " + folder;
      return false;
    }
  }
  testsupport::ProgramFolder program(layout.program, nullptr);
  // ProgramFolder reports trouble through failure() rather than a return value, so this is asked
  // after its steps and passes the text on in `why`.
  const auto laidOut = [&program, &why] {
    if (program.failure().empty()) return true;
    why = program.failure();
    return false;
  };
  std::vector<std::string> files(std::begin(kProgramFiles), std::end(kProgramFiles));
  if (layout.windows())
    files.assign(std::begin(kWindowsProgramFiles), std::end(kWindowsProgramFiles));
  if (!laidOut()) return false;
  for (const std::string& name : files) {
    program.add(buildBin + "/" + name, name);
    if (!laidOut()) return false;
  }
  if (!layout.windows()) program.add(buildBin + "/libdomainsvc.so.1", "libdomainsvc.so.1");
  if (!laidOut()) return false;
  program.add(sourceDir + "/tests/fixtures/development_domaincfg.key", "domaincfg.key");
  if (!laidOut()) return false;
  // The registry value is written with backslashes on both platforms. On Linux "/tmp/b/appdata"
  // becomes "\tmp\b\appdata"; on Windows hostPath has already converted it and the loop finds
  // nothing to change.
  std::string appData = layout.hostPath(layout.appData);
  for (char& c : appData)
    if (c == '/') c = '\\';
  program.writeSettings(settings());
  if (!laidOut() ||
      !domainctl(layout, {"reg", "set", "HKCU", kShellFolders, "AppData", appData}, why) ||
      !domainctl(layout, {"account", "sign-in", "1001", "--coa", "7", "--company", "9"}, why))
    return false;

  const std::string custom = layout.documents + "/custom.json";
  const std::string region = layout.documents + "/region.json";
  const std::string local = layout.documents + "/local.json";
  if (!write(custom, smallDocument("bench-custom-only", "custom.bench.test", "custom-extra-"),
             why) ||
      !write(region, smallDocument("bench-region-only", "region.bench.test", "region-extra-"),
             why) ||
      !write(local, smallDocument("bench-local-only", "local.bench.test", "local-extra-"), why) ||
      !domainctl(layout, {"publish", "account-custom", layout.hostPath(custom)}, why) ||
      !domainctl(layout, {"publish", "account-region", layout.hostPath(region)}, why))
    return false;
  // The local file is encrypted and signed, as verification asks.
  const std::string localEncrypted = layout.documents + "/local.enc";
  // Encryption comes first because the signature is made over the encrypted file. The signed
  // result goes straight into the program folder under the name the settings give.
  if (!domainctl(layout,
                 {"encrypt", layout.hostPath(local), "-o", layout.hostPath(localEncrypted)}, why) ||
      !domainctl(layout,
                 {"sign", "--key",
                  layout.hostPath(sourceDir + "/tests/fixtures/development_signing_private_key.pem"),
                  layout.hostPath(localEncrypted), "-o",
                  layout.hostPath(layout.program + "/" + kLocalFile)},
                 why))
    return false;

  Manifest manifest;
  // The probe's host differs in each of the four online documents, so the URL it answers tells
  // which one is loaded.
  const char* const fullHosts[] = {"full-a.probe.bench.test", "full-b.probe.bench.test"};
  const char* const smallHosts[] = {"small-a.probe.bench.test", "small-b.probe.bench.test"};
  // i = 0 gives online-full-a and online-small-a, i = 1 the "b" pair. prepare sets all three
  // fields of `prepared`, and push_back copies it, so one object serves both documents of a round.
  for (int i = 0; i < 2; ++i) {
    std::string document;
    PreparedDocument prepared;
    if (!fullOnlineDocument(sourceDir, fullHosts[i], document, why) ||
        !prepare(layout, std::string("online-full-") + char('a' + i), document, fullHosts[i],
                 prepared, why))
      return false;
    manifest.full.push_back(prepared);
    Json::Value smallDoc(Json::objectValue);
    smallDoc["services"].append(service(kProbeService, smallHosts[i]));
    smallDoc["services"].append(service("bench-online-only", "online.bench.test"));
    if (!prepare(layout, std::string("online-small-") + char('a' + i), text(smallDoc),
                 smallHosts[i], prepared, why))
      return false;
    manifest.small.push_back(prepared);
  }
  // The first full document is the online source's document at start.
  if (!domainctl(layout,
                 {"publish", "online", layout.hostPath(layout.documents + "/online-full-a.json")},
                 why, &manifest.onlineCachePath))
    return false;

  std::ostringstream out;
  // One record per line, a kind followed by its fields. loadManifest splits on white space, so
  // paths, digests and URLs must contain none. The document files are recorded as this machine's
  // paths, the cache path as domainctl printed it.
  out << "cache " << manifest.onlineCachePath << '\n';
  for (const PreparedDocument& d : manifest.full)
    out << "full " << d.file << ' ' << d.digest << ' ' << d.probeUrl << '\n';
  for (const PreparedDocument& d : manifest.small)
    out << "small " << d.file << ' ' << d.digest << ' ' << d.probeUrl << '\n';
  return write(manifestPath(layout), out.str(), why);
}

bool loadManifest(const Layout& layout, Manifest& manifest, std::string& why) {
  std::string content;
  if (!testsupport::tryReadFile(manifestPath(layout), &content)) {
    why = "no manifest in " + layout.root;
    return false;
  }
  std::istringstream lines(content);
  std::string kind;
  while (lines >> kind) {
    if (kind == "cache") {
      lines >> manifest.onlineCachePath;
      continue;
    }
    // Entries are appended, so `manifest` should come in empty: a second load into the same object
    // would give four of each and fail the count below. A kind other than "cache" and "full" is
    // taken as small.
    PreparedDocument d;
    lines >> d.file >> d.digest >> d.probeUrl;
    (kind == "full" ? manifest.full : manifest.small).push_back(d);
  }
  if (manifest.onlineCachePath.empty() || manifest.full.size() != 2 ||
      manifest.small.size() != 2) {
    why = "the manifest in " + layout.root + " is incomplete";
    return false;
  }
  return true;
}

bool checkChain(const Layout& layout, std::string& why) {
  std::string out;
  if (!domainctl(layout, {"explain", kAskedService}, why, &out)) return false;
  // Each source is a line "  N. name ..." followed by lines that say
  // whether its file loads and how many services it holds.
  std::vector<std::string> classes;
  // Runs parallel to `classes`: blocks[i] collects the lines that follow the heading of source i.
  std::vector<std::string> blocks;
  std::istringstream lines(out);
  std::string line;
  bool inChain = true;
  std::string answer;
  while (std::getline(lines, line)) {
    // The first line that starts with a quotation mark ends the list of sources; it and all later
    // lines belong to the answer.
    if (line.rfind("\"", 0) == 0) inChain = false;
    if (!inChain) {
      answer += line + "\n";
      continue;
    }
    // In "  1. account-custom ..." the digit is at index 2, the dot at 3 and the name starts at 5,
    // ending at the next space. The size test keeps these indexes in range. Only one digit is
    // read, enough for the six sources expected.
    if (line.size() > 5 && line.compare(0, 2, "  ") == 0 && line[2] >= '1' && line[2] <= '9' &&
        line[3] == '.') {
      const std::string rest = line.substr(5);
      classes.push_back(rest.substr(0, rest.find(' ')));
      blocks.emplace_back();
    } else if (!blocks.empty()) {
      blocks.back() += line + "\n";
    }
  }
  std::vector<std::string> expected;
  for (const SourceMark& mark : sourceMarks()) expected.push_back(mark.source);
  expected.push_back("built-in");
  // Equality checks names, order and count at once, so a seventh source or a missing one fails
  // here.
  bool good = classes == expected;
  for (size_t i = 0; good && i < blocks.size(); ++i) {
    const std::string& block = blocks[i];
    // A source that reports no file is excused from the loading check but must still hold
    // services. For the others "loads" has to be a whole line, either after a line break or as the
    // block's first line.
    const bool hasFile = block.find("file: none") == std::string::npos;
    if (hasFile && block.find("\n     loads\n") == std::string::npos &&
        block.rfind("     loads\n", 0) != 0)
      good = false;
    // "holds " is six characters long, so atoi starts at the number: "holds 8" gives 8. Text that
    // is no number gives 0 and fails like an empty source.
    const size_t holds = block.find("holds ");
    if (holds == std::string::npos || std::atoi(block.c_str() + holds + 6) < 1) good = false;
  }
  if (good) {
    // The bound leaves out the last entry, so this looks for "1. account-custom: passed" up to "5.
    // local: passed"; the built-in source must answer instead of passing.
    for (size_t i = 0; i + 1 < expected.size(); ++i)
      if (answer.find(std::to_string(i + 1) + ". " + expected[i] + ": passed") ==
          std::string::npos)
        good = false;
    if (answer.find("6. built-in: answers") == std::string::npos) good = false;
  }
  // The full report goes into the reason, since `good` alone does not tell which check failed.
  if (!good) why = "the chain is not six sources with documents:\n" + out;
  return good;
}

}  // namespace bench
