#include "apps/parlor/TreeWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Parlor::App {

namespace fs = std::filesystem;

namespace {
constexpr uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;
} // namespace

bool IsEditorLeftover(const std::string& name) {
    auto ends = [&](const char* tail) { return name.ends_with(tail); };
    return name.empty() || name[0] == '.' || ends("~") || ends(".swp") || ends(".swx") || name == "4913";
}

TreeWatcher::TreeWatcher(fs::path root, std::chrono::milliseconds quiet) : root_(std::move(root)), quiet_(quiet) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::string("cannot watch files: ") + std::strerror(errno);
        return;
    }
    Watch(root_, false);
}

TreeWatcher::~TreeWatcher() {
    if (fd_ >= 0) close(fd_);
}

// Watches `folder` and every folder below it. A folder that appeared after
// the start may hold files written before its watch was in place: with
// `reportFiles` they count as changed.
void TreeWatcher::Watch(const fs::path& folder, bool reportFiles) {
    const int wd = inotify_add_watch(fd_, folder.c_str(), kFolderEvents);
    if (wd < 0) {
        if (folder == root_) error_ = "cannot watch " + folder.string() + ": " + std::strerror(errno);
        return; // a folder that vanished meanwhile has nothing to watch
    }
    folders_[wd] = folder;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (IsEditorLeftover(name)) continue;
        if (it->is_directory(ec))
            Watch(it->path(), reportFiles);
        else if (reportFiles)
            Note(fs::relative(it->path(), root_, ec).generic_string());
    }
}

void TreeWatcher::Note(const std::string& relative) {
    if (pending_.paths.empty()) pending_.first = Clock::now();
    pending_.paths.insert(relative);
    last_ = Clock::now();
}

void TreeWatcher::Drain() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) return; // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                // Events were lost: watch every folder again and call the whole tree changed.
                Watch(root_, false);
                Note(".");
                continue;
            }
            auto folder = folders_.find(e->wd);
            if (folder == folders_.end()) continue;
            if (e->mask & (IN_DELETE_SELF | IN_IGNORED)) {
                folders_.erase(folder); // the kernel dropped the watch with the folder
                continue;
            }
            const std::string name = e->len ? e->name : "";
            if (IsEditorLeftover(name)) continue;
            const fs::path path = folder->second / name;
            std::error_code ec;
            Note(fs::relative(path, root_, ec).generic_string());
            if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) Watch(path, true);
        }
    }
}

std::optional<TreeWatcher::Batch> TreeWatcher::Poll() {
    if (fd_ < 0) return std::nullopt;
    Drain();
    if (pending_.paths.empty() || Clock::now() - last_ < quiet_) return std::nullopt;
    Batch batch = std::move(pending_);
    pending_ = Batch{};
    return batch;
}

} // namespace Parlor::App
