// The live analyser's toolbars, side panel and threshold picker as a user meets them: the items
// the toolbar library shows carry the language texts, each mode's layout reaches the items, the
// menu styles switch the toolbars, the value menus and the editor change the analyser's values,
// and the picker hands its threshold to the analyser through its message.

#include "live/live_rig.h"

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "graphics/ui/paint_box32.h"
#include "live/live_analyser_data.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "rta/rta_commands.h"
#include "rta/rta_engine.h"
#include "rta/ui/delay_frame.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_peq_editor.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

bool Pump(const std::function<bool()>& done) {
    return PollUntil(done, 30s, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

void Serve() {
    for (int k = 0; k < 5; ++k) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::ProcessMessages(std::chrono::milliseconds(2));
    }
}

class LiveAnalyserCommands : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetRegistryFile((temp.path() / "registry.txt").string());
        std::string file;
        for (int n = 0; n < 5000; ++n)
            file += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(file);
        // The value editor as a new user has it (a test before may have chosen another).
        GlobalSettings().Einstellung.ModeRTA = 1;
        ini = (temp.path() / "ZORSettings140.ini").string();
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", 1);
        f.WriteInteger("RTA", "Disl", -80);
    }
    void TearDown() override {
        w.reset();
        while (platform::ProcessMessages()) {
        }
        ClearLanguageTexts();
        platform::SetRegistryFile("");
    }

    TRTA& Open(std::optional<LiveSettings> live = std::nullopt) {
        RTAOpenOptions o;
        if (live) o.live = [l = *live](LiveSettings& s) { s = l; };
        o.settingsFile = ini;
        o.sampleRate = 48000;
        RTAProgramSettings p;
        p.corr10.assign(12, 1.0);
        p.corr15.assign(17, 1.0);
        p.corr32.assign(34, 1.0);
        o.program = p;
        w = std::make_unique<TRTA>(nullptr, o);
        w->resize(1200, 800);
        w->show();
        w->loadSettings();
        w->InitRTA();
        Serve();
        return *w;
    }

    TempDir temp;
    std::string ini;
    std::unique_ptr<TRTA> w;
};

// Items whose captions the value menus rewrite for the mode (their presets).
bool PresetItem(const RTACommand& c) {
    const std::string_view p = c.parent;
    return p == "LabyRange" || p == "LabSkalierung" || p == "labSetLowDB";
}

TEST_F(LiveAnalyserCommands, EveryItemShowsItsLanguageText) {
    TRTA& r = Open();
    TRTAToolbars& t = r.Toolbars();
    int checked = 0;
    for (const RTACommand& c : RTACommands()) {
        if (!*c.name || c.kind == RTAItemKind::Frame || c.kind == RTAItemKind::Control ||
            c.kind == RTAItemKind::Popup || PresetItem(c))
            continue;
        SCOPED_TRACE(c.name);
        const auto caption = RTACaption(c, 48000);
        const auto hint = RTAHint(c);
        if (TTBToolbar* bar = t.Toolbar(c.name)) {
            if (hint) {
                EXPECT_EQ(bar->ChevronHint(), *hint);
            }
            if (caption) {
                EXPECT_EQ(bar->windowTitle().toStdString(), *caption);
            }
            ++checked;
            continue;
        }
        TTBCustomItem* item = t.Item(c.name);
        ASSERT_NE(item, nullptr);
        if (caption) {
            EXPECT_EQ(item->Caption(), *caption);
        }
        if (hint) {
            EXPECT_EQ(item->Hint(), *hint);
        }
        ++checked;
    }
    EXPECT_GT(checked, 380);
    // A few by hand, with the numbers of their texts.
    EXPECT_EQ(t.Item("aTransfer")->Caption(), "T340");
    EXPECT_EQ(t.Item("LiveDelay")->Hint(), "T204");
    EXPECT_EQ(t.Item("gd3")->Caption(), "T599 +/- 2ms");
    EXPECT_EQ(t.Item("tbJ1")->Caption(), "T1357 20.8us");
    EXPECT_EQ(t.Toolbar("TBMagic")->ChevronHint(), "T950");
    EXPECT_EQ(r.DFrame->Label2->text().toStdString(), "T504");
    // The controls on the toolbars carry their hints too.
    EXPECT_EQ(t.cbSmooth->toolTip().toStdString(), "T160");
    ASSERT_NE(r.pbDel, nullptr);
    EXPECT_EQ(r.pbDel->toolTip().toStdString(), "T13");
    ASSERT_EQ(t.cbSmooth->count(), 8);
    EXPECT_EQ(t.cbSmooth->itemText(3).toStdString(), SmoothingName(3));
    // The live menus show the items of their label twins.
    EXPECT_EQ(t.Item("LiveModus")->LinkSubitems(), t.Item("LabModus"));
    EXPECT_EQ(t.Item("subCorRangeLive")->LinkSubitems(), t.Item("subCorRange"));
}

