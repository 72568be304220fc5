#include "app/mode_switching.h"
#include "app/settings_pages.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window.h"
#include "app/ui/setup_ex.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/settings_fixture.h"
#include "core/ui/help_window.h"
#include "core/ui/qt_message_box.h"
#include "core/ui/set_data_pages.h"
#include "core/ui/set_options_page.h"
#include "core/ui/set_system_pages.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/set_colors_page.h"
#include "main_window_fixture.h"
#include "main_window_options.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "platform/registry.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/ui/list_colours.h"
#include "support/ui/screenshots.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_layout.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/program_traces.h"
#include "traces/target_trace.h"
#include "traces/ui/trace_manager.h"
#include "traces/ui/xcurve_set.h"
#include "transfer/ui/fft_frame.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class MainWindowPagesTest : public test::SettingsFixture {
protected:
    MainWindowPagesTest() {
        // The window runs on the program's own settings, as the program's does: what the mode
        // switch and the pages read there is this window's, not what an earlier test left.
        settings = TGlobalSettings{};
        fs::create_directories(user.programFolder() / "lang");
        test::writeFile(user.programFolder() / "lang" / "English.qllf", test::SmallLanguageFile());
        fs::copy(fs::path(QUORVEL_SOURCE_DIR) / "help", user.programFolder() / "help",
                 fs::copy_options::recursive);
        program.emplace(user, cwd());
    }
    void SetUp() override { ASSERT_TRUE(program->Started()); }
    // Resetting the positions stops the layout saving for the rest of the process; the next
    // test is a new start of the program.
    ~MainWindowPagesTest() override { ResumeLayoutSavingForTests(); }
    MainStartupOptions options() { return test::TestMainOptions(user, settings); }
    // Waits for the start mode, which the window opens a moment after it was made, and closes
    // it: a page opened before would be closed by it.
    static void started(TZORMAT& w) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.CurrentWindow() != kModeStarting; }, 20000));
        w.CloseCurrentMode();
    }
    // Leaving a page lets the start mode open again by the start timer, at a time of its own:
    // waits for it and closes what it opened, until the timer stays quiet.
    static void closeTheStartModeAfterAPage(TZORMAT& w) {
        const QTimer* startTimer = w.findChild<QTimer*>(QStringLiteral("startTimer"));
        ASSERT_NE(startTimer, nullptr);
        // The timer may be armed by a message still on its way: close until it stays quiet.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool quiet = false;
        while (!quiet && std::chrono::steady_clock::now() < deadline) {
            while (startTimer->isActive() && std::chrono::steady_clock::now() < deadline)
                QTest::qWait(10);
            w.CloseCurrentMode();
            QTest::qWait(20);
            quiet = !startTimer->isActive();
        }
        ASSERT_TRUE(quiet);
    }
    TGlobalSettings& settings = GlobalSettings();
    std::optional<test::TestProgramStart> program;
    test::RecordedBoxes boxes;
};

