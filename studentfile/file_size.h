// The size of the open student file, for the commands that check its shape.
#pragma once

#include "studentfile/student_file.h"

// The file's size in bytes now. Returns false when it cannot be learnt (fp.failure says
// why, and errno holds its error).
bool file_size(StudentFile& fp, long long& size);
