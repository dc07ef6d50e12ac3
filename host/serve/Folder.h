// serve's temporary folder (the compiled description and the inputrc): made
// only in a parent folder no other user can change, held by a descriptor,
// and removed by the process that made it, with only what is in it.
#pragma once

#include <sys/types.h>

#include <string>

class Folder_c {
public:
  // In TMPDIR, or /tmp. Throws std::runtime_error, saying why, when the
  // parent can be changed by another user (writable by group or others
  // without the sticky bit, or owned by someone other than this user or
  // root), or cannot be looked at.
  Folder_c();
  ~Folder_c();
  Folder_c(const Folder_c&) = delete;
  Folder_c& operator=(const Folder_c&) = delete;

  // The folder's path, resolved when it was made.
  const std::string& Path() const { return mPath; }
  // Readable by everyone (a program that changes user reads the
  // description too); only this user may change it.
  void MakeReadable() const;

private:
  std::string mPath;
  std::string mName; // in the parent
  int mParent = -1;
  int mFolder = -1;
  dev_t mDevice = 0;
  ino_t mInode = 0;
  pid_t mMaker = 0; // a forked child never removes it
};

// Why a folder others could change may not hold serve's files; empty when it
// may. For a folder's status as fstat gives it, and the user serve runs as.
std::string UnsafeFolderReason(mode_t mode, uid_t owner, uid_t user);
