#pragma once
// A seam is a table of functions through which a lower library reaches a higher one (or the
// platform form a player mode chooses). Its entries are listed once, beside the table, as a
// list macro that takes the name of a macro to apply to each entry (its lines joined with
// backslashes, its comments in /* */):
//
//     #define ZORVA_EXAMPLE_CALLS(ENTRY)
//         /* Whether the thing is ready; false without it. */
//         ENTRY(bool, isReady, (int thing))
//
//     struct ExampleCalls
//     {
//         ZORVA_EXAMPLE_CALLS(ZORVA_SEAM_FIELD)
//     };
//     ExampleCalls& GetExampleCalls();        // the installed entries, which the library calls
//     ExampleCalls GetDefaultExampleCalls();  // every entry on its default
//
// One file of the library defines both functions (SeamDefaults.h): an entry's default does
// nothing and answers the empty value of its return type (false, 0, null, ""), unless the
// table sets another answer by hand. The same list gives the composition root the name of
// every entry: the root is the only place that installs entries, and a debug start refuses to
// go on while one whose real side is linked is left on its default
// (PlatformDependent/Linux/Composition/PlayerSeams.h lists every seam).

// One entry: a function pointer named `name`, returning `Return`, taking `Params` (in
// parentheses, with parameter names).
#define ZORVA_SEAM_FIELD(Return, name, Params) Return(*name) Params;
