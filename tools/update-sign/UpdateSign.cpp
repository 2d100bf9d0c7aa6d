// Publisher's tool for the update list: makes an Ed25519 key pair, signs a payload
// into a "kel-update-manifest/1" list and prints an installer's size and digest.
// Runs outside the plug-in; keep the secret key file off the build machines.
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* formatTag = "kel-update-manifest/1";

// Prints the commands and returns 2, which main passes on as the exit code for any command line it
// does not accept.
int usage()
{
    std::cerr << "kirvane_update_sign keygen --secret FILE\n"
                 "    Makes a key pair. The secret seed goes to FILE (64 hex digits, mode 0600,\n"
                 "    never overwritten); the public key is printed: pass it to CMake as\n"
                 "    -DKIRVANE_UPDATE_PUBLIC_KEY=<hex>.\n"
                 "kirvane_update_sign public --secret FILE\n"
                 "    Prints the public key of a secret key file.\n"
                 "kirvane_update_sign sign --secret FILE --payload PAYLOAD.json --out LIST.json\n"
                 "    Signs the payload bytes exactly as they are and writes the update list.\n"
                 "kirvane_update_sign installer FILE\n"
                 "    Prints the installer's \"size\" and \"sha256\" for its entry in the payload.\n";
    return 2;
}

// Reads the whole file as raw bytes. The result is nullopt only when the file cannot be opened, so
// an empty file gives an empty string.
std::optional<std::string> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
        return std::nullopt;

    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

std::string toHex (const unsigned char* data, size_t size)
{
    // sodium_bin2hex writes a terminating NUL and needs room for it, hence size*2+1; the resize
    // drops the NUL. 32 bytes become 64 hex digits.
    std::string hex (size * 2 + 1, '\0');
    sodium_bin2hex (hex.data(), hex.size(), data, size);
    hex.resize (size * 2);
    return hex;
}

std::string toBase64 (const unsigned char* data, size_t size)
{
    // The reported length includes the terminating NUL; strlen afterwards trims the string to the
    // text itself.
    const auto length = sodium_base64_encoded_len (size, sodium_base64_VARIANT_ORIGINAL);
    std::string text (length, '\0');
    sodium_bin2base64 (text.data(), length, data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize (std::strlen (text.c_str()));
    return text;
}

// The secret key is wiped whenever a KeyPair goes out of scope, so every early return of its users
// also wipes it.
struct KeyPair
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];

    ~KeyPair() { sodium_memzero (secretKey, sizeof (secretKey)); }
};

bool loadKeyPair (const std::string& path, KeyPair& keys)
{
    auto text = readFile (path);

    if (! text)
    {
        std::cerr << "cannot read " << path << "\n";
        return false;
    }

    unsigned char seed[crypto_sign_SEEDBYTES];
    size_t length = 0;
    // The listed whitespace is skipped, so the line feed that keygen writes after the digits is
    // accepted. The decoded length must be exactly 32 bytes, so a shorter key fails.
    const auto ok = sodium_hex2bin (seed, sizeof (seed), text->c_str(), text->size(), " \r\n\t", &length, nullptr) == 0
                    && length == sizeof (seed);
    // The file text holds the seed in hex, and it is wiped whether or not it parsed.
    sodium_memzero (text->data(), text->size());

    if (! ok)
    {
        std::cerr << path << " does not hold a 32-byte secret seed in hex\n";
        return false;
    }

    // Ed25519 keys derive deterministically from the seed, so the same file always gives the same
    // public key.
    crypto_sign_seed_keypair (keys.publicKey, keys.secretKey, seed);
    sodium_memzero (seed, sizeof (seed));
    return true;
}

int keygen (const std::string& path)
{
    unsigned char seed[crypto_sign_SEEDBYTES];
    randombytes_buf (seed, sizeof (seed));
    KeyPair keys;
    crypto_sign_seed_keypair (keys.publicKey, keys.secretKey, seed);

    // O_EXCL makes open fail if the path already exists, so a key is never overwritten; the mode
    // gives the owner read and write only, further narrowed by the umask.
    const auto fd = open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);

    if (fd < 0)
    {
        std::cerr << "cannot create " << path << " (it must not exist yet)\n";
        return 1;
    }

    // The seed is wiped once its hex text exists; the public key stays in keys for printing.
    const auto hex = toHex (seed, sizeof (seed)) + "\n";
    sodium_memzero (seed, sizeof (seed));
    const auto written = write (fd, hex.data(), hex.size());
    close (fd);

    // A short write counts as failure. The public key is printed only after the seed was stored,
    // so a printed key always has its file.
    if (written != static_cast<ssize_t> (hex.size()))
    {
        std::cerr << "cannot write " << path << "\n";
        return 1;
    }

    std::cout << toHex (keys.publicKey, sizeof (keys.publicKey)) << "\n";
    return 0;
}

