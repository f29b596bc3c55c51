// KEventListener: runs callbacks on a pool thread each time a named event
// is signalled, by this or any other process.
//
// Thread-safe. Callbacks run one signal at a time, never in parallel with
// each other, with no listener lock held: they may add callbacks, and stop
// or destroy this or another listener. After stop() or the destructor has
// returned on another thread, no callback of the listener runs, also not
// the rest of a firing in which a callback had stopped it. A callback
// must not stop its own listener while another thread is stopping it: the
// other thread holds the listener while it waits for the callback.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/events/event_listener_impl.h"

namespace kdms {

class KEventListener {
 public:
  // Listens to the event of this kernel object name once started.
  explicit KEventListener(std::string eventName);
  virtual ~KEventListener();
  KEventListener(const KEventListener&) = delete;
  KEventListener& operator=(const KEventListener&) = delete;

  // Appends a copy of a non-empty callback.
  void addCallback(ListenerCallback callback);
  // False (and nothing changes) when already started, or when listening
  // cannot start.
  bool start();
  void stop();

 private:
  std::mutex mutex_;
  bool started_ = false;
  std::shared_ptr<KEventListenerImpl> impl_;
};

}  // namespace kdms