TEST_F(LiveAnalyserCommands, MenuStylesShowTheirToolbarsAndModesTheirItems) {
    TRTA& r = Open();
    TRTAToolbars& t = r.Toolbars();
    for (int style = 0; style <= 1; ++style) {
        t.SetToolbarLayout(style);
        for (int id = 1; id <= 8; ++id) {
            SCOPED_TRACE("style " + std::to_string(style) + " id " + std::to_string(id));
            t.SetMatLayout(id);
            EXPECT_EQ(t.Toolbar("LiveBar")->Visible(), style == 0);
            for (const char* lab : {"LabSaveBar", "LabBar3", "labBar4", "LabBar5", "tbLabMode"})
                EXPECT_EQ(t.Toolbar(lab)->Visible(), style == 1) << lab;
            EXPECT_EQ(t.Toolbar("Labbar2")->Visible(), id == 1 || id == 2 || id == 7 || id == 8);
            EXPECT_EQ(t.Toolbar("tbDelay")->Visible(), id != 7);
            EXPECT_EQ(t.Item("LiveCoh")->Visible(), id == 2);
            EXPECT_EQ(t.Item("LabyRange")->Visible(), style == 1 && id != 6);
            EXPECT_EQ(t.Item("LiveYrange")->Visible(), id != 6);
            EXPECT_EQ(t.Item("LabCoh")->Visible(), id == 2 && style == 1);
            EXPECT_EQ(t.Item("Delayfinder")->Enabled(), id <= 6);
            EXPECT_EQ(t.Item("CalEq")->Visible(), id >= 3 && id <= 5);
            EXPECT_EQ(t.Item("ZeitDelay")->Visible(), id == 6);
            // The spectrogram items' menu, which shows only in the mixed mode, is named.
            EXPECT_EQ(t.Item("LabTools")->Visible(), id == 8);
            EXPECT_EQ(t.Item("LabTools")->Caption(), "T4740");
            EXPECT_EQ(r.RTAFrame->pCOHTHRES->isVisibleTo(r.RTAFrame), id == 2);
            EXPECT_EQ(r.RTAFrame->gbCI->isVisibleTo(r.RTAFrame), id <= 2);
            EXPECT_EQ(r.RTAFrame->seOffset->isVisibleTo(r.RTAFrame), id != 6 && id != 7);
        }
    }
}

TEST_F(LiveAnalyserCommands, NarrowWindowsHideTheRightmostItemsFirst) {
    TRTA& r = Open();
    TRTAToolbars& t = r.Toolbars();
    int clippedBars = 0;
    bool saveBarClipped = false;
    for (int style = 0; style <= 1; ++style) {
        t.SetToolbarLayout(style);
        for (int width = 1200; width >= 300; width -= 100) {
            r.resize(width, 800);
            Serve();
            for (const auto& [name, bar] : t.Toolbars()) {
                if (!bar->isVisible()) continue;
                SCOPED_TRACE("style " + std::to_string(style) + ", " + std::to_string(width) +
                             " px, " + name);
                const std::string order = test::shownAndClipped(*bar);
                // Once one item went behind the chevron, so did every item right of it.
                EXPECT_EQ(order.find('S', std::min(order.find('C'), order.size())),
                          std::string::npos)
                    << order;
                if (order.find('C') != std::string::npos) ++clippedBars;
            }
            // Save, Information, Direct: Direct goes first, Save last.
            TTBToolbar* save = t.Toolbar("LabSaveBar");
            if (style == 1 && save->View().Find(t.Item("LabDirect"))->Clipped) {
                saveBarClipped = true;
                EXPECT_TRUE(save->View().Find(t.Item("LabSave"))->Show) << width;
            }
        }
    }
    // The widths tried do narrow the toolbars.
    EXPECT_GT(clippedBars, 0);
    EXPECT_TRUE(saveBarClipped);
}