// Every SETUP entry opens its page and EXIT closes it; Sampling and System are not listed in
// SETUP but chosen after Ctrl+Alt+S.
TEST_F(MainWindowPagesTest, EverySetupEntryOpensItsPageAndExitClosesIt) {
    TZORMAT w(options());
    w.show();
    QApplication::setActiveWindow(&w);
    started(w);
    struct Case {
        std::int32_t id;
        std::function<bool(QWidget*)> isPage;
        int setupEx; // the Ctrl+Alt+S choice; 0: listed in SETUP
    };
    const Case cases[] = {
        {21, [](QWidget* a) { return a->findChild<TSetColors*>() != nullptr; }, 0},
        {23, [](QWidget* a) { return a->findChild<TSetoptions*>() != nullptr; }, 0},
        {24, [](QWidget* a) { return a->findChild<TSetDaten*>() != nullptr; }, 0},
        {25, [](QWidget* a) { return a->findChild<TSetAuswertung*>() != nullptr; }, 0},
        {26, [](QWidget* a) { return a->findChild<TSetSampling*>() != nullptr; }, kSetupExFirst},
        {27, [](QWidget* a) { return a->findChild<TSetSystem*>() != nullptr; }, kSetupExSecond},
        {29, [](QWidget* a) { return a->findChild<TSetWindows*>() != nullptr; }, 0},
    };
    for (const Case& c : cases) {
        QAction* action = w.PageAction(c.id);
        ASSERT_NE(action, nullptr);
        ASSERT_EQ(action->isVisible(), c.setupEx == 0) << c.id;
        if (c.setupEx == 0) {
            ASSERT_TRUE(action->isEnabled()) << c.id;
            action->trigger();
        } else {
            w.runSetupEx = [&](TsetupEx&) { return c.setupEx; };
            // X delivers the keys to the focus widget.
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : &w, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        }
        ASSERT_EQ(w.CurrentWindow(), c.id);
        EXPECT_TRUE(c.isPage(w.LeftArea())) << c.id;
        EXPECT_TRUE(w.SaveSetupAction()->isVisible()) << "the settings layout";
        EXPECT_FALSE(w.Bars().TBModulSelect->isVisible()) << "the settings layout";
        w.smExitClick();
        EXPECT_NE(w.CurrentWindow(), c.id) << c.id;
        // What the start timer opens after the page is closed before the next entry.
        ASSERT_NO_FATAL_FAILURE(closeTheStartModeAfterAPage(w));
        EXPECT_EQ(w.CurrentWindow(), kModeNone) << c.id;
        EXPECT_TRUE(w.Bars().TBModulSelect->isVisible()) << c.id;
    }
}

TEST_F(MainWindowPagesTest, TheAveragesResetOptionSaysWhatItDoes) {
    fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / "lang" / "English.qllf",
                  user.programFolder() / "lang" / "English.qllf",
                  fs::copy_options::overwrite_existing);
    TZORMAT w(options());
    started(w);
    w.PageAction(23)->trigger();
    auto* page = w.LeftArea()->findChild<TSetoptions*>();
    ASSERT_NE(page, nullptr);
    const QString caption = page->CheckBox2->text();
    EXPECT_TRUE(caption.contains("MLS") && caption.contains("averages")) << caption.toStdString();
    w.smExitClick();
}

