// POSIX threads: the standard library's, started with every signal blocked
// so that a break or a hang-up reaches the program's own thread.
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace quilltag::platform {

unsigned HardwareThreads() {
#ifdef __linux__
  // The processors this process may run on (taskset, a container's cpuset),
  // not all the machine has.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int n = CPU_COUNT(&allowed);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

struct Gate::Impl {
  std::mutex mutex;
  std::condition_variable changed;
};

Gate::Gate() : impl_(std::make_unique<Impl>()) {}
Gate::~Gate() = default;
void Gate::Lock() { impl_->mutex.lock(); }
void Gate::Unlock() { impl_->mutex.unlock(); }
void Gate::Wait() {
  std::unique_lock<std::mutex> held(impl_->mutex, std::adopt_lock);
  impl_->changed.wait(held);
  held.release();  // still held, by the caller
}
void Gate::WakeAll() { impl_->changed.notify_all(); }

struct Helper::Impl {
  std::thread thread;
};

Helper::Helper() : impl_(std::make_unique<Impl>()) {}
Helper::~Helper() { Join(); }

bool Helper::Start(void (*body)(void*), void* arg) {
  if (impl_->thread.joinable()) return false;
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  bool started = true;
  try {
    impl_->thread = std::thread(body, arg);
  } catch (const std::system_error&) {
    started = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

void Helper::Join() {
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace quilltag::platform
