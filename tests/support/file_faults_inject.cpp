// The test programs' answer of the fault seam: fails the calls a test armed.
#include "support/file_faults_inject.h"

#include <atomic>

namespace {

struct FaultPlan {
    std::atomic<int> first{0};  // the first call to fail, counted from 1; 0 disarmed
    std::atomic<int> last{0};   // the last call to fail; 0 no end
    std::atomic<int> seen{0};
    std::atomic<int> fired{0};
};

FaultPlan g_plans[kFileOpCount];
std::atomic<void (*)(FileOp)> g_call_hook{nullptr};

}  // namespace

void SetFileCallHook(void (*hook)(FileOp op))
{
    g_call_hook.store(hook);
}

int FileFaultHit(FileOp op)
{
    if (op < 0 || op >= kFileOpCount)
        return 0;
    if (void (*hook)(FileOp) = g_call_hook.load())
        hook(op);
    FaultPlan& plan = g_plans[op];
    int call = plan.seen.fetch_add(1) + 1;
    int first = plan.first.load();
    int last = plan.last.load();
    if (first == 0 || call < first || (last != 0 && call > last))
        return 0;
    plan.fired.fetch_add(1);
    return 1;
}

void ArmFileFault(FileOp op, int nth, int times)
{
    FaultPlan& plan = g_plans[op];
    plan.first.store(0);
    plan.seen.store(0);
    plan.fired.store(0);
    plan.last.store(times > 0 ? nth + times - 1 : 0);
    plan.first.store(nth > 0 ? nth : 0);
}

void ClearFileFaults()
{
    for (FaultPlan& plan : g_plans) {
        plan.first.store(0);
        plan.last.store(0);
        plan.seen.store(0);
        plan.fired.store(0);
    }
}

int FileCallsSeen(FileOp op)
{
    return g_plans[op].seen.load();
}

int FileFaultsFired(FileOp op)
{
    return g_plans[op].fired.load();
}
