// A long-running command's way to end cleanly: SIGTERM and SIGINT become a
// flag that the command reads between its steps (and a transfer in
// progress reads to abandon itself), and a set of the event the command
// sleeps on, so that it wakes at once.
#pragma once

#include <atomic>

#include "platform/win32/win32.h"

namespace domainctl {

class StopSignal {
 public:
  // Takes the two signals from every thread of the process and sets `wake`
  // (which must outlive the process's use of it) when one comes. Make it
  // before any other thread starts, so that each inherits the blocked
  // signals. One per process.
  explicit StopSignal(HANDLE wake);
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  const std::atomic<bool>& flag() const;
  bool stopped() const { return flag().load(); }
};

}  // namespace domainctl
