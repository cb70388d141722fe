// The file system that can lose power. It writes through to the real files at once and
// keeps, beside them, a model of the watched folder: each file's bytes as of its last sync
// and as they are now, the folder's names as of its last sync and the name changes made
// since. The crash states are drawn from that model; restore writes one into the folder.
#include "support/power_cut_file_system.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include "support/real_system.h"

namespace support {

namespace fs = std::filesystem;
using platform::FileHandle;
using platform::FileInfo;
using platform::FileOp;
using platform::FileStatus;

namespace {

// Turns a block number into a page number by division: 8 blocks of 512 bytes are 4096 bytes, so
// blocks 0 to 7 are page 0 and block 9 is in page 1. It has to change along with kDiskBlockBytes.
constexpr std::size_t kBlocksInPage = 8;  // a 4 KiB page of the page cache

// Gives a folder one spelling, so that folders can be compared as text: "/tmp/w/", "/tmp/./w" and
// "/tmp/w" all become "/tmp/w". lexically_normal keeps a trailing slash, hence the loop, which
// leaves the root "/" alone. Symbolic links are not resolved.
std::string normal_folder(const std::string& folder) {
  std::string s = fs::absolute(folder).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// A file that cannot be opened reads as empty here; no error is reported.
std::string whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `bytes` as the whole of `path`, keeping its inode when it has one.
void write_whole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Uses lstat, so a symbolic link is seen as a link and refused, as folders are. `id` and `mode`
// are left untouched when the answer is false.
bool real_id(const std::string& path, std::pair<std::uint64_t, std::uint64_t>& id,
             unsigned* mode = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id = {st.st_dev, st.st_ino};
  // Drops the file type and keeps the permission bits, setuid, setgid and sticky included, which
  // restore later hands back to fs::permissions.
  if (mode != nullptr) *mode = st.st_mode & 07777;
  return true;
}

FileStatus power_failure(FileOp op, const std::string& path) {
  return FileStatus::failure(op, EIO, path, "power cut");
}

// The size test comes first because the subtraction after it would wrap when `s` is the shorter.
// An empty `end` matches every string.
bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The 512-byte blocks in which `now` differs from `durable`, both read as zeros past their
// ends (as a hole reads): a block of zeros written past the end changes no bytes, only the
// size.
std::vector<std::size_t> changed_blocks(const std::string& durable, const std::string& now) {
  std::vector<std::size_t> blocks;
  // Runs to the longer of the two, so growth and shrinkage both count. With 600 durable bytes and
  // 500 non-zero ones appended, `end` is 1100 and the result is {1, 2}: block 0 is the same in
  // both, block 1 differs from byte 600 on.
  const std::size_t end = std::max(durable.size(), now.size());
  const auto byte = [](const std::string& s, std::size_t i) { return i < s.size() ? s[i] : '\0'; };
  for (std::size_t at = 0, b = 0; at < end; at += kDiskBlockBytes, ++b) {
    for (std::size_t i = at; i < std::min(end, at + kDiskBlockBytes); ++i) {
      if (byte(durable, i) != byte(now, i)) {
        blocks.push_back(b);
        // One differing byte settles a block, so each is listed once and in rising order.
        // whole_or_cut_kept relies on that order when it drops the last one.
        break;
      }
    }
  }
  return blocks;
}

// What a state keeps of a file's unsynced work: some of its changed blocks, and its size.
struct Kept {
  std::vector<std::size_t> blocks;
  std::size_t size = 0;
};

// `durable` with the blocks `kept` of `now` laid over it, at the size kept: a block past
// that size is not seen, and what the size reaches past every block kept reads as zeros.
std::string with_blocks(const std::string& durable, const std::string& now, const Kept& kept) {
  std::string bytes = durable;
  // Stretched to the longer size first, so that every replace below starts inside the string; the
  // size the state really has is set at the end.
  bytes.resize(std::max(durable.size(), now.size()), '\0');
  for (const std::size_t b : kept.blocks) {
    const std::size_t begin = b * kDiskBlockBytes;
    // A block can be listed because `durable` has bytes there and `now` has ended; there is
    // nothing of `now` to copy.
    if (begin >= now.size()) continue;
    const std::size_t end = std::min(now.size(), begin + kDiskBlockBytes);
    // Replaces as many bytes as it removes, the last block perhaps short, so the offsets of the
    // other blocks stay right.
    bytes.replace(begin, end - begin, now, begin, end - begin);
  }
  // Cuts or extends to the kept size. With 512 bytes durable and 1024 now, keeping block 1 but the
  // old size gives back the 512 durable bytes; keeping the size but not block 1 gives 512 zeros
  // after them.
  bytes.resize(kept.size, '\0');
  return bytes;
}

// Which of the changed blocks a state keeps, one vector of flags a state, the blocks given
// by the page (4 KiB, eight blocks) each is in: every subset while there are few; past that
// none, all, each block alone, each page alone, the even and the odd blocks, and
// `options.samples` drawn at random.
std::vector<std::vector<bool>> block_choices(const std::vector<std::uint64_t>& pages,
                                             const ExploreOptions& options, std::uint64_t salt) {
  const std::size_t n = pages.size();
  std::vector<std::vector<bool>> choices;
  if (n <= options.every_subset_up_to) {
    // Each bit of the mask is one block. Ten blocks give 1024 choices, and none gives a single
    // empty choice, so that the caller still builds one state. Mask 0, nothing kept, comes first,
    // which crash_states needs to list the durable state first. The shift needs n below 64.
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << n); ++mask) {
      std::vector<bool> keep(n);
      for (std::size_t i = 0; i < n; ++i) keep[i] = ((mask >> i) & 1u) != 0;
      choices.push_back(std::move(keep));
    }
    return choices;
  }
  // Past the limit the list grows by addition: 20 blocks in 3 pages give 2 + 20 + 3 + 2 + 256 =
  // 283 choices with the default samples. Nothing kept is again the first.
  choices.emplace_back(n, false);
  choices.emplace_back(n, true);
  for (std::size_t i = 0; i < n; ++i) {
    choices.emplace_back(n, false);
    choices.back()[i] = true;
  }
  // The set makes one choice for each distinct page, however many of its blocks changed.
  for (const std::uint64_t page : std::set<std::uint64_t>(pages.begin(), pages.end())) {
    choices.emplace_back(n, false);
    for (std::size_t i = 0; i < n; ++i) choices.back()[i] = pages[i] == page;
  }
  for (std::size_t parity = 0; parity < 2; ++parity) {
    choices.emplace_back(n, false);
    // Parity goes by place in the list, not by block number: of the blocks 3, 7 and 9 the even
    // choice keeps 3 and 9.
    for (std::size_t i = parity; i < n; i += 2) choices.back()[i] = true;
  }
  // The same seed and salt draw the same choices, so a failing state can be met again by repeating
  // the run; the salt varies the draw from one cut point to another.
  std::mt19937_64 random(options.seed ^ (salt * 0x9E3779B97F4A7C15ull));
  for (std::size_t s = 0; s < options.samples; ++s) {
    choices.emplace_back(n, false);
    // Takes the top bit of a fresh number for each block, so a sample keeps about half of them.
    for (std::size_t i = 0; i < n; ++i) choices.back()[i] = (random() >> 63) != 0;
  }
  return choices;
}

std::string block_list(const std::vector<std::size_t>& blocks) {
  std::string s = "{";
  for (const std::size_t b : blocks) {
    if (s.size() > 1) s += ',';
    s += std::to_string(b);
  }
  s += '}';
  return s;
}

}  // namespace

