#include "platform/Priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace rizozu::platform {

namespace {

// On Linux a thread's nice value is its own, addressed by its thread id.
constexpr int kTimeCriticalNice = -20;

id_t ThisThread() {
  return static_cast<id_t>(gettid());
}

}  // namespace

ScopedTimeCriticalPriority::ScopedTimeCriticalPriority() {
  errno = 0;
  priority_ = getpriority(PRIO_PROCESS, ThisThread());
  if (errno != 0) return;
  raised_ = setpriority(PRIO_PROCESS, ThisThread(), kTimeCriticalNice) == 0;
}

ScopedTimeCriticalPriority::~ScopedTimeCriticalPriority() {
  if (raised_) setpriority(PRIO_PROCESS, ThisThread(), priority_);
}

}  // namespace rizozu::platform
