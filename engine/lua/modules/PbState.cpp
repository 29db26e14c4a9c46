// Descriptor pool and compiled field tables of the "pb" module.
#include "engine/lua/modules/PbState.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>

namespace Engine::LuaModules {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;
using google::protobuf::internal::WireFormatLite;

namespace {

// Protobuf writes fully qualified type names with a leading dot, as in ".pkg.Msg", while the pool
// and hidden_ use "pkg.Msg". Just one dot is removed, and an empty name passes through unchanged.
std::string_view StripDot(std::string_view name) {
    return !name.empty() && name.front() == '.' ? name.substr(1) : name;
}

class CollectErrors : public DescriptorPool::ErrorCollector {
public:
    std::string text;
    void AddError(const std::string& filename, const std::string& element, const google::protobuf::Message*,
                  ErrorLocation, const std::string& message) override {
        if (!text.empty()) return; // the first error explains the rest
        // Gives "a.proto: pkg.M: message", or "a.proto: message" when the error names no element.
        text = filename + ": " + (element.empty() ? "" : element + ": ") + message;
    }
};

// Every message and enum a file defines, nested ones included.
void CollectSymbols(const Descriptor* d, std::vector<std::string>& out) {
    // full_name() carries no leading dot, so these strings have the same form as the keys in
    // hidden_.
    out.push_back(d->full_name());
    for (int i = 0; i < d->nested_type_count(); ++i) CollectSymbols(d->nested_type(i), out);
    for (int i = 0; i < d->enum_type_count(); ++i) out.push_back(d->enum_type(i)->full_name());
}

std::vector<std::string> FileSymbols(const FileDescriptor* f) {
    std::vector<std::string> out;
    for (int i = 0; i < f->message_type_count(); ++i) CollectSymbols(f->message_type(i), out);
    for (int i = 0; i < f->enum_type_count(); ++i) out.push_back(f->enum_type(i)->full_name());
    return out;
}

} // namespace

int EnumInfo::NameIndexOf(int32_t value) const {
    // Real name indexes start at 0, so the pair (value, -1) sorts just before the entry for that
    // value. With byValue {0,4},{1,2}, looking up 1 lands on {1,2} and returns 2; looking up 3
    // reaches the end and returns -1. byValue must be sorted for this to work.
    auto it = std::lower_bound(byValue.begin(), byValue.end(), std::pair<int32_t, int>(value, -1));
    return it != byValue.end() && it->first == value ? it->second : -1;
}

PbState::PbState() : pool_(std::make_unique<DescriptorPool>()) {}

// ---- loading ----

namespace {

struct ParsedSet {
    std::vector<FileDescriptorProto> files;
    std::vector<size_t> offsets; // where each file's entry starts in the set
};

// Splits a FileDescriptorSet into its files; on bad bytes returns false with the entry's offset.
bool ParseSet(const char* data, size_t size, ParsedSet& set, size_t* badAt) {
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(data), static_cast<int>(size));
    for (;;) {
        // Taken before the tag is read, so a failure anywhere in the entry reports where the entry
        // starts, not where reading stopped.
        size_t at = static_cast<size_t>(in.CurrentPosition());
        uint32_t tag = in.ReadTag();
        // ReadTag returns 0 both at the end of input and for a bad tag. Only a 0 with every byte
        // consumed is a clean end, so an empty input is a valid set with no files.
        if (tag == 0 && at == size) return true;
        bool ok = tag != 0;
        // Field 1 of a FileDescriptorSet is the repeated file entry. Other fields are skipped, but
        // they must still be well formed.
        if (ok && tag == WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) {
            std::string bytes;
            uint32_t len = 0;
            set.files.emplace_back();
            // files and offsets grow together, so the same index serves both.
            set.offsets.push_back(at);
            ok = in.ReadVarint32(&len) && in.ReadString(&bytes, static_cast<int>(len)) &&
                 set.files.back().ParseFromString(bytes);
        } else if (ok) {
            ok = WireFormatLite::SkipField(&in, tag);
        }
        if (!ok) {
            *badAt = at;
            return false;
        }
    }
}

} // namespace

