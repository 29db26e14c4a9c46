/*
 * Reads a manifest from JSON text or from a binary block that an eight-byte footer locates, and
 * answers lookups from asset path to bundle. Both readers gather a header and a bundle list first
 * and pass them to Commit, so malformed input throws ManifestReadError before the manifest
 * changes. Asset paths live in a StringStore shared by the bundles of one read. Override makes two
 * manifests share their list and table, so later changes in place show in both.
 */
#include "assets/Manifest.h"

#include "assets/Utility.h"
#include "engine/base/Debug.h"
#include "engine/base/Format.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstring>
#include <fstream>
#include <istream>
#include <limits>
#include <sstream>

namespace VEngine {

// AddAsset maps its paths to this one object, so a change to it would show under each of them.
const std::shared_ptr<ManifestBundle> ManifestBundle::Empty = std::make_shared<ManifestBundle>();
const ManifestBundleList Manifest::EmptyBundles;

Manifest::Environment& Manifest::environment() {
    static Environment env;
    return env;
}

// Holds what a read has found until Commit. ReadText seeds it with the current values, so absent
// keys keep them; ReadBinaryBlock starts from the defaults and fills each field.
struct Manifest::Header {
    int32_t version = 0;
    std::string appVersion;
    std::string originalName;
    int16_t scriptType = 0;
};

namespace {

[[noreturn]] void Fail(const std::string& message) { throw ManifestReadError(message); }

std::string MissingFile(const std::string& path) { return "Could not find file '" + path + "'."; }

// Bounds-checked little-endian reader over the manifest block. Every count is
// checked against the bytes left before anything is sized by it.
class BlockReader {
public:
    explicit BlockReader(std::string_view data) : data_(data) {}

    template <class T>
    T Fixed(const char* what) {
        // pos_ stays within the data, so Left() cannot wrap around, and the check keeps memcpy
        // inside the block.
        if (Left() < sizeof(T)) Fail(std::string("manifest block ends inside ") + what);
        T value;
        std::memcpy(&value, data_.data() + pos_, sizeof(T)); // files are little-endian, like our targets
        pos_ += sizeof(T);
        return value;
    }

    // A view into the block: no copy.
    std::string_view View(const char* what) {
        // The length comes in groups of seven bits, lowest first, and a set high bit means another
        // byte follows. Bytes 0xAC 0x02 give 44 + (2 << 7) = 300. Five bytes cover 32 bits, so a
        // sixth is refused before it is read.
        uint32_t length = 0;
        for (int i = 0;; ++i) {
            if (i == 5) Fail(std::string("bad string length in ") + what);
            const auto byte = Fixed<uint8_t>(what);
            length |= uint32_t(byte & 0x7F) << (7 * i);
            if ((byte & 0x80) == 0) break;
        }
        if (length > uint32_t(std::numeric_limits<int32_t>::max())) Fail(std::string("bad string length in ") + what);
        if (length > Left())
            Fail(Engine::Format("string of {0} bytes in {1} runs past the end of the manifest block", length, what));
        std::string_view s = data_.substr(pos_, length);
        pos_ += length;
        return s;
    }
    std::string String(const char* what) { return std::string(View(what)); }

    // A count whose items take at least `minItemBytes` each; below 1 means none.
    int32_t Count(size_t minItemBytes, const char* what) {
        const auto n = Fixed<int32_t>(what);
        if (n < 1) return 0;
        // Dividing the bytes left avoids the overflow that multiplying the count could bring. With
        // 100 bytes left and 34 per bundle record, 100 / 34 allows at most 2.
        if (size_t(n) > Left() / minItemBytes)
            Fail(Engine::Format("{0} {1} runs past the end of the manifest block", what, n));
        return n;
    }

