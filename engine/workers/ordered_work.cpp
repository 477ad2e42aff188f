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
};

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

// Wakes the workers asleep on `room` (budget given back, the caller moved on, a stop).
static void WakeWorkers(OrderedWork* work, std::unique_lock<std::mutex>* hold)
{
    int waiting = work->workers_waiting - work->claimers_waiting;
    hold->unlock();
    if (waiting)
        work->room.notify_all();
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
        {
            std::unique_lock<std::mutex> hold(work->lock);
            if (!MayClaim(work)) {
                BeforeWorkerSleeps(work);
                work->claimers_waiting++;
                work->window.wait(hold, [&] { return MayClaim(work); });
                work->claimers_waiting--;
                work->workers_waiting--;
            }
            if (work->stopped || work->next_claim >= job->count)
                return;
            index = work->next_claim++;
        }
        job->produce(work, index, job->context);
        bool wake;
        {
            std::lock_guard<std::mutex> hold(work->lock);
            work->done[(size_t)index] = 1;
            wake = CallerShouldWake(work);
        }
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
    std::vector<std::thread> workers;
    StartWorkers(&work, job->threads < job->count ? job->threads : job->count, &workers);
    if (workers.empty())
        return RunOnCaller(&work);

    WorkersJoin join = {&work, &workers};
    for (int32_t i = 0; i < job->count; i++) {
        WaitForResult(&work, i);
        int go_on = job->consume(&work, i, job->context);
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
