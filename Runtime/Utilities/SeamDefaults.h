#pragma once
// The do-nothing defaults of a seam's entries and its store (Seam.h), for the file that
// defines a table:
//
//     ExampleCalls GetDefaultExampleCalls()
//     {
//         ExampleCalls table;
//         ZORVA_EXAMPLE_CALLS(ZORVA_SEAM_NOTHING)
//         table.isReady = &AlwaysReady;  // an answer other than the empty value
//         return table;
//     }
//     ZORVA_SEAM_STORAGE(ExampleCalls)  // at global scope
#include "Runtime/Utilities/Seam.h"

// A function of the given type that does nothing and answers the empty value of its return
// type. One per signature: entries of the same type share it.
template <class Function> struct SeamNothing;
template <class Return, class... Arguments> struct SeamNothing<Return (*)(Arguments...)>
{
    static Return Call(Arguments...) { return Return(); }
};

// Sets the entry of the local `table` to its do-nothing default.
#define ZORVA_SEAM_NOTHING(Return, name, Params) table.name = &SeamNothing<Return(*) Params>::Call;

// The table's store, starting on its defaults, and its read-only accessor Get<Table>(). At
// global scope, after GetDefault<Table>().
#define ZORVA_SEAM_STORAGE(Table)                                                                                      \
    template <> Table& SeamStorage<Table>::Writable()                                                                  \
    {                                                                                                                  \
        static Table installed = GetDefault##Table();                                                                  \
        return installed;                                                                                              \
    }                                                                                                                  \
    const Table& Get##Table()                                                                                          \
    {                                                                                                                  \
        return SeamStorage<Table>::Installed();                                                                        \
    }

// The same for a table declared in a namespace (its accessors in the same namespace).
#define ZORVA_SEAM_STORAGE_IN(Namespace, Table)                                                                        \
    template <> Namespace::Table& SeamStorage<Namespace::Table>::Writable()                                            \
    {                                                                                                                  \
        static Namespace::Table installed = Namespace::GetDefault##Table();                                            \
        return installed;                                                                                              \
    }                                                                                                                  \
    const Namespace::Table& Namespace::Get##Table()                                                                    \
    {                                                                                                                  \
        return SeamStorage<Namespace::Table>::Installed();                                                             \
    }
