#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace hourloom::reliability {

// The name the simulated disk is registered under; it is never the process's default.
inline constexpr const char* kSimulatedDiskVfs = "hourloom-simulated-disk";

// The smallest unit a disk writes whole: a write torn by a power cut keeps
// some of its sectors and loses the others.
inline constexpr std::int64_t kSectorBytes = 512;

// What reaches the platform's file system through SQLite, seen from the disk:
// every write, truncation and sync of the database file and its WAL, with
// what each one replaced, so that the disk can say what a power cut at any
// moment would leave. It can also run out of space from a chosen write on.
//
// A power cut does not stop the program here: cut_image() builds, off to the
// side, the files a reboot would find, and the run goes on, so one run yields
// many cut points. Only one SimulatedDisk exists at a time.
//
// A sync is recorded, not passed on: what is durable is what the record says,
// and the platform's fsync would only make the tests wait for a real disk.
class SimulatedDisk {
 public:
  enum class OpKind { write, truncate, sync };

  // The operation about to reach the disk, for the hook that decides on cuts.
  struct PendingOp {
    OpKind kind;
    std::string file;  // the file's name without its folder: hourloom.db or hourloom.db-wal
    std::int64_t offset = 0;
    const void* data = nullptr;
    std::int64_t size = 0;
  };

  // How the unsynced writes fare in a cut.
  enum class CutModel {
    drop_unsynced,  // all of them are lost, the pending write too
    tear_pending,   // all earlier ones reached the disk; the pending write keeps only some sectors
    scatter,        // each one reached the disk or not; the pending write keeps only some sectors
  };

  // file name -> its bytes as a reboot finds them
  using Image = std::map<std::string, std::string>;

  // The file object SQLite holds: ours, followed by the platform's.
  struct File;

  SimulatedDisk();
  ~SimulatedDisk();
  SimulatedDisk(const SimulatedDisk&) = delete;
  SimulatedDisk& operator=(const SimulatedDisk&) = delete;

  // Called before each write, truncation or sync of a database or WAL file;
  // after a sync, on_synced is called with the file's name.
  std::function<void(const PendingOp&)> before_op;
  std::function<void(const std::string&)> on_synced;

  // The files as they would be after a power cut just before `pending`.
  Image cut_image(const PendingOp& pending, CutModel model, std::mt19937_64& rng) const;

  // From the write numbered `write` on (0 is the next), every write answers
  // SQLITE_FULL, as the platform's VFS does when the disk is full.
  void fill_up_from(std::int64_t write) { full_from_ = writes_ + write; }
  void free_space() { full_from_.reset(); }
  std::int64_t writes() const { return writes_; }
  std::int64_t refused_writes() const { return refused_; }

  // Records the database and WAL files opened from now on in `dir`; files
  // elsewhere (a cut's image being checked) pass through unrecorded.
  void watch(std::string dir) { watched_dir_ = std::move(dir); }
  // Forgets the history of every file and watches none (for a new run on files now closed).
  void forget() {
    files_.clear();
    watched_dir_.clear();
  }

 private:
  struct Op {
    OpKind kind;
    std::int64_t offset;
    std::string before;  // the bytes it overwrote or cut off
    std::string after;   // the bytes it wrote
    sqlite3_int64 size_before;
  };
  struct FileLog {
    std::string name;
    std::string path;
    std::string content;  // the file as the platform holds it, kept here so a cut need not read it back
    std::vector<Op> unsynced;
  };
  friend struct SimulatedDiskAccess;

  int write(File& file, const void* data, int amount, sqlite3_int64 offset);
  int truncate(File& file, sqlite3_int64 size);
  int sync(File& file, int flags);

  sqlite3_vfs vfs_{};
  sqlite3_vfs* root_ = nullptr;
  std::string watched_dir_;
  std::map<std::string, FileLog> files_;  // by name, for the database and its WAL
  std::int64_t writes_ = 0;
  std::int64_t refused_ = 0;
  std::optional<std::int64_t> full_from_;
};

}  // namespace hourloom::reliability
