#!/usr/bin/env python3
"""The project's own layout keeps every third-party library behind its one library or fence, GL's
loaders to the device's contexts and the seams' writable form behind the composition root: on a
copy of the real sources, each edit below that reaches past a wall is refused by the include
check of the real table, and each edit on the right side of it passes.

  test_fences.py <source root> <owners.txt> <checker>

Each case appends its text to one real file of the copy (so the line numbers of its refusals are
the file's own lines plus the case's), runs the checker and puts the file back.
"""
import os
import shutil
import subprocess
import sys
import tempfile

ENET_CALL = "static unsigned ZorvaFenceNow() { return enet_time_get(); }\n"

# (what, file, text appended, a refusal expected in the checker's output, or None when it passes)
CASES = [
    # ENet: behind the network kit, in angle brackets or in quotes.
    ("ENet in the network kit", "External/NetworkKit/NetworkPeer.cpp", "#include <enet/enet.h>\n" + ENET_CALL, None),
    ("ENet in quotes in the network library, with a call", "Runtime/Network/NetworkManager.cpp",
     '#include "enet/enet.h"\n' + ENET_CALL,
     'includes "enet/enet.h", a header of the third-party library that library networkkit stands in front of'),
    ("the same call, ENet declared by hand", "Runtime/Network/NetworkManager.cpp",
     'extern "C" unsigned enet_time_get(void);\n' + ENET_CALL,
     "names enet_time_get, a function of the third-party library that library networkkit stands in front of"),
    ("ENet in angle brackets in the network library", "Runtime/Network/NetworkView.cpp", "#include <enet/enet.h>\n",
     "includes <enet/enet.h>, a header of the third-party library that library networkkit stands in front of"),
    ("ENet by its path from the root in the player program", "PlatformDependent/Linux/Shell/PlayerShell.cpp",
     '#include "/usr/include/enet/enet.h"\n', "that library networkkit stands in front of"),
    # libcurl: behind the download library.
    ("libcurl in the download library", "Runtime/Network/WWW.cpp", '#include <curl/curl.h>\n', None),
    ("libcurl in quotes in the network library beside it", "Runtime/Network/NetworkManager.cpp",
     '#include "curl/curl.h"\n', 'includes "curl/curl.h", a header of the third-party library that library www'),
    ("libcurl in the bindings above it", "Runtime/Export/WWWBindings.cpp", "#include <curl/easy.h>\n",
     "that library www stands in front of"),
    ("libcurl in the audio library below it", "Runtime/Audio/AudioClip.cpp", "#include <curl/curl.h>\n",
     "that library www stands in front of"),
    ("a libcurl call declared by hand in the player program", "PlatformDependent/Linux/Shell/PlayerShell.cpp",
     'extern "C" void curl_global_cleanup(void);\n',
     "names curl_global_cleanup, a function of the third-party library that library www stands in front of"),
    # OpenAL: only the OpenAL device's files, not the rest of the audio library.
    ("OpenAL in the OpenAL device", "Runtime/Audio/OpenALAudioDevice.cpp",
     '#include <AL/alext.h>\nstatic void ZorvaFencePlay(unsigned s) { AL().alSourcePlay(s); }\n', None),
    ("an OpenAL call through the table in an audio source", "Runtime/Audio/AudioSource.cpp",
     '#include "Runtime/Audio/OpenALFunctionTable.h"\n'
     "static void ZorvaFencePlay(unsigned s) { AL().alSourcePlay(s); }\n",
     "includes Runtime/Audio/OpenALFunctionTable.h, which only the files of openal-device include"),
    ("the same call, the table's header named relative to the file", "Runtime/Audio/AudioSource.cpp",
     '#include "OpenALFunctionTable.h"\n', "which only the files of openal-device include"),
    ("an OpenAL call through a table of the file's own", "Runtime/Audio/AudioSource.cpp",
     "struct ZorvaFenceTable { void (*alSourcePlay)(unsigned); };\n"
     "static void ZorvaFencePlay(ZorvaFenceTable& t, unsigned s) { t.alSourcePlay(s); }\n",
     "names alSourcePlay, which only the files of openal-device may name"),
    ("an OpenAL call declared by hand in the audio manager", "Runtime/Audio/AudioManager.cpp",
     'extern "C" void alcSuspendContext(void*);\n',
     "names alcSuspendContext, which only the files of openal-device may name"),
    ("OpenAL's header in quotes in an audio clip", "Runtime/Audio/AudioClip.cpp", '#include "AL/al.h"\n',
     'includes "AL/al.h", a header of the third-party library that only the files of openal-device include'),
    ("OpenAL in the download library above it", "Runtime/Network/WWW.cpp", "#include <AL/alc.h>\n",
     "that only the files of openal-device include"),
    ("OpenAL in the platform services", "PlatformDependent/Linux/PlayerPrefs.cpp", "#include <AL/al.h>\n",
     "that only the files of openal-device include"),
    ("OpenAL in the composition root", "PlatformDependent/Linux/Composition/PlayerComposition.cpp",
     "#include <AL/alext.h>\n", "that only the files of openal-device include"),
    ("OpenAL in the player program", "PlatformDependent/Linux/Shell/PlayerShell.cpp", "#include <AL/al.h>\n",
     "that only the files of openal-device include"),
    ("the OpenAL table named in the audio manager", "Runtime/Audio/AudioManager.cpp",
     "struct OpenALFunctionTable;\nOpenALFunctionTable& GetOpenAL();\n",
     "names OpenALFunctionTable, which only the files of openal-device may name"),
    # Bullet: only the physics kit's Bullet folder.
    ("Bullet in the kit's Bullet folder", "External/PhysicsKit/Bullet/KitScene.cpp",
     "#include <btBulletDynamicsCommon.h>\n", None),
    ("Bullet in quotes in the rest of the kit", "External/PhysicsKit/NxPhysicsTypes.h",
     '#include "btBulletDynamicsCommon.h"\n',
     'includes "btBulletDynamicsCommon.h", a header of the third-party library that only the files of bullet include'),
    ("a Bullet type in the physics manager", "Runtime/Dynamics/PhysicsManager.cpp",
     "#include <LinearMath/btVector3.h>\nclass btRigidBody;\n", "names btRigidBody, which only the files of bullet"),
    # GL and EGL behind the device, X11 behind the platform services.
    ("GL in the device", "Runtime/GfxDevice/GfxDevice.cpp", "#include <GL/gl.h>\n", None),
    ("GL in quotes in the shaders", "Runtime/Shaders/Material.cpp", '#include "GL/gl.h"\n',
     'includes "GL/gl.h", a header of the third-party library that library gfx stands in front of'),
    ("EGL in the cameras", "Runtime/Camera/Camera.cpp", "#include <EGL/egl.h>\n", "that library gfx stands in front of"),
    ("X11 in the device", "Runtime/GfxDevice/GfxDevice.cpp", "#include <X11/Xlib.h>\n",
     "that library platform stands in front of"),
    # GL's loaders: only where the device makes its contexts and loads its table, whichever
    # loader and however it is reached.
    ("EGL's loader where the device makes its contexts", "Runtime/GfxDevice/GLContext.cpp",
     "static void* ZorvaFenceLoad(const char* n) { return (void*)eglGetProcAddress(n); }\n", None),
    ("the device's loader where it loads its table", "Runtime/GfxDevice/GfxDevice.cpp",
     "static GLProcLoader ZorvaFenceLoader() { return GetGLContextProcLoader(GetCurrentGLContext()); }\n", None),
    ("the device's loader in the rest of the device", "Runtime/GfxDevice/TexturesGL.cpp",
     "static GLProcLoader ZorvaFenceLoader() { return GetGLContextProcLoader(GetCurrentGLContext()); }\n",
     "names GetGLContextProcLoader, which only the files of gl-loaders may name"),
    ("the device's loader in the shaders", "Runtime/Shaders/Material.cpp",
     '#include "Runtime/GfxDevice/GLContext.h"\n'
     "static GLProcLoader ZorvaFenceLoader() { return GetGLContextProcLoader(GetCurrentGLContext()); }\n",
     "names GetGLContextProcLoader, which only the files of gl-loaders may name"),
    ("SDL's GL loader in the platform services", "PlatformDependent/Linux/SDLWindowBackend.cpp",
     "static void* ZorvaFenceLoad(const char* n) { return SDL_GL_GetProcAddress(n); }\n",
     "names SDL_GL_GetProcAddress, which only the files of gl-loaders may name"),
    ("EGL's loader declared by hand in the cameras", "Runtime/Camera/Camera.cpp",
     'extern "C" void (*eglGetProcAddress(const char*))();\n',
     "names eglGetProcAddress, which only the files of gl-loaders may name"),
    ("GLX's loader looked up by name in the composition root",
     "PlatformDependent/Linux/Composition/PlayerComposition.cpp",
     'static void* ZorvaFenceLoader() { return dlsym(nullptr, "glXGetProcAddressARB"); }\n',
     "names glXGetProcAddressARB, which only the files of gl-loaders may name"),
    # GL's declarations that SDL carries, and ImGui's GL back end: the configuration dialog's own.
    ("SDL's GL header in the configuration dialog", "PlatformDependent/Linux/ScreenSelector.cpp",
     "#include <SDL2/SDL_opengl.h>\n", None),
    ("SDL's GL header in the platform's window back end", "PlatformDependent/Linux/SDLWindowBackend.cpp",
     "#include <SDL_opengl.h>\n",
     "includes <SDL_opengl.h>, a header of the third-party library that only the files of dialog-gl include"),
    ("SDL's GL extensions in quotes in the device", "Runtime/GfxDevice/GfxDevice.cpp",
     '#include "SDL2/SDL_opengl_glext.h"\n', "that only the files of dialog-gl include"),
    ("ImGui's GL back end in the player program", "PlatformDependent/Linux/Shell/PlayerShell.cpp",
     "#include <backends/imgui_impl_opengl2.h>\n", "that only the files of dialog-gl include"),
    ("ImGui's GL back end declared by hand in the screen manager", "PlatformDependent/Linux/ScreenManager.cpp",
     "bool ImGui_ImplOpenGL2_Init();\n", "names ImGui_ImplOpenGL2_Init, which only the files of dialog-gl may name"),
    # The seams' writable form: the composition root's alone.
    ("the seams' writable form in the composition root", "PlatformDependent/Linux/Composition/PlayerComposition.cpp",
     '#include "Runtime/Utilities/SeamInstall.h"\n', None),
    ("a table filled in the audio manager", "Runtime/Audio/AudioManager.cpp",
     '#include "Runtime/Utilities/SeamInstall.h"\n'
     "static void ZorvaFenceFill() { InstallSeam<AudioDeviceServices>().startDevice = nullptr; }\n",
     "includes Runtime/Utilities/SeamInstall.h, which only the files of seam-install include"),
    ("the installer declared by hand in the player loop", "Runtime/Misc/Player.cpp",
     "template <class Table> Table& InstallSeam();\n",
     "names InstallSeam, which only the files of seam-install may name"),
    ("a store of the file's own in the network library", "Runtime/Network/NetworkView.cpp",
     "struct SeamInstaller { };\n", "names SeamInstaller, which only the files of seam-install may name"),
    ("the store's class specialised by hand in the bindings", "Runtime/Export/AudioBindings.cpp",
     "template <> class SeamStorage<AudioDeviceServices> { public: static AudioDeviceServices& Writable(); };\n",
     "names SeamStorage, which only the files of seam-install may name"),
]


