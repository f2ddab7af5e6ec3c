#pragma once

#include <string_view>

// The one list of JSON members whose values no log line may show, in whichever direction
// the JSON travels (requests, replies, command bodies). Every redaction of the programs
// asks here.
namespace secrets {

// True for a member that carries a secret: a password or a token (a name holding "pass"
// or "token" in any letter case), key material ("key_data"), and enrolment and
// registration codes ("reg_code", "code"). Inside an "error" object "code" is the
// error's number and no secret. enclosing: the name of the member whose object holds
// this one ("" at the top or inside an array).
bool isSecretMember(std::string_view name, std::string_view enclosing);

// True for a member that is a secret only beside a registration code ("reg_code" in the
// same object): the e-mail a user typed into a registration request.
bool isSecretBesideRegCode(std::string_view name);
inline constexpr std::string_view REG_CODE_MEMBER = "reg_code";

// True for the codes among them, whose values are hidden whatever their JSON type (the
// operator hands registration codes out as numbers); the other secrets are texts.
bool isSecretCode(std::string_view name);

} // namespace secrets
