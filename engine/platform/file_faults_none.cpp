// The production answer of the fault seam: no call is made to fail.
#include "engine/platform/file_faults.h"

int FileFaultHit(FileOp)
{
    return 0;
}
