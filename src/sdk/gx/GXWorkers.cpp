/*
 * Shares numbered jobs between the caller and a set of threads through one counter. run()
 * publishes the job under m_mutex, wakes the workers and takes numbers itself; the lock is
 * released around each job call. resize() must not overlap run(), as it joins and replaces the
 * threads without holding that lock.
 */
#include "sdk/gx/GXWorkers.h"

GXWorkers::~GXWorkers() {
    stop();
}

void GXWorkers::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers)
        t.join();
    m_workers.clear();
    // Cleared after the joins, so that threads started later by resize() do not quit at once.
    m_quit = false;
}

void GXWorkers::resize(unsigned threads) {
    if (threads == 0)
        threads = 1;
    if (threads == this->threads())
        return;
    stop();
    for (unsigned i = 1; i < threads; ++i)
        m_workers.emplace_back([this] { work(); });
}

void GXWorkers::run(unsigned jobs, const std::function<void(unsigned)>& job) {
    if (m_workers.empty() || jobs <= 1) {
        for (unsigned i = 0; i < jobs; ++i)
            job(i);
        return;
    }
    std::unique_lock lock(m_mutex);
    m_job = &job;
    m_jobs = jobs;
    m_next = 0;
    m_finished = 0;
    ++m_generation;
    m_wake.notify_all();
    while (m_next < m_jobs) {
        const unsigned i = m_next++;
        lock.unlock();
        job(i);
        lock.lock();
        ++m_finished;
    }
    // Workers may still be inside the caller's function object, so run() cannot return before the
    // last one finishes.
    m_done.wait(lock, [this] { return m_finished == m_jobs; });
    m_job = nullptr;
}

void GXWorkers::work() {
    unsigned long seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // seen keeps a worker from re-entering a run whose numbers are all taken while m_job is
        // still set; it would otherwise spin here.
        m_wake.wait(lock, [&] { return m_quit || (m_job && m_generation != seen); });
        if (m_quit)
            return;
        seen = m_generation;
        while (m_job && m_next < m_jobs) {
            const unsigned i = m_next++;
            const std::function<void(unsigned)>* job = m_job;
            lock.unlock();
            (*job)(i);
            lock.lock();
            if (++m_finished == m_jobs)
                m_done.notify_one();
        }
    }
}
