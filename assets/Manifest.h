#pragma once
// The index of one story's content: its bundles, the asset paths each holds,
// and the lookups the version system answers from them. Two encodings: a text
// manifest "<name>.json", and the manifest block at the end of a story
// container "<name>.bundle" (bundles at offsets, the block, an 8-byte footer
// holding the block's position).
#include "assets/ManifestBundle.h"
#include "assets/ManifestBundleMap.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace VEngine {

// A manifest that could not be read (missing file, bad JSON, a footer, count or
// string length that runs past the end). The message names the problem.
struct ManifestReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using ManifestBundleList = std::vector<ManifestBundlePtr>;

class Manifest {
public:
    static constexpr const char* ManifestExtension = ".json";
    static constexpr const char* BuildInBinayExtension = ".bundle";
    static constexpr const char* DownloadBinayExtension = ".bundle";

    // What a read needs from the registry and the platform. The registry
    // installs these; the defaults read text form, have no packaged-file
    // reader, and log to the engine log.
    struct Environment {
        std::function<bool()> binaryMode;
        // Opens a file of the application package ("bundles/<name>.json"); null when missing.
        std::function<std::unique_ptr<std::istream>(const std::string& packagedPath)> openPackaged;
        std::function<void(const std::string& line)> logInfo;
    };
    static Environment& environment();

    std::string name; // the manifest name; the registry's key
    int32_t version = 0;
    std::string appVersion;   // carried, not checked
    std::string originalName; // the packaged container whose bundles this manifest may share
    int16_t scriptType = 0;   // a ScriptType value
    // Shared objects: Override makes two manifests answer from the same list and table.
    std::shared_ptr<ManifestBundleList> bundles = std::make_shared<ManifestBundleList>();
    std::shared_ptr<ManifestBundleMap> nameWithBundles = std::make_shared<ManifestBundleMap>();
    std::function<void(const std::string& assetPath)> onReadAsset; // called per asset path read

    static const ManifestBundleList EmptyBundles;

    // Reads the form that the binary-mode setting selects. Built-in manifests
    // come from the packaged file "bundles/<name>.json" or ".bundle" (the path
    // is ignored); downloaded ones from `path`, or `path` + ".bundle" in binary
    // mode. Throws ManifestReadError; a failed read leaves the manifest as it was.
    void Load(const std::string& path, const std::string& name, bool buildIn);
    void LoadBinary(const std::string& path, const std::string& name, bool buildIn);

    // The readers behind Load, for tools and tests.
    void ReadText(std::string_view json);
    void ReadBinaryFile(const std::string& containerPath);
    void ReadBinary(std::istream& container); // seekable stream holding a whole container
    void ReadBinary(std::string_view container);

    bool Contains(std::string_view assetPath) const;
    // The bundle for an asset path or a bundle name; null when unknown.
    ManifestBundlePtr GetBundle(std::string_view assetPath) const;
    // The bundles `bundle` depends on, in its order. Throws std::out_of_range for
    // a dependency outside the bundle list.
    ManifestBundleList GetDependencies(const ManifestBundlePtr& bundle) const;
    // Takes version, bundle list and lookup table (the same objects) from `other`.
    void Override(const Manifest& other);
    // Maps `assetPath` to ManifestBundle::Empty and reports it to onReadAsset.
    void AddAsset(const std::string& assetPath);

    static std::string GetVersionFile(std::string_view file) { return std::string(file) + ".version"; }

private:
    struct Header;
    void Commit(const Header& header, ManifestBundleList list, bool replaceListObject);
    void ReadBinaryBlock(std::shared_ptr<StringStore> block); // the block is the store's only chunk
};

} // namespace VEngine