    size_t Left() const { return data_.size() - pos_; }

private:
    // Not owned: the text must outlive the reader and the views it hands out.
    std::string_view data_;
    size_t pos_ = 0;
};

// id, empty name, asset count, size, crc, offset, empty file name, dependency count.
constexpr size_t kMinBundleRecord = 4 + 1 + 4 + 8 + 4 + 8 + 1 + 4;

// Asset paths stay views into the block, which `block` holds.
ManifestBundlePtr ReadBundleRecord(BlockReader& in, const std::shared_ptr<StringStore>& block) {
    // The reads below advance one shared position, so their order is the file layout; swapping two
    // of them would misread everything after.
    auto bundle = std::make_shared<ManifestBundle>();
    bundle->id = in.Fixed<int32_t>("bundle id");
    bundle->name = in.View("bundle name");
    // An empty path still takes its one length byte, hence the minimum of 1. With a count of zero
    // `assets` stays unset, which Commit tests for.
    if (const int32_t a = in.Count(1, "asset count")) {
        auto& assets = bundle->assets.emplace(block);
        assets.reserve(size_t(a));
        for (int32_t i = 0; i < a; ++i) assets.AddStored(in.View("asset path"));
    }
    bundle->size = in.Fixed<int64_t>("bundle size");
    bundle->crc = in.Fixed<uint32_t>("bundle crc");
    bundle->offset = in.Fixed<uint64_t>("bundle offset");
    bundle->nameWithAppendHash = in.View("bundle file name");
    const int32_t d = in.Count(4, "dependency count");
    bundle->dependencies.reserve(size_t(d));
    // These are positions in the manifest's bundle list. They may point at bundles not read yet,
    // so their range is checked later, in GetDependencies.
    for (int32_t i = 0; i < d; ++i) bundle->dependencies.push_back(in.Fixed<int32_t>("dependency"));
    return bundle;
}

std::string ReadAll(std::istream& in) {
    std::ostringstream out;
    // An empty stream sets the fail bit on `out` but leaves an empty string, which ReadText then
    // rejects as malformed JSON.
    out << in.rdbuf();
    return std::move(out).str();
}

std::unique_ptr<std::istream> OpenPackaged(const std::string& packagedPath) {
    auto& open = Manifest::environment().openPackaged;
    if (!open) Fail("no packaged-file reader is installed to read " + packagedPath);
    auto stream = open(packagedPath);
    // A null stream and one in a failed state are both reported as a missing file.
    if (!stream || !*stream) Fail(MissingFile(packagedPath));
    return stream;
}

// --- text form --------------------------------------------------------------

using JsonValue = rapidjson::Value;

const JsonValue* Member(const JsonValue& object, const char* key) {
    auto it = object.FindMember(key);
    // An explicit null counts as an absent key, so the readers below leave the field as it was.
    // FindMember needs a JSON object, which the callers check first.
    if (it == object.MemberEnd() || it->value.IsNull()) return nullptr;
    return &it->value;
}

[[noreturn]] void WrongType(const char* key, const char* expected) {
    Fail(std::string("manifest key \"") + key + "\" must be " + expected);
}

template <class T>
void ReadInt(const JsonValue& object, const char* key, T& field) {
    const JsonValue* v = Member(object, key);
    if (!v) return;
    // A number written with a fraction, such as 3.0, is a double to the parser and is refused
    // here.
    if (!v->IsInt64() && !v->IsUint64()) WrongType(key, "an integer");
    if constexpr (std::is_signed_v<T>) {
        // The range test comes before the cast, which would otherwise cut the value silently:
        // 40000 for the 16-bit scriptType exceeds 32767 and throws.
        if (!v->IsInt64() || v->GetInt64() < std::numeric_limits<T>::min() ||
            v->GetInt64() > std::numeric_limits<T>::max())
            WrongType(key, "an integer in range");
        field = T(v->GetInt64());
    } else {
        if (!v->IsUint64() || v->GetUint64() > std::numeric_limits<T>::max()) WrongType(key, "an integer in range");
        field = T(v->GetUint64());
    }
}

void ReadString(const JsonValue& object, const char* key, std::string& field) {
    const JsonValue* v = Member(object, key);
    if (!v) return;
    if (!v->IsString()) WrongType(key, "a string");
    // Passing the length keeps text after an embedded zero character.
    field.assign(v->GetString(), v->GetStringLength());
}

ManifestBundlePtr ReadTextBundle(const JsonValue& item, const std::shared_ptr<StringStore>& store) {
    if (!item.IsObject()) Fail("manifest key \"bundles\" must hold objects");
    auto bundle = std::make_shared<ManifestBundle>();
    ReadInt(item, "id", bundle->id);
    ReadString(item, "name", bundle->name);
    if (const JsonValue* assets = Member(item, "assets")) {
        if (!assets->IsArray()) WrongType("assets", "an array of strings");
        // An `assets` key with an empty array gives a set but empty list, where the binary form
        // leaves it unset. Commit treats the two alike.
        auto& list = bundle->assets.emplace(store);
        list.reserve(assets->Size());
        for (const auto& path : assets->GetArray()) {
            if (!path.IsString()) WrongType("assets", "an array of strings");
            // Unlike the binary form's paths, these characters belong to the JSON document, which
            // is gone once ReadText returns. They therefore go through push_back and not
            // AddStored, which is used for views already in the store.
            list.push_back(std::string_view(path.GetString(), path.GetStringLength()));
        }
    }
    ReadInt(item, "size", bundle->size);
    ReadInt(item, "crc", bundle->crc);
    ReadString(item, "nameWithAppendHash", bundle->nameWithAppendHash);
    if (const JsonValue* deps = Member(item, "dependencies")) {
        if (!deps->IsArray()) WrongType("dependencies", "an array of integers");
        bundle->dependencies.reserve(deps->Size());
        for (const auto& d : deps->GetArray()) {
            if (!d.IsInt()) WrongType("dependencies", "an array of integers");
            bundle->dependencies.push_back(d.GetInt());
        }
    }
    return bundle;
}

} // namespace

// --- reading ------------------------------------------------------------------

void Manifest::Load(const std::string& path, const std::string& name, bool buildIn) {
    auto& env = environment();
    // Without a binaryMode hook the text form is read.
    const bool binary = env.binaryMode && env.binaryMode();
    const std::string line = Engine::Format("Manifest Load path:{0} name:{1} buildIn:{2} Versions.BinaryMode:{3}", path,
                                            name, buildIn, binary);
    if (env.logInfo)
        env.logInfo(line);
    else
        Engine::Debug::Log(line);
    if (binary) return LoadBinary(path, name, buildIn);

    // A built-in manifest is found by `name` in the package and `path` serves the log line alone;
    // otherwise `path` is opened and `name` is just logged.
    if (buildIn) {
        auto stream = OpenPackaged(std::string(Utility::buildPath) + "/" + name + ManifestExtension);
        return ReadText(ReadAll(*stream));
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) Fail(MissingFile(path));
    ReadText(ReadAll(file));
}

void Manifest::LoadBinary(const std::string& path, const std::string& name, bool buildIn) {
    if (buildIn) {
        auto stream = OpenPackaged(std::string(Utility::buildPath) + "/" + name + BuildInBinayExtension);
        return ReadBinary(*stream);
    }
    // The extension is added here, whereas the text form opens `path` exactly as given.
    ReadBinaryFile(path + DownloadBinayExtension);
}

void Manifest::ReadText(std::string_view json) {
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError())
        Fail(Engine::Format("manifest JSON is malformed at offset {0}: {1}", doc.GetErrorOffset(),
                            rapidjson::GetParseError_En(doc.GetParseError())));
    if (!doc.IsObject()) Fail("manifest JSON must be an object");

