// The keepers serve runs, each with the line its end completes and the pipe
// on which it says how its program ended; and what a keeper that died left.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

class Report_c;
class SignalPipe_c;

class Keepers_c {
public:
  explicit Keepers_c(Report_c& report) : mReport(report) {}

  void Add(pid_t pid, const std::string& from, int report) { mKeepers[pid] = {from, report}; }
  bool Empty() const { return mKeepers.empty(); }
  // Reaps every child that ended and says how each keeper's program did.
  // When a keeper died without ending what its program started, that is
  // below serve now: it is ended at once. True when a keeper ended.
  bool Reap();
  // In a keeper just forked: the other keepers' pipes are not its own.
  void CloseInChild();
  // serve's end: each keeper is told to end and given a few seconds, then
  // whatever is left below serve is ended.
  void EndAll(SignalPipe_c& signals);

private:
  struct Keeper_s {
    std::string mFrom;
    int mReport;
  };
  void Ended(pid_t pid, int status);
  void EndLeftovers();

  Report_c& mReport;
  std::map<pid_t, Keeper_s> mKeepers;
  bool mKeeperDied = false; // one ended without saying how: it may have left processes
};