// A language chosen on the options page shows at once: in the main window's menus and in the
// MLS window's toolbar, and so does the way back.
TEST_F(MainWindowPagesTest, ALanguageChosenOnTheOptionsPageShowsAtOnce) {
    const fs::path lang = user.programFolder() / "lang";
    for (const char* name : {"English.qllf", "Deutsch.qllf"})
        fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / "lang" / name, lang / name,
                      fs::copy_options::overwrite_existing);
    TZORMAT w(options());
    w.show();
    started(w);
    // The menu as the user finds it on the first start: by its English caption.
    TTBCustomItem* traces = nullptr;
    TTBCustomItem& menu = w.Bars().tbSetupExitHelp->Items();
    for (int i = 0; i < menu.Count(); ++i)
        if (menu.Items(i)->Caption() == "Traces") traces = menu.Items(i);
    ASSERT_NE(traces, nullptr);
    struct Case {
        const char* file;
        std::vector<std::string> traces;     // the menu, then its items
        std::vector<std::string> mlsToolbar; // repeat, start, room, STI, smoothed FFT
        const char* quickTrace;              // Setup's quick-trace menu
        const char* traceManager;            // the trace manager's caption, its clear button
        const char* clearAll;
        std::vector<std::string> modeHints; // MLS, transfer function, live analyser, toolbar
        const char* targetCurve;            // the target curve's settings window
    };
    const Case cases[] = {
        {"Deutsch.qllf",
         {"Kurven", "Kurvenmanager (Strg+T)", "Schnellkurven-Matrix", "Automatisch speichern",
          "Optimale Verzögerung suchen", "Cursor-Information", "Zuletzt benutzte Dateien"},
         {"Wiederholen", "Start", "Raumakustik", "STI", "FFT geglättet"},
         "Schnellkurve",
         "Kurvenmanager",
         "Alle löschen",
         {"MLS-Messung", "Übertragungsfunktion", "Live-Analysator", "Messmodus wählen"},
         "Zielkurve"},
        {"English.qllf",
         {"Traces", "Trace manager (Ctrl+T)", "Quick trace matrix", "Save automatically",
          "Find optimum delay", "Cursor information", "Recent files"},
         {"Repeat", "Start", "Room acoustics", "STI", "Smooth FFT"},
         "Quick trace",
         "Trace manager",
         "Clear all",
         {"MLS measurement", "Transfer function", "Live analyser", "Choose the measurement mode"},
         "Target curve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(w.OpenSettingsPage(kOptionsSettingsPage));
        auto* page = w.LeftArea()->findChild<TSetoptions*>();
        ASSERT_NE(page, nullptr);
        page->chooseLanguage = [&](const std::string&) { return (lang / c.file).string(); };
        QTest::mouseClick(page->pChangeLanguage, Qt::LeftButton);
        w.aSaveSetupExecute();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return w.CurrentWindow() != kOptionsSettingsPage; }, 20000));
        std::vector<std::string> shownTraces = {traces->Caption()};
        for (int i = 0; i < traces->Count(); ++i)
            shownTraces.push_back(traces->Items(i)->Caption());
        EXPECT_EQ(shownTraces, c.traces);
        // The Setup menu's quick traces, as the menu shows it before it is opened.
        ASSERT_NE(w.smQuickTraces, nullptr);
        EXPECT_EQ(w.smQuickTraces->Caption(), c.quickTrace);
        // The trace manager, made at start, follows the language too.
        ASSERT_NE(w.TraceManager(), nullptr);
        EXPECT_EQ(w.TraceManager()->windowTitle(), c.traceManager);
        EXPECT_EQ(w.TraceManager()->bbClear->text(), c.clearAll);
        // The mode buttons' hints and the mode toolbar's hint.
        const std::vector<std::string> hints = {
            w.ModeAction(kModeMls)->toolTip().toStdString(),
            w.ModeAction(kModeTransfer)->toolTip().toStdString(),
            w.ModeAction(kModeAnalyser)->toolTip().toStdString(),
            w.Bars().TBModulSelect->toolTip().toStdString()};
        EXPECT_EQ(hints, c.modeHints);
        // The target curve's settings window, made at start, as the live analyser opens it.
        ASSERT_NE(XCurveSet(), nullptr);
        EXPECT_EQ(XCurveSet()->windowTitle().toStdString(), c.targetCurve);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.CurrentWindow() != kModeStarting; }, 20000));
        w.ModeAction(kModeMls)->trigger();
        ASSERT_EQ(w.CurrentWindow(), kModeMls);
        auto* mls = w.LeftArea()->findChild<TMLS*>();
        ASSERT_NE(mls, nullptr);
        const std::vector<std::string> shown = {
            mls->aRepeatIT->text().toStdString(), mls->TBStart->Caption(),
            mls->aRoom->text().toStdString(), mls->aSTI->text().toStdString(),
            mls->aSmoothFFT->text().toStdString()};
        EXPECT_EQ(shown, c.mlsToolbar);
        w.CloseCurrentMode();
    }
}

