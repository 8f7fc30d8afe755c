#pragma once
// A structural check of a managed assembly image, made before the script runtime sees the
// bytes. The runtime trusts an image's headers, table sizes and heap indices and aborts or
// reads out of bounds on a damaged one; a game assembly comes from the data folder and may
// be damaged on disk or in a download. The check walks the PE/COFF headers, the section
// table, the CLI header, the metadata root and its streams, every metadata table cell (heap
// indices, table indices, coded indices, list ordering) and every method body header, each
// against the bytes that are really there. It says nothing about whether the code is sound.
#include <cstddef>
#include <string>

// True when the image is structurally sound; otherwise false with the first fault found.
bool CheckManagedImage(const void* bytes, size_t size, std::string& fault);
