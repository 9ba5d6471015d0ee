// A packet from anywhere: the ordered checks, the body decoders and the set-up readers never
// crash, and a body that decodes encodes to the same value.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "national/config.h"
#include "national/membership.h"
#include "national/node.h"
#include "national/packet.h"
#include "national/roster.h"
#include "national/sections.h"
#include "national/standings.h"

namespace {

national::PublicKey FixedKey() {
  national::PublicKey pk;
  national::SecretKey sk;
  unsigned char seed[crypto_sign_SEEDBYTES] = {7};
  if (!national::SodiumReady()) std::abort();
  crypto_sign_seed_keypair(pk.data(), sk.bytes.data(), seed);
  return pk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const national::PublicKey key = FixedKey();
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  national::Expect e;
  e.league = 7;
  e.self = 1;
  e.keyFor = [](const national::Header& h, std::string_view body) {
    // What a coordinator looks at before the signature: the key a request carries.
    national::PeekSigner(h.version, body);
    national::PeekHandovers(h.version, body);
    return std::optional<national::PublicKey>(key);
  };
  e.season = [](const national::Header&) { return std::string(); };
  e.sequence = [](const national::Header&) { return std::string(); };
  for (const char* name : {"07020100.TVN", "020100AB.TVP", "020100AB.TVP.1", "000000AB.TVP"}) {
    national::Verdict v = national::CheckPacket(name, in, e);
    if (v.ok) std::abort();  // nobody has the fixed key's secret here
  }
  // The sections of a version-2 body, and each standings inside.
  for (national::Kind kind : {national::Kind::kBoard, national::Kind::kNational, national::Kind::kJoin,
                               national::Kind::kLeave, national::Kind::kTransfer})
    if (auto opened = national::OpenBody(kind, 2, in)) {
      const std::string again = national::WrapBody(kind, 2, opened->standings, opened->extras);
      const auto reopened = national::OpenBody(kind, 2, again);
      if (!reopened || !(reopened->extras == opened->extras)) std::abort();
      national::DecodeBoardStandings(opened->standings);
      national::DecodeNationalBody(opened->standings);
      national::DecodeJoin(opened->standings);
      national::DecodeLeave(opened->standings);
      national::DecodeTransferPart(opened->standings);
    }

  // The decoders alone, past the signature they would never be reached without.
  if (auto s = national::DecodeBoardStandings(in)) {
    if (national::EncodeBoardStandings(*s) != in) std::abort();
  }
  if (auto b = national::DecodeNationalBody(in)) national::EncodeNationalBody(*b);
  if (auto q = national::DecodeJoin(in))
    if (national::EncodeJoin(*q) != in) std::abort();
  if (auto p = national::DecodeTransferPart(in))
    if (national::EncodeTransferPart(*p) != in) std::abort();
  if (auto all = national::DecodeHandovers(in))
    if (national::EncodeHandovers(*all) != in) std::abort();
  if (auto m = national::ParseMembership(in)) national::FormatMembership(*m);
  national::ParseConfig(in);
  national::ParseRoster(in);
  if (auto s = national::ParseState(in)) national::FormatState(*s);
  national::ParsePacketName(in);
  return 0;
}
