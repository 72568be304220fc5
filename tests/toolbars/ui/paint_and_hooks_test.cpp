/*
 * Checks what the toolbar library paints and how its items, image lists and hooks behave over
 * their lifetimes. The painting tests fill a popup or a toolbar with items, grab it into a QImage
 * and compare pixels with the palette; rectOf turns an item's layout rectangle into the image area
 * to look at, and countColour and inkContrast measure that area. Other tests destroy a widget or
 * an image list and check that whatever referred to it has let go. Hook registrations and call
 * counters outlive a test, so the hook tests uninstall what they installed and reset the counters
 * they read.
 */
#include "tb_ui_support.h"

#include "toolbars/ui/tb_hooks.h"
#include "toolbars/ui/tb_image_list.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_services.h"
#include "toolbars/ui/tb_view_control.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace quorvel {
namespace {

// Positions are validated first so that BoundsRect is current. The result of Find is used
// unchecked, so the item must belong to this view. The origin is the popup's border for menus and
// zero for toolbars.
QRect rectOf(TTBView& view, const TTBCustomItem* item, QPoint origin) {
    view.ValidatePositions();
    const TBRect r = view.Find(item)->BoundsRect;
    return QRect(r.left, r.top, r.Width(), r.Height()).translated(origin);
}

// Counts exact matches only, so an antialiased pixel that is slightly off the colour is not
// counted. Both bounds are inclusive, as QRect's right() and bottom() name the last pixel inside.
int countColour(const QImage& image, const QRect& area, const QColor& colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb()) ++n;
    return n;
}

// A rotated caption (left or right docked toolbars) lies inside its rectangle, centred across
// it: no glyph is cut at either side.
TEST(VerticalText, CaptionIsCentredAcrossItsRectangle) {
    for (int pointSize : {8, 9, 12, 16}) {
        QFont font = QApplication::font();
        font.setPointSize(pointSize);
        const QFontMetrics fm(font);
        // As tight as a docked toolbar's button: the line's height and a pixel each side.
        const QRect rect(20, 10, fm.height() + 2, 200);
        // The image reaches past the rectangle on both sides, so ink that strays outside it is
        // still recorded and fails the checks below instead of being clipped away.
        QImage image(rect.right() + 40, rect.bottom() + 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // pixels are read.
            QPainter p(&image);
            p.setFont(font);
            p.setPen(Qt::black);
            DrawVerticalText(p, QStringLiteral("Mark&py"), rect, false);
        }
        // These start values are out of range on purpose: if nothing is drawn, right stays -1 and
        // the assertion below stops the test before the edges are compared.
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128) {
                    // Only pixels darker than mid grey count as ink, so faint antialiasing at the
                    // rim of a glyph does not widen the measured extent.
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0) << pointSize;
        EXPECT_GE(left, rect.left()) << pointSize;
        EXPECT_LE(right, rect.right()) << pointSize;
        // The ink from the descenders to the capitals sits about the rectangle's centre line.
        const double inkCentre = (left + right) / 2.0;
        // The tolerance grows with the font because capitals and descenders reach unequally far
        // from the middle. With an ascent of 12 it is 12 / 4 + 1 = 4 pixels either way.
        EXPECT_NEAR(inkCentre, rect.left() + rect.width() / 2.0, fm.ascent() / 4.0 + 1)
            << pointSize;
    }
}

