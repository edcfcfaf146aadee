/*
 * A fixed set of threads takes jobs in posting order from one locked queue, held in a State they
 * share with the pool. The threads start in the constructor and run until the destructor sets the
 * stop flag and joins them.
 */
#include "vcl/private/WorkerPool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace vcl {

struct WorkerPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::vector<std::thread> threads;

    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                // Stopping comes before queued work: jobs still in the queue when the pool is
                // destroyed are not run.
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs with the lock released, so other threads can take jobs and Post can add them
            // meanwhile.
            job();
        }
    }
};

WorkerPool& WorkerPool::Opening()
{
    static WorkerPool pool(25);
    return pool;
}

WorkerPool& WorkerPool::Decoding()
{
    static WorkerPool pool(Cores());
    return pool;
}

int WorkerPool::Cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    // Used when the affinity mask can't be read; hardware_concurrency may return 0, hence the
    // floor of 1.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

WorkerPool::WorkerPool(int threads) : state_(new State)
{
    for (int i = 0; i < threads; ++i) state_->threads.emplace_back([s = state_] { s->run(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    for (std::thread& t : state_->threads) t.join();
    // Deleted only after every thread has joined, since each thread holds this pointer.
    delete state_;
}

void WorkerPool::Post(std::function<void()> job)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
}

}  // namespace vcl