def main():
    root, table, checker = sys.argv[1:4]
    files = []
    with open(table, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) == 3 and words[0] == "file":
                files.append(words[1])
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, "src")
        for path in files:
            os.makedirs(os.path.dirname(os.path.join(copy, path)), exist_ok=True)
            shutil.copy(os.path.join(root, path), os.path.join(copy, path))
        stamp = os.path.join(work, "stamp")

        def check():
            return subprocess.run([sys.executable, checker, copy, table, stamp], capture_output=True, text=True)

        r = check()
        if r.returncode != 0:
            print("FAIL the layout as it is:\n%s" % r.stderr)
            return 1
        for what, path, addition, refusal in CASES:
            full = os.path.join(copy, path)
            if path not in files:
                failures += 1
                print("FAIL %s: %s is not a file of the layout" % (what, path))
                continue
            with open(full, encoding="utf-8") as f:
                text = f.read()
            with open(full, "w", encoding="utf-8") as f:
                f.write(text + ("" if text.endswith("\n") else "\n") + addition)
            r = check()
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
            if refusal is None:
                ok = r.returncode == 0
            else:
                ok = r.returncode != 0 and ("%s:" % path) in r.stderr and refusal in r.stderr
            if not ok:
                failures += 1
                print("FAIL %s (%s): exit %d\n%s" % (what, path, r.returncode, r.stderr))
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