LoadResult PbState::Load(const char* data, size_t size) {
    LoadResult result;
    ParsedSet set;
    size_t badAt = 0;
    // The stream counts in int, so larger input is refused before the cast. badAt is then still 0
    // and the reported position is 1.
    if (size > static_cast<size_t>(INT32_MAX) || !ParseSet(data, size, set, &badAt)) {
        result.pos = badAt + 1;
        result.error = "invalid descriptor set bytes at position " + std::to_string(badAt + 1);
        return result;
    }
    // Dependencies first: add whatever has its imports in the pool until nothing is left.
    std::vector<bool> done(set.files.size(), false);
    // Each pass adds the files whose imports are ready. If A imports B and the set lists A first,
    // pass one skips A and adds B, and pass two adds A. Files added before a failure stay in the
    // pool.
    for (size_t left = set.files.size(); left > 0;) {
        size_t before = left;
        for (size_t i = 0; i < set.files.size(); ++i) {
            if (done[i]) continue;
            int ready = DependenciesReady(set.files, done, i, result.error);
            if (ready < 0 || (ready > 0 && !AddFile(set.files[i], result.error))) {
                // Positions in the result are 1-based, so the entry at offset 0 is reported as 1.
                result.pos = set.offsets[i] + 1;
                return result;
            }
            if (ready == 0) continue;
            done[i] = true;
            --left;
        }
        // A pass that adds nothing means each remaining file waits for another remaining one, so
        // further passes would loop forever. The first file left is reported; it may merely import
        // the cycle rather than be part of it.
        if (left == before) {
            auto i = static_cast<size_t>(std::find(done.begin(), done.end(), false) - done.begin());
            result.pos = set.offsets[i] + 1;
            result.error = set.files[i].name() + ": circular imports";
            return result;
        }
    }
    result.ok = true;
    // One past the last byte: 10 bytes of input give 11.
    result.pos = size + 1;
    return result;
}

// 1 when every import of files[i] is in the pool (well-known files are added on the way), 0 when one
// is still waiting in the same set, -1 with a message when one cannot be found.
int PbState::DependenciesReady(const std::vector<FileDescriptorProto>& files, const std::vector<bool>& done, size_t i,
                               std::string& error) {
    int ready = 1;
    for (const std::string& dep : files[i].dependency()) {
        // An import already in the pool counts as ready, even if the same set carries another copy
        // of it.
        if (pool_->FindFileByName(dep)) continue;
        bool pending = false;
        // The file itself is left out, so a file importing itself is reported as a missing import
        // and not left waiting.
        for (size_t j = 0; j < files.size(); ++j) pending |= !done[j] && j != i && files[j].name() == dep;
        if (pending) {
            // The loop goes on after a waiting import, so one that cannot be found is still
            // reported in this pass.
            ready = 0;
            continue;
        }
        // Well-known files (google/protobuf/...) come from the library's own pool.
        const FileDescriptor* known = DescriptorPool::generated_pool()->FindFileByName(dep);
        if (!known || !AddKnownFile(known, error)) {
            // An error already set by AddKnownFile is more precise and is kept.
            if (error.empty()) error = files[i].name() + ": imports \"" + dep + "\", which is not loaded";
            return -1;
        }
    }
    return ready;
}

bool PbState::AddKnownFile(const FileDescriptor* file, std::string& error) {
    if (pool_->FindFileByName(file->name())) return true;
    // Imports go in first, because the pool refuses a file whose imports it lacks.
    for (int i = 0; i < file->dependency_count(); ++i)
        if (!AddKnownFile(file->dependency(i), error)) return false;
    FileDescriptorProto proto;
    // The descriptor belongs to the library's pool, so its definition is copied out and built
    // again in this one.
    file->CopyTo(&proto);
    return AddFile(proto, error);
}

bool PbState::AddFile(const FileDescriptorProto& file, std::string& error) {
    if (pool_->FindFileByName(file.name())) {
        auto same = std::find_if(files_.begin(), files_.end(),
                                 [&](const FileDescriptorProto& f) { return f.name() == file.name(); });
        if (same == files_.end()) {
            error = file.name() + ": already defined";
            return false;
        }
        // Loading an identical file again changes nothing, so compiled tables and generation stay
        // as they are.
        if (same->SerializeAsString() == file.SerializeAsString()) return true;
        // A pool cannot replace a file, so a changed one means building a new pool. The edit is
        // made on a copy, and the file keeps its place so that it still comes before the files
        // importing it.
        std::vector<FileDescriptorProto> replaced = files_;
        replaced[static_cast<size_t>(same - files_.begin())] = file;
        return Rebuild(replaced, error);
    }
    CollectErrors errors;
    const FileDescriptor* built = pool_->BuildFileCollectingErrors(file, &errors);
    if (!built) {
        error = errors.text.empty() ? file.name() + ": invalid file" : errors.text;
        return false;
    }
    files_.push_back(file);
    for (const std::string& symbol : FileSymbols(built)) hidden_.erase(symbol);
    return true;
}

