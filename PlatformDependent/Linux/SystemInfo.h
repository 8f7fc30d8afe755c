#pragma once
// What scripts learn about the machine: operating system, processor and memory.
#include <string>

// "Linux <major>.<minor>.<patch>" from the running kernel.
std::string GetOperatingSystemString();
// The processor's brand text; "Unknown" when the system does not say.
std::string GetProcessorTypeString();
// The brand of the first "model name" line of /proc/cpuinfo's text, each run of white space
// cut to its last character; "Unknown" without one.
std::string ProcessorBrandFromCpuInfo(const std::string& cpuInfo);
// Processors online, at least 1.
int GetProcessorCount();
// Physical memory in megabytes.
int GetPhysicalMemoryMB();
