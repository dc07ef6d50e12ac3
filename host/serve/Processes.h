// Starting programs and ending what they leave: one place for fork, exec and
// wait, and for the processes below this one as the kernel lists them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Runs command in place of this process (a child just forked); says on
// standard error why it could not, and ends with status 127. With failed
// (a pipe's write end, closed on exec), the error number is written there
// too, for the parent to say why.
[[noreturn]] void ExecCommand(const std::vector<std::string>& command, int failed = -1);

// Runs command (no shell) and waits for it. With output, its standard output
// is collected there and its standard error goes to /dev/null. The result is
// its exit status; 127 when it could not be run, 128 + N when signal N ended
// it.
int RunProgram(const std::vector<std::string>& command, std::string* output = nullptr);

// Every living process below pid, from the kernel's lists of each task's
// children (/proc/PID/task/TID/children).
std::vector<pid_t> Descendants(pid_t pid);

// Told of each child of this process that is reaped, with its status.
using Reaped_f = std::function<void(pid_t, int)>;

// Reaps every child of this process that has ended, without waiting.
void ReapEnded(const Reaped_f& reaped);

// Whether a child of this process is to be left alone, with everything
// below it.
using Spared_f = std::function<bool(pid_t)>;

// Ends every process below this one (but the children spared and theirs),
// however it detached (this process is their subreaper): a hang-up and a
// terminate first, then a kill for what is still there after half a second,
// round after round, each reaped through reaped. Signals go through pidfds,
// to processes still below this one, so a reused number is never hit. What
// is still there after 2.5 s (one that cannot be signalled, or sleeps where
// even a kill waits) is given up on: the result names it ("1234 (sleep)"),
// and is empty when everything ended.
std::string EndDescendants(const Reaped_f& reaped, const Spared_f& spared = {});

// "ended with status 3", "ended by signal HUP".
std::string HowItEnded(int status);
