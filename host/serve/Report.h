// serve's lines on its standard output, written so that a reader who does
// not read (serve | less scrolled back, a terminal held by Ctrl-S) never
// holds serve: lines wait in a bounded buffer and go out as the output takes
// them, and what does not fit is counted and said once there is room.
// Refusals for one cause in a burst are one line and a count.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

class Report_c {
public:
  using Clock = std::chrono::steady_clock;

  Report_c();
  ~Report_c();
  Report_c(const Report_c&) = delete;
  Report_c& operator=(const Report_c&) = delete;

  // A line (without "ravelhost: " or the newline).
  void Line(const std::string& text);
  // A refusal: the same text within a second of the last is counted, and
  // the count said when the burst ends (Tick) or another line comes.
  void Refusal(const std::string& text);
  // Writes what the output takes now, never waiting.
  void Flush();
  // Ends a burst of refusals that has gone quiet. The time poll() should
  // wait at most for it (-1: no burst).
  void Tick();
  int MillisecondsToTick() const;
  // The descriptor to wait on for room and whether there is something to
  // write (-1 when not).
  int WaitFd() const;
  // At serve's end: what the output takes within a moment.
  void FlushAtEnd();

private:
  void Put(const std::string& line);
  void EndBurst();
  ssize_t WriteSome(const char* bytes, std::size_t size);

  int mFd = -1;         // serve's own description of its output, non-blocking
  bool mOwnFd = false;  // opened here, closed here
  bool mSocket = false; // sent with MSG_DONTWAIT
  bool mPolled = false; // could not be made non-blocking: written when poll says so
  std::string mPending; // what waits for the output, at most kHeld bytes
  std::size_t mDropped = 0;
  std::string mBurst; // the refusal being counted
  std::size_t mRepeats = 0;
  Clock::time_point mBurstEnd;
};
