#pragma once
// Every protocol wait goes through SleepMs, so tests can swap real time for a virtual clock
// that only adds the waits up. The virtual programmer reads NowMs from the same clock.
#include <cstdint>

namespace rizozu::platform {

class ClockSource {
 public:
  virtual ~ClockSource() = default;
  virtual void Sleep(uint32_t ms) = 0;
  virtual uint64_t Now() = 0;  // milliseconds, monotonic
};

void SleepMs(uint32_t ms);
uint64_t NowMs();

// Installs a clock for the whole process; nullptr restores real time. Returns the previous one.
ClockSource* SetClock(ClockSource* clock);

// Time passes only when somebody sleeps: a run of the protocol costs no real time.
class VirtualClock : public ClockSource {
 public:
  void Sleep(uint32_t ms) override {
    now_ += ms;
    slept_ += ms;
  }
  uint64_t Now() override { return now_; }
  uint64_t SleptMs() const { return slept_; }
  void Advance(uint64_t ms) { now_ += ms; }

 private:
  uint64_t now_ = 0;
  uint64_t slept_ = 0;
};

// Installs a VirtualClock for the lifetime of the object (tests, benchmarks).
class ScopedVirtualClock {
 public:
  ScopedVirtualClock() : previous_(SetClock(&clock_)) {}
  ~ScopedVirtualClock() { SetClock(previous_); }
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
  VirtualClock& clock() { return clock_; }

 private:
  VirtualClock clock_;
  ClockSource* previous_;
};

}  // namespace rizozu::platform
