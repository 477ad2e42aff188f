// Worker threads that produce results by index while the caller consumes them in order.
#include "engine/workers/ordered_work.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "report/report.h"

// Everything below `lock` is read and written under it. Waking a thread costs two system
// calls and a switch, so each side is woken only when it waits for what has just changed.
struct OrderedWork {
    const OrderedJob* job;
    std::mutex lock;
    std::condition_variable ready;  // the caller waits here for done[awaited]
    std::condition_variable room;   // workers wait here for budget or for the caller to move on
    std::condition_variable window; // workers wait here for an index they may take
    int32_t next_claim = 0;     // next index a worker takes
    int32_t next_consume = 0;   // next index the caller consumes
    int32_t awaited = -1;       // the index the caller sleeps for, or -1
    int32_t awaited_last = -1;  // ... and the last of the batch it would rather wake for
    int workers_waiting = 0;    // workers asleep on `room` or `window`
    int claimers_waiting = 0;   // ... of them, those on `window`
    int32_t light_waiting = 0;  // indices taken, not yet consumed, that hold nothing
    long long held_bytes = 0;
    bool stopped = false;
    std::vector<char> done;     // produce(index) has finished
    std::vector<char> light;    // produce(index) called LeaveWindow
    // Early items (job->early): which indices were taken so, the next one of the list to
    // look at, how many are in production and the costs they have reserved meanwhile.
    std::vector<char> taken_early;
    int32_t next_early = 0;
    int early_running = 0;
    long long early_reserved = 0;
    // Bytes early items hold, apart from held_bytes: they never take the sweep's budget.
    long long early_held = 0;
};

// The job whose early item the calling thread produces or consumes now (null for none):
// the budget it takes and gives back is the early items' own.
static thread_local OrderedWork* t_early_work = nullptr;

// Results the caller would rather take in one waking than one at a time, and how long it
// waits for such a batch before it takes what there is.
const int32_t kConsumeBatch = 16;
const std::chrono::milliseconds kBatchWait(10);
// The longest the caller sleeps at a time: between sleeps it reports that it is alive, so
// a window on its thread answers its messages even while one result takes seconds.
const std::chrono::milliseconds kAliveWait(kReportAliveMilliseconds);

// Under lock: whether the sleeping caller should wake now. It wants its next result and,
// unless a worker is stuck waiting (for budget the caller would give back, or for the
// caller to move on), the batch behind it too.
static bool CallerShouldWake(const OrderedWork* work)
{
    if (work->awaited < 0)
        return false;
    if (work->stopped)
        return true;
    return work->done[(size_t)work->awaited] &&
           (work->workers_waiting > 0 || work->done[(size_t)work->awaited_last]);
}

// Under lock: a worker about to sleep on `room` first wakes a caller that has what it
// needs to go on, or the two would wait for each other until the batch wait ran out.
static void BeforeWorkerSleeps(OrderedWork* work)
{
    work->workers_waiting++;
    if (CallerShouldWake(work))
        work->ready.notify_one();
}

// Under lock: the indices taken and not yet consumed whose results hold memory.
static int32_t InWindow(const OrderedWork* work)
{
    return work->next_claim - work->next_consume - work->light_waiting;
}

// Under lock: whether a worker may take the next index now.
static bool MayClaim(const OrderedWork* work)
{
    int32_t ahead = work->job->claim_ahead;
    return work->stopped || work->next_claim >= work->job->count || ahead <= 0 || InWindow(work) < ahead;
}

// Under lock: the position in the early list of the item a worker may start now, or -1.
// Items the sweep took meanwhile are passed over for good.
static int32_t EarlyCandidate(OrderedWork* work)
{
    const OrderedEarly* early = work->job->early;
    if (!early || work->taken_early.empty() || work->stopped)
        return -1;
    while (work->next_early < early->count && early->indices[work->next_early] < work->next_claim)
        work->next_early++;
    if (work->next_early >= early->count || work->early_running >= early->slots)
        return -1;
    // An item larger than the pool still starts when no other early item holds any of it.
    long long cost = early->costs[work->next_early];
    long long taken = work->early_held + work->early_reserved;
    if (work->job->budget_bytes && taken > 0 && taken + cost > early->extra_bytes)
        return -1;
    return work->next_early;
}

