#include "generator/gallery_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/text_exception.h"
#include "platform/file_copy.h"
#include "platform/file_replacement.h"
#include "platform/system_error.h"

namespace QOR {

// The temporary files of the run in work, as the signal handler finds them: slots
// that hold a file's path while it is there, in blocks linked from the first, none
// of which is freed while the run lasts.
struct CPendingTemporaries {
    static constexpr size_t kSlots = 256;
    std::atomic<const char*> paths[kSlots] = {};
    std::atomic<CPendingTemporaries*> next{nullptr};
};

namespace {

std::atomic<CPendingTemporaries*> g_pending{nullptr};
CGalleryRunFiles* g_current = nullptr;

// The signals that end a process by default, on which a run first removes its
// temporary files.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndingSignals) sigaddset(&set, signal);
    return set;
}

extern "C" void RemovePendingFilesAndEnd(int signal) {
    const int saved = errno;
    for (CPendingTemporaries* block = g_pending.load(); block != nullptr; block = block->next.load())
        for (std::atomic<const char*>& slot : block->paths)
            if (const char* path = slot.load()) unlink(path);
    // The signal's own action follows once the handler returns: the process ends as
    // it would have.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
    errno = saved;
}

struct CSavedAction {
    int signal;
    struct sigaction action;
};
std::vector<CSavedAction> g_savedActions;

// What stands at a target in its place: "a folder", "a pipe (FIFO)", ...
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe (FIFO)";
    if (S_ISSOCK(mode)) return "a socket";
    return "a device";
}

// Writes bytes to fd: 0, or -1 with errno set.
int WriteBytes(int fd, const std::string& bytes) {
    return Platform::WriteWholly(fd, bytes.data(), bytes.size()) ? 0 : -1;
}

// Copies the regular file open as in to fd: 0, -1 for a failed write (errno set),
// or the error of reading in.
int CopyBytes(int in, int fd) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno != 0 ? errno : EIO;
        if (got == 0) return 0;
        if (!Platform::WriteWholly(fd, buffer.data(), static_cast<size_t>(got))) return -1;
    }
}