// Started in German, the windows speak German: the start-up's status line while the hook-up
// picture may show, the trace manager with the hints of every row (those below the fifth as
// well), the quit question's buttons, the live analyser's automatic gain item and the transfer
// window's side frame with its delay lines before any delay is known.
TEST_F(MainWindowPagesTest, StartedInGermanTheWindowsSpeakGerman) {
    const fs::path lang = user.programFolder() / "lang";
    fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / "lang" / "Deutsch.qllf", lang / "Deutsch.qllf",
                  fs::copy_options::overwrite_existing);
    MainStartupOptions o = options();
    o.chooseLanguageFile = [&](const std::string&, const std::string&) {
        return (lang / "Deutsch.qllf").string();
    };
    std::vector<std::string> statuses;
    o.status = [&](std::string_view text) { statuses.emplace_back(text); };
    TZORMAT w(o);
    w.show();
    started(w);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                        "Hardware-Information zeigen (falls eingeschaltet)"),
              statuses.end());

    TTraceMan* traces = w.TraceManager();
    ASSERT_NE(traces, nullptr);
    EXPECT_EQ(traces->windowTitle(), "Kurvenmanager");
    for (std::size_t n = 0; n < traces->Rows.size(); ++n) {
        SCOPED_TRACE(n + 1);
        const TTraceMan::Row& r = traces->Rows[n];
        EXPECT_EQ(r.load->toolTip(), "Kurve laden");
        EXPECT_EQ(r.show->toolTip(), "Kurve anzeigen");
        EXPECT_EQ(r.options->toolTip(), "Optionen");
        EXPECT_EQ(r.average->toolTip(), "Zur Hauptkurve mitteln");
    }
    EXPECT_EQ(traces->bbClear->text(), "Alle löschen");

    // The quit question as the box shows it; No keeps the program running.
    QStringList buttons;
    QString question;
    SetMessageBoxHandler([&](const MessageBoxRequest& request) {
        const auto box = CreateMessageBox(request);
        question = box->text();
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        return MessageAnswer::No;
    });
    w.close();
    buttons.sort();
    // Alt and the first letter answer, as on the system's own buttons.
    EXPECT_EQ(buttons, QStringList({"&Ja", "&Nein"})) << question.toStdString();

    w.ModeAction(kModeAnalyser)->trigger();
    TRTA* rta = nullptr;
    ASSERT_TRUE(test::waitFor(
        [&] { return (rta = qobject_cast<TRTA*>(FindLiveAnalyser(w.LeftArea()))) != nullptr; },
        60000));
    TTBCustomItem* autoGain = rta->Toolbars().Item("AUTOGAINSET1");
    ASSERT_NE(autoGain, nullptr);
    EXPECT_EQ(autoGain->Caption(), "Pegel automatisch zentrieren");
    w.CloseCurrentMode();

    w.ModeAction(kModeTransfer)->trigger();
    ASSERT_EQ(w.CurrentWindow(), kModeTransfer);
    // The frame is no QObject of its own kind: found by its name.
    auto* frame = static_cast<TFrameFFT*>(w.findChild<QWidget*>(QStringLiteral("FrameFFT")));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->StaticText1->text(), "Keine gültige");
    EXPECT_EQ(frame->StaticText2->text(), "Verzögerungsinfo");
    w.CloseCurrentMode();

    // The MLS window's side panel is as wide as its longest German caption needs.
    w.ModeAction(kModeMls)->trigger();
    ASSERT_EQ(w.CurrentWindow(), kModeMls);
    auto* side = w.findChild<Tmlsframe*>();
    ASSERT_NE(side, nullptr);
    ASSERT_TRUE(test::waitFor([&] { return side->isVisible() && side->width() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(side->SaveDelay->Caption(), "Cursor als Delay speichern");
    const QFontMetrics metrics(side->font());
    EXPECT_GE(side->width(),
              metrics.horizontalAdvance(QStringLiteral("Cursor als Delay speichern")) + 20);
    w.CloseCurrentMode();
}

// The data page shows each weight class in its colour on the class's button.
TEST_F(MainWindowPagesTest, TheWeightClassButtonsShowTheirColours) {
    TZORMAT w(options());
    w.show();
    started(w);
    w.PageAction(24)->trigger();
    auto* page = w.LeftArea()->findChild<TSetDaten*>();
    ASSERT_NE(page, nullptr);
    for (int k = 0; k < 3; ++k) {
        const QColor colour = fromBgr(static_cast<std::uint32_t>(page->WeightColour(k)));
        const QImage image = page->pBCol[static_cast<std::size_t>(k)]->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += QColor(image.pixel(x, y)) == colour;
        EXPECT_GE(count, 60) << "class " << k << " in " << colour.name().toStdString();
    }
    w.smExitClick();
}

// With the colour scheme on, the start-mode list is drawn in the scheme's list colours: its
// face and its items.
TEST_F(MainWindowPagesTest, TheStartModeListTakesTheSchemesListColours) {
    TZORMAT w(options());
    w.show();
    ASSERT_NE(ZORGUI, nullptr);
    ZORGUI->SetUseSkin(true);
    w.PageAction(kOptionsSettingsPage)->trigger();
    auto* page = w.LeftArea()->findChild<TSetoptions*>();
    ASSERT_NE(page, nullptr);
    QComboBox& combo = *page->cbstartMode;
    const QColor back = fromBgr(ZORGUI->Color(25));
    // The style shades the face a little.
    const auto share = [&](const QImage& image) { return test::ColourShare(image, back); };
    EXPECT_GT(share(combo.grab().toImage()), 0.3) << back.name().toStdString();
    QImage item(200, 20, QImage::Format_RGB32);
    item.fill(Qt::magenta);
    {
        QPainter painter(&item);
        QStyleOptionViewItem option;
        option.rect = item.rect();
        combo.view()->itemDelegate()->paint(&painter, option, combo.model()->index(0, 0));
    }
    EXPECT_GT(share(item), 0.5);
    ZORGUI->SetUseSkin(false);
    w.smExitClick();
}

// The colour page with the scheme on: its colour list and the preview's test list show the
// list colours on their closed faces and, opened with a click, on their rows; the frequency
// scale under the preview carries the third-octave labels ("125" and "160" between the "100"
// and "200" of the decade set, "1.25k" and "1.6k" between "1k" and "2k").
TEST_F(MainWindowPagesTest, TheColourPageListsAndFrequencyScale) {
    TZORMAT w(options());
    w.resize(1500, 1000); // room for the whole page
    w.show();
    ASSERT_NE(ZORGUI, nullptr);
    ZORGUI->SetUseSkin(true);
    started(w);
    w.PageAction(kColourSettingsPage)->trigger();
    auto* page = w.LeftArea()->findChild<TSetColors*>();
    ASSERT_NE(page, nullptr);
    const QColor back = fromBgr(ZORGUI->Color(25));
    const QColor text = fromBgr(ZORGUI->Color(26));
    for (QComboBox* list : {page->cbColor, page->cbTest}) {
        SCOPED_TRACE(list == page->cbColor ? "cbColor" : "cbTest");
        const QImage face = list->grab().toImage();
        ASSERT_FALSE(face.isNull());
        EXPECT_GT(test::ColourShare(face, back), 0.5);
        // The test list's entry; the colour list's names are texts of the full language file.
        if (list == page->cbTest) {
            EXPECT_GT(test::ColourShare(face, text), 0.0) << "the entry's text";
        }
        EXPECT_EQ(test::ColourShare(face, QColor(Qt::white)), 0.0);
        const QImage rows = test::OpenedListImage(*list);
        ASSERT_FALSE(rows.isNull()) << "the list did not open";
        EXPECT_GT(test::ColourShare(rows, back), 0.3) << back.name().toStdString();
        EXPECT_GT(test::ColourShare(rows, text), 0.0) << "the rows' text";
        EXPECT_LT(test::ColourShare(rows, QColor(Qt::white), 60), 0.05);
    }
    ZORGUI->SetUseSkin(false);

    // The strip lies under the preview graph, 40 Hz at its left edge and 22 kHz at the graph's
    // right edge; a label is written around its frequency's place.
    QWidget& strip = *page->pbFQScale;
    const double graphWidth = page->cpb->width();
    ASSERT_GT(graphWidth, 400.0);
    ASSERT_EQ(strip.mapTo(page, QPoint()).x(), page->cpb->mapTo(page, QPoint()).x());
    const QImage labels = strip.grab().toImage();
    const QRgb background = labels.pixel(labels.width() / 2, labels.height() - 1);
    const auto x = [&](double f) {
        return static_cast<int>(
            std::lround(std::log10(f / 40.0) / std::log10(22000.0 / 40.0) * graphWidth));
    };
    for (const auto& [from, to] : {std::pair{118.0, 168.0}, std::pair{1150.0, 1750.0}}) {
        int ink = 0;
        for (int column = x(from); column <= x(to); ++column)
            for (int y = 0; y < labels.height(); ++y)
                ink += labels.pixel(column, y) != background;
        EXPECT_GT(ink, 20) << "no labels between " << from << " and " << to << " Hz";
    }
    w.smExitClick();
}

// While the colour page is open the target curve shows as the plain X-curve in its preview,
// in the colours being edited: a new band colour and a new curve colour show at once, and
// leaving the page gives the target curve back its own settings.
TEST_F(MainWindowPagesTest, TheColourPagePreviewsTheTargetCurveColours) {
    TZORMAT w(options());
    w.resize(1500, 1000);
    w.show();
    started(w);
    TTargetTrace* target = TargetTrace();
    ASSERT_NE(target, nullptr);
    target->SetVisible(false);
    target->SetTraceOnly(true);
    target->SetSeats(6);
    target->SetOffset(-30, false);
    target->SetOffset(7, true);
    w.PageAction(kColourSettingsPage)->trigger();
    auto* page = w.LeftArea()->findChild<TSetColors*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(target->GetVisible());
    EXPECT_EQ(target->GetMode(), kTargetXCurve);
    EXPECT_FALSE(target->GetTraceOnly());
    const auto count = [&](std::int32_t colour) {
        const QImage image = page->cpb->grab().toImage();
        const QColor wanted = fromBgr(static_cast<std::uint32_t>(colour));
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == wanted;
        return n;
    };
    // Colours nothing else on the preview has: band (40) and curve (18), chosen on the page.
    struct Case {
        int colour;
        std::int32_t chosen;
        int least; // pixels: the band is a filled area, the curve a line across the graph
    };
    for (const Case& c : {Case{40, 0x00A01F6B, 2000}, Case{18, 0x003C8A15, 300}}) {
        SCOPED_TRACE(c.colour);
        ASSERT_EQ(count(c.chosen), 0);
        int item = -1;
        for (int i = 0; i < page->cbColor->count(); ++i) {
            page->cbColor->setCurrentIndex(i);
            if (page->SelectedColour() == c.colour) item = i;
        }
        ASSERT_GE(item, 0);
        page->cbColor->setCurrentIndex(item);
        page->chooseColour = [&](std::int32_t) { return std::optional<std::int32_t>(c.chosen); };
        QTest::mouseClick(page->pSelCol, Qt::LeftButton);
        EXPECT_GE(count(c.chosen), c.least);
    }
    w.smExitClick();
    EXPECT_NE(w.CurrentWindow(), kColourSettingsPage);
    EXPECT_FALSE(target->GetVisible());
    EXPECT_TRUE(target->GetTraceOnly());
    EXPECT_EQ(target->GetSeats(), 6);
    EXPECT_EQ(target->GetOffset(false), -30);
    EXPECT_EQ(target->GetOffset(true), 7);
    ASSERT_NO_FATAL_FAILURE(closeTheStartModeAfterAPage(w));
}

TEST_F(MainWindowPagesTest, AnOptionSavedOnThePageIsThereAfterARestart) {
    bool before = false;
    {
        TZORMAT w(options());
        started(w);
        ASSERT_TRUE(w.OpenSettingsPage(kOptionsSettingsPage));
        auto* page = w.LeftArea()->findChild<TSetoptions*>();
        ASSERT_NE(page, nullptr);
        before = page->cbStaticGap->isChecked();
        page->cbStaticGap->toggle();
        EXPECT_FALSE(SetupSaved);
        w.aSaveSetupExecute();
        EXPECT_EQ(settings.Anzeige.StaticGap, !before);
    }
    settings = TGlobalSettings{};
    TZORMAT again(options());
    EXPECT_EQ(settings.Anzeige.StaticGap, !before);
    ASSERT_TRUE(again.OpenSettingsPage(kOptionsSettingsPage));
    EXPECT_EQ(again.LeftArea()->findChild<TSetoptions*>()->cbStaticGap->isChecked(), !before);
}

TEST_F(MainWindowPagesTest, F1AndHelpShowThePageOfWhatIsOpen) {
    // The quiet virtual card: the audio starts whatever the machine and earlier tests of this
    // process left, so no audio page opens by itself when the start mode closes.
    std::vector<std::unique_ptr<platform::AudioBackend>> backends;
    backends.push_back(std::make_unique<platform::VirtualSoundCard>(test::QuietCard()));
    platform::AudioDevices devices(std::move(backends));
    MainWindowAudio audio;
    audio.devices = &devices;
    TZORMAT w(options(), nullptr, audio);
    ASSERT_NE(w.Help(), nullptr) << "the help beside the program was found";
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(w.OpenSettingsPage(kOptionsSettingsPage));
    w.LeftArea()->findChild<TSetoptions*>()->seTemp->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    ASSERT_NE(w.Help()->Window(), nullptr);
    EXPECT_TRUE(w.Help()->Window()->isVisible());
    EXPECT_TRUE(w.Help()->Window()->CurrentFile().endsWith("settings-options.html"));
    w.smExitClick();
    // Nothing is open for the help.
    ASSERT_NO_FATAL_FAILURE(closeTheStartModeAfterAPage(w));
    // Nothing is open, unless the audio did not start in time on a loaded machine: the program
    // then opens the audio page by itself, and that page is what the help shows.
    const char* expected =
        w.CurrentWindow() == kAudioSettingsPage ? "settings-audio.html" : "main.html";
    w.HelpAction()->trigger();
    EXPECT_TRUE(w.Help()->Window()->CurrentFile().endsWith(expected))
        << w.Help()->Window()->CurrentFile().toStdString();
    EXPECT_FALSE(w.Help()->Window()->Browser->toPlainText().isEmpty());
}

// A language chosen on the options page brings its own help pages.
TEST_F(MainWindowPagesTest, TheHelpFollowsTheLanguageChosenOnTheOptionsPage) {
    const fs::path lang = user.programFolder() / "lang";
    for (const char* name : {"English.qllf", "Deutsch.qllf"})
        fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / "lang" / name, lang / name,
                      fs::copy_options::overwrite_existing);
    TZORMAT w(options());
    w.show();
    started(w);
    const auto helpFolder = [&] {
        w.HelpAction()->trigger();
        return w.Help() && w.Help()->Window() ? w.Help()->Window()->CurrentFile() : QString();
    };
    EXPECT_TRUE(helpFolder().contains("/help/en/"));
    for (const auto& [file, folder] :
         {std::pair{"Deutsch.qllf", "/help/de/"}, std::pair{"English.qllf", "/help/en/"}}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(w.OpenSettingsPage(kOptionsSettingsPage));
        auto* page = w.LeftArea()->findChild<TSetoptions*>();
        ASSERT_NE(page, nullptr);
        page->chooseLanguage = [&, f = file](const std::string&) { return (lang / f).string(); };
        QTest::mouseClick(page->pChangeLanguage, Qt::LeftButton);
        w.aSaveSetupExecute();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return w.CurrentWindow() != kOptionsSettingsPage; }, 20000));
        EXPECT_TRUE(helpFolder().contains(folder)) << helpFolder().toStdString();
    }
}

