#pragma once
// Texture atlas packing: choosing an atlas size for a list of textures, placing them largest
// first with a binary split tree, growing the atlas and finally shrinking the inputs until
// everything fits, then copying their pixels in. This file knows only sizes, formats and
// image records; Texture2D::PackTextures feeds it the textures' data and builds the atlas
// texture from the layout (the hardware's maximum texture size is applied by that caller).
#include <vector>

#include "Runtime/Graphics/Image.h"
#include "Runtime/Math/Rect.h"

// A node of the placement tree, in atlas pixels. Children are indices into the tree's node
// list (-1 for none); an inner node is never used itself, a leaf is used or free.
struct AtlasNode
{
    int first;
    int second;
    float x, y, width, height;
    bool used;
};

class AtlasTree
{
public:
    // One free leaf covering (0, 0, width, height).
    void Reset(SInt32 width, SInt32 height);
    // Room for the nodes of `inputs` inserts (each splits at most twice).
    void Reserve(size_t inputs);
    // The leaf that takes a w x h rectangle (index into Nodes()), or -1 when nothing fits.
    // With `align` every split lands on a multiple of 4, for block-compressed atlases.
    int Insert(float w, float h, float padding, bool align);
    const AtlasNode& Node(int index) const { return m_Nodes[index]; }
    const std::vector<AtlasNode>& Nodes() const { return m_Nodes; }

private:
    int AddLeaf(int parent, float x, float y, float width, float height);
    void UpdateFreeBounds(int node);
    std::vector<AtlasNode> m_Nodes;
    // Per node: its parent, and the largest width and height of any free leaf under it
    // (-1 when none), so that inserts skip the parts of the atlas where nothing can fit
    // instead of walking them again. Placement is the same as without them.
    std::vector<int> m_Parent;
    std::vector<float> m_FreeWidth;
    std::vector<float> m_FreeHeight;
    std::vector<int> m_Stack;
};

// What the packer needs of one texture.
struct AtlasInput
{
    SInt32 width;     // data width
    SInt32 height;    // data height
    int format;       // TextureFormat
    bool hasMipMap;
};

// The packed atlas: its size, format and mip maps, and per unique input its packing size,
// its place and its rectangle in 0..1 atlas coordinates.
struct AtlasLayout
{
    SInt32 width = 0;
    SInt32 height = 0;
    int format = kTexFormatARGB32;   // ARGB32, DXT1 or DXT5
    bool mipMaps = false;
    std::vector<SInt32> packWidth;
    std::vector<SInt32> packHeight;
    std::vector<AtlasNode> leaf;      // the leaf each input received
    std::vector<int> order;           // input indices, largest packing area first
    std::vector<Rectf> rects;
};

// Packs unique inputs into an atlas no larger than maxSize (raised to 8) in either
// direction. False, with the layout unspecified, when even a hundred rounds of halving the
// inputs do not make them fit.
bool PackAtlasLayout(const std::vector<AtlasInput>& inputs, int maxSize, int padding, AtlasLayout& layout);

// Input position -> index of its unique input (-1 for a null entry); returns the positions
// of the unique inputs in first-seen order. Entries are identified by pointer.
std::vector<int> FindUniqueAtlasInputs(const void* const* entries, int count, std::vector<int>& uniqueOf);

// One texture's data for the copy, as Texture2D hands it over.
struct AtlasSourceImage
{
    // Level 0 of image 0 when the texture is uncompressed; otherwise invalid.
    ImageReference level0;
    // A DXT texture: its format, data size and whole mip chain.
    int format = kTexFormatNone;
    SInt32 width = 0;
    SInt32 height = 0;
    SInt32 mipCount = 1;
    const UInt8* data = nullptr;
    size_t dataBytes = 0;
};

// Uncompressed atlas: clears level 0 to transparent black and blits every input (in the
// layout's order) into its place, scaled down to its packing size; DXT inputs are decoded
// first. Mip levels are left to the texture's Apply.
void CopyImagesIntoAtlas(const AtlasLayout& layout, const AtlasSourceImage* sources, const ImageReference& atlasLevel0);

// DXT atlas: zeroes the first image (all levels) and copies each input's blocks level by
// level while its place stays block-aligned; DXT1 inputs in a DXT5 atlas get opaque alpha.
// `atlasData` holds `atlasMipCount` levels of the layout's size and format.
void CopyBlocksIntoAtlas(const AtlasLayout& layout, const AtlasSourceImage* sources, UInt8* atlasData,
                         size_t atlasBytes, SInt32 atlasMipCount);
