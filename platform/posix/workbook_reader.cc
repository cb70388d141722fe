// libzip and expat through dlopen: their functions are looked up by name, each typed by the
// library's own declaration, so a call cannot drift from the header the build saw. A
// library once opened stays loaded for the rest of the run.
#include "platform/posix/workbook_reader.h"

#include <dlfcn.h>
#include <expat.h>
#include <zip.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/posix/dynamic_library.h"

#ifndef ALUMNOS_LIBZIP_SONAME
#error "ALUMNOS_LIBZIP_SONAME must be defined by the build"
#endif
#ifndef ALUMNOS_EXPAT_SONAME
#error "ALUMNOS_EXPAT_SONAME must be defined by the build"
#endif
#ifndef ALUMNOS_LIBZIP_PACKAGE
// Empty stands for a package the build did not know; missing() then leaves the apt-get hint out.
#define ALUMNOS_LIBZIP_PACKAGE ""
#endif
#ifndef ALUMNOS_EXPAT_PACKAGE
#define ALUMNOS_EXPAT_PACKAGE ""
#endif

namespace platform {
namespace {

// Why a library could not be used, naming the package that holds the build's own.
std::string missing(const std::string& library, const std::string& default_library,
                    const char* package) {
  std::string why = "falta la biblioteca " + library + " para leer libros .xlsx y .ods";
  // The hint fits only the library the build found: another file name, given to the reader's
  // constructor, need not come from that package.
  if (library == default_library && package[0] != '\0') {
    why += std::string(" (Debian/Ubuntu: apt-get install ") + package + ")";
  }
  return why;
}

// The table of libzip functions, null until looked up. open_zip tests `loaded` before it calls
// through any of them.
struct Zip {
  bool loaded = false;
  decltype(&zip_error_init) error_init = nullptr;
  decltype(&zip_error_fini) error_fini = nullptr;
  decltype(&zip_error_code_zip) error_code = nullptr;
  decltype(&zip_source_buffer_create) buffer_source = nullptr;
  decltype(&zip_source_free) source_free = nullptr;
  decltype(&zip_open_from_source) open = nullptr;
  decltype(&zip_discard) discard = nullptr;
  decltype(&zip_name_locate) locate = nullptr;
  decltype(&zip_fopen_index) fopen_index = nullptr;
  decltype(&zip_fread) fread = nullptr;
  decltype(&zip_fclose) fclose = nullptr;
  decltype(&zip_file_get_error) file_error = nullptr;
  decltype(&zip_get_error) archive_error = nullptr;
};

// The && chain stops at the first function not found and yields false. A field added to Zip needs
// its own look_up here, or it stays null and crashes when called.
Zip load_zip(const std::string& name) {
  return load_library<Zip>(name, [](void* handle, Zip& lib) {
    return look_up(handle, "zip_error_init", lib.error_init) &&
           look_up(handle, "zip_error_fini", lib.error_fini) &&
           look_up(handle, "zip_error_code_zip", lib.error_code) &&
           look_up(handle, "zip_source_buffer_create", lib.buffer_source) &&
           look_up(handle, "zip_source_free", lib.source_free) &&
           look_up(handle, "zip_open_from_source", lib.open) &&
           look_up(handle, "zip_discard", lib.discard) &&
           look_up(handle, "zip_name_locate", lib.locate) &&
           look_up(handle, "zip_fopen_index", lib.fopen_index) &&
           look_up(handle, "zip_fread", lib.fread) && look_up(handle, "zip_fclose", lib.fclose) &&
           look_up(handle, "zip_file_get_error", lib.file_error) &&
           look_up(handle, "zip_get_error", lib.archive_error);
  });
}

// libzip's error, in Spanish: the faults a damaged or unusual workbook shows.
std::string zip_reason(int code) {
  // Takes libzip's ZIP_ER_ codes, from a zip_error_t or straight from fclose. Codes that mean the
  // same to the user share a text; the rest keep their number, so that they can still be looked
  // up.
  switch (code) {
    case ZIP_ER_NOZIP:
      return "no es un archivo zip entero (falta su directorio central)";
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
      return "archivo zip danado o incompleto";
    case ZIP_ER_CRC:
      return "archivo zip danado (CRC)";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return "datos comprimidos danados";
    case ZIP_ER_COMPNOTSUPP:
      return "metodo de compresion no admitido";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return "miembro cifrado: guarde el libro sin contrasena";
    case ZIP_ER_MULTIDISK:
      return "archivo zip en varias partes";
    case ZIP_ER_MEMORY:
      return "memoria agotada";
    default:
      return "error " + std::to_string(code) + " de libzip";
  }
}

// Owns the open archive and borrows the bytes under it, which the caller of open_zip must keep
// until this object is gone.
class LibzipArchive final : public ZipArchive {
 public:
  // The function table is copied, since the one in open_zip is a local that ends with that call.
  LibzipArchive(Zip lib, zip_t* archive) : lib_(lib), archive_(archive) {}
  // Discard closes the archive without writing anything, and frees the source that it took over
  // when it was opened.
  ~LibzipArchive() override { lib_.discard(archive_); }
  // A copy would hold the same zip_t and discard it a second time.
  LibzipArchive(const LibzipArchive&) = delete;
  LibzipArchive& operator=(const LibzipArchive&) = delete;

