// The student file over the file system seam: opening and closing, and the slot I/O.
//
// Reads and writes go to slot offsets, so a write never depends on where a read left off. The lock,
// the file's identity and reopening are in file_lock.cc; making a new file and publishing it, in
// creation.cc.
#include "studentfile/student_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "studentfile/journal.h"
#include "studentfile/open_file.h"

using platform::FileOp;
using platform::FileStatus;

namespace studentfile {

namespace {

bool valid_slot(long i) { return i >= 0 && i < max; }

}  // namespace

// Records the failure of a call in the file and returns false.
bool OpenFile::fail(const FileStatus& status) {
  failure_ = status;
  return false;
}

bool OpenFile::fail(FileOp op, int error) { return fail(FileStatus::failure(op, error, path_)); }

// Reads len bytes at off into buf, looping over short counts. Bytes past the end of the
// file (as its size was when the lock was taken) read as zero: a short file is used as it
// is. A read that ends before that size, inside the file, is a failure: those bytes are
// there and could not be read.
bool OpenFile::read_bytes(unsigned char* buf, long len, long off) {
  const long in_file = std::clamp<long>(
      static_cast<long>(std::min<std::uint64_t>(size_, kTableBytes)) - off, 0, len);
  std::size_t got = 0;
  const FileStatus s = platform::read_all(fs(), file_, buf, static_cast<std::size_t>(len),
                                          static_cast<std::uint64_t>(off), got);
  if (!s.ok()) return fail(s);
  // A short read inside the file.
  if (static_cast<long>(got) < in_file) return fail(FileOp::kRead, EIO);
  // Past the file's end the bytes read as zeros (a short file's missing slots are never used).
  if (got < static_cast<std::size_t>(len)) {
    std::memset(buf + got, 0, static_cast<std::size_t>(len) - got);
  }
  return true;
}

// Writes len bytes at off, looping over short counts.
bool OpenFile::write_bytes(const unsigned char* buf, long len, long off) {
  const FileStatus s = platform::write_all(fs(), file_, buf, static_cast<std::size_t>(len),
                                           static_cast<std::uint64_t>(off));
  return s.ok() || fail(s);
}

bool OpenFile::sync_data() {
  const FileStatus s = fs().sync(file_);
  return s.ok() || fail(s);
}

// Reads the 66 bytes at byte offset pos (a slot start) into out.
//
// Inside a locked operation the bytes come through the cache: the first record is one
// 66-byte read (a lookup found at home costs one read call); the first miss after that
// reads the whole table in one call, since probing goes on from there and may wrap to slot
// 0. So a search through the whole table costs at most two read calls. Nothing in the
// cache outlives the lock, because another copy may change the file as soon as the lock is
// gone.
bool OpenFile::read_record(long pos, unsigned char* out) {
  if (!file_.is_open()) return fail(FileOp::kRead, EBADF);
  if (lock_depth_ == 0) {
    // A lone read takes a shared lock for itself, so it never sees a half-written slot.
    FileLock lock(*this, false);
    if (!lock.ok()) return false;
    return read_record(pos, out);
  }
  if (const unsigned char* cached = cached_record(pos)) {
    std::memcpy(out, cached, t_reg);
    return true;
  }
  const long table_end = static_cast<long>(kTableBytes);
  if (!cache_valid_) {
    if (!read_bytes(cache_ + pos, t_reg, pos)) return false;
    cache_begin_ = pos;
    cache_end_ = pos + t_reg;
    cache_valid_ = true;
  } else {
    if (!read_bytes(cache_, table_end, 0)) {
      cache_valid_ = false;
      return false;
    }
    cache_begin_ = 0;
    cache_end_ = table_end;
  }
  std::memcpy(out, cache_ + pos, t_reg);
  return true;
}

// Writes one record at slot i without syncing; keeps the cache equal to the file.
bool OpenFile::write_record(int i, const alumno& reg) {
  unsigned char bytes[t_reg];
  encode_alumno(reg, bytes);
  const long pos = long{i} * t_reg;
  if (!write_bytes(bytes, t_reg, pos)) {
    cache_valid_ = false;  // the slot's bytes on disk are unknown now
    return false;
  }
  if (cache_valid_ && pos >= cache_begin_ && pos + t_reg <= cache_end_) {
    std::memcpy(cache_ + pos, bytes, t_reg);
  }
  if (static_cast<std::uint64_t>(pos + t_reg) > size_) size_ = pos + t_reg;
  return true;
}

const unsigned char* OpenFile::cached_record(long pos) const {
  if (lock_depth_ == 0 || !cache_valid_ || pos < cache_begin_ || pos + t_reg > cache_end_) {
    return nullptr;
  }
  return cache_ + pos;
}

bool OpenFile::open(const std::string& path, const char* mode, const FileOptions& options) {
  close();
  options_ = options;
  path_ = path;
  failure_ = {};
  lost_ = false;
  journal_told_.clear();
  if (options.fs == nullptr) {
    fail(FileOp::kOpen, EINVAL);
    close();
    return false;
  }
  const std::string m = mode != nullptr ? mode : "";
  if (m == "wb+") {
    if (!start_new_file()) {
      close();
      return false;
    }
    return true;
  }
  if (m != "rb" && m != "rb+") {
    fail(FileOp::kOpen, EINVAL);
    close();
    return false;
  }
  writable_ = m == "rb+";
  if (!open_existing() || !end_unfinished_rewrite() || !clear_left_temporaries()) {
    close();
    return false;
  }
  return true;
}

void OpenFile::close() {
  drop_file();
  write_refusal_ = nullptr;
  writable_ = false;
  creates_ = false;
  path_.clear();
}

// A slot the cache holds is decoded where it lies: a probe reads slot after slot from there.
bool OpenFile::read_slot(int i, alumno& reg) {
  if (!valid_slot(i)) return fail(FileOp::kRead, EINVAL);
  const long pos = long{i} * t_reg;
  if (const unsigned char* cached = cached_record(pos)) {
    reg = decode_alumno(cached);
    return true;
  }
  unsigned char bytes[t_reg];
  if (!read_record(pos, bytes)) return false;
  reg = decode_alumno(bytes);
  return true;
}

bool OpenFile::read_table(TableBytes& table) {
  if (!file_.is_open()) return fail(FileOp::kRead, EBADF);
  if (lock_depth_ == 0) {
    FileLock lock(*this, false);
    return lock.ok() && read_table(table);
  }
  const long table_end = static_cast<long>(kTableBytes);
  if (!cache_valid_ || cache_begin_ != 0 || cache_end_ != table_end) {
    if (!read_bytes(cache_, table_end, 0)) {
      cache_valid_ = false;
      return false;
    }
    cache_begin_ = 0;
    cache_end_ = table_end;
    cache_valid_ = true;
  }
  std::memcpy(table.data(), cache_, kTableBytes);
  return true;
}

bool OpenFile::write_slot(int i, const alumno& reg) {
  if (!valid_slot(i)) return fail(FileOp::kWrite, EINVAL);
  if (!file_.is_open()) return fail(FileOp::kWrite, EBADF);
  if (!writable_) return fail(refused_write());
  if (lock_depth_ == 0) {
    // A lone write takes the exclusive lock for itself, so no reader sees it half done.
    FileLock lock(*this, true);
    return lock.ok() && write_record(i, reg) && sync_data();
  }
  return write_record(i, reg) && sync_data();
}

RewriteEnd OpenFile::rewrite_table(const TableBytes& before, std::size_t before_size,
                                   const TableBytes& after, Backup backup) {
  if (!file_.is_open()) {
    fail(FileOp::kWrite, EBADF);
    return RewriteEnd::kNotDone;
  }
  if (!writable_) {
    fail(refused_write());
    return RewriteEnd::kNotDone;
  }
  RewriteEnd end = RewriteEnd::kNotDone;
  const FileStatus s =
      studentfile::rewrite_table(fs(), file_, side_path_, before, before_size, after, backup, end);
  if (!s.ok()) fail(s);
  return end;
}

// --- StudentFile: its operations on its OpenFile ---------------------------------------

StudentFile::StudentFile() : file_(std::make_unique<OpenFile>()) {}

StudentFile::~StudentFile() { file_->close(); }

bool StudentFile::open(const std::string& path, const char* mode, const FileOptions& options) {
  return file_->open(path, mode, options);
}
bool StudentFile::open_or_create(const std::string& path, const FileOptions& options) {
  return file_->open_or_create(path, options);
}
void StudentFile::close() { file_->close(); }
bool StudentFile::crear_archivo() {
  bool made = false;
  return file_->create_with_table(nullptr, made);
}
bool StudentFile::create_with_table(const unsigned char* table, bool& made) {
  return file_->create_with_table(table, made);
}
bool StudentFile::read_slot(int i, alumno& reg) { return file_->read_slot(i, reg); }
bool StudentFile::read_table(TableBytes& table) { return file_->read_table(table); }
bool StudentFile::write_slot(int i, const alumno& reg) { return file_->write_slot(i, reg); }
RewriteEnd StudentFile::rewrite_table(const TableBytes& before, std::size_t before_size,
                                      const TableBytes& after, Backup backup) {
  return file_->rewrite_table(before, before_size, after, backup);
}

bool StudentFile::is_open() const { return file_->file_.is_open(); }
const std::string& StudentFile::path() const { return file_->path_; }
const FileStatus& StudentFile::failure() const { return file_->failure_; }
bool StudentFile::lost() const { return file_->lost_; }
std::uint64_t StudentFile::locked_size() const { return file_->size_; }
bool StudentFile::unpublished() const { return file_->unpublished_; }
int StudentFile::lock_depth() const { return file_->lock_depth_; }
const std::string& StudentFile::side_path() const { return file_->side_path_; }
bool StudentFile::journal_left() const { return file_->journal_left_; }
bool StudentFile::change_refused() const { return file_->change_refused_; }
const FileOptions& StudentFile::options() const { return file_->options_; }
const char* StudentFile::write_refusal() const { return file_->write_refusal_; }

}  // namespace studentfile
