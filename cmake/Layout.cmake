# Which library every source file belongs to, decided by its folder.
#
# Libraries are listed lowest first. Each names the libraries it builds on (USES, only ones
# listed before it); it may include and link those and what they build on, nothing else: a
# library beside it that it does not use is as closed to it as one above it.
# A row is either
#   <folder>/     every source and header directly in that folder, or
#   <path stem>   the files whose path without extension matches the pattern: in a folder
#                 whose files belong to more than one library (a mixed folder), or taken
#                 out of their folder's row.
# Every .cpp/.c/.h under Runtime/, PlatformDependent/, External/ and Tools/ must be claimed
# by exactly one row (a stem row counts before its folder's): a new file in a mixed folder, or in a folder with no row, stops the
# configure step until it is given a place here.
#
# The object model and its transfer functions depend on each other (every class's Transfer
# body is instantiated for every functor beside the class; the functors create objects and
# resolve references through the object model), so the transfer functions, with the type
# tree and cache reader they are written against, are part of core. Serialized files and the
# persistent manager sit above it.

zorva_library(core
  Runtime/Utilities/
  Runtime/Math/
  Runtime/BaseClasses/
  Runtime/Graphics/Transform
  Runtime/Serialize/TransferFunctions/
  Runtime/Serialize/TypeTree
  Runtime/Serialize/CacheWrap
  Runtime/Serialize/SerializationMacros
  Runtime/Serialize/SerializedValueTypes)

# The physics kit: rigid bodies, shapes, materials, joints and queries with the names the
# engine uses, simulated on Bullet. Bullet's headers stay in External/PhysicsKit/Bullet/;
# the kit's own headers (External/PhysicsKit/) are all the engine sees (the bullet fence, below).
zorva_library(physicskit USES core
  External/PhysicsKit/
  External/PhysicsKit/Bullet/)

# The networking kit: our UDP peer over ENet (connections, reliability, named remote
# procedure calls, offline pings), bit streams, the string form and system addresses, and
# the machine's own sockets (interface addresses, the ICMP echo). Nothing of ENet shows
# through its headers, and no other library includes ENet's or names its functions.
zorva_library(networkkit USES core
  External/NetworkKit/
  PRIVATE External/NetworkKit/NetworkPeerImpl
  WRAPS enet/
  CALLS enet_*)

zorva_library(serialize USES core
  Runtime/Serialize/SerializedFile
  Runtime/Serialize/FileCache
  Runtime/Serialize/MemoryCacher
  Runtime/Serialize/PersistentManager
  Runtime/Serialize/TransferUtility
  Runtime/Serialize/RemapFunctors
  Runtime/Misc/BuildSettings
  Runtime/Misc/PlayerSettings
  Runtime/Misc/ResourceManager
  # Text assets and the map from names to shaders and texts: assets the shaders read, with
  # nothing of the script runtime in them.
  Runtime/Misc/TextAsset
  Runtime/Misc/ScriptMapper)

# Input and the reproduction records use each other (the input manager writes its state
# into the record, the record reads the clock of the time manager): one library.
zorva_library(playerloop USES serialize
  Runtime/Input/
  Runtime/Misc/Player
  Runtime/Misc/PlayerLoopServices
  Runtime/Misc/PlatformServices
  Runtime/Misc/LevelLoad
  Runtime/Misc/SaveAndLoadHelper
  Runtime/Misc/EngineServices
  Runtime/Misc/GameObjectUtility
  Runtime/Misc/DelayedCallManager
  Runtime/Misc/NotificationManager
  Runtime/Misc/EventQueue
  Runtime/Misc/Behaviour
  Runtime/Misc/BehaviourManager
  Runtime/Misc/InputReproduction
  Runtime/Misc/ComponentRequirement
  Runtime/Misc/CaptureScreenshot
  Runtime/Misc/CloneObject
  Runtime/Dynamics/PhysicsQueries)

# The shader language: scanner, error list, parser and its syntax tree.
zorva_library(lumacraft USES core
  External/lumacraft/Library/)

# Movie playback: Ogg demuxing, Theora and Vorbis decoding, the movie clock and the colour
# conversion into a caller-owned pixel buffer; the movie texture drives it.
zorva_library(video USES playerloop
  Runtime/Video/)

# Pixel formats, image records and their conversion, the PNG and JPEG coding, filtering and
# the texel data of the built-in textures; the rest of Runtime/Graphics belongs to other
# libraries.
zorva_library(image USES core
  Runtime/Graphics/TextureFormat
  Runtime/Graphics/DXTDecompression
  Runtime/Graphics/Image
  Runtime/Graphics/ImageConversion
  Runtime/Graphics/ImageCodec
  Runtime/Graphics/Convolve
  Runtime/Graphics/BuiltinTextureData
  Runtime/Graphics/TextureAtlas)

