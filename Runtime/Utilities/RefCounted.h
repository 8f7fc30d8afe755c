#pragma once
// A native record that both the engine and script wrappers may hold. Each side counts its
// own holders; the record deletes itself when the last holder of either side lets go and the
// other side holds none. When the engine lets go, the record first cleans up what ties it to
// the engine, so that wrappers scripts still hold only see the record's own fields.
//
// The engine side runs on the main thread; a wrapper's finaliser gives its reference up on
// the collector's finaliser thread. The counts are atomic, the clean-up is done before the
// engine's last reference is given up, and the holder that gives up the last reference of
// either side deletes; nothing touches the record after its own release.
#include <atomic>

class RefCounted
{
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    // A script wrapper now points at the record.
    void AddManagedReference()
    {
        m_ManagedReferences++;
        m_Holders++;
    }
    void ReleaseManagedReference()
    {
        m_ManagedReferences--;
        ReleaseHolder();
    }
    void AddEngineReference()
    {
        m_EngineReferences++;
        m_Holders++;
    }
    void ReleaseEngineReference()
    {
        // The wrappers may delete the record as soon as the engine's count reaches 0: the
        // clean-up comes first.
        if (m_EngineReferences.load() <= 1)
            Cleanup();
        m_EngineReferences--;
        ReleaseHolder();
    }

    int GetEngineReferenceCount() const { return m_EngineReferences.load(); }
    int GetManagedReferenceCount() const { return m_ManagedReferences.load(); }

protected:
    virtual ~RefCounted() = default;
    // Runs when the engine's last reference goes; the record stays valid for script wrappers.
    virtual void Cleanup() {}

private:
    void ReleaseHolder()
    {
        if (m_Holders.fetch_sub(1) == 1)
            delete this;
    }

    // The engine that creates a record holds it.
    std::atomic<int> m_EngineReferences{1};
    std::atomic<int> m_ManagedReferences{0};
    // Holders of both sides together.
    std::atomic<int> m_Holders{1};
};
