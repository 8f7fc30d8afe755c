// Height fields and their shapes. Bullet's height field is centred on its bounding box; the
// kit's starts at sample (0, 0) with height 0, so each shape's geometry is a compound that
// holds the Bullet field moved by half its extent.
#include <cstring>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include "External/PhysicsKit/Bullet/KitInternal.h"

namespace
{
// Far beyond any terrain (2049 x 2049 samples is the largest a game makes); a size above it
// is a damaged description, not data.
const UInt64 kMaxSamples = 1ull << 26;
// The whole signed 16-bit range, so that the field's bounds never change with its samples
// and a block written in place needs no new geometry.
const float kLowestHeight = -32768.0f;
const float kHighestHeight = 32767.0f;

// The height is the low 16 bits read as signed, whatever the upper bits hold: 0x0001FFFF gives -1.
float HeightOf(UInt32 sample)
{
    return (float)(SInt16)(sample & 0xffffu);
}
} // namespace

bool NxHeightFieldDesc::isValid() const
{
    // At least two samples each way are needed to form one cell. The product is taken in 64 bits,
    // as 65536 x 65536 would wrap to 0 in 32.
    if (nbRows < 2 || nbColumns < 2 || (UInt64)nbRows * nbColumns > kMaxSamples)
        return false;
    return format == NX_HF_S16_TM && sampleStride >= 4 && samples != nullptr && NxIsFinite(verticalExtent) &&
           NxIsFinite(convexEdgeThreshold);
}

namespace physkit
{

// A refused descriptor leaves the present samples and shapes as they were.
bool KitHeightField::loadFromDesc(const NxHeightFieldDesc& desc)
{
    if (!desc.isValid())
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxHeightField::loadFromDesc: height field descriptor invalid");
        return false;
    }
    m_Rows = desc.nbRows;
    m_Columns = desc.nbColumns;
    const size_t count = (size_t)m_Rows * m_Columns;
    m_Samples.resize(count);
    m_Heights.resize(count);
    const UInt8* bytes = static_cast<const UInt8*>(desc.samples);
    for (UInt32 row = 0; row < m_Rows; row++)
        for (UInt32 column = 0; column < m_Columns; column++)
        {
            const size_t at = (size_t)row * m_Columns + column;
            UInt32 sample;
            // Copied bytewise because the stride may be any number from 4 up, which need not keep
            // samples aligned.
            memcpy(&sample, bytes + at * desc.sampleStride, sizeof(sample));
            m_Samples[at] = sample;
            // Bullet reads its width axis first, and rows are the width here, so heights are
            // stored column by column. With 3 rows and 4 columns, row 2, column 1 is index 5 here
            // and index 9 in m_Samples.
            m_Heights[(size_t)column * m_Rows + row] = HeightOf(sample);
        }
    // The arrays may have moved: every shape takes geometry over the new ones.
    for (KitHeightFieldShape* shape : std::vector<KitHeightFieldShape*>(m_Shapes))
        RebuildHeightFieldShape(*shape);
    return true;
}

// Outside the field the answer is 0, which a real sample can also hold.
UInt32 KitHeightField::getSample(UInt32 row, UInt32 column) const
{
    if (row >= m_Rows || column >= m_Columns)
        return 0;
    return m_Samples[(size_t)row * m_Columns + column];
}

bool KitHeightField::modifySamples(UInt32 firstRow, UInt32 firstColumn, UInt32 nbRows, UInt32 nbColumns,
                                   UInt32 rowStrideBytes, const void* source)
{
    // The sums are widened to 64 bits so that a huge first row plus a count cannot wrap round and
    // pass. The stride must cover a full row of the block, at 4 bytes a sample.
    if ((UInt64)firstRow + nbRows > m_Rows || (UInt64)firstColumn + nbColumns > m_Columns || source == nullptr ||
        (UInt64)rowStrideBytes < (UInt64)nbColumns * 4)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxHeightField::modifySamples: the block does not lie inside the field");
        return false;
    }
    const UInt8* bytes = static_cast<const UInt8*>(source);
    for (UInt32 i = 0; i < nbRows; i++)
        for (UInt32 j = 0; j < nbColumns; j++)
        {
            UInt32 sample;
            memcpy(&sample, bytes + (size_t)i * rowStrideBytes + (size_t)j * 4, sizeof(sample));
            const UInt32 row = firstRow + i, column = firstColumn + j;
            // Both arrays are written in place and never resized here, so the heights pointer that
            // each Bullet field keeps stays valid.
            m_Samples[(size_t)row * m_Columns + column] = sample;
            m_Heights[(size_t)column * m_Rows + row] = HeightOf(sample);
        }
    return true;
}

NxHeightField* KitSDK::createHeightField(const NxHeightFieldDesc& desc)
{
    KitHeightField* heightField = new KitHeightField();
    if (!heightField->loadFromDesc(desc))
    {
        delete heightField;
        return nullptr;
    }
    m_HeightFields.push_back(heightField);
    return heightField;
}

