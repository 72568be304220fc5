#pragma once

// The toolbar library's view of a most-recently-used list of the settings: its captions, its
// click and its change event, so that a TTBMRUListMenu can follow a TTBMRUList.

#include "core/mru_list.h"
#include "toolbars/tb_mru_item.h"

#include <string>
#include <utility>
#include <vector>

namespace quorvel {

class TMRUListSource final : public TTBMRUSource {
public:
    // The list must outlive this object.
    explicit TMRUListSource(TTBMRUList& list) : list_(&list) {}

    std::vector<std::string> Captions() const override { return list_->Captions(); }
    void ItemClick(int index) override { list_->ItemClick(index); }
    ChangeHandler ExchangeChangeHandler(ChangeHandler handler) override {
        TTBMRUList::ChangeEvent old = std::exchange(list_->OnChange, nullptr);
        if (handler) list_->OnChange = [handler = std::move(handler)](TTBMRUList&) { handler(); };
        if (!old) return {};
        return [old = std::move(old), list = list_] { old(*list); };
    }

private:
    TTBMRUList* list_;
};

} // namespace quorvel
