/*
 * Gives fault tests random delays and a tally of losses, switched on by an environment variable;
 * builds without DSVC_TEST_FAULTS get stubs that answer off and zero and record nothing.
 */
#include "platform/win32/posix/internal/lost_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <random>

namespace win32posix {
namespace lostsignals {

#if defined(DSVC_TEST_FAULTS)

bool enabled() {
  // Read once, at the first call; any non-empty value turns it on, even "0".
  static const bool on = [] {
    const char* value = std::getenv("DOMAINSVC_LOSE_SIGNALS");
    return value != nullptr && *value != '\0';
  }();
  return on;
}

std::chrono::nanoseconds outOfPlaceFor() {
  static std::mutex mutex;
  // Each process loses its own signals.
  static std::minstd_rand random(static_cast<unsigned>(getpid()) * 2654435761u +
                                 static_cast<unsigned>(
                                     std::chrono::steady_clock::now().time_since_epoch().count()));
  // Threads share the generator, and each draw changes its state.
  std::lock_guard<std::mutex> lock(mutex);
  using std::chrono::microseconds;
  // One draw in four gives 20 ms to 149.999 ms, the rest under 2 ms.
  if (random() % 4 == 0) return microseconds(20000 + static_cast<long>(random() % 130000));
  return microseconds(static_cast<long>(random() % 2000));
}

void noteLost() {
  const char* path = std::getenv("DOMAINSVC_LOST_SIGNALS_FILE");
  // Without a path, or when the open fails, the loss goes uncounted.
  if (path == nullptr || *path == '\0') return;
  // Appends of one byte from many processes neither mix nor get lost.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const char mark = 'x';
  (void)!write(fd, &mark, 1);
  close(fd);
}

#else

bool enabled() { return false; }
std::chrono::nanoseconds outOfPlaceFor() { return std::chrono::nanoseconds(0); }
void noteLost() {}

#endif

}  // namespace lostsignals
}  // namespace win32posix
