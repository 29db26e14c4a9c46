#pragma once
// The asset paths of one bundle. Paths are views into a shared, append-only
// store of bytes (a manifest read keeps its whole block there), so reading a
// manifest of many paths makes no string per path. Copies of a list share its
// store; bytes once stored never move or change.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace VEngine {

// Append-only bytes in chunks that never move. Main thread only.
class StringStore {
public:
    // A store whose first chunk is `bytes` (a read buffer), kept as it is.
    static std::shared_ptr<StringStore> Adopt(std::string bytes);
    // The bytes given to Adopt.
    std::string_view Adopted() const { return chunks_.empty() ? std::string_view() : std::string_view(*chunks_[0]); }
    // A copy of `s` inside the store.
    std::string_view Copy(std::string_view s);

private:
    std::vector<std::unique_ptr<std::string>> chunks_; // heap objects: their bytes stay put
    size_t used_ = 0;                                  // bytes used in the last chunk
};

class PathList {
public:
    using value_type = std::string_view;
    using const_iterator = std::vector<std::string_view>::const_iterator;

    PathList() = default;
    // New paths go to `store` (shared with the other lists of one read).
    explicit PathList(std::shared_ptr<StringStore> store) : store_(std::move(store)) {}
    PathList(std::initializer_list<std::string_view> paths);
    template <class It>
    PathList(It first, It last) {
        for (; first != last; ++first) push_back(*first);
    }

    void push_back(std::string_view path); // copies the bytes into the store
    // Appends a view whose bytes already live in this list's store.
    void AddStored(std::string_view path) { items_.push_back(path); }
    void reserve(size_t n) { items_.reserve(n); }

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::string_view operator[](size_t i) const { return items_[i]; }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    const std::shared_ptr<StringStore>& store() const { return store_; }

    friend bool operator==(const PathList& a, const PathList& b) { return a.items_ == b.items_; }
    friend std::ostream& operator<<(std::ostream& out, const PathList& list) {
        out << "{";
        for (size_t i = 0; i < list.size(); ++i) out << (i ? ", \"" : "\"") << list[i] << "\"";
        return out << "}";
    }

private:
    std::vector<std::string_view> items_;
    std::shared_ptr<StringStore> store_;
};

} // namespace VEngine
