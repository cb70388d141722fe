// The student file on a POSIX descriptor.
//
// Reads and writes use pread/pwrite at slot offsets, with our own "current position" for
// "read next", so a write never depends on where a read left a stream.
//
// Locking uses flock(2) on the whole file, not fcntl record locks: an fcntl lock belongs to
// the process and silently vanishes when any descriptor of the file is closed anywhere in
// the process, while an flock lock belongs to the open file description, so only this
// archivo's own close or unlock releases it. Two copies of the program each open the file
// themselves and so exclude each other. Readers take a shared lock because a 66-byte
// buffered read racing a write can be torn on ext4.
//
// A new file is written whole under a temporary name and published with link(2), which
// never replaces an existing name: two copies creating the file at once end up on the same
// file, and no copy ever sees a half-written table under the real name.
#include "studentfile/archivo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr long table_bytes = long{max} * t_reg;  // 8250: slots 0..124, never written past

bool valid_slot(long i) { return i >= 0 && i < max; }

// Keeps errno across cleanup calls, so the caller sees the first failure.
class SaveErrno {
 public:
  SaveErrno() : saved_(errno) {}
  ~SaveErrno() { errno = saved_; }
  SaveErrno(const SaveErrno&) = delete;
  SaveErrno& operator=(const SaveErrno&) = delete;

 private:
  int saved_;
};