TEST_F(MainWindowPagesTest, WithoutHelpFilesTheStartSaysSoAndHelpTellsIt) {
    fs::remove_all(user.programFolder() / "help");
    TZORMAT w(options());
    EXPECT_EQ(w.Help(), nullptr);
    const std::size_t before = boxes.boxes.size();
    w.HilfeExecute();
    ASSERT_EQ(boxes.boxes.size(), before + 1);
    EXPECT_EQ(boxes.boxes.back().icon, MessageIcon::Warning);
}

TEST_F(MainWindowPagesTest, ResetPositionsIsNotUndoneByTheShutDown) {
    {
        TZORMAT w(options());
        {
            platform::Registry registry;
            ASSERT_TRUE(registry.OpenKey("\\Software\\Dravwerk\\Quorvel\\Probe", true));
            registry.WriteString("x", "1");
        }
        w.aResetPosExecute(); // the recorded box answers Yes
        platform::Registry registry;
        EXPECT_FALSE(registry.KeyExists("\\Software\\Dravwerk\\Quorvel"));
    }
    // The shut-down would have written the main toolbar layout there again.
    platform::Registry registry;
    EXPECT_FALSE(registry.KeyExists("\\Software\\Dravwerk\\Quorvel\\SMToolbar"));
    EXPECT_TRUE(LayoutSavingStopped());
}

TEST_F(MainWindowPagesTest, AGrownErrorLogIsOfferedAtStart) {
    fs::create_directories(dataDir());
    SetErrorLogFolder(dataDir().string());
    test::writeFile(dataDir() / kErrorLogFileName, "one\r\ntwo\r\nthree\r\n");
    test::writeFile(dataDir() / "ZORSettings140.ini", "[Allgemein]\r\nFehler=1\r\n");
    std::vector<std::pair<int, std::string>> offers;
    MainStartupOptions o = options();
    o.offerErrorDetails = [&](int previous, const std::string& path) {
        offers.emplace_back(previous, path);
    };
    { TZORMAT w(std::move(o)); }
    SetErrorLogFolder("");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].first, 1);
    EXPECT_EQ(offers[0].second, (dataDir() / kErrorLogFileName).string());
}

} // namespace
} // namespace quorvel