int sign (const std::string& secretPath, const std::string& payloadPath, const std::string& outPath)
{
    KeyPair keys;

    if (! loadKeyPair (secretPath, keys))
        return 1;

    const auto payload = readFile (payloadPath);

    // An empty payload is refused just like an unreadable one.
    if (! payload || payload->empty())
    {
        std::cerr << "cannot read " << payloadPath << " (or it is empty)\n";
        return 1;
    }

    // The signed message: the format tag, a line feed, then the payload bytes.
    std::string message = std::string (formatTag) + "\n" + *payload;
    unsigned char signature[crypto_sign_BYTES];
    // A verifier must rebuild this exact message from the decoded payload. The tag and line feed
    // are therefore signed even though only the payload is stored.
    crypto_sign_detached (signature, nullptr, reinterpret_cast<const unsigned char*> (message.data()),
                          message.size(), keys.secretKey);

    // An existing list is replaced. If the file cannot be opened, the stream is already failed and
    // the flush check below catches it.
    std::ofstream out (outPath, std::ios::binary | std::ios::trunc);
    // The payload is carried in base64, so its exact bytes reach the verifier untouched by JSON
    // escaping; the 64-byte signature becomes 88 base64 characters.
    out << "{\n  \"format\": \"" << formatTag << "\",\n"
        << "  \"payload\": \"" << toBase64 (reinterpret_cast<const unsigned char*> (payload->data()), payload->size()) << "\",\n"
        << "  \"signature\": \"" << toBase64 (signature, sizeof (signature)) << "\"\n}\n";

    if (! out.flush())
    {
        std::cerr << "cannot write " << outPath << "\n";
        return 1;
    }

    return 0;
}

int installer (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
    {
        std::cerr << "cannot read " << path << "\n";
        return 1;
    }

    crypto_hash_sha256_state state;
    crypto_hash_sha256_init (&state);
    // 64 KiB blocks let a large installer be hashed without holding it in memory.
    std::vector<char> block (1 << 16);
    unsigned long long size = 0;

    // The last read usually comes up short and fails the stream, but gcount still reports its
    // bytes, so they are hashed before the loop ends. A 100000-byte file is hashed as 65536 and
    // then 34464 bytes.
    while (in)
    {
        in.read (block.data(), static_cast<std::streamsize> (block.size()));
        const auto got = static_cast<size_t> (in.gcount());
        crypto_hash_sha256_update (&state, reinterpret_cast<const unsigned char*> (block.data()), got);
        size += got;
    }

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final (&state, digest);
    // Printed in the form of the entry's fields, ready to paste into the payload.
    std::cout << "\"size\": " << size << ", \"sha256\": \"" << toHex (digest, sizeof (digest)) << "\"\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // sodium_init must succeed before any key, random or hash call.
    if (sodium_init() < 0)
    {
        std::cerr << "libsodium did not start\n";
        return 1;
    }

    if (argc < 2)
        return usage();

    const std::string command = argv[1];
    std::string secret, payload, out;

    // Options are read in pairs from argv[2]; a lone last word is never read here, and an unknown
    // option prints the usage. For "installer FILE", argc is 3, so this loop does not run.
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];

        if (option == "--secret")
            secret = argv[i + 1];
        else if (option == "--payload")
            payload = argv[i + 1];
        else if (option == "--out")
            out = argv[i + 1];
        else
            return usage();
    }

    // Each command runs only when the options it needs are present; anything else falls through to
    // usage.
    if (command == "keygen" && ! secret.empty())
        return keygen (secret);

    if (command == "public" && ! secret.empty())
    {
        KeyPair keys;

        if (! loadKeyPair (secret, keys))
            return 1;

        std::cout << toHex (keys.publicKey, sizeof (keys.publicKey)) << "\n";
        return 0;
    }

    if (command == "sign" && ! secret.empty() && ! payload.empty() && ! out.empty())
        return sign (secret, payload, out);

    // installer takes its file as a bare word and nothing more.
    if (command == "installer" && argc == 3)
        return installer (argv[2]);

    return usage();
}
