/*
 * Owns a hidden mesh and fills it from the text, the font and the layout fields. ApplyToMesh does
 * the whole rebuild: it sets up a TextGeometryBuilder, lets it write into temporary arrays, then
 * copies the result into the mesh and gives that mesh to the MeshRenderer. Loading, a new text and
 * ApplyToAllTextMeshes lead there. AssignMeshToRenderer only connects the mesh, which also covers
 * a component added to the game object later.
 */
#include "Runtime/Filters/Misc/TextMesh.h"

#include <type_traits>
#include <vector>

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/TextGeometryBuilder.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS_HAS_INIT(TextMesh)
IMPLEMENT_OBJECT_SERIALIZE(TextMesh)

namespace
{
const int kHiddenMeshFlags = 13;

void OnTextMeshDidAddComponent(Object* receiver, int, MessagePayload*)
{
    // A component added after the text mesh may be the renderer, which then has no mesh yet.
    static_cast<TextMesh*>(receiver)->AssignMeshToRenderer();
}

MeshRenderer* MeshRendererOf(const Component& component)
{
    GameObject* gameObject = component.GetGameObject();
    return gameObject != nullptr ? gameObject->QueryComponent<MeshRenderer>() : nullptr;
}
} // namespace

void TextMesh::InitializeClass()
{
    GameObject::AddClassMessageCallback(ClassID_TextMesh, kDidAddComponent, &OnTextMeshDidAddComponent,
                                        kDidAddComponent.parameterClassName);
}

TextMesh::TextMesh()
{
    EnsureMesh();
}

TextMesh::~TextMesh()
{
    UnpersistAndDeleteObject(m_Mesh.Resolve());
}

template <class TransferFunction> void TextMesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text");
    transfer.Transfer(m_OffsetZ, "m_OffsetZ");
    transfer.Transfer(m_CharacterSize, "m_CharacterSize");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Alignment, "m_Alignment");
    transfer.Transfer(m_TabSize, "m_TabSize");
    // Only this reader is asked about older versions; the other transfers use the current name.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        // The first stored form named the font reference after the settings it stood for.
        transfer.Transfer(m_Font, transfer.IsOldVersion(1) ? "m_Settings" : "m_Font");
        // Versions 1 and 2 stored a gap where a line spacing factor is now expected. The
        // conversion needs the font, so it has to come after both the spacing and the font
        // reference are read.
        if (transfer.IsOldVersion(1) || transfer.IsOldVersion(2))
            m_LineSpacing = LineSpacingFromStoredGap(GetFont(), m_LineSpacing);
    }
    else
        transfer.Transfer(m_Font, "m_Font");
}

void TextMesh::ResetToDefaults()
{
    Super::ResetToDefaults();
    m_OffsetZ = 0.0f;
    m_CharacterSize = 1.0f;
    m_LineSpacing = 1.0f;
    m_Anchor = 0;
    m_Alignment = 0;
    m_TabSize = 4.0f;
}

void TextMesh::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    AssignMeshToRenderer();
    ApplyToMesh();
}

Mesh& TextMesh::EnsureMesh()
{
    // Creates a new mesh when the ID no longer resolves, so a rebuild still works after the old
    // mesh was destroyed.
    if (Mesh* mesh = m_Mesh.Resolve())
        return *mesh;
    Mesh* mesh = new Mesh();
    mesh->SetHideFlags(kHiddenMeshFlags);
    m_Mesh = PPtr<Mesh>(mesh);
    return *mesh;
}

Mesh* TextMesh::GetMesh() const
{
    return m_Mesh.Resolve();
}

Font* TextMesh::GetFont() const
{
    if (Font* font = m_Font.Resolve())
        return font;
    return GetDefaultFont();
}

void TextMesh::SetFontInstanceID(SInt32 id)
{
    m_Font.SetInstanceID(id);
    SetDirty();
}

void TextMesh::SetText(const std::string& text)
{
    // The same text would only rebuild the same glyphs.
    if (text == m_Text)
        return;
    m_Text = text;
    // Each new text may report being cut once; later rebuilds of that text stay quiet.
    m_CutReported = false;
    ApplyToMesh();
}

