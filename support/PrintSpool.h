// The printer on the user's desk: each print job a host sends is spooled
// into an unlinked temporary file and handed, once complete, to the user's
// own printer command (RAVELTERM_PRINTER, run with sh -c, the job on its
// standard input). The session never waits for the printer; the command
// is the user's, and the host gives only bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

class PrintSpool_c {
public:
  // command: the user's printer command; empty: jobs are counted, not printed.
  explicit PrintSpool_c(std::string command);
  ~PrintSpool_c();
  PrintSpool_c(const PrintSpool_c&) = delete;
  PrintSpool_c& operator=(const PrintSpool_c&) = delete;

  // A job begins (one already open ends first), takes bytes, and ends: then
  // its command starts.
  void Begin();
  void Add(const char* bytes, std::size_t count);
  void End();
  bool Open() const { return mOpen; }
  // Reaps the commands that ended, without waiting.
  void Reap();
  // What to say once the screen has closed: each job whose command failed,
  // and the jobs not printed without a command.
  std::vector<std::string> Report();

private:
  static constexpr std::size_t kPieceSize = 64 * 1024;
  // What the job holds so far, written into its spool.
  void Flush();
  void Failed(const std::string& why);

  std::string mCommand;
  bool mOpen = false;
  int mFile = -1;             // the open job's spool
  std::string mPiece;         // bytes of the open job not yet written into it
  std::size_t mBytes = 0;     // the open job's size
  std::size_t mUnprinted = 0; // jobs without a command
  std::size_t mUnprintedBytes = 0;
  std::size_t mJobs = 0;                               // jobs started, for their numbers
  std::vector<std::pair<pid_t, std::size_t>> mRunning; // command, job number
  std::vector<std::string> mFailures;
};