// Depends on the order of the entries, which the builders here fill from a map sorted by name. The
// file number is mixed in, so two names on one file differ from two files with equal bytes. The
// description is left out, so that different choices with the same outcome share a key.
std::uint64_t CrashState::key() const {
  std::uint64_t h = 0;
  const auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull; };
  for (const Entry& e : entries) {
    mix(std::hash<std::string>{}(e.name));
    mix(std::hash<std::string>{}(e.bytes));
    mix(e.bytes.size());
    mix(e.mode);
    mix(static_cast<std::uint64_t>(e.file));
  }
  return h;
}

// The pointer goes into `entries` and holds while they are unchanged. An empty file gives a
// pointer to an empty string, which tells it from a missing name.
const std::string* CrashState::bytes_of(const std::string& name) const {
  for (const Entry& e : entries) {
    if (e.name == name) return &e.bytes;
  }
  return nullptr;
}

// ---- The states ----

// The states of one prefix of the folder's name changes: the files those names hold, each
// with the choices of its unsynced blocks.
class PowerCutFileSystem::StateBuilder {
 public:
  // Both arguments are kept by reference and must outlive the builder; crash_states makes it as a
  // local for the length of one listing.
  StateBuilder(const PowerCutFileSystem& pc, const ExploreOptions& options)
      : pc_(pc), options_(options) {}