TEST(PopupPainting, SeparatorCheckMarkRadioDotAndHighlight) {
    TTBRootItem root;
    TTBCustomItem* checked = root.AddNew<TTBItem>();
    checked->SetCaption("Checked");
    checked->SetChecked(true);
    TTBCustomItem* plain = root.AddNew<TTBItem>();
    plain->SetCaption("Plain");
    TTBCustomItem* sep = root.AddNew<TTBSeparatorItem>();
    TTBCustomItem* radio = root.AddNew<TTBItem>();
    radio->SetCaption("Radio");
    radio->SetRadioItem(true);
    radio->SetChecked(true);
    TTBCustomItem* selected = root.AddNew<TTBItem>();
    selected->SetCaption("Selected");

    // The popup is built over the finished item tree. The plain item is neither checked nor
    // selected, so its line serves as the comparison for the marks.
    TTBPopupWindow popup(nullptr, root, QApplication::font());
    TTBView& view = popup.View();
    view.UpdatePositions();
    view.Select(view.Find(selected), false);
    const QImage image = popup.grab().toImage();
    const QPalette pal = popup.palette();
    // Layout rectangles start inside the popup's border while the grab includes it, so each one is
    // shifted by the border's width before pixels are read.
    const QPoint origin(TTBPopupWindow::kBorder, TTBPopupWindow::kBorder);

    // Separator: an etched line, shadow over light, 12 px in from both ends at the middle.
    const QRect s = rectOf(view, sep, origin);
    // This is the upper of the two middle rows. A separator with top 40 and height 6 gives y = 42,
    // so the shadow is expected in row 42 and the light in row 43.
    const int y = s.top() + s.height() / 2 - 1;
    EXPECT_EQ(image.pixelColor(s.left() + 12, y).rgb(), pal.color(QPalette::Dark).rgb());
    EXPECT_EQ(image.pixelColor(s.left() + 12, y + 1).rgb(), pal.color(QPalette::Light).rgb());
    // Five pixels from the left edge is still within the 12 pixel inset, so the line must not have
    // begun there.
    EXPECT_NE(image.pixelColor(s.left() + 5, y).rgb(), pal.color(QPalette::Dark).rgb());

    // Check mark and radio dot: button-text pixels in the checked lines' image column only.
    const QRect c = rectOf(view, checked, origin);
    // The image column is taken as a square at the left end of the line, as wide as the line is
    // high.
    const QRect column(c.left(), c.top(), c.height(), c.height());
    // The same square moved down to the plain line, by the distance between the tops of the two
    // lines.
    const QRect plainColumn = column.translated(0, rectOf(view, plain, origin).top() - c.top());
    const QColor mark = pal.color(QPalette::ButtonText);
    EXPECT_GE(countColour(image, column, mark), 8);
    EXPECT_EQ(countColour(image, plainColumn, mark), 0);
    const QRect r = rectOf(view, radio, origin);
    const QRect radioColumn(r.left(), r.top(), r.height(), r.height());
    EXPECT_GE(countColour(image, radioColumn, mark), 9); // the filled 5 x 5 dot at least
    // Different pixel counts show that the radio item gets a shape of its own and not the check
    // mark again.
    EXPECT_NE(countColour(image, radioColumn, mark), countColour(image, column, mark));

    // The selected line is filled with the highlight right of its image column.
    const QRect sel = rectOf(view, selected, origin);
    // The probe sits close to the top right corner, away from the caption's glyphs. The same spot
    // within the checked line's rectangle must not show the highlight.
    EXPECT_EQ(image.pixelColor(sel.right() - 2, sel.top() + 1).rgb(),
              pal.color(QPalette::Highlight).rgb());
    EXPECT_NE(image.pixelColor(c.right() - 2, c.top() + 1).rgb(),
              pal.color(QPalette::Highlight).rgb());
}

