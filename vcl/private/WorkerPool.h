#pragma once
// Worker threads for the page's read-ahead: one pool that opens files, one
// that decodes them. Their threads start with the first job and end with
// the program.
#include <functional>

namespace vcl {

class WorkerPool {
public:
    // Opening: two rounds for a page of 50 files, most of them waiting on the disk.
    static WorkerPool& Opening();
    // Decoding: a thread for each core the process may run on.
    static WorkerPool& Decoding();

    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Post(std::function<void()> job);

    // The cores the process may run on, as nproc counts them.
    static int Cores();

private:
    struct State;
    State* state_;
};

}  // namespace vcl