  void add_states(const Names& names, const std::string& names_said, std::vector<CrashState>& out,
                  std::set<std::uint64_t>& seen) {
    // Units of all the block-by-block files share one list, so the choices also mix files: two
    // files that each grew and changed two blocks give 6 units and 64 subsets.
    std::vector<std::pair<int, std::size_t>> units;  // file, block (or its size): one by one
    std::vector<int> whole_or_cut;                   // files chosen whole or cut
    // A set, because a file with two names must be varied once. A file with no name in this prefix
    // could not be seen after the cut and is passed over.
    std::set<int> in_play;
    for (const auto& [name, file] : names) in_play.insert(file);
    for (const int f : in_play) {
      const File& file = pc_.files_[static_cast<std::size_t>(f)];
      const std::vector<std::size_t> blocks = changed_blocks(file.durable, file.current);
      // Nothing unsynced, so there is nothing to choose; build falls back to the durable bytes.
      if (blocks.empty() && file.durable.size() == file.current.size()) continue;
      if (is_whole_or_cut(file)) {
        whole_or_cut.push_back(f);
        continue;
      }
      for (const std::size_t b : blocks) units.emplace_back(f, b);
      // The size is a unit of its own, so a state may have new blocks without the new size, or the
      // new size without the blocks.
      if (file.durable.size() != file.current.size()) units.emplace_back(f, kSize);
    }
    std::vector<std::uint64_t> pages;
    for (const auto& [file, block] : units) {
      // The file goes in the high 32 bits and the page in the low ones, so equal pages of two
      // files stay apart: block 17 of file 2 becomes (2 << 32) | 2. The size gets a low half of
      // all ones, a group apart from the file's pages.
      pages.push_back(static_cast<std::uint64_t>(file) << 32 |
                      (block == kSize ? 0xFFFFFFFFu : block / kBlocksInPage));
    }
    const auto choices = block_choices(
        pages, options_, static_cast<std::uint64_t>(pc_.cut_at_call_) * 131 + names.size());
    // This is 1 when there are no such files, so the loop below still goes once through the block
    // choices.
    const std::size_t wholes = whole_or_cut_choices(whole_or_cut.size());
    for (std::size_t w = 0; w < wholes; ++w) {
      for (const std::vector<bool>& keep : choices) {
        CrashState state = build(names, units, keep, whole_or_cut, w);
        // Different choices can give the same folder, as when a kept block lies past the kept
        // size. The first one met stays, with its description; `seen` belongs to the caller and so
        // covers the earlier prefixes too.
        if (!seen.insert(state.key()).second) continue;
        state.description = "power cut at call " + std::to_string(pc_.cut_at_call_) + " (" +
                            pc_.cut_call_ + "); " + names_said + state.description;
        out.push_back(std::move(state));
      }
    }
  }

 private:
  static constexpr std::size_t kSize = static_cast<std::size_t>(-1);  // the unit of the size

  // Each file told whole or cut: not written, cut (its first blocks but the last, its size
  // as far as they reach), torn (every block but one in its middle), whole.
  static constexpr std::size_t kWholeOrCutChoices = 4;
  // Four to the power of `files`: 1 for none, 16 for two. build reads each number below this as
  // base-4 digits, one a file.
  static std::size_t whole_or_cut_choices(std::size_t files) {
    std::size_t n = 1;
    for (std::size_t i = 0; i < files; ++i) n *= kWholeOrCutChoices;
    return n;
  }

  // Goes by the file's first name, so a file made as "a.journal" and then renamed is still told
  // whole or cut, and one renamed to such a name is not.
  bool is_whole_or_cut(const File& file) const {
    return std::any_of(options_.whole_or_cut.begin(), options_.whole_or_cut.end(),
                       [&](const std::string& end) { return ends_with(file.name, end); });
  }

  static Kept whole_or_cut_kept(const File& file, std::size_t choice, std::string& said) {
    Kept kept{changed_blocks(file.durable, file.current), file.current.size()};
    switch (choice) {
      case 0:
        said = "not written";
        return {{}, file.durable.size()};
      case 1:
        said = "cut before its last block";
        if (!kept.blocks.empty()) kept.blocks.pop_back();
        // With nothing durable and 1300 non-zero bytes now, the blocks are {0, 1, 2}; dropping
        // block 2 leaves the size at min(1300, 1024) = 1024. The outer max stops a cut among the
        // early blocks from shortening the file below its durable size.
        kept.size = kept.blocks.empty()
                        ? file.durable.size()
                        : std::max(file.durable.size(),
                                   std::min(file.current.size(),
                                            (kept.blocks.back() + 1) * kDiskBlockBytes));
        return kept;
      case 2:
        said = "torn in its middle block";
        if (!kept.blocks.empty()) {
          // Of {0, 1, 2} this drops block 1 and keeps the full new size, so the gap shows the
          // durable bytes, or zeros past their end. A lone changed block is itself the middle and
          // is dropped.
          kept.blocks.erase(kept.blocks.begin() +
                            static_cast<std::ptrdiff_t>(kept.blocks.size() / 2));
        }
        return kept;
      default:
        said = "whole";
        return kept;
    }
  }

