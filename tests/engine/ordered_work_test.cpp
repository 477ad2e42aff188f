// The ordered job's window: how far workers may read ahead of the caller, that results
// holding nothing take no room in it, and that it neither loses an index nor holds a job up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/workers/ordered_work.h"

namespace {

struct WindowWatch {
    int32_t claim_ahead;
    int32_t stop_at;                 // consume returns 0 here (-1: never)
    std::atomic<int32_t> consumed{0};
    std::atomic<int32_t> worst_ahead{0};   // largest index - consumed seen in produce
    std::vector<std::atomic<int>> produced;
    std::vector<int32_t> order;      // indices in the order consume saw them
};

void ProduceWatched(OrderedWork*, int32_t index, void* context)
{
    WindowWatch* watch = static_cast<WindowWatch*>(context);
    int32_t ahead = index - watch->consumed.load();
    int32_t worst = watch->worst_ahead.load();
    while (ahead > worst && !watch->worst_ahead.compare_exchange_weak(worst, ahead)) {
    }
    // The first index is slow, so the others pile up behind it.
    if (index == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    watch->produced[(size_t)index]++;
}

int ConsumeWatched(OrderedWork*, int32_t index, void* context)
{
    WindowWatch* watch = static_cast<WindowWatch*>(context);
    watch->order.push_back(index);
    watch->consumed.store(index + 1);
    return index != watch->stop_at;
}

// Every index produced once and consumed in order; no worker ever more than claim_ahead
// indices beyond the next one to be consumed, whatever the window and the worker count
// (windows below the caller's batch of 16 included).
TEST(OrderedWork, WorkersStayWithinTheWindowAndEveryIndexIsConsumedOnce)
{
    struct Case {
        int32_t count;
        int threads;
        int32_t claim_ahead;
    };
    const Case cases[] = {
        {200, 2, 1}, {200, 4, 3}, {500, 8, 8}, {500, 3, 72}, {50, 16, 4}, {1000, 15, 124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " indices, " << c.threads << " workers, window "
                                        << c.claim_ahead);
        WindowWatch watch;
        watch.claim_ahead = c.claim_ahead;
        watch.stop_at = -1;
        watch.produced = std::vector<std::atomic<int>>((size_t)c.count);
        OrderedJob job = {};
        job.count = c.count;
        job.threads = c.threads;
        job.produce = ProduceWatched;
        job.consume = ConsumeWatched;
        job.context = &watch;
        job.claim_ahead = c.claim_ahead;
        ASSERT_EQ(RunOrderedJob(&job), 1);
        ASSERT_EQ((int32_t)watch.order.size(), c.count);
        for (int32_t i = 0; i < c.count; i++) {
            EXPECT_EQ(watch.order[(size_t)i], i);
            EXPECT_EQ(watch.produced[(size_t)i].load(), 1) << "index " << i;
        }
        EXPECT_LT(watch.worst_ahead.load(), c.claim_ahead);
    }
}

// A consume that stops the job while workers sleep on a full window: the job returns, and
// nothing beyond the first window (indices 0 to 3) was ever taken.
TEST(OrderedWork, StopWakesWorkersWaitingForTheWindow)
{
    WindowWatch watch;
    watch.claim_ahead = 4;
    watch.stop_at = 0;
    watch.produced = std::vector<std::atomic<int>>(100);
    OrderedJob job = {};
    job.count = 100;
    job.threads = 6;
    job.produce = ProduceWatched;
    job.consume = ConsumeWatched;
    job.context = &watch;
    job.claim_ahead = 4;
    ASSERT_EQ(RunOrderedJob(&job), 0);
    EXPECT_EQ(watch.order, std::vector<int32_t>({0}));
    int produced = 0;
    for (const std::atomic<int>& p : watch.produced)
        produced += p.load();
    EXPECT_LE(produced, 4);
}

// Results that hold nothing (LeaveWindow) take no room: with a window of 2, the first
// index can wait for every other to be produced. A window that counted them would leave
// it waiting until its time ran out.
TEST(OrderedWork, ResultsThatLeaveTheWindowDoNotHoldWorkersBack)
{
    struct Light {
        std::atomic<int32_t> produced{0};
        int32_t count = 60;
        bool first_saw_all = false;
    } light;
    OrderedJob job = {};
    job.count = light.count;
    job.threads = 3;
    job.claim_ahead = 2;
    job.context = &light;
    job.produce = [](OrderedWork* work, int32_t index, void* context) {
        Light* l = static_cast<Light*>(context);
        if (index == 0) {
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (l->produced.load() < l->count - 1 && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            l->first_saw_all = l->produced.load() == l->count - 1;
            return;
        }
        LeaveWindow(work, index);
        l->produced++;
    };
    job.consume = [](OrderedWork*, int32_t, void*) { return 1; };
    ASSERT_EQ(RunOrderedJob(&job), 1);
    EXPECT_TRUE(light.first_saw_all);
}

// Early items: started before the sweep reaches them, while their cost fits in their own
// room beside what the other early items hold, each produced once, all consumed in order.
struct EarlyWatch {
    std::atomic<int32_t> starts{0};
    std::vector<int32_t> started;     // the order in which produce began, by index
    std::vector<std::atomic<int>> produced;
    std::vector<int32_t> order;
    std::vector<int32_t> consumed_at; // starts counted when consume took the index
    std::vector<char> early;
    long long early_cost = 0;
    int32_t stop_at = -1;
};

void ProduceEarly(OrderedWork* work, int32_t index, void* context)
{
    EarlyWatch* watch = static_cast<EarlyWatch*>(context);
    watch->started[(size_t)index] = watch->starts++;
    if (watch->early[(size_t)index])
        AcquireBudget(work, index, watch->early_cost);
    // The first index is slow: the window fills behind it, and early items are the only work.
    if (index == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    watch->produced[(size_t)index]++;
}

int ConsumeEarly(OrderedWork* work, int32_t index, void* context)
{
    EarlyWatch* watch = static_cast<EarlyWatch*>(context);
    watch->order.push_back(index);
    watch->consumed_at[(size_t)index] = watch->starts.load();
    if (watch->early[(size_t)index])
        ReleaseBudget(work, watch->early_cost);
    return index != watch->stop_at;
}

struct EarlyRun {
    int ok;
    EarlyWatch watch;
};

void RunEarly(EarlyRun* run, int32_t count, int threads, const std::vector<int32_t>& indices, long long cost,
              long long budget, long long extra, int slots)
{
    EarlyWatch& watch = run->watch;
    watch.started.assign((size_t)count, -1);
    watch.consumed_at.assign((size_t)count, -1);
    watch.produced = std::vector<std::atomic<int>>((size_t)count);
    watch.early.assign((size_t)count, 0);
    watch.early_cost = cost;
    for (int32_t i : indices)
        watch.early[(size_t)i] = 1;
    std::vector<long long> costs(indices.size(), cost);
    OrderedEarly early = {indices.data(), costs.data(), (int32_t)indices.size(), slots, extra};
    OrderedJob job = {};
    job.count = count;
    job.threads = threads;
    job.budget_bytes = budget;
    job.produce = ProduceEarly;
    job.consume = ConsumeEarly;
    job.context = &watch;
    job.claim_ahead = 8;
    job.early = &early;
    run->ok = RunOrderedJob(&job);
}

TEST(OrderedWork, EarlyItemsStartBeforeTheSweepReachesThem)
{
    EarlyRun run;
    RunEarly(&run, 300, 4, {250, 280}, 10, 100, 100, 1);
    ASSERT_EQ(run.ok, 1);
    ASSERT_EQ(run.watch.order.size(), 300u);
    for (int32_t i = 0; i < 300; i++) {
        EXPECT_EQ(run.watch.order[(size_t)i], i);
        EXPECT_EQ(run.watch.produced[(size_t)i].load(), 1) << "index " << i;
    }
    EXPECT_LT(run.watch.started[250], run.watch.started[50]);
    EXPECT_LT(run.watch.started[280], run.watch.started[50]);
}

TEST(OrderedWork, EarlyItemsStartOnlyWhenTheirCostFits)
{
    // 60 + 60 pass 100: the second waits until the first is consumed; in 140 both fit at
    // once; in 50, where neither fits, each starts alone. The sweep's own budget plays no part.
    for (long long extra : {100ll, 140ll, 50ll}) {
        SCOPED_TRACE(extra);
        EarlyRun run;
        RunEarly(&run, 200, 4, {100, 150}, 60, 10, extra, 2);
        ASSERT_EQ(run.ok, 1);
        ASSERT_EQ(run.watch.order.size(), 200u);
        for (int32_t i = 0; i < 200; i++)
            EXPECT_EQ(run.watch.produced[(size_t)i].load(), 1) << "index " << i;
        EXPECT_LT(run.watch.started[100], run.watch.started[50]);
        if (extra != 140)
            EXPECT_GE(run.watch.started[150], run.watch.consumed_at[100]);
        else
            EXPECT_LT(run.watch.started[150], run.watch.started[50]);
    }
}

// A stop while early items wait for room or run: the job still returns.
TEST(OrderedWork, StopWithEarlyItemsPending)
{
    EarlyRun run;
    run.watch.stop_at = 0;
    RunEarly(&run, 100, 6, {40, 60, 80}, 60, 100, 100, 2);
    EXPECT_EQ(run.ok, 0);
    EXPECT_EQ(run.watch.order, std::vector<int32_t>({0}));
}

}  // namespace