TEST(ToolbarPainting, CheckedAndHotButtonsAndTheDropDownArrow) {
    TTBViewControl bar;
    TTBCustomItem* checked = bar.Items().AddNew<TTBItem>();
    checked->SetCaption("Grid");
    checked->SetChecked(true);
    TTBCustomItem* hot = bar.Items().AddNew<TTBItem>();
    hot->SetCaption("Hot");
    bar.Items().AddNew<TTBSeparatorItem>();
    auto* drop = bar.Items().AddNew<TTBSubmenuItem>();
    drop->SetCaption("View");
    drop->SetOptions(tboDropdownArrow);
    // The bar takes its preferred size before it is grabbed, so that the items are laid out within
    // the picture.
    bar.resize(bar.sizeHint());
    bar.View().Select(bar.View().Find(hot), true);
    const QImage image = bar.grab().toImage();
    const QPalette pal = bar.palette();

    // A checked button: sunken (shadow at the top left) and the halftone fill inside.
    const QRect c = rectOf(bar.View(), checked, {});
    EXPECT_EQ(image.pixelColor(c.left(), c.top()).rgb(), pal.color(QPalette::Dark).rgb());
    EXPECT_EQ(image.pixelColor(c.right(), c.bottom()).rgb(), pal.color(QPalette::Light).rgb());
    // In a halftone, horizontal neighbours alternate between light and face colour. Which comes
    // first depends on the pattern's phase, so both orders are accepted.
    const QColor a = image.pixelColor(c.left() + 2, c.top() + 2);
    const QColor b = image.pixelColor(c.left() + 3, c.top() + 2);
    EXPECT_NE(a.rgb(), b.rgb());
    EXPECT_TRUE((a.rgb() == pal.color(QPalette::Light).rgb() &&
                 b.rgb() == pal.color(QPalette::Button).rgb()) ||
                (b.rgb() == pal.color(QPalette::Light).rgb() &&
                 a.rgb() == pal.color(QPalette::Button).rgb()));
    // The hot button: raised (light at the top left, shadow at the bottom right).
    const QRect h = rectOf(bar.View(), hot, {});
    EXPECT_EQ(image.pixelColor(h.left(), h.top()).rgb(), pal.color(QPalette::Light).rgb());
    EXPECT_EQ(image.pixelColor(h.right(), h.bottom()).rgb(), pal.color(QPalette::Dark).rgb());
    // The drop-down arrow: text-coloured pixels in the 8 px arrow part at the right.
    const QRect d = rectOf(bar.View(), drop, {});
    // The area stops short of the button's right edge: with d.right() at 99 it covers columns 89
    // to 96, leaving the last three out.
    const QRect arrow(d.right() - 10, d.top(), 8, d.height());
    EXPECT_GE(countColour(image, arrow, pal.color(QPalette::ButtonText)), 5);
}

// How far the ink inside `area` stands out from `face`: the largest grey difference.
int inkContrast(const QImage& image, const QRect& area, const QColor& face) {
    // An area showing nothing but the face yields 0. Black text on the 0xF0 grey face yields 240,
    // and yellow on black 215, since qGray weights the colour channels.
    int most = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most, std::abs(qGray(image.pixel(x, y)) - qGray(face.rgb())));
    return most;
}

