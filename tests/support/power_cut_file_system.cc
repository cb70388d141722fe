// The file system that can lose power. It writes through to the real files at once and
// keeps, beside them, what a cut would leave: each file's bytes as of its last sync, and
// each changed folder's names as of its last sync. drop_unsynced puts those back.
#include "support/power_cut_file_system.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/posix/file_system.h"

namespace support {

namespace fs = std::filesystem;
using platform::FileHandle;
using platform::FileOp;
using platform::FileStatus;

namespace {

std::string folder_key(const std::string& folder) {
  return fs::absolute(folder).lexically_normal().string();
}

std::string whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `bytes` as the whole of `path`, keeping its inode when it has one.
void write_whole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

FileStatus power_failure(FileOp op, const std::string& path) {
  return FileStatus::failure(op, EIO, path, "power cut");
}

}  // namespace

PowerCutFileSystem::PowerCutFileSystem() : PowerCutFileSystem(platform::posix_file_system()) {}

PowerCutFileSystem::PowerCutFileSystem(platform::FileSystem& real) : real_(real) {}

bool PowerCutFileSystem::power_off() {
  ++calls_;
  if (cut_at_ > 0 && calls_ >= cut_at_) cut_ = true;
  return cut_;
}

void PowerCutFileSystem::note_file(const FileHandle& file, bool created) {
  platform::FileInfo info;
  if (!real_.fstat(file, info).ok()) return;
  const FileId id{info.device, info.inode};
  // An unnamed file's handle names its folder.
  seen_folders_.insert(folder_key(fs::is_directory(file.path) ? file.path
                                                              : platform::directory_of(file.path)));
  // A new file has no durable bytes (its inode may be one a removed file had).
  if (created) {
    synced_[id] = "";
    return;
  }
  if (synced_.count(id) != 0) return;
  std::string bytes;
  char buffer[65536];
  for (std::size_t got = 0;; bytes.append(buffer, got)) {
    if (!platform::read_all(real_, file, buffer, sizeof buffer, bytes.size(), got).ok()) return;
    if (got == 0) break;
  }
  synced_[id] = bytes;
}

std::string PowerCutFileSystem::durable_bytes(const std::string& path, const FileId& id) const {
  const auto it = synced_.find(id);
  return it != synced_.end() ? it->second : whole_file(path);
}

void PowerCutFileSystem::note_folder(const std::string& folder) {
  const std::string key = folder_key(folder);
  seen_folders_.insert(key);
  if (folders_.count(key) != 0) return;
  Folder& names = folders_[key];
  for (const fs::directory_entry& e : fs::directory_iterator(key)) {
    platform::FileInfo info;
    if (!e.is_regular_file() || !real_.stat(e.path().string(), info).ok()) continue;
    const FileId id{info.device, info.inode};
    names[e.path().filename().string()] = DurableName{id, durable_bytes(e.path().string(), id)};
  }
}

void PowerCutFileSystem::drop_unsynced() {
  // Where each file stands now, by its identity.
  const auto names_now = [&] {
    std::map<FileId, std::string> where;
    for (const std::string& folder : seen_folders_) {
      for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        platform::FileInfo info;
        if (e.is_regular_file() && real_.stat(e.path().string(), info).ok()) {
          where.emplace(FileId{info.device, info.inode}, e.path().string());
        }
      }
    }
    return where;
  };
  // The names first: every durable name back on its file (or on a file made again with its
  // durable bytes), then every name made since the folder's sync removed.
  const std::map<FileId, std::string> before_names = names_now();
  for (const auto& [folder, names] : folders_) {
    for (const auto& [name, durable] : names) {
      const std::string path = folder + "/" + name;
      platform::FileInfo info;
      if (real_.stat(path, info).ok() && FileId{info.device, info.inode} == durable.id) continue;
      const std::string spare = path + ".power-cut";
      const auto alive = before_names.find(durable.id);
      if (alive != before_names.end()) {
        fs::create_hard_link(alive->second, spare);
      } else {
        write_whole(spare, durable.bytes);
      }
      fs::rename(spare, path);
    }
  }
  for (const auto& [folder, names] : folders_) {
    std::vector<fs::path> made;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      if (names.count(e.path().filename().string()) == 0) made.push_back(e.path());
    }
    for (const fs::path& p : made) fs::remove(p);
  }
  // Then the bytes: each file that still has a name holds what it held at its last sync.
  const std::map<FileId, std::string> after_names = names_now();
  for (const auto& [id, bytes] : synced_) {
    const auto at = after_names.find(id);
    if (at != after_names.end()) write_whole(at->second, bytes);
  }
  synced_.clear();
  folders_.clear();
}

FileStatus PowerCutFileSystem::open(const std::string& path, bool writable, FileHandle& out) {
  if (power_off()) return power_failure(FileOp::kOpen, path);
  return real_.open(path, writable, out);
}

FileStatus PowerCutFileSystem::open_no_follow(const std::string& path, FileHandle& out) {
  if (power_off()) return power_failure(FileOp::kOpen, path);
  return real_.open_no_follow(path, out);
}

