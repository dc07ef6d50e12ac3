// Turns a received-data log into named events, one per line, with the
// emulation's own parser and tables, so a user can read what a host sent.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "emul/Wyse50Sequences.h"

// Takes a log a piece at a time and prints its events as they complete, so
// its memory stays bounded whatever the log's size: a long text run is
// printed in lines of at most kRunLength characters, and a run of one event
// repeated (a row of line-drawing cells) as one line with its count.
class Wyse50Decoder_c {
public:
  static constexpr std::size_t kRunLength = 1024;

  // With kWyse50Screen, as the whole Wyse-50 screen (RAVELTERM_SCREEN=wy50)
  // takes the log.
  explicit Wyse50Decoder_c(std::function<void(const std::string&)> print,
                           const Wyse50Tables_c& tables = kWyse50Default);
  void Feed(const char* bytes, std::size_t size);
  // The end of the log: what is still collected, and a sequence left
  // unfinished.
  void Finish();

private:
  void Emit(const std::string& event);
  void FlushRepeats();
  void FlushRun();
  // The transparent print's job, shown (how: "" or why it ended early).
  void EndJob(const char* how);

  std::function<void(const std::string&)> mPrint;
  const Wyse50Tables_c& mTables;
  std::string mPending;
  std::string mRun;
  std::string mLast;
  std::size_t mRepeats = 0;
  // A transparent print (CAN or ESC d #, up to DC4): its bytes counted, and
  // the first kRunLength of them shown.
  bool mPrinting = false;
  std::string mJob;
  std::size_t mJobBytes = 0;
  std::size_t mJobShown = 0;
};

// The events of a whole log.
std::vector<std::string> DecodeWyse50(const std::string& bytes,
                                      const Wyse50Tables_c& tables = kWyse50Default);