// Under lock: whether a worker has anything to take now, early or in order.
static bool MayTake(OrderedWork* work)
{
    return MayClaim(work) || EarlyCandidate(work) >= 0;
}

// Wakes the workers asleep on `room` (budget given back, the caller moved on, a stop).
static void WakeWorkers(OrderedWork* work, std::unique_lock<std::mutex>* hold)
{
    int waiting = work->workers_waiting - work->claimers_waiting;
    // Budget given back may let an early item start.
    bool early = work->claimers_waiting > 0 && EarlyCandidate(work) >= 0;
    hold->unlock();
    if (waiting)
        work->room.notify_all();
    if (early)
        work->window.notify_one();
}

// After the caller moved on: wakes the workers asleep on `room`, and those asleep on
// `window` once half of it is free, so a caller that takes one result at a time does not
// wake them all for each.
static void WakeAfterConsume(OrderedWork* work, std::unique_lock<std::mutex>* hold)
{
    int32_t ahead = work->job->claim_ahead;
    bool half_free = work->claimers_waiting > 0 && (work->stopped || InWindow(work) <= ahead / 2);
    WakeWorkers(work, hold);
    if (half_free)
        work->window.notify_all();
}

void AcquireBudget(OrderedWork* work, int32_t index, long long bytes)
{
    if (!work->job->budget_bytes)
        return;
    std::unique_lock<std::mutex> hold(work->lock);
    // An early item's cost was found room for when it started.
    if (!work->taken_early.empty() && work->taken_early[(size_t)index]) {
        work->early_held += bytes;
        return;
    }
    auto fits = [&] {
        return work->stopped || index == work->next_consume || work->held_bytes + bytes <= work->job->budget_bytes;
    };
    if (!fits()) {
        BeforeWorkerSleeps(work);
        work->room.wait(hold, fits);
        work->workers_waiting--;
    }
    work->held_bytes += bytes;
}

void ReleaseBudget(OrderedWork* work, long long bytes)
{
    if (!work->job->budget_bytes)
        return;
    std::unique_lock<std::mutex> hold(work->lock);
    if (t_early_work == work)
        work->early_held -= bytes;
    else
        work->held_bytes -= bytes;
    WakeWorkers(work, &hold);
}

void LeaveWindow(OrderedWork* work, int32_t index)
{
    if (work->light.empty())
        return;  // no window, or everything runs on the calling thread
    std::lock_guard<std::mutex> hold(work->lock);
    work->light[(size_t)index] = 1;
    work->light_waiting++;
}

void ConsumeMayBegin(OrderedWork* work, int32_t index)
{
    if (work->done.empty())
        return;  // everything runs on the calling thread: consume follows produce
    bool wake;
    {
        std::lock_guard<std::mutex> hold(work->lock);
        work->done[(size_t)index] = 1;
        wake = CallerShouldWake(work);
    }
    if (wake)
        work->ready.notify_one();
}

int WorkStopped(OrderedWork* work)
{
    std::lock_guard<std::mutex> hold(work->lock);
    return work->stopped;
}

static thread_local int t_worker_slot = 0;

int WorkerSlot()
{
    return t_worker_slot;
}

static void WorkerLoop(OrderedWork* work, int slot)
{
    t_worker_slot = slot;
    const OrderedJob* job = work->job;
    for (;;) {
        int32_t index;
        long long early_cost = -1;
        {
            std::unique_lock<std::mutex> hold(work->lock);
            if (!MayTake(work)) {
                BeforeWorkerSleeps(work);
                work->claimers_waiting++;
                work->window.wait(hold, [&] { return MayTake(work); });
                work->claimers_waiting--;
                work->workers_waiting--;
            }
            int32_t early = EarlyCandidate(work);
            if (early >= 0) {
                index = job->early->indices[early];
                early_cost = job->early->costs[early];
                work->next_early = early + 1;
                work->taken_early[(size_t)index] = 1;
                work->early_running++;
                work->early_reserved += early_cost;
            } else {
                // The sweep passes over the items taken early.
                while (work->next_claim < job->count && !work->taken_early.empty() &&
                       work->taken_early[(size_t)work->next_claim])
                    work->next_claim++;
                if (work->stopped || work->next_claim >= job->count)
                    return;
                index = work->next_claim++;
            }
        }
        t_early_work = early_cost >= 0 ? work : nullptr;
        job->produce(work, index, job->context);
        t_early_work = nullptr;
        bool wake;
        {
            std::lock_guard<std::mutex> hold(work->lock);
            work->done[(size_t)index] = 1;
            if (early_cost >= 0) {
                work->early_running--;
                work->early_reserved -= early_cost;
            }
            wake = CallerShouldWake(work);
        }
        // A slot freed for the next early item.
        if (early_cost >= 0)
            work->window.notify_one();
        if (wake)
            work->ready.notify_one();
    }
}