// A disabled caption, image or drop-down arrow stands out less from the face it lies on than
// the enabled one and is still seen, on light, dark and coloured faces alike, on a toolbar and
// in a menu (the palette's own light and shadow shades are left as a coloured dock leaves them).
TEST(ToolbarPainting, DisabledItemsReadAsDisabledOnAnyFace) {
    struct Case {
        const char* name;
        QColor face, text;
    };
    // The text is darker than the face in some cases and lighter in others, so fading by simply
    // lightening or darkening the ink would not pass them all.
    const Case cases[] = {
        {"system grey", QColor(0xF0, 0xF0, 0xF0), Qt::black},
        {"mid grey", QColor(0x80, 0x80, 0x80), Qt::black},
        {"dark blue", QColor(0x10, 0x18, 0x40), QColor(0xE0, 0xE0, 0xE0)},
        {"black", Qt::black, Qt::yellow},
        {"red", QColor(0xC0, 0x10, 0x10), Qt::white},
        {"pale yellow", QColor(0xFF, 0xF0, 0xA0), QColor(0x20, 0x20, 0x60)},
    };
    QPixmap sheet(32, 16);
    sheet.fill(QColor(0xFF, 0x00, 0xFF));
    {
        QPainter p(&sheet);
        // The first image is half white and half black, so part of it stands out on a light face
        // and part on a dark one. The magenta around it is the mask colour.
        p.fillRect(QRect(2, 2, 12, 6), Qt::white);
        p.fillRect(QRect(2, 8, 12, 6), Qt::black);
        p.fillRect(QRect(18, 2, 12, 12), QColor(0x00, 0xC0, 0xFF));
    }
    // The list is declared outside the loop and so outlives the toolbars whose items point to it.
    TTBCustomImageList images(16, 16);
    images.SetImagesBitmap(sheet);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPalette pal = QApplication::palette();
        // The face and the text colour are set for several palette roles, so the same pair applies
        // whether a toolbar or a menu does the painting.
        for (const auto role : {QPalette::Button, QPalette::Window, QPalette::Base})
            pal.setColor(role, c.face);
        for (const auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
            pal.setColor(role, c.text);
        // On a toolbar: captions, images and drop-down arrows.
        TTBViewControl bar;
        bar.setPalette(pal);
        bar.setAutoFillBackground(true);
        // A negative image index makes a plain captioned item; any other makes a submenu item with
        // that image and a drop-down arrow. The cast gives both branches of the conditional one
        // pointer type.
        const auto add = [&](const char* caption, int image, bool enabled) {
            TTBCustomItem* item = image < 0
                                      ? static_cast<TTBCustomItem*>(bar.Items().AddNew<TTBItem>())
                                      : bar.Items().AddNew<TTBSubmenuItem>();
            item->SetCaption(caption);
            if (image >= 0) {
                item->SetImages(&images);
                item->SetImageIndex(image);
                item->SetOptions(tboDropdownArrow);
            }
            item->SetEnabled(enabled);
            return item;
        };
        TTBCustomItem* on = add("Mmmm", -1, true);
        TTBCustomItem* off = add("Mmmm", -1, false);
        TTBCustomItem* onImage = add("a", 0, true);
        TTBCustomItem* offImage = add("b", 0, false);
        bar.resize(bar.sizeHint());
        const QImage image = bar.grab().toImage();
        // Two pixels are trimmed from each side so that edges drawn around a button do not count
        // as ink.
        const auto inner = [&](TTBCustomItem* item) {
            return rectOf(bar.View(), item, {}).adjusted(2, 2, -2, -2);
        };
        const int caption = inkContrast(image, inner(on), c.face);
        const int faded = inkContrast(image, inner(off), c.face);
        // The faded ink must lie between a fifth and three quarters of the enabled contrast. For
        // an enabled contrast of 240 that means above 48 and below 180.
        EXPECT_LT(faded, caption * 3 / 4) << "caption";
        EXPECT_GT(faded, caption / 5) << "caption";
        // The whole item is measured, arrow included, so the figure is that of its strongest ink.
        // A disabled item with only its image faded would therefore still fail.
        const int picture = inkContrast(image, inner(onImage), c.face);
        const int fadedPicture = inkContrast(image, inner(offImage), c.face);
        EXPECT_LT(fadedPicture, picture * 3 / 4) << "image";
        EXPECT_GT(fadedPicture, picture / 5) << "image";

        // In a menu.
        TTBRootItem root;
        TTBCustomItem* line = root.AddNew<TTBItem>();
        line->SetCaption("Mmmm");
        TTBCustomItem* offLine = root.AddNew<TTBItem>();
        offLine->SetCaption("Mmmm");
        offLine->SetEnabled(false);
        TTBPopupWindow popup(nullptr, root, QApplication::font());
        popup.setPalette(pal);
        popup.View().UpdatePositions();
        const QImage menu = popup.grab().toImage();
        const QPoint origin(TTBPopupWindow::kBorder, TTBPopupWindow::kBorder);
        const int menuCaption = inkContrast(menu, rectOf(popup.View(), line, origin), c.face);
        const int menuFaded = inkContrast(menu, rectOf(popup.View(), offLine, origin), c.face);
        EXPECT_LT(menuFaded, menuCaption * 3 / 4) << "menu";
        EXPECT_GT(menuFaded, menuCaption / 5) << "menu";
    }
}

TEST(ToolbarControls, AControlItemPlacesItsWidgetAndForgetsItWhenItGoes) {
    TTBViewControl bar;
    TTBCustomItem* a = bar.Items().AddNew<TTBItem>();
    a->SetCaption("ab");
    auto* box = new QWidget(&bar);
    box->resize(40, 30);
    TTBControlItem* item = AddControl(bar.Items(), box);
    bar.View().UpdatePositions();
    const QRect r = rectOf(bar.View(), item, {});
    // The item takes its size from the widget, and layout then moves the widget to the item's
    // place. The + 1 below is needed because right() is the last pixel inside, so the two items
    // touch without a gap.
    EXPECT_EQ(box->geometry(), r);
    EXPECT_EQ(r.size(), QSize(40, 30));
    EXPECT_EQ(r.left(), rectOf(bar.View(), a, {}).right() + 1);
    std::vector<TTBControl*> controls;
    // Only the control item contributes an entry; the captioned item before it adds none.
    bar.View().CollectControls(controls);
    EXPECT_EQ(controls, std::vector<TTBControl*>{item->Control()});
    // The widget is deleted behind the item's back. The item stays in the toolbar with a null
    // control, and the next layout hides it.
    delete box;
    EXPECT_EQ(item->Control(), nullptr);
    bar.View().UpdatePositions();
    EXPECT_FALSE(bar.View().Find(item)->Show);
    // Freeing the item frees its widget.
    auto* other = new QWidget(&bar);
    // A QPointer turns null when its object is destroyed, so the widget's end can be checked
    // without touching freed memory.
    QPointer<QWidget> watch(other);
    TTBControlItem* second = AddControl(bar.Items(), other);
    bar.Items().Remove(second);
    EXPECT_TRUE(watch.isNull());
}

