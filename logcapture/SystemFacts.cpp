/*
 * Gathers operating system, processor and memory facts from the engine, /proc/cpuinfo and sysconf
 * into one record; a number that cannot be read stays 0.
 */
#include "logcapture/SystemFacts.h"

#include "engine/core/Application.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace VFramework::LogCapture {
namespace {

// The value of the first "key<tab>: value" line of a /proc file, or "".
std::string ProcValue(const char* file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Skips the blanks after the colon: "model name\t: Foo 3" gives "Foo 3".
        auto start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

} // namespace

SystemFactsRecord SystemFacts() {
    SystemFactsRecord f;
    f.operatingSystem = Engine::Application::operatingSystem();
    f.processorType = ProcValue("/proc/cpuinfo", "model name");
    // Some processors' cpuinfo has no "model name" line, so the device model stands in.
    if (f.processorType.empty()) f.processorType = Engine::Application::deviceModel();
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    f.processorCount = cpus > 0 ? int(cpus) : 0;
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // The product is formed in 64 bits before dividing: 4194304 pages of 4096 bytes give 16384.
    if (pages > 0 && pageSize > 0) f.systemMemorySize = int((long long)pages * pageSize / (1024 * 1024));
    return f;
}

} // namespace VFramework::LogCapture