  CrashState build(const Names& names, const std::vector<std::pair<int, std::size_t>>& units,
                   const std::vector<bool>& keep, const std::vector<int>& whole_or_cut,
                   std::size_t choice) const {
    std::map<int, Kept> kept;
    std::map<int, std::string> said;
    // Gives every file in play its durable size before the choices are read. Without it, a file
    // whose size unit is not kept would stay at the default 0 and come out empty.
    for (const auto& [f, unit] : units)
      kept[f].size = pc_.files_[static_cast<std::size_t>(f)].durable.size();
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (!keep[i]) continue;
      const auto& [f, unit] = units[i];
      if (unit == kSize) {
        kept[f].size = pc_.files_[static_cast<std::size_t>(f)].current.size();
      } else {
        kept[f].blocks.push_back(unit);
      }
    }
    for (const auto& [f, k] : kept) {
      const File& file = pc_.files_[static_cast<std::size_t>(f)];
      said[f] = "blocks " + block_list(k.blocks);
      if (file.durable.size() != file.current.size()) {
        said[f] += k.size == file.current.size() ? ", its new size" : ", its old size";
      }
    }
    for (const int f : whole_or_cut) {
      // Takes one base-4 digit a file, the lowest first: with two files, choice 6 gives the first
      // 6 % 4 = 2, torn, and the second 6 / 4 = 1, cut.
      kept[f] = whole_or_cut_kept(pc_.files_[static_cast<std::size_t>(f)],
                                  choice % kWholeOrCutChoices, said[f]);
      choice /= kWholeOrCutChoices;
    }
    CrashState state;
    for (const auto& [name, f] : names) {
      const File& file = pc_.files_[static_cast<std::size_t>(f)];
      const auto it = kept.find(f);
      // For a file with no entry in `kept`, one without unsynced work: no blocks laid over it, at
      // its durable size.
      const Kept nothing{{}, file.durable.size()};
      // Two names of one file get the same file number and bytes; restore turns the repeated
      // number into a hard link.
      state.entries.push_back(
          {name, f,
           with_blocks(file.durable, file.current, it != kept.end() ? it->second : nothing),
           file.mode});
    }
    for (const auto& [f, words] : said) {
      state.description += "; " + pc_.files_[static_cast<std::size_t>(f)].name + " " + words;
    }
    return state;
  }

  const PowerCutFileSystem& pc_;
  const ExploreOptions& options_;
};

// Walks the first 0, 1, 2 and so on of the folder's name changes, replaying one more each time, so
// n changes give n + 1 sets of names. For each set the builder varies the bytes independently of
// the names. The first state has no change, block or new size kept.
std::vector<CrashState> PowerCutFileSystem::crash_states(const ExploreOptions& options) const {
  std::vector<CrashState> states;
  std::set<std::uint64_t> seen;
  StateBuilder builder(*this, options);
  Names names = durable_names_;
  for (std::size_t kept = 0;; ++kept) {
    builder.add_states(
        names,
        "folder changes kept " + std::to_string(kept) + " of " + std::to_string(changes_.size()),
        states, seen);
    // Tested after add_states, so the prefix with every change is listed too, and before apply,
    // which would otherwise read past the end of `changes_`.
    if (kept == changes_.size()) break;
    apply(changes_[kept], names);
  }
  return states;
}

CrashState PowerCutFileSystem::durable_state() const {
  CrashState state;
  for (const auto& [name, f] : durable_names_) {
    const File& file = files_[static_cast<std::size_t>(f)];
    state.entries.push_back({name, f, file.durable, file.mode});
  }
  state.description = "only what was durable";
  return state;
}

// The folder's own path with a suffix, as "/tmp/w.parked/3" for file 3 of "/tmp/w": a sibling, so
// that listing the watched folder does not meet it.
std::string PowerCutFileSystem::parked(int file) const {
  return folder_ + ".parked/" + std::to_string(file);
}

