#pragma once
// Watches a folder tree for edits (inotify): every folder below the root,
// folders created later included, hidden ones (".git") left out. Poll never
// blocks; it hands out the changed files as one batch once the tree has been
// quiet for the debounce time, so an editor's burst of writes, renames and
// swap files for one save becomes one batch.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace Parlor::App {

class TreeWatcher {
public:
    using Clock = std::chrono::steady_clock;
    struct Batch {
        // Changed files (and folders), relative to the root, '/'-separated;
        // "." when events were lost and the whole tree may have changed.
        std::set<std::string> paths;
        Clock::time_point first; // when the first change of the batch was seen
    };

    TreeWatcher(std::filesystem::path root, std::chrono::milliseconds quiet);
    ~TreeWatcher();
    TreeWatcher(const TreeWatcher&) = delete;
    TreeWatcher& operator=(const TreeWatcher&) = delete;

    // "" when watching, else why not.
    const std::string& error() const { return error_; }
    // Reads what the kernel has queued; a batch once `quiet` has passed since the last change.
    std::optional<Batch> Poll();

private:
    void Watch(const std::filesystem::path& folder, bool reportFiles);
    void Note(const std::string& relative);
    void Drain();

    std::filesystem::path root_;
    std::chrono::milliseconds quiet_;
    int fd_ = -1;
    std::string error_;
    std::map<int, std::filesystem::path> folders_; // watch descriptor -> folder
    Batch pending_;
    Clock::time_point last_;
};

// Editor leftovers that are no content: hidden files, backups ("a~"), swap
// files (".swp", ".swx") and vim's write test "4913".
bool IsEditorLeftover(const std::string& fileName);

} // namespace Parlor::App
