// The size of the open student file, for the commands that check its shape.
#pragma once

#include "studentfile/archivo.h"

// The file's size in bytes now. Returns false with errno set when it cannot be learnt.
bool file_size(const archivo& fp, long long& size);
