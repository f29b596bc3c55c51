#include "tools/domainctl/fetch_updater.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "sources/online_domain_config_base.h"
#include "tools/domainctl/cache_publish.h"
#include "tools/domainctl/shown_path.h"
#include "tools/domainctl/source_fetch.h"
#include "tools/domainctl/stop_signal.h"

namespace domainctl {
namespace {

using Clock = std::chrono::steady_clock;

// Hears the account event for the updater: each set raises `changed` and
// wakes it. The set is reset here when no one else took it within a
// moment (the library's listeners in the session's programs normally do),
// so that it is not heard again and again. A set found then may be a new
// one (a sign-out right after a sign-in): the updater is woken once more,
// after the reset, so that it reads what the writers wrote before it.
struct AccountEar {
  std::atomic<bool> changed{false};
  HANDLE wake = nullptr;
  kdms::ScopedHandle event;
};

void listen(AccountEar* ear) {
  for (;;) {
    if (WaitForSingleObject(ear->event.get(), INFINITE) != WAIT_OBJECT_0) return;
    ear->changed.store(true);
    SetEvent(ear->wake);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (WaitForSingleObject(ear->event.get(), 0) == WAIT_OBJECT_0) {
      ResetEvent(ear->event.get());
      ear->changed.store(true);
      SetEvent(ear->wake);
    }
  }
}

struct Source {
  std::string kind;
  Clock::time_point due;
  int failures = 0;
  std::string cachePath;  // of the last target; empty: none
  std::string skipped;    // why it has no target now, as last printed
};

// Where a source's settings leave it now: its cache file, or why it has none.
bool targetNow(const std::string& kind, CacheTarget& target, std::string& why) {
  std::ostringstream err;
  if (cacheTargetOf(kind, target, err)) return true;
  why = err.str();
  if (why.rfind("domainctl: ", 0) == 0) why.erase(0, 11);
  while (!why.empty() && why.back() == '\n') why.pop_back();
  return false;
}

}  // namespace

int runUpdater(UpdaterOptions options, std::ostream& out, std::ostream& err) {
  kdms::ScopedHandle wake(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  if (!wake) {
    err << "domainctl: cannot make an event to wait on (error " << GetLastError() << ")\n";
    return 1;
  }
  const StopSignal stop(wake.get());
  options.https.stop = &stop.flag();

  // Built once and deliberately never deleted: its thread waits on it
  // until the process ends.
  AccountEar* ear = new AccountEar;
  ear->wake = wake.get();
  ear->event.reset(CreateEventA(nullptr, TRUE, FALSE, kdms::kAccountChangedEvent));
  if (ear->event) std::thread(listen, ear).detach();

  std::mt19937 random(std::random_device{}());
  std::uniform_real_distribution<double> jitter(0.9, 1.1);
  const long cap = std::max(options.periodMs, options.backoffMaxMs);
  auto after = [&](long milliseconds) {
    return Clock::now() + std::chrono::milliseconds(static_cast<long>(static_cast<double>(milliseconds) * jitter(random)));
  };

  // One session for the whole run: an unchanged document then costs a
  // request on an open connection, not a new one each period.
  HttpsSession session;
  std::vector<Source> sources;
  for (const std::string& kind : options.kinds) {
    Source source;
    source.kind = kind;
    source.due = Clock::now();
    sources.push_back(source);
  }
  auto line = [&](const std::string& kind, const std::string& text) {
    out << kind << ": " << text << std::endl;
  };

  while (!stop.stopped()) {
    // A sign-in, a sign-out or new ids move an account source's file; the
    // account event only says when to look.
    ear->changed.store(false);
    for (Source& source : sources) {
      if (stop.stopped()) break;
      CacheTarget target;
      std::string why;
      const bool has = targetNow(source.kind, target, why);
      const bool moved = (has ? target.cachePath : std::string()) != source.cachePath;
      if (moved) source.due = Clock::now();
      if (Clock::now() < source.due) continue;
      if (!has) {
        // Nobody signed in, a user without ids: a state, not a failure.
        if (why != source.skipped) line(source.kind, "not fetched: " + why);
        source.skipped = why;
        source.cachePath.clear();
        source.failures = 0;
        source.due = after(options.periodMs);
        continue;
      }
      source.skipped.clear();
      source.cachePath = target.cachePath;
      const FetchOutcome outcome = fetchSource(target, session, options.https);
      if (outcome.kind == FetchOutcome::Kind::kStopped) break;
      if (outcome.kind == FetchOutcome::Kind::kFailed) {
        ++source.failures;
        long wait = options.periodMs;
        for (int i = 1; i < source.failures && wait < cap; ++i) wait *= 2;
        wait = std::min(wait, cap);
        std::ostringstream text;
        text << "failed: " << outcome.reason << "; next try in " << static_cast<double>(wait) / 1000.0 << " s";
        line(source.kind, text.str());
        source.due = after(wait);
        continue;
      }
      if (outcome.kind == FetchOutcome::Kind::kPublished)
        line(source.kind, "published " + shownPath(target.cachePath) + " from " + outcome.url);
      else if (source.failures > 0)
        line(source.kind, "unchanged after the failures (" + outcome.url + ")");
      source.failures = 0;
      source.due = after(options.periodMs);
    }
    if (stop.stopped()) break;
    Clock::time_point next = Clock::time_point::max();
    for (const Source& source : sources) next = std::min(next, source.due);
    const auto now = Clock::now();
    if (next > now && !ear->changed.load()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
      WaitForSingleObject(wake.get(), static_cast<DWORD>(std::min<long long>(left + 1, 0x7fffffff)));
    }
  }
  out << "stopped" << std::endl;
  return 0;
}

}  // namespace domainctl
