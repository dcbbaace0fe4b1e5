/* The public header is a C header: this file, compiled as C99 with warnings as errors, is the
   check. It also holds the record sizes that C callers see. */
#include "varnix.h"

typedef char dm_info_is_152_bytes[sizeof(DM_Info) == 152 ? 1 : -1];
typedef char dm_opt_mode_is_nine_integers[sizeof(DM_OptMode) == 9 * sizeof(int32_t) ? 1 : -1];

const char *VarnixVersionFromC(void) { return GetDMVersion(); }
