/*
 * Sends every SleepMs and NowMs call through one process-wide clock pointer, which starts at a
 * real steady-clock clock and is swapped by SetClock.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace rizozu::platform {
namespace {

class RealClock : public ClockSource {
 public:
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  uint64_t Now() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
};

RealClock real_clock;
ClockSource* current = &real_clock;

}  // namespace

void SleepMs(uint32_t ms) {
  current->Sleep(ms);
}
uint64_t NowMs() {
  return current->Now();
}

ClockSource* SetClock(ClockSource* clock) {
  ClockSource* previous = current;
  current = clock ? clock : &real_clock;
  // Null and the real clock both come back as nullptr, so passing the result back restores the
  // earlier clock.
  return previous == &real_clock ? nullptr : previous;
}

}  // namespace rizozu::platform
