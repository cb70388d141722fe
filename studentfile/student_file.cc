// The student file over the file system seam: opening and closing, and the slot I/O.
//
// Reads and writes go to slot offsets, with our own "current position" for "read next", so
// a write never depends on where a read left a stream. The lock, the file's identity and
// reopening are in file_lock.cc; making a new file and publishing it, in creation.cc.
#include "studentfile/student_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "studentfile/journal.h"

using platform::FileOp;
using platform::FileStatus;

namespace studentfile {

namespace {

bool valid_slot(long i) { return i >= 0 && i < max; }

}  // namespace

// Records the failure of a call in the file and returns false.
bool StudentFile::fail(const FileStatus& status) {
  failure_ = status;
  return false;
}

bool StudentFile::fail(FileOp op, int error) { return fail(FileStatus::failure(op, error, path_)); }

// Reads len bytes at off into buf, looping over short counts. Bytes past the end of the
// file (as its size was when the lock was taken) read as zero: a short file is used as it
// is. A read that ends before that size, inside the file, is a failure: those bytes are
// there and could not be read.
bool StudentFile::read_bytes(unsigned char* buf, long len, long off) {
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
bool StudentFile::write_bytes(const unsigned char* buf, long len, long off) {
  const FileStatus s = platform::write_all(fs(), file_, buf, static_cast<std::size_t>(len),
                                           static_cast<std::uint64_t>(off));
  return s.ok() || fail(s);
}

bool StudentFile::sync_data() {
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
bool StudentFile::read_record(long pos, unsigned char* out) {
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
  if (options_.observer != nullptr) options_.observer->record_read(static_cast<int>(pos / t_reg));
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
bool StudentFile::write_record(int i, const alumno& reg) {
  unsigned char bytes[t_reg];
  encode_alumno(reg, bytes);
  const long pos = long{i} * t_reg;
  position_ = pos + t_reg;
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

StudentFile::~StudentFile() { close_file(*this); }

bool open_file(StudentFile& fp, const std::string& path, const char* mode,
               const FileOptions& options) {
  close_file(fp);
  fp.options_ = options;
  fp.path_ = path;
  fp.failure_ = {};
  fp.lost_ = false;
  fp.journal_told_.clear();
  if (options.fs == nullptr) {
    fp.fail(FileOp::kOpen, EINVAL);
    close_file(fp);
    return false;
  }
  const std::string m = mode != nullptr ? mode : "";
  if (m == "wb+") {
    if (!fp.start_new_file()) {
      close_file(fp);
      return false;
    }
    return true;
  }
  if (m != "rb" && m != "rb+") {
    fp.fail(FileOp::kOpen, EINVAL);
    close_file(fp);
    return false;
  }
  fp.writable_ = m == "rb+";
  if (!fp.open_existing() || !fp.end_unfinished_rewrite() || !fp.clear_left_temporaries()) {
    close_file(fp);
    return false;
  }
  return true;
}

void close_file(StudentFile& fp) {
  fp.drop_file();
  fp.write_refusal_ = nullptr;
  fp.writable_ = false;
  fp.creates_ = false;
  fp.path_.clear();
}

// Reads the slot at byte offset pos into reg; "read next" goes on after it. A slot the
// cache holds is decoded where it lies: a probe reads slot after slot from there.
bool StudentFile::read_decoded(long pos, alumno& reg) {
  if (const unsigned char* cached = cached_record(pos)) {
    position_ = pos + t_reg;
    reg = decode_alumno(cached);
    return true;
  }
  unsigned char bytes[t_reg];
  // After the read: a lone read's lock may open the file again, which starts at slot 0.
  const bool ok = read_record(pos, bytes);
  position_ = pos + t_reg;
  if (ok) reg = decode_alumno(bytes);
  return ok;
}

bool read_slot(StudentFile& fp, int i, alumno& reg) {
  if (!valid_slot(i)) return fp.fail(FileOp::kRead, EINVAL);
  return fp.read_decoded(long{i} * t_reg, reg);
}

bool read_next(StudentFile& fp, alumno& reg) {
  const long pos = fp.position_;
  if (pos % t_reg != 0 || !valid_slot(pos / t_reg)) return fp.fail(FileOp::kRead, EINVAL);
  return fp.read_decoded(pos, reg);
}

bool write_slot(StudentFile& fp, int i, const alumno& reg) {
  if (!valid_slot(i)) return fp.fail(FileOp::kWrite, EINVAL);
  if (!fp.file_.is_open()) return fp.fail(FileOp::kWrite, EBADF);
  if (!fp.writable_) return fp.fail(fp.refused_write());
  if (fp.lock_depth_ == 0) {
    // A lone write takes the exclusive lock for itself, so no reader sees it half done.
    FileLock lock(fp, true);
    return lock.ok() && fp.write_record(i, reg) && fp.sync_data();
  }
  return fp.write_record(i, reg) && fp.sync_data();
}

void rewind_file(StudentFile& fp) { fp.position_ = 0; }

RewriteEnd rewrite_table(StudentFile& fp, const TableBytes& before, std::size_t before_size,
                         const TableBytes& after, Backup backup) {
  if (!fp.file_.is_open()) {
    fp.fail(FileOp::kWrite, EBADF);
    return RewriteEnd::kNotDone;
  }
  if (!fp.writable_) {
    fp.fail(fp.refused_write());
    return RewriteEnd::kNotDone;
  }
  RewriteEnd end = RewriteEnd::kNotDone;
  const FileStatus s =
      rewrite_table(fp.fs(), fp.file_, fp.side_path_, before, before_size, after, backup, end);
  if (!s.ok()) fp.fail(s);
  return end;
}

}  // namespace studentfile
