#!/usr/bin/env bash
# The sample tool's scene statements: a ring mesh is stored in its level's file (not a
# primitive) and shown through a mesh renderer with the built-in diffuse material of the
# built-in resource file; lights keep their settings, shadows included; animation keys, sounds
# and a heightmap are stored with the components that play or show them; malformed statements
# are refused with their line and no data is written.
#   sample_tool_test.sh <zorva-samplegame> <zorva-datafile>
set -uo pipefail
tool="$1"
dump="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorva-sampletool-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >"$work/good.txt" <<'TXT'
level First
object Nothing
level Second
object Sun
  light directional 1 0.5 0.25 0.75 12
object Lamp
  light point 1 1 1 1 5 shadows soft
object Torch
  light point 1 1 1 1 5 shadows hard
object Hoop
  mesh ring 2 0.5 6 4
  component GUIText
level Third
object Spinner
  animation position 0 1 2 3
  animation position 1 1 3 3
  animation rotation 0 0 0 0
  animation rotation 1 0 90 0
  sound hum 100 0.5
  sound knock 440 0.25
object Land
  heightmap 8 2 20
TXT
mkdir -p "$work/data"
"$tool" "$work/good.txt" "$work/data" || fail "the tool refused a good description"
"$dump" dump "$work/data/level0" >"$work/level0.txt" 2>&1 || fail "level0 does not read back"
"$dump" dump "$work/data/mainData" >"$work/mainData.txt" 2>&1 || fail "mainData does not read back"
python3 - "$work/level0.txt" "$work/mainData.txt" <<'PY' || fail "the stored scene is not as described"
import re, sys
level = open(sys.argv[1]).read()
main = open(sys.argv[2]).read()
# A level without meshes names no built-in resource file; the ring's level does.
assert "zorva default resources" not in main, "mainData names the built-in resources"
assert "external 2: 'library/zorva default resources'" in level, "no reference to the built-in resources"
ring = re.search(r"object (\d+): class 43, type 43.*?\n(?=object |\Z)", level, re.S)
assert ring, "no mesh in the level"
mesh = ring.group(0)
assert '"Hoop"' in mesh, "the mesh is not named after its object"
# (6 + 1) x (4 + 1) vertices with a normal and a texture coordinate each; 6 x 4 x 2 triangles.
assert re.search(r"m_Vertices \(vector\)\n\s+Array \(Array\) \[35\]", mesh), "vertex count"
assert re.search(r"m_TangentSpace \(vector\)\n\s+Array \(Array\) \[35\]", mesh), "normal count"
assert re.search(r"m_UV \(vector\)\n\s+Array \(Array\) \[35\]", mesh), "uv count"
assert re.search(r"m_IndexBuffer \(vector\)\n\s+Array \(Array\) \[288\]", mesh), "index bytes"
# The filter shows that mesh; the renderer the built-in diffuse material.
assert re.search(r"m_Mesh \(PPtr<Mesh>\)\n\s+m_FileID \(SInt32\) 0\n\s+m_PathID \(SInt32\) %s\n" % ring.group(1), level)
assert re.search(r"m_Materials \(vector\)\n\s+Array \(Array\) \[1\]\n\s+data \(PPtr<Material>\)\n"
                 r"\s+m_FileID \(SInt32\) 2\n\s+m_PathID \(SInt32\) 10302\n", level), "material reference"
lights = re.findall(r"Base \(Light\).*?m_Shadows \(ShadowSettings\)\n\s+m_Type \(int\) \d+", level, re.S)
assert len(lights) == 3, "three lights with their shadow settings"
for field in ("m_Type (int) 1", "r (float) 1", "g (float) 0.5", "b (float) 0.25", "m_Intensity (float) 0.75",
              "m_Range (float) 12"):
    assert field in lights[0], field
# The shadow type closes each match: none unless asked, then hard 1 and soft 2.
assert [int(light.rsplit(" ", 1)[1]) for light in lights] == [0, 2, 1], "shadow types"
assert "Base (GUIText)" in level, "no GUI text"
PY

# Animation, sounds and a heightmap, each stored in the level's file with what plays or shows it.
"$dump" dump "$work/data/level1" >"$work/level1.txt" 2>&1 || fail "level1 does not read back"
python3 - "$work/level1.txt" <<'PY' || fail "the stored animation, sounds or heightmap are not as described"
import re, struct, sys
text = open(sys.argv[1]).read()
objects = {int(m.group(1)): m.group(0) for m in re.finditer(r"object (\d+): .*?\n(?=object |\Z)", text, re.S)}
def of_class(name):
    return [(k, v) for k, v in sorted(objects.items()) if "Base (%s)" % name in v]
