// A small pool of worker threads for the rasteriser: run(n, job) calls job(0..n-1) spread over the
// workers and the calling thread, and returns when all calls are done.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class GXWorkers {
public:
    ~GXWorkers();
    // Keeps `threads` - 1 workers besides the caller (at least none).
    void resize(unsigned threads);
    unsigned threads() const { return static_cast<unsigned>(m_workers.size()) + 1; }
    void run(unsigned jobs, const std::function<void(unsigned)>& job);

private:
    void work();
    void stop();

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    const std::function<void(unsigned)>* m_job = nullptr;
    unsigned m_jobs = 0, m_next = 0, m_finished = 0;
    unsigned long m_generation = 0;
    bool m_quit = false;
};
