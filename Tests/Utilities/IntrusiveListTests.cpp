#include <gtest/gtest.h>

#include <string>

#include "Runtime/Utilities/IntrusiveList.h"

namespace
{
struct Item
{
    explicit Item(char n) : name(n), node(this) {}
    char name;
    IntrusiveListNode node;
};

// The names in iteration order, checked against the backward walk as well so that a
// broken prev link shows up.
std::string Order(const IntrusiveList& list)
{
    std::string forward;
    for (IntrusiveListNode* n = list.First(); n != list.End(); n = n->GetNext())
        forward += n->GetOwner<Item>()->name;
    std::string backward;
    for (const IntrusiveListNode* n = list.End()->GetPrev(); n != list.End(); n = n->GetPrev())
        backward.insert(backward.begin(), static_cast<Item*>(n->GetOwner())->name);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(list.Count(), static_cast<int>(forward.size()));
    return forward;
}

TEST(IntrusiveList, PushFrontOrderAndMoves)
{
    Item a('a'), b('b'), c('c');
    IntrusiveList list, other;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Count(), 0);

    list.PushFront(a.node);
    list.PushFront(b.node);
    list.PushFront(c.node);
    EXPECT_EQ(Order(list), "cba");

    list.PushFront(c.node); // already first: unchanged
    EXPECT_EQ(Order(list), "cba");
    list.PushFront(a.node); // last to first
    EXPECT_EQ(Order(list), "acb");

    other.PushFront(b.node); // moves between lists
    EXPECT_EQ(Order(list), "ac");
    EXPECT_EQ(Order(other), "b");
}

TEST(IntrusiveList, InsertAfter)
{
    Item a('a'), b('b'), c('c'), d('d');
    IntrusiveList list;
    list.PushFront(a.node);
    c.node.InsertAfter(a.node);
    b.node.InsertAfter(a.node);
    EXPECT_EQ(Order(list), "abc");
    d.node.InsertAfter(c.node); // after the last: becomes the last
    EXPECT_EQ(Order(list), "abcd");
    a.node.InsertAfter(c.node); // moves within the list
    EXPECT_EQ(Order(list), "bcad");
}

TEST(IntrusiveList, UnlinkAndClear)
{
    Item a('a'), b('b'), c('c');
    IntrusiveList list;
    list.PushFront(a.node);
    list.PushFront(b.node);
    list.PushFront(c.node);

    b.node.Unlink();
    EXPECT_FALSE(b.node.IsInList());
    EXPECT_EQ(b.node.GetNext(), nullptr);
    b.node.Unlink(); // harmless
    EXPECT_EQ(Order(list), "ca");

    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(a.node.IsInList());
    EXPECT_FALSE(c.node.IsInList());
    EXPECT_EQ(a.node.GetOwner<Item>(), &a); // the owner is never touched

    IntrusiveList other;
    other.PushFront(a.node);
    other.PushFront(c.node);
    EXPECT_EQ(Order(other), "ca");
    EXPECT_EQ(Order(list), "");
}

// Walk with removals: taking next before unlinking keeps the walk valid.
TEST(IntrusiveList, WalkThatUnlinksEveryOther)
{
    Item items[] = {Item('a'), Item('b'), Item('c'), Item('d'), Item('e')};
    IntrusiveList list;
    for (int i = 4; i >= 0; i--)
        list.PushFront(items[i].node);
    int index = 0;
    for (IntrusiveListNode* n = list.First(); n != list.End();)
    {
        IntrusiveListNode* next = n->GetNext();
        if (index++ % 2 == 1)
            n->Unlink();
        n = next;
    }
    EXPECT_EQ(Order(list), "ace");
}

// Destroying either side while linked leaves no dangling pointers (AddressSanitizer
// watches the later walks).
TEST(IntrusiveList, DestructionWhileLinked)
{
    IntrusiveList list;
    Item a('a');
    list.PushFront(a.node);
    {
        Item b('b');
        list.PushFront(b.node);
    }
    EXPECT_EQ(Order(list), "a");

    Item c('c');
    {
        IntrusiveList shortLived;
        shortLived.PushFront(c.node);
    }
    EXPECT_FALSE(c.node.IsInList());
    list.PushFront(c.node);
    EXPECT_EQ(Order(list), "ca");
}
} // namespace
