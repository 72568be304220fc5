// The program's contrast rule for every kind of control, kept by the application's style: a form
// in each factory preset's colours (and in the system's with the scheme off) holds one control
// of each kind, enabled and disabled; their texts are measured on the pixels they are painted
// with. An enabled text reads 4.5 : 1 or more, a disabled one 3 : 1 or more and fainter than its
// enabled neighbour; a disabled picture likewise.

#include "core/ui/readable_style.h"

#include "core/colour_scheme.h"
#include "core/ui/small_dialogs.h"
#include "support/temp_dir.h"
#include "support/ui/text_contrast.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// The application's style for the test's time, the one before it put back after.
class WithReadableStyle {
public:
    WithReadableStyle() : before_(QApplication::style()->name()) {
        QApplication::setStyle(new TReadableStyle);
    }
    ~WithReadableStyle() { QApplication::setStyle(before_); }

private:
    QString before_;
};

// The scheme in use for the test's time.
class WithScheme {
public:
    WithScheme(int preset, bool on) : scheme_((dir_ / "ZORSettings140.ini").string()) {
        TGUIScheme rec;
        TZORGUI::DefaultScheme(preset, rec);
        rec.UseSkin = on;
        scheme_.LoadDefaults();
        scheme_.SetScheme(rec);
        ZORGUI = &scheme_;
    }
    ~WithScheme() { ZORGUI = before_; }
    const TZORGUI& scheme() const { return scheme_; }

private:
    test::TempDir dir_;
    TZORGUI scheme_;
    TZORGUI* before_ = ZORGUI;
};

// One control's text (or picture) and the part of the control it lies on.
struct Shown {
    std::string what;
    QWidget* widget;
    std::function<QRect(QWidget&)> area;
};

QRect inner(QWidget& w) {
    return w.rect().adjusted(3, 3, -3, -3);
}

QImage picture(const Shown& s) {
    return s.widget->grab(s.area(*s.widget)).toImage();
}

QIcon squareIcon(const QColor& colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.fillRect(2, 2, 12, 12, colour);
    p.end();
    return QIcon(pixmap);
}

