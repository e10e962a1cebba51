/*
 * Passes SQLite's file calls on to the platform's default VFS while keeping, for the main database
 * and WAL in the watched directory, an in-memory copy of the content and a list of the changes
 * since the last sync. SQLite enters through the static functions of SimulatedDiskAccess, which
 * hand writes, truncations and syncs to SimulatedDisk and forward the rest. On a logged file those
 * three call before_op first, and from that hook cut_image can build what a reboot would find. The
 * directory must be watched before the database is opened, since a file gets its log only at open.
 */
#include "simulated_disk.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hourloom::reliability {

// SQLite allocates this block and knows it only as an sqlite3_file, so base must stay the first
// member for the cast in file_of to hold.
struct SimulatedDisk::File {
  sqlite3_file base;
  SimulatedDisk* disk;
  FileLog* log;  // null for files a power cut does not concern (temporary files, the shared-memory index)
  sqlite3_file* real;
};

namespace {

using File = SimulatedDisk::File;

File& file_of(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
sqlite3_file* real_of(sqlite3_file* file) { return file_of(file).real; }

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A write past the end fills the gap with zeros: 4 bytes at offset 12 of a 10-byte content make it
// 16 bytes long, with bytes 10 and 11 zero. Empty input changes nothing, not even the length.
void put(std::string& content, std::int64_t offset, std::string_view bytes) {
  if (bytes.empty()) return;
  const auto end = static_cast<std::size_t>(offset) + bytes.size();
  if (content.size() < end) content.resize(end, '\0');
  std::copy(bytes.begin(), bytes.end(), content.begin() + offset);
}

// Writes the sectors of `bytes` that survive; a sector is kept or lost whole.
void put_torn(std::string& content, std::int64_t offset, std::string_view bytes, std::mt19937_64& rng) {
  std::int64_t at = offset;
  const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
  while (at < end) {
    // The first and last pieces may be partial, because sectors are counted from the start of the
    // file. With 512-byte sectors, 600 bytes at offset 1000 would split at 1024 and 1536 into 24,
    // 512 and 64 bytes.
    const std::int64_t sector_end = std::min(end, (at / kSectorBytes + 1) * kSectorBytes);
    if (rng() % 2 == 0) put(content, at, bytes.substr(static_cast<std::size_t>(at - offset), static_cast<std::size_t>(sector_end - at)));
    at = sector_end;
  }
}

}  // namespace

// The VFS and file methods, which reach the disk's private parts.
struct SimulatedDiskAccess {
  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* out, int flags, int* out_flags) {
    auto* disk = static_cast<SimulatedDisk*>(vfs->pAppData);
    File& file = file_of(out);
    // Stays null until the open has succeeded, because SQLite may call xClose on a failed open
    // whose pMethods is set.
    file.base.pMethods = nullptr;
    file.disk = disk;
    file.log = nullptr;
    // The default VFS's own file object lives directly behind this one, in the room the
    // constructor adds to szOsFile.
    file.real = reinterpret_cast<sqlite3_file*>(&file + 1);
    file.real->pMethods = nullptr;
    const int rc = disk->root_->xOpen(disk->root_, name, file.real, flags, out_flags);
    if (rc != SQLITE_OK) {
      // SQLite will not close this file after a failure, so a real file left half open has to be
      // closed here.
      if (file.real->pMethods != nullptr) file.real->pMethods->xClose(file.real);
      return rc;
    }
    // Databases in other directories get no log even through this VFS, so opening a cut image
    // elsewhere neither calls the hooks nor changes the logs.
    if (name != nullptr && (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0 && !disk->watched_dir_.empty() &&
        std::filesystem::path(name).parent_path() == std::filesystem::path(disk->watched_dir_)) {
      const std::string base = std::filesystem::path(name).filename().string();
      auto& log = disk->files_[base];
      log.name = base;
      log.path = name;
      // The directory may already hold a database, so the copy starts from the bytes on disk.
      log.content = read_whole_file(name);
      file.log = &log;
    }
    file.base.pMethods = &kMethods;
    return SQLITE_OK;
  }

  // The log stays in files_ with its unsynced changes, since closing a file does not make them
  // durable.
  static int close(sqlite3_file* f) {
    sqlite3_file* real = real_of(f);
    return real->pMethods->xClose(real);
  }
  static int read(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
    return real_of(f)->pMethods->xRead(real_of(f), data, amount, offset);
  }
  static int write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    return file_of(f).disk->write(file_of(f), data, amount, offset);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) { return file_of(f).disk->truncate(file_of(f), size); }
  static int sync(sqlite3_file* f, int flags) { return file_of(f).disk->sync(file_of(f), flags); }
  static int file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
  static int lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
  static int unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
  static int check_reserved_lock(sqlite3_file* f, int* out) {
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
  }
  static int file_control(sqlite3_file* f, int op, void* arg) {
    return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
  }
  static int sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
  static int device_characteristics(sqlite3_file* f) {
    return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
  }
  static int shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
  }
  static int shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
  }
  static void shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
  static int shm_unmap(sqlite3_file* f, int delete_flag) {
    return real_of(f)->pMethods->xShmUnmap(real_of(f), delete_flag);
  }
  static int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return real_of(f)->pMethods->xFetch(real_of(f), offset, amount, out);
  }
  static int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return real_of(f)->pMethods->xUnfetch(real_of(f), offset, page);
  }

  // Version 3 announces the shared-memory calls, which WAL mode needs, and the fetch calls; both
  // are forwarded unchecked, so the default VFS's files must offer them too.
  static constexpr sqlite3_io_methods kMethods = {
      3,         close,         read,           write,        truncate,    sync,    file_size,
      lock,      unlock,        check_reserved_lock, file_control, sector_size, device_characteristics,
      shm_map,   shm_lock,      shm_barrier,    shm_unmap,    fetch,       unfetch,
  };
};

