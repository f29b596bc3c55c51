// A host of the library for the stress and fault tests, run from a program
// folder the test lays out and driven line by line on its standard input.
// It prints "ready", then one line of answer per command:
//
//   url NAME                    the URL root of NAME, or "(null)"
//   refresh PATH [FILE]         refreshDomainConfig(PATH, FILE's bytes or
//                               null); "ok"
//   truncate FILE               as a writer: opens FILE, truncating it, and
//                               keeps it open; "truncated"
//   write FILE FROM BYTES       as a writer: FILE truncated, then the first
//                               BYTES bytes of FROM written and flushed, kept
//                               open; "written"
//   stress ROUNDS PATH SERVICES 8 threads look up svc-0 .. svc-(SERVICES-1)
//                               without pause while this thread makes PATH's
//                               source adopt the documents of rounds 1 to
//                               ROUNDS; "answers N wrong W stale S last URL"
//   signal NAME                 as a peer: sets the named event (created
//                               manual-reset if missing) once; "signalled"
//                               or "cannot signal"
//   signal-start [--per-second N] NAME...
//                               as a peer: sets the named events (created
//                               manual-reset if missing) one after the other
//                               on a thread of its own, without pause or N
//                               times a second each; "started"
//   signal-stop                 ends that; "signalled N"
//   watch-start SERVICES MAX    8 threads look up svc-0 .. svc-(SERVICES-1)
//                               without pause, in the background, checking
//                               each answer is a whole one of a round up to
//                               MAX, never older than one the thread saw;
//                               "watching"
//   watch-stop LAST TIMEOUT_MS  waits up to TIMEOUT_MS for svc-0 to answer
//                               round LAST, stops the threads; as "stress"
//   await TIMEOUT_MS NAME URL...
//                               looks the names up until each answers its URL
//                               or TIMEOUT_MS have passed; "followed MS" with
//                               the time it took, else "stale" and each
//                               name's last answer
//   publish GAP_MS CACHE FROM DIGEST EVENT [CACHE FROM DIGEST EVENT]...
//                               as the suite's writer, for each group:
//                               publishes FROM's bytes as CACHE (whose
//                               digest is DIGEST) with EVENT, through
//                               domainctl's writers' road; GAP_MS apart;
//                               "published", or "cannot publish CACHE"
//   cpus                        how many CPUs the process may run on
//   exit                        returns from main
//
// Being a real process of its own, a writer role can be killed between
// any two steps, and the library sees what a crashed peer leaves.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "domain_service.h"
#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/support/cpu_affinity.h"
#include "tests/support/files.h"
#include "tools/domainctl/cache_publish.h"

namespace {

std::string answer(char* text) {
  if (text == nullptr) return "(null)";
  std::string copy(text);
  releaseCharArray(text);
  return copy;
}

// The document of one round: every service at the round's host.
std::string roundDocument(int round, int services) {
  std::string text = R"({"services": [)";
  for (int s = 0; s < services; ++s) {
    text += (s ? ", " : "") + std::string(R"({"name": "svc-)") + std::to_string(s) +
            R"(", "host": "r)" + std::to_string(round) + R"(.test", "path": "/svc-)" +
            std::to_string(s) + R"("})";
  }
  return text + "]}";
}