// The chevron's popup lays out only what the toolbar hid: the toolbar's own controls, the delay
// box among them, stay where the toolbar put them while the popup is open and after it closed.
TEST_F(LiveAnalyserCommands, AChevronPopupLeavesTheToolbarsControlsInPlace) {
    TRTA& r = Open();
    TRTAToolbars& t = r.Toolbars();
    TTBToolbar* bar = t.Toolbar("tbDelay");
    ASSERT_NE(bar, nullptr);
    QWidget* box = r.pbDel;
    ASSERT_NE(box, nullptr);
    const TTBCustomItem* boxItem = t.Item("pbDel");
    const auto chevronShown = [&] {
        bar->View().ValidatePositions();
        const TTBItemViewer* c = bar->View().Find(&bar->Chevron());
        const TTBItemViewer* b = bar->View().Find(boxItem);
        return c && c->Show && b && b->Show && !b->Clipped;
    };
    // 700 px as the user has it; narrower when the texts here are shorter.
    int width = 700;
    for (; width >= 300; width -= 25) {
        r.resize(width, 800);
        Serve();
        if (chevronShown()) break;
    }
    ASSERT_TRUE(chevronShown()) << "no width with the delay box shown beside the chevron";
    const QRect placed = box->geometry();
    const auto inPlace = [&] {
        return box->geometry() == placed && box->isVisible() &&
               box->parentWidget()->rect().contains(box->geometry());
    };
    ASSERT_TRUE(inPlace());

    bool whileOpen = false;
    Script script;
    script.then("chevron popup open", [] { return chainWindows().size() == 2; })
        .then("looked at",
              [&] {
                  chainView(1)->ValidatePositions();
                  Serve();
                  whileOpen = inPlace();
                  return true;
              })
        .thenDo("Escape", [] {
            key(Qt::Key_Escape);
            key(Qt::Key_Escape);
        });
    script.start();
    QTest::mouseClick(bar->ClientWidget(), Qt::LeftButton, {},
                      centreOf(bar->View(), &bar->Chevron()));
    ASSERT_TRUE(ServeUntil([] { return loopGone(); }));
    EXPECT_TRUE(script.finished()) << script.failedStep();
    EXPECT_TRUE(whileOpen) << width << " px";
    Serve();
    EXPECT_TRUE(inPlace()) << width << " px";
}

TEST_F(LiveAnalyserCommands, LayoutIsKeptUnderItsRegistryKey) {
    TRTA& r = Open();
    r.saveSettingsAndClose();
    platform::Registry key(platform::RegistryRoot::CurrentUser);
    EXPECT_TRUE(key.KeyExists(std::string(kRtaToolbarKey) + "\\LiveBar"));
    EXPECT_TRUE(key.KeyExists(std::string(kRtaToolbarKey) + "\\tbLayout"));
}

