// The received-data log: every byte, in order, in a file the user named. Its
// waits end when the stop check says so, so a log that cannot take bytes (a
// FIFO whose reader stopped) never holds a run that the user asked to end.
#pragma once

#include <cstddef>
#include <string>

class LogFile_c {
public:
  // stop: asked while an open or a write waits for the file; true gives the
  // wait up.
  explicit LogFile_c(bool (*stop)()) : mStop(stop) {}
  ~LogFile_c();
  LogFile_c(const LogFile_c&) = delete;
  LogFile_c& operator=(const LogFile_c&) = delete;

  // Creates or empties the file; a FIFO is waited for until it has a reader.
  // False when it cannot be opened, or when the stop check gave that wait up.
  bool Open(const std::string& name);
  bool IsOpen() const { return mFd >= 0; }

  // Keeps the byte; the kept bytes are written when enough have come, or at
  // Flush. After a write failed nothing more is kept: the file holds an exact
  // prefix of the bytes put.
  void Put(char byte);
  // Writes every kept byte, waiting as long as the file needs unless the stop
  // check gives the wait up.
  void Flush();
  // Flushes and closes. False when any byte could not be written.
  bool Close();

private:
  static constexpr std::size_t kBufferSize = 8192;

  bool (*mStop)();
  int mFd = -1;
  std::string mKept;
  bool mLost = false;
};