// The round an answer for svc-`s` names; -1 when it is no whole answer of
// any round.
int roundOf(const std::string& url, int s) {
  const std::string head = "https://r";
  const std::string tail = ".test/svc-" + std::to_string(s);
  if (url.compare(0, head.size(), head) != 0 || url.size() <= head.size() + tail.size() ||
      url.compare(url.size() - tail.size(), tail.size(), tail) != 0)
    return -1;
  const std::string digits = url.substr(head.size(), url.size() - head.size() - tail.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

std::string stress(int rounds, const std::string& path, int services) {
  // Round r is being adopted from `begun` = r on, and adopted once
  // `adopted` = r.
  std::atomic<int> begun{0}, adopted{0};
  std::atomic<bool> done{false};
  std::atomic<long> answers{0}, wrong{0}, stale{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      std::vector<int> seen(static_cast<size_t>(services), 0);
      for (long i = 0; !done.load(); ++i) {
        const int s = static_cast<int>((i + t) % services);
        const int before = adopted.load();
        const std::string url = answer(getDomainUrl(("svc-" + std::to_string(s)).c_str()));
        const int after = begun.load();
        const int round = roundOf(url, s);
        ++answers;
        // A whole answer of a round begun by now; never older than one this
        // thread has seen, nor older than the round adopted before the
        // lookup began.
        if (round < 0 || round > after) {
          if (wrong++ < 5) std::cerr << "wrong answer for svc-" << s << ": " << url << "\n";
        } else if (round < seen[static_cast<size_t>(s)] || round < before) {
          if (stale++ < 5) std::cerr << "older answer for svc-" << s << ": " << url << "\n";
        } else {
          seen[static_cast<size_t>(s)] = round;
        }
      }
    });
  }
  for (int r = 1; r <= rounds; ++r) {
    const std::string document = roundDocument(r, services);
    begun.store(r);
    refreshDomainConfig(path.c_str(), document.c_str());
    adopted.store(r);
  }
  done.store(true);
  for (std::thread& reader : readers) reader.join();
  std::string last;
  for (int s = 0; s < services; ++s) {
    const std::string url = answer(getDomainUrl(("svc-" + std::to_string(s)).c_str()));
    if (roundOf(url, s) != rounds) last = url;
  }
  if (last.empty()) last = answer(getDomainUrl("svc-0"));
  std::ostringstream out;
  out << "answers " << answers.load() << " wrong " << wrong.load() << " stale " << stale.load()
      << " last " << last;
  return out.str();
}

// Lookups in the background while another process (or this one's main
// thread) replaces the documents.
class Watcher {
 public:
  ~Watcher() { stop(); }

  void start(int services, int maxRound) {
    stop();
    running_.store(true);
    for (int t = 0; t < 8; ++t) {
      threads_.emplace_back([this, t, services, maxRound] {
        std::vector<int> seen(static_cast<size_t>(services), 0);
        for (long i = 0; running_.load(); ++i) {
          const int s = static_cast<int>((i + t) % services);
          const std::string url = answer(getDomainUrl(("svc-" + std::to_string(s)).c_str()));
          const int round = roundOf(url, s);
          ++answers_;
          if (round < 0 || round > maxRound) {
            if (wrong_++ < 5) std::cerr << "wrong answer for svc-" << s << ": " << url << "\n";
          } else if (round < seen[static_cast<size_t>(s)]) {
            if (stale_++ < 5) std::cerr << "older answer for svc-" << s << ": " << url << "\n";
          } else {
            seen[static_cast<size_t>(s)] = round;
          }
        }
      });
    }
  }

