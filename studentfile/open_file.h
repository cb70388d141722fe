// The open student file's state and the steps of its operations: the student file's own
// sources alone include this (student_file.cc, file_lock.cc, creation.cc); everyone else
// holds a StudentFile (studentfile/student_file.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "studentfile/alumno.h"
#include "studentfile/file_options.h"
#include "studentfile/journal.h"

namespace studentfile {

class FileLock;

struct OpenFile {
  enum class Identity { kSame, kGone, kFailed };

  platform::FileSystem& fs() const { return *options_.fs; }

  // The operations of StudentFile, as it documents them (student_file.cc, creation.cc).
  bool open(const std::string& path, const char* mode, const FileOptions& options);
  bool open_or_create(const std::string& path, const FileOptions& options);
  void close();
  bool create_with_table(const unsigned char* table, bool& made);
  bool read_slot(int i, alumno& reg);
  bool read_table(TableBytes& table);
  bool write_slot(int i, const alumno& reg);
  RewriteEnd rewrite_table(const TableBytes& before, std::size_t before_size,
                           const TableBytes& after, Backup backup);

  // The lock of one operation, as FileLock documents it (file_lock.cc): take_lock is true
  // when it was taken (or shared with an outer one); release_lock undoes a taken one.
  bool take_lock(bool exclusive);
  void release_lock();

  // Failures (student_file.cc).
  bool fail(const platform::FileStatus& status);
  bool fail(platform::FileOp op, int error);

  // Slot I/O and the read cache (student_file.cc).
  bool read_bytes(unsigned char* buf, long len, long off);
  bool write_bytes(const unsigned char* buf, long len, long off);
  bool sync_data();
  bool read_record(long pos, unsigned char* out);
  // The record at byte offset pos in the read cache; nullptr when no lock is held or the
  // cache does not hold it.
  const unsigned char* cached_record(long pos) const;
  bool write_record(int i, const alumno& reg);

  // Opening, identity, the lock and reopening (file_lock.cc).
  bool take_identity();
  bool resolve_side_path();
  void drop_file();
  bool open_existing();
  bool refuse_unshared_locks();
  platform::FileStatus refused_write() const;
  bool end_unfinished_rewrite();
  bool stands(const std::string& name);
  bool clear_left_temporaries();
  void tell_journal(const JournalLook& look);
  bool mind_journal(bool exclusive);
  bool mind_standing_journal(bool writer);
  void refuse_change();
  Identity check_identity();
  bool reopen();
  platform::FileStatus wait_for_lock(platform::LockKind kind);

  // Creation and publishing (creation.cc).
  bool start_new_file();
  bool make_creation_temporary();
  bool write_initial_table();
  void sync_directory_of_file();
  bool open_published();
  bool create_in_place();
  platform::FileStatus name_temporary();
  bool publish();

  FileOptions options_;
  platform::FileHandle file_;
  std::string path_;
  std::string side_path_;                 // see StudentFile::side_path()
  std::string journal_name_;              // journal_path(side_path_), looked at under every lock
  bool writable_ = false;                 // opened for read and write
  bool creates_ = false;                  // opened by open_or_create: made again if its name goes
  std::uint64_t device_ = 0, inode_ = 0;  // which file is open, to tell it from a new one
  std::uint32_t device_major_ = 0, device_minor_ = 0;  // device_'s two numbers
  const char* write_refusal_ = nullptr;                // see StudentFile::write_refusal()
  std::uint64_t size_ = 0;   // its size when the current operation's lock was taken
  std::uint64_t links_ = 1;  // its names, when the current operation's lock was taken
  int lock_depth_ = 0;       // nesting of the operations that hold the lock
  platform::LockKind lock_kind_ = platform::LockKind::kShared;  // while lock_depth_ > 0
  // Set by the "wb+" open: the file is being made unnamed, or under its hidden temporary
  // name (temporary_, empty for an unnamed file; its lock held by this file until the
  // rename), and gets path_ only when crear_archivo has written it whole.
  bool unpublished_ = false;
  std::string temporary_;
  // The table the new file is made with (kTableBytes bytes; nullptr: 125 never-used
  // slots), and whether the file published is the one made here.
  const unsigned char* initial_table_ = nullptr;
  bool made_here_ = false;
  // Read cache: bytes of the file read during the current locked operation.
  unsigned char cache_[kTableBytes] = {};
  long cache_begin_ = 0, cache_end_ = 0;  // cached byte range [begin, end)
  bool cache_valid_ = false;
  platform::FileStatus failure_;
  bool journal_left_ = false;  // see StudentFile::journal_left()
  // Why a change is refused now (ok: it is not), as the last lock found the file.
  platform::FileStatus refusal_;
  bool change_refused_ = false;  // see StudentFile::change_refused()
  std::string journal_told_;     // the last journal message told the observer
  bool lost_ = false;
};

}  // namespace studentfile
