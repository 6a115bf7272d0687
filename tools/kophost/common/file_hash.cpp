// tools/kophost/common/file_hash: SHA-256 by the system's own implementation
// (BCrypt on Windows, nettle natively), over the file read in blocks.
#include "tools/kophost/common/file_hash.h"

#include "tools/hostlib/file_path.h"

#include <cstdio>
#include <fstream>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <bcrypt.h>
#else
#include <nettle/sha2.h>
#endif

namespace kophost {

namespace {

// Computes a file's SHA-256 and its length in a single pass. hashFile() sets up the platform's
// hash, lets eachBlock() feed it, and turns the 32-byte digest into 64 hex digits only once the
// read has succeeded. A file that cannot be read gives an empty digest and a length of 0.
std::string hex(const unsigned char* bytes, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// Calls add(data, n) for each block; false when the file cannot be read.
template <class Add> bool eachBlock(const std::string& path, uint64_t& bytes, Add add) {
    std::ifstream in(hostlib::pathFromUtf8(path), std::ios::binary);
    if (!in)
        return false;
    std::vector<char> block(1 << 16);
    bytes = 0;
    // The last read usually comes up short and sets the fail bit, yet gcount() still tells how
    // much arrived: 100000 bytes come as 65536 and then 34464.
    while (in) {
        in.read(block.data(), std::streamsize(block.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) {
            add(reinterpret_cast<const unsigned char*>(block.data()), size_t(got));
            bytes += uint64_t(got);
        }
    }
    // Reaching the end also sets the fail bit, so only bad() tells a read error from a normal
    // finish.
    return !in.bad();
}

} // namespace

FileHash hashFile(const std::string& path) {
    FileHash h;
    unsigned char digest[32];
#if defined(_WIN32)
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return h;
    bool ok = BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    if (ok)
        ok = eachBlock(path, h.bytes, [&](const unsigned char* data, size_t n) {
            BCryptHashData(hash, const_cast<PUCHAR>(data), ULONG(n), 0);
        });
    if (ok)
        ok = BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
    if (hash != nullptr)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
#else
    sha256_ctx ctx;
    sha256_init(&ctx);
    const bool ok = eachBlock(
        path, h.bytes, [&](const unsigned char* data, size_t n) { sha256_update(&ctx, n, data); });
    if (ok)
        sha256_digest(&ctx, sizeof digest, digest);
#endif
    // eachBlock() may have counted some blocks before failing, so the partial length is cleared.
    if (!ok) {
        h.bytes = 0;
        return h;
    }
    h.sha256 = hex(digest, sizeof digest);
    return h;
}

} // namespace kophost
