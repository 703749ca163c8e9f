#pragma once
// The one road every file of a gallery is written by (pictures, photo lists, the
// page, its script and style sheets, the copied support files): under a temporary
// name beside its place first, and in its place only once it is whole, so a write
// that fails (a full disk, a file-size limit) leaves the earlier file as it was and
// no part of the new one. While a run's CGalleryRunFiles exists, its files take
// their places together, only once every one of them is written.

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "generator/file_identity.h"
#include "platform/file_replacement.h"

namespace QOR {

struct CPendingTemporaries;

// Writes bytes as the file path; a failure raises "Error saving to file '%s'" and
// the system's reason.
void WriteGalleryFile(const String& path, const std::string& bytes);
// Writes the lines as a text file, each followed by CR LF, as WriteGalleryFile does.
void WriteGalleryTextFile(const String& path, const std::vector<String>& lines);
// Copies the regular file source as target; a failure raises "Can't copy file '%s'
// to '%s'!" and the system's reason.
void CopyGalleryFile(const String& source, const String& target);
// Creates one folder level when nothing exists at path; "Can't create output
// folder '%s'! ..." when it cannot be made.
void CreateOutputFolder(const String& path);
// Raises "Error saving to file '%s'" and the system's reason when the file system
// refuses path's name (longer than its folder takes).
void CheckFileName(const String& path);

// While it exists, the calling thread holds back the signals on which a run removes
// its temporary files (CGalleryRunFiles) until Release or its end, and so does every
// thread started meanwhile, which keeps them held back for good: the thread that
// writes a run's files takes those signals alone, never between making a temporary
// file and noting it.
class CEndingSignalsHeld {
public:
    CEndingSignalsHeld();
    ~CEndingSignalsHeld() { Release(); }
    CEndingSignalsHeld(const CEndingSignalsHeld&) = delete;
    CEndingSignalsHeld& operator=(const CEndingSignalsHeld&) = delete;
    void Release();

private:
    sigset_t previous_;
    bool held_ = true;
};

// The files of one run, written by the functions above while it exists (one run at
// a time): each is written whole under a temporary name beside its place, and the
// files take their places only when Commit is called, in the order they were
// written. A target in whose place stands a symbolic link replaces the link, never
// the file it leads to; one that is a kept file (a picture the run reads, a file of
// the program's own, also through a hard link) or no regular file (a folder, a
// pipe, a device) is refused in words. Every failure to write (a full disk, a
// file-size limit, a refused target) is the run's: Failed() tells it from a
// picture's. Until Commit, or when it is never called, the files in place stay as
// they were: the temporary files are removed by the destructor, and on the signals
// that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, where
// their action is the default one) before it ends; the folders the run made are
// removed again when they are still empty. Temporary files that a run which could
// not remove them left behind (one killed outright) are removed by the next run that
// writes into their folder, once the process that made them is gone.
class CGalleryRunFiles {
public:
    explicit CGalleryRunFiles(const CKeptFiles& kept);
    ~CGalleryRunFiles();
    CGalleryRunFiles(const CGalleryRunFiles&) = delete;
    CGalleryRunFiles& operator=(const CGalleryRunFiles&) = delete;

    // The run whose files are written now; null when none is.
    static CGalleryRunFiles* Current();

    // Files are counted in the order they are first written: DropSince(Mark())
    // leaves out (removes) every file first written after the mark.
    size_t Mark() const { return entries_.size(); }
    void DropSince(size_t mark);
    // Every file written takes its place; the signals that end a run wait until all
    // have. A rename that fails raises "Can't put '%s' in its place! " and the
    // reason; the files before it have taken theirs.
    void Commit();
    // Whether a write of the run's own files failed or a target was refused.
    bool Failed() const { return failed_; }
    // Whether that failure is a target refused in words (not a write that failed).
    bool Refused() const { return refused_; }
    // Whether Commit was called: files may have taken their places.
    bool Committed() const { return committed_; }

    // Writes target through fill, which is given the descriptor of its temporary file
    // and returns 0 when it wrote everything, -1 when a write failed (errno set: the
    // run's failure), or the error of reading its own source (a picture's failure).
    // A failure raises failure and the reason.
    using CFill = std::function<int(int fd)>;
    void Write(const String& target, const String& failure, const CFill& fill);
    void AddMadeFolder(const std::string& folder) { madeFolders_.push_back(folder); }

private:
    struct CEntry;
    // Raises a failure of the run: failed_ set, then text.
    [[noreturn]] void Refuse(const std::string& text);
    // Removes the temporary files of processes that are gone from folder, once.
    void SweepFolder(const std::string& folder);
    // A slot of the list the signal handler reads, for one temporary file.
    std::atomic<const char*>* NewSlot();
    // Removes a temporary file no longer wanted and clears its slot. Its path stays
    // in memory until the run ends.
    void Retire(std::atomic<const char*>* slot, std::unique_ptr<Platform::FileReplacement> replacement);

    const CKeptFiles& kept_;
    std::vector<std::unique_ptr<CEntry>> entries_;
    std::vector<std::unique_ptr<Platform::FileReplacement>> retired_;
    std::map<std::string, size_t> byTarget_;  // the entry path of each target
    std::set<std::string> sweptFolders_;
    std::vector<std::string> madeFolders_;
    CPendingTemporaries* lastBlock_ = nullptr;
    size_t slotsUsed_ = 0;
    bool failed_ = false;
    bool refused_ = false;
    bool committed_ = false;
};

}  // namespace QOR
