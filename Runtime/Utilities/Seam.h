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
//     const ExampleCalls& GetExampleCalls();  // the installed entries, which the library calls
//     ExampleCalls GetDefaultExampleCalls();  // every entry on its default
//     ZORVA_SEAM_DECLARE(ExampleCalls)        // at global scope: its store is defined once
//
// One file of the library defines the defaults and, after them, the store and GetExampleCalls
// with ZORVA_SEAM_STORAGE(ExampleCalls) (SeamDefaults.h): an entry's default does nothing and
// answers the empty value of its return type (false, 0, null, ""), unless the table sets
// another answer by hand. The same list gives the composition root the name of every entry:
// the root is the only place that installs entries, and a debug start refuses to go on while
// one whose real side is linked is left on its default
// (PlatformDependent/Linux/Composition/PlayerSeams.h lists every seam).
//
// That only the root installs entries is a wall, not a convention: the engine's accessor hands
// out a const table, and the writable store is a private member of SeamStorage that only
// SeamInstaller may reach. SeamInstaller is declared in SeamInstall.h, which only the
// composition root may include; no other file may name it, SeamStorage or InstallSeam
// (cmake/Layout.cmake, the seam-install fence), and the seam check refuses a cast that would
// take the const away (Tools/Layout/check_seams.py).

// One entry: a function pointer named `name`, returning `Return`, taking `Params` (in
// parentheses, with parameter names).
#define ZORVA_SEAM_FIELD(Return, name, Params) Return(*name) Params;

// The installed entries of one table.
template <class Table> class SeamStorage
{
public:
    static const Table& Installed() { return Writable(); }

private:
    // Defined by ZORVA_SEAM_STORAGE beside the table's defaults.
    static Table& Writable();
    friend struct SeamInstaller;
};

// Declares that the table's store is defined in its library (once, by ZORVA_SEAM_STORAGE), so
// that every file that reaches it sees the same one. At global scope, after the table.
#define ZORVA_SEAM_DECLARE(Table) template <> Table& SeamStorage<Table>::Writable();