// Works in two passes, clearing every regular file out and then placing the state's, so that names
// swapped between files cannot collide. Of the model it changes just `home_`, so the states of one
// cut can be restored one after another.
void PowerCutFileSystem::restore(const CrashState& state) {
  fs::create_directories(folder_ + ".parked");
  // Every file of the folder out of the way: parked when it is one a state may name again
  // (so that it keeps its inode), removed otherwise.
  std::map<FileId, int> file_at_home;
  for (const auto& [file, id] : home_) file_at_home[id] = file;
  std::vector<fs::path> present;
  // The paths are gathered before anything moves, because whether a directory iterator sees
  // entries changed during the walk is unspecified.
  for (const fs::directory_entry& e : fs::directory_iterator(folder_)) present.push_back(e.path());
  for (const fs::path& p : present) {
    FileId id;
    if (!real_id(p.string(), id)) continue;  // a folder or a link: left alone
    const auto home = file_at_home.find(id);
    // When a file has two names, the first is parked and the second finds the place taken and is
    // removed; the inode lives on under the parked name.
    if (home != file_at_home.end() && !fs::exists(parked(home->second))) {
      fs::rename(p, parked(home->second));
    } else {
      fs::remove(p);
    }
  }
  // Then each name of the state on its file, and each file holding its bytes.
  std::map<int, std::string> placed;
  for (const CrashState::Entry& e : state.entries) {
    const std::string path = folder_ + "/" + e.name;
    // A file already placed under another name of this state gets a hard link to it, so a write
    // through either name shows in both.
    if (const auto it = placed.find(e.file); it != placed.end()) {
      fs::create_hard_link(it->second, path);
      continue;
    }
    // May also be a file parked by an earlier restore whose state did not name it, which is how it
    // keeps its inode until a later state does.
    if (fs::exists(parked(e.file))) {
      fs::rename(parked(e.file), path);
    } else {
      // No real file is left to bring back, as after an unlink, so a new one is made. Its new
      // inode goes into `home_`, so that the next restore parks it rather than removing it.
      write_whole(path, "");
      FileId id;
      if (real_id(path, id)) home_[e.file] = id;
    }
    placed[e.file] = path;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);  // a 0444 file too
    write_whole(path, e.bytes);
    // The mode goes on last, since a read-only one set earlier could stop the write above.
    fs::permissions(path, static_cast<fs::perms>(e.mode));
  }
}

// ---- The model ----

PowerCutFileSystem::PowerCutFileSystem(const std::string& folder)
    : PowerCutFileSystem(folder, support::posix_file_system()) {}

// The folder must exist: the directory iterator in snapshot throws when it cannot open it.
// `folder_` is set before snapshot reads it.
PowerCutFileSystem::PowerCutFileSystem(const std::string& folder, platform::FileSystem& real)
    : FileSystemWrapper(real), folder_(normal_folder(folder)) {
  snapshot();
}

// The error_code form keeps a failed removal from throwing out of the destructor. The watched
// folder stays as it is.
PowerCutFileSystem::~PowerCutFileSystem() {
  std::error_code ignored;
  fs::remove_all(folder_ + ".parked", ignored);
}

// Two names with one inode get the same file number through known_file, so hard links made
// beforehand are modelled as such. Both tables of names start equal, with no change pending.
void PowerCutFileSystem::snapshot() {
  for (const fs::directory_entry& e : fs::directory_iterator(folder_)) {
    FileId id;
    if (!real_id(e.path().string(), id)) continue;
    names_[e.path().filename().string()] = known_file(id, e.path().string());
  }
  durable_names_ = names_;
}

// The overrides ask this before they reach the real file system, so the call the power goes at
// does nothing there but a close. The count goes up first: after 5 calls cut_at(1) sets `cut_at_`
// to 6, and the next call is the sixth. A `cut_at_` of 0 chooses no call. Once cut, the noted call
// is not overwritten.
bool PowerCutFileSystem::power_off(const char* what, const std::string& path) {
  ++calls_;
  if (!cut_ && cut_at_ > 0 && calls_ >= cut_at_) {
    cut_ = true;
    cut_at_call_ = calls_;
    cut_call_ = std::string(what) + " " + name_in_folder(path);
  }
  return cut_;
}

bool PowerCutFileSystem::watched(const std::string& path) const {
  return normal_folder(platform::directory_of(path)) == folder_;
}

// Gives "" for a path that ends in a slash. The folder calls add one on purpose when they report
// to power_off, so the cut call is noted without a name.
std::string PowerCutFileSystem::name_in_folder(const std::string& path) {
  return fs::path(path).filename().string();
}

// Descriptors are reused by the system, so this holds because close erases the entry and each open
// or create in the folder writes a new one.
int PowerCutFileSystem::file_of(const FileHandle& handle) const {
  const auto it = open_.find(handle.fd);
  return it == open_.end() ? -1 : it->second;
}

