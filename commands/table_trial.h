// A copy of the table in memory on which insertions are tried out: what an import or a
// purge would store, found by the very rules the add screen stores by (the probe of
// studentfile/probe.h), without touching the file.
#pragma once

#include "studentfile/alumno.h"
#include "studentfile/probe.h"
#include "studentfile/student_file.h"

namespace cmd {

class TableTrial {
 public:
  TableTrial() = default;  // a table of 125 never-used slots

  // Replaces the copy with the table of fp as it reads now (zeros past its end); the caller
  // holds fp's lock. False when it could not be read (fp.failure() says why).
  bool load(studentfile::StudentFile& fp);

  // insertar on the copy: the record is placed in the bytes when the result is stored.
  studentfile::InsertResult insert(const studentfile::alumno& reg);

  const studentfile::TableBytes& bytes() const { return table_; }

 private:
  studentfile::TableBytes table_{};
};

}  // namespace cmd
