// Writes the seed corpus of parlor_fuzz_net_framing into the folder given.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    using Bytes = std::vector<unsigned char>;
    const std::vector<Bytes> seeds{
        {0, 0, 3, 'a', 'b', 'c', 1, 2, 3, 4, 5}, // framed: name "abc", 5-byte body
        {0, 0, 0},                               // framed: empty name and body
        {0, 0, 9, 'x'},                          // framed: shorter than its name
        {1, 7, 0, 0, 2, 'h', 'i', 3, 0, 9, 0},   // reads: string, int, short
        {1, 14, 0, 13, 0, 2, 1, 0, 4, 0, 6},     // reads: seek, sub-buffer
    };
    int n = 0;
    for (auto& s : seeds) {
        std::ofstream out(dir / ("seed" + std::to_string(n++)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
    }
    return 0;
}
