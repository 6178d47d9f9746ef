// Machine-wide named mutex with a timed wait. A holder that dies releases it;
// the next waiter then acquires it ("abandoned counts as acquired").
#pragma once

#include <memory>
#include <string>

namespace platform {

class NamedMutex {
 public:
  virtual ~NamedMutex() = default;
  // Waits up to timeoutMs (0 = try once, negative = no limit). True when
  // acquired. Also serialises the threads of this process: ownership belongs
  // to the calling thread, a second Lock by the owner nests (one Unlock per
  // Lock), and a thread that ends while holding it releases it.
  virtual bool Lock(int timeoutMs) = 0;
  // Releases one level of ownership; a call by a thread that does not own
  // the mutex does nothing.
  virtual void Unlock() = 0;
  // Why the last Lock failed for a reason other than a time-out (the lock
  // folder was refused or could not be created); empty otherwise.
  virtual std::string Error() const { return {}; }
};

// Lock files live in $NORVASH_LOCK_DIR (tests), else in the one folder of the
// user, /tmp/norvash-<uid>: private (0700), and its owner is checked.
// The folder is chosen when the mutex is opened. Never null: when the folder
// cannot be used, Lock fails at once and Error() says why. All handles of one
// name in a process share one mutex.
std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name);

// Why the lock folder or a lock file could not be used, in parts, so that a
// program can say it in its own language; DescribeLockProblem gives the
// English text that Error() carries.
struct LockProblem {
  enum class Kind {
    None,
    FolderNotPrivate,  // not a folder of this user, or others may write to it
    FolderNotInspected,
    FolderNotCreated,
    FolderNotOpened,
    FileNotOpened,
    FileNotRegular,
    FileNotLocked,
  };
  Kind kind = Kind::None;
  std::string path;
  int err = 0;  // errno of the failed call; 0 when a check refused
};
std::string DescribeLockProblem(const LockProblem& problem);
// The same in Chinese (UTF-8): the path is the only Latin text in it.
std::string DescribeLockProblemInChinese(const LockProblem& problem);

// Held for the life of the object; a crashed holder does not leave it stuck.
// A second object of the same name is refused, in this process too.
class SingleInstance {
 public:
  explicit SingleInstance(const std::string& name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // True when this process is the only holder of the name.
  bool Acquired() const { return fd_ >= 0; }
  // Why it was not acquired when that was not because of another holder.
  const std::string& Error() const { return error_; }
  const LockProblem& Problem() const { return problem_; }

 private:
  int fd_ = -1;
  LockProblem problem_;
  std::string error_;
};

// Opens the folder the locks live in, chosen as above; other per-user
// rendezvous files (the message bus) live beside them. Returns a descriptor
// (close it) or -1 with *error set.
int OpenRuntimeFolder(std::string* path, std::string* error);
// The same, with why it was refused in parts.
int OpenRuntimeFolder(std::string* path, LockProblem* problem);

// Puts the per-user folder under `base` instead of /tmp ("" restores it);
// this process only.
void SetUserFolderBaseForTesting(const std::string& base);

// File name used for a lock of this name: only [A-Za-z0-9._-], with a hash
// of the original name appended when anything had to be replaced or cut.
std::string LockFileNameForTesting(const std::string& name, const char* suffix);

}  // namespace platform
