#pragma once

// What the sources of the view share (only they include this).

#include "toolbars/tb_view.h"

namespace quorvel::tb_view_detail {

inline bool isSep(const TTBItemViewer* v) {
    return (v->Item().ItemStyle() & isSeparator) != 0;
}

inline TTBControlItem* asControlItem(const TTBItemViewer* v) {
    return dynamic_cast<TTBControlItem*>(&v->Item());
}

} // namespace quorvel::tb_view_detail