TEST(ReadableStyle, EveryKindOfControlReadsInEveryPresetAndDisabledReadsFainter) {
    WithReadableStyle style;
    for (const bool on : {true, false})
        for (int preset = 0; preset < kSchemePresetCount; ++preset) {
            const std::string where =
                "preset " + std::to_string(preset + 1) + (on ? ", scheme on" : ", scheme off");
            SCOPED_TRACE(where);
            WithScheme scheme(preset, on);
            const TZORGUI& gui = scheme.scheme();

            QDialog form;
            ApplySchemeColors(form, true);
            auto* grid = new QGridLayout(&form);
            const auto pair = [&](auto* enabled, auto* disabled, int row) {
                grid->addWidget(enabled, row, 0);
                grid->addWidget(disabled, row, 1);
                disabled->setEnabled(false);
            };
            auto* label = new QLabel(QStringLiteral("Delay 12.5 ms"), &form);
            auto* labelOff = new QLabel(QStringLiteral("Delay 12.5 ms"), &form);
            pair(label, labelOff, 0);
            auto* check = new QCheckBox(QStringLiteral("Auto search"), &form);
            auto* checkOff = new QCheckBox(QStringLiteral("Auto search"), &form);
            pair(check, checkOff, 1);
            auto* push = new QPushButton(QStringLiteral("New"), &form);
            auto* pushOff = new QPushButton(QStringLiteral("Edit"), &form);
            pair(push, pushOff, 2);
            auto* tool = new QToolButton(&form);
            auto* toolOff = new QToolButton(&form);
            for (QToolButton* t : {tool, toolOff})
                t->setText(QStringLiteral("..."));
            pair(tool, toolOff, 3);
            auto* image = new QToolButton(&form);
            auto* imageOff = new QToolButton(&form);
            for (QToolButton* t : {image, imageOff}) {
                t->setIcon(squareIcon(fromBgr(gui.Color(27))));
                t->setIconSize(QSize(16, 16));
                t->setFixedSize(26, 26);
                // As a bar's picture: on the form's face, raised under the mouse only.
                t->setAutoRaise(true);
            }
            pair(image, imageOff, 4);
            auto* list = new QComboBox(&form);
            auto* listOff = new QComboBox(&form);
            for (QComboBox* l : {list, listOff}) {
                l->addItem(QStringLiteral("1/3 octave"));
                l->setMinimumWidth(160);
            }
            pair(list, listOff, 5);
            auto* tabs = new QTabBar(&form);
            tabs->addTab(QStringLiteral("Filter"));
            tabs->addTab(QStringLiteral("Curve"));
            grid->addWidget(tabs, 6, 0, 1, 2);
            auto* progress = new QProgressBar(&form);
            progress->setRange(0, 100);
            progress->setValue(100);
            progress->setTextVisible(true);
            grid->addWidget(progress, 7, 0, 1, 2);
            // An OK panel in the form's colours turned round: the text colour as its face.
            auto* inverted = new QPushButton(QStringLiteral("OK"), &form);
            {
                QPalette p = inverted->palette();
                p.setColor(QPalette::Button, p.color(QPalette::ButtonText));
                p.setColor(QPalette::ButtonText, form.palette().color(QPalette::Window));
                inverted->setPalette(p);
            }
            grid->addWidget(inverted, 8, 0);
            ApplySchemeColors(form, true);
            form.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

            const auto textArea = [](QWidget& w) {
                // Right of a check box's indicator.
                const int left = w.style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                 w.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
                return w.rect().adjusted(left, 1, -1, -1);
            };
            const auto upperHalf = [](QWidget& w) {
                return QRect(3, 3, w.width() - 26, w.height() / 2 - 3);
            };
            const auto firstTab = [tabs](QWidget&) {
                return tabs->tabRect(0).adjusted(3, 3, -3, -3);
            };
            const auto whole = [](QWidget& w) { return w.rect(); };
            const std::vector<std::pair<Shown, Shown>> pairs = {
                {{"label", label, whole}, {"disabled label", labelOff, whole}},
                {{"check box", check, textArea}, {"disabled check box", checkOff, textArea}},
                {{"push button", push, inner}, {"disabled push button", pushOff, inner}},
                {{"tool button", tool, inner}, {"disabled tool button", toolOff, inner}},
                {{"image-only button", image, inner},
                 {"disabled image-only button", imageOff, inner}},
                {{"closed list", list, upperHalf}, {"disabled closed list", listOff, upperHalf}},
            };
            const std::vector<Shown> alone = {
                {"tab", tabs, firstTab},
                {"progress bar", progress, inner},
                {"turned-round OK panel", inverted, inner},
            };
            std::ostringstream seen;
            for (const auto& [enabled, disabled] : pairs) {
                const test::TextLook e = test::LookAt(picture(enabled));
                const test::TextLook d = test::LookAt(picture(disabled));
                seen << enabled.what << " " << e.contrast << ", " << d.contrast << "; ";
                // A picture's colours are the user's (a quick trace's); its disabled grey is
                // the style's.
                const bool isPicture = enabled.widget == image;
                if (!isPicture) {
                    EXPECT_GE(test::TextContrast(picture(enabled)), kReadableTextContrast)
                        << enabled.what << ": " << e.text.name().toStdString() << " on "
                        << e.face.name().toStdString();
                }
                EXPECT_GE(test::TextContrast(picture(disabled)), kLeastTextContrast)
                    << disabled.what << ": " << d.text.name().toStdString() << " on "
                    << d.face.name().toStdString();
                // Visibly fainter: by a step a reader sees beside the enabled one (a picture
                // fainter than 3 : 1 itself is greyed, not faded further).
                if (!isPicture || e.contrast >= 1.1 * (kLeastTextContrast + 0.3)) {
                    EXPECT_LE(d.contrast * 1.1, e.contrast)
                        << disabled.what << " (" << d.contrast << " : 1) beside " << enabled.what
                        << " (" << e.contrast << " : 1)";
                }
            }
            for (const Shown& s : alone) {
                const test::TextLook l = test::LookAt(picture(s));
                seen << s.what << " " << l.contrast << "; ";
                EXPECT_GE(test::TextContrast(picture(s)), kReadableTextContrast)
                    << s.what << ": " << l.text.name().toStdString() << " on "
                    << l.face.name().toStdString();
            }
            std::printf("[readable] %s: %s\n", where.c_str(), seen.str().c_str());
        }
}

// The pen of a painter that draws its own text on its own fill.
TEST(ReadableStyle, PaintedTextReadsOnItsFill) {
    struct Case {
        QColor text;
        QColor back;
    };
    // Scale labels (colour 4) on the factory presets' window colours, a grey in the middle, and
    // a text that already reads.
    const Case cases[] = {{QColor(0xFF, 0x8A, 0x15), QColor(0x6A, 0x6A, 0x6A)},
                          {QColor(0xFF, 0x8A, 0x15), QColor(0x15, 0x15, 0x15)},
                          {QColor(0xFF, 0x8A, 0x15), QColor(0xF0, 0xF0, 0xF0)},
                          {QColor(0xFF, 0x8A, 0x15), QColor(0xFF, 0xFF, 0xFF)},
                          {QColor(0x80, 0x80, 0x80), QColor(0x75, 0x75, 0x75)},
                          {QColor(Qt::black), QColor(Qt::white)}};
    for (const Case& c : cases) {
        const QColor pen = PaintedTextColour(c.text, c.back);
        EXPECT_GE(test::Contrast(pen, c.back), kPaintedTextContrast - 0.2)
            << c.text.name().toStdString() << " on " << c.back.name().toStdString();
    }
    EXPECT_EQ(PaintedTextColour(Qt::black, Qt::white), QColor(Qt::black));
}

} // namespace
} // namespace quorvel
