// Whether the locks on a file reach every program that may open it: read from the mount
// table (the lines of /proc/self/mountinfo, as FileSystem::mount_table gives them), by the
// file's device. A pure function of the table's text, so that it is tried on prepared
// tables.
//
// The student file's advisory locks keep two copies of the program from writing at once.
// Some file systems keep them on one machine, or on one mount: sshfs, rclone and s3fs
// (FUSE) pass no lock to the server at all; NFS mounted `nolock`, or with `local_lock`
// other than `none`, takes flock locks only on the client; CIFS mounted `nobrl` sends no
// byte-range lock. Two machines, or two mounts of one folder, then write at once, and
// changes are lost without a word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

namespace mount_detail {

// The next blank-separated field of `line` from `at`, moving `at` past it.
inline std::string_view next_field(std::string_view line, std::size_t& at) {
  while (at < line.size() && line[at] == ' ') ++at;
  const std::size_t begin = at;
  while (at < line.size() && line[at] != ' ') ++at;
  return line.substr(begin, at - begin);
}

// Whether the comma-separated `options` hold `option` whole ("nolock", not "nolockd"),
// or, for an option ending in '=', an option starting with it; `value` is then what
// follows the '='.
inline bool has_option(std::string_view options, std::string_view option,
                       std::string_view* value = nullptr) {
  std::size_t at = 0;
  while (at <= options.size()) {
    std::size_t end = options.find(',', at);
    if (end == std::string_view::npos) end = options.size();
    const std::string_view one = options.substr(at, end - at);
    if (!option.empty() && option.back() == '=') {
      if (one.substr(0, option.size()) == option) {
        if (value != nullptr) *value = one.substr(option.size());
        return true;
      }
    } else if (one == option) {
      return true;
    }
    at = end + 1;
  }
  return false;
}

// The refusals, in the order they are tried: each a type, an option that must be among
// the mount's (none: any mount of the type; one ending in '=': any value but "none"), and
// the reason a write is refused for, a fixed text (a failure carries no text of its own).
struct Refusal {
  std::string_view type, option;
  const char* reason;
};
// clang-format off
#define ALUMNOS_REFUSED_ON(where) \
  "escritura rechazada: en " where " los bloqueos no alcanzan a otros montajes" \
  " ni a otras maquinas"
// clang-format on
inline constexpr Refusal kRefusals[] = {
    {"fuse.sshfs", "", ALUMNOS_REFUSED_ON("fuse.sshfs")},
    {"fuse.rclone", "", ALUMNOS_REFUSED_ON("fuse.rclone")},
    {"fuse.s3fs", "", ALUMNOS_REFUSED_ON("fuse.s3fs")},
    {"nfs", "nolock", ALUMNOS_REFUSED_ON("nfs montado con nolock")},
    {"nfs", "local_lock=all", ALUMNOS_REFUSED_ON("nfs montado con local_lock=all")},
    {"nfs", "local_lock=flock", ALUMNOS_REFUSED_ON("nfs montado con local_lock=flock")},
    {"nfs", "local_lock=posix", ALUMNOS_REFUSED_ON("nfs montado con local_lock=posix")},
    {"nfs", "local_lock=", ALUMNOS_REFUSED_ON("nfs montado con local_lock")},
    {"nfs4", "nolock", ALUMNOS_REFUSED_ON("nfs4 montado con nolock")},
    {"nfs4", "local_lock=all", ALUMNOS_REFUSED_ON("nfs4 montado con local_lock=all")},
    {"nfs4", "local_lock=flock", ALUMNOS_REFUSED_ON("nfs4 montado con local_lock=flock")},
    {"nfs4", "local_lock=posix", ALUMNOS_REFUSED_ON("nfs4 montado con local_lock=posix")},
    {"nfs4", "local_lock=", ALUMNOS_REFUSED_ON("nfs4 montado con local_lock")},
    {"cifs", "nobrl", ALUMNOS_REFUSED_ON("cifs montado con nobrl")},
    {"smb3", "nobrl", ALUMNOS_REFUSED_ON("smb3 montado con nobrl")},
};
#undef ALUMNOS_REFUSED_ON

// Why a write is refused on a file system of type `type` mounted with `options` (the
// mount's own and its super block's, one after the other); nullptr when its locks reach
// every opener.
inline const char* lock_reach_refusal(std::string_view type, std::string_view options) {
  for (const Refusal& r : kRefusals) {
    if (r.type != type) continue;
    std::string_view value;
    if (r.option.empty()) return r.reason;
    if (r.option.back() != '=') {
      if (has_option(options, r.option)) return r.reason;
    } else if (has_option(options, r.option, &value) && value != "none") {
      return r.reason;
    }
  }
  return nullptr;
}

}  // namespace mount_detail

// Why a write is refused on the file system the device major:minor is on ("escritura
// rechazada: en fuse.sshfs los bloqueos no alcanzan ..."), when its locks do not reach
// other mounts or machines; nullptr when they do, and when no line of `table` names the
// device.
//
// A line: ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS
inline const char* mount_lock_refusal(std::string_view table, std::uint32_t major,
                                      std::uint32_t minor) {
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  std::size_t start = 0;
  while (start < table.size()) {
    std::size_t end = table.find('\n', start);
    if (end == std::string_view::npos) end = table.size();
    const std::string_view line = table.substr(start, end - start);
    start = end + 1;
    std::size_t at = 0;
    (void)mount_detail::next_field(line, at);  // mount ID
    (void)mount_detail::next_field(line, at);  // parent ID
    if (mount_detail::next_field(line, at) != device) continue;
    (void)mount_detail::next_field(line, at);  // root
    (void)mount_detail::next_field(line, at);  // mount point
    const std::string_view mount_options = mount_detail::next_field(line, at);
    std::string_view field;
    do {
      field = mount_detail::next_field(line, at);
    } while (!field.empty() && field != "-");  // optional tags, up to the separator
    const std::string_view type = mount_detail::next_field(line, at);
    (void)mount_detail::next_field(line, at);  // source
    const std::string_view super_options = mount_detail::next_field(line, at);
    const std::string options = std::string(mount_options) + "," + std::string(super_options);
    return mount_detail::lock_reach_refusal(type, options);
  }
  return nullptr;
}

}  // namespace platform
