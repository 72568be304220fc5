/*
 * Collects small pictures of the texts a window shows and checks that each can be read against its
 * background. TextShots walks the widget tree and appends one TextShot per text, holding the
 * cropped image, a description and whether the text is disabled. CheckTextsRead then takes those
 * shots, measures their contrast and reports through the test framework and a callback. The two
 * share the wording of the description: its part before the first quoted text is the kind by which
 * shots are compared. UseSchemePreset switches the global colour scheme, so it has to run before
 * the shots are taken for its colours to appear in them.
 */
#include "window_texts.h"

#include "core/colour_scheme.h"
#include "support/ui/text_contrast.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <sstream>

namespace quorvel::test {

namespace {

// The captions of a view's shown items without a picture, each on its own, on `picture` (the
// widget the view paints, its items placed from `origin`).
void viewShots(TTBView& view, const QImage& all, QPoint origin, const std::string& where,
               std::vector<TextShot>& out) {
    for (int i = 0; i < view.ViewerCount(); ++i) {
        TTBItemViewer* v = view.Viewers(i);
        const TTBCustomItem& item = v->Item();
        // Checked items are left out along with hidden, empty and pictured ones, so a toolbar in
        // which nothing else is shown yields no shots.
        if (!v->Show || v->BoundsRect.IsEmpty() || item.Caption().empty() || !v->CaptionShown() ||
            v->ImageShown() || item.Checked())
            continue;
        // Bounds are in the view's own coordinates; adding the origin turns them into positions in
        // the picture. With origin (2, 2), an item at left 10 is cut from x = 12.
        const TBRect& b = v->BoundsRect;
        out.push_back({all.copy(origin.x() + b.left, origin.y() + b.top, b.Width(), b.Height()),
                       "toolbar item \"" + item.Caption() + "\" (" + where + ")", !item.Enabled()});
    }
}

// The client widget is grabbed by itself, so its items need no offset and the origin stays (0, 0).
// A bar that is not visible adds nothing.
void toolbarShots(TTBToolbar& bar, std::vector<TextShot>& out) {
    QWidget* client = bar.ClientWidget();
    if (!client || !bar.isVisible()) return;
    viewShots(bar.View(), client->grab().toImage(), {}, bar.objectName().toStdString(), out);
}

} // namespace

// Appends to `out` without clearing it, so shots of several windows can be gathered in one list.
// The root is tested separately because findChildren returns descendants only, not the root
// itself.
void TextShots(QWidget& root, std::vector<TextShot>& out) {
    if (auto* bar = qobject_cast<TTBToolbar*>(&root)) toolbarShots(*bar, out);
    // A menu's entries, which it paints itself.
    if (auto* menu = qobject_cast<TTBPopupWindow*>(&root))
        viewShots(menu->View(), menu->grab().toImage(), menu->ClientOrigin(), "menu", out);
    for (QWidget* c : root.findChildren<QWidget*>()) {
        if (auto* bar = qobject_cast<TTBToolbar*>(c)) {
            toolbarShots(*bar, out);
            // Skips only the bar itself: widgets placed inside it are descendants too and get
            // their own turn in this loop.
            continue;
        }
        if (!c->isVisible() || c->width() < 8 || c->height() < 8) continue;
        // The inset of 3 pixels keeps the frame's colours out of the measurement. Branches whose
        // text lies elsewhere replace this area.
        QRect area = c->rect().adjusted(3, 3, -3, -3);
        std::string kind;
        QString text;
        if (auto* l = qobject_cast<QLabel*>(c)) {
            // Text that looks like markup is passed over, as it can carry colours of its own.
            if (l->text().isEmpty() || Qt::mightBeRichText(l->text())) continue;
            kind = "label";
            text = l->text();
            area = c->rect();
        } else if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            if (b->text().isEmpty()) continue;
            text = b->text();
            // Any button that is neither a push button nor a tool button, a radio button included,
            // counts as "check box", and is later compared with the others of that kind.
            kind = qobject_cast<QPushButton*>(c)   ? "push button"
                   : qobject_cast<QToolButton*>(c) ? "tool button"
                                                   : "check box";
            // Starts to the right of the indicator, so that its mark is not measured as text. With
            // an indicator of 13 and a spacing of 6, the area begins at x = 19.
            if (qobject_cast<QCheckBox*>(c) || qobject_cast<QRadioButton*>(c))
                area =
                    c->rect().adjusted(c->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                           c->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing),
                                       1, -1, -1);
        } else if (auto* list = qobject_cast<QComboBox*>(c)) {
            if (list->isEditable() || list->currentText().isEmpty()) continue;
            kind = "closed list";
            text = list->currentText();
            // Takes the upper half only and stops 23 pixels short of the right end, where the
            // arrow usually sits. A list of 100 by 24 gives an area of 74 by 9 at (3, 3).
            area = QRect(3, 3, c->width() - 26, c->height() / 2 - 3);
        } else if (auto* group = qobject_cast<QGroupBox*>(c)) {
            if (group->title().isEmpty()) continue;
            kind = "group title";
            text = group->title();
            // The title's place depends on the style, so the style is asked for it. It works from
            // the option alone, which therefore needs the text, the alignment and the label among
            // its subcontrols.
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.textAlignment = group->alignment();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            option.lineWidth = 1;
            area = c->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                              QStyle::SC_GroupBoxLabel, c);
        } else if (auto* bar = qobject_cast<QProgressBar*>(c)) {
            if (!bar->isTextVisible() || bar->text().isEmpty()) continue;
            kind = "progress bar";
            text = bar->text();
        } else if (auto* view = qobject_cast<QAbstractItemView*>(c)) {
            // The first entries of a list or a tree, each where the view paints it (a closed
            // list's popup view is not shown).
            QAbstractItemModel* model = view->model();
            if (!model || qobject_cast<QComboBox*>(view->parentWidget())) continue;
            // visualRect answers in viewport coordinates, so the viewport is grabbed rather than
            // the whole view with its frame and headers.
            const QImage all = view->viewport()->grab().toImage();
            for (int row = 0; row < std::min(model->rowCount(), 3); ++row) {
                const QModelIndex index = model->index(row, 0);
                const QString entry = index.data().toString();
                // A row scrolled out of sight has no overlap with the picture and is dropped by
                // the size test below.
                const QRect r = view->visualRect(index).intersected(all.rect());
                if (entry.isEmpty() || r.width() < 4 || r.height() < 4) continue;
                // A selected entry is drawn on the selection's colour: measured as it is.
                out.push_back({all.copy(r),
                               "list entry \"" + entry.toStdString() + "\" (" +
                                   c->objectName().toStdString() + ")",
                               !c->isEnabled()});
            }
            continue;
        } else if (auto* tabs = qobject_cast<QTabBar*>(c)) {
            // Tabs share one widget, so each is grabbed by its own rectangle, and a tab counts as
            // disabled when either it or the whole bar is.
            for (int i = 0; i < tabs->count(); ++i)
                if (!tabs->tabText(i).isEmpty())
                    out.push_back({c->grab(tabs->tabRect(i).adjusted(3, 3, -3, -3)).toImage(),
                                   "tab \"" + tabs->tabText(i).toStdString() + "\"",
                                   !c->isEnabled() || !tabs->isTabEnabled(i)});
            continue;
        } else {
            continue;
        }
        // After the inset of 3 on each side, a widget 8 pixels wide keeps 2 and is dropped here,
        // while one of 10 keeps 4 and is measured.
        if (area.width() < 4 || area.height() < 4) continue;
        out.push_back(
            {c->grab(area).toImage(),
             kind + " \"" + text.toStdString() + "\" (" + c->objectName().toStdString() + ")",
             !c->isEnabled()});
    }
}

