#pragma once
// What scripts learn about the machine: operating system, processor and memory.
#include <string>

// "Linux <major>.<minor>.<patch>" from the running kernel.
std::string GetOperatingSystemString();
// The processor's brand text; empty when the system does not say.
std::string GetProcessorTypeString();
// Processors online, at least 1.
int GetProcessorCount();
// Physical memory in megabytes.
int GetPhysicalMemoryMB();
