/*
 * Wraps a settings page in the ModeWindow interface and supplies the texts and title strip that
 * pages share. Open builds the page through the stored factory, places it in the area and starts
 * it; Apply and Close then act on that same page, and do nothing if there is none.
 */
#include "core/ui/settings_page.h"

#include "core/hot_keys.h"
#include "core/language_texts.h"

#include <QLabel>

#include <QLayout>

namespace quorvel {

QString PageText(int id, const char* fallback) {
    const std::string t = LanguageText(id);
    return QString::fromStdString(t.empty() ? std::string(fallback) : t);
}

QLabel* MakePageTitle(QWidget* page, int titleText, const char* fallback) {
    auto* title = new QLabel(PageText(67, "Setup") + " -> " + PageText(titleText, fallback), page);
    title->setObjectName(QStringLiteral("pTop"));
    QFont font = title->font();
    font.setPointSize(14);
    title->setFont(font);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return title;
}

void TSettingsPage::MarkChanged() {
    SetupSaved = false;
}

namespace {

class TSettingsPageWindow final : public ModeWindow {
public:
    TSettingsPageWindow(SettingsPageFactory factory, QWidget* area, bool showBeforeStart)
        : factory_(std::move(factory)), area_(area), showBeforeStart_(showBeforeStart) {}

    void Open() override {
        page_ = factory_(area_);
        // Thrown before the area is touched, with page_ empty, so a later Apply or Close does
        // nothing.
        if (!page_) throw std::runtime_error("no page");
        page_->setParent(area_);
        if (area_->layout()) area_->layout()->addWidget(page_.get());
        if (showBeforeStart_) page_->show();
        page_->Start();
        page_->show();
        area_->show();
    }
    void RequestStop() override {}
    bool Busy() const override { return false; }
    void Close() override {
        if (!page_) return;
        page_->hide();
        // The page is only hidden and finished here; it is destroyed with this object, or when
        // another Open replaces it.
        page_->Finish();
    }
    void Apply() override {
        if (page_) page_->Apply();
    }

private:
    SettingsPageFactory factory_;
    QWidget* area_;
    bool showBeforeStart_;
    // The area is also the page's Qt parent and would delete it too, so this object must be
    // destroyed before the area.
    std::unique_ptr<TSettingsPage> page_;
};

} // namespace

std::unique_ptr<ModeWindow> MakeSettingsPageWindow(const SettingsPageFactory& factory,
                                                   QWidget* area, bool showBeforeStart) {
    return std::make_unique<TSettingsPageWindow>(factory, area, showBeforeStart);
}

} // namespace quorvel