def refers(body, field, path_id):
    return re.search(r"%s \(PPtr<\w+>\)\n\s+m_FileID \(SInt32\) 0\n\s+m_PathID \(SInt32\) %d\n" % (field, path_id), body)
def floats(body, name):
    return [float(x) for x in re.findall(r"%s \(float\) (\S+)" % name, body)]

# The clip: named after its object, a position and a rotation curve of the object itself.
(clip_id, clip), = of_class("AnimationClip")
assert '"Spinner"' in clip
position = clip[clip.index("m_PositionCurves"):clip.index("m_ScaleCurves")]
rotation = clip[clip.index("m_RotationCurves"):clip.index("m_PositionCurves")]
assert floats(position, "time") == [0, 1], "position key times"
values = re.findall(r"value \(Vector3f\)\n\s+x \(float\) (\S+)\n\s+y \(float\) (\S+)\n\s+z \(float\) (\S+)", position)
assert [tuple(map(float, v)) for v in values] == [(1, 2, 3), (1, 3, 3)], values
quats = re.findall(r"value \(Quaternionf\)\n\s+x \(float\) (\S+)\n\s+y \(float\) (\S+)\n\s+z \(float\) (\S+)\n\s+w \(float\) (\S+)", rotation)
assert len(quats) == 2, quats
# 90 degrees about y, from degrees in the description.
x, y, z, w = map(float, quats[1])
assert abs(x) < 1e-5 and abs(z) < 1e-5 and abs(abs(y) - 0.70711) < 1e-4 and abs(abs(w) - 0.70711) < 1e-4, quats[1]
assert 'path (string)\n            Array (Array) ""' in position, "the curve is not the object's own"
# The animation component plays it, looping, from the start.
(_, animation), = of_class("Animation")
assert refers(animation, "m_Animation", clip_id) and re.search(r"data \(PPtr<AnimationClip>\)\n\s+m_FileID \(SInt32\) 0\n\s+m_PathID \(SInt32\) %d" % clip_id, animation)
assert "m_WrapMode (int) 2" in animation and "m_PlayAutomatically (bool) 1" in animation

