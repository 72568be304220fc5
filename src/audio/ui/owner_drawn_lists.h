#pragma once

// The owner-drawn lists of the audio pages and dialogs. Their items are painted by the display
// helpers' item painter in the colour scheme; that painter lives in a library above this one,
// so the program hands it over once (InstallOwnerDrawnLists) and every list made here afterwards
// takes it up (UseOwnerDrawnItems). Without it the lists keep Qt's own drawing.

#include <functional>

class QComboBox;
class QPainter;
class QRect;

namespace quorvel {

struct OwnerDrawnListPainter {
    // Makes the combo's items drawn by the item painter and its face take the scheme's colours.
    std::function<void(QComboBox&)> useSchemeItems;
    // Paints one item (index, rectangle, selected) in the scheme's list colours.
    std::function<void(QPainter&, const QComboBox&, int, const QRect&, bool)> drawItem;
};

// Returns the painter installed before.
OwnerDrawnListPainter InstallOwnerDrawnLists(OwnerDrawnListPainter painter);
const OwnerDrawnListPainter& OwnerDrawnLists();

// The combo's items through the installed painter (nothing when none is installed).
void UseOwnerDrawnItems(QComboBox& combo);
// As UseOwnerDrawnItems, only while the colour scheme is on: lists that are plain drop-down
// lists with the system's look otherwise.
void UseOwnerDrawnItemsWithScheme(QComboBox& combo);

} // namespace quorvel
