// The files qdf reads and writes itself: sources, dumps, built data files and
// the standard streams. Inputs must be regular files or standard input, so no
// read can block; outputs are written whole to a temporary file beside the
// target and then renamed over it, so a failure never costs the old file.
// Paths are UTF-8; fileio_posix.cpp and fileio_win.cpp hold the system calls.
#ifndef TRAMOLE_TOOLS_QDF_FILEIO_H
#define TRAMOLE_TOOLS_QDF_FILEIO_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// "-" names standard input (as a source) and standard output (with -o).
bool IsStandardStream(const std::string& path);

// The whole of a regular file or of standard input, up to 64 MiB. A FIFO, a
// device or a directory is refused at once. `error` says why it failed.
bool ReadInput(const std::string& path, std::string* data, std::string* error);

// Whether `path` is a regular file that can be opened for reading, checked
// without blocking; `error` says why not.
bool CheckReadableFile(const std::string& path, std::string* error);

// What makes a file itself, whatever name reaches it: device and inode on
// POSIX, volume serial and file index on Windows.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
};

// The identity of the file `path` names (links followed); false when it
// does not exist or cannot be asked.
bool IdentifyFile(const std::string& path, FileIdentity* identity);
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// The steps of writing an output, as calls that a test can make fail. Each
// returns false with `error` set to the system's reason.
struct OutputCalls {
  // Creates a new, empty temporary file in the directory of `target`.
  bool (*create)(const std::string& target, std::string* temp, intptr_t* handle, std::string* error);
  bool (*write)(intptr_t handle, const void* data, size_t size, std::string* error);
  bool (*flush)(intptr_t handle, std::string* error);
  bool (*sync)(intptr_t handle, std::string* error);
  bool (*close)(intptr_t handle, std::string* error);
  // Puts the temporary file in the place of `target` in one step.
  bool (*replace)(const std::string& temp, const std::string& target, std::string* error);
  void (*remove)(const std::string& temp);
  // Refuses a target that exists and is not a regular file (a link is replaced, not followed).
  bool (*checkTarget)(const std::string& target, std::string* error);
  // Whether the target is written to in place rather than replaced: a
  // character device or a FIFO (a console, NUL, a pipe), or a link to one
  // such as /dev/stdout. None: always replaced.
  bool (*isDirect)(const std::string& target) = nullptr;
  bool (*writeDirect)(const std::string& target, const void* data, size_t size, std::string* error) = nullptr;
  // Opens such a target for writing in place; its handle then takes write
  // and close like a temporary file's. None: writeDirect takes each chunk.
  bool (*openDirect)(const std::string& target, intptr_t* handle, std::string* error) = nullptr;
};

const OutputCalls& SystemOutputCalls();

// The most bytes one write call is given.
const size_t kOutputChunk = 1u << 16;

// Writes `size` bytes as the new content of `target`: to a temporary file,
// each write, the flush, the sync and the close checked, then renamed over
// the target (a device or a FIFO is written to in place; see isDirect). On failure only the temporary file is removed; `error` names
// the step and the system's reason.
bool WriteOutputFile(const std::string& target, const void* data, size_t size, const OutputCalls& calls,
                     std::string* error);
bool WriteOutputFile(const std::string& target, const void* data, size_t size, std::string* error);

// Where a report or a dump goes, piece by piece as it is made, so that
// none is ever held whole. A failed write fails the output: later pieces
// are dropped and Finish says so.
class OutputStream {
 public:
  virtual ~OutputStream() {}
  // Takes the next piece; false once the output has failed.
  virtual bool Write(const std::string& piece) = 0;
  // Hands on what is still held; false when any write failed.
  virtual bool Finish() = 0;
};

// Into a string (the formats' string forms and tests).
class StringOutput : public OutputStream {
 public:
  explicit StringOutput(std::string* out) : out_(out) {}
  bool Write(const std::string& piece) override {
    out_->append(piece);
    return true;
  }
  bool Finish() override { return true; }

 private:
  std::string* out_;
};

// Nowhere: for a second pass that only tells its findings.
class DiscardOutput : public OutputStream {
 public:
  bool Write(const std::string&) override { return true; }
  bool Finish() override { return true; }
};

// Standard output (or standard error) in chunks of about kOutputChunk, each
// ending with a whole piece, so that a character is never split between
// two writes to a console.
class StandardOutput : public OutputStream {
 public:
  enum Kind {
    TEXT,   // WriteStandardText: UTF-8 text, through the console's call on a console
    BYTES,  // WriteStandardOutput: bytes as they are
    ERRORS  // standard error, as bytes
  };
  explicit StandardOutput(Kind kind) : kind_(kind) {}
  bool Write(const std::string& piece) override;
  bool Finish() override;

 private:
  bool Send();
  Kind kind_;
  std::string held_;
  bool failed_ = false;
};

// The new content of a file, written as it comes: Open checks the target
// and creates a temporary file beside it (or opens a device or FIFO to write
// in place), Write hands on each full chunk, Commit writes the rest, then
// flushes, syncs, closes and renames it over the target. Every step is
// checked; on any failure the temporary file is removed and the old file
// stays, with the step and the system's reason in the error.
class FileOutput : public OutputStream {
 public:
  FileOutput(const std::string& target, const OutputCalls& calls) : target_(target), calls_(calls) {}
  ~FileOutput() override;
  bool Open(std::string* error);
  bool Write(const std::string& piece) override { return WriteBytes(piece.data(), piece.size()); }
  bool WriteBytes(const void* data, size_t size);
  bool Finish() override { return Commit(&error_); }
  bool Commit(std::string* error);
  // Why the output failed, once it has.
  const std::string& Error() const { return error_; }

 private:
  bool Send(const char* data, size_t size);
  void Abandon();

  std::string target_;
  const OutputCalls& calls_;
  bool direct_ = false;   // written in place
  bool open_ = false;     // a handle (or a direct target) to write to
  bool failed_ = false;
  bool done_ = false;
  std::string temp_;
  intptr_t handle_ = 0;
  std::string held_;      // less than a chunk, not yet written
  std::string error_;
};

// Bytes to standard output as they are (binary); false when a write or the flush failed.
bool WriteStandardOutput(const void* data, size_t size);
// UTF-8 text to standard output: through the console's wide-character call
// when standard output is a Windows console, else as bytes.
bool WriteStandardText(const std::string& utf8);

// Running another program as a filter (Graphviz's dot for check --svg).
enum RunResult {
  RUN_OK,           // it ran and exited 0; its standard output is in `output`
  RUN_NOT_FOUND,    // no executable of that name on the PATH
  RUN_FAILED,       // it could not be started, or it failed; `error` says how
  RUN_UNSUPPORTED,  // this build of qdf does not run other programs (Windows)
};

// Whether RunFilter would find the program `name`: RUN_OK, RUN_NOT_FOUND or
// RUN_UNSUPPORTED.
RunResult FindProgram(const std::string& name);

// Runs `argv[0]`, looked up on the PATH, with exactly these arguments (no
// shell: no argument is ever interpreted), `input` on its standard input and
// its standard output collected; its standard error stays qdf's.
RunResult RunFilter(const std::vector<std::string>& argv, const std::string& input, std::string* output,
                    std::string* error);

// Sets the process up for the calls above (a write past a file-size limit
// fails instead of killing the process; standard output is binary).
void PrepareFileIo();

#endif