TEST_F(LiveAnalyserCommands, MenusAndEditorChangeTheValues) {
    // The virtual card feeds the analyser, so that the FFT mode runs.
    CardRig rig(48000, TestDevice(48000), 1.0);
    rig.startFeeder();
    TRTA& r = Open(rig.settings());
    TRTAToolbars& t = r.Toolbars();
    ASSERT_EQ(r.Engine().LiveMode(), kModeFFT);
    ASSERT_TRUE(Pump([&] { return r.Engine().RunningMode() == kModeFFT; }));
    RTASettings& s = r.Engine().Settings();

    t.Item("N50dB2")->Click();
    ASSERT_TRUE(Pump([&] { return s.LevelLimit == -50; }));
    EXPECT_DOUBLE_EQ(r.Engine().Data().LevelLimit(), std::pow(10.0, -50.0 / 20.0));
    EXPECT_EQ(r.RTAFrame->PAmpThres->text().toStdString(), "-50 dB");
    EXPECT_TRUE(t.Item("N50dB2")->Checked());

    // The averaging editor edits the FFT averages.
    t.Item("Mittelungen")->Click();
    ASSERT_TRUE(Pump([&] { return t.Editor() == RTAValueEditor::Averages; }));
    EXPECT_EQ(t.WertEdit->value(), s.FFTAverages);
    t.WertEdit->setValue(32);
    EXPECT_EQ(s.FFTAverages, 32);
    t.Item("TBItem7")->Click(); // "8 averages"
    ASSERT_TRUE(Pump([&] { return s.FFTAverages == 8; }));
    EXPECT_EQ(t.WertEdit->value(), 8);

    // The add item of the live averaging menu is the label menu's, through one action.
    TTBCustomItem* live = t.Item("LiveMittelung");
    TTBCustomItem* copy = nullptr;
    for (int k = 0; k < live->Count(); ++k)
        if (live->Items(k)->Action() != nullptr &&
            live->Items(k)->Action() == t.Item("tbisAveragingAdd")->Action())
            copy = live->Items(k);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Caption(), "T929");
    copy->Click();
    ASSERT_TRUE(Pump([&] { return s.Add; }));
    EXPECT_TRUE(t.Item("tbisAveragingAdd")->Checked());
    EXPECT_FALSE(t.WertEdit->isEnabled()); // unlimited adding has no count to edit
    t.Item("TBItem6")->Click();            // "16 averages" ends the adding
    ASSERT_TRUE(Pump([&] { return !s.Add && s.FFTAverages == 16; }));
    EXPECT_FALSE(copy->Checked());

    // The range presets follow the mode and set the range.
    t.Item("yRange")->Click();
    ASSERT_TRUE(Pump([&] { return t.Editor() == RTAValueEditor::Range; }));
    EXPECT_EQ(t.Item("N60db")->Caption(), " 60 dB");
    t.Item("N60db")->Click();
    ASSERT_TRUE(Pump([&] { return r.Engine().ProgramSettings().fftRange == 60; }));
    EXPECT_EQ(t.WertEdit->value(), 60);

    // The side panel's "Move Trace" runs the analyser's item.
    const bool canMove = s.CanMoveTrace;
    r.RTAFrame->tbMoveTrace->Click();
    EXPECT_EQ(s.CanMoveTrace, !canMove);
    EXPECT_EQ(t.Item("aCanMoveTrace")->Checked(), !canMove);
    EXPECT_EQ(r.RTAFrame->tbMoveTrace->Checked(), !canMove);

    // The offset editor of the side panel sets the FFT level offset; a double click resets it.
    r.RTAFrame->seOffset->setValue(20);
    EXPECT_EQ(s.LevelOffsetFFT, 20);
    QTest::mouseDClick(r.RTAFrame->seOffset, Qt::LeftButton);
    EXPECT_EQ(s.LevelOffsetFFT, 0);
    EXPECT_EQ(r.RTAFrame->seOffset->value(), 0);
}

// The memory-trace menu offers the global coherence switch in the transfer mode while the option
// "ShowCohGlobal" is on, and the trace coherence item otherwise.
TEST_F(LiveAnalyserCommands, TheCoherenceItemsFollowTheirOption) {
    CardRig rig(48000, TestDevice(48000), 1.0);
    rig.startFeeder();
    const bool kept = GlobalSettings().Quicktrace.ShowCohGlobal;
    TRTA& r = Open(rig.settings());
    TRTAToolbars& t = r.Toolbars();
    for (const bool global : {true, false}) {
        SCOPED_TRACE(global ? "option on" : "option off");
        GlobalSettings().Quicktrace.ShowCohGlobal = global;
        for (const char* mode : {"aTransfer", "aFFT"}) {
            SCOPED_TRACE(mode);
            t.Item(mode)->Click();
            const bool transfer = std::string_view(mode) == "aTransfer";
            ASSERT_TRUE(Pump([&] { return t.Item("LiveCoh")->Visible() == transfer; }));
            EXPECT_EQ(t.Item("tbShowCohGlobal")->Visible(), transfer && global);
            EXPECT_EQ(t.Item("qtShowCor")->Visible(), !(transfer && global));
        }
    }
    GlobalSettings().Quicktrace.ShowCohGlobal = kept;
}

