/*
 * Keeps the one installed list painter in a function-local static, built on first use whatever the
 * start-up order, and passes combos to it if its hook is set.
 */
#include "audio/ui/owner_drawn_lists.h"

#include "core/colour_scheme.h"

#include <QComboBox>

namespace quorvel {

namespace {

OwnerDrawnListPainter& installed() {
    static OwnerDrawnListPainter painter;
    return painter;
}

} // namespace

OwnerDrawnListPainter InstallOwnerDrawnLists(OwnerDrawnListPainter painter) {
    OwnerDrawnListPainter previous = std::move(installed());
    // Overwrites the moved-from painter at once, as its state is unspecified.
    installed() = std::move(painter);
    return previous;
}

const OwnerDrawnListPainter& OwnerDrawnLists() {
    return installed();
}

void UseOwnerDrawnItems(QComboBox& combo) {
    if (installed().useSchemeItems) installed().useSchemeItems(combo);
}

void UseOwnerDrawnItemsWithScheme(QComboBox& combo) {
    if (ZORGUI && ZORGUI->UseSkin()) UseOwnerDrawnItems(combo);
}

} // namespace quorvel
