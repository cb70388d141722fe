// The copy is a one-file file system in memory, installed as the student file's file
// system for the length of one insertar and put back after it: insertar runs unchanged,
// and nothing it does on the copy can reach a real file.
#include "commands/table_trial.h"

#include <cerrno>
#include <cstring>

namespace cmd {
namespace {

using platform::FileHandle;
using platform::FileInfo;
using platform::FileOp;
using platform::FileStatus;

constexpr const char* kPath = "(tabla en memoria)";

// One regular file of kTableBytes over a TableBytes; everything else does not exist and
// cannot be made.
class TableFileSystem final : public platform::FileSystem {
 public:
  explicit TableFileSystem(TableBytes& table) : table_(table) {}

  FileStatus open(const std::string& path, bool, FileHandle& out) override {
    if (path != kPath) return FileStatus::failure(FileOp::open, ENOENT, path);
    out.fd = 0;
    out.path = path;
    return {};
  }
  FileStatus open_no_follow(const std::string& path, FileHandle& out) override {
    return open(path, false, out);
  }
  FileStatus close(FileHandle& file) override {
    file.fd = -1;
    return {};
  }
  FileStatus pread(const FileHandle&, void* buffer, std::size_t n, std::uint64_t offset,
                   std::size_t& got) override {
    got = offset >= table_.size() ? 0 : std::min<std::size_t>(n, table_.size() - offset);
    std::memcpy(buffer, table_.data() + offset, got);
    return {};
  }
  FileStatus pwrite(const FileHandle& file, const void* buffer, std::size_t n, std::uint64_t offset,
                    std::size_t& done) override {
    // insertar never writes past slot 124.
    if (offset > table_.size() || n > table_.size() - offset) {
      return FileStatus::failure(FileOp::write, EFBIG, file.path);
    }
    std::memcpy(table_.data() + offset, buffer, n);
    done = n;
    return {};
  }
  FileStatus sync(const FileHandle&) override { return {}; }
  FileStatus try_lock(const FileHandle&, platform::LockKind) override { return {}; }
  FileStatus unlock(const FileHandle&) override { return {}; }
  FileStatus fstat(const FileHandle&, FileInfo& info) override { return stat(kPath, info); }
  FileStatus stat(const std::string& path, FileInfo& info) override {
    if (path != kPath) return FileStatus::failure(FileOp::stat, ENOENT, path);
    info = FileInfo{};
    info.device = 1;
    info.inode = 1;
    info.links = 1;
    info.size = table_.size();
    info.type = platform::FileType::regular;
    info.mode = 0600;
    return {};
  }
  FileStatus create_unnamed(const std::string& d, FileHandle&) override {
    return refused(FileOp::create, d);
  }
  FileStatus link_unnamed(const FileHandle&, const std::string& p) override {
    return refused(FileOp::link, p);
  }
  FileStatus create_temporary(const std::string& p, FileHandle&) override {
    return refused(FileOp::create, p);
  }
  FileStatus create_exclusive(const std::string& p, unsigned, FileHandle&) override {
    return refused(FileOp::create, p);
  }
  FileStatus set_mode(const FileHandle& f, unsigned) override { return refused(FileOp::mode, f.path); }
  FileStatus real_path(const std::string& path, std::string& out) override {
    out = path;
    return {};
  }
  FileStatus link(const std::string&, const std::string& to) override {
    return refused(FileOp::link, to);
  }
  FileStatus unlink(const std::string& p) override { return refused(FileOp::unlink, p); }
  FileStatus rename(const std::string&, const std::string& to) override {
    return refused(FileOp::rename, to);
  }
  FileStatus sync_directory(const std::string&) override { return {}; }
  Clock::time_point now() override { return Clock::now(); }
  void pause(Clock::duration) override {}

 private:
  static FileStatus refused(FileOp op, const std::string& path) {
    return FileStatus::failure(op, EROFS, path);
  }
  TableBytes& table_;
};

}  // namespace

TableTrial::TableTrial() = default;

bool TableTrial::load(StudentFile& fp) {
  for (int slot = 0; slot < max; ++slot) {
    alumno reg = empty_alumno();
    if (!read_slot(fp, slot, reg)) return false;
    encode_alumno(reg, table_.data() + static_cast<std::size_t>(slot) * t_reg);
  }
  return true;
}

InsertResult TableTrial::insert(const alumno& reg) {
  TableFileSystem memory(table_);
  const UseFileSystem using_memory(memory);
  // Whatever insertar reads here is not the student file's: no observer hears of it.
  FileObserver* const observer = set_file_observer(nullptr);
  StudentFile copy;
  if (!open_file(copy, kPath, "rb+")) return InsertResult::read_error;
  const InsertResult r = insertar(copy, reg);
  close_file(copy);
  set_file_observer(observer);
  return r;
}

}  // namespace cmd