// The item beside the value box shows the chosen editor's caption; the box stays where it is
// whichever editor is chosen, the longer captions ("T162 T875") and the shorter alike.
TEST_F(LiveAnalyserCommands, TheValueBoxStaysPutWhicheverEditorIsChosen) {
    TRTA& r = Open();
    TRTAToolbars& t = r.Toolbars();
    ASSERT_TRUE(t.WertEdit->isVisible());
    const auto boxAt = [&] { return t.WertEdit->mapTo(&r, QPoint(0, 0)); };
    const QPoint placed = boxAt();
    for (const char* editor : {"OGain", "Mittelungen", "Skalierung", "aSetTopLevel", "yRange"}) {
        SCOPED_TRACE(editor);
        t.Item(editor)->Click();
        Serve();
        EXPECT_EQ(t.Item("LiveDisMode")->Caption(), t.Item(editor)->Caption());
        EXPECT_EQ(boxAt(), placed);
    }
    // Texts set again keep the chosen editor's caption beside the box.
    t.Item("Mittelungen")->Click();
    t.SetRTALabels(48000);
    Serve();
    EXPECT_EQ(t.Item("LiveDisMode")->Caption(), "T1167");
    EXPECT_EQ(boxAt(), placed);
}

TEST_F(LiveAnalyserCommands, ThresholdPickerPostsItsThresholdAndRemembersItForOff) {
    TRTA& r = Open();
    RTASettings& s = r.Engine().Settings();
    r.Toolbars().SetLevelLimit(-300);
    r.RTAFrame->PAmpThresClick(QPoint(400, 300));
    TAThresSelect* picker = r.RTAFrame->Picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->tbAmpThres->value(), 100);
    EXPECT_TRUE(picker->OffShown());

    picker->Panel1Click(2); // -50
    ASSERT_TRUE(Pump([&] { return s.LevelLimit == -50; }));
    EXPECT_FALSE(picker->OffShown());
    picker->pOffClick();
    ASSERT_TRUE(Pump([&] { return s.LevelLimit == -300; }));
    EXPECT_TRUE(picker->OffShown());
    picker->pOffClick();
    ASSERT_TRUE(Pump([&] { return s.LevelLimit == -50; }));
    EXPECT_EQ(picker->tbAmpThres->value(), 50);

    // Its close request lets the panel free it.
    picker->close();
    ASSERT_TRUE(Pump([&] { return r.RTAFrame->Picker() == nullptr; }));
}

// In the label menu style, a right click on the EQ menu of the transfer mode opens the EQ editor;
// on its neighbour it does not.
TEST_F(LiveAnalyserCommands, RightClickOnTheEqMenuOpensTheEqEditor) {
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", 2);
    }
    int opened = 0;
    InstallRTAPeqEditor([&](const RTAPeqEditorRequest&) { ++opened; });
    const std::shared_ptr<void> uninstall(nullptr, [](void*) { InstallRTAPeqEditor(nullptr); });
    TRTA& r = Open();
    r.Toolbars().SetToolbarLayout(1);
    ASSERT_TRUE(r.Toolbars().Item("smPEQ")->Visible());
    TTBToolbar* bar = r.Toolbars().Toolbar("LabBar3");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(Pump([&] { return bar->ClientWidget() && bar->ClientWidget()->isVisible(); }));
    const auto centre = [&](const char* name) {
        bar->View().ValidatePositions();
        TTBItemViewer* v = bar->View().Find(r.Toolbars().Item(name));
        EXPECT_NE(v, nullptr) << name;
        if (!v) return QPoint();
        return QPoint((v->BoundsRect.left + v->BoundsRect.right) / 2,
                      (v->BoundsRect.top + v->BoundsRect.bottom) / 2);
    };
    QTest::mouseClick(bar->ClientWidget(), Qt::RightButton, Qt::NoModifier, centre("LabPhase"));
    Serve();
    EXPECT_EQ(opened, 0);
    QTest::mouseClick(bar->ClientWidget(), Qt::RightButton, Qt::NoModifier, centre("smPEQ"));
    EXPECT_TRUE(Pump([&] { return opened == 1; }));
}

TEST(RTASidePanel, LongTraceNamesAreCut) {
    TRTAFrame f;
    f.SetTraceName(Qt::red, QStringLiteral("abcdefghijklmnopqrst"));
    EXPECT_EQ(f.lTraceName->text().toStdString(), "abcdefghijklm...");
    f.SetTraceName(Qt::red, QStringLiteral("fifteen chars!!"));
    EXPECT_EQ(f.lTraceName->text().toStdString(), "fifteen chars!!");
}

} // namespace
} // namespace quorvel::test
