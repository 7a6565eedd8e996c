#pragma once
// The calling thread's scheduling priority. The controller's flash is written and verified with
// the thread raised as far as the platform allows, so that other work cannot stretch the timing.
namespace rizozu::platform {

// Raises the calling thread to the time-critical level for the object's lifetime and puts the
// previous priority back however the scope is left. Best effort: where the platform refuses
// (an unprivileged process), the thread simply keeps its priority.
class ScopedTimeCriticalPriority {
 public:
  ScopedTimeCriticalPriority();
  ~ScopedTimeCriticalPriority();
  ScopedTimeCriticalPriority(const ScopedTimeCriticalPriority&) = delete;
  ScopedTimeCriticalPriority& operator=(const ScopedTimeCriticalPriority&) = delete;

  // True while the thread runs raised.
  bool Raised() const { return raised_; }

 private:
  bool raised_ = false;
  int priority_ = 0;
};

}  // namespace rizozu::platform
