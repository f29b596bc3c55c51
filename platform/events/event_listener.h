// KEventListener: runs callbacks on a pool thread each time a named event
// is signalled, by this or any other process.
//
// Thread-safe. Callbacks run one signal at a time, never in parallel with
// each other, with no listener lock held: they may add callbacks, and stop
// or destroy this or another listener, also while another thread stops
// it. After stop() or the destructor has returned on another thread, no
// callback of the listener runs, also not the rest of a firing in which a
// callback had stopped it.
//
// Follow-ups run on the same thread as the callbacks, never beside them,
// once the event has stayed quiet for a short while after a signal was
// handled: a listener that shares the event with other processes cannot
// rely on seeing every signal, since each of them resets it.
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
  // Appends a copy of a non-empty follow-up.
  void addFollowUp(ListenerCallback callback);
  // False (and nothing changes) when already started, or when listening
  // cannot start; also when a stop on another thread has not finished
  // unregistering yet.
  bool start();
  void stop();

 private:
  std::mutex mutex_;
  bool started_ = false;
  std::shared_ptr<KEventListenerImpl> impl_;
};

}  // namespace kdms
