// Console output of one result record of the sample program.
#pragma once

#include <cstdio>

#include "varnix.h"

// Prints the record's corners, its data and identifier (when it holds data), its size and
// its quality lines. Returns 1 when the record holds decoded data (it counts as a decoded
// matrix), else 0. A null record prints nothing.
int PrintRecord(FILE *out, const DM_Info *info);
