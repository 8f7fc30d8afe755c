#pragma once
// A recursive POSIX mutex: the owning thread may lock again; each lock needs its unlock.
#include <pthread.h>

class RecursiveMutex
{
public:
    RecursiveMutex();
    ~RecursiveMutex();
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void Lock();
    void Unlock();

    // Holds the lock for its scope.
    class AutoLock
    {
    public:
        explicit AutoLock(RecursiveMutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
        ~AutoLock() { m_Mutex.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        RecursiveMutex& m_Mutex;
    };

private:
    pthread_mutex_t m_Mutex;
};