    Header header{version, appVersion, originalName, scriptType};
    ReadInt(doc, "version", header.version);
    ReadString(doc, "appVersion", header.appVersion);
    ReadString(doc, "originalName", header.originalName);
    ReadInt(doc, "scriptType", header.scriptType);
    const JsonValue* list = Member(doc, "bundles");
    // The lookup is still rebuilt from the retained list, which drops entries that AddAsset had
    // put in.
    if (!list) return Commit(header, *bundles, false); // keeps the list it had
    if (!list->IsArray()) WrongType("bundles", "an array");
    ManifestBundleList read;
    read.reserve(list->Size());
    auto store = std::make_shared<StringStore>(); // every path of this read
    // A bad item throws here, while the finished ones are still in the local list, so the manifest
    // keeps its former bundles.
    for (const auto& item : list->GetArray()) read.push_back(ReadTextBundle(item, store));
    Commit(header, std::move(read), true);
}

void Manifest::ReadBinaryFile(const std::string& containerPath) {
    std::ifstream file(containerPath, std::ios::binary);
    if (!file) Fail(MissingFile(containerPath));
    ReadBinary(file); // the stream closes on every path out, a throw included
}

void Manifest::ReadBinary(std::istream& container) {
    container.seekg(0, std::ios::end);
    // A failed seek or tell yields -1, which the size test below also catches.
    const std::streamoff size = container.tellg();
    if (size < 8) Fail(Engine::Format("story container of {0} bytes is too short for its footer", int64_t(size)));
    uint64_t at = 0;
    // The last eight bytes hold the block's start. In a container of 1000 bytes the footer sits at
    // 992; if it says 900, the block is bytes 900 to 991, 92 bytes long.
    container.seekg(size - 8);
    container.read(reinterpret_cast<char*>(&at), 8);
    if (!container) Fail("cannot read the story container's footer");
    // A position equal to size - 8 passes and gives an empty block, which then fails when the
    // version is read.
    if (at > uint64_t(size - 8))
        Fail(Engine::Format("manifest block position {0} lies outside the story container ({1} bytes)", at,
                            int64_t(size)));
    // Sized by the file itself, so a bad footer cannot ask for more than is there.
    std::string block(size_t(uint64_t(size - 8) - at), '\0');
    container.seekg(std::streamoff(at));
    container.read(block.data(), std::streamsize(block.size()));
    if (!container) Fail("cannot read the manifest block");
    ReadBinaryBlock(StringStore::Adopt(std::move(block)));
}

