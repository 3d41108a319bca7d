// What one mailbox exchange costs in CPU next to the raw sector round trip it
// rides on. Prints both, side by side in one run, and their ratio.
//
//   build/bin/transport_bench [iterations]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "transport/commands.h"
#include "transport/transport.h"

using namespace volkit;
using Clock = std::chrono::steady_clock;

namespace {

// A device that answers in place: flipping byte 11 of the scrambled request
// turns 0xFF into status 0, since scrambling is an XOR.
class EchoDevice final : public Drive {
public:
    // Returns the stored sector whatever the offset, so every exchange uses one sector; n must not
    // exceed 512.
    bool read(std::uint64_t, void* buf, std::size_t n) override {
        std::memcpy(buf, sector_, n);
        return true;
    }
    // Keeps the request and flips byte 11, so the next read returns the request itself as the
    // answer.
    bool write(std::uint64_t, const void* buf, std::size_t n) override {
        std::memcpy(sector_, buf, n);
        sector_[11] ^= 0xFF;
        return true;
    }

private:
    std::uint8_t sector_[512] = {};
};

// Runs the given number of getRaidPortInfo exchanges, each on a fresh Conversation at sector 40 of
// one EchoDevice. It exits the process if any exchange fails and returns the mean nanoseconds per
// exchange.
double exchangeNs(long iterations) {
    EchoDevice dev;
    std::uint8_t out[kRaidPortRecordSize];
    long ok = 0;
    const auto t0 = Clock::now();
    for (long i = 0; i < iterations; ++i)
        ok += getRaidPortInfo(volkit::Conversation(dev, 40), 2, out);
    const auto t1 = Clock::now();
    if (ok != iterations) {
        std::fprintf(stderr, "exchange failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / iterations;
}

// Collects all the command's output and trims trailing newlines and spaces; it returns an empty
// string if popen fails.
std::string sh(const std::string& cmd) {
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, f)) out += buf;
        pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Creates an 8 MiB temporary file (8 << 20 bytes) and tries to attach it as a direct-I/O loop
// device, falling back to the file itself. It times pwrite and pread pairs at byte 20480 (40 *
// 512) and returns -1 on any failure; where names the target.
double rawRoundTripNs(long iterations, std::string& where) {
    char tmpl[] = "/var/tmp/volkit-bench-XXXXXX";
    const int tfd = mkstemp(tmpl);
    if (tfd < 0 || ftruncate(tfd, 8 << 20) != 0) return -1;
    ::close(tfd);
    const std::string image = tmpl;
    std::string loop = sh("losetup --find --show --direct-io=on " + image + " 2>/dev/null");
    const bool haveLoop = loop.rfind("/dev/loop", 0) == 0;
    where = haveLoop ? loop : image + " (no loop device)";
    const std::string path = haveLoop ? loop : image;

    double ns = -1;
    const int fd = ::open(path.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
    void* buf = nullptr;
    // O_DIRECT needs an aligned buffer, so the buffer is aligned to 4096 bytes.
    if (fd >= 0 && posix_memalign(&buf, 4096, 512) == 0) {
        std::memset(buf, 0x5A, 512);
        const auto t0 = Clock::now();
        bool ok = true;
        // The loop stops at the first short transfer, which leaves ns at -1.
        for (long i = 0; i < iterations && ok; ++i)
            ok = pwrite(fd, buf, 512, 40 * 512) == 512 && pread(fd, buf, 512, 40 * 512) == 512;
        const auto t1 = Clock::now();
        if (ok) ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / iterations;
    } else {
        where += ": O_DIRECT open failed";
    }
    std::free(buf);
    if (fd >= 0) ::close(fd);
    // The loop device is detached before the image file is unlinked.
    if (haveLoop) sh("losetup -d " + loop);
    ::unlink(image.c_str());
    return ns;
}

}  // namespace

int main(int argc, char** argv) {
    const long iterations = argc > 1 ? std::atol(argv[1]) : 20000;
    // The warm-up result is discarded; with the default 20000 iterations it runs 2000 exchanges.
    exchangeNs(iterations / 10);  // warm up
    const double codec = exchangeNs(iterations);
    std::string where;
    // A quarter of the iterations, at least 1, are used: 20000 gives 5000 round trips, each one
    // write and one read.
    const double raw = rawRoundTripNs(iterations / 4 > 0 ? iterations / 4 : 1, where);
    std::printf("exchange CPU (build, scramble, write, read, descramble, check): %.0f ns\n", codec);
    if (raw <= 0) {
        std::printf("raw O_DIRECT round trip: unavailable (%s)\n", where.c_str());
        return 1;
    }
    std::printf("raw O_DIRECT 512-byte pwrite + pread on %s: %.0f ns\n", where.c_str(), raw);
    std::printf("ratio exchange/raw: %.4f (%.2f %%; target below 1 %%)\n", codec / raw,
                100.0 * codec / raw);
    return 0;
}
