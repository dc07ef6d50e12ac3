#include "host/serve/Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// "ravelhost-serve-" and six letters or digits from the kernel's randomness.
std::string RandomName() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    throw std::runtime_error(std::string("cannot name a temporary folder: ") +
                             std::strerror(errno));
  }
  std::string name = "ravelhost-serve-";
  for (unsigned char byte : bytes) {
    name += kLetters[byte % (sizeof kLetters - 1)];
  }
  return name;
}

// Every entry below the folder fd, the deepest first, each given with the
// folder that holds it; a symbolic link is given as itself, never followed.
using Visit_f = std::function<void(int folder, const char* name, bool isFolder)>;
void EachEntry(int fd, const Visit_f& visit) {
  // A listing of its own: a duplicate would share (and leave at the end) the
  // offset of fd's listing.
  const int own = openat(fd, ".", kOpenFolder);
  DIR* listing = own >= 0 ? fdopendir(own) : nullptr;
  if (listing == nullptr) {
    if (own >= 0) {
      close(own);
    }
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(listing);
  for (const std::string& name : names) {
    struct stat status {};
    if (fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    const bool isFolder = S_ISDIR(status.st_mode);
    if (isFolder) {
      const int inner = openat(fd, name.c_str(), kOpenFolder);
      if (inner >= 0) {
        EachEntry(inner, visit);
        close(inner);
      }
    }
    visit(fd, name.c_str(), isFolder);
  }
}

} // namespace

std::string UnsafeFolderReason(mode_t mode, uid_t owner, uid_t user) {
  if (!S_ISDIR(mode)) {
    return "it is not a folder";
  }
  if (owner != user && owner != 0) {
    return "it belongs to uid " + std::to_string(owner) + ", who could change serve's files there";
  }
  if ((mode & (S_IWGRP | S_IWOTH)) != 0 && (mode & S_ISVTX) == 0) {
    return std::string("it is writable by ") + ((mode & S_IWOTH) != 0 ? "others" : "its group") +
           " without the sticky bit (mode " + Octal(mode) +
           "), so another user could swap serve's files there";
  }
  return "";
}

Folder_c::Folder_c() : mMaker(getpid()) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string parent = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  const auto refuse = [&parent](const std::string& why) {
    return std::runtime_error("will not keep its files in " + parent + ": " + why +
                              "; set TMPDIR to a folder of your own");
  };
  mParent = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat status {};
  if (mParent < 0 || fstat(mParent, &status) != 0) {
    const std::string why = std::strerror(errno);
    if (mParent >= 0) {
      close(mParent);
    }
    throw refuse("it cannot be opened (" + why + ")");
  }
  const std::string unsafe = UnsafeFolderReason(status.st_mode, status.st_uid, geteuid());
  if (!unsafe.empty()) {
    close(mParent);
    throw refuse(unsafe);
  }
  for (int attempt = 0; mFolder < 0; ++attempt) {
    mName = RandomName();
    if (mkdirat(mParent, mName.c_str(), 0700) != 0) {
      if (errno == EEXIST && attempt < 100) {
        continue;
      }
      const std::string why = std::strerror(errno);
      close(mParent);
      throw std::runtime_error("cannot make a temporary folder in " + parent + ": " + why);
    }
    mFolder = openat(mParent, mName.c_str(), kOpenFolder);
    if (mFolder < 0 || fstat(mFolder, &status) != 0) {
      const std::string why = std::strerror(errno);
      unlinkat(mParent, mName.c_str(), AT_REMOVEDIR);
      close(mParent);
      throw std::runtime_error("cannot open its temporary folder in " + parent + ": " + why);
    }
  }
  mDevice = status.st_dev;
  mInode = status.st_ino;
  // The programs get the folder by a path: the one the folder really has.
  char resolved[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(mFolder);
  const ssize_t length = readlink(link.c_str(), resolved, sizeof resolved - 1);
  mPath = length > 0 && resolved[0] == '/' ? std::string(resolved, static_cast<std::size_t>(length))
                                           : parent + "/" + mName;
}

Folder_c::~Folder_c() {
  if (getpid() != mMaker) {
    return;
  }
  EachEntry(mFolder, [](int folder, const char* name, bool isFolder) {
    unlinkat(folder, name, isFolder ? AT_REMOVEDIR : 0);
  });
  // Only the folder made here: a name that now leads elsewhere is left alone.
  struct stat status {};
  if (fstatat(mParent, mName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      status.st_dev == mDevice && status.st_ino == mInode) {
    unlinkat(mParent, mName.c_str(), AT_REMOVEDIR);
  }
  close(mFolder);
  close(mParent);
}

void Folder_c::MakeReadable() const {
  if (fchmod(mFolder, 0755) != 0) {
    throw std::runtime_error("cannot make " + mPath + " readable: " + std::strerror(errno));
  }
  EachEntry(mFolder, [this](int folder, const char* name, bool isFolder) {
    struct stat status {};
    if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(status.st_mode) &&
        fchmodat(folder, name, isFolder ? 0755 : 0644, 0) != 0) {
      throw std::runtime_error("cannot make " + mPath + " readable: " + std::strerror(errno));
    }
  });
}