int PowerCutFileSystem::known_file(const FileId& id, const std::string& path) {
  if (const auto it = file_at_.find(id); it != file_at_.end()) return it->second;
  File file;
  // The bytes it has when first met count as durable. The number returned is an index into
  // `files_`, which only grows, so it stays good after the file is unlinked.
  file.durable = file.current = whole_file(path);
  FileId ignored;
  real_id(path, ignored, &file.mode);
  file.name = name_in_folder(path);
  files_.push_back(std::move(file));
  const int f = static_cast<int>(files_.size()) - 1;
  file_at_[id] = f;
  home_[f] = id;
  return f;
}

// A file just made: nothing of it durable. Its inode may be one a removed file had.
int PowerCutFileSystem::new_file(const FileHandle& handle, const std::string& name) {
  FileInfo info;
  File file;
  file.name = name;
  // Asks target() rather than this class's own fstat, which would count as a call and could be the
  // one the power goes at.
  if (target().fstat(handle, info).ok()) file.mode = info.mode;
  files_.push_back(std::move(file));
  const int f = static_cast<int>(files_.size()) - 1;
  const FileId id{info.device, info.inode};
  // The old file gives up its claim on a reused inode; otherwise restore would find two files at
  // home in one real file.
  if (const auto it = file_at_.find(id); it != file_at_.end()) home_.erase(it->second);
  file_at_[id] = f;
  home_[f] = id;
  open_[handle.fd] = f;
  return f;
}

// Serves both the names as they are now and the replay in crash_states, so replaying every change
// onto the durable names gives the present ones.
void PowerCutFileSystem::apply(const NameChange& change, Names& names) {
  switch (change.kind) {
    case NameChange::kName:
      names[change.name] = change.file;
      break;
    case NameChange::kUnname:
      names.erase(change.name);
      break;
    case NameChange::kRename: {
      const auto it = names.find(change.name);
      if (it == names.end() || change.name == change.to) break;
      const int f = it->second;
      // The file number is copied out first, as erasing ends the iterator. A file that `to` named
      // before loses that name but stays in `files_`, for the states in which the rename has not
      // reached the disk.
      names.erase(it);
      names[change.to] = f;
      break;
    }
  }
}

// Called after the real call has succeeded. A file made without a name takes its first one here.
void PowerCutFileSystem::name_changed(NameChange change) {
  if (change.kind == NameChange::kName && change.file >= 0) {
    std::string& first = files_[static_cast<std::size_t>(change.file)].name;
    if (first.empty()) first = change.name;
  }
  // Must come before the push, which moves the strings out of `change`.
  apply(change, names_);
  changes_.push_back(std::move(change));
}

// ---- The calls ----

FileStatus PowerCutFileSystem::open(const std::string& path, bool writable, FileHandle& out) {
  if (power_off("open", path)) return power_failure(FileOp::kOpen, path);
  const FileStatus s = FileSystemWrapper::open(path, writable, out);
  FileInfo info;
  if (s.ok() && watched(path) && target().fstat(out, info).ok()) {
    // Ties the descriptor to the file, so that later writes and syncs through it reach the model.
    // A file already known by its inode keeps its number and its unsynced bytes.
    open_[out.fd] = known_file({info.device, info.inode}, path);
  }
  return s;
}

FileStatus PowerCutFileSystem::open_no_follow(const std::string& path, FileHandle& out) {
  if (power_off("open", path)) return power_failure(FileOp::kOpen, path);
  const FileStatus s = FileSystemWrapper::open_no_follow(path, out);
  FileInfo info;
  if (s.ok() && watched(path) && target().fstat(out, info).ok()) {
    open_[out.fd] = known_file({info.device, info.inode}, path);
  }
  return s;
}

FileStatus PowerCutFileSystem::close(FileHandle& file) {
  // Forgotten whether or not the power is on, because the descriptor is closed in both cases and
  // its number may be handed out again. Closing makes nothing durable.
  open_.erase(file.fd);
  if (power_off("close", file.path)) {
    // Copied first, because the close below takes the handle by non-const reference and may change
    // its path.
    const std::string path = file.path;
    (void)FileSystemWrapper::close(file);  // the descriptor goes, and its lock with it
    return power_failure(FileOp::kClose, path);
  }
  return FileSystemWrapper::close(file);
}

FileStatus PowerCutFileSystem::pread(const FileHandle& file, void* buffer, std::size_t n,
                                     std::uint64_t offset, std::size_t& got) {
  if (power_off("pread", file.path)) return power_failure(FileOp::kRead, file.path);
  return FileSystemWrapper::pread(file, buffer, n, offset, got);
}

