// `alumnos import [--dry-run] [--delimiter=D] [--encoding=E] LIST|-`: every student of the
// list into the student file, or none of them.
//
// The list is a CSV or a workbook, told apart by its first bytes (sheet_list.h). A CSV is
// turned into UTF-8 from its character set (list_encoding.h), its separator found from the
// header unless given; a workbook's first sheet gives the rows. Then the list is read and
// checked on its own (import_list.cc). Then, under the file's lock (exclusive; shared for
// --dry-run), each row is looked up: a live record of its CI with the same names leaves the
// row as it is, with other names it is a conflict; the rows left are tried out by insertar
// on a copy of the table in memory, in list order, so a row that would find no room is
// known before anything is written. Any problem: every one is told with its line,
// and nothing is written. Otherwise the table so planned replaces the file's, under the
// same lock, by the journalled rewrite purge uses: all of the list is stored, or none.
#include "commands/import.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/csv.h"
#include "commands/list_encoding.h"
#include "commands/options.h"
#include "commands/sheet_list.h"
#include "commands/stdio_streams.h"
#include "commands/table_trial.h"
#include "studentfile/journal.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "text/text.h"

using studentfile::alumno;
using studentfile::Backup;
using studentfile::empty_alumno;
using studentfile::FileLock;
using studentfile::InsertResult;
using studentfile::kTableBytes;
using studentfile::LookupResult;
using studentfile::probe_lookup;
using studentfile::ProbeEnd;
using studentfile::rewrite_done;
using studentfile::RewriteEnd;
using studentfile::StudentFile;
using studentfile::table_slot;
using studentfile::TableBytes;
namespace layout = studentfile::layout;