TEST(ImageLists, SheetsCompanionsAndFreedLists) {
    QPixmap sheet(48, 16);
    sheet.fill(QColor(0xFF, 0x00, 0xFF));
    {
        QPainter p(&sheet);
        p.fillRect(QRect(16, 0, 16, 16), Qt::red);
        p.fillRect(QRect(36, 4, 8, 8), Qt::blue);
    }
    TTBCustomImageList list(16, 16);
    list.SetImagesBitmap(sheet);
    // The 48 pixel sheet is cut into 16 pixel images. This is an assertion because images 0 and 2
    // are read next.
    ASSERT_EQ(list.Count(), 3);
    QImage first = list.Image(0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(first.pixel(3, 3)), 0); // the mask colour is transparent
    QImage third = list.Image(2).toImage().convertToFormat(QImage::Format_ARGB32);
    // Pixel (8, 8) of the third image is (40, 8) of the sheet, inside the blue square that spans
    // 36 to 43 across and 4 to 11 down.
    EXPECT_EQ(QColor(third.pixel(8, 8)).rgb(), QColor(Qt::blue).rgb());
    EXPECT_EQ(qAlpha(third.pixel(1, 1)), 0);

    TTBRootItem root;
    TTBCustomItem* item = root.AddNew<TTBItem>();
    item->SetImages(&list);
    list.SetCheckedImages(&list); // a list is no companion of itself
    EXPECT_EQ(list.CheckedImages(), nullptr);
    {
        // The companion list is destroyed at the end of the block, and the main list must drop its
        // pointer to it.
        TTBCustomImageList hot(16, 16);
        list.SetHotImages(&hot);
        EXPECT_EQ(list.HotImages(), &hot);
    }
    EXPECT_EQ(list.HotImages(), nullptr);
    {
        TTBCustomImageList other(16, 16);
        // This replaces the list set earlier. When the new one is destroyed the item is left with
        // no list; it does not fall back to the first.
        item->SetImages(&other);
    }
    EXPECT_EQ(item->Images(), nullptr);
}

TEST(Services, DragFramesMonitorsAndKeys) {
    // Moving a 2 px frame by one pixel changes only the pixels of the two frames' difference.
    const QRegion change = FrameChangeRegion(QRect(11, 10, 20, 20), QRect(10, 10, 20, 20), 2, 2);
    EXPECT_TRUE(change.contains(QPoint(10, 15)));  // old left edge goes
    EXPECT_FALSE(change.contains(QPoint(11, 15))); // in both frames: unchanged
    EXPECT_TRUE(change.contains(QPoint(30, 15)));  // new right edge comes
    EXPECT_FALSE(change.contains(QPoint(20, 20))); // inside both
    EXPECT_TRUE(FrameChangeRegion(QRect(), QRect(), 2, 2).isEmpty());
    QImage canvas(40, 40, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        // Inverting the same pixels twice restores them. The first call has only a new frame and
        // the second only an old one, so all 1600 pixels must end up black.
        InvertFrameChange(p, QRect(10, 10, 20, 20), QRect(), 2, 0);
        InvertFrameChange(p, QRect(), QRect(10, 10, 20, 20), 0, 2); // erases it again
    }
    EXPECT_EQ(countColour(canvas, canvas.rect(), Qt::black), 40 * 40);

    // A point far from the screens falls back to the primary monitor.
    EXPECT_EQ(MonitorRectOfPoint(QPoint(-5000, -5000), false), PrimaryMonitorRect(false));
    EXPECT_EQ(MonitorRectOfRect(QRect(1, 1, 5, 5), true), PrimaryMonitorRect(true));
}

