// Where the commands may write what they make: never into a student file they work on, nor
// into any of its side files (FILE.bak, FILE.bak.new, FILE.journal and the temporaries of a
// new file), whatever name reaches it.
//
// A file that exists is compared by device and inode with each of those that exist; any
// name is also compared, by the real name of its folder and its own name, with the names
// they have or would have (ignoring letter case in a folder whose file system ignores it),
// so that a file not there yet is kept apart too.
#pragma once

#include <string>
#include <vector>

#include "commands/environment.h"
#include "commands/streams.h"
#include "platform/workbook.h"

namespace cmd {

// Refuses standard output when it is one of `registers` or of their side files (the same
// file, as after `alumnos export >> alumno.dat`), as cat refuses to write its input file:
// "alumnos: -: la salida estandar es el archivo de alumnos alumno.dat: nada escrito". True
// when refused.
bool refuse_standard_output(const std::vector<std::string>& registers, const Environment& env,
                            Output& err);

// Whether standard output is a terminal (false when the environment knows nothing of it).
bool standard_output_is_terminal(const Environment& env);

// The file a workbook named `name` (--output) becomes, checked: a symbolic link is
// followed to its target, which must be a regular file or not exist yet (never a folder,
// FIFO, device or socket, never waited on: it is only looked at), and neither it nor the
// temporary name beside it is one of `registers` or of their side files. A file replaced
// keeps its permission bits; a new one gets the registers' (never wider than any of them).
// True with `file` filled; else false after telling why on err.
bool workbook_file_for(const std::string& name, const std::vector<std::string>& registers,
                       const Environment& env, platform::WorkbookFile& file, Output& err);

}  // namespace cmd
