/*
 * Makes, stores, loads and uses a board's Ed25519 keys through libsodium. On disk a key is a
 * comment line followed by base64 of "Ed" and the raw key bytes; KeyLine and Unbase64 undo what
 * Base64 and the writers produce, and text of the wrong shape gives no key. The functions that
 * make, parse or load keys and the signature check go through SodiumReady first, while Sign
 * expects a key obtained that way. Buffers that held secret bytes are wiped once used. Fingerprint
 * and ParseFingerprint share one alphabet and one grouping, so their results compare as strings.
 */
#include "national/keys.h"

#include <sodium.h>

#include <cstring>

#include "base/text.h"

namespace national {

namespace {

// KeyLine looks for these texts at the start of a file, so changing one makes existing key files
// of that kind unreadable. The two differ, so a public key file is not taken for a secret one.
constexpr std::string_view kPublicComment = "untrusted comment: talvo national public key";
constexpr std::string_view kSecretComment = "untrusted comment: talvo national secret key";
// "Ed" before the key, as minisign marks its algorithm.
constexpr std::string_view kAlgorithm = "Ed";

std::string Base64(const unsigned char* data, std::size_t len) {
  // The length libsodium gives includes the closing zero byte, which the resize below cuts off: 34
  // bytes of public key need 49 characters here and end as 48.
  std::string out(sodium_base64_encoded_len(len, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Decodes exactly want bytes of base64 into out.
bool Unbase64(std::string_view text, unsigned char* out, std::size_t want) {
  std::size_t len = 0;
  // Decoding fails when the text holds more than want bytes or any character outside the alphabet,
  // as none are set to be ignored. Shorter text decodes well, so the length is compared
  // afterwards.
  if (sodium_base642bin(out, want, text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  return len == want;
}

// The key line of a key file: the first line that is not its comment.
std::string_view KeyLine(std::string_view text, std::string_view comment) {
  // Gives an empty view when the comment or the line end is missing, which Unbase64 then refuses
  // because its length is not the one wanted. A '\r' is dropped from both lines, so files saved
  // with CR LF still load.
  std::size_t eol = text.find('\n');
  std::string_view first = text.substr(0, eol);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  if (first.substr(0, comment.size()) != comment || eol == std::string_view::npos) return {};
  std::string_view rest = text.substr(eol + 1);
  rest = rest.substr(0, rest.find('\n'));
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  return base::Trim(rest);
}

}  // namespace

// sodium_memzero is used because a plain memset on memory about to go may be optimised away.
SecretKey::~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }

// An array cannot be moved, only copied, so the source is wiped to leave the secret in one object.
SecretKey::SecretKey(SecretKey&& other) noexcept : bytes(other.bytes) {
  sodium_memzero(other.bytes.data(), other.bytes.size());
}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  // The old key is overwritten in place and so needs no wipe of its own.
  bytes = other.bytes;
  sodium_memzero(other.bytes.data(), other.bytes.size());
  return *this;
}

bool SodiumReady() {
  // Runs once per process, and a failure is remembered too. sodium_init returns 1 when the library
  // was already started, which counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string PublicKeyText(const PublicKey& key) {
  unsigned char raw[2 + 32];
  std::memcpy(raw, kAlgorithm.data(), 2);
  std::memcpy(raw + 2, key.data(), key.size());
  return Base64(raw, sizeof raw);
}

std::optional<PublicKey> ParsePublicKey(std::string_view text) {
  text = base::Trim(text);
  unsigned char raw[2 + 32];
  // The order matters: raw is filled only once Unbase64 succeeds, so the algorithm mark is
  // compared last.
  if (!SodiumReady() || !Unbase64(text, raw, sizeof raw) ||
      std::memcmp(raw, kAlgorithm.data(), 2) != 0)
    return std::nullopt;
  PublicKey key;
  std::memcpy(key.data(), raw + 2, key.size());
  return key;
}

std::optional<PublicKey> ParsePublicKeyFile(std::string_view text) {
  return ParsePublicKey(KeyLine(text, kPublicComment));
}

std::string MakeKeyPair(platform::Files& files, PublicKey* made) {
  if (!SodiumReady()) return "the signing library could not start (no randomness?)";
  // Every refusal names the folder: the tool may run from anywhere, as any user.
  std::string folder = files.Location();
  if (folder.empty()) folder = "the data folder";
  const std::string secretName(kSecretKeyFile), publicName(kPublicKeyFile);
  // Anything but a clear "missing" refuses, so a file that is there but cannot be examined is not
  // overwritten either.
  if (files.Probe(kSecretKeyFile) != platform::Presence::kMissing)
    return secretName + " is there already in " + folder +
           ": the league knows its public key. To start with a new pair, move both key files "
           "away first and send the coordinator the new " + publicName;
  // Asked before the pair is made, so the common case of the wrong user gets a helpful message
  // rather than a failed write.
  if (!files.FolderWritable())
    return "cannot make " + secretName + " in " + folder +
           ": this user may not write in that folder (or it is on a read-only disk). Run keygen "
           "as the user the BBS runs the door as, or give that user the folder";
  PublicKey pk;
  SecretKey sk;
  crypto_sign_keypair(pk.data(), sk.bytes.data());
  // Two bytes of mark and the 64 of libsodium's secret key make 66 bytes, or 88 base64 characters.
  // Both raw and the finished text are wiped as soon as they have been used, before the result of
  // the write is looked at.
  unsigned char raw[2 + 64];
  std::memcpy(raw, kAlgorithm.data(), 2);
  std::memcpy(raw + 2, sk.bytes.data(), sk.bytes.size());
  std::string secret = std::string(kSecretComment) + "\n" + Base64(raw, sizeof raw) + "\n";
  sodium_memzero(raw, sizeof raw);
  const bool written = files.WriteSecret(kSecretKeyFile, secret);
  sodium_memzero(secret.data(), secret.size());
  if (!written)
    return "could not write " + secretName + " (owner-only) in " + folder +
           ": the disk would not take it (full, or over a quota)";
  const std::string pub = std::string(kPublicComment) + "\n" + PublicKeyText(pk) + "\n";
  // The public file comes second, and if it fails the secret is removed again. A secret left
  // behind would make the next keygen stop at the check for an existing key.
  if (!files.WriteAtomic(kPublicKeyFile, pub)) {
    files.Remove(kSecretKeyFile);  // a secret without its public half helps no one
    return "could not write " + publicName + " in " + folder + " (" +
           (files.Probe(kPublicKeyFile) == platform::Presence::kMissing
                ? std::string("the disk would not take it")
                : "something that is no file stands under its name") +
           "); " + secretName + " was taken away again";
  }
  // Filled in only after both files are written, so on a refusal the caller's key is untouched.
  if (made) *made = pk;
  return {};
}

LoadedSecret LoadSecretKey(platform::Files& files) {
  LoadedSecret r;
  if (!SodiumReady()) {
    r.why = "the signing library could not start";
    return r;
  }
  const std::string name(kSecretKeyFile);
  if (files.Probe(kSecretKeyFile) == platform::Presence::kMissing) {
    r.why = "no " + name + ": make the key pair with talvo-sysop national keygen";
    return r;
  }
  // Checked before a byte is read: a key others may read is no secret any more.
  std::optional<bool> owner = files.OwnerOnly(kSecretKeyFile);
  // An empty optional means the file could not be judged, while false means others have access;
  // the two need different advice.
  if (!owner) {
    r.why = name + " is no regular file or cannot be looked at";
    return r;
  }
  if (!*owner) {
    r.why = name + " may be read by others; make it owner-only (chmod 600 " + name +
            ") and, if others did read it, make a new pair";
    return r;
  }
  std::optional<std::string> text = files.ReadAll(kSecretKeyFile);
  if (!text) {
    r.why = name + " cannot be read";
    return r;
  }
  unsigned char raw[2 + 64];
  // A wrong comment, a wrong length and a wrong mark all end in the same refusal. The comparison
  // runs only when raw was filled.
  const bool good = Unbase64(KeyLine(*text, kSecretComment), raw, sizeof raw) &&
                    std::memcmp(raw, kAlgorithm.data(), 2) == 0;
  sodium_memzero(text->data(), text->size());
  if (!good) {
    // A failed decode may still have written part of the key, so raw is wiped on this path as
    // well.
    sodium_memzero(raw, sizeof raw);
    r.why = name + " is not a key this program made";
    return r;
  }
  // The key is built inside the result and copied straight into it, leaving raw as the one extra
  // buffer to wipe.
  r.key.emplace();
  std::memcpy(r.key->bytes.data(), raw + 2, 64);
  sodium_memzero(raw, sizeof raw);
  return r;
}

std::optional<PublicKey> LoadPublicKey(platform::Files& files) {
  // A missing, unreadable or malformed file gives nullopt alike; unlike LoadSecretKey, no reason
  // is passed on.
  std::optional<std::string> text = files.ReadAll(kPublicKeyFile);
  if (!text || !SodiumReady()) return std::nullopt;
  return ParsePublicKeyFile(*text);
}

std::array<unsigned char, 64> Sign(const SecretKey& key, std::string_view bytes) {
  std::array<unsigned char, 64> sig{};
  // The length pointer may be null because an Ed25519 signature is always 64 bytes. Signing uses
  // no randomness, so the same key and bytes give the same signature.
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), key.bytes.data());
  return sig;
}

bool Verify(const PublicKey& key, std::string_view bytes, std::string_view signature) {
  // libsodium takes the signature as a bare pointer and reads 64 bytes from it, so a shorter one
  // has to be refused before the call.
  if (signature.size() != crypto_sign_BYTES || !SodiumReady()) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     bytes.size(), key.data()) == 0;
}

std::array<unsigned char, 32> Sha256(std::string_view bytes) {
  std::array<unsigned char, 32> h{};
  crypto_hash_sha256(h.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return h;
}

namespace {
// A character's place is its value from 0 to 31. Reordering them would change the fingerprints
// that boards already have in their NATIONAL.CFG.
constexpr std::string_view kBase32 = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int kFingerprintChars = 25;
}  // namespace

std::string Fingerprint(const PublicKey& key) {
  const auto sha = Sha256(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  std::string out;
  for (int i = 0; i < kFingerprintChars; ++i) {
    if (i > 0 && i % 5 == 0) out += '-';
    // The last character starts at bit 120 and reads bytes 15 and 16, well inside the 32 of the
    // hash. For a hash beginning 12 34 (hex), i = 0 shifts 0x1234 by 11 and gives 2; i = 1 starts
    // at bit 5, shifts by 6 to 72, and the mask leaves 8. The text so begins "28".
    const int bit = i * 5;
    // Five bits from the big end, across a byte's edge where they fall.
    const unsigned v = (static_cast<unsigned>(sha[bit / 8]) << 8 | sha[bit / 8 + 1]) >>
                       (11 - bit % 8) & 31u;
    out += kBase32[v];
  }
  return out;
}

std::optional<std::string> ParseFingerprint(std::string_view text) {
  std::string chars;
  for (char c : text) {
    // Separators are dropped wherever they stand, so wrong or missing grouping does no harm.
    if (c == '-' || c == ' ' || c == '\t') continue;
    // Upper case comes first so that a small l or o also reaches the two replacements below. U has
    // no replacement and is refused, as is a 26th character.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    if (kBase32.find(c) == std::string_view::npos || chars.size() == kFingerprintChars)
      return std::nullopt;
    chars += c;
  }
  if (chars.size() != kFingerprintChars) return std::nullopt;
  // Grouped afresh as Fingerprint does it, five characters at a time, giving 29 with the four
  // hyphens.
  std::string out;
  for (int i = 0; i < kFingerprintChars; ++i) {
    if (i > 0 && i % 5 == 0) out += '-';
    out += chars[static_cast<std::size_t>(i)];
  }
  return out;
}

PublicKey PublicOf(const SecretKey& key) {
  PublicKey pk;
  // libsodium's 64-byte secret key carries the public key in its second half, so this copies it
  // out and cannot disagree with the pair.
  crypto_sign_ed25519_sk_to_pk(pk.data(), key.bytes.data());
  return pk;
}

}  // namespace national
