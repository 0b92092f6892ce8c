/*
 * Declares one plain struct per shape of request body, so handlers with the same parameters share
 * a type. Each struct is followed by its JSON declaration, and the matching record in args.cpp
 * names the keys.
 */
#pragma once

// The request bodies the local service reads: each server function's parameters, by name.
// Members the service does not read are skipped, as the record readers skip them.

#include <cstdint>
#include <string>
#include <vector>

#include "api/records/custody.hpp"
#include "json/fwd.hpp"

namespace tarno::test_service {

struct TokenArgs {
  std::string token;
};
TARNO_JSON_DECLARE(TokenArgs);

struct IdArgs {
  std::string token;
  std::string id;
};
TARNO_JSON_DECLARE(IdArgs);

struct LimitArgs {
  std::string token;
  // At 0 the assigned Gates call lists nothing, since it adds a Gate only while the list is
  // shorter than the limit.
  std::uint64_t limit = 0;
};
TARNO_JSON_DECLARE(LimitArgs);

// The one body here without a token: sign-up and sign-in read it to hand a token out.
struct Credentials {
  std::string email;
  std::string password;
};
TARNO_JSON_DECLARE(Credentials);

struct ModelArgs {
  std::string token;
  std::string model;
};
TARNO_JSON_DECLARE(ModelArgs);

struct EligibleArgs {
  std::string token;
  std::vector<std::string> capabilities;
  // A Station is dropped when its version is lower than this, so 0 lets every version through.
  std::uint16_t minimum_protocol_version = 0;
};
TARNO_JSON_DECLARE(EligibleArgs);

struct RenameArgs {
  std::string token;
  std::string id;
  std::string title;
};
TARNO_JSON_DECLARE(RenameArgs);

struct VisibilityArgs {
  std::string token;
  std::string id;
  std::string visibility;
};
TARNO_JSON_DECLARE(VisibilityArgs);

struct PassageIdArgs {
  std::string token;
  std::string passage_id;
};
TARNO_JSON_DECLARE(PassageIdArgs);

struct InitiateHandoffArgs {
  std::string token;
  std::string passage_id;
  api::InitiatePassageHandoffInput input;
};
TARNO_JSON_DECLARE(InitiateHandoffArgs);

struct CancelHandoffArgs {
  std::string token;
  std::string passage_id;
  std::string handoff_id;
  api::CancelPassageHandoffInput input;
};
TARNO_JSON_DECLARE(CancelHandoffArgs);

}  // namespace tarno::test_service