void TextMesh::AssignMeshToRenderer()
{
    GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    if (MeshRenderer* renderer = gameObject->QueryComponent<MeshRenderer>())
        renderer->SetSharedMesh(m_Mesh);
}

void TextMesh::ApplyToMesh()
{
    Font* font = GetFont();
    TextGeometryBuilder builder;
    builder.SetFont(font);
    builder.SetText(m_Text);
    // 16383 code units make 65532 vertices, one code unit fewer than the builder's own limit
    // allows.
    if (builder.text.size() > (size_t)kMaxCodeUnits)
    {
        // Four vertices a code unit: more would not fit the mesh's 16-bit indices.
        builder.text.resize((size_t)kMaxCodeUnits);
        if (!m_CutReported)
        {
            m_CutReported = true;
            ReportLogEntry("TextMesh: text longer than 16383 characters is cut to its first 16383", 0,
                           "Runtime/Filters/Misc/TextMesh", 0, kLogError, this);
        }
    }
    builder.offsetZ = m_OffsetZ;
    builder.alignment = m_Alignment;
    builder.anchor = m_Anchor;
    builder.lineSpacing = m_LineSpacing;
    // Per-character fonts measure in pixels: ten make one unit.
    builder.scale = font != nullptr && !font->IsGridFont() ? m_CharacterSize * 0.1f : m_CharacterSize;
    // In the builder's scaled units: a tab size of 4, a blank of 5 and a scale of 0.1 put the
    // stops 2 units apart.
    builder.tabWidth = font != nullptr ? m_TabSize * font->GetBlankWidth() * builder.scale : 0.0f;

    Mesh& mesh = EnsureMesh();
    // Set again at each rebuild, since EnsureMesh may just have made a new mesh.
    if (MeshRenderer* renderer = MeshRendererOf(*this))
        renderer->SetSharedMesh(PPtr<Mesh>(&mesh));
    mesh.Clear();

    const size_t units = builder.text.size();
    // Sized for the worst case, as the builder writes without a bounds check. The elements start
    // as zeros, which leaves zero texture coordinates in the placeholders of blanks, tabs and line
    // breaks.
    std::vector<TextVertex> vertices(units * 4);
    std::vector<UInt16> indices(units * 6);
    int vertexCount = 0, indexCount = 0;
    AABB bounds;
    // "a b" comes back with 12 vertices but only 12 of the 18 possible indices, because the blank
    // has no triangles; the counts, not the array sizes, are used from here on.
    builder.GenerateGeometry(vertices.data(), indices.data(), vertexCount, indexCount, bounds);

    std::vector<Vector3f>& positions = mesh.GetVerticesForWriting();
    std::vector<Vector2f>& uv = mesh.GetUVForWriting();
    positions.resize((size_t)vertexCount);
    uv.resize((size_t)vertexCount);
    for (size_t i = 0; i < (size_t)vertexCount; i++)
    {
        positions[i] = Vector3f(vertices[i].x, vertices[i].y, vertices[i].z);
        uv[i] = Vector2f(vertices[i].u, vertices[i].v);
    }
    // The bounds are those of the laid-out block rather than of the glyph quads.
    mesh.SetBounds(bounds);
    mesh.SetSubMeshCount(1);
    mesh.SetTriangles16(indices.data(), indexCount, 0, false);
    mesh.SetChannelsDirty(true, true);
}

void TextMesh::ApplyToAllTextMeshes()
{
    std::vector<SInt32> textMeshes;
    // IDs are collected first and resolved one by one, so an entry that gives no text mesh by its
    // turn is skipped.
    Object::FindAllDerivedObjects(ClassID_TextMesh, &textMeshes);
    for (SInt32 id : textMeshes)
        if (TextMesh* textMesh = dynamic_object_cast<TextMesh>(ResolveInstanceID(id)))
            textMesh->ApplyToMesh();
}