// Makes two passes, since a disabled text may come before the enabled ones it is compared with.
// The comparison spans all the shots given, so shots taken under different schemes should not be
// mixed in one call. `note` must hold a function unless `shots` is empty.
void CheckTextsRead(const std::vector<TextShot>& shots, double least, const std::string& where,
                    const std::function<void(const std::string&)>& note) {
    constexpr double kDisabled = 3.0;
    // Cuts at the first space followed by a quote: `tab "General"` gives `tab`. A description
    // without that pair would be its own kind.
    const auto kindOf = [](const std::string& what) { return what.substr(0, what.find(" \"")); };
    // The most an enabled control of each kind stands out by: its disabled neighbours read
    // fainter.
    std::map<std::string, double> enabledOfKind;
    // Only enabled shots create entries, so a kind seen only disabled has none and skips the
    // comparison below.
    for (const TextShot& s : shots)
        if (!s.disabled)
            enabledOfKind[kindOf(s.what)] =
                std::max(enabledOfKind[kindOf(s.what)], LookAt(s.image).contrast);
    for (const TextShot& s : shots) {
        const TextLook l = LookAt(s.image);
        std::ostringstream at;
        at << where << ", " << s.what << (s.disabled ? " (disabled)" : "") << ": text "
           << l.text.name().toStdString() << " on " << l.face.name().toStdString() << " ("
           << l.contrast << " : 1)";
        // Expectations do not stop the run, so a failing text is still noted and the remaining
        // ones are still checked.
        EXPECT_GE(TextContrast(s.image), s.disabled ? kDisabled : least) << at.str();
        const auto enabled = enabledOfKind.find(kindOf(s.what));
        if (s.disabled && enabled != enabledOfKind.end()) {
            // The disabled text must stay about a tenth below the strongest enabled one: with 7.0
            // as the best, 6.3 passes (6.93) and 6.5 fails (7.15).
            EXPECT_LE(l.contrast * 1.1, enabled->second)
                << at.str() << ": a disabled " << enabled->first
                << " reads fainter than the enabled ones (" << enabled->second << " : 1)";
        }
        note(at.str());
    }
}

// Changes the global scheme and the stored preset and does not put the earlier ones back, so
// whatever runs afterwards sees them.
void UseSchemePreset(int preset, bool on) {
    TGUIScheme rec;
    TZORGUI::DefaultScheme(preset, rec);
    // Set after the defaults are filled in, so they cannot override it, and before the record is
    // applied and saved, so both carry the same choice.
    rec.UseSkin = on;
    ZORGUI->SetScheme(rec);
    // The preset in use, kept in the settings file: the colour page edits it.
    ZORGUI->SetPresetNumber(preset);
    ZORGUI->SavePreset(preset, rec);
}

} // namespace quorvel::test
