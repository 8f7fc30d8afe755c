#pragma once
// Doubly linked lists whose nodes live inside the listed objects: joining and leaving
// never allocates, and an object leaves its list in constant time. The list is
// circular through its head; a node is in a list exactly when its prev is set.
// Main thread only.

class IntrusiveListNode
{
public:
    explicit IntrusiveListNode(void* owner = nullptr) : m_Prev(nullptr), m_Next(nullptr), m_Owner(owner) {}
    // A node destroyed while linked leaves its list instead of dangling in it.
    ~IntrusiveListNode() { Unlink(); }
    IntrusiveListNode(const IntrusiveListNode&) = delete;
    IntrusiveListNode& operator=(const IntrusiveListNode&) = delete;

    bool IsInList() const { return m_Prev != nullptr; }
    void Unlink()
    {
        if (m_Prev == nullptr)
            return;
        m_Next->m_Prev = m_Prev;
        m_Prev->m_Next = m_Next;
        m_Prev = nullptr;
        m_Next = nullptr;
    }
    // Moves this node to right after other (other must be in a list or be a head).
    void InsertAfter(IntrusiveListNode& other)
    {
        Unlink();
        LinkBetween(&other, other.m_Next);
    }

    IntrusiveListNode* GetPrev() const { return m_Prev; }
    IntrusiveListNode* GetNext() const { return m_Next; }
    void SetOwner(void* owner) { m_Owner = owner; }
    void* GetOwner() const { return m_Owner; }
    template<class T> T* GetOwner() const { return static_cast<T*>(m_Owner); }

private:
    friend class IntrusiveList;
    void LinkBetween(IntrusiveListNode* a, IntrusiveListNode* b)
    {
        m_Prev = a;
        m_Next = b;
        b->m_Prev = this;
        a->m_Next = this;
    }

    IntrusiveListNode* m_Prev;
    IntrusiveListNode* m_Next;
    void* m_Owner;
};

class IntrusiveList
{
public:
    IntrusiveList() { m_Head.m_Prev = m_Head.m_Next = &m_Head; }
    // Unlinks what is still linked so that no node keeps pointers into a dead head.
    ~IntrusiveList() { Clear(); }
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    bool IsEmpty() const { return m_Head.m_Next == &m_Head; }
    // Unlinks the node from wherever it is, then makes it the first element.
    void PushFront(IntrusiveListNode& node)
    {
        node.Unlink();
        node.LinkBetween(&m_Head, m_Head.m_Next);
    }
    void Clear()
    {
        IntrusiveListNode* node = m_Head.m_Next;
        while (node != &m_Head)
        {
            IntrusiveListNode* next = node->m_Next;
            node->m_Prev = nullptr;
            node->m_Next = nullptr;
            node = next;
        }
        m_Head.m_Prev = m_Head.m_Next = &m_Head;
    }
    int Count() const
    {
        int count = 0;
        for (const IntrusiveListNode* node = m_Head.m_Next; node != &m_Head; node = node->m_Next)
            count++;
        return count;
    }

    // Iteration: for (IntrusiveListNode* n = list.First(); n != list.End(); n = n->GetNext()).
    // A walk that may unlink the current node takes its next first.
    IntrusiveListNode* First() const { return m_Head.m_Next; }
    const IntrusiveListNode* End() const { return &m_Head; }
    IntrusiveListNode& GetHead() { return m_Head; }

private:
    IntrusiveListNode m_Head;
};
