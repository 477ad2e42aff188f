// Runs a job on worker threads while the calling thread takes the results in index order:
// the shape of a parallel pack (compress on workers, append in table order) and a
// parallel unpack (extract on workers, log in FAT order).
#pragma once
#include <cstdint>

struct OrderedWork;

// Indices a job's workers may start before the ordinary sweep reaches them, in increasing
// order, each with the bytes its result may take from the budget: the long items, so that
// they are done by the time the caller needs them instead of holding it up then.
struct OrderedEarly {
    const int32_t* indices;
    const long long* costs;
    int32_t count;
    // Most early items in production at once (0: none); the others stay on the sweep.
    int slots;
    // Bytes early items may hold, apart from the job's budget (which they never take from
    // the sweep): an early item starts only while its cost fits beside what the others hold
    // (costs and the bytes they acquired until they are consumed), or when they hold none.
    long long extra_bytes;
};

struct OrderedJob {
    int32_t count;  // indices 0 .. count - 1
    int threads;    // workers; 1 runs everything on the calling thread
    long long budget_bytes;  // cap on the bytes that produced, unconsumed results may hold
    // On a worker, for every index in increasing order of start (the early ones, below,
    // sooner). Must not log or step the
    // progress (LogAppend, LogFormat, ProgressBegin, ProgressStep): the log is written in
    // index order by consume alone, and LogFormat shares one buffer. Warnings
    // (ReportWarning, ReportProblem) may be reported from here; sinks take them from any
    // thread.
    void (*produce)(OrderedWork* work, int32_t index, void* context);
    // On the calling thread, for every index in order, once produce(index) has finished;
    // the place for the index's log line and progress step.
    // Returns 0 to stop: no further index is produced or consumed.
    int (*consume)(OrderedWork* work, int32_t index, void* context);
    void* context;
    // Most indices taken and not yet consumed whose results hold memory (0: no limit; see
    // LeaveWindow). A caller that falls behind then has its workers sleep instead of
    // reading ahead, so it gets a processor back and the results waiting stay few.
    int32_t claim_ahead;
    // May be null. An early item is started only while its cost fits (see extra_bytes; with
    // no budget, whenever a slot is free); its own AcquireBudget then never waits, so early
    // items never hold up the sweep.
    const OrderedEarly* early = nullptr;
    // Where the calling thread reports that it is alive while it waits (report.h).
    const struct ReportSink* sink = nullptr;
};

// Runs the job; returns 1 when every index was consumed, 0 when consume stopped it.
int RunOrderedJob(const OrderedJob* job);

// Called from produce: waits until `bytes` more fit in the job's budget, then holds them
// (the index next in line to be consumed never waits, so a lone large item still runs).
void AcquireBudget(OrderedWork* work, int32_t index, long long bytes);
// Called from consume (or produce, on failure) to give bytes back.
void ReleaseBudget(OrderedWork* work, long long bytes);
// The calling worker's number, 0 .. threads - 1 (0 on the calling thread), for
// per-worker resources such as an open archive.
int WorkerSlot();
// Called from produce: index's result holds nothing while it waits for consume (the
// caller will do its work in its turn), so it takes no room in the job's claim_ahead.
void LeaveWindow(OrderedWork* work, int32_t index);
// Called from produce: consume(index) may run before produce(index) returns (a consume that
// waits for the parts of the result it needs itself), so the caller goes on to it at once.
void ConsumeMayBegin(OrderedWork* work, int32_t index);
// 1 once the job has been stopped: produce may skip its work.
int WorkStopped(OrderedWork* work);