// Reads len bytes at off, looping over EINTR and short counts. Bytes past the end of the
// file read as zero: a short file is used as it is.
bool pread_full(archivo& fp, unsigned char* buf, long len, long off) {
  long got = 0;
  while (got < len) {
    ++fp.llamadas_read;
    const ssize_t n = ::pread(fp.fd, buf + got, static_cast<std::size_t>(len - got), off + got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;  // end of file
    got += n;
  }
  std::memset(buf + got, 0, static_cast<std::size_t>(len - got));
  return true;
}

// Writes len bytes at off, looping over EINTR and short counts.
bool pwrite_full(int fd, const unsigned char* buf, long len, long off) {
  long done = 0;
  while (done < len) {
    const ssize_t n = ::pwrite(fd, buf + done, static_cast<std::size_t>(len - done), off + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // no progress and no error: give up rather than spin
      errno = EIO;
      return false;
    }
    done += n;
  }
  return true;
}

bool sync_data(archivo& fp) {
  ++fp.sincronizaciones;
  while (::fdatasync(fp.fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Reads the 66 bytes at byte offset pos (a slot start) into out.
//
// Inside a locked operation the bytes come through the cache: the first record is one
// 66-byte pread (a lookup found at home costs one read call); the first miss after that
// reads from the missed slot to the end of the table in one call, since probing goes on
// sequentially from there; a search that wraps misses once more at slot 0. So a search
// through the whole table costs at most three read calls. Nothing in the cache outlives the
// lock, because another copy may change the file as soon as the lock is gone.
bool read_record(archivo& fp, long pos, unsigned char* out) {
  if (fp.fd < 0) {
    errno = EBADF;
    return false;
  }
  if (fp.lock_depth == 0) {
    // A lone read takes a shared lock for itself, so it never sees a half-written slot.
    bloqueo lock(fp, false);
    if (!lock.ok()) return false;
    return read_record(fp, pos, out);
  }
  ++fp.lecturas_registro;
  if (fp.cache_valid && pos >= fp.cache_begin && pos + t_reg <= fp.cache_end) {
    std::memcpy(out, fp.cache + pos, t_reg);
    return true;
  }
  if (!fp.cache_valid) {
    if (!pread_full(fp, fp.cache + pos, t_reg, pos)) return false;
    fp.cache_begin = pos;
    fp.cache_end = pos + t_reg;
    fp.cache_valid = true;
  } else {
    if (!pread_full(fp, fp.cache + pos, table_bytes - pos, pos)) {
      fp.cache_valid = false;
      return false;
    }
    // The old range stays usable if it touches the new one: we still hold the lock.
    if (!(fp.cache_begin <= pos && pos <= fp.cache_end)) fp.cache_begin = pos;
    fp.cache_end = table_bytes;
  }
  std::memcpy(out, fp.cache + pos, t_reg);
  return true;
}

// Writes one record at slot i without syncing; keeps the cache equal to the file.
bool write_record(archivo& fp, int i, const alumno& reg) {
  unsigned char bytes[t_reg];
  encode_alumno(reg, bytes);
  const long pos = long{i} * t_reg;
  ++fp.escrituras;
  fp.posicion = pos + t_reg;
  if (!pwrite_full(fp.fd, bytes, t_reg, pos)) {
    fp.cache_valid = false;  // the slot's bytes on disk are unknown now
    return false;
  }
  if (fp.cache_valid && pos >= fp.cache_begin && pos + t_reg <= fp.cache_end) {
    std::memcpy(fp.cache + pos, bytes, t_reg);
  }
  return true;
}

bool write_zero_table(archivo& fp) {
  const alumno vacio = alumno_vacio();
  for (int i = 0; i < max; ++i) {
    if (!write_record(fp, i, vacio)) return false;
  }
  return true;
}

// Directory part of a path: "." for a bare name.
std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes a new file's name durable. A failure is ignored on purpose: the file is already
// visible and possibly in use by another copy, so it can be neither withdrawn nor reported
// as not made; its records are synced one by one as they are written.
void sync_directory(const char* nombre) {
  SaveErrno keep;
  const int dir = ::open(directory_of(nombre).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// The mode a plain create would give: 0666 less the umask. umask can only be read by
// setting it, which is safe here because the program has one thread.
mode_t creation_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Creates the temporary file next to fp.nombre, as ".<name>.XXXXXX".
bool make_temporary(archivo& fp) {
  const std::string nombre = fp.nombre;
  const auto slash = nombre.rfind('/');
  const std::string base = slash == std::string::npos ? nombre : nombre.substr(slash + 1);
  const std::string prefix = slash == std::string::npos ? "" : nombre.substr(0, slash + 1);
  const std::string templ = prefix + "." + base + ".XXXXXX";
  if (templ.size() >= sizeof fp.temporal) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(fp.temporal, templ.c_str(), templ.size() + 1);
  const int fd = ::mkstemp(fp.temporal);
  if (fd < 0) {
    fp.temporal[0] = '\0';
    return false;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // no child (the printer) keeps the file open
  fp.fd = fd;
  return true;
}

// Leaves the temporary behind (closed and removed) and opens the file published under
// fp.nombre for read and write, unchanged.
bool open_published(archivo& fp) {
  ::close(fp.fd);
  fp.fd = -1;
  ::unlink(fp.temporal);
  fp.temporal[0] = '\0';
  fp.cache_valid = false;
  fp.posicion = 0;
  fp.fd = ::open(fp.nombre, O_RDWR | O_CLOEXEC);
  if (fp.fd < 0) {
    cerrar(fp);
    return false;
  }
  return true;
}

bool link_unsupported(int err) {
  return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

// For file systems without hard links (FAT, some network shares): the file is created
// under its own name with O_EXCL and filled with zeros under the exclusive lock. Another
// copy may open it between the create and the lock; it then finds a short file, which
// reads as never-used slots, and must wait for our lock to write. If it got the lock
// first and already wrote a record, the file is no longer empty and is left as it is.
// A failure here closes fp but leaves the short file in place: another copy may use it.
bool create_in_place(archivo& fp) {
  ::close(fp.fd);
  fp.fd = -1;
  ::unlink(fp.temporal);
  fp.temporal[0] = '\0';
  fp.fd = ::open(fp.nombre, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fp.fd < 0) {
    if (errno == EEXIST) {
      fp.fd = ::open(fp.nombre, O_RDWR | O_CLOEXEC);
      if (fp.fd >= 0) return true;
    }
    cerrar(fp);
    return false;
  }
  bool ok;
  {
    bloqueo lock(fp, true);
    struct stat st {};
    ok = lock.ok() && ::fstat(fp.fd, &st) == 0 &&
         (st.st_size != 0 || (write_zero_table(fp) && sync_data(fp)));
  }
  if (!ok) {
    cerrar(fp);
    return false;
  }
  sync_directory(fp.nombre);
  return true;
}

}  // namespace

archivo::~archivo() { cerrar(*this); }

bool abrir(archivo& fp, const char* nombre, const char* modo) {
  cerrar(fp);
  fp.lecturas_registro = fp.llamadas_read = fp.escrituras = fp.sincronizaciones = 0;
  if (nombre == nullptr || modo == nullptr) {
    errno = EINVAL;
    return false;
  }
  if (std::strlen(nombre) >= sizeof fp.nombre) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::strcpy(fp.nombre, nombre);
  const std::string m = modo;
  if (m == "wb+") {
    if (!make_temporary(fp)) {
      cerrar(fp);
      return false;
    }
    fp.escritura = true;
    return true;
  }
  int flags;
  if (m == "rb") {
    flags = O_RDONLY;
  } else if (m == "rb+") {
    flags = O_RDWR;
  } else {
    cerrar(fp);
    errno = EINVAL;
    return false;
  }
  fp.fd = ::open(nombre, flags | O_CLOEXEC);
  if (fp.fd < 0) {
    cerrar(fp);
    return false;
  }
  // A directory opens read-only but reads nothing; refuse it here, as "rb+" does.
  struct stat st {};
  if (::fstat(fp.fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) errno = EISDIR;
    cerrar(fp);
    return false;
  }
  fp.escritura = flags == O_RDWR;
  return true;
}

void cerrar(archivo& fp) {
  SaveErrno keep;
  if (fp.fd >= 0) {
    // Every write was already synced, so a close error loses nothing we reported stored.
    ::close(fp.fd);
  }
  if (fp.temporal[0] != '\0') ::unlink(fp.temporal);  // a "wb+" file never published
  fp.fd = -1;
  fp.posicion = 0;
  fp.escritura = false;
  fp.lock_depth = 0;
  fp.lock_kind = 0;
  fp.temporal[0] = '\0';
  fp.nombre[0] = '\0';
  fp.cache_begin = fp.cache_end = 0;
  fp.cache_valid = false;
}

bool crear_archivo(archivo& fp) {
  if (fp.fd < 0 || !fp.escritura) {
    errno = EBADF;
    return false;
  }
  if (fp.temporal[0] == '\0') {
    // Opened "rb+": the file is visible, so rewrite it under the exclusive lock.
    bloqueo lock(fp, true);
    return lock.ok() && write_zero_table(fp) && sync_data(fp);
  }
  if (!(write_zero_table(fp) && sync_data(fp) && ::fchmod(fp.fd, creation_mode()) == 0)) {
    cerrar(fp);
    return false;
  }
  if (::link(fp.temporal, fp.nombre) == 0) {
    // The file now has both names; dropping the temporary one cannot lose data, so a
    // failure to do so is not worth failing the creation for.
    ::unlink(fp.temporal);
    fp.temporal[0] = '\0';
    sync_directory(fp.nombre);
    return true;
  }
  if (errno == EEXIST) return open_published(fp);  // another copy made it first
  if (link_unsupported(errno)) return create_in_place(fp);
  cerrar(fp);
  return false;
}

bool leer_slot(archivo& fp, int i, alumno& reg) {
  if (!valid_slot(i)) {
    errno = EINVAL;
    return false;
  }
  fp.posicion = long{i} * t_reg;
  return leer_siguiente(fp, reg);
}

bool leer_siguiente(archivo& fp, alumno& reg) {
  const long pos = fp.posicion;
  if (pos % t_reg != 0 || !valid_slot(pos / t_reg)) {
    errno = EINVAL;
    return false;
  }
  unsigned char bytes[t_reg];
  const bool ok = read_record(fp, pos, bytes);
  fp.posicion = pos + t_reg;
  if (ok) reg = decode_alumno(bytes);
  return ok;
}

bool escribir_slot(archivo& fp, int i, const alumno& reg) {
  if (!valid_slot(i)) {
    errno = EINVAL;
    return false;
  }
  if (fp.fd < 0) {
    errno = EBADF;
    return false;
  }
  if (fp.lock_depth == 0) {
    // A lone write takes the exclusive lock for itself, so no reader sees it half done.
    bloqueo lock(fp, true);
    return lock.ok() && write_record(fp, i, reg) && sync_data(fp);
  }
  return write_record(fp, i, reg) && sync_data(fp);
}

void rebobinar(archivo& fp) { fp.posicion = 0; }

bloqueo::bloqueo(archivo& fp, bool exclusivo) : fp_(fp), ok_(false) {
  if (fp.fd < 0) {
    errno = EBADF;
    return;
  }
  if (fp.lock_depth > 0) {
    // flock would turn a shared lock into an exclusive one by releasing it first, letting
    // a writer in between: refuse instead.
    if (exclusivo && fp.lock_kind == LOCK_SH) {
      errno = EINVAL;
      return;
    }
    ++fp.lock_depth;
    ok_ = true;
    return;
  }
  const int kind = exclusivo ? LOCK_EX : LOCK_SH;
  // Blocks while another copy holds the lock; it holds it for one operation only, never
  // while waiting for a key, so the wait is short.
  while (::flock(fp.fd, kind) != 0) {
    if (errno != EINTR) return;
  }
  fp.lock_depth = 1;
  fp.lock_kind = kind;
  fp.cache_valid = false;
  ok_ = true;
}

bloqueo::~bloqueo() {
  if (!ok_ || fp_.lock_depth == 0) return;  // depth 0: the file was closed meanwhile
  if (--fp_.lock_depth > 0) return;
  fp_.lock_kind = 0;
  fp_.cache_valid = false;
  SaveErrno keep;
  // An unlock error is ignored: the lock goes with the descriptor at close anyway.
  if (fp_.fd >= 0) ::flock(fp_.fd, LOCK_UN);
}