  void stop() {
    running_.store(false);
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  std::string finish(int last, int timeoutMs) {
    std::string url;
    for (int waited = 0;; waited += 10) {
      url = answer(getDomainUrl("svc-0"));
      if (roundOf(url, 0) == last || waited >= timeoutMs) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
    std::ostringstream out;
    out << "answers " << answers_.load() << " wrong " << wrong_.load() << " stale "
        << stale_.load() << " last " << url;
    return out.str();
  }

 private:
  std::atomic<bool> running_{false};
  std::atomic<long> answers_{0}, wrong_{0}, stale_{0};
  std::vector<std::thread> threads_;
};

// The peer that signals the library's events.
class Signaller {
 public:
  ~Signaller() { stop(); }

  // `perSecond` 0: without pause.
  void start(const std::vector<std::string>& names, int perSecond) {
    stop();
    running_.store(true);
    thread_ = std::thread([this, names, perSecond] {
      std::vector<kdms::ScopedHandle> events;
      for (const std::string& name : names)
        events.emplace_back(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
      // Paced from the start, so that a late wake-up is made up for.
      const auto begin = std::chrono::steady_clock::now();
      for (long round = 1; running_.load(); ++round) {
        for (kdms::ScopedHandle& event : events)
          if (event.get() != nullptr && SetEvent(event.get())) ++count_;
        if (perSecond > 0)
          std::this_thread::sleep_until(begin + std::chrono::microseconds(round * 1000000 /
                                                                          perSecond));
      }
    });
  }

  long stop() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
    return count_.load();
  }

 private:
  std::atomic<bool> running_{false};
  std::atomic<long> count_{0};
  std::thread thread_;
};

// Polls until every name answers its URL, or the time is up.
std::string await(int timeoutMs, const std::vector<std::pair<std::string, std::string>>& wanted) {
  const auto begin = std::chrono::steady_clock::now();
  std::vector<std::string> answers(wanted.size());
  for (;;) {
    bool all = true;
    for (size_t i = 0; i < wanted.size(); ++i) {
      answers[i] = answer(getDomainUrl(wanted[i].first.c_str()));
      all = all && answers[i] == wanted[i].second;
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - begin)
                            .count();
    if (all) return "followed " + std::to_string(waited);
    if (waited >= timeoutMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string stale = "stale";
  for (size_t i = 0; i < wanted.size(); ++i) stale += " " + wanted[i].first + " " + answers[i];
  return stale;
}

// The writer's steps of a publish, each group's file prepared beforehand,
// so that the events are set as close together as the gap says.
std::string publish(int gapMs, std::istringstream& words) {
  std::ostringstream unused;
  bool first = true;
  for (std::string cache, from, digest, event; words >> cache >> from >> digest >> event;) {
    if (!first && gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    first = false;
    // DIGEST is what the road computes from the file itself.
    std::string content;
    if (!testsupport::tryReadFile(testsupport::systemPath(from), &content) ||
        !domainctl::publishCacheFile(cache, content, event.c_str(), unused))
      return "cannot publish " + cache;
  }
  return "published";
}

}  // namespace

int main() {
  // Stopped as the process ends.
  static Signaller signallerRole;
  Signaller* signaller = &signallerRole;
  static Watcher watcher;
  std::ofstream writing;  // the writer role's open file
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "url") {
      std::string name;
      words >> name;
      std::cout << answer(getDomainUrl(name.c_str())) << std::endl;
    } else if (command == "refresh") {
      std::string path, file;
      words >> path >> file;
      // An unreadable file refreshes with an empty content.
      std::string content;
      if (!file.empty()) testsupport::tryReadFile(file, &content);
      refreshDomainConfig(path.c_str(), file.empty() ? nullptr : content.c_str());
      std::cout << "ok" << std::endl;
    } else if (command == "truncate") {
      std::string file;
      words >> file;
      writing.close();
      writing.open(file, std::ios::binary | std::ios::trunc);
      std::cout << (writing ? "truncated" : "cannot open") << std::endl;
    } else if (command == "write") {
      std::string file, from;
      size_t bytes = 0;
      words >> file >> from >> bytes;
      std::string content;
      testsupport::tryReadFile(from, &content);
      content = content.substr(0, bytes);
      writing.close();
      writing.open(file, std::ios::binary | std::ios::trunc);
      writing << content;
      writing.flush();
      std::cout << (writing ? "written" : "cannot write") << std::endl;
    } else if (command == "stress") {
      int rounds = 0, services = 0;
      std::string path;
      words >> rounds >> path >> services;
      std::cout << stress(rounds, path, services > 0 ? services : 1) << std::endl;
    } else if (command == "signal") {
      std::string name;
      words >> name;
      kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
      const bool set = event.get() != nullptr && SetEvent(event.get());
      std::cout << (set ? "signalled" : "cannot signal") << std::endl;
    } else if (command == "signal-start") {
      std::vector<std::string> names;
      int perSecond = 0;
      for (std::string name; words >> name;) {
        if (name == "--per-second") {
          words >> perSecond;
        } else {
          names.push_back(name);
        }
      }
      signaller->start(names, perSecond);
      std::cout << "started" << std::endl;
    } else if (command == "signal-stop") {
      std::cout << "signalled " << signaller->stop() << std::endl;
    } else if (command == "watch-start") {
      int services = 0, maxRound = 0;
      words >> services >> maxRound;
      watcher.start(services > 0 ? services : 1, maxRound);
      std::cout << "watching" << std::endl;
    } else if (command == "watch-stop") {
      int last = 0, timeoutMs = 0;
      words >> last >> timeoutMs;
      std::cout << watcher.finish(last, timeoutMs) << std::endl;
    } else if (command == "await") {
      int timeoutMs = 0;
      words >> timeoutMs;
      std::vector<std::pair<std::string, std::string>> wanted;
      for (std::string name, url; words >> name >> url;) wanted.emplace_back(name, url);
      std::cout << await(timeoutMs, wanted) << std::endl;
    } else if (command == "publish") {
      int gapMs = 0;
      words >> gapMs;
      std::cout << publish(gapMs, words) << std::endl;
    } else if (command == "cpus") {
      std::cout << testsupport::usableCpus() << std::endl;
    } else if (command == "exit") {
      return 0;
    } else {
      std::cout << "unknown command " << command << std::endl;
    }
  }
  return 0;
}
