// Body of the diagnostics stand-in (see diagnostics_standins.h): no job is
// logged yet, so the query reports an empty log.
#include "diagnostics/diagnostics_standins.h"

int superfx_job_log(SuperFxJob *, int) { return 0; }
