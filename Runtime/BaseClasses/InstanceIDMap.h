#pragma once
// The global map from instance ID to live object. Lookups are on every reference
// resolution, so this is an open-addressing hash table (linear probing, backward-shift
// deletion); ascending-order walks sort a snapshot of the keys, which is only done by
// level loading, asset collection and script searches.
#include <cstdint>
#include <cstdlib>
#include <vector>

class Object;

class InstanceIDMap
{
public:
    // Constant-initialised, so objects made from static initialisers find it ready.
    constexpr InstanceIDMap() : m_Slots(&s_EmptySlot), m_Mask(0), m_Count(0) {}
    ~InstanceIDMap();
    InstanceIDMap(const InstanceIDMap&) = delete;
    InstanceIDMap& operator=(const InstanceIDMap&) = delete;

    Object* Find(int32_t id) const
    {
        if (id == 0)
            return nullptr;
        uint32_t i = Hash(id) & m_Mask;
        for (;;)
        {
            const Slot& s = m_Slots[i];
            if (s.key == id)
                return s.value;
            if (s.key == 0)
                return nullptr;
            i = (i + 1) & m_Mask;
        }
    }

    void Insert(int32_t id, Object* object);
    void Erase(int32_t id);
    size_t Size() const { return m_Count; }

    // Live instance IDs in ascending order.
    void SortedIDs(std::vector<int32_t>& out) const;

private:
    struct Slot
    {
        int32_t key;
        Object* value;
    };
    // Instance IDs are even and made in runs (the objects of one file, objects made in a
    // row), and are mostly looked up in the order they were made. Four neighbouring IDs
    // therefore share a home block of four slots, one cache line, so that a run of lookups
    // misses the cache once per four; the blocks themselves are scattered. Larger blocks
    // lengthen the probe chains more than they save.
    static uint32_t Hash(int32_t id)
    {
        const uint32_t n = (uint32_t)id >> 1;
        uint32_t h = (n >> 2) * 0x9E3779B1u;
        h ^= h >> 15;
        return (h << 2) | (n & 3u);
    }
    static Slot s_EmptySlot;
    void Grow();

    Slot* m_Slots;
    uint32_t m_Mask;
    size_t m_Count;
};

// The global map is never torn down: objects may be destroyed during static destruction,
// after a destructor of the map would have run.
union GlobalInstanceIDMap
{
    InstanceIDMap map;
    constexpr GlobalInstanceIDMap() : map() {}
    ~GlobalInstanceIDMap() {}
};
extern GlobalInstanceIDMap gInstanceIDMap;
inline InstanceIDMap& GetInstanceIDMap()
{
    return gInstanceIDMap.map;
}
