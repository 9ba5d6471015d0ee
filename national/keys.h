// A board's Ed25519 key pair in two short text files, a comment line then base64, as minisign
// keeps them: NATIONAL.PUB to give away, NATIONAL.KEY readable by its owner alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace national {

inline constexpr std::string_view kPublicKeyFile = "NATIONAL.PUB";
inline constexpr std::string_view kSecretKeyFile = "NATIONAL.KEY";

using PublicKey = std::array<unsigned char, 32>;

// The secret half; wiped when it goes.
class SecretKey {
 public:
  SecretKey() = default;
  ~SecretKey();
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;
  std::array<unsigned char, 64> bytes{};
};

// libsodium ready; false when it cannot start (no randomness).
bool SodiumReady();

// The one-line text form of a public key (the base64 line of NATIONAL.PUB), and back.
std::string PublicKeyText(const PublicKey& key);
std::optional<PublicKey> ParsePublicKey(std::string_view text);
// A public key file's text: the comment and the key line.
std::optional<PublicKey> ParsePublicKeyFile(std::string_view text);

// Makes a new pair in the data folder. An empty text on success, else why not, in plain words.
// An existing key is never replaced: the boards of the league know it.
std::string MakeKeyPair(platform::Files& files, PublicKey* made = nullptr);

struct LoadedSecret {
  std::optional<SecretKey> key;
  std::string why;  // when there is no key
};
// The board's secret key; refused when the file may be read by anyone but its owner.
LoadedSecret LoadSecretKey(platform::Files& files);
std::optional<PublicKey> LoadPublicKey(platform::Files& files);

// Ed25519 over bytes, and its check.
std::array<unsigned char, 64> Sign(const SecretKey& key, std::string_view bytes);
bool Verify(const PublicKey& key, std::string_view bytes, std::string_view signature);
std::array<unsigned char, 32> Sha256(std::string_view bytes);
// The public half of a secret key.
PublicKey PublicOf(const SecretKey& key);

// A key's fingerprint, short enough for two sysops to read to each other: the first 125 bits of
// the SHA-256 of the key, as 25 characters of Crockford's base 32 (digits and letters but I, L,
// O and U) in five groups: "7KQ2M-...". Second preimages of 125 bits are out of anyone's reach,
// so a key whose fingerprint matches is the key that was read out.
std::string Fingerprint(const PublicKey& key);
// A fingerprint as a sysop typed it (any letter case, groups split by '-' or blanks, I and L
// read as 1, O as 0), in the form Fingerprint gives; nullopt when it is not one.
std::optional<std::string> ParseFingerprint(std::string_view text);

}  // namespace national