# The graphics device: GL contexts, the GL entry-point table, the state cache, capabilities.
# The entry-point table is the device's own: every other library reaches GL through the device,
# and only the device includes GL's and EGL's headers.
zorva_library(gfx USES image
  Runtime/GfxDevice/
  PRIVATE Runtime/GfxDevice/GLFunctions
  WRAPS GL/ EGL/)

# The texture classes and the quality levels over the device.
zorva_library(graphics USES gfx video
  Runtime/Graphics/TextureSettings
  Runtime/Graphics/Texture
  Runtime/Graphics/Texture2D
  Runtime/Graphics/TextureImageLoad
  Runtime/Graphics/CubemapTexture
  Runtime/Graphics/Texture3D
  Runtime/Graphics/QualitySettings
  Runtime/Graphics/RenderTexture
  Runtime/Graphics/RenderBufferManager
  Runtime/Graphics/MovieTexture)

# Property sheets, texture environments, render state, passes and sub-shaders.
zorva_library(shaders USES graphics lumacraft
  Runtime/Shaders/)

# Cameras, the render manager, the scene and culling, lights, the draw loop and camera
# rendering, with the render-layer base and the sky box they draw. Renderers reach the scene
# through the renderer interface declared here; the renderer classes live in filters, above.
zorva_library(camera USES shaders
  Runtime/Camera/
  Runtime/Camera/RenderLayers/RenderLayer
  Runtime/Camera/RenderLayers/Skybox)

# Meshes and the geometry helpers they use (the triangle-strip builder with its chunked byte
# array and radix sorter among them), the renderer base, mesh filter and renderer, fonts and
# the text geometry builder, the particle components.
zorva_library(filters USES camera
  Runtime/Filters/
  Runtime/Filters/Mesh/
  Runtime/Filters/Mesh/TriangleStrips/
  Runtime/Filters/Misc/
  Runtime/Filters/Particles/)

# The GUI layer and the GUI elements it draws: GUI text lays out with the fonts and text
# geometry of filters, below.
zorva_library(renderlayers USES filters
  Runtime/Camera/RenderLayers/GUIDrawing
  Runtime/Camera/RenderLayers/GUILayer
  Runtime/Camera/RenderLayers/GUIText
  Runtime/Camera/RenderLayers/GUITexture)

# The script runtime sits above the shaders, which reach it only through the tables they declare
# for it (a script pass's script), and beside the cameras, filters and render layers, whose draw
# queues and image filters it reaches through a table of its own that the composition root
# fills. The managed value helpers and the script manager use each other; both live in one
# folder.
zorva_library(mono USES playerloop shaders
  Runtime/Mono/)

# Physics: the physics manager and the physics components over the physics kit. Mesh
# colliders take their triangles from the meshes of filters, below; collision messages reach
# scripts through the runtime. The physics query hook
# that lens flares use stays with the player loop.
zorva_library(dynamics USES filters mono physicskit
  Runtime/Dynamics/BoxCollider
  Runtime/Dynamics/CapsuleCollider
  Runtime/Dynamics/CharacterController
  Runtime/Dynamics/CharacterJoint
  Runtime/Dynamics/Collider
  Runtime/Dynamics/ConfigurableJoint
  Runtime/Dynamics/ConstantForce
  Runtime/Dynamics/FixedJoint
  Runtime/Dynamics/HingeJoint
  Runtime/Dynamics/Joint
  Runtime/Dynamics/JointValueTypes
  Runtime/Dynamics/MemoryStream
  Runtime/Dynamics/MeshCollider
  Runtime/Dynamics/PhysicMaterial
  Runtime/Dynamics/PhysicsManager
  Runtime/Dynamics/PhysicsReports
  Runtime/Dynamics/RaycastCollider
  Runtime/Dynamics/RaycastHit
  Runtime/Dynamics/Rigidbody
  Runtime/Dynamics/SphereCollider
  Runtime/Dynamics/SpringJoint
  Runtime/Dynamics/WheelCollider)

# Animation: keyframe curves, clips and tracks. Above the render stack: binding curves
# reaches materials and script fields, and the animation manager culls by the skinned
# renderers of filters.
zorva_library(animation USES filters mono
  Runtime/Animation/)

# Audio: the audio device (OpenAL's, over the function table OpenAL is loaded into, and the
# silent one), the audio manager, clips, Ogg Vorbis decoding from memory and the voices with
# their streaming thread. Movie textures reach their sound track through the service table of
# the movie texture, below. Only the OpenAL device's files reach OpenAL (the openal-device
# fence, below); the rest of the library reaches it through the audio device.
zorva_library(audio USES graphics
  Runtime/Audio/)

# Networking: view IDs, players, the network utilities and the delta state serializer over
# the kit's bit streams, the network manager and the network views, which observe
# transforms, rigid bodies, animations and scripts.
zorva_library(network USES dynamics animation networkkit
  Runtime/Network/
  PRIVATE Runtime/Network/NetworkManagerInternal)

