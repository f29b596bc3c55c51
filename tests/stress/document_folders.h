// The two roads by which a host of the library hears of a new document,
// behind one face so that each fault is tested once over both: the local
// file, which a program names in a refresh and which is read at once, and
// the online cache file, which a writer announces by its named event and
// which the library reads on a thread of its own. Either folder serves
// round documents (roundDocument) and runs the proof host beside the
// library.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/line_process.h"

namespace stress {

enum class DocumentKind { kLocalFile, kCacheFile };

// "LocalFileWithRefresh" or "CacheFileWithEvent": a row's name in a table.
const char* kindName(DocumentKind kind);

class DocumentFolder {
 public:
  virtual ~DocumentFolder() = default;

  // A host of the library started in this folder, ready for commands; a
  // second call starts a second host (a writer or a peer, say).
  virtual std::unique_ptr<testsupport::LineProcess> startHost() = 0;

  // The file the library reads the document from, in the system's form.
  virtual std::string documentFile() const = 0;

  // Round `round`'s document, whole, in a file of its own, as a writer
  // puts it over documentFile(); for the cache file its digest is stored
  // first, as the suite's writer does. The file's path.
  virtual std::string stage(int round, int services) = 0;

  // Tells `reader` that documentFile() changed.
  virtual void announce(testsupport::LineProcess& reader) = 0;

  // A good writer's new document: documentFile() rewritten whole, then
  // announced.
  virtual void replace(testsupport::LineProcess& reader, int round, int services) = 0;

  // Round `round`'s document handed to `reader` as fast as the road
  // allows: the local file's refresh carries the text itself, the cache
  // file is published by domainctl as a second process.
  virtual void publish(testsupport::LineProcess& reader, int round, int services) = 0;

  // The answer to `command` once the reader has had the time to follow an
  // announced change: `expected`, or the last answer after 20 s.
  virtual std::string awaitAnswer(testsupport::LineProcess& reader, const std::string& command,
                                  const std::string& expected) = 0;

  // The answer to `command` once the reader has had the time to read an
  // announced file it must not adopt.
  virtual std::string answerAfterQuiet(testsupport::LineProcess& reader,
                                       const std::string& command) = 0;

  // Makes the sources of this road listen to every event they have: the
  // cache file's folder signs a user in, so that the account sources
  // listen too.
  virtual void armEveryListener() = 0;
};

// A folder of `kind` serving round `round`'s document with `services`
// services.
std::unique_ptr<DocumentFolder> makeDocumentFolder(DocumentKind kind, int round, int services);

// What "svc-SERVICE" answers in round `round`'s document.
std::string roundUrl(int round, int service = 0);

// The proof host's summary of its lookups: "answers N wrong W stale S last
// URL".
struct LookupSummary {
  long answers = -1, wrong = -1, stale = -1;
  std::string last;
};
LookupSummary parseSummary(const std::string& line);

}  // namespace stress
