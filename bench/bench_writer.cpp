// Plays the suite's downloader for the benchmarks, as fast as it can:
// publishes prepared (already encrypted) documents as the online cache
// file through the road `domainctl publish` takes (cache_publish.h), taking
// CLOCK_MONOTONIC just before the event is set. DIGEST is what the road
// computes from the file itself.
//
//   bench_writer CACHE_PATH EVENT --every MS FILE DIGEST [FILE DIGEST...]
//       publishes the documents in turn every MS milliseconds until its
//       input ends, then prints "published N".
//   bench_writer CACHE_PATH EVENT --on-request FILE DIGEST [FILE DIGEST...]
//       publishes the next document for each input line and prints the
//       index of the document and the time SetEvent was called at (ns).
//
// It prints "ready" once the event is open.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/support/files.h"
#include "tools/domainctl/cache_publish.h"

namespace {

struct Document {
  std::string content;
};

class Publisher {
 public:
  Publisher(std::string cachePath, const char* event)
      : path_(std::move(cachePath)), eventName_(event) {
    // Held open, so that the event stays between publishes.
    event_.reset(CreateEventA(nullptr, TRUE, FALSE, event));
  }

  bool ready() const { return event_.isValid(); }

  // Publishes `document` through domainctl's writers' road (taking turns
  // with the file's other writers); the time just before the signal, or 0
  // when a step failed.
  int64_t publish(const Document& document) {
    int64_t at = 0;
    std::ostringstream unused;
    const bool published = domainctl::publishCacheFile(
        path_, document.content, eventName_.c_str(), unused, [&at](const char* step) {
          if (std::strcmp(step, "replaced") == 0) at = bench::monotonicNs();
        });
    return published ? at : 0;
  }

 private:
  std::string path_;
  std::string eventName_;
  kdms::ScopedHandle event_;
};

// Waits up to `ms` for input; true when a line came or the input ended.
bool inputWithin(int ms) {
  pollfd fd{0, POLLIN, 0};
  return poll(&fd, 1, ms) > 0;
}

int every(Publisher& publisher, const std::vector<Document>& documents, int intervalMs) {
  const int64_t interval = static_cast<int64_t>(intervalMs) * 1000000;
  int64_t next = bench::monotonicNs();
  long published = 0;
  for (size_t i = 0;; ++i) {
    if (publisher.publish(documents[i % documents.size()]) == 0) {
      std::cerr << "bench_writer: a publish failed\n";
      return 1;
    }
    ++published;
    next += interval;
    const int64_t left = next - bench::monotonicNs();
    if (inputWithin(left > 0 ? static_cast<int>(left / 1000000) : 0)) break;
  }
  std::cout << "published " << published << std::endl;
  return 0;
}

int onRequest(Publisher& publisher, const std::vector<Document>& documents) {
  std::string line;
  for (size_t i = 0; std::getline(std::cin, line); ++i) {
    const size_t index = i % documents.size();
    const int64_t at = publisher.publish(documents[index]);
    if (at == 0) {
      std::cerr << "bench_writer: a publish failed\n";
      return 1;
    }
    std::cout << index << ' ' << at << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool periodic = argc > 3 && std::strcmp(argv[3], "--every") == 0;
  const bool onDemand = argc > 3 && std::strcmp(argv[3], "--on-request") == 0;
  const int first = periodic ? 5 : 4;
  if ((!periodic && !onDemand) || argc < first + 2 || (argc - first) % 2 != 0) {
    std::cerr << "usage: bench_writer CACHE_PATH EVENT --every MS|--on-request FILE DIGEST...\n";
    return 2;
  }
  std::vector<Document> documents;
  for (int i = first; i + 1 < argc; i += 2) {
    Document document;
    if (!testsupport::tryReadFile(argv[i], &document.content)) {
      std::cerr << "bench_writer: cannot read " << argv[i] << '\n';
      return 1;
    }
    documents.push_back(std::move(document));
  }
  Publisher publisher(argv[1], argv[2]);
  if (!publisher.ready()) {
    std::cerr << "bench_writer: cannot open the event\n";
    return 1;
  }
  std::cout << "ready" << std::endl;
  return periodic ? every(publisher, documents, std::atoi(argv[4]))
                  : onRequest(publisher, documents);
}
