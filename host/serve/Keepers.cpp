#include "host/serve/Keepers.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "host/serve/Deadline.h"
#include "host/serve/Processes.h"
#include "host/serve/Report.h"
#include "support/SignalPipe.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the keepers get to end their programs and send the last words
// when serve ends, before what is left is killed.
constexpr std::chrono::milliseconds kKeepersEnd(4000);

} // namespace

bool Keepers_c::Reap() {
  const std::size_t before = mKeepers.size();
  ReapEnded([this](pid_t pid, int status) { Ended(pid, status); });
  while (mKeeperDied) {
    mKeeperDied = false;
    EndLeftovers();
  }
  return mKeepers.size() != before;
}

void Keepers_c::CloseInChild() {
  for (const auto& keeper : mKeepers) {
    close(keeper.second.mReport);
  }
}

void Keepers_c::EndAll(SignalPipe_c& signals) {
  for (const auto& keeper : mKeepers) {
    kill(keeper.first, SIGTERM);
  }
  const Clock::time_point deadline = Clock::now() + kKeepersEnd;
  while (!mKeepers.empty() && Clock::now() < deadline) {
    pollfd wake{signals.Fd(), POLLIN, 0};
    poll(&wake, 1, MillisecondsUntil(deadline));
    signals.Take();
    ReapEnded([this](pid_t pid, int status) { Ended(pid, status); });
  }
  const std::string left = EndDescendants([this](pid_t pid, int status) { Ended(pid, status); });
  if (!left.empty()) {
    mReport.Line("still running after serve's end, beyond its reach: " + left);
  }
}

void Keepers_c::Ended(pid_t pid, int status) {
  const auto keeper = mKeepers.find(pid);
  if (keeper == mKeepers.end()) {
    return; // a process a dead keeper left to serve
  }
  std::string said;
  char piece[512];
  for (ssize_t n; (n = read(keeper->second.mReport, piece, sizeof piece)) > 0;) {
    said.append(piece, static_cast<std::size_t>(n));
  }
  close(keeper->second.mReport);
  if (said.empty()) {
    // Killed (by the OOM killer, say) before it could end its program.
    mKeeperDied = true;
    said = "its keeper " + HowItEnded(status);
  }
  mReport.Line(keeper->second.mFrom + ": " + said);
  mKeepers.erase(keeper);
}

// What a dead keeper's program started is below serve now, beside the
// keepers that still run, which are spared.
void Keepers_c::EndLeftovers() {
  const std::string left = EndDescendants([this](pid_t pid, int status) { Ended(pid, status); },
                                          [this](pid_t pid) { return mKeepers.count(pid) != 0; });
  if (!left.empty()) {
    mReport.Line("still running after its keeper died, beyond serve's reach: " + left);
  }
}
