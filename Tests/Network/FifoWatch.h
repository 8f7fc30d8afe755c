#pragma once
// A FIFO at a path, watched for a reader stuck in its open waiting for a writer. After a
// grace period (or when the test is over with it, whichever comes first) the watcher opens
// the FIFO for writing once and closes it again: a reader blocked in its open is let go (it
// reads the end of the data), so that a test of code that blocks there fails instead of
// hanging, and the watcher notes that it found one. A reader that refuses FIFOs without
// waiting is never found.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class FifoWatch
{
public:
    explicit FifoWatch(const std::string& path, double graceSeconds = 5.0) : m_Path(path)
    {
        m_Made = mkfifo(path.c_str(), 0600) == 0;
        if (m_Made)
            m_Watcher = std::thread([this, graceSeconds] { Watch(graceSeconds); });
    }
    ~FifoWatch() { Finish(); }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool Made() const { return m_Made; }
    // Ends the watch; true when a reader was found stuck in its open.
    bool Finish()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Over = true;
        }
        m_Wake.notify_all();
        if (m_Watcher.joinable())
            m_Watcher.join();
        return m_FoundStuckReader;
    }

private:
    void Watch(double graceSeconds)
    {
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait_for(lock, std::chrono::duration<double>(graceSeconds), [this] { return m_Over; });
        }
        // Without a reader this fails with ENXIO instead of waiting.
        const int fd = open(m_Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
        {
            m_FoundStuckReader = true;
            close(fd);
        }
    }

    std::string m_Path;
    bool m_Made = false;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Over = false;
    std::atomic<bool> m_FoundStuckReader{false};
    std::thread m_Watcher;
};