# Two sources: the hum loops from the start, the knock waits; each plays a clip of the file.
sources = of_class("AudioSource")
assert len(sources) == 2
clips = dict(of_class("AudioClip"))
def samples(body):
    data = bytes(int(b) for b in re.findall(r"data \(UInt8\) (\d+)", body))
    return struct.unpack("<%dh" % (len(data) // 2), data)
for (_, source), loop, count in zip(sources, (1, 0), (11025, 5513)):
    assert "Loop (bool) %d" % loop in source and "m_PlayOnAwake (bool) %d" % loop in source, source
    clip_ref = int(re.search(r"m_audioClip \(PPtr<AudioClip>\)\n\s+m_FileID \(SInt32\) 0\n\s+m_PathID \(SInt32\) (\d+)", source).group(1))
    body = clips[clip_ref]
    assert "m_Format (SInt32) 2" in body and "m_Frequency (int) 22050" in body, "16-bit mono at 22050 Hz"
    pcm = samples(body)
    assert len(pcm) == count and "m_Size (int) %d" % (2 * count) in body, (len(pcm), count)
    if loop:
        # Fifty whole cycles of 100 Hz: it ends where it starts, and is loud enough to hear.
        assert pcm[0] == 0 and abs(pcm[-1]) < 1500 and 10000 < max(pcm) < 32767, (pcm[0], pcm[-1], max(pcm))
    else:
        quarter = count // 4
        first = sum(abs(v) for v in pcm[:quarter])
        last = sum(abs(v) for v in pcm[-quarter:])
        assert last * 10 < first, "the knock does not die away"

# The heightmap: 20 samples asked, 33 stored; flat in its first half, hills beyond; a terrain
# collider of it and a mesh of its samples.
(terrain_id, terrain), = of_class("TerrainData")
heights = [int(h) for h in re.findall(r"data \(SInt16\) (-?\d+)", terrain[terrain.index("m_Heightmap"):])]
assert len(heights) == 33 * 33, len(heights)
grid = [heights[i * 33:(i + 1) * 33] for i in range(33)]
assert all(grid[y][x] == 0 for y in range(17) for x in range(17)), "the first half is not flat"
assert max(grid[32]) > 1000 and max(row[32] for row in grid) > 1000, "no hills beyond"
(_, collider), = of_class("TerrainCollider")
assert refers(collider, "m_TerrainData", terrain_id)
meshes = of_class("Mesh")
assert len(meshes) == 1 and '"Land"' in meshes[0][1]
assert re.search(r"m_Vertices \(vector\)\n\s+Array \(Array\) \[1089\]", meshes[0][1]), "one vertex per sample"
PY

# Malformed statements: each is refused with its line number, and no data is written.
while IFS='|' read -r statement message; do
  printf 'level Only\nobject Thing\n  %s\n' "$statement" >"$work/bad.txt"
  rm -rf "$work/bad" && mkdir -p "$work/bad"
  if "$tool" "$work/bad.txt" "$work/bad" >"$work/bad.log" 2>&1; then
    fail "accepted '$statement'"
  else
    grep -qF "bad.txt:3: $message" "$work/bad.log" || fail "'$statement': $(cat "$work/bad.log")"
    [ -z "$(ls -A "$work/bad")" ] || fail "'$statement' left data behind"
  fi
done <<'TABLE'
component NoSuchClass|no engine component 'NoSuchClass'
component Material|no engine component 'Material'
component Transform|no engine component 'Transform'
component MonoBehaviour|no engine component 'MonoBehaviour'
component Renderer|the component 'Renderer' cannot be made
light spot 1 1 1 1 5|'light <directional|point> <r> <g> <b> <intensity> <range> [shadows <hard|soft>]' expected
light point 1 1 1|'light <directional|point> <r> <g> <b> <intensity> <range> [shadows <hard|soft>]' expected
light point 1 1 1 1 5 shadows|'light <directional|point> <r> <g> <b> <intensity> <range> [shadows <hard|soft>]' expected
light point 1 1 1 1 5 shadows fuzzy|'light <directional|point> <r> <g> <b> <intensity> <range> [shadows <hard|soft>]' expected
light point 1 1 1 1 5 glow hard|'light <directional|point> <r> <g> <b> <intensity> <range> [shadows <hard|soft>]' expected
light point 1 1 1 1 5 shadows hard now|'light <directional|point> <r> <g> <b> <intensity> <range> [shadows <hard|soft>]' expected
mesh cube 1 1 8 8|one 'mesh ring <radius> <thickness> <segments> <sides>' expected
mesh ring 1 0.2 2 8|segments and sides from 3 to 128
mesh ring 1 0.2 8 129|segments and sides from 3 to 128
heightmap 8 2|one 'heightmap <size> <height> <resolution> [bare]' expected
heightmap 8 2 33 flat|one 'heightmap <size> <height> <resolution> [bare]' expected
heightmap 8 2 33 bare bare|one 'heightmap <size> <height> <resolution> [bare]' expected
heightmap 8 2 16|a size up to 1000, a height up to 100 and 17 to 129 samples a side
heightmap 0 2 33|a size up to 1000, a height up to 100 and 17 to 129 samples a side
heightmap 8 2 130|a size up to 1000, a height up to 100 and 17 to 129 samples a side
animation spin 0 1 1 1|the channels are position, rotation and scale
animation position 0 1 1|'animation <position|rotation|scale> <time> <x> <y> <z>' expected
animation scale 0 1 1 1 1|'animation <position|rotation|scale> <time> <x> <y> <z>' expected
animation position -1 1 1 1|key times start at 0 or later and increase
sound buzz 440 1|'sound <hum|knock> <frequency> <seconds>' expected
sound hum 440|'sound <hum|knock> <frequency> <seconds>' expected
sound hum 5 1|a frequency from 20 to 10000 hertz and up to 5 seconds
sound knock 440 6|a frequency from 20 to 10000 hertz and up to 5 seconds
sound knock 440 0|a frequency from 20 to 10000 hertz and up to 5 seconds
TABLE
# Keys of one channel out of order; another channel's keys start over.
printf 'level Only\nobject Thing\n  animation position 1 0 0 0\n  animation rotation 0 0 0 0\n  animation position 1 0 0 0\n' >"$work/bad.txt"
if "$tool" "$work/bad.txt" "$work/bad" >"$work/bad.log" 2>&1; then fail "accepted a repeated key time"; fi
grep -qF "bad.txt:5: key times start at 0 or later and increase" "$work/bad.log" || fail "repeated key: $(cat "$work/bad.log")"

if [ "$failures" -eq 0 ]; then echo "sample tool: all checks passed"; fi
exit $((failures > 0))