// A change of mode is metadata the cut never takes back: the tests look at bytes and names.
FileStatus PowerCutFileSystem::set_mode(const FileHandle& file, unsigned mode) {
  if (power_off()) return power_failure(FileOp::kMode, file.path);
  return real_.set_mode(file, mode);
}

FileStatus PowerCutFileSystem::real_path(const std::string& path, std::string& out) {
  if (power_off()) return power_failure(FileOp::kResolve, path);
  return real_.real_path(path, out);
}

FileStatus PowerCutFileSystem::close(FileHandle& file) {
  if (power_off()) {
    const std::string path = file.path;
    (void)real_.close(file);  // the descriptor goes, and its lock with it
    return power_failure(FileOp::kClose, path);
  }
  return real_.close(file);
}

FileStatus PowerCutFileSystem::pread(const FileHandle& file, void* buffer, std::size_t n,
                                     std::uint64_t offset, std::size_t& got) {
  if (power_off()) return power_failure(FileOp::kRead, file.path);
  return real_.pread(file, buffer, n, offset, got);
}

FileStatus PowerCutFileSystem::pwrite(const FileHandle& file, const void* buffer, std::size_t n,
                                      std::uint64_t offset, std::size_t& done) {
  if (power_off()) return power_failure(FileOp::kWrite, file.path);
  note_file(file, false);
  return real_.pwrite(file, buffer, n, offset, done);
}

FileStatus PowerCutFileSystem::sync(const FileHandle& file) {
  if (power_off()) return power_failure(FileOp::kSync, file.path);
  note_file(file, false);
  const FileStatus s = real_.sync(file);
  if (!s.ok()) return s;
  platform::FileInfo info;
  if (real_.fstat(file, info).ok()) {
    synced_.erase(FileId{info.device, info.inode});
    note_file(file, false);  // what it holds now is durable
  }
  return s;
}

FileStatus PowerCutFileSystem::try_lock(const FileHandle& file, platform::LockKind kind) {
  if (power_off()) return power_failure(FileOp::kLock, file.path);
  return real_.try_lock(file, kind);
}

FileStatus PowerCutFileSystem::unlock(const FileHandle& file) {
  if (power_off()) return power_failure(FileOp::kLock, file.path);
  return real_.unlock(file);
}

FileStatus PowerCutFileSystem::fstat(const FileHandle& file, platform::FileInfo& info) {
  if (power_off()) return power_failure(FileOp::kStat, file.path);
  return real_.fstat(file, info);
}

FileStatus PowerCutFileSystem::stat(const std::string& path, platform::FileInfo& info) {
  if (power_off()) return power_failure(FileOp::kStat, path);
  return real_.stat(path, info);
}

FileStatus PowerCutFileSystem::create_unnamed(const std::string& directory, FileHandle& out) {
  if (power_off()) return power_failure(FileOp::kCreate, directory);
  const FileStatus s = real_.create_unnamed(directory, out);
  if (s.ok()) note_file(out, true);
  return s;
}

FileStatus PowerCutFileSystem::link_unnamed(const FileHandle& file, const std::string& path) {
  if (power_off()) return power_failure(FileOp::kLink, path);
  note_folder(platform::directory_of(path));
  return real_.link_unnamed(file, path);
}

FileStatus PowerCutFileSystem::create_temporary(const std::string& prefix, FileHandle& out) {
  if (power_off()) return power_failure(FileOp::kCreate, prefix);
  note_folder(platform::directory_of(prefix));
  const FileStatus s = real_.create_temporary(prefix, out);
  if (s.ok()) note_file(out, true);
  return s;
}

FileStatus PowerCutFileSystem::create_exclusive(const std::string& path, unsigned mode,
                                                FileHandle& out) {
  if (power_off()) return power_failure(FileOp::kCreate, path);
  note_folder(platform::directory_of(path));
  const FileStatus s = real_.create_exclusive(path, mode, out);
  if (s.ok()) note_file(out, true);
  return s;
}

FileStatus PowerCutFileSystem::link(const std::string& from, const std::string& to) {
  if (power_off()) return power_failure(FileOp::kLink, to);
  note_folder(platform::directory_of(to));
  return real_.link(from, to);
}

FileStatus PowerCutFileSystem::unlink(const std::string& path) {
  if (power_off()) return power_failure(FileOp::kUnlink, path);
  note_folder(platform::directory_of(path));
  return real_.unlink(path);
}

FileStatus PowerCutFileSystem::rename(const std::string& from, const std::string& to) {
  if (power_off()) return power_failure(FileOp::kRename, to);
  note_folder(platform::directory_of(from));
  note_folder(platform::directory_of(to));
  return real_.rename(from, to);
}

FileStatus PowerCutFileSystem::rename_no_replace(const std::string& from, const std::string& to) {
  if (power_off()) return power_failure(FileOp::kRename, to);
  note_folder(platform::directory_of(from));
  note_folder(platform::directory_of(to));
  return real_.rename_no_replace(from, to);
}

FileStatus PowerCutFileSystem::sync_directory(const std::string& directory) {
  if (power_off()) return power_failure(FileOp::kSyncDirectory, directory);
  const FileStatus s = real_.sync_directory(directory);
  if (s.ok()) folders_.erase(folder_key(directory));
  return s;
}

}  // namespace support
