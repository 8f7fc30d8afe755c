#pragma once
// The do-nothing defaults of a seam's entries (Seam.h), for the file that defines a table:
//
//     ExampleCalls GetDefaultExampleCalls()
//     {
//         ExampleCalls table;
//         ZORVA_EXAMPLE_CALLS(ZORVA_SEAM_NOTHING)
//         table.isReady = &AlwaysReady;  // an answer other than the empty value
//         return table;
//     }

// A function of the given type that does nothing and answers the empty value of its return
// type. One per signature: entries of the same type share it.
template <class Function> struct SeamNothing;
template <class Return, class... Arguments> struct SeamNothing<Return (*)(Arguments...)>
{
    static Return Call(Arguments...) { return Return(); }
};

// Sets the entry of the local `table` to its do-nothing default.
#define ZORVA_SEAM_NOTHING(Return, name, Params) table.name = &SeamNothing<Return(*) Params>::Call;
