// Times the placing of a received task's files in its save folder, as the
// interface does it when an offer is accepted: every file gets its path
// below the folder, and files that would share a path get "name (n).ext".
// The worst case is every file having one name. Target: 100,000 such files
// placed in under a second.
//
//   build-release/bench/bench_saveplaces [files]

#include "bridge/exptransferfilelist.h"
#include "core/util/fileurl.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

constexpr long kDefaultFiles = 100000;
constexpr double kTargetSeconds = 1.0;

}  // namespace

int main(int argc, char* argv[]) {
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : kDefaultFiles;
    if (count < 1) {
        std::fprintf(stderr, "usage: %s [files]\n", argv[0]);
        return 2;
    }
    const std::string tid = "3f2b8f6e-9c1d-4e6a-8b7f-0a1b2c3d4e5f";
    ExpTransferFileList files;
    files.p().reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        files.p().emplace_back(tid, "", "", "", "photo.jpg", "image/jpeg", 1000);
    }

    const auto started = std::chrono::steady_clock::now();
    files.setSaveRootUrl(fileurl::fromPath("/home/user/Downloads"));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;

    std::set<std::string> paths;
    for (const TransferFile& file : files.p()) {
        paths.insert(file.save_path);
    }
    std::printf(
        "%ld files of one name placed in %.3f s (target under %.1f s); %zu distinct paths\n", count,
        took.count(), kTargetSeconds, paths.size());
    return paths.size() == static_cast<size_t>(count) ? 0 : 1;
}
