// Threads beside the program's own, for work that splits into pieces that
// need nothing of each other, and the one lock with a wait that they share
// with it. Signals always go to the program's own thread.
#pragma once

#include <memory>

namespace quilltag::platform {

// How many threads the host can run at once; 1 when it cannot tell.
unsigned HardwareThreads();

// A lock with one condition to wait for.
class Gate {
 public:
  Gate();
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  void Lock();
  void Unlock();
  // With the lock held: gives it up until WakeAll is called, then holds it
  // again. It may also come back without one, so the condition is looked
  // at again.
  void Wait();
  void WakeAll();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Holds a gate's lock for a scope.
class GateLock {
 public:
  explicit GateLock(Gate& gate) : gate_(gate) { gate_.Lock(); }
  ~GateLock() { gate_.Unlock(); }
  GateLock(const GateLock&) = delete;
  GateLock& operator=(const GateLock&) = delete;

 private:
  Gate& gate_;
};

// A thread that runs body(arg) to its end; it is waited for when dropped.
class Helper {
 public:
  Helper();
  ~Helper();
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  // False when the host gives no thread; body is then not run.
  bool Start(void (*body)(void*), void* arg);
  // Waits for body to end (at once when none was started).
  void Join();

  struct Impl;  // the host's own

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quilltag::platform