  bool has(const std::string& name) const override {
    // A missing name gives -1, and 0 is a valid index, hence >= 0. With no flags the name must
    // match in full, folder and letter case included.
    return lib_.locate(archive_, name.c_str(), 0) >= 0;
  }

  ReadOutcome read(const std::string& name, std::size_t limit, std::string& bytes) const override {
    bytes.clear();
    const zip_int64_t index = lib_.locate(archive_, name.c_str(), 0);
    // Tested before the cast below, which would turn -1 into a huge unsigned index.
    if (index < 0) return {false, name + ": falta en el libro"};
    zip_file_t* file = lib_.fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
      // No file was opened, so the reason is kept in the archive; once reading has begun, it is
      // kept in the file.
      return {false, name + ": " + zip_reason(lib_.error_code(lib_.archive_error(archive_)))};
    }
    // Read to the end, where libzip checks the CRC, but never past the limit.
    char buffer[65536];
    ReadOutcome outcome{true, {}};
    for (;;) {
      const zip_int64_t n = lib_.fread(file, buffer, sizeof buffer);
      if (n < 0) {
        outcome = {false, name + ": " + zip_reason(lib_.error_code(lib_.file_error(file)))};
        break;
      }
      if (n == 0) break;
      // Tested before appending, so `bytes` never grows past the limit. With a limit of 100000, a
      // first piece of 65536 is kept, and a second of 40000 would make 105536 and is refused. A
      // member of exactly `limit` bytes passes.
      if (bytes.size() + static_cast<std::size_t>(n) > limit) {
        // The shift divides by 1048576 and drops the remainder: 67108864 is told as 64 MiB.
        outcome = {false, name + ": mas de " + std::to_string(limit >> 20) + " MiB descomprimido"};
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // Every way out of the loop comes through here, so the file is closed after a failure too.
    // fclose returns the error code itself, and it counts only if the reading went well: the first
    // reason is the one told.
    const int closed = lib_.fclose(file);
    if (outcome.ok && closed != 0) outcome = {false, name + ": " + zip_reason(closed)};
    // A caller never gets part of a member: after any failure `bytes` is empty.
    if (!outcome.ok) bytes.clear();
    return outcome;
  }

 private:
  Zip lib_;
  zip_t* archive_;
};

// The same kind of table for expat; parse_xml tests `loaded` before using it.
struct Expat {
  bool loaded = false;
  decltype(&XML_ParserCreateNS) create = nullptr;
  decltype(&XML_ParserFree) free = nullptr;
  decltype(&XML_SetUserData) set_user_data = nullptr;
  decltype(&XML_SetElementHandler) set_element_handler = nullptr;
  decltype(&XML_SetCharacterDataHandler) set_character_handler = nullptr;
  decltype(&XML_SetStartDoctypeDeclHandler) set_doctype_handler = nullptr;
  decltype(&XML_StopParser) stop = nullptr;
  decltype(&XML_Parse) parse = nullptr;
  decltype(&XML_GetErrorCode) error_code = nullptr;
  decltype(&XML_ErrorString) error_string = nullptr;
  decltype(&XML_GetCurrentLineNumber) line = nullptr;
};

// As in load_zip, each field needs its look_up, and one function not found fails the whole table.
Expat load_expat(const std::string& name) {
  return load_library<Expat>(name, [](void* handle, Expat& lib) {
    return look_up(handle, "XML_ParserCreateNS", lib.create) &&
           look_up(handle, "XML_ParserFree", lib.free) &&
           look_up(handle, "XML_SetUserData", lib.set_user_data) &&
           look_up(handle, "XML_SetElementHandler", lib.set_element_handler) &&
           look_up(handle, "XML_SetCharacterDataHandler", lib.set_character_handler) &&
           look_up(handle, "XML_SetStartDoctypeDeclHandler", lib.set_doctype_handler) &&
           look_up(handle, "XML_StopParser", lib.stop) && look_up(handle, "XML_Parse", lib.parse) &&
           look_up(handle, "XML_GetErrorCode", lib.error_code) &&
           look_up(handle, "XML_ErrorString", lib.error_string) &&
           look_up(handle, "XML_GetCurrentLineNumber", lib.line);
  });
}

// What expat's callbacks reach: the handler, and the parser to stop at a DOCTYPE.
struct Parse {
  // Borrowed, like the handler: both outlive the parse, because this struct is a local of
  // parse_xml.
  const Expat* lib;
  XML_Parser parser;
  XmlHandler* handler;
  // Kept here so that its storage is reused from one element to the next.
  std::vector<XmlAttribute> attributes;
  // Tells a stop made by on_doctype from a real XML error, since XML_Parse reports failure for
  // both.
  bool doctype = false;
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* p = static_cast<Parse*>(data);
  p->attributes.clear();
  // Expat gives names and values in turn, ended by a null: {"r", "A1", null} makes one attribute.
  // The views point into expat's memory, so a handler must copy what it keeps after the call.
  for (const XML_Char** a = attributes; *a != nullptr; a += 2)
    p->attributes.push_back({a[0], a[1]});
  p->handler->start_element(name, p->attributes);
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  static_cast<Parse*>(data)->handler->end_element(name);
}

// The text has no terminating null, so only `length` marks its end.
void XMLCALL on_characters(void* data, const XML_Char* text, int length) {
  static_cast<Parse*>(data)->handler->characters(
      std::string_view(text, static_cast<std::size_t>(length)));
}

void XMLCALL on_doctype(void* data, const XML_Char* /*name*/, const XML_Char* /*sysid*/,
                        const XML_Char* /*pubid*/, int /*has_internal_subset*/) {
  auto* p = static_cast<Parse*>(data);
  p->doctype = true;
  // XML_FALSE makes the stop final rather than a pause. It comes at the start of the declaration,
  // before the entities of its internal subset are read.
  p->lib->stop(p->parser, XML_FALSE);
}

}  // namespace

// The names are kept as given; an empty one is replaced by the build's at each open or parse.
ZipXmlReader::ZipXmlReader(std::string zip_library, std::string xml_library)
    : zip_library_(std::move(zip_library)), xml_library_(std::move(xml_library)) {}

std::string ZipXmlReader::default_zip_library() { return ALUMNOS_LIBZIP_SONAME; }
std::string ZipXmlReader::default_xml_library() { return ALUMNOS_EXPAT_SONAME; }
std::string ZipXmlReader::zip_package() { return ALUMNOS_LIBZIP_PACKAGE; }
std::string ZipXmlReader::xml_package() { return ALUMNOS_EXPAT_PACKAGE; }

std::unique_ptr<ZipArchive> ZipXmlReader::open_zip(std::string_view bytes,
                                                   std::string& detail) const {
  const std::string name = zip_library_.empty() ? default_zip_library() : zip_library_;
  const Zip lib = load_zip(name);
  if (!lib.loaded) {
    detail = missing(name, default_zip_library(), ALUMNOS_LIBZIP_PACKAGE);
    return nullptr;
  }
  zip_error_t error;
  lib.error_init(&error);
  // The 0 tells libzip not to free the buffer: it reads the caller's bytes in place, without a
  // copy.
  zip_source_t* source = lib.buffer_source(bytes.data(), bytes.size(), 0, &error);
  // On success the archive takes over the source. On failure the source still belongs to this
  // function, which frees it below.
  zip_t* archive = source != nullptr ? lib.open(source, ZIP_RDONLY, &error) : nullptr;
  if (archive == nullptr) {
    detail = zip_reason(lib.error_code(&error));
    if (source != nullptr) lib.source_free(source);
  }
  // Runs on both paths, and only after the code has been read from `error`.
  lib.error_fini(&error);
  if (archive == nullptr) return nullptr;
  return std::make_unique<LibzipArchive>(lib, archive);
}

ReadOutcome ZipXmlReader::parse_xml(std::string_view document, XmlHandler& handler) const {
  const std::string name = xml_library_.empty() ? default_xml_library() : xml_library_;
  const Expat lib = load_expat(name);
  if (!lib.loaded) return {false, missing(name, default_xml_library(), ALUMNOS_EXPAT_PACKAGE)};
  // XML_Parse takes its length as an int, so a larger size would not survive the cast below.
  // Returning here, before the parser exists, leaves nothing to free.
  if (document.size() > static_cast<std::size_t>(INT_MAX)) return {false, "XML demasiado largo"};
  // The blank is what expat puts between URI and local name, the form XmlAttribute promises. With
  // a null encoding, the document's own declaration decides.
  XML_Parser parser = lib.create(nullptr, ' ');
  if (parser == nullptr) return {false, "memoria agotada"};
  Parse p{&lib, parser, &handler, {}, false};
  lib.set_user_data(parser, &p);
  lib.set_element_handler(parser, on_start, on_end);
  lib.set_character_handler(parser, on_characters);
  lib.set_doctype_handler(parser, on_doctype);
  ReadOutcome outcome{true, {}};
  // The whole document goes in as the last piece, so one that is cut short or empty is an error.
  // Events before the error have already reached the handler: on failure, what it gathered is
  // incomplete.
  if (lib.parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE) !=
      XML_STATUS_OK) {
    outcome.ok = false;
    outcome.detail = p.doctype ? std::string("XML con DOCTYPE, que un libro no lleva")
                               : "XML no valido en la linea " + std::to_string(lib.line(parser)) +
                                     " (" + lib.error_string(lib.error_code(parser)) + ")";
  }
  // Only after the message is built, because the line and the error code are read from the parser.
  lib.free(parser);
  return outcome;
}

}  // namespace platform