namespace cmd {
namespace {

// A list longer than this cannot be a list of at most 125 students worth reading whole; a
// workbook may be larger (its styles, pictures, other sheets), up to kLargestMember.
constexpr std::size_t kLongestList = std::size_t{16} << 20;

// Reads the whole list from `in`; false when reading failed or the list is longer than
// `longest`.
bool read_all(Input& in, std::string& text, std::size_t longest, bool& too_long) {
  text.clear();
  too_long = false;
  char buf[65536];
  for (std::size_t n; (n = in.read(buf, sizeof buf)) > 0;) {
    text.append(buf, n);
    if (text.size() > longest) {
      too_long = true;
      return false;
    }
  }
  return !in.failed();
}

// Reads the list `list_name` ("-": standard input) whole into `bytes`: kSuccess, or the
// status of a failure, told on err.
int read_list(const std::string& list_name, Input& in, std::string& bytes, Output& err) {
  bool too_long = false;
  if (list_name == "-") {
    if (!read_all(in, bytes, kLargestMember, too_long) && !too_long)
      return list_failure(err, list_name, in.error());
  } else {
    FileInput list(list_name.c_str());
    if (!list.ok()) return file_failure(err, list_name, list.error());
    if (!read_all(list, bytes, kLargestMember, too_long) && !too_long) {
      return list_failure(err, list_name, list.error());
    }
  }
  if (too_long || (bytes.size() > kLongestList && list_kind(bytes) == ListKind::kText)) {
    err << "alumnos: " << list_name << ": lista demasiado larga (mas de "
        << ((too_long ? kLargestMember : kLongestList) >> 20) << " MiB)\n";
    return kFailure;
  }
  return kSuccess;
}

// The list's rows read and checked on their own: a workbook's first sheet, or the text of a
// CSV in its character set. A list that cannot be read at all (`unreadable`) is one
// problem, at line 0 when it is the whole list's (a workbook that is not one), and no rows.
ImportList check_list(const std::string& bytes, text::Charset encoding, char delimiter,
                      const Environment& env, bool& unreadable) {
  ImportList list;
  unreadable = true;
  switch (list_kind(bytes)) {
    case ListKind::kCompoundFile:
      list.problems.push_back({0,
                               "es un libro .xls antiguo o un libro protegido con contrasena, "
                               "que import no lee: guardelo como .xlsx u .ods (sin contrasena)"});
      return list;
    case ListKind::kZip: {
      if (env.workbook_reader == nullptr) {
        list.problems.push_back({0, "este programa no lee libros .xlsx ni .ods"});
        return list;
      }
      const SheetList sheet = read_sheet_list(bytes, *env.workbook_reader);
      if (!sheet.ok) {
        list.problems.push_back({0, sheet.error});
        return list;
      }
      unreadable = false;
      return read_import_rows(sheet.rows, true);
    }
    case ListKind::kText:
      break;
  }
  const DecodedList decoded = decode_list(bytes, encoding);
  if (!decoded.ok) {
    list.problems.push_back({decoded.line, decoded.error});
    return list;
  }
  unreadable = false;
  return read_import_list(decoded.text, delimiter);
}

std::string name_of(const char (&field)[layout::kNameSize]) {
  return std::string(field, strnlen(field, sizeof field));
}

// Whether a name of the list (composed, NFC) is the stored name: the same bytes, or the
// stored name as export writes it and composed (a name kept in code page 850 by the old
// program comes back from export as UTF-8, and a name stored with decomposed accents is
// the same letters: each is the same name).
bool same_name(const char (&stored)[layout::kNameSize], const char (&listed)[layout::kNameSize]) {
  const std::string s = name_of(stored), l = name_of(listed);
  return s == l || text::to_nfc(text::to_utf8(s)) == l;
}

bool same_names(const alumno& stored, const alumno& listed) {
  return same_name(stored.nombre, listed.nombre) && same_name(stored.appat, listed.appat) &&
         same_name(stored.apmat, listed.apmat);
}

std::string count_of(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What an import will do: the rows to add, in list order, how many are there already, and
// the table before and after.
struct Plan {
  std::vector<ImportRow> to_add;
  long unchanged = 0;
  TableBytes before{};
  std::size_t before_size = 0;  // bytes of the table the file holds
  TableBytes after{};
};

// Looks up each row of the list in the table of fp as it reads under the lock (when the file
// exists; else the table is empty), and tries the new ones out on a copy of it. Conflicts and rows
// without room are added to list.problems. False when the file could not be read (fp.failure() says
// why).
bool plan_import(StudentFile& fp, bool exists, ImportList& list, Plan& plan) {
  TableTrial trial;
  if (exists && !trial.load(fp)) return false;
  plan.before = trial.bytes();
  plan.before_size =
      exists ? static_cast<std::size_t>(std::min<std::uint64_t>(fp.locked_size(), kTableBytes)) : 0;
  const auto read_before = [&plan](int slot, alumno& reg) {
    reg = table_slot(plan.before, slot);
    return true;
  };
  for (const ImportRow& row : list.rows) {
    const std::string ci = std::to_string(row.reg.ci);
    alumno found = empty_alumno();
    const ProbeEnd looked = probe_lookup(row.reg.ci, read_before, found);
    const std::int16_t slot = looked.slot;
    if (looked.result == LookupResult::kFound) {
      if (same_names(found, row.reg)) {
        ++plan.unchanged;
      } else {
        list.problems.push_back({row.line, "CI " + ci + " ya registrado con otros nombres (slot " +
                                               std::to_string(slot) + ")"});
      }
      continue;
    }
    switch (trial.insert(row.reg)) {
      case InsertResult::kStored:
        plan.to_add.push_back(row);
        break;
      case InsertResult::kFull:
        list.problems.push_back({row.line, "no hay lugar para el CI " + ci + ": archivo lleno"});
        break;
      case InsertResult::kDuplicate:
        // A live record of this CI stands where lookup does not reach it.
        list.problems.push_back({row.line, "CI " + ci +
                                               " ya esta en un slot que la busqueda no alcanza "
                                               "(vea alumnos check)"});
        break;
      case InsertResult::kReadError:
      case InsertResult::kWriteError:
        return false;  // on a table in memory: not to happen
    }
  }
  plan.after = trial.bytes();
  return true;
}

int report_problems(Output& err, const std::string& list_name, const std::string& file,
                    std::vector<ImportProblem>& problems) {
  std::stable_sort(problems.begin(), problems.end(),
                   [](const ImportProblem& a, const ImportProblem& b) { return a.line < b.line; });
  // The first few tell what is wrong; a thousand more lines would only bury them.
  constexpr std::size_t kShownProblems = 20;
  for (std::size_t i = 0; i < problems.size() && i < kShownProblems; ++i) {
    err << "alumnos: " << list_name;
    if (problems[i].line > 0) err << ":" << problems[i].line;  // 0: the whole list's
    err << ": " << problems[i].reason << "\n";
  }
  if (problems.size() > kShownProblems) {
    err << "alumnos: " << list_name << ": y "
        << count_of(static_cast<long>(problems.size() - kShownProblems), "problema mas",
                    "problemas mas")
        << " sin listar\n";
  }
  err << "alumnos: " << file << ": nada importado ("
      << count_of(static_cast<long>(problems.size()), "problema", "problemas") << ")\n";
  return kFailure;
}

int report_added(Output& err, const std::string& file, const Plan& plan, long skipped) {
  err << "alumnos: " << file << ": agregados " << plan.to_add.size() << ", sin cambios "
      << plan.unchanged;
  if (skipped > 0) err << ", omitidos por borrados " << skipped;
  err << "\n";
  return kSuccess;
}

// What the command line asks of import.
struct ImportRequest {
  bool dry_run = false;
  char delimiter = 0;  // 0: found from the header
  text::Charset encoding = text::Charset::kUtf8;
  std::string list_name;  // "-": standard input
};

// Reads import's own words into `request`: kGoOn, or the status of the help written or of
// a usage error (told).
EarlyExit read_request(const std::vector<std::string>& args, ImportRequest& request, Output& out,
                       Output& err) {
  enum { kDryRun = 256, kDelimiter, kEncoding };
  ParsedArguments parsed;
  if (const EarlyExit status = parse_command("import", args,
                                             {{"dry-run", 0, false, kDryRun},
                                              {"delimiter", 0, true, kDelimiter},
                                              {"encoding", 0, true, kEncoding}},
                                             parsed, out, err)) {
    return *status;
  }
  for (const ParsedOption& o : parsed.options) {
    if (o.id == kDryRun) {
      request.dry_run = true;
    } else if (o.id == kDelimiter && !delimiter_from_option(o.value, request.delimiter)) {
      std::string message = "separador no valido: '";
      message += o.value;
      message += "' (',', ';' o tab)";
      return usage_error(err, message);
    } else if (o.id == kEncoding && !encoding_from_option(o.value, request.encoding)) {
      std::string message = "codificacion desconocida: '";
      message += o.value;
      message += "' (";
      message += kEncodingNames;
      message += ")";
      return usage_error(err, message);
    }
  }
  if (parsed.operands.empty())
    return usage_error(err, "import necesita un CSV, o - para la entrada estandar");
  if (parsed.operands.size() > 1) {
    std::string message = "import admite un solo CSV: sobra '";
    message += parsed.operands[1];
    message += "'";
    return usage_error(err, message);
  }
  request.list_name = parsed.operands[0];
  return kGoOn;
}

// Makes the missing student file `file` holding the planned table whole, published only
// once written whole. kGoOn when another copy published its own file first: the list is
// then planned again against that file (open in fp). Else the status, told on err.
EarlyExit create_planned(StudentFile& fp, const std::string& file,
                         const studentfile::FileOptions& watched, const Plan& plan, long skipped,
                         Output& err) {
  bool made = false;
  if (!fp.open(file, "wb+", watched) || !fp.create_with_table(plan.after.data(), made)) {
    return file_failure(err, file, fp.failure());
  }
  if (!made) return kGoOn;
  return report_added(err, file, plan, skipped);
}

// Stores the plan in the open file by one journalled rewrite of the whole table
// (studentfile/journal.h): a cut at any moment leaves the table as it was or as it is
// planned here.
int rewrite_planned(StudentFile& fp, const std::string& file, const Plan& plan, long skipped,
                    Output& err) {
  const RewriteEnd end = plan.to_add.empty() ? RewriteEnd::kDone
                                             : fp.rewrite_table(plan.before, plan.before_size,
                                                                plan.after, Backup::kNone);
  if (!rewrite_done(end)) return rewrite_failure(err, fp, file, "importacion", end);
  const int status = report_added(err, file, plan, skipped);
  rewrite_note(err, fp, file, end);
  return status;
}

// The list checked good on its own, planned against the student file and stored (or with
// --dry-run, only told). A missing file is an empty table; it is made, holding the new
// table whole, only once the list has been found good against the empty table. If another
// copy made it meanwhile, the list is checked again against that file.
int import_into(const std::string& file, const Environment& env, const ImportRequest& request,
                ImportList& list, Output& err) {
  const bool dry_run = request.dry_run;
  JournalNotices notices(err, env.file.observer);
  StudentFile fp;
  bool exists = fp.open(file, dry_run ? "rb" : "rb+", notices.watching(env.file));
  if (!exists && fp.failure().error() != ENOENT) return file_failure(err, file, fp.failure());
  for (;;) {
    // Under one lock from the first read to the last write: nothing another copy does can
    // come between the checks and the writes.
    FileLock lock(fp, !dry_run);
    if (exists && !lock.ok()) return file_failure(err, file, fp.failure());
    if (exists && !dry_run && refuse_for_journal(fp, file, "importacion", err)) return kFailure;
    Plan plan;
    if (!plan_import(fp, exists, list, plan)) return file_failure(err, file, fp.failure());
    if (!list.problems.empty()) return report_problems(err, request.list_name, file, list.problems);
    if (dry_run) {
      err << "alumnos: " << file << ": se agregarian " << plan.to_add.size() << ", sin cambios "
          << plan.unchanged << " (prueba: nada escrito)\n";
      return kSuccess;
    }
    if (exists) return rewrite_planned(fp, file, plan, list.skipped, err);
    if (const EarlyExit status =
            create_planned(fp, file, notices.watching(env.file), plan, list.skipped, err)) {
      return *status;
    }
    exists = true;  // another copy's file, published first
  }
}

}  // namespace

int import_command(const std::string& file, const Environment& env,
                   const std::vector<std::string>& args, Input& in, Output& out, Output& err) {
  ImportRequest request;
  if (const EarlyExit status = read_request(args, request, out, err)) return *status;

  // The list.
  std::string bytes;
  if (const int status = read_list(request.list_name, in, bytes, err); status != kSuccess) {
    return status;
  }
  bool unreadable = false;
  ImportList list = check_list(bytes, request.encoding, request.delimiter, env, unreadable);
  bytes = std::string();
  if (unreadable) return report_problems(err, request.list_name, file, list.problems);
  return import_into(file, env, request, list, err);
}

}  // namespace cmd