FileStatus PowerCutFileSystem::pwrite(const FileHandle& file, const void* buffer, std::size_t n,
                                      std::uint64_t offset, std::size_t& done) {
  if (power_off("pwrite", file.path)) return power_failure(FileOp::kWrite, file.path);
  const FileStatus s = FileSystemWrapper::pwrite(file, buffer, n, offset, done);
  const int f = file_of(file);
  if (s.ok() && f >= 0) {
    std::string& now = files_[static_cast<std::size_t>(f)].current;
    const std::size_t at = static_cast<std::size_t>(offset);
    // Writing 50 bytes at offset 200 of a 100-byte file grows it to 250, with zeros from 100 to
    // 199, as a hole reads. `done`, not `n`, is what counts, so a short write adds just what was
    // written.
    if (now.size() < at + done) now.resize(at + done, '\0');
    now.replace(at, done, static_cast<const char*>(buffer), done);
  }
  return s;
}

FileStatus PowerCutFileSystem::sync(const FileHandle& file) {
  if (power_off("sync", file.path)) return power_failure(FileOp::kSync, file.path);
  const FileStatus s = FileSystemWrapper::sync(file);
  const int f = file_of(file);
  if (s.ok() && f >= 0) {
    File& synced = files_[static_cast<std::size_t>(f)];
    // Makes the bytes and the size durable, but not the file's name: until the folder is synced
    // too, a state may hold these bytes under no name.
    synced.durable = synced.current;
  }
  return s;
}

FileStatus PowerCutFileSystem::try_lock(const FileHandle& file, platform::LockKind kind) {
  if (power_off("lock", file.path)) return power_failure(FileOp::kLock, file.path);
  return FileSystemWrapper::try_lock(file, kind);
}

FileStatus PowerCutFileSystem::unlock(const FileHandle& file) {
  if (power_off("unlock", file.path)) return power_failure(FileOp::kLock, file.path);
  return FileSystemWrapper::unlock(file);
}

FileStatus PowerCutFileSystem::fstat(const FileHandle& file, FileInfo& info) {
  if (power_off("fstat", file.path)) return power_failure(FileOp::kStat, file.path);
  return FileSystemWrapper::fstat(file, info);
}

FileStatus PowerCutFileSystem::stat(const std::string& path, FileInfo& info) {
  if (power_off("stat", path)) return power_failure(FileOp::kStat, path);
  return FileSystemWrapper::stat(path, info);
}

FileStatus PowerCutFileSystem::identify_open(const FileHandle& file, FileInfo& info) {
  if (power_off("fstat", file.path)) return power_failure(FileOp::kStat, file.path);
  return FileSystemWrapper::identify_open(file, info);
}

FileStatus PowerCutFileSystem::identify(const std::string& path, FileInfo& info) {
  if (power_off("identify", path)) return power_failure(FileOp::kStat, path);
  return FileSystemWrapper::identify(path, info);
}

// With the power off nothing can be told free: the open that follows fails.
bool PowerCutFileSystem::may_exist(const std::string& path) {
  if (power_off("look at", path)) return true;
  return FileSystemWrapper::may_exist(path);
}

// A change of mode is metadata the model takes as durable at once: the tests look at bytes
// and names.
FileStatus PowerCutFileSystem::set_mode(const FileHandle& file, unsigned mode) {
  if (power_off("chmod", file.path)) return power_failure(FileOp::kMode, file.path);
  const FileStatus s = FileSystemWrapper::set_mode(file, mode);
  FileInfo info;
  const int f = file_of(file);
  // The mode is read back from the real file, so the model holds what the system set rather than
  // what was asked for.
  if (s.ok() && f >= 0 && target().fstat(file, info).ok()) {
    files_[static_cast<std::size_t>(f)].mode = info.mode;
  }
  return s;
}

FileStatus PowerCutFileSystem::real_path(const std::string& path, std::string& out) {
  if (power_off("realpath", path)) return power_failure(FileOp::kResolve, path);
  return FileSystemWrapper::real_path(path, out);
}

FileStatus PowerCutFileSystem::create_unnamed(const std::string& directory, FileHandle& out) {
  if (power_off("create unnamed in", directory + "/")) {
    return power_failure(FileOp::kCreate, directory);
  }
  const FileStatus s = FileSystemWrapper::create_unnamed(directory, out);
  // No name change is noted, so the file appears in no state until link_unnamed names it; its
  // writes and syncs are followed through the descriptor meanwhile.
  if (s.ok() && normal_folder(directory) == folder_) new_file(out, "");
  return s;
}

