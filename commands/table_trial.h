// A copy of the table in memory on which insertar is tried out: what an import or a purge
// would store, found by the very rules the add screen stores by, without touching the file.
#pragma once

#include "platform/file_system.h"
#include "studentfile/alumno.h"
#include "studentfile/journal.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"

namespace cmd {

class TableTrial {
 public:
  TableTrial();  // a table of 125 never-used slots
  TableTrial(const TableTrial&) = delete;
  TableTrial& operator=(const TableTrial&) = delete;

  // Replaces the copy with the table of fp as it reads now (zeros past its end); the caller
  // holds fp's lock. False when it could not be read (fp.failure says why).
  bool load(StudentFile& fp);

  // insertar on the copy.
  InsertResult insert(const alumno& reg);

  const TableBytes& bytes() const { return table_; }

 private:
  TableBytes table_{};
};

}  // namespace cmd
