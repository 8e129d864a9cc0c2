// The songs' renderings kept on disk (render_cache.h).
#include "platform/audio/render_cache.h"

#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio/synth_internal.h"
#include "system/file_io.h"

namespace {

// ---------------------------------------------------------------------------
// SHA-256 (FIPS 180-4), for the key: small inputs only (the key's fields and
// the MIDI file).

class Sha256 {
public:
    void Add(const void* data, size_t size)
    {
        if (size == 0)
            return;
        const auto* bytes = static_cast<const uint8_t*>(data);
        length_ += size;
        while (size > 0) {
            size_t take = std::min(size, sizeof(buffer_) - used_);
            std::memcpy(buffer_ + used_, bytes, take);
            used_ += take;
            bytes += take;
            size -= take;
            if (used_ == sizeof(buffer_)) {
                Block(buffer_);
                used_ = 0;
            }
        }
    }
    void AddNumber(uint64_t value) { Add(&value, sizeof(value)); }
    void AddText(const std::string& text)
    {
        AddNumber(text.size());
        Add(text.data(), text.size());
    }
    RenderKey Finish()
    {
        uint64_t bits = length_ * 8;
        uint8_t pad = 0x80;
        Add(&pad, 1);
        pad = 0;
        while (used_ != 56)
            Add(&pad, 1);
        uint8_t big[8];
        for (int i = 0; i < 8; ++i)
            big[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        Add(big, 8);
        RenderKey digest{};
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j)
                digest[static_cast<size_t>(i * 4 + j)] = static_cast<uint8_t>(h_[i] >> (24 - 8 * j));
        return digest;
    }

private:
    static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    void Block(const uint8_t* p)
    {
        static constexpr uint32_t K[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<uint32_t>(p[i * 4]) << 24 | static_cast<uint32_t>(p[i * 4 + 1]) << 16 |
                   static_cast<uint32_t>(p[i * 4 + 2]) << 8 | p[i * 4 + 3];
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
            uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
        h_[5] += f;
        h_[6] += g;
        h_[7] += h;
    }

    uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t buffer_[64] = {};
    size_t used_ = 0;
    uint64_t length_ = 0;
};

// ---------------------------------------------------------------------------
// XXH64, for the payload and the header: several gigabytes a second, so that
// checking a song's 5 MB as it is read costs about a millisecond; a 64-bit
// check catches a damaged or half-written file (the sizes are checked apart).

constexpr uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull,
                   P4 = 0x85EBCA77C2B2AE63ull, P5 = 0x27D4EB2F165667C5ull;

uint64_t Rotl(uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }
uint64_t Read64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
uint64_t Round(uint64_t acc, uint64_t input) { return Rotl(acc + input * P2, 31) * P1; }
uint64_t Merge(uint64_t acc, uint64_t value) { return (acc ^ Round(0, value)) * P1 + P4; }

class Xxh64 {
public:
    void Add(const void* data, size_t size)
    {
        if (size == 0)
            return;
        const auto* p = static_cast<const uint8_t*>(data);
        length_ += size;
        if (used_ > 0) {
            size_t take = std::min(size, 32 - used_);
            std::memcpy(buffer_ + used_, p, take);
            used_ += take;
            p += take;
            size -= take;
            if (used_ < 32)
                return;
            Stripe(buffer_);
            used_ = 0;
        }
        for (; size >= 32; p += 32, size -= 32)
            Stripe(p);
        std::memcpy(buffer_, p, size);
        used_ = size;
    }
    uint64_t Finish() const
    {
        uint64_t h = length_ >= 32 ? Merge(Merge(Merge(Merge(Rotl(v_[0], 1) + Rotl(v_[1], 7) + Rotl(v_[2], 12) +
                                                                  Rotl(v_[3], 18),
                                                              v_[0]),
                                                        v_[1]),
                                                  v_[2]),
                                            v_[3])
                                 : P5;
        h += length_;
        const uint8_t* p = buffer_;
        size_t left = used_;
        for (; left >= 8; p += 8, left -= 8)
            h = Rotl(h ^ Round(0, Read64(p)), 27) * P1 + P4;
        if (left >= 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            h = Rotl(h ^ (static_cast<uint64_t>(v) * P1), 23) * P2 + P3;
            p += 4;
            left -= 4;
        }
        for (; left > 0; ++p, --left)
            h = Rotl(h ^ (*p * P5), 11) * P1;
        h ^= h >> 33;
        h *= P2;
        h ^= h >> 29;
        h *= P3;
        h ^= h >> 32;
        return h;
    }

private:
    void Stripe(const uint8_t* p)
    {
        for (int i = 0; i < 4; ++i)
            v_[i] = Round(v_[i], Read64(p + i * 8));
    }
    uint64_t v_[4] = {P1 + P2, P2, 0, 0 - P1};
    uint8_t buffer_[32] = {};
    size_t used_ = 0;
    uint64_t length_ = 0;
};

// ---------------------------------------------------------------------------
// The file

constexpr char MAGIC[8] = {'V', 'L', 'T', 'K', 'P', 'C', 'M', '\n'};
constexpr uint32_t FILE_FORMAT = 1;

struct Header {
    char magic[8];
    uint32_t format;
    uint32_t rendering;
    uint32_t rate;
    uint32_t frameBytes;  // 4: stereo 16-bit in the machine's byte order (the key says which)
    uint8_t key[32];
    int64_t passFrames;
    int64_t tailFrames;
    uint64_t payloadBytes;
    uint64_t payloadChecksum;
    uint64_t headerChecksum;  // of every field above
};
static_assert(sizeof(Header) == 96, "the header is packed as written");

uint64_t HeaderChecksum(const Header& header)
{
    Xxh64 hash;
    hash.Add(&header, offsetof(Header, headerChecksum));
    return hash.Finish();
}

std::atomic<bool> g_saidNotKept{false};

void SayNotKept(const char* why)
{
    if (!g_saidNotKept.exchange(true))
        std::fprintf(stderr, "audio: the music's renderings are not kept on disk (%s); they are made at each start\n",
                     why);
}

bool ReadAt(int fd, void* into, size_t size, off_t at)
{
    auto* p = static_cast<uint8_t*>(into);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Opens the entry without following a link or waiting on a FIFO, and checks
// its header; -1 when it is no usable entry.
int OpenEntry(int folder, const RenderKey& key, int32_t rate, int64_t budgetBytes, Header& header)
{
    if (folder < 0)
        return -1;
    int fd = openat(folder, RenderingFileName(key).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info = {};
    int64_t maxPass = MAX_PASS_SECONDS * rate;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              info.st_size >= static_cast<off_t>(sizeof(Header)) && ReadAt(fd, &header, sizeof(header), 0) &&
              std::memcmp(header.magic, MAGIC, sizeof(MAGIC)) == 0 && header.format == FILE_FORMAT &&
              header.rendering == RENDERING_VERSION && header.rate == static_cast<uint32_t>(rate) &&
              header.frameBytes == 4 && std::memcmp(header.key, key.data(), key.size()) == 0 &&
              header.headerChecksum == HeaderChecksum(header) && header.passFrames > BLOCK_FRAMES &&
              header.passFrames <= maxPass && header.tailFrames >= 0 && header.tailFrames <= header.passFrames &&
              header.tailFrames <= MAX_TAIL_SECONDS * rate &&
              header.payloadBytes == static_cast<uint64_t>(header.passFrames + header.tailFrames) * 4 &&
              static_cast<int64_t>(header.payloadBytes) <= budgetBytes &&
              static_cast<uint64_t>(info.st_size) == sizeof(Header) + header.payloadBytes;
    if (ok)
        return fd;
    close(fd);
    return -1;
}

std::string Hex(const uint8_t* bytes, size_t size)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    return text;
}

}  // namespace

// The fonts are known by their identity on disk rather than by a hash of their
// bytes: a General MIDI font is 6 to 150 MB, and hashing it would read it all
// at every start, which is the cost the cache is there to save. Replacing or
// rewriting a font (a package upgrade, a changed alternative) changes its
// inode, size, modification or change time, and the path it resolves to.
std::string RenderKeyPrefix(int32_t rate, const std::vector<std::string>& fonts)
{
    Sha256 hash;
    hash.AddText("VOLTARINK rendering");
    hash.AddNumber(RENDERING_VERSION);
    hash.AddText(fluid_version_str());
    int major = 0, minor = 0, micro = 0;
    fluid_version(&major, &minor, &micro);
    hash.AddNumber(static_cast<uint64_t>(major) << 32 | static_cast<uint64_t>(minor) << 16 | static_cast<uint64_t>(micro));
    // StartFluid's settings and the rendering's own constants.
    hash.AddNumber(static_cast<uint64_t>(rate));
    float gain = MIDI_GAIN;
    hash.Add(&gain, sizeof(gain));
    hash.AddNumber(BLOCK_FRAMES);
    // The output: interleaved stereo, signed 16-bit, in this machine's byte order.
    uint16_t order = 0x0102;
    hash.AddText("s16 stereo interleaved");
    hash.Add(&order, sizeof(order));
    hash.AddNumber(fonts.size());
    for (const std::string& font : fonts) {
        hash.AddText(font);
        char* real = realpath(font.c_str(), nullptr);
        hash.AddText(real ? real : "");
        std::free(real);
        struct stat info = {};
        if (stat(font.c_str(), &info) != 0)
            hash.AddText("missing");
        for (uint64_t field : {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                               static_cast<uint64_t>(info.st_size), static_cast<uint64_t>(info.st_mtim.tv_sec),
                               static_cast<uint64_t>(info.st_mtim.tv_nsec), static_cast<uint64_t>(info.st_ctim.tv_sec),
                               static_cast<uint64_t>(info.st_ctim.tv_nsec)})
            hash.AddNumber(field);
    }
    RenderKey digest = hash.Finish();
    return std::string(digest.begin(), digest.end());
}

RenderKey MakeRenderKey(const std::string& prefix, const std::vector<uint8_t>& midi)
{
    Sha256 hash;
    hash.AddText(prefix);
    hash.AddNumber(midi.size());
    hash.Add(midi.data(), midi.size());
    return hash.Finish();
}

std::string RenderingFileName(const RenderKey& key)
{
    return Hex(key.data(), 16) + ".pcm";
}

int OpenRenderCache()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/')
        base = xdg;
    else if (home && home[0] == '/')
        base = std::string(home) + "/.cache";
    else
        return -1;
    // The base folder is the user's own and may be a link; ours may not.
    mkdir(base.c_str(), 0700);
    int parent = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        SayNotKept("no cache folder");
        return -1;
    }
    mkdirat(parent, "voltarink", 0700);
    int folder = openat(parent, "voltarink", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(parent);
    struct stat info = {};
    if (folder >= 0 && fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
        (info.st_mode & 022) == 0)
        return folder;
    if (folder >= 0)
        close(folder);
    SayNotKept("the cache folder is not a folder of our own");
    return -1;
}

void CloseRenderCache(int folder)
{
    if (folder >= 0)
        close(folder);
}

CacheEntry FindRendering(int folder, const RenderKey& key, int32_t rate, int64_t budgetBytes)
{
    CacheEntry entry;
    Header header;
    int fd = OpenEntry(folder, key, rate, budgetBytes, header);
    if (fd < 0)
        return entry;
    close(fd);
    entry.valid = true;
    entry.passFrames = header.passFrames;
    entry.tailFrames = header.tailFrames;
    entry.checksum = header.payloadChecksum;
    return entry;
}

// The payload is read into memory, checked as it comes, for the one song that
// plays; mapping the file instead would leave the audio thread to a SIGBUS
// should the file be cut short while it plays.
bool LoadRendering(int folder, const RenderKey& key, const CacheEntry& entry, int32_t rate, PlatSynthPcm& pcm)
{
    Header header;
    int fd = OpenEntry(folder, key, rate, entry.Bytes(), header);
    if (fd < 0)
        return false;
    bool ok = header.passFrames == entry.passFrames && header.tailFrames == entry.tailFrames &&
              header.payloadChecksum == entry.checksum;
    if (ok) {
        pcm.passFrames = header.passFrames;
        pcm.firstPass.assign(static_cast<size_t>(header.passFrames) * 2, 0);
        pcm.tail.assign(static_cast<size_t>(header.tailFrames) * 2, 0);
        size_t firstBytes = pcm.firstPass.size() * sizeof(int16_t);
        ok = ReadAt(fd, pcm.firstPass.data(), firstBytes, sizeof(Header)) &&
             ReadAt(fd, pcm.tail.data(), pcm.tail.size() * sizeof(int16_t), static_cast<off_t>(sizeof(Header) + firstBytes));
        Xxh64 hash;
        hash.Add(pcm.firstPass.data(), firstBytes);
        hash.Add(pcm.tail.data(), pcm.tail.size() * sizeof(int16_t));
        ok = ok && hash.Finish() == header.payloadChecksum;
    }
    close(fd);
    if (!ok)
        pcm = PlatSynthPcm{};
    return ok;
}

CacheEntry StoreRendering(int folder, const RenderKey& key, int32_t rate, const PlatSynthPcm& pcm)
{
    CacheEntry entry;
    if (folder < 0)
        return entry;
    Header header{};
    std::memcpy(header.magic, MAGIC, sizeof(MAGIC));
    header.format = FILE_FORMAT;
    header.rendering = RENDERING_VERSION;
    header.rate = static_cast<uint32_t>(rate);
    header.frameBytes = 4;
    std::memcpy(header.key, key.data(), key.size());
    header.passFrames = pcm.passFrames;
    header.tailFrames = static_cast<int64_t>(pcm.tail.size() / 2);
    header.payloadBytes = (pcm.firstPass.size() + pcm.tail.size()) * sizeof(int16_t);
    Xxh64 hash;
    hash.Add(pcm.firstPass.data(), pcm.firstPass.size() * sizeof(int16_t));
    hash.Add(pcm.tail.data(), pcm.tail.size() * sizeof(int16_t));
    header.payloadChecksum = hash.Finish();
    header.headerChecksum = HeaderChecksum(header);

    // A name of our own: two games writing the same entry each write their
    // own file, and each rename puts a whole one in place.
    static std::atomic<uint32_t> counter{0};
    char temporary[96];
    std::snprintf(temporary, sizeof(temporary), ".%s.%ld.%ld.%u.tmp", Hex(key.data(), 8).c_str(),
                  static_cast<long>(getpid()), static_cast<long>(syscall(SYS_gettid)), counter.fetch_add(1));
    int fd = openat(folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SayNotKept(std::strerror(errno));
        return entry;
    }
    bool ok = WriteAll(fd, &header, sizeof(header)) &&
              WriteAll(fd, pcm.firstPass.data(), pcm.firstPass.size() * sizeof(int16_t)) &&
              WriteAll(fd, pcm.tail.data(), pcm.tail.size() * sizeof(int16_t));
    int saved = errno;
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = renameat(folder, temporary, folder, RenderingFileName(key).c_str()) == 0;
    else
        errno = saved;
    if (!ok) {
        SayNotKept(std::strerror(errno));
        unlinkat(folder, temporary, 0);
        return entry;
    }
    entry.valid = true;
    entry.passFrames = header.passFrames;
    entry.tailFrames = header.tailFrames;
    entry.checksum = header.payloadChecksum;
    return entry;
}
