/*
 * Chooses an atlas size and a place for each input by trial, then fills the atlas with pixels or
 * DXT blocks. PackAtlasLayout sorts the inputs by area and inserts them into an AtlasTree; the
 * first one that finds no place ends the round, and the next round starts on an emptied tree with
 * a larger atlas or smaller inputs. The finished AtlasLayout then drives one of two copies, which
 * read its order, leaf and format: CopyBlocksIntoAtlas for a DXT format, CopyImagesIntoAtlas for
 * plain pixels. FindUniqueAtlasInputs stands apart and folds repeated pointers into one input.
 */
#include "Runtime/Graphics/TextureAtlas.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Runtime/Utilities/LogAssert.h"

namespace
{
const int kMaxShrinkRounds = 100;

// Truncation toward zero, held inside the int range so no padding can make it undefined.
int TruncateToInt(float value)
{
    // Written as a negated test so that NaN also ends here. INT_MAX becomes 2^31 as a float, so
    // the test below needs >= to stop 2^31 itself, which does not fit an int.
    if (!(value > static_cast<float>(INT_MIN)))
        return INT_MIN;
    if (value >= static_cast<float>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(value);
}

int RoundUpTo4(int value)
{
    return value > INT_MAX - 3 ? value : (value + 3) & ~3;
}

UInt64 NextPowerOfTwo(UInt64 value)
{
    // The smallest power of two not below the value: 0 gives 1, 90 gives 128. Stopping at 2^62
    // keeps the shift from running to 0 and looping forever.
    UInt64 result = 1;
    while (result < value && result < (1ull << 62))
        result <<= 1;
    return result;
}

SInt32 ClampToMax(UInt64 value, SInt32 maxSize)
{
    return value > static_cast<UInt64>(maxSize) ? maxSize : static_cast<SInt32>(value);
}

SInt32 Doubled(SInt32 value, SInt32 maxSize)
{
    // A maximum that is not a power of two is never reached by doubling: the doubled size is
    // held at the maximum, after which the inputs shrink instead.
    return ClampToMax(static_cast<UInt64>(value) * 2, maxSize);
}

enum Compression
{
    kCompressionNone = 0,
    kCompressionDXT1 = kTexFormatDXT1,
    kCompressionDXT5 = kTexFormatDXT5,
};
} // namespace

// ---- Placement tree ----

void AtlasTree::Reset(SInt32 width, SInt32 height)
{
    m_Nodes.clear();
    m_Parent.clear();
    m_FreeWidth.clear();
    m_FreeHeight.clear();
    AddLeaf(-1, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
}

void AtlasTree::Reserve(size_t inputs)
{
    // Two splits of two leaves per input, plus the root: 3 inputs reserve 13 nodes. It is capacity
    // only; the vectors can still grow past it.
    const size_t nodes = 4 * inputs + 1;
    m_Nodes.reserve(nodes);
    m_Parent.reserve(nodes);
    m_FreeWidth.reserve(nodes);
    m_FreeHeight.reserve(nodes);
    m_Stack.reserve(nodes);
}

int AtlasTree::AddLeaf(int parent, float x, float y, float width, float height)
{
    m_Nodes.push_back({-1, -1, x, y, width, height, false});
    m_Parent.push_back(parent);
    m_FreeWidth.push_back(width);
    m_FreeHeight.push_back(height);
    return static_cast<int>(m_Nodes.size()) - 1;
}

void AtlasTree::UpdateFreeBounds(int node)
{
    for (; node >= 0; node = m_Parent[node])
    {
        const AtlasNode& n = m_Nodes[node];
        float width, height;
        if (n.first >= 0)
        {
            width = std::max(m_FreeWidth[n.first], m_FreeWidth[n.second]);
            height = std::max(m_FreeHeight[n.first], m_FreeHeight[n.second]);
        }
        else if (n.used)
            width = height = -1.0f;
        else
        {
            width = n.width;
            height = n.height;
        }
        // An inner node whose bounds did not change leaves its ancestors right as well, so the
        // climb can stop.
        if (width == m_FreeWidth[node] && height == m_FreeHeight[node] && n.first >= 0)
            break;
        m_FreeWidth[node] = width;
        m_FreeHeight[node] = height;
    }
}

int AtlasTree::Insert(float w, float h, float padding, bool align)
{
    if (m_Nodes.empty())
        return -1;
    // Depth first, first child before second; a leaf that was just split tries only its
    // first child. An explicit stack keeps deep trees (many inputs) off the call stack.
    m_Stack.clear();
    m_Stack.push_back(0);
    while (!m_Stack.empty())
    {
        const int index = m_Stack.back();
        m_Stack.pop_back();
        // The two bounds may come from different leaves, so passing here is no promise of a place:
        // free leaves of 100x10 and 10x100 let a 50x50 request through, and the leaf test below
        // turns it away.
        if (m_FreeWidth[index] < w || m_FreeHeight[index] < h)
            continue;
        // A copy, because AddLeaf below can reallocate m_Nodes while these values are still
        // needed.
        const AtlasNode node = m_Nodes[index];
        if (node.first >= 0)
        {
            m_Stack.push_back(node.second);
            m_Stack.push_back(node.first);
            continue;
        }
        if (node.used || node.width < w || node.height < h)
            continue;
        const float dw = node.width - w;
        const float dh = node.height - h;
        // A leftover of up to two paddings per side is given away with the leaf: with padding 1, a
        // 64x64 request takes a 66x66 leaf whole.
        if ((dw <= 2.0f * padding && dh <= 2.0f * padding) || (align && dw < 4.0f && dh < 4.0f))
        {
            m_Nodes[index].used = true;
            UpdateFreeBounds(index);
            return index;
        }
        int first, second;
        // Cuts across the side with the larger leftover; a tie cuts the height. With no padding,
        // 64x64 in a free 256x128 leaf first cuts off a 64x128 strip, then halves that strip and
        // takes the 64x64 part at the leaf's origin.
        if (dw > dh)
        {
            int split = TruncateToInt(w + padding);
            if (align)
                split = RoundUpTo4(split);
            first = AddLeaf(index, node.x, node.y, w + padding, node.height);
            second = AddLeaf(index, node.x + static_cast<float>(split), node.y, node.width - static_cast<float>(split),
                             node.height);
        }
        else
        {
            int split = TruncateToInt(h + padding);
            if (align)
                split = RoundUpTo4(split);
            first = AddLeaf(index, node.x, node.y, node.width, static_cast<float>(split));
            second = AddLeaf(index, node.x, node.y + h + padding, node.width, node.height - h - padding);
        }
        m_Nodes[index].first = first;
        m_Nodes[index].second = second;
        UpdateFreeBounds(index);
        m_Stack.push_back(first);
    }
    return -1;
}

// ---- Packing ----

std::vector<int> FindUniqueAtlasInputs(const void* const* entries, int count, std::vector<int>& uniqueOf)
{
    std::vector<int> unique;
    std::unordered_map<const void*, int> seen;
    uniqueOf.assign(count > 0 ? static_cast<size_t>(count) : 0u, -1);
    for (int i = 0; i < count; i++)
    {
        if (entries[i] == nullptr)
            continue;
        // emplace leaves an existing entry alone, so a repeat gets the index of its first
        // sighting: A, B, null, A returns positions 0, 1 and sets uniqueOf to 0, 1, -1, 0.
        auto [it, added] = seen.emplace(entries[i], static_cast<int>(unique.size()));
        if (added)
            unique.push_back(i);
        uniqueOf[i] = it->second;
    }
    return unique;
}

bool PackAtlasLayout(const std::vector<AtlasInput>& inputs, int maxSize, int padding, AtlasLayout& layout)
{
    const SInt32 maximum = std::max(maxSize, 8);
    const size_t count = inputs.size();
    layout.packWidth.assign(count, 0);
    layout.packHeight.assign(count, 0);
    layout.leaf.assign(count, AtlasNode{-1, -1, 0, 0, 0, 0, false});
    layout.rects.assign(count, Rectf());

    int compression = kCompressionDXT1;
    bool anyMipMaps = false, allMipMaps = true;
    for (size_t i = 0; i < count; i++)
    {
        SInt32 w = std::max<SInt32>(inputs[i].width, 0);
        SInt32 h = std::max<SInt32>(inputs[i].height, 0);
        bool halved = false;
        // Each side is halved on its own, so proportions can change: with a maximum of 1024,
        // 4096x512 becomes 1024x512.
        while (w > maximum && w > 4)
            w >>= 1, halved = true;
        while (h > maximum && h > 4)
            h >>= 1, halved = true;
        layout.packWidth[i] = w;
        layout.packHeight[i] = h;
        // Stored blocks can be copied only at their own size, so one reduced input makes the whole
        // atlas uncompressed.
        if (halved)
            compression = kCompressionNone;
        const int format = inputs[i].format;
        if (format == kTexFormatDXT5)
        {
            // DXT5 replaces only DXT1, so once an input has forced kCompressionNone no later one
            // brings compression back.
            if (compression == kCompressionDXT1)
                compression = kCompressionDXT5;
        }
        else if (format != kTexFormatDXT1)
            compression = kCompressionNone;
        anyMipMaps |= inputs[i].hasMipMap;
        allMipMaps &= inputs[i].hasMipMap;
    }
    // A compressed atlas takes its smaller levels from the inputs' own chains, so a mix with and
    // without mip maps cannot be served that way.
    if (anyMipMaps && !allMipMaps)
        compression = kCompressionNone;

    layout.order.resize(count);
    for (size_t i = 0; i < count; i++)
        layout.order[i] = static_cast<int>(i);
    std::stable_sort(layout.order.begin(), layout.order.end(), [&](int a, int b) {
        return static_cast<SInt64>(layout.packWidth[a]) * layout.packHeight[a] >
               static_cast<SInt64>(layout.packWidth[b]) * layout.packHeight[b];
    });

    // The total area, saturated: sizes come from scripts and data files.
    UInt64 area = 0;
    for (size_t i = 0; i < count; i++)
    {
        // Capped after each step, area stays at or below 2^62, and one more product, below 2^62,
        // cannot wrap.
        area += static_cast<UInt64>(layout.packWidth[i]) * static_cast<UInt64>(layout.packHeight[i]);
        area = std::min<UInt64>(area, 1ull << 62);
    }
    // Starts near a square that could hold the total area: two 64x64 inputs give 8192, root 90,
    // width 128, then height 8192 / 128 = 64. With no inputs both are 1, so the division is
    // defined.
    SInt32 width = ClampToMax(NextPowerOfTwo(static_cast<UInt64>(std::sqrt(static_cast<double>(area)))), maximum);
    SInt32 height = ClampToMax(NextPowerOfTwo(area / static_cast<UInt64>(width)), maximum);

    AtlasTree tree;
    tree.Reserve(count);
    const float pad = static_cast<float>(padding);
    int shrinkRounds = 0;
    for (;;)
    {
        const bool align = compression != kCompressionNone;
        tree.Reset(width, height);
        bool fits = true;
        for (int index : layout.order)
        {
            const int leaf = tree.Insert(static_cast<float>(layout.packWidth[index]),
                                         static_cast<float>(layout.packHeight[index]), pad, align);
            if (leaf < 0)
            {
                fits = false;
                break;
            }
            layout.leaf[index] = tree.Node(leaf);
        }
        if (fits)
            break;

        // Growth alternates to stay near square, height first on a tie: 128x128 goes to 128x256,
        // then 256x256. Once one side is at the maximum only the other grows.
        if (width < maximum)
        {
            if (height >= maximum || width < height)
                width = Doubled(width, maximum);
            else
                height = Doubled(height, maximum);
        }
        else if (height < maximum)
            height = Doubled(height, maximum);
        else
        {
            // Only inputs with both sides above 4 shrink: 300x6 becomes 150x3 and then stays. The
            // atlas keeps its maximum size through these rounds.
            for (size_t i = 0; i < count; i++)
                if (layout.packWidth[i] > 4 && layout.packHeight[i] > 4)
                {
                    layout.packWidth[i] /= 2;
                    layout.packHeight[i] /= 2;
                }
            compression = kCompressionNone;
            if (++shrinkRounds >= kMaxShrinkRounds)
                return false;
        }
    }

    layout.width = width;
    layout.height = height;
    layout.format = compression == kCompressionNone ? kTexFormatARGB32 : compression;
    layout.mipMaps = anyMipMaps;
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    for (size_t i = 0; i < count; i++)
    {
        const AtlasNode& leaf = layout.leaf[i];
        // The rectangle covers the packed pixels, not the leaf, so padding stays outside: 64
        // pixels at x = 128 in a 256 wide atlas give 0.5 and a width of 0.25.
        const float x0 = leaf.x / fw, y0 = leaf.y / fh;
        layout.rects[i] = Rectf(x0, y0, (leaf.x + static_cast<float>(layout.packWidth[i])) / fw - x0,
                                (leaf.y + static_cast<float>(layout.packHeight[i])) / fh - y0);
    }
    return true;
}

// ---- Copying ----

void CopyImagesIntoAtlas(const AtlasLayout& layout, const AtlasSourceImage* sources, const ImageReference& atlasLevel0)
{
    atlasLevel0.ClearImage(ColorRGBA32(0, 0, 0, 0), ImageReference::kClearColorAlpha);
    for (int index : layout.order)
    {
        const AtlasSourceImage& source = sources[index];
        const AtlasNode& leaf = layout.leaf[index];
        const ImageReference region = atlasLevel0.ClipImage(TruncateToInt(leaf.x), TruncateToInt(leaf.y),
                                                            layout.packWidth[index], layout.packHeight[index]);
        if (source.level0.IsValid())
        {
            region.BlitFrom(source.level0, ImageReference::kBlitBilinear);
            continue;
        }
        // A compressed input: decoded whole, scaled to its packing size, then copied.
        if (!IsCompressedDXTTextureFormat(source.format) || source.data == nullptr || source.width < 1 ||
            source.height < 1)
            continue;
        // The decoder reads every block the size implies, so the byte count is checked first.
        if (GetImageSize(source.width, source.height, source.format) > static_cast<SInt64>(source.dataBytes))
        {
            ErrorStringAt("Texture atlas input holds less data than its size needs", "Runtime/Graphics/TextureAtlas", 0);
            continue;
        }
        // The decoder writes whole 4x4 blocks, so a 5x5 picture needs an 8x8 buffer.
        const SInt32 blockWidth = (source.width + 3) & ~3, blockHeight = (source.height + 3) & ~3;
        Image decoded(blockWidth, blockHeight, kTexFormatRGBA32);
        if (!decoded.IsValid())
            continue;
        DecompressDXTImage(source.format, source.width, source.height, source.data, blockWidth, blockHeight,
                           decoded.GetImageData());
        // Same pixels and row stride but the true size, so the fill beyond the picture's edge is
        // not scaled in.
        const ImageReference whole(source.width, source.height, decoded.GetRowBytes(), kTexFormatRGBA32,
                                   decoded.GetImageData());
        Image scaled(layout.packWidth[index], layout.packHeight[index], kTexFormatRGBA32);
        scaled.BlitFrom(whole, ImageReference::kBlitBilinear);
        region.BlitFrom(scaled, ImageReference::kBlitCopy);
    }
}

void CopyBlocksIntoAtlas(const AtlasLayout& layout, const AtlasSourceImage* sources, UInt8* atlasData,
                         size_t atlasBytes, SInt32 atlasMipCount)
{
    const int atlasFormat = layout.format;
    const SInt32 blockBytes = GetDXTBlockBytes(atlasFormat);
    if (atlasData == nullptr || blockBytes == 0)
        return;
    const SInt64 chain = GetMipChainSize(layout.width, layout.height, atlasFormat, atlasMipCount);
    if (chain > static_cast<SInt64>(atlasBytes))
        return;
    std::memset(atlasData, 0, static_cast<size_t>(chain));

    for (int index : layout.order)
    {
        const AtlasSourceImage& source = sources[index];
        const bool sameFormat = source.format == atlasFormat;
        const bool dxt1IntoDxt5 = source.format == kTexFormatDXT1 && atlasFormat == kTexFormatDXT5;
        // Blocks of other formats cannot be stored here; such an input's place keeps the zeros.
        if ((!sameFormat && !dxt1IntoDxt5) || source.data == nullptr)
            continue;
        const SInt32 levels = std::min(atlasMipCount, source.mipCount);
        if (GetMipChainSize(source.width, source.height, source.format, levels) > static_cast<SInt64>(source.dataBytes))
        {
            ErrorStringAt("Texture atlas input holds less data than its size needs", "Runtime/Graphics/TextureAtlas", 0);
            continue;
        }
        const AtlasNode& node = layout.leaf[index];
        SInt32 x = TruncateToInt(node.x), y = TruncateToInt(node.y);
        SInt32 leafWidth = TruncateToInt(node.width), leafHeight = TruncateToInt(node.height);
        SInt32 atlasWidth = layout.width, atlasHeight = layout.height;
        SInt32 width = source.width, height = source.height;
        const UInt8* from = source.data;
        UInt8* levelStart = atlasData;
        for (SInt32 level = 0; level < levels; level++)
        {
            // The blocks must land inside this level of the atlas.
            const SInt32 atlasBlocksX = (atlasWidth + 3) / 4, atlasBlocksY = (atlasHeight + 3) / 4;
            if (x < 0 || y < 0 || x / 4 + (width + 3) / 4 > atlasBlocksX || y / 4 + (height + 3) / 4 > atlasBlocksY)
                break;
            // Blocks run row by row: in a 64 wide DXT1 level, position (8, 4) is block 1 * 16 + 2
            // = 18, at byte 144.
            UInt8* to = levelStart + ((size_t)(y / 4) * atlasBlocksX + (size_t)(x / 4)) * (size_t)blockBytes;
            if (sameFormat)
                BlitCompressedBlocks(atlasFormat, from, width, height, to, atlasWidth, atlasHeight - y, false);
            else
                ConvertDXT1ToDXT3(from, width, height, to, atlasWidth);

            from += GetImageSize(width, height, source.format);
            levelStart += GetImageSize(atlasWidth, atlasHeight, atlasFormat);
            atlasWidth = std::max(atlasWidth / 2, 4);
            atlasHeight = std::max(atlasHeight / 2, 4);
            width = std::max(width / 2, 4);
            height = std::max(height / 2, 4);
            x /= 2;
            y /= 2;
            leafWidth /= 2;
            leafHeight /= 2;
            // A block can start only at a multiple of 4. An input at x = 8 reaches 4 on level 1
            // and 2 on level 2, so at most two levels are copied and the rest stay zero.
            if (x % 4 != 0 || y % 4 != 0 || leafWidth < 4 || leafHeight < 4)
                break;
        }
    }
}
