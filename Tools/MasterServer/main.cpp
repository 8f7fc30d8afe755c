// zorva-masterserver: our master server, NAT facilitator and connection tester (the wire
// format is described in MasterServerHost.h). Runs until SIGINT or SIGTERM.
//   zorva-masterserver [--bind ADDRESS] [--master-port N] [--facilitator-port N]
//                      [--tester-port N] [--row-timeout SECONDS] [--greeting TEXT]
// Prints "ready <master port> <facilitator port> <tester port>" once the ports are bound
// (port 0 picks free ones).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Tools/MasterServer/MasterServerHost.h"

namespace
{
volatile std::sig_atomic_t g_Stop = 0;

void OnSignal(int)
{
    g_Stop = 1;
}

bool ReadPort(const char* text, UInt16& port)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 0xFFFF)
        return false;
    port = (UInt16)value;
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: zorva-masterserver [--bind ADDRESS] [--master-port N] [--facilitator-port N] "
                         "[--tester-port N] [--row-timeout SECONDS] [--greeting TEXT]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    MasterServerHost::Options options;
    for (int i = 1; i < argc; i++)
    {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const char* value = argv[++i];
        bool ok = true;
        if (option == "--bind")
            options.bindAddress = value;
        else if (option == "--master-port")
            ok = ReadPort(value, options.masterPort);
        else if (option == "--facilitator-port")
            ok = ReadPort(value, options.facilitatorPort);
        else if (option == "--tester-port")
            ok = ReadPort(value, options.testerPort);
        else if (option == "--row-timeout")
            ok = (options.rowTimeoutSeconds = std::atof(value)) > 0.0;
        else if (option == "--greeting")
            options.greeting = value;
        else
            ok = false;
        if (!ok)
            return Usage();
    }
    MasterServerHost host(options);
    if (!host.Start())
    {
        std::fprintf(stderr, "zorva-masterserver: cannot bind the ports\n");
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("ready %d %d %d\n", host.GetMasterAddress().port, host.GetFacilitatorAddress().port,
                host.GetTesterAddress().port);
    std::fflush(stdout);
    while (!g_Stop)
    {
        host.Poll();
        NetworkSleep(5);
    }
    host.Stop();
    return 0;
}
