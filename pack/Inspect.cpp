/*
 * Reads a manifest, prints it, and on request compares each bundle with the bytes on disk. Inspect
 * picks the reader by file extension, and the same choice later decides where bundle bytes are
 * sought: inside the container, or in files beside a text manifest. The check helpers return an
 * empty string for a good bundle and otherwise the first problem found. Inspect collects these, so
 * one bad bundle does not stop the others from being checked.
 */
#include "pack/Inspect.h"

#include "assets/CRC32.h"
#include "assets/Manifest.h"
#include "assets/Utility.h"
#include "engine/base/Format.h"
#include "pack/Pack.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

namespace fs = std::filesystem;

namespace Parlor::Pack {

namespace {

// Used for both listed and computed CRCs, so a failure message can be compared directly with the
// listing.
std::string Hex(uint32_t v) { return Engine::Format("0x{0:X8}", v); }

void Print(const VEngine::Manifest& m, bool container, std::ostream& out) {
    out << "manifest: " << m.name << (container ? " (story container)" : " (text)") << "\n"
        << "version: " << m.version << "\n"
        << "appVersion: " << m.appVersion << "\n"
        << "originalName: " << m.originalName << "\n"
        << "scriptType: " << m.scriptType
        << (m.scriptType == 0   ? " (LuaScript)"
            : m.scriptType == 1 ? " (TypeScript)"
                                : "")
        << "\n"
        << "bundles: " << m.bundles->size() << "\n";
    for (size_t i = 0; i < m.bundles->size(); ++i) {
        const auto& b = *(*m.bundles)[i];
        out << "[" << i << "] " << b.name << " (id " << b.id << ")\n"
            << "    file: " << b.nameWithAppendHash << "\n"
            << "    size: " << b.size << " (" << VEngine::Utility::FormatBytes(b.size) << ")\n"
            << "    crc: " << Hex(b.crc) << "\n"
            << "    offset: " << b.offset << "\n"
            << "    assets: " << (b.assets ? b.assets->size() : 0) << "\n";
        if (b.assets)
            for (const auto& a : *b.assets) out << "      " << a << "\n";
        out << "    dependencies:";
        if (b.dependencies.empty()) out << " none";
        for (int32_t d : b.dependencies) {
            out << " " << d;
            // The manifest may hold any index, so it is tested before it is used to look up a
            // name. The negative test comes first because the cast to size_t would turn -1 into a
            // huge value.
            if (d >= 0 && size_t(d) < m.bundles->size())
                out << " (" << (*m.bundles)[size_t(d)]->name << ")";
            else
                out << " (outside the bundle list)";
        }
        out << "\n";
    }
}

// CRC of `size` bytes from `offset`; false when the range is not all there.
bool RangeCrc(std::ifstream& in, uint64_t offset, int64_t size, uint32_t& crc) {
    // A seek does nothing while the stream's fail flag is set, so flags left by an earlier read
    // are cleared first.
    in.clear();
    in.seekg(std::streamoff(offset));
    VEngine::CRC32 calc;
    std::vector<char> chunk(1 << 16);
    int64_t left = size;
    // Reads at most 64 KiB at a time, so memory use does not grow with the bundle. At the end of
    // the file read() fails but gcount() still reports the partial chunk; the loop then stops with
    // left above 0 and the result is false.
    while (left > 0 && in) {
        in.read(chunk.data(), std::streamsize(std::min<int64_t>(left, int64_t(chunk.size()))));
        calc.Accumulate(chunk.data(), size_t(in.gcount()));
        left -= in.gcount();
    }
    crc = calc.crc();
    return left == 0;
}

std::string CheckContainerBundle(const VEngine::ManifestBundle& b, const std::string& file, uint64_t blockAt) {
    // The offset is compared first so that the subtraction cannot wrap below zero, and adding
    // offset and size, which could overflow, is avoided. With blockAt 120, offset 100 and size 50,
    // 50 > 20 and the range is refused.
    if (b.size < 0 || b.offset > blockAt || uint64_t(b.size) > blockAt - b.offset)
        return Engine::Format("range {0}+{1} is not inside the bundle data (0..{2})", b.offset, b.size, blockAt);
    std::ifstream in(file, std::ios::binary);
    uint32_t crc = 0;
    if (!RangeCrc(in, b.offset, b.size, crc)) return "cannot read its bytes";
    if (crc != b.crc) return "CRC " + Hex(crc) + ", expected " + Hex(b.crc);
    return {};
}

std::string CheckBundleFile(const VEngine::ManifestBundle& b, const fs::path& dir) {
    // The name comes from the manifest: never let it reach outside the folder.
    if (!IsPlainFileName(b.nameWithAppendHash))
        return "file name '" + b.nameWithAppendHash + "' is not a plain file name";
    const fs::path path = dir / b.nameWithAppendHash;
    std::error_code ec;
    // The tests run from cheap to costly: the file is read for its CRC only once its name,
    // presence and size are right.
    if (!fs::is_regular_file(path, ec)) return "missing file " + path.string();
    const auto size = fs::file_size(path, ec);
    if (ec || int64_t(size) != b.size) return Engine::Format("size {0}, expected {1}", uint64_t(size), b.size);
    const uint32_t crc = VEngine::Utility::ComputeCRC32(path.string());
    if (crc != b.crc) return "CRC " + Hex(crc) + ", expected " + Hex(b.crc);
    return {};
}

// What the loader refuses of a bundle record whatever its bytes: a dependency
// index outside the bundle list (every load of its assets would fail).
std::string CheckRecord(const VEngine::ManifestBundle& b, size_t bundleCount) {
    for (int32_t d : b.dependencies)
        if (d < 0 || size_t(d) >= bundleCount)
            return Engine::Format("dependency {0} is outside the bundle list (0..{1})", d, int64_t(bundleCount) - 1);
    return {};
}

// A container ends in an 8-byte footer holding the position where the manifest block starts, which
// is also where the bundle data ends. If the footer cannot be reached the result stays 0, and then
// a bundle with any bytes fails the range check.
uint64_t BlockPosition(const std::string& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    uint64_t at = 0;
    in.seekg(-8, std::ios::end);
    in.read(reinterpret_cast<char*>(&at), 8);
    return at;
}

} // namespace

int Inspect(const std::string& file, bool verify, std::ostream& out, std::ostream& err) {
    const fs::path path(file);
    // Only the extension decides between the two encodings; the content is not probed.
    const bool container = path.extension() == VEngine::Manifest::BuildInBinayExtension;
    VEngine::Manifest m;
    // The name is taken from the file name without its extension, before the manifest is read.
    m.name = path.stem().string();
    try {
        if (container) {
            m.ReadBinaryFile(file);
        } else {
            std::ifstream in(file, std::ios::binary);
            if (!in) throw VEngine::ManifestReadError("Could not find file '" + file + "'.");
            std::ostringstream text;
            text << in.rdbuf();
            m.ReadText(text.str());
        }
    } catch (const std::exception& e) {
        err << "inspect: cannot read " << file << ": " << e.what() << "\n";
        return 1;
    }
    Print(m, container, out);
    if (!verify) return 0;

    const uint64_t blockAt = container ? BlockPosition(file) : 0;
    size_t failed = 0;
    for (const auto& b : *m.bundles) {
        // The record is checked first, and its problem hides any problem with the bytes, so each
        // bundle gets one line.
        std::string problem = CheckRecord(*b, m.bundles->size());
        if (problem.empty())
            problem = container ? CheckContainerBundle(*b, file, blockAt) : CheckBundleFile(*b, path.parent_path());
        if (problem.empty()) {
            out << "verify: " << b->name << " ok\n";
        } else {
            ++failed;
            err << "verify: " << b->name << " FAILED: " << problem << "\n";
        }
    }
    if (failed) {
        err << "verify: " << failed << " of " << m.bundles->size() << " bundles failed\n";
        return 1;
    }
    out << "verify: all " << m.bundles->size() << " bundles ok\n";
    return 0;
}

} // namespace Parlor::Pack
