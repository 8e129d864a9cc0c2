// Invite codes from arbitrary pasted text, read by either role. Beyond the
// sanitizers: the same text in lower case reads the same; what is taken is an
// invite of our version and role, good now and refused at its expiry, refused
// by the other role as the wrong one, and written back it reads again as the
// same invite.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_stdin.h"
#include "net/invite.h"
#include "net/protocol.h"

namespace {

// The seeds' codes expire ten minutes after this.
constexpr uint64_t FUZZ_NOW = 1'700'000'000;

void CheckTaken(const Invite& invite, std::string_view text, InviteRole role)
{
    if (invite.role != role || invite.protocol != NET_PROTOCOL_VERSION)
        FuzzFail("an invite of another role or version taken");
    if (invite.count == 0 || invite.count > INVITE_MAX_CANDIDATES)
        FuzzFail("%zu candidates taken", invite.count);
    if (invite.expiresAt <= FUZZ_NOW || invite.expiresAt > FUZZ_NOW + INVITE_LIFETIME_S + INVITE_CLOCK_SKEW_S)
        FuzzFail("a code expiring at %u taken at %llu", invite.expiresAt, static_cast<unsigned long long>(FUZZ_NOW));
    Invite unused;
    InviteRole other = role == InviteRole::Invite ? InviteRole::Answer : InviteRole::Invite;
    if (InviteError error = DecodeInvite(text, FUZZ_NOW, other, &unused); error != InviteError::WrongRole)
        FuzzFail("the other role reads: %s", InviteErrorText(error));
    if (InviteError error = DecodeInvite(text, invite.expiresAt, role, &unused); error != InviteError::Expired)
        FuzzFail("at its expiry: %s", InviteErrorText(error));

    std::string code = EncodeInvite(invite);
    if (code.size() > INVITE_MAX_TEXT)
        FuzzFail("a code of %zu characters written", code.size());
    Invite again;
    if (InviteError error = DecodeInvite(code, FUZZ_NOW, role, &again); error != InviteError::None)
        FuzzFail("written back, %s reads: %s", code.c_str(), InviteErrorText(error));
    if (!(again == invite))
        FuzzFail("written back, %s reads as another invite", code.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Beyond the limit nothing is read; no copy is needed to show it.
    char lower[INVITE_MAX_TEXT];
    size_t lowered = size <= INVITE_MAX_TEXT ? size : 0;
    for (size_t i = 0; i < lowered; ++i)
        lower[i] = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    for (InviteRole role : {InviteRole::Invite, InviteRole::Answer}) {
        Invite invite;
        InviteError error = DecodeInvite(text, FUZZ_NOW, role, &invite);
        if (InviteErrorText(error)[0] == '\0')
            FuzzFail("no sentence for the player");
        if (size > INVITE_MAX_TEXT) {
            if (error != InviteError::TooLong)
                FuzzFail("%zu characters read: %s", size, InviteErrorText(error));
            continue;
        }
        Invite lowerInvite;
        InviteError lowerError = DecodeInvite({lower, lowered}, FUZZ_NOW, role, &lowerInvite);
        if (lowerError != error || (error == InviteError::None && !(lowerInvite == invite)))
            FuzzFail("in lower case: %s, not %s", InviteErrorText(lowerError), InviteErrorText(error));
        if (error == InviteError::None)
            CheckTaken(invite, text, role);
    }
    return 0;
}
