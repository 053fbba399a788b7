/*
 * Gives the qdf tool its file and process work on POSIX systems. Inputs are read whole:
 * OpenRegular refuses anything but a regular file before a read, and ReadAll stops at a 64 MiB
 * cap. Outputs go to a new file beside the target and are renamed over it; devices, FIFOs and
 * /proc links are written in place. kSystemCalls gathers these steps for SystemOutputCalls to hand
 * out. RunFilter finds a program on PATH, spawns it with pipes on its standard input and output,
 * and uses poll to feed and drain it at once.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "tools/qdf/fileio.h"

// posix_spawn passes this to the child, so the filter sees qdf's own environment.
extern char** environ;

namespace {

// The check follows each append, so up to the limit plus one 64 KiB buffer is held before ReadAll
// fails.
const size_t kInputLimit = 64u << 20;  // sources are small; this keeps a wrong argument harmless

// errno is read when this is called, so it must come straight after the failing call.
std::string Reason() { return strerror(errno); }

// The tests run in order, and any other non-regular kind falls through to the last text; only the
// error messages use the result.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Opens `path` for reading without waiting for a FIFO's writer, and refuses
// anything but a regular file before a read could block. -1 with `error`.
int OpenRegular(const std::string& path, struct stat* st, std::string* error) {
  // O_NONBLOCK makes opening a FIFO with no writer return at once instead of waiting. O_CLOEXEC
  // keeps the descriptor out of a spawned filter.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason();
    return -1;
  }
  // The type is taken from the open descriptor, not the path, so the file that is read is the one
  // that was checked.
  if (fstat(fd, st) != 0) *error = Reason();
  else if (!S_ISREG(st->st_mode)) *error = std::string("it is ") + KindOf(st->st_mode) + ", not a regular file";
  else error->clear();
  // Each branch above either sets or clears `error`, so an empty one means the file passed.
  if (!error->empty()) {
    close(fd);
    return -1;
  }
  // Blocking reads come back here; the flag was needed only for the open itself.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Reads until end of file, however far that is from `expected`, which only sizes the first
// allocation. For example, st_size 1000 reserves 1001 bytes, standard input (0) reserves 1, and
// anything at or above the cap reserves the cap plus one.
bool ReadAll(int fd, size_t expected, std::string* data, std::string* error) {
  data->clear();
  data->reserve(expected < kInputLimit ? expected + 1 : kInputLimit + 1);
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Reason();
      return false;
    }
    // A file that grew after fstat is still read to its end, because the loop does not stop at
    // `expected`.
    if (n == 0) return true;
    data->append(buffer, (size_t)n);
    // A file of exactly 64 MiB passes; one byte more fails.
    if (data->size() > kInputLimit) {
      *error = "larger than 64 MiB";
      return false;
    }
  }
}

// The trailing slash is kept, so a name can be appended directly. "a/b.txt" gives "a/", and
// "b.txt" gives "", meaning the current directory.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// lstat accepts a symbolic link without looking at what it points to. A missing target is fine
// because it will be created; any other stat error is reported.
bool CheckTarget(const std::string& target, std::string* error) {
  struct stat st;
  if (lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    *error = Reason();
    return false;
  }
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return true;
  *error = std::string("it is ") + KindOf(st.st_mode) + "; only a regular file is replaced";
  return false;
}

// A temporary name beside `target`: ".NAME.qdf-XXXXXX", or ".qdf-XXXXXX"
// where the target's own name leaves no room for the 12 more bytes.
std::string TemporaryPattern(const std::string& target) {
  const std::string base = BaseOf(target);
  // kAdded counts the leading "." and ".qdf-XXXXXX" (1 + 11 bytes). For "out.qdf", 7 + 12 fits and
  // gives ".out.qdf.qdf-XXXXXX"; for a 250-byte name, 262 > 255, so the name is ".qdf-XXXXXX".
  const size_t kNameMax = 255, kAdded = 12;
  return DirectoryOf(target) + (base.size() + kAdded <= kNameMax ? "." + base : std::string()) + ".qdf-XXXXXX";
}

// stat follows links, so a link to a character device or FIFO counts here too.
bool IsDirect(const std::string& target) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) return true;
  // /dev/stdout and its kind link into /proc: the link is the stream, never a file to replace.
  struct stat link;
  if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  char pointee[4096];
  // At most 4095 bytes are read, leaving room for the terminator. A longer pointee is cut short,
  // but its prefix still decides the test.
  ssize_t n = readlink(target.c_str(), pointee, sizeof pointee - 1);
  if (n <= 0) return false;
  pointee[n] = '\0';
  // For example, /dev/stdout linking to /proc/self/fd/1 gives true.
  return strncmp(pointee, "/proc/", 6) == 0 || target.compare(0, 5, "/dev/") == 0;
}

// Opening a FIFO waits for its reader, as a shell's redirection does.
bool OpenDirect(const std::string& target, intptr_t* handle, std::string* error) {
  // There is no O_CREAT or O_TRUNC: the target must already exist, and a device or pipe is never
  // truncated.
  int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason();
    return false;
  }
  // A regular file behind a /proc link (standard output redirected to a
  // file) is added to, as the process's own writes to it are.
  struct stat st;
  // A fresh descriptor starts at offset 0, so without O_APPEND the write would overwrite what the
  // process already wrote there.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND);
  *handle = fd;
  return true;
}

// WriteDirect below uses these two before they are defined.
bool Write(intptr_t handle, const void* data, size_t size, std::string* error);
bool Close(intptr_t handle, std::string* error);

// When both fail, the write's error is kept; the close error is reported only after writes that
// succeeded.
bool WriteDirect(const std::string& target, const void* data, size_t size, std::string* error) {
  intptr_t fd = -1;
  if (!OpenDirect(target, &fd, error)) return false;
  bool ok = Write(fd, data, size, error);
  std::string closeError;
  if (!Close(fd, &closeError) && ok) {
    *error = closeError;
    ok = false;
  }
  return ok;
}

bool Create(const std::string& target, std::string* temp, intptr_t* handle, std::string* error) {
  std::string pattern = TemporaryPattern(target);
  // mkstemp rewrites the X's in place, so it needs a writable, NUL-terminated copy of the pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot create a temporary file beside it: " + Reason();
    return false;
  }
  // The new file gets the old one's permissions, or those a new file gets.
  struct stat st;
  mode_t mode;
  // stat follows links, so a linked target lends the mode of the file it points at. The 07777 mask
  // keeps the setuid, setgid and sticky bits as well as the permissions.
  if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    // umask can only be read by setting it, so it is set and put straight back. With umask 022 the
    // mode is 0644.
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  *temp = name.data();
  *handle = fd;
  return true;
}

// write may take fewer bytes than asked, so this loops. A return of 0 with bytes left counts as
// failure so the loop cannot spin.
bool Write(intptr_t handle, const void* data, size_t size, std::string* error) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write((int)handle, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? Reason() : std::string("the write made no progress");
      return false;
    }
    p += n;
    size -= (size_t)n;
  }
  return true;
}

bool Flush(intptr_t, std::string*) { return true; }  // unbuffered: write() hands the bytes on

// fsync pushes the temporary file's data to storage; a failure is reported with errno's text.
bool Sync(intptr_t handle, std::string* error) {
  if (fsync((int)handle) == 0) return true;
  *error = Reason();
  return false;
}

bool Close(intptr_t handle, std::string* error) {
  if (close((int)handle) == 0) return true;
  *error = Reason();
  return false;
}

// The temporary file sits in the target's directory, so rename stays within one file system and
// swaps the name in one step. A symbolic link at the target is itself replaced.
bool Replace(const std::string& temp, const std::string& target, std::string* error) {
  if (rename(temp.c_str(), target.c_str()) == 0) return true;
  *error = "cannot rename the temporary file over it: " + Reason();
  return false;
}

// A failure to unlink is ignored.
void Remove(const std::string& temp) { unlink(temp.c_str()); }

// Aggregate initialisation is positional: this order must follow OutputCalls' members.
const OutputCalls kSystemCalls = {Create,      Write,    Flush,       Sync,      Close, Replace,
                                  Remove,      CheckTarget, IsDirect, WriteDirect, OpenDirect};

}  // namespace

const OutputCalls& SystemOutputCalls() { return kSystemCalls; }

bool ReadInput(const std::string& path, std::string* data, std::string* error) {
  // Standard input gets no size hint and no regular-file check.
  if (IsStandardStream(path)) return ReadAll(0, 0, data, error);
  struct stat st;
  int fd = OpenRegular(path, &st, error);
  if (fd < 0) return false;
  bool ok = ReadAll(fd, (size_t)st.st_size, data, error);
  close(fd);
  return ok;
}

// Runs the same open and type checks as ReadInput without reading anything.
bool CheckReadableFile(const std::string& path, std::string* error) {
  struct stat st;
  int fd = OpenRegular(path, &st, error);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool IdentifyFile(const std::string& path, FileIdentity* identity) {
  struct stat st;
  // stat follows links, so a link and its target give the same device and inode.
  if (stat(path.c_str(), &st) != 0) return false;
  identity->volume = (uint64_t)st.st_dev;
  identity->index = (uint64_t)st.st_ino;
  return true;
}

bool WriteStandardOutput(const void* data, size_t size) {
  // The flush makes a late write error show up in the result.
  return fwrite(data, 1, size, stdout) == size && fflush(stdout) == 0;
}

bool WriteStandardText(const std::string& utf8) { return WriteStandardOutput(utf8.data(), utf8.size()); }

void PrepareFileIo() {
  // Past a file-size limit write() then fails with EFBIG, which is reported.
  signal(SIGXFSZ, SIG_IGN);
}

namespace {

// The executable `name` in the PATH's directories, as execvp would find it.
bool FindOnPath(const std::string& name, std::string* found) {
  // An unset PATH falls back to "/usr/bin:/bin". Empty entries stand for the current directory:
  // "/bin::/sbin" searches "/bin", "." and "/sbin".
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // With `<=`, a trailing colon still yields one empty last entry, so "/bin:" also searches ".".
  for (size_t at = 0; at <= dirs.size();) {
    size_t colon = dirs.find(':', at);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(at, colon - at);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      *found = candidate;
      return true;
    }
    at = colon + 1;
  }
  return false;
}

// Feeds `input` to `in` and drains `out` at the same time, so that neither
// side waits on a full pipe.
bool Exchange(int in, int out, const std::string& input, std::string* output, std::string* error) {
  size_t sent = 0;
  fcntl(in, F_SETFL, fcntl(in, F_GETFL) | O_NONBLOCK);  // a full pipe must not stop the reading side
  // Empty input closes the write end at once, so the child sees end of file immediately.
  if (input.empty()) close(in), in = -1;
  while (out >= 0) {
    struct pollfd fds[2];
    nfds_t n = 0;
    fds[n++] = {out, POLLIN, 0};
    if (in >= 0) fds[n++] = {in, POLLOUT, 0};
    // No timeout: the loop waits as long as the child keeps its output open.
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      *error = Reason();
      break;
    }
    if (in >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(in, input.data() + sent, input.size() - sent);
      // EAGAIN and EINTR write nothing and are retried at the next poll. After a real error the
      // write end is closed, but the output is still drained.
      if (w < 0 && errno != EINTR && errno != EAGAIN) {
        *error = "its input could not be written: " + Reason();
        close(in), in = -1;
      } else if (w > 0 && (sent += (size_t)w) == input.size()) {
        close(in), in = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      char buffer[65536];
      ssize_t got = read(out, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // End of file or a read error on the output ends the exchange.
      if (got <= 0) break;
      output->append(buffer, (size_t)got);
    }
  }
  if (in >= 0) close(in);
  return error->empty();
}

}  // namespace

RunResult RunFilter(const std::vector<std::string>& argv, const std::string& input, std::string* output,
                    std::string* error) {
  output->clear();
  error->clear();
  std::string program;
  if (argv.empty() || !FindOnPath(argv[0], &program)) return RUN_NOT_FOUND;
  int toChild[2], fromChild[2];
  // O_CLOEXEC keeps qdf's own ends out of the child. dup2 below clears the flag on the copies that
  // become the child's descriptors 0 and 1.
  if (pipe2(toChild, O_CLOEXEC) != 0) {
    *error = Reason();
    return RUN_FAILED;
  }
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    *error = Reason();
    close(toChild[0]), close(toChild[1]);
    return RUN_FAILED;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends, so its read reaches end of file when the child exits.
  close(toChild[0]);
  close(fromChild[1]);
  if (spawned != 0) {
    close(toChild[1]), close(fromChild[0]);
    *error = "cannot run " + program + ": " + strerror(spawned);
    return RUN_FAILED;
  }
  // A filter that stops reading early must not end qdf with SIGPIPE.
  void (*oldPipe)(int) = signal(SIGPIPE, SIG_IGN);
  Exchange(toChild[1], fromChild[0], input, output, error);
  signal(SIGPIPE, oldPipe);
  close(fromChild[0]);
  int status = 0;
  // waitpid is retried on EINTR, so the child is always reaped.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A signal or a non-zero exit replaces any message Exchange left. The result is RUN_OK only when
  // no message was set anywhere.
  if (WIFSIGNALED(status)) *error = program + " was ended by signal " + std::to_string(WTERMSIG(status));
  else if (WEXITSTATUS(status) != 0) *error = program + " exited with " + std::to_string(WEXITSTATUS(status));
  return error->empty() ? RUN_OK : RUN_FAILED;
}

RunResult FindProgram(const std::string& name) {
  std::string ignored;
  return FindOnPath(name, &ignored) ? RUN_OK : RUN_NOT_FOUND;
}
