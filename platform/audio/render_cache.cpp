// The songs' renderings kept on disk (render_cache.h).
#include "platform/audio/render_cache.h"

#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#define XXH_STATIC_LINKING_ONLY  // the state on the stack, not allocated per check
#include <sha2.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/audio/pcm_stream.h"
#include "platform/audio/synth_internal.h"
#include "system/file_io.h"

namespace {

// ---------------------------------------------------------------------------
// The hashes: SHA-256 (libmd) names the key, from small inputs only (the key's
// fields and the MIDI file); XXH64 (libxxhash) checks a song's 5 MB as it is
// read in about a millisecond, and catches a damaged or half-written file (the
// sizes are checked apart).

class Sha256 {
public:
    Sha256() { SHA256Init(&context_); }
    void Add(const void* data, size_t size) { SHA256Update(&context_, static_cast<const uint8_t*>(data), size); }
    void AddNumber(uint64_t value) { Add(&value, sizeof(value)); }
    void AddText(const std::string& text)
    {
        AddNumber(text.size());
        Add(text.data(), text.size());
    }
    RenderKey Finish()
    {
        RenderKey digest{};
        SHA256Final(digest.data(), &context_);
        return digest;
    }

private:
    SHA2_CTX context_;
};

class Xxh64 {
public:
    Xxh64() { XXH64_reset(&state_, 0); }
    void Add(const void* data, size_t size) { XXH64_update(&state_, data, size); }
    uint64_t Finish() const { return XXH64_digest(&state_); }

private:
    XXH64_state_t state_;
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
              info.st_size >= static_cast<off_t>(sizeof(Header)) && ReadAllAt(fd, &header, sizeof(header), 0) &&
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

// The payload is read through and checked when the song starts; the tail
// stays in memory and the first pass is played from the file a chunk at a
// time (pcm_stream.h), read with pread into buffers of our own: mapping the
// file instead would leave the audio thread to a SIGBUS should the file be
// cut short while it plays.
bool LoadRendering(int folder, const RenderKey& key, const CacheEntry& entry, int32_t rate, PlatSynthPcm& pcm)
{
    Header header;
    int fd = OpenEntry(folder, key, rate, entry.Bytes(), header);
    if (fd < 0)
        return false;
    bool ok = header.passFrames == entry.passFrames && header.tailFrames == entry.tailFrames &&
              header.payloadChecksum == entry.checksum;
    if (ok) {
        Xxh64 hash;
        pcm.passFrames = header.passFrames;
        pcm.stream = OpenPcmStream(fd, sizeof(Header), header.passFrames, STREAM_CHUNK_SECONDS * rate,
                                   [&](const void* bytes, size_t size) { hash.Add(bytes, size); });
        pcm.tail.assign(static_cast<size_t>(header.tailFrames) * 2, 0);
        off_t tailAt = static_cast<off_t>(sizeof(Header) + header.passFrames * 4);
        ok = pcm.stream && ReadAllAt(fd, pcm.tail.data(), pcm.tail.size() * sizeof(int16_t), tailAt);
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