// The caller's slot for the length of a job run on it: 0, even when the caller is itself
// a worker of another job (a job started from inside produce).
struct CallerSlot {
    int saved;
    CallerSlot() : saved(t_worker_slot) { t_worker_slot = 0; }
    ~CallerSlot() { t_worker_slot = saved; }
};

static int RunOnCaller(OrderedWork* work)
{
    CallerSlot slot;
    const OrderedJob* job = work->job;
    for (int32_t i = 0; i < job->count; i++) {
        job->produce(work, i, job->context);
        work->next_consume = i + 1;
        if (!job->consume(work, i, job->context))
            return 0;
    }
    return 1;
}

// Starts up to `threads` workers; fewer when the system refuses more (none: the caller
// then does all the work itself).
static void StartWorkers(OrderedWork* work, int threads, std::vector<std::thread>* workers)
{
    try {
        workers->reserve((size_t)threads);
        for (int t = 0; t < threads; t++)
            workers->emplace_back(WorkerLoop, work, t);
    } catch (const std::exception&) {
        // Out of threads or memory: go on with the workers that did start.
    }
}

static void StopAndJoin(OrderedWork* work, std::vector<std::thread>* workers)
{
    {
        std::lock_guard<std::mutex> hold(work->lock);
        work->stopped = true;
    }
    work->room.notify_all();
    work->window.notify_all();
    for (std::thread& worker : *workers)
        worker.join();
}

// Stops and joins the workers when the job ends, by return or by exception: workers must
// not outlive the job.
struct WorkersJoin {
    OrderedWork* work;
    std::vector<std::thread>* workers;
    ~WorkersJoin() { StopAndJoin(work, workers); }
};

// Sleeps until produce(index) has finished, taking a batch behind it when one comes soon.
static void WaitForResult(OrderedWork* work, int32_t index)
{
    std::unique_lock<std::mutex> hold(work->lock);
    if (work->done[(size_t)index])
        return;
    int32_t count = work->job->count;
    work->awaited = index;
    work->awaited_last = index + kConsumeBatch - 1 < count ? index + kConsumeBatch - 1 : count - 1;
    if (!work->ready.wait_for(hold, kBatchWait, [&] { return CallerShouldWake(work); })) {
        work->awaited_last = index;  // slow results: take each as it comes
        while (!work->ready.wait_for(hold, kAliveWait, [&] { return work->done[(size_t)index] != 0; })) {
            hold.unlock();
            ReportAlive(work->job->sink);
            hold.lock();
        }
    }
    work->awaited = -1;
}

int RunOrderedJob(const OrderedJob* job)
{
    OrderedWork work;
    work.job = job;
    if (job->threads <= 1 || job->count <= 1)
        return RunOnCaller(&work);

    work.done.assign((size_t)job->count, 0);
    if (job->claim_ahead > 0)
        work.light.assign((size_t)job->count, 0);
    if (job->early && job->early->count > 0 && job->early->slots > 0)
        work.taken_early.assign((size_t)job->count, 0);
    std::vector<std::thread> workers;
    StartWorkers(&work, job->threads < job->count ? job->threads : job->count, &workers);
    if (workers.empty())
        return RunOnCaller(&work);

    WorkersJoin join = {&work, &workers};
    for (int32_t i = 0; i < job->count; i++) {
        WaitForResult(&work, i);
        OrderedWork* outer_early = t_early_work;
        t_early_work = !work.taken_early.empty() && work.taken_early[(size_t)i] ? &work : nullptr;
        int go_on = job->consume(&work, i, job->context);
        t_early_work = outer_early;
        std::unique_lock<std::mutex> hold(work.lock);
        work.next_consume = i + 1;
        if (!work.light.empty() && work.light[(size_t)i])
            work.light_waiting--;
        if (!go_on)
            work.stopped = true;
        WakeAfterConsume(&work, &hold);
        if (!go_on)
            return 0;
    }
    return 1;
}
