#pragma once
// The writable form of the seams (Seam.h), for the composition root alone: the layout check
// refuses this header and the names it declares anywhere else in the engine. The test and
// benchmark programs, which stand in for the root, include it too.
//
//     InstallSeam<PlayerLoopServices>().audioUpdate = &UpdateAudio;
//     InstallSeam<Lumacraft::PassDrawContext>() = GetScenePassDrawContext();
#include "Runtime/Utilities/Seam.h"

struct SeamInstaller
{
    template <class Table> static Table& Writable() { return SeamStorage<Table>::Writable(); }
};

// The installed entries of the table, to fill.
template <class Table> Table& InstallSeam()
{
    return SeamInstaller::Writable<Table>();
}