// Builds the new pool on the side and swaps it in only once every file has been accepted. On
// failure the old pool, file list and compiled tables are untouched. The files must be listed with
// imports first.
bool PbState::Rebuild(const std::vector<FileDescriptorProto>& files, std::string& error) {
    auto pool = std::make_unique<DescriptorPool>();
    for (const FileDescriptorProto& file : files) {
        CollectErrors errors;
        if (!pool->BuildFileCollectingErrors(file, &errors)) {
            error = errors.text.empty() ? file.name() + ": invalid file" : errors.text;
            return false;
        }
    }
    Invalidate(); // compiled tables point into the old pool
    pool_ = std::move(pool);
    files_ = files;
    // A rebuild makes all hidden types visible again.
    hidden_.clear();
    return true;
}

// Every MessageInfo and EnumInfo pointer handed out earlier is dead after this, and name indexes
// start again from 0. The changed generation lets a holder of such values notice.
void PbState::Invalidate() {
    messages_.clear();
    enums_.clear();
    names_.clear();
    nameIndex_.clear();
    internedNames = 0;
    ++generation;
}

void PbState::Clear() {
    Invalidate();
    pool_ = std::make_unique<DescriptorPool>();
    files_.clear();
    hidden_.clear();
}

void PbState::ClearType(std::string_view name) {
    name = StripDot(name);
    // An unknown or already hidden name returns here, so the compiled tables are not thrown away
    // for nothing.
    if (!FindMessage(name) && !FindEnum(name)) return;
    // The pool cannot drop a single type, so the name is hidden from FindMessage and FindEnum
    // instead. Only this exact name is affected: hiding "pkg.A" leaves "pkg.A.B" visible.
    hidden_.emplace(name);
    Invalidate();
}

const Descriptor* PbState::FindMessage(std::string_view name) const {
    name = StripDot(name);
    std::string key(name);
    if (hidden_.count(key)) return nullptr;
    return pool_->FindMessageTypeByName(key);
}

const EnumDescriptor* PbState::FindEnum(std::string_view name) const {
    name = StripDot(name);
    std::string key(name);
    if (hidden_.count(key)) return nullptr;
    return pool_->FindEnumTypeByName(key);
}

// ---- compiled field tables ----

int PbState::Intern(std::string_view name) {
    auto it = nameIndex_.find(name);
    if (it != nameIndex_.end()) return it->second;
    int index = static_cast<int>(names_.size());
    names_.push_back(name);
    nameIndex_.emplace(name, index);
    return index;
}

// Returns the cached table or builds it, along with the tables of all message and enum types
// reachable through its fields. The table is held by pointer, so its address stays the same while
// nested calls add to messages_.
const MessageInfo* PbState::Compile(const Descriptor* desc) {
    auto found = messages_.find(desc);
    if (found != messages_.end()) return found->second.get();
    try {
        auto owned = std::make_unique<MessageInfo>();
        MessageInfo* mi = owned.get();
        messages_.emplace(desc, std::move(owned)); // registered first so recursive types find it
        mi->desc = desc;
        mi->proto3 = desc->file()->syntax() == FileDescriptor::SYNTAX_PROTO3;
        // Sized once up front, because CompileField holds a reference to an element while it
        // recurses.
        mi->fields.resize(static_cast<size_t>(desc->field_count()));
        int maxNumber = 0;
        for (int i = 0; i < desc->field_count(); ++i) {
            CompileField(desc->field(i), mi->fields[static_cast<size_t>(i)]);
            maxNumber = std::max(maxNumber, desc->field(i)->number());
        }
        // Chooses direct indexing when numbers are reasonably compact. With 3 fields the limit is
        // 4 * 3 + 64 = 76: a highest number of 76 gives a dense table of 77 slots, and 77 goes to
        // the sparse list.
        if (maxNumber <= 4 * desc->field_count() + 64) {
            // Dense slots hold the field index plus one, so 0 means no such field. Fields numbered
            // 1 and 5 give dense[1] = 1 and dense[5] = 2. The sparse list stores the plain index
            // instead.
            mi->dense.assign(static_cast<size_t>(maxNumber) + 1, 0);
            for (size_t i = 0; i < mi->fields.size(); ++i)
                mi->dense[static_cast<size_t>(mi->fields[i].number)] = static_cast<int16_t>(i + 1);
        } else {
            for (size_t i = 0; i < mi->fields.size(); ++i)
                mi->sparse.emplace_back(mi->fields[i].number, static_cast<int16_t>(i));
            // Ordered by field number, so that a number can be found by binary search.
            std::sort(mi->sparse.begin(), mi->sparse.end());
        }
        return mi;
    } catch (...) {
        // Everything is dropped, not just this table, since other tables may already point to it.
        Invalidate(); // a half-compiled table must not survive
        throw;
    }
}

