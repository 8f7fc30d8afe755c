// The plainest start of what the player must do before its first frame, for the start-up
// timer (bench/startup_times.py) to set the player against:
//   zorva-startup-baseline batch <bundle>      the script runtime with the engine and game
//                                              assemblies loaded, an EGL context on Mesa's
//                                              surfaceless platform, one cleared frame
//   zorva-startup-baseline window <bundle>     the same runtime, an 800 x 600 SDL window with
//                                              a GL context, one cleared frame presented
// It writes the player's start-up lines (see Runtime/Utilities/StartupTimeline.h) at the same
// stages, then exits.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/mono-config.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <time.h>
#include <unistd.h>

namespace
{
// Goes through a minimal start-up once and prints a timing line to stderr as each stage ends. main
// marks its entry, StartScripts brings up the script runtime and loads the assemblies, and then
// either SurfacelessFrame or WindowFrame creates a GL context and clears one frame. The stages
// must run in this order, because Mark measures each one from the mark before it through two
// shared time stamps. A failing step goes through Fail, which ends the process, so later stages
// never run on a half-made state.
double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// Negative means that no stage has been marked yet.
double gFirst = -1.0;
double gLast = 0.0;

// The first call sets both time stamps, so it prints zero for both figures. Marks at 10.000 s,
// 10.050 s and 10.080 s print 0.000 (+0.000), 50.000 (+50.000) and 80.000 (+30.000).
void Mark(const char* stage)
{
    const double now = Now();
    if (gFirst < 0.0)
        gFirst = gLast = now;
    // The raw clock value is printed too, since CLOCK_MONOTONIC is shared by the processes of a
    // machine: a reader can set it against a time taken before this process began.
    fprintf(stderr, "Start-up: %.3f ms (+%.3f) %s [clock %.6f]\n", (now - gFirst) * 1e3, (now - gLast) * 1e3, stage,
            now);
    gLast = now;
}

// Exits with status 1, distinct from the 2 that main returns for wrong arguments.
[[noreturn]] void Fail(const char* what)
{
    fprintf(stderr, "zorva-startup-baseline: %s\n", what);
    exit(1);
}

// The runtime as the player starts it, with the engine's assembly and the game's loaded.
void StartScripts(const std::string& bundle)
{
    // Has to be set before mono_jit_init, since the runtime reads its environment while starting.
    setenv("MONO_THREADS_SUSPEND", "preemptive", 1);
    // Null for both leaves mono with its default assembly and configuration directories; the null
    // below likewise selects the default configuration file.
    mono_set_dirs(nullptr, nullptr);
    mono_config_parse(nullptr);
    const std::string loader = bundle + "/Contents/Frameworks/Mono.framework/ZorvaDomainLoad.exe";
    MonoDomain* domain = mono_jit_init(loader.c_str());
    if (domain == nullptr)
        Fail("the script runtime did not start");
    if (mono_domain_assembly_open(domain, (bundle + "/Contents/Resources/ZorvaEngine.dll").c_str()) == nullptr)
        Fail("the engine assembly did not load");
    Mark("script runtime started");
    const std::string managed = bundle + "/Contents/Data/Managed";
    // A bundle without this folder is not a failure: the loop is skipped and the stage is still
    // marked.
    if (DIR* folder = opendir(managed.c_str()))
    {
        while (dirent* entry = readdir(folder))
        {
            const size_t length = strlen(entry->d_name);
            // The length test keeps the subtraction from going below zero and passes over a file
            // named just ".dll". For "Game.dll" the length is 8, so the comparison starts at index
            // 4. The match is case-sensitive.
            if (length > 4 && strcmp(entry->d_name + length - 4, ".dll") == 0)
                if (mono_domain_assembly_open(domain, (managed + "/" + entry->d_name).c_str()) == nullptr)
                    Fail("a game assembly did not load");
        }
        closedir(folder);
    }
    Mark("game assemblies loaded");
}

void SurfacelessFrame()
{
    EGLDisplay display =
        eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, reinterpret_cast<void*>(EGL_DEFAULT_DISPLAY), nullptr);
    EGLint major = 0, minor = 0;
    // The order matters: the display is tested before it is initialised, and desktop GL is bound
    // before the context is created, because EGL otherwise creates an OpenGL ES context.
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE ||
        eglBindAPI(EGL_OPENGL_API) != EGL_TRUE)
        Fail("no EGL display");
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                       EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                                       EGL_DEPTH_SIZE,   24,              EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig succeeds even when nothing matches, so the count has to be tested as well.
    if (eglChooseConfig(display, configAttributes, &config, 1, &count) != EGL_TRUE || count < 1)
        Fail("no EGL configuration");
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    const EGLint size[] = {EGL_WIDTH, 640, EGL_HEIGHT, 480, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, size);
    if (context == EGL_NO_CONTEXT || eglMakeCurrent(display, surface, surface, context) != EGL_TRUE)
        Fail("no EGL context");
    Mark("graphics device created");
    glClearColor(0.2f, 0.3f, 0.4f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Nothing is presented here, so this waits until the clear has been carried out; otherwise the
    // last stage could be marked with the work still queued.
    glFinish();
}

void WindowFrame()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        Fail(SDL_GetError());
    Mark("window system started");
    // SDL applies these attributes when it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("baseline", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 800, 600,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr)
        Fail(SDL_GetError());
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr)
        Fail(SDL_GetError());
    // Needs the current context made above. Without it the swap could wait for the display's
    // refresh, up to about 16.7 ms at 60 Hz, and that wait would count as start-up time.
    SDL_GL_SetSwapInterval(0);
    Mark("window opened");
    glClearColor(0.2f, 0.3f, 0.4f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    SDL_Event event;
    // Empties the queue of events that opening the window produced; their contents are not used.
    while (SDL_PollEvent(&event))
    {
    }
}
} // namespace

int main(int argc, char** argv)
{
    // Comes before the argument check so that the time origin is as early as possible.
    Mark("main entered");
    if (argc != 3 || (strcmp(argv[1], "batch") != 0 && strcmp(argv[1], "window") != 0))
    {
        fprintf(stderr, "usage: zorva-startup-baseline batch|window <bundle>\n");
        return 2;
    }
    StartScripts(argv[2]);
    if (strcmp(argv[1], "batch") == 0)
        SurfacelessFrame();
    else
        WindowFrame();
    Mark("first frame done");
    // _exit does not flush stdio buffers, so the lines must be written out first.
    fflush(stderr);
    // As the player ends: no teardown of the runtime.
    _exit(0);
}
