#pragma once

// For the sources that build the settings tables only: FIELD(member) is the accessor of a member
// of TGlobalSettings, `i` the entry's index for array members. Each such source undefines it at
// its end.

#define FIELD(member)                                                                              \
    [](TGlobalSettings& s, [[maybe_unused]] int i) -> decltype(auto) { return (s.member); }
