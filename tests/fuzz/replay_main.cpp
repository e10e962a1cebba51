// Runs inputs through a fuzz target's entry point without libFuzzer, so the
// committed corpus is an ordinary test in builds whose compiler has no fuzzer.
// Arguments are files or folders; a folder's files run in name order. A file
// whose name ends in ".history" holds a run of inputs, each an 8-byte length
// and its bytes (what the target keeps since its last restart), replayed in order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The count of inputs run, or nothing when the file cannot be read whole.
std::optional<std::size_t> replay(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
    return std::nullopt;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (file.extension() != ".history") {
    LLVMFuzzerTestOneInput(data, bytes.size());
    return 1;
  }
  std::size_t count = 0;
  for (std::size_t at = 0; at < bytes.size(); ++count) {
    std::uint64_t size = 0;
    if (bytes.size() - at < sizeof size) return std::nullopt;
    std::memcpy(&size, data + at, sizeof size);
    at += sizeof size;
    if (bytes.size() - at < size) {
      std::fprintf(stderr, "%s ends inside input %zu\n", file.string().c_str(), count + 1);
      return std::nullopt;
    }
    LLVMFuzzerTestOneInput(data + at, static_cast<std::size_t>(size));
    at += static_cast<std::size_t>(size);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      std::vector<std::filesystem::path> inside;
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) inside.push_back(entry.path());
      std::ranges::sort(inside);
      files.insert(files.end(), inside.begin(), inside.end());
    } else {
      files.push_back(path);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "no inputs found\n");
    return 1;
  }
  std::size_t inputs = 0;
  for (const auto& file : files) {
    const auto count = replay(file);
    if (!count) return 1;
    inputs += *count;
  }
  std::printf("replayed %zu inputs\n", inputs);
  return 0;
}
