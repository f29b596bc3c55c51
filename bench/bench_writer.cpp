// Plays the suite's downloader for the benchmarks, as fast as it can:
// writes prepared (already encrypted) documents as the online cache file
// the way `domainctl publish` does (a file beside it renamed over it, its
// digest stored under the manager's key first) and sets the online cache
// event, taking CLOCK_MONOTONIC just before SetEvent.
//
//   bench_writer CACHE_PATH EVENT --every MS FILE DIGEST [FILE DIGEST...]
//       publishes the documents in turn every MS milliseconds until its
//       input ends, then prints "published N".
//   bench_writer CACHE_PATH EVENT --on-request FILE DIGEST [FILE DIGEST...]
//       publishes the next document for each input line and prints the
//       index of the document and the time SetEvent was called at (ns).
//
// It prints "ready" once the event and the registry key are open.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "platform/handles/reg_key.h"
#include "platform/handles/scoped_handle.h"
#include "platform/text/text_convert.h"
#include "platform/win32/win32.h"
#include "tests/support/files.h"
#include "tests/support/scoped_fd.h"

namespace {

const char kDigestKey[] = "Software\\Veltrano\\Dazidu\\6.0\\Common\\DomainMgr\\CfgSign";

struct Document {
  std::string content;
  WString digest;
};

class Publisher {
 public:
  Publisher(std::string cachePath, const char* event) : windowsPath_(std::move(cachePath)) {
    path_ = windowsPath_;
    for (char& c : path_)
      if (c == '\\') c = '/';
    temp_ = path_ + ".bench-" + std::to_string(getpid());
    digestName_ = kdms::utf8ToWide(windowsPath_.substr(windowsPath_.find_last_of("\\/") + 1));
    event_.reset(CreateEventA(nullptr, TRUE, FALSE, event));
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kdms::utf8ToWide(kDigestKey).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                        &created, nullptr) == ERROR_SUCCESS)
      key_ = kdms::RegKey(created);
  }

  bool ready() const { return event_.isValid() && key_.get() != nullptr; }

  // Writes `document` as the cache file and signals; the time of the
  // signal, or 0 when a step failed.
  int64_t publish(const Document& document) {
    bool wrote = false;
    {
      const testsupport::ScopedFd file(open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (!file) return 0;
      wrote = write(file.get(), document.content.data(), document.content.size()) ==
              static_cast<ssize_t>(document.content.size());
    }
    const DWORD bytes = static_cast<DWORD>((document.digest.size() + 1) * sizeof(WCHAR));
    if (!wrote ||
        RegSetValueExW(key_.get(), digestName_.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(document.digest.c_str()),
                       bytes) != ERROR_SUCCESS ||
        rename(temp_.c_str(), path_.c_str()) != 0)
      return 0;
    const int64_t at = bench::monotonicNs();
    return SetEvent(event_.get()) ? at : 0;
  }

 private:
  std::string windowsPath_;
  std::string path_;
  std::string temp_;
  WString digestName_;
  kdms::ScopedHandle event_;
  kdms::RegKey key_;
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
    document.digest = kdms::utf8ToWide(argv[i + 1]);
    documents.push_back(std::move(document));
  }
  Publisher publisher(argv[1], argv[2]);
  if (!publisher.ready()) {
    std::cerr << "bench_writer: cannot open the event or the registry key\n";
    return 1;
  }
  std::cout << "ready" << std::endl;
  return periodic ? every(publisher, documents, std::atoi(argv[4]))
                  : onRequest(publisher, documents);
}
