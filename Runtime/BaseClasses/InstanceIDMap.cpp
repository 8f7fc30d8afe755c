#include "Runtime/BaseClasses/InstanceIDMap.h"

#include <algorithm>
#include <cstring>

InstanceIDMap::Slot InstanceIDMap::s_EmptySlot = {0, nullptr};
constinit GlobalInstanceIDMap gInstanceIDMap;

InstanceIDMap::~InstanceIDMap()
{
    if (m_Slots != &s_EmptySlot)
        free(m_Slots);
}

void InstanceIDMap::Insert(int32_t id, Object* object)
{
    if (id == 0)
        return;
    // At most half full: the home blocks of neighbouring IDs lengthen the probe chains of a
    // fuller table.
    if ((m_Count + 1) * 2 > (size_t)(m_Mask + 1) || m_Slots == &s_EmptySlot)
        Grow();
    uint32_t i = Hash(id) & m_Mask;
    while (m_Slots[i].key != 0 && m_Slots[i].key != id)
        i = (i + 1) & m_Mask;
    if (m_Slots[i].key == 0)
        m_Count++;
    m_Slots[i].key = id;
    m_Slots[i].value = object;
}

void InstanceIDMap::Erase(int32_t id)
{
    if (id == 0 || m_Slots == &s_EmptySlot)
        return;
    uint32_t i = Hash(id) & m_Mask;
    while (m_Slots[i].key != id)
    {
        if (m_Slots[i].key == 0)
            return;
        i = (i + 1) & m_Mask;
    }
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    uint32_t hole = i;
    uint32_t j = i;
    for (;;)
    {
        j = (j + 1) & m_Mask;
        if (m_Slots[j].key == 0)
            break;
        uint32_t home = Hash(m_Slots[j].key) & m_Mask;
        // Move j into the hole when its home does not lie cyclically in (hole, j].
        bool homeInRange = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!homeInRange)
        {
            m_Slots[hole] = m_Slots[j];
            hole = j;
        }
    }
    m_Slots[hole].key = 0;
    m_Slots[hole].value = nullptr;
    m_Count--;
}

void InstanceIDMap::Grow()
{
    uint32_t newCapacity = m_Slots == &s_EmptySlot ? 1024u : (m_Mask + 1) * 2;
    Slot* old = m_Slots;
    uint32_t oldCapacity = m_Slots == &s_EmptySlot ? 0 : m_Mask + 1;
    // Line-aligned, so that a home block of four slots is one cache line.
    m_Slots = static_cast<Slot*>(aligned_alloc(64, newCapacity * sizeof(Slot)));
    if (m_Slots == nullptr)
        abort();
    memset(static_cast<void*>(m_Slots), 0, newCapacity * sizeof(Slot));
    m_Mask = newCapacity - 1;
    m_Count = 0;
    for (uint32_t k = 0; k < oldCapacity; k++)
        if (old[k].key != 0)
            Insert(old[k].key, old[k].value);
    if (old != &s_EmptySlot)
        free(old);
}

void InstanceIDMap::SortedIDs(std::vector<int32_t>& out) const
{
    out.clear();
    out.reserve(m_Count);
    if (m_Slots != &s_EmptySlot)
        for (uint32_t k = 0; k <= m_Mask; k++)
            if (m_Slots[k].key != 0)
                out.push_back(m_Slots[k].key);
    std::sort(out.begin(), out.end());
}