// Refuses while a shape is still registered with the field, since the shape's geometry reads the
// field's heights directly.
bool KitSDK::releaseHeightField(NxHeightField& heightField)
{
    for (size_t i = 0; i < m_HeightFields.size(); i++)
        if (m_HeightFields[i] == &heightField)
        {
            if (!m_HeightFields[i]->m_Shapes.empty())
            {
                KIT_ERROR(NXE_INVALID_OPERATION, "NxPhysicsSDK::releaseHeightField: shapes still use the height field");
                return false;
            }
            delete m_HeightFields[i];
            m_HeightFields.erase(m_HeightFields.begin() + (std::ptrdiff_t)i);
            return true;
        }
    KIT_ERROR(NXE_INVALID_PARAMETER, "NxPhysicsSDK::releaseHeightField: not a height field of this SDK");
    return false;
}

namespace
{
// The compound that places the Bullet field; it owns the field.
class HeightFieldGeometry final : public btCompoundShape
{
public:
    // Rows run along x and columns along z. Bullet does not copy the heights, so the field must
    // outlive this geometry.
    HeightFieldGeometry(const KitHeightField& field, float heightScale, float rowScale, float columnScale)
        : btCompoundShape(false, 1)
    {
        const int rows = (int)field.getNbRows(), columns = (int)field.getNbColumns();
        // The diagonal of every cell runs from (row, column) to (row + 1, column + 1).
        m_Field = new btHeightfieldTerrainShape(rows, columns, field.Heights(), 1.0f, kLowestHeight, kHighestHeight,
                                                1, PHY_FLOAT, true);
        m_Field->setLocalScaling(btVector3(rowScale, heightScale, columnScale));
        // This is -0.5, not 0, because the signed range is lopsided. Left out, the terrain would
        // sit half a height unit too high.
        const float middle = 0.5f * (kLowestHeight + kHighestHeight);
        btTransform offset;
        offset.setIdentity();
        // With 5 rows at a scale of 2 the x offset is 4, which puts row 0 at x = 0 and row 4 at x
        // = 8.
        offset.setOrigin(btVector3(0.5f * (float)(rows - 1) * rowScale, middle * heightScale,
                                   0.5f * (float)(columns - 1) * columnScale));
        addChildShape(offset, m_Field);
    }
    // A btCompoundShape does not delete its children, so the field is freed here.
    ~HeightFieldGeometry() override { delete m_Field; }

private:
    btHeightfieldTerrainShape* m_Field;
};
} // namespace

// Registers with its height field for its whole life. That list lets loadFromDesc rebuild each
// shape and lets releaseHeightField see that the field is in use.
class KitHeightFieldShape final : public NxHeightFieldShape, public KitShape
{
public:
    KitHeightFieldShape(KitActor& actor, const NxHeightFieldShapeDesc& desc)
        : KitShape(actor, desc,
                   new HeightFieldGeometry(static_cast<KitHeightField&>(*desc.heightField), desc.heightScale,
                                           desc.rowScale, desc.columnScale)),
          m_Field(static_cast<KitHeightField&>(*desc.heightField)), m_HeightScale(desc.heightScale),
          m_RowScale(desc.rowScale), m_ColumnScale(desc.columnScale)
    {
        m_Field.m_Shapes.push_back(this);
    }
    ~KitHeightFieldShape() override
    {
        for (size_t i = 0; i < m_Field.m_Shapes.size(); i++)
            if (m_Field.m_Shapes[i] == this)
            {
                m_Field.m_Shapes.erase(m_Field.m_Shapes.begin() + (std::ptrdiff_t)i);
                break;
            }
    }
    NxHeightFieldShape* isHeightField() override { return this; }
    float getHeightScale() const override { return m_HeightScale; }
    float Volume() const override { return 0.0f; }
    // The terrain is an open surface without volume, and Bullet supports its height field only as
    // static geometry.
    bool AllowedOnMovingActor() const override { return false; }

    // Reads the field's size and heights anew; the scales are kept as members for this.
    void Rebuild() { ReplaceGeometry(new HeightFieldGeometry(m_Field, m_HeightScale, m_RowScale, m_ColumnScale)); }

private:
    KitHeightField& m_Field;
    float m_HeightScale;
    float m_RowScale;
    float m_ColumnScale;
};

// A free function, so that loadFromDesc can call it above the point where the shape class is
// defined.
void RebuildHeightFieldShape(KitHeightFieldShape& shape)
{
    shape.Rebuild();
}

// The descriptor must already name a height field, because the constructor dereferences it
// unchecked.
KitShape* CreateKitHeightFieldShape(KitActor& actor, const NxHeightFieldShapeDesc& desc)
{
    return new KitHeightFieldShape(actor, desc);
}
} // namespace physkit
