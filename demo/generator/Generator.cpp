/*
 * Builds the demo story folder from two sources: hand-written files copied from the story folder
 * and generated assets held in memory as a map from relative path to bytes. Generate checks both
 * folders first, lets the Add functions fill the map, then copies the story and writes the map
 * over it. The role table kept here also drives the name plates, which loop over Roles().
 */
#include "demo/generator/Generator.h"

#include "demo/generator/Parts.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace Parlor::Demo {

namespace fs = std::filesystem;

const std::vector<Role>& Roles() {
    static const std::vector<Role> roles = {
        {"101", "管家", "Butler", {0.15f, 0.15f, 0.2f, 1}, false},
        {"102", "女主人", "Hostess", {0.75f, 0.1f, 0.2f, 1}, true},
        {"103", "医生", "Doctor", {0.9f, 0.9f, 0.92f, 1}, false},
        {"104", "画家", "Painter", {0.95f, 0.6f, 0.1f, 1}, true},
        {"105", "侦探", "Detective", {0.45f, 0.3f, 0.18f, 1}, false},
        {"106", "厨师", "Cook", {0.2f, 0.65f, 0.7f, 1}, false},
        {"107", "园丁", "Gardener", {0.25f, 0.6f, 0.2f, 1}, false},
        {"108", "作家", "Writer", {0.45f, 0.25f, 0.7f, 1}, true},
        {"109", "女仆", "Maid", {0.2f, 0.35f, 0.85f, 1}, true},
    };
    return roles;
}

std::string TemplateOf(const Role& role) { return "Role" + role.id; }

namespace {

// The hand-written files, copied as they are (sorted, so the list is stable).
void CopyStory(const fs::path& from, const fs::path& to, std::vector<std::string>& written) {
    std::vector<fs::path> sources;
    for (const auto& e : fs::recursive_directory_iterator(from))
        if (e.is_regular_file()) sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());
    for (const fs::path& src : sources) {
        // The path relative to the story root keeps subfolders intact, and generic_string lists it
        // with forward slashes, the same form as the map's keys.
        fs::path rel = fs::relative(src, from), dst = to / rel;
        fs::create_directories(dst.parent_path());
        fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
        written.push_back(rel.generic_string());
    }
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

} // namespace

std::vector<std::string> Generate(const Options& o) {
    if (o.out.empty()) throw std::runtime_error("no output folder given");
    std::error_code ec;
    fs::create_directories(o.out, ec);
    // The error code from create_directories is ignored on purpose: what counts is whether a
    // folder is there now, so one that already existed passes too.
    if (!fs::is_directory(o.out)) throw std::runtime_error("cannot make the output folder " + o.out.string());
    if (!fs::is_directory(o.story))
        throw std::runtime_error("the story folder " + o.story.string() + " does not exist");
    // Everything is made before anything is written, so a missing tool leaves no half story behind.
    Files files;
    AddRoom(files);
    AddCharacters(files);
    AddMarks(files);
    fs::path scratch = o.out / ".generator-scratch";
    try {
        AddSounds(files, scratch);
    } catch (...) {
        // The error_code overload does not throw on a failed removal, so the tool's own exception
        // is the one that reaches the caller.
        fs::remove_all(scratch, ec);
        throw;
    }
    fs::remove_all(scratch, ec);
    std::vector<std::string> written;
    // Copying comes before the generated files, so a generated asset replaces a story file of the
    // same path.
    CopyStory(o.story, o.out, written);
    for (const auto& [rel, bytes] : files) {
        Write(o.out / rel, bytes);
        written.push_back(rel);
    }
    return written;
}

} // namespace Parlor::Demo
