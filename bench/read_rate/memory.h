// The process's memory, from /proc/self: what the images take and what each reader adds.
#pragma once

namespace read_rate {

// A field of /proc/self/status (VmRSS, VmHWM) in megabytes (0 when it cannot be read).
double StatusMegabytes(const char *field);

// Starts a new peak of the resident set (VmHWM) at the present size.
void ResetPeakMemory();

}  // namespace read_rate
