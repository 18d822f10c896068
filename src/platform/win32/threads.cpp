// Windows threads: a slim reader/writer lock with a condition variable, and
// threads of the host's own (console control events are not delivered to
// them as signals are, so nothing needs blocking).
#include "platform/threads.h"

#include <windows.h>

namespace quilltag::platform {

unsigned HardwareThreads() {
  const DWORD n = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n == 0 ? 1 : static_cast<unsigned>(n);
}

struct Gate::Impl {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
};

Gate::Gate() : impl_(std::make_unique<Impl>()) {}
Gate::~Gate() = default;
void Gate::Lock() { ::AcquireSRWLockExclusive(&impl_->lock); }
void Gate::Unlock() { ::ReleaseSRWLockExclusive(&impl_->lock); }
void Gate::Wait() { ::SleepConditionVariableSRW(&impl_->changed, &impl_->lock, INFINITE, 0); }
void Gate::WakeAll() { ::WakeAllConditionVariable(&impl_->changed); }

struct Helper::Impl {
  HANDLE thread = nullptr;
  void (*body)(void*) = nullptr;
  void* arg = nullptr;
};

namespace {
DWORD WINAPI RunHelper(LPVOID p) {
  auto* impl = static_cast<Helper::Impl*>(p);
  impl->body(impl->arg);
  return 0;
}
}  // namespace

Helper::Helper() : impl_(std::make_unique<Impl>()) {}
Helper::~Helper() { Join(); }

bool Helper::Start(void (*body)(void*), void* arg) {
  if (impl_->thread != nullptr) return false;
  impl_->body = body;
  impl_->arg = arg;
  impl_->thread = ::CreateThread(nullptr, 0, RunHelper, impl_.get(), 0, nullptr);
  return impl_->thread != nullptr;
}

void Helper::Join() {
  if (impl_->thread == nullptr) return;
  ::WaitForSingleObject(impl_->thread, INFINITE);
  ::CloseHandle(impl_->thread);
  impl_->thread = nullptr;
}

}  // namespace quilltag::platform
