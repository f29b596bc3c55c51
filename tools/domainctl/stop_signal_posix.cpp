#include "tools/domainctl/stop_signal.h"

#include <signal.h>

#include <thread>

namespace domainctl {
namespace {

std::atomic<bool> stopFlag{false};

}  // namespace

StopSignal::StopSignal(HANDLE wake) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Lives until the process ends; it only ever waits for the signal.
  std::thread([signals, wake] {
    int taken = 0;
    while (sigwait(&signals, &taken) != 0) {
    }
    stopFlag.store(true);
    SetEvent(wake);
  }).detach();
}

const std::atomic<bool>& StopSignal::flag() const { return stopFlag; }

}  // namespace domainctl