FileStatus PowerCutFileSystem::link_unnamed(const FileHandle& file, const std::string& path) {
  if (power_off("link", path)) return power_failure(FileOp::kLink, path);
  const FileStatus s = FileSystemWrapper::link_unnamed(file, path);
  const int f = file_of(file);
  if (s.ok() && f >= 0 && watched(path)) {
    name_changed({NameChange::kName, name_in_folder(path), "", f});
  }
  return s;
}

FileStatus PowerCutFileSystem::create_temporary(const std::string& prefix, FileHandle& out) {
  if (power_off("create", prefix)) return power_failure(FileOp::kCreate, prefix);
  const FileStatus s = FileSystemWrapper::create_temporary(prefix, out);
  // The name is made up during the call, so the test is on `out.path` and not on the prefix.
  if (s.ok() && watched(out.path)) {
    const int f = new_file(out, name_in_folder(out.path));
    name_changed({NameChange::kName, name_in_folder(out.path), "", f});
  }
  return s;
}

FileStatus PowerCutFileSystem::create_exclusive(const std::string& path, unsigned mode,
                                                FileHandle& out) {
  if (power_off("create", path)) return power_failure(FileOp::kCreate, path);
  const FileStatus s = FileSystemWrapper::create_exclusive(path, mode, out);
  if (s.ok() && watched(path)) {
    // new_file and not known_file: the inode may have belonged to a removed file, whose bytes must
    // not pass to this one.
    const int f = new_file(out, name_in_folder(path));
    name_changed({NameChange::kName, name_in_folder(path), "", f});
  }
  return s;
}

FileStatus PowerCutFileSystem::link(const std::string& from, const std::string& to) {
  if (power_off("link", to)) return power_failure(FileOp::kLink, to);
  const FileStatus s = FileSystemWrapper::link(from, to);
  FileId id;
  if (s.ok() && watched(to) && real_id(to, id)) {
    // Looked up by inode, so a link to a known file shares its number. One linked in from
    // elsewhere is noted now, its bytes durable but its name not.
    name_changed({NameChange::kName, name_in_folder(to), "", known_file(id, to)});
  }
  return s;
}

FileStatus PowerCutFileSystem::unlink(const std::string& path) {
  if (power_off("unlink", path)) return power_failure(FileOp::kUnlink, path);
  const FileStatus s = FileSystemWrapper::unlink(path);
  // The file's bytes stay in `files_`, since a state that keeps fewer name changes still has the
  // name and needs them.
  if (s.ok() && watched(path)) name_changed({NameChange::kUnname, name_in_folder(path), "", -1});
  return s;
}

FileStatus PowerCutFileSystem::rename(const std::string& from, const std::string& to) {
  if (power_off("rename", to)) return power_failure(FileOp::kRename, to);
  const FileStatus s = FileSystemWrapper::rename(from, to);
  if (s.ok()) renamed(from, to);
  return s;
}

// Inside the folder a rename is one change, so a state has it wholly or not at all. Moving out
// counts as a removed name, and moving in as a new name on a file whose bytes are taken as
// durable.
void PowerCutFileSystem::renamed(const std::string& from, const std::string& to) {
  if (watched(from) && watched(to)) {
    name_changed({NameChange::kRename, name_in_folder(from), name_in_folder(to), -1});
  } else if (watched(from)) {
    name_changed({NameChange::kUnname, name_in_folder(from), "", -1});
  } else if (FileId id; watched(to) && real_id(to, id)) {
    name_changed({NameChange::kName, name_in_folder(to), "", known_file(id, to)});
  }
}

FileStatus PowerCutFileSystem::rename_no_replace(const std::string& from, const std::string& to) {
  if (power_off("rename", to)) return power_failure(FileOp::kRename, to);
  const FileStatus s = FileSystemWrapper::rename_no_replace(from, to);
  if (s.ok()) renamed(from, to);
  return s;
}

FileStatus PowerCutFileSystem::sync_directory(const std::string& directory) {
  if (power_off("sync folder", directory + "/")) {
    return power_failure(FileOp::kSyncDirectory, directory);
  }
  const FileStatus s = FileSystemWrapper::sync_directory(directory);
  if (s.ok() && normal_folder(directory) == folder_) {
    // These two steps go together: the durable names with `changes_` replayed must give the
    // present names. The files' bytes are untouched, so a name may be durable while its file still
    // reads as empty.
    durable_names_ = names_;
    changes_.clear();
  }
  return s;
}

}  // namespace support
