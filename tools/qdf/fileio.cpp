/*
 * Writes outputs either whole, through WriteOutputFile, or piece by piece, through StandardOutput
 * and FileOutput. StandardOutput gathers pieces until at least one chunk is held and then sends
 * them in a single write. FileOutput works through OutputCalls, and Open must come first.
 * WriteBytes hands on full chunks, and Commit writes the rest; for a temporary file it then
 * flushes, syncs, closes and replaces the target. The first failure stays in failed_ and error_,
 * and a FileOutput destroyed after Open but before Commit abandons its temporary file.
 */
#include "tools/qdf/fileio.h"

#include <stdio.h>

bool IsStandardStream(const std::string& path) { return path == "-"; }

bool SameFile(const FileIdentity& a, const FileIdentity& b) { return a.volume == b.volume && a.index == b.index; }

bool WriteOutputFile(const std::string& target, const void* data, size_t size, const OutputCalls& calls,
                     std::string* error) {
  FileOutput out(target, calls);
  if (!out.Open(error)) return false;
  out.WriteBytes(data, size);
  // A failed write sets failed_, so Commit reports it, closes the handle and removes the temporary
  // file.
  return out.Commit(error);
}

bool WriteOutputFile(const std::string& target, const void* data, size_t size, std::string* error) {
  return WriteOutputFile(target, data, size, SystemOutputCalls(), error);
}

// ---- outputs written as they come -------------------------------------------

bool StandardOutput::Send() {
  bool ok = true;
  if (kind_ == TEXT) ok = WriteStandardText(held_);
  else if (kind_ == BYTES) ok = WriteStandardOutput(held_.data(), held_.size());
  else ok = fwrite(held_.data(), 1, held_.size(), stderr) == held_.size();
  held_.clear();
  failed_ = failed_ || !ok;
  return ok;
}

bool StandardOutput::Write(const std::string& piece) {
  if (failed_) return false;
  held_ += piece;
  // Everything held goes in one Send once it reaches kOutputChunk, so a piece is never split, and
  // a single send can be longer than a chunk.
  return held_.size() < kOutputChunk || Send();
}

bool StandardOutput::Finish() {
  // After a failure, whatever is still held is dropped.
  if (!failed_ && !held_.empty()) Send();
  if (kind_ == ERRORS) fflush(stderr);
  return !failed_;
}

FileOutput::~FileOutput() {
  if (open_ && !done_) Abandon();
}

bool FileOutput::Open(std::string* error) {
  direct_ = calls_.isDirect && calls_.writeDirect && calls_.isDirect(target_);
  if (direct_) {
    // Without openDirect there is no handle, and each chunk goes to writeDirect by the target's
    // name.
    open_ = !calls_.openDirect || calls_.openDirect(target_, &handle_, error);
  } else {
    open_ = calls_.checkTarget(target_, error) && calls_.create(target_, &temp_, &handle_, error);
  }
  // From here on the temporary file exists: every failure ends in Abandon.
  if (!open_) {
    failed_ = done_ = true;
    error_ = *error;
  }
  return open_;
}

bool FileOutput::Send(const char* data, size_t size) {
  if (failed_) return false;
  bool ok = direct_ && !calls_.openDirect ? calls_.writeDirect(target_, data, size, &error_)
                                           : calls_.write(handle_, data, size, &error_);
  failed_ = !ok;
  return ok;
}

bool FileOutput::WriteBytes(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (!failed_ && size > 0) {
    // For example, 150000 bytes with nothing held go out as two 65536-byte chunks, and the last
    // 18928 wait in held_.
    if (held_.empty() && size >= kOutputChunk) {
      Send(bytes, kOutputChunk);
      bytes += kOutputChunk;
      size -= kOutputChunk;
      continue;
    }
    // Take only enough to fill held_ up to one chunk.
    size_t take = kOutputChunk - held_.size() < size ? kOutputChunk - held_.size() : size;
    held_.append(bytes, take);
    bytes += take;
    size -= take;
    if (held_.size() == kOutputChunk) {
      Send(held_.data(), held_.size());
      held_.clear();
    }
  }
  return !failed_;
}

// The handle goes, and the temporary file with it.
void FileOutput::Abandon() {
  done_ = true;
  std::string ignored;
  // A direct target without openDirect has no handle to close, and a direct target has no
  // temporary file to remove.
  if (!direct_ || calls_.openDirect) calls_.close(handle_, &ignored);
  if (!direct_) calls_.remove(temp_);
}

bool FileOutput::Commit(std::string* error) {
  // Covers a failed Open and a second Commit: the stored outcome and error are returned again.
  if (done_) {
    *error = error_;
    return !failed_;
  }
  if (!held_.empty()) Send(held_.data(), held_.size());
  held_.clear();
  done_ = true;
  bool ok = !failed_;
  if (direct_) {
    std::string closeError;
    bool closed = !calls_.openDirect || calls_.close(handle_, &closeError);
    // The close error is kept only when no earlier step failed, so error_ names the first failure.
    if (ok && !closed) error_ = closeError;
    ok = ok && closed;
  } else {
    ok = ok && calls_.flush(handle_, &error_);
    ok = ok && calls_.sync(handle_, &error_);
    std::string closeError;
    bool closed = calls_.close(handle_, &closeError);
    if (ok && !closed) error_ = closeError;
    // The replace runs only after every earlier step has succeeded; otherwise the temporary file
    // is removed and the target stays as it was.
    ok = ok && closed && calls_.replace(temp_, target_, &error_);
    if (!ok) calls_.remove(temp_);
  }
  failed_ = !ok;
  if (!ok) *error = error_;
  return ok;
}
