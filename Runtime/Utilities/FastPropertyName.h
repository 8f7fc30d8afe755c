#pragma once
// An interned shader/material property name. Per-frame code compares and indexes
// properties by the integer; the text is kept once in a process-wide table.
// Main thread only.

class FastPropertyName
{
public:
    FastPropertyName() : index(-1) {}
    explicit FastPropertyName(const char* name) : index(-1) { SetName(name); }

    // Interns the name (case-sensitive); the same text always gives the same ID, and
    // IDs are handed out 0, 1, 2 ... in order of first use.
    void SetName(const char* name);
    // "<noninit>" for a name never set or an ID the table does not hold.
    const char* GetName() const;
    int GetIndex() const { return index; }
    bool IsValid() const { return index != -1; }

    friend bool operator==(const FastPropertyName& a, const FastPropertyName& b) { return a.index == b.index; }
    friend bool operator!=(const FastPropertyName& a, const FastPropertyName& b) { return a.index != b.index; }
    friend bool operator<(const FastPropertyName& a, const FastPropertyName& b) { return a.index < b.index; }

    int index;
};

// Frees the table and every stored name; called at shader-system shutdown.
void CleanupFastPropertyNames();
