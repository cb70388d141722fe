// Which student file the screens use: alumno.dat in the current directory unless the
// command line names another.
#pragma once

// Sets the file the screens open from now on (a path, relative or absolute).
void set_data_path(const char* path);
// The file the screens open; "alumno.dat" until set_data_path names another.
const char* data_path();
