#pragma once
// A native record that both the engine and script wrappers may hold. Each side counts its
// own holders; the record deletes itself when the last holder of either side lets go and the
// other side holds none. When the engine lets go, the record first cleans up what ties it to
// the engine, so that wrappers scripts still hold only see the record's own fields.
class RefCounted
{
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    // A script wrapper now points at the record.
    void AddManagedReference() { m_ManagedReferences++; }
    void ReleaseManagedReference()
    {
        m_ManagedReferences--;
        DeleteIfUnheld();
    }
    void AddEngineReference() { m_EngineReferences++; }
    void ReleaseEngineReference()
    {
        m_EngineReferences--;
        if (m_EngineReferences <= 0)
            Cleanup();
        DeleteIfUnheld();
    }

    int GetEngineReferenceCount() const { return m_EngineReferences; }
    int GetManagedReferenceCount() const { return m_ManagedReferences; }

protected:
    virtual ~RefCounted() = default;
    // Runs when the engine's last reference goes; the record stays valid for script wrappers.
    virtual void Cleanup() {}

private:
    void DeleteIfUnheld()
    {
        if (m_ManagedReferences <= 0 && m_EngineReferences <= 0)
            delete this;
    }

    // The engine that creates a record holds it.
    int m_EngineReferences = 1;
    int m_ManagedReferences = 0;
};