void Manifest::ReadBinary(std::string_view container) {
    if (container.size() < 8)
        Fail(Engine::Format("story container of {0} bytes is too short for its footer", container.size()));
    uint64_t at = 0;
    std::memcpy(&at, container.data() + container.size() - 8, 8);
    if (at > container.size() - 8)
        Fail(Engine::Format("manifest block position {0} lies outside the story container ({1} bytes)", at,
                            container.size()));
    // The block is copied out because the bundles keep views into it after the caller's container
    // may be gone.
    ReadBinaryBlock(StringStore::Adopt(std::string(container.substr(size_t(at), container.size() - 8 - size_t(at)))));
}

void Manifest::ReadBinaryBlock(std::shared_ptr<StringStore> block) {
    // The reader must look at the text in its final place inside the store: the asset paths stay
    // as views into it, and each bundle with assets is given `block` along with them.
    BlockReader in(block->Adopted());
    Header header;
    header.version = in.Fixed<int32_t>("version");
    header.appVersion = in.String("appVersion");
    header.originalName = in.String("originalName");
    header.scriptType = in.Fixed<int16_t>("scriptType");
    // The count is checked against the smallest possible record, so a corrupt number cannot make
    // the reserve below ask for far more than the block could hold.
    const int32_t n = in.Count(kMinBundleRecord, "bundle count");
    ManifestBundleList read;
    read.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) read.push_back(ReadBundleRecord(in, block));
    Commit(header, std::move(read), false);
}

// Publishes a complete read. The lookup is built in reading order, so a later
// assignment to the same key wins, as in the files.
void Manifest::Commit(const Header& header, ManifestBundleList list, bool replaceListObject) {
    version = header.version;
    appVersion = header.appVersion;
    originalName = header.originalName;
    scriptType = header.scriptType;
    // A manifest that took this list through Override sees a refill in place, but keeps the former
    // list when a new object is installed here.
    if (replaceListObject)
        bundles = std::make_shared<ManifestBundleList>(std::move(list));
    else if (&list != bundles.get())
        *bundles = std::move(list); // the binary form refills the shared list in place

    // The table is refilled in place for both forms, so manifests sharing it see the new entries,
    // and those from AddAsset are lost.
    auto& table = *nameWithBundles;
    table.clear();
    // One key for each bundle name plus one for each path is an upper bound, as duplicates share
    // an entry. Reserving it up front avoids rehashing during the fill.
    size_t keys = bundles->size();
    for (const auto& b : *bundles) keys += b->assets ? b->assets->size() : 0;
    table.reserve(keys);
    for (const auto& b : *bundles) {
        // Names and paths share one table. If two bundles list the same path, the later bundle
        // gets it, and a later bundle's name can likewise replace an earlier path.
        table.insert_or_assign(b->name, b);
        if (!b->assets) continue;
        const auto& store = b->assets->store();
        for (const std::string_view path : *b->assets) {
            table.Assign(path, b, store);
            // The hook runs for duplicates too, and in the middle of the fill, so a lookup made
            // from it sees just the bundles handled so far.
            if (onReadAsset) onReadAsset(std::string(path));
        }
    }
}

// --- lookups ------------------------------------------------------------------

bool Manifest::Contains(std::string_view assetPath) const {
    return nameWithBundles->find(assetPath) != nameWithBundles->end();
}

ManifestBundlePtr Manifest::GetBundle(std::string_view assetPath) const {
    auto it = nameWithBundles->find(assetPath);
    // Null means an unknown key; a path added by AddAsset gives the non-null ManifestBundle::Empty
    // instead.
    return it == nameWithBundles->end() ? nullptr : it->second;
}

ManifestBundleList Manifest::GetDependencies(const ManifestBundlePtr& bundle) const {
    if (!bundle) return EmptyBundles;
    ManifestBundleList result;
    result.reserve(bundle->dependencies.size());
    for (const int32_t index : bundle->dependencies) {
        // A bad position throws instead of being skipped, so no caller receives a partial set.
        if (index < 0 || size_t(index) >= bundles->size())
            throw std::out_of_range(Engine::Format("dependency {0} of bundle {1} is outside the bundle list ({2})",
                                                   index, bundle->name, bundles->size()));
        // Direct dependencies alone, in stored order and with repeats kept: positions 2, 0 give
        // the third bundle, then the first. The dependencies of those bundles are not followed.
        result.push_back((*bundles)[size_t(index)]);
    }
    return result;
}

void Manifest::Override(const Manifest& other) {
    // The two pointers are shared, not copied, so a later AddAsset on either manifest shows in
    // both. appVersion, originalName and scriptType keep this manifest's own values.
    version = other.version;
    bundles = other.bundles;
    nameWithBundles = other.nameWithBundles;
}

void Manifest::AddAsset(const std::string& assetPath) {
    // A path that already had a bundle loses it to the placeholder, until the next Commit rebuilds
    // the table.
    nameWithBundles->insert_or_assign(assetPath, ManifestBundle::Empty);
    if (onReadAsset) onReadAsset(assetPath);
}

} // namespace VEngine