// Hook procedures are captureless functions, so their counts are kept at namespace scope.
int firstCalls = 0;
int secondCalls = 0;
void throwingProc(THookProcEvent event, QObject*, std::uintptr_t, void*) {
    if (event == hkDestroyWindow) {
        // The call is counted before the throw, so the test can tell that the procedure did run.
        ++firstCalls;
        throw std::runtime_error("hook procedure failed");
    }
}
void countingProc(THookProcEvent event, QObject*, std::uintptr_t, void*) {
    if (event == hkDestroyWindow) ++secondCalls;
}

TEST(WindowHooks, SharedByUsersAndRemovedWithTheLast) {
    // Only the addresses of these variables matter: they identify two separate users of the hooks.
    const int a = 0;
    const int b = 0;
    // These two events need two different underlying hooks, hkCallWndProc and hkCBT, while the
    // message hook stays out.
    const THookProcEvents events = HookEvent(hkActivate) | HookEvent(hkDestroyWindow);
    InstallHookProc(&a, countingProc, events);
    InstallHookProc(&b, countingProc, events);
    InstallHookProc(&b, countingProc, events); // nothing new for a second registration
    EXPECT_TRUE(HookInstalled(hkCallWndProc));
    EXPECT_TRUE(HookInstalled(hkCBT));
    EXPECT_FALSE(HookInstalled(hkGetMessageHook));
    // Three registrations but two users: the repeated one for b is not counted, so a single
    // uninstall for b is enough to release the hook.
    EXPECT_EQ(HookRefCount(hkCallWndProc), 2);
    UninstallHookProc(&a, countingProc);
    EXPECT_TRUE(HookInstalled(hkCallWndProc));
    UninstallHookProc(&b, countingProc);
    EXPECT_FALSE(HookInstalled(hkCallWndProc));
    EXPECT_FALSE(HookInstalled(hkCBT));
}

TEST(WindowHooks, AProcedureThatThrowsDoesNotStopTheOthers) {
    const int user = 0;
    // The counters are global and keep their values between runs, so they start again from zero
    // here.
    firstCalls = secondCalls = 0;
    InstallHookProc(&user, throwingProc, HookEvent(hkDestroyWindow));
    InstallHookProc(&user, countingProc, HookEvent(hkDestroyWindow));
    {
        // Leaving the block destroys the window and raises the event. An exception escaping from
        // there would leave a destructor, which ends the program, so it has to be caught on the
        // way.
        QWidget window;
        window.show();
    }
    EXPECT_EQ(firstCalls, 1);
    // The counting procedure was registered after the throwing one and must still get the event.
    EXPECT_EQ(secondCalls, 1);
    // One user holds two procedures here, and each needs its own removal before the hook goes.
    UninstallHookProc(&user, throwingProc);
    UninstallHookProc(&user, countingProc);
    EXPECT_FALSE(HookInstalled(hkCBT));
}

TEST(WindowHooks, KeyMessagesReachGetMessageProceduresWhichMayTakeThem) {
    // Static, so that the lambda can use it without a capture and still convert to a hook
    // procedure. It is reset below because it survives a repeated run.
    static int keys = 0;
    keys = 0;
    const int user = 0;
    // Counts the key presses and takes "b".
    THookProc proc = [](THookProcEvent e, QObject*, std::uintptr_t, void* lParam) {
        auto* message = static_cast<THookMessage*>(lParam);
        // The event is tested first, so the message is looked into only for hkGetMessage. Key
        // releases pass through here uncounted.
        if (e != hkGetMessage || message->event->type() != QEvent::KeyPress) return;
        ++keys;
        // Marking the message as handled keeps the key press from reaching the line edit.
        if (static_cast<QKeyEvent*>(message->event)->key() == Qt::Key_B) message->handled = true;
    };
    InstallHookProc(&user, proc, HookEvent(hkGetMessage));
    QLineEdit edit;
    edit.show();
    QTest::keyClicks(&edit, "ab");
    // Both presses are seen by the procedure, but only "a" arrives in the edit because "b" was
    // taken.
    EXPECT_EQ(keys, 2);
    EXPECT_EQ(edit.text(), "a");
    UninstallHookProc(&user, proc);
    EXPECT_FALSE(HookInstalled(hkGetMessageHook));
}

} // namespace
} // namespace quorvel
