#pragma once

// A colour scheme of a test's own (the factory colours to start with), the program's scheme for
// the test's lifetime; the one before comes back after it.

#include "core/colour_scheme.h"
#include "support/temp_dir.h"

namespace quorvel::test {

class OwnScheme {
public:
    OwnScheme() : gui_((dir_.path() / "colours.ini").string()), before_(ZORGUI) {
        gui_.LoadDefaults();
        ZORGUI = &gui_;
    }
    ~OwnScheme() { ZORGUI = before_; }
    OwnScheme(const OwnScheme&) = delete;
    OwnScheme& operator=(const OwnScheme&) = delete;

    TZORGUI& operator*() { return gui_; }
    TZORGUI* operator->() { return &gui_; }

private:
    TempDir dir_;
    TZORGUI gui_;
    TZORGUI* before_;
};

} // namespace quorvel::test