SimulatedDisk::SimulatedDisk() {
  root_ = sqlite3_vfs_find(nullptr);
  if (root_ == nullptr || root_->iVersion < 1) throw std::runtime_error("no default SQLite VFS");
  // The platform's own functions for everything but opening: none of them
  // depends on which VFS object it is called through.
  vfs_ = *root_;
  vfs_.pNext = nullptr;
  vfs_.zName = kSimulatedDiskVfs;
  vfs_.szOsFile = static_cast<int>(sizeof(File)) + root_->szOsFile;
  vfs_.pAppData = this;
  vfs_.xOpen = SimulatedDiskAccess::open;
  // Zero keeps the platform's VFS the default, so only connections that name this one use it.
  // SQLite keeps the address of vfs_, and pAppData points at this object, so it must outlive those
  // connections.
  if (sqlite3_vfs_register(&vfs_, 0) != SQLITE_OK) throw std::runtime_error("cannot register the simulated disk");
}

SimulatedDisk::~SimulatedDisk() { sqlite3_vfs_unregister(&vfs_); }

int SimulatedDisk::write(File& file, const void* data, int amount, sqlite3_int64 offset) {
  // Counts writes to unlogged files as well, from 0: with full_from_ at 5, writes 0 to 4 pass and
  // later ones are refused before any hook or log sees them.
  const std::int64_t number = writes_++;
  if (full_from_ && number >= *full_from_) {
    ++refused_;
    return SQLITE_FULL;
  }
  sqlite3_file* real = file.real;
  if (file.log == nullptr) return real->pMethods->xWrite(real, data, amount, offset);

  // Runs before the file or its log changes, so a cut taken here sees the write as pending only.
  // The data pointer is the caller's buffer, not a copy.
  if (before_op) before_op({OpKind::write, file.log->name, offset, data, amount});
  const std::string& content = file.log->content;
  Op op{OpKind::write, offset, {}, std::string(static_cast<const char*>(data), static_cast<std::size_t>(amount)),
        static_cast<sqlite3_int64>(content.size())};
  // Only bytes that existed can be overwritten, and substr stops at the end: 20 bytes written at
  // 90 of a 100-byte file save 10 old bytes, and size_before tells the undo to drop the rest.
  if (offset < op.size_before)
    op.before = content.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(amount));
  const int rc = real->pMethods->xWrite(real, data, amount, offset);
  // A failed write is not logged, which keeps the copy in step with the writes that succeeded.
  if (rc != SQLITE_OK) return rc;
  put(file.log->content, offset, op.after);
  file.log->unsynced.push_back(std::move(op));
  return rc;
}

int SimulatedDisk::truncate(File& file, sqlite3_int64 size) {
  sqlite3_file* real = file.real;
  if (file.log == nullptr) return real->pMethods->xTruncate(real, size);

  if (before_op) before_op({OpKind::truncate, file.log->name, size, nullptr, 0});
  const std::string& content = file.log->content;
  // For a truncation, offset holds the new size and before the tail that is cut off.
  Op op{OpKind::truncate, size, {}, {}, static_cast<sqlite3_int64>(content.size())};
  if (size < op.size_before) op.before = content.substr(static_cast<std::size_t>(size));
  const int rc = real->pMethods->xTruncate(real, size);
  if (rc != SQLITE_OK) return rc;
  file.log->content.resize(static_cast<std::size_t>(size), '\0');
  file.log->unsynced.push_back(std::move(op));
  return rc;
}

int SimulatedDisk::sync(File& file, int) {
  if (file.log == nullptr) return SQLITE_OK;
  if (before_op) before_op({OpKind::sync, file.log->name, 0, nullptr, 0});
  // Clearing the list is all that makes changes durable here; the real file is not synced. The
  // hook before it still sees the full list, so a cut at that point can lose them.
  file.log->unsynced.clear();
  if (on_synced) on_synced(file.log->name);
  return SQLITE_OK;
}

SimulatedDisk::Image SimulatedDisk::cut_image(const PendingOp& pending, CutModel model, std::mt19937_64& rng) const {
  Image image;
  for (const auto& [name, log] : files_) {
    std::string content = log.content;

    // Back to what the last sync made durable...
    for (auto op = log.unsynced.rbegin(); op != log.unsynced.rend(); ++op) {
      if (op->kind == OpKind::write) {
        put(content, op->offset, op->before);
        content.resize(static_cast<std::size_t>(op->size_before));
      } else {
        // The length comes back before the tail, the reverse of a write, whose old bytes go in
        // before any growth is cut off.
        content.resize(static_cast<std::size_t>(op->size_before));
        put(content, op->offset, op->before);
      }
    }
    // ...then forward again with what the model lets reach the platter.
    for (const auto& op : log.unsynced) {
      // Scatter draws once per change, so a later one can survive an earlier one that is lost; a
      // gap this leaves reads as zeros.
      const bool kept = model == CutModel::tear_pending || (model == CutModel::scatter && rng() % 2 == 0);
      if (!kept) continue;
      if (op.kind == OpKind::write) {
        put(content, op.offset, op.after);
      } else {
        content.resize(static_cast<std::size_t>(op.offset));
      }
    }
    // The interrupted write touches only its own file, on top of the changes kept above. A pending
    // truncation or sync adds nothing.
    if (model != CutModel::drop_unsynced && pending.kind == OpKind::write && pending.file == name) {
      put_torn(content, pending.offset,
               std::string_view(static_cast<const char*>(pending.data), static_cast<std::size_t>(pending.size)), rng);
    }
    image.emplace(name, std::move(content));
  }
  return image;
}

}  // namespace hourloom::reliability