const EnumInfo* PbState::CompileEnum(const EnumDescriptor* desc) {
    auto found = enums_.find(desc);
    if (found != enums_.end()) return found->second.get();
    auto owned = std::make_unique<EnumInfo>();
    EnumInfo* ei = owned.get();
    enums_.emplace(desc, std::move(owned));
    ei->desc = desc;
    // The pool rejects an enum without values, so value 0 exists.
    ei->firstValue = desc->value(0)->number();
    for (int i = 0; i < desc->value_count(); ++i) {
        const auto* v = desc->value(i);
        ei->byName.emplace(v->name(), v->number());
        // With aliases the first declared name wins for output, while byName accepts them all. For
        // A = 0, B = 1, C = 1, byName has three entries and byValue maps 1 to B.
        if (ei->NameIndexOf(v->number()) >= 0) continue;
        ei->byValue.emplace_back(v->number(), Intern(v->name()));
        // Sorted after every insert because NameIndexOf does a binary search in the next round.
        std::sort(ei->byValue.begin(), ei->byValue.end());
    }
    return ei;
}

void PbState::CompileField(const FieldDescriptor* fd, FieldInfo& f) {
    f.desc = fd;
    f.number = fd->number();
    f.nameIndex = Intern(fd->name());
    f.type = static_cast<uint8_t>(fd->type());
    // This is the wire type of a single element, even for a packed field, and the tag below is
    // built from it.
    f.wireType =
        static_cast<uint8_t>(WireFormatLite::WireTypeForFieldType(static_cast<WireFormatLite::FieldType>(fd->type())));
    // Encodes the tag as a varint ahead of time. Field 16 with wire type 2 is 16 << 3 | 2 = 130,
    // stored as 0x82 0x01. Five bytes are enough for any 32-bit value.
    for (uint32_t v = static_cast<uint32_t>(f.number) << 3 | f.wireType; f.tagSize < 5; v >>= 7) {
        f.tag[f.tagSize++] = static_cast<uint8_t>(v >= 0x80 ? (v & 0x7f) | 0x80 : v);
        if (v < 0x80) break;
    }
    f.repeated = fd->is_repeated();
    f.packed = fd->is_packed();
    f.map = fd->is_map();
    // The "real" variant ignores the synthetic oneof that protobuf creates around a proto3
    // optional field.
    if (const auto* oneof = fd->real_containing_oneof()) f.oneofNameIndex = Intern(oneof->name());
    bool isMessage = fd->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
    // True for plain proto3 scalars, where an unset field cannot be told from one holding its
    // default.
    f.implicitPresence = !f.repeated && !isMessage && !fd->has_presence();
    // For a recursive type this may be a table that is still being filled, so only its address may
    // be used here.
    if (isMessage) f.message = Compile(fd->message_type());
    if (fd->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) f.enumInfo = CompileEnum(fd->enum_type());
    // containing_oneof also counts synthetic oneofs, so a proto3 optional field has no default
    // here.
    f.hasDefault = !f.repeated && !isMessage && !fd->containing_oneof();
    switch (fd->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: f.defaultInt = fd->default_value_int32(); break;
    case FieldDescriptor::CPPTYPE_INT64: f.defaultInt = fd->default_value_int64(); break;
    case FieldDescriptor::CPPTYPE_UINT32: f.defaultInt = fd->default_value_uint32(); break;
    // Keeps the bits: a default of 2^64 - 1 is stored as -1 and must be cast back to unsigned when
    // read.
    case FieldDescriptor::CPPTYPE_UINT64: f.defaultInt = static_cast<int64_t>(fd->default_value_uint64()); break;
    case FieldDescriptor::CPPTYPE_DOUBLE: f.defaultDouble = fd->default_value_double(); break;
    case FieldDescriptor::CPPTYPE_FLOAT: f.defaultDouble = fd->default_value_float(); break;
    case FieldDescriptor::CPPTYPE_BOOL: f.defaultInt = fd->default_value_bool(); break;
    case FieldDescriptor::CPPTYPE_ENUM: f.defaultInt = fd->default_value_enum()->number(); break;
    case FieldDescriptor::CPPTYPE_STRING: f.defaultString = fd->default_value_string(); break;
    case FieldDescriptor::CPPTYPE_MESSAGE: break;
    }
}

} // namespace Engine::LuaModules
