// The environment the lookups are measured in: a program folder copied
// from the build, a registry and a folder of named objects of its own, an
// application-data folder of its own, and a document in each of the five
// sources ahead of the built-in one, none of which holds the service the
// lookups ask for. The online documents the writer alternates between are
// prepared here too.
#pragma once

#include <string>
#include <vector>

namespace bench {

// The service the lookups ask for: the built-in document holds it, no
// other source does.
extern const char kAskedService[];
// A service the online documents hold at a host that changes with each
// published document.
extern const char kProbeService[];
extern const char kOnlineCacheEvent[];
// The file name, in the environment's program folder, of the base library
// the six-source start is paired against (bench/CMakeLists.txt).
extern const char kBaseLibrary[];

// A service only one source holds, and the URL it answers there.
struct SourceMark {
  const char* source;  // the source's name in explain
  const char* service;
  const char* url;
};
// In chain order; the built-in source is marked by kAskedService.
const std::vector<SourceMark>& sourceMarks();

// An encrypted online document ready to be written as the cache file.
struct PreparedDocument {
  std::string file;      // its encrypted text
  std::string digest;    // the digest the library expects of it
  std::string probeUrl;  // what kProbeService answers once it is loaded
};

// Where everything lies below the environment's root. A Windows layout
// holds the Windows build's programs, run under Wine in a prefix of its
// own, which is then also its registry and its folder of named objects.
struct Layout {
  explicit Layout(const std::string& root);
  Layout(const std::string& root, const std::vector<std::string>& wine);
  std::string root;
  std::string program;    // the program folder
  std::string registry;   // DOMAINSVC_REGISTRY_DIR
  std::string objects;    // DOMAINSVC_OBJECT_DIR
  std::string appData;    // the user's application-data folder
  std::string documents;  // documents and their encrypted forms
  // What runs a Windows program (wine-run.sh PREFIX); empty on Linux.
  std::vector<std::string> wine;
  bool windows() const { return !wine.empty(); }
  std::string library() const {
    return program + (windows() ? "/domainsvc.dll" : "/libdomainsvc.so.1");
  }
  std::string domainctl() const { return program + (windows() ? "/domainctl.exe" : "/domainctl"); }
  // A path of this machine as the layout's programs take it: under Wine
  // on the drive that maps the root folder.
  std::string hostPath(const std::string& path) const;
};

// Sets the variables that make this process and its children use the
// environment's registry and named objects.
void enterEnvironment(const Layout& layout);

// Builds the environment from the build's program folder `buildBin` and
// the source tree's fixtures. False, with the reason, when any step fails.
bool buildEnvironment(const Layout& layout, const std::string& buildBin,
                      const std::string& sourceDir, std::string& why);

// Checks with `domainctl explain` that all six sources are in the chain,
// each but the built-in one with its document loaded, and that the
// built-in source answers kAskedService after the five others passed.
bool checkChain(const Layout& layout, std::string& why);

// What the writer publishes, written by buildEnvironment.
struct Manifest {
  std::string onlineCachePath;          // in the library's form
  std::vector<PreparedDocument> full;   // built-in sized, two alternating
  std::vector<PreparedDocument> small;  // a few services, two alternating
};
bool loadManifest(const Layout& layout, Manifest& manifest, std::string& why);

}  // namespace bench