# Downloads over libcurl for scripts and streamed media; the textures, movies and clips
# made from their bytes sit beside the script calls.
zorva_library(www USES audio
  Runtime/Network/WWW
  Runtime/Network/WWWResults
  WRAPS curl/
  CALLS curl_*)

# Platform services: paths, preferences, clock, URL opening, the command line, the screen
# manager and platform input over SDL2. Only the platform services include X11's headers.
zorva_library(platform USES graphics mono
  PlatformDependent/Linux/
  WRAPS X11/)

# The terrain system: the terrain asset with its heightmap, splat maps, details and trees. Its
# heightmap keeps a height field in the physics kit; the patches, detail meshes and maps it
# hands the renderer are meshes and textures of the render stack.
zorva_library(terrain USES dynamics
  Runtime/Terrain/)

# The in-game GUI: event dispatch to the scripts' OnGUI (a script call, so above the runtime),
# the GUI text cache, style drawing and clipping over the render stack.
zorva_library(gui USES renderlayers mono
  Runtime/GUI/
  Runtime/Misc/GuiManager)

# The script bindings reach the platform services only through the interfaces of
# Runtime/Misc/PlatformServices.h, which the platform library implements beside them.
zorva_library(bindings USES renderlayers animation audio dynamics gui network www terrain
  Runtime/Export/
  GENERATED Runtime/Export/Generated/)

# The composition root: the one place that fills the service tables, an entry point per
# player mode. The programs, the benchmarks and the integration tests start through it.
zorva_library(composition USES platform bindings dynamics network
  PlatformDependent/Linux/Composition/)

# The data-file writer: tools and tests only, never the player.
zorva_tool_library(datafile USES serialize
  Tools/DataFile/DataFileWriter
  Tools/DataFile/DataFileDump
  Tools/DataFile/DataFileScriptFields)

# Our master server, NAT facilitator and connection tester over the networking kit: the
# program and the network tests that run it in-process.
zorva_tool_library(masterserver USES networkkit
  Tools/MasterServer/MasterServerHost)

# ---- Fences: walls narrower than a library ----

# GL is reached through the device's entry-point table. The loaders that look GL's entry points
# up by name (EGL's, SDL's, GLX's, and the device's own hand-out of its context's loader) are
# named only where the device makes its contexts and loads its table.
zorva_fence(gl-loaders
  FILES Runtime/GfxDevice/GLContext Runtime/GfxDevice/GfxDevice
  CALLS eglGetProcAddress SDL_GL_GetProcAddress glXGetProcAddress* GetGLContextProcLoader)

# The configuration dialog draws its window before the game's, in a GL context of its own,
# with Dear ImGui's OpenGL2 back end and a few GL calls of its own (the platform library links
# libGL for it): GL's declarations that SDL carries and the back end stay in its file.
zorva_fence(dialog-gl
  FILES PlatformDependent/Linux/ScreenSelector
  WRAPS SDL_opengl SDL2/SDL_opengl backends/imgui_impl_opengl imgui/backends/imgui_impl_opengl
  CALLS ImGui_ImplOpenGL*)

# OpenAL is loaded by name into a function table that only the OpenAL device calls: no other
# file includes OpenAL's headers or the table's, or names an OpenAL entry point, the table or
# its accessors. The rest of the audio library plays through the audio device.
zorva_fence(openal-device
  FILES Runtime/Audio/OpenALAudioDevice Runtime/Audio/OpenALFunctionTable
  HEADERS Runtime/Audio/OpenALFunctionTable
  WRAPS AL/
  CALLS al* alc* OpenALFunctionTable GetOpenAL AL)

# Bullet stays in the physics kit's Bullet folder: the rest of the kit, and every library above
# it, sees only the kit's own types.
zorva_fence(bullet
  FILES External/PhysicsKit/Bullet/
  WRAPS bt BulletCollision/ BulletDynamics/ BulletSoftBody/ LinearMath/ bullet/
  CALLS bt*)

# The writable form of the seams: engine code reads a table through its const accessor, and
# only the composition root reaches the store behind it (Runtime/Utilities/Seam.h). The
# data-file writer, a tool that never runs in the player, stands in for a root while it writes:
# it turns objects' references into its own file's while it serializes them.
zorva_fence(seam-install
  FILES PlatformDependent/Linux/Composition/ Runtime/Utilities/Seam Runtime/Utilities/SeamDefaults
        Runtime/Utilities/SeamInstall Tools/DataFile/DataFileWriter
  HEADERS Runtime/Utilities/SeamInstall
  CALLS SeamInstaller SeamStorage InstallSeam)

# Programs sit on top of every library.
zorva_program(zorva-player PlatformDependent/Linux/Shell/)
zorva_program(zorva-datafile Tools/DataFile/main)
zorva_program(zorva-samplegame Tools/SampleGame/)
zorva_program(zorva-builtinresources Tools/BuiltinResources/)
zorva_program(zorva-masterserver Tools/MasterServer/main)

zorva_layout_resolve()
zorva_layer_checks()