// The source of a copy, open for reading; raises "Can't copy file ..." when it cannot
// be opened or is no regular file.
class CCopySource {
public:
    CCopySource(const String& source, const String& failure) {
        fd_ = open(source.GetText(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info;
        if (fd_ >= 0 && fstat(fd_, &info) == 0 && !S_ISREG(info.st_mode)) {
            close(fd_);
            fd_ = -1;
            errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        }
        if (fd_ < 0) ThrowSystemError(failure.GetText());
    }
    ~CCopySource() { close(fd_); }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace

struct CGalleryRunFiles::CEntry {
    std::string target;  // as the run names it
    std::string key;     // its entry path
    std::unique_ptr<Platform::FileReplacement> replacement;
    std::atomic<const char*>* slot = nullptr;  // the temporary file's, for the signal handler
};

void WriteGalleryFile(const String& path, const std::string& bytes) {
    const String failure = String().Format("Error saving to file '%s'", path.GetText());
    if (CGalleryRunFiles* run = CGalleryRunFiles::Current()) {
        run->Write(path, failure, [&bytes](int fd) { return WriteBytes(fd, bytes); });
        return;
    }
    if (!Platform::WriteReplacingFile(path.ToStdString(), {{bytes.data(), bytes.size()}}))
        ThrowSystemError(failure.GetText());
}

void WriteGalleryTextFile(const String& path, const std::vector<String>& lines) {
    std::string text;
    size_t size = 0;
    for (const String& line : lines) size += static_cast<size_t>(line.GetLength()) + 2;
    text.reserve(size);
    for (const String& line : lines) {
        text.append(line.GetText(), static_cast<size_t>(line.GetLength()));
        text += "\r\n";
    }
    WriteGalleryFile(path, text);
}

void CopyGalleryFile(const String& source, const String& target) {
    const String failure = String().Format("Can't copy file '%s' to '%s'!", source.GetText(), target.GetText());
    if (CGalleryRunFiles* run = CGalleryRunFiles::Current()) {
        const CCopySource in(source, failure);
        run->Write(target, failure, [&in](int fd) { return CopyBytes(in.Fd(), fd); });
        return;
    }
    if (!Platform::CopyFile(source.ToStdString(), target.ToStdString())) ThrowSystemError(failure.GetText());
}

void CreateOutputFolder(const String& path) {
    String folder(path);
    while (folder.GetLength() > 1 && folder.RemoveTrailingSeparator(true)) {
    }
    struct stat info;
    if (stat(folder.GetText(), &info) == 0) return;
    const bool made = Platform::CreateDirectory(folder.ToStdString());
    if (stat(folder.GetText(), &info) != 0)
        ThrowTextExceptionFormat(
            "Can't create output folder '%s'! Maybe your harddisk is full, or you don't have sufficient rights or the "
            "folder is in use or readonly.",
            path.GetText());
    if (made && CGalleryRunFiles::Current() != nullptr) CGalleryRunFiles::Current()->AddMadeFolder(folder.ToStdString());
}

void CheckFileName(const String& path) {
    struct stat info;
    if (lstat(path.GetText(), &info) != 0 && errno == ENAMETOOLONG)
        ThrowSystemErrorFormat("Error saving to file '%s'", path.GetText());
}

CEndingSignalsHeld::CEndingSignalsHeld() {
    const sigset_t ending = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &ending, &previous_);
}

void CEndingSignalsHeld::Release() {
    if (!held_) return;
    held_ = false;
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

CGalleryRunFiles::CGalleryRunFiles(const CKeptFiles& kept) : kept_(kept) {
    g_current = this;
    g_savedActions.clear();
    for (int signal : kEndingSignals) {
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
        struct sigaction cleanup {};
        cleanup.sa_handler = RemovePendingFilesAndEnd;
        cleanup.sa_mask = EndingSignals();
        if (sigaction(signal, &cleanup, nullptr) == 0) g_savedActions.push_back({signal, old});
    }
}

CGalleryRunFiles::~CGalleryRunFiles() {
    // A signal that comes now waits until the temporary files are gone, and then
    // finds the action it had before the run.
    CEndingSignalsHeld holding;
    entries_.clear();  // removes the temporary files not committed
    retired_.clear();
    if (!committed_) {
        for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder) rmdir(folder->c_str());
    }
    for (const CSavedAction& saved : g_savedActions) sigaction(saved.signal, &saved.action, nullptr);
    g_savedActions.clear();
    CPendingTemporaries* block = g_pending.exchange(nullptr);
    lastBlock_ = nullptr;
    while (block != nullptr) {
        CPendingTemporaries* next = block->next.load();
        delete block;
        block = next;
    }
    g_current = nullptr;
}

CGalleryRunFiles* CGalleryRunFiles::Current() { return g_current; }

std::atomic<const char*>* CGalleryRunFiles::NewSlot() {
    // Slots are not used twice: a run writes each file about once.
    const size_t perBlock = CPendingTemporaries::kSlots;
    if (lastBlock_ == nullptr || slotsUsed_ % perBlock == 0) {
        auto* block = new CPendingTemporaries;
        if (lastBlock_ == nullptr)
            g_pending.store(block);
        else
            lastBlock_->next.store(block);
        lastBlock_ = block;
    }
    return &lastBlock_->paths[slotsUsed_++ % perBlock];
}

void CGalleryRunFiles::Retire(std::atomic<const char*>* slot, std::unique_ptr<Platform::FileReplacement> replacement) {
    // Removed before it is no longer noted, so no signal between the two leaves it.
    unlink(replacement->GetWritePath().c_str());
    slot->store(nullptr);
    retired_.push_back(std::move(replacement));
}

void CGalleryRunFiles::Refuse(const std::string& text) {
    failed_ = true;
    refused_ = true;
    ThrowTextException(text.c_str());
}

void CGalleryRunFiles::SweepFolder(const std::string& folder) {
    if (!sweptFolders_.insert(folder).second) return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const int owner = Platform::TemporaryFileOwner(name);
        if (owner <= 0 || owner == getpid()) continue;
        std::error_code kind;
        if (!entry.is_regular_file(kind) || entry.is_symlink(kind)) continue;
        // The process that made it is gone: nothing will take it any more.
        if (kill(owner, 0) != 0 && errno == ESRCH) unlink(entry.path().c_str());
    }
}

void CGalleryRunFiles::Write(const String& target, const String& failure, const CFill& fill) {
    const std::string path = target.ToStdString();
    const CKeptFiles::CFound kept = kept_.Find(path);
    if (kept.what != nullptr) {
        const std::string other = kept.file == path ? std::string() : " ('" + kept.file + "')";
        Refuse("The run would write '" + path + "' over " + kept.what + other + "! Choose another output folder.");
    }
    const std::filesystem::path entryPath = EntryPath(path);
    struct stat info;
    if (lstat(entryPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
        Refuse("The run cannot write '" + path + "': " + KindOf(info.st_mode) +
               " stands in its place! Remove it or choose another output folder.");
    SweepFolder(entryPath.parent_path().string());

    // The temporary file is noted for the signal handler as it is made.
    auto replacement = std::make_unique<Platform::FileReplacement>();
    std::atomic<const char*>* slot = nullptr;
    {
        CEndingSignalsHeld noting;
        if (!replacement->BeginReplacingEntry(path)) {
            failed_ = true;
            ThrowSystemError(failure.GetText());
        }
        slot = NewSlot();
        slot->store(replacement->GetWritePath().c_str());
    }
    const int fd = open(replacement->GetWritePath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int result = fd >= 0 ? fill(fd) : -1;
    int error = errno;
    if (fd >= 0 && close(fd) != 0 && result == 0) {
        result = -1;
        error = errno;
    }
    if (result != 0) {
        Retire(slot, std::move(replacement));
        if (result == -1) failed_ = true;
        Platform::SetLastSystemError(result == -1 ? error : result);
        ThrowSystemError(failure.GetText());
    }
    const auto known = byTarget_.find(entryPath.string());
    if (known != byTarget_.end()) {
        // Written again (the support files, by every gallery): the new file replaces
        // the one written before, in its turn.
        CEntry& entry = *entries_[known->second];
        Retire(entry.slot, std::move(entry.replacement));
        entry.replacement = std::move(replacement);
        entry.slot = slot;
        return;
    }
    auto entry = std::make_unique<CEntry>();
    entry->target = path;
    entry->key = entryPath.string();
    entry->replacement = std::move(replacement);
    entry->slot = slot;
    byTarget_.emplace(entry->key, entries_.size());
    entries_.push_back(std::move(entry));
}

void CGalleryRunFiles::DropSince(size_t mark) {
    while (entries_.size() > mark) {
        Retire(entries_.back()->slot, std::move(entries_.back()->replacement));
        byTarget_.erase(entries_.back()->key);
        entries_.pop_back();
    }
}

void CGalleryRunFiles::Commit() {
    // A signal that comes while the files take their places waits until every one
    // has, so the gallery is never part earlier and part new.
    CEndingSignalsHeld renaming;
    committed_ = true;
    for (const std::unique_ptr<CEntry>& entry : entries_) {
        if (!entry->replacement->Commit()) {
            failed_ = true;
            ThrowSystemErrorFormat("Can't put '%s' in its place!", entry->target.c_str());
        }
        entry->slot->store(nullptr);
    }
}

}  // namespace QOR
