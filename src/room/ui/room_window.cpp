/*
 * Runs the room-acoustics window: it takes an impulse response, has the evaluation compute the
 * band values and shows them as a graph, a table and a bottom strip. Handlers change a field and
 * then invalidate; each paint gathers those fields anew through PaintState. UpdateDisplay is the
 * usual path for a change: automatic range, menu checks, table height, repaint. The response has
 * to be set before the first activation, because that activation starts the calculation, and later
 * ones come from the Return key. Keys reach FormKeyDown from the window itself and through the
 * event filter on its child widgets.
 */
#include "room/ui/room_window.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/os_info.h"
#include "core/ui/help_window.h"
#include "graphics/ui/paint_box32.h"
#include "platform/date_time.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "room/ui/room_output.h"
#include "toolbars/tb_edit_item.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/file_info.h"
#include "traces/ui/file_open_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <array>

namespace quorvel {

namespace {

// The menu's fixed ranges in seconds. range_ is not bound to this list: it starts at 6, and the
// arrow keys move it in steps of one between 1 and 100.
constexpr std::array<int, 7> kRanges = {1, 2, 3, 4, 5, 7, 10};
// The program's file dialog lists room copies for this kind.
constexpr int kRoomCopyKind = 14;
// The value table and the strip below it.
constexpr int kTableHeight = 223;
// Together with the table's 223 pixels this gives the bottom panel its least height, 280.
// fitTableHeight adds to the table's share only.
constexpr int kStripHeight = 57;

// Help contexts: the window, its menus, its value table.
constexpr int kRoomWindowHelpContext = 3190;
constexpr int kRoomMenusHelpContext = 3192;
constexpr int kRoomValueTableHelpContext = 3195;

// The single owner-drawn panel of the status bar: the response's file name, right-aligned when it
// does not fit so that its end stays visible.
class StatusPanel : public QWidget {
public:
    StatusPanel(QWidget* parent, const std::string& text, std::int32_t back, std::int32_t fore)
        : QWidget(parent), text_(text), back_(back), fore_(fore) {
        // The text sets no width of its own, so a long path cannot force the window wider; the
        // paint cuts it instead.
        setMinimumWidth(50);
    }
    void SetText(const std::string& text) {
        text_ = text;
        update();
    }

protected:
    // Draws into an image first and copies it to the widget in one step. The inner block ends the
    // image's painter before the image is read.
    void paintEvent(QPaintEvent*) override {
        QImage image(size(), QImage::Format_ARGB32);
        image.fill(ToQColor(back_));
        {
            QPainter p(&image);
            QFont font(QStringLiteral("Arial"));
            font.setPointSize(8);
            p.setFont(font);
            p.setPen(ToQColor(fore_));
            const QString text = QString::fromStdString(text_);
            const int w = QFontMetrics(font).horizontalAdvance(text);
            // With a panel 300 pixels wide and a text of 420, the text is right-aligned and its
            // first 120 pixels fall outside on the left.
            const Qt::Alignment align =
                (w >= width() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
            p.drawText(rect(), static_cast<int>(align), text);
        }
        QPainter(this).drawImage(0, 0, image);
    }

private:
    std::string text_;
    std::int32_t back_;
    std::int32_t fore_;
};

void addSeparator(TTBCustomItem& parent) {
    parent.AddNew<TTBSeparatorItem>();
}

// Wraps a widget in a holder with side margins and returns the holder, which is what the caller's
// layout must receive. The holder takes over the inner widget's present parent, so that widget
// needs one already; the layout then moves it into the holder.
QWidget* spaced(QWidget* inner, int left, int right) {
    auto* holder = new QWidget(inner->parentWidget());
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(left, 0, right, 0);
    layout->setSpacing(0);
    layout->addWidget(inner);
    return holder;
}

} // namespace

TfRaum::TfRaum(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::Tool);
    setObjectName(QStringLiteral("fRaum"));
    KeepInFront(*this);
    // Without a settings file settings_ keeps its default values.
    if (const std::string path = MainSettingsPath(); !path.empty()) {
        const platform::IniFile ini(path);
        settings_ = LoadRoomWindowSettings(ini);
    }
    fontName_ = WindowFontName();
    QFont font(QString::fromStdString(fontName_));
    setFont(font);
    windowColour_ = WindowColour();
    fontColour_ = WindowFontColour();
    QVBoxLayout* layout = SetUpWindowFrame(*this, windowColour_, fontColour_);

    TBDock1 = new TTBDock(this, dpTop);
    TBDock1->setObjectName(QStringLiteral("TBDock1"));
    TBDock1->setAutoFillBackground(true);
    TBToolbar1 = new TTBToolbar(this);
    TBToolbar1->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    TBToolbar1->setObjectName(QStringLiteral("TBToolbar1"));
    TBToolbar1->setWindowTitle(QString::fromStdString(LanguageText(2300)));
    TBToolbar1->SetMenuBar(true);
    // Needs the toolbar, the window font and the loaded settings: the edit item's width is
    // measured in that font, and the closing syncMenuChecks reads settings_.
    buildMenus();
    TBToolbar1->SetCurrentDock(TBDock1);
    layout->addWidget(TBDock1);

    pbOben = new TPaintBox32(this);
    pbOben->setObjectName(QStringLiteral("pbOben"));
    pbOben->OnPaintBuffer = [this](TPaintBox32& box) {
        PaintDecayGraph(box.Buffer(), box.width(), box.height(), PaintState());
    };
    // The graph copies only what its drawing touched.
    pbOben->SetRepaintMode(rmOptimizer);
    // The stretch factor gives the graph the height that is left over; the panel below it has a
    // fixed height.
    layout->addWidget(spaced(pbOben, 10, 10), 1);
    layout->addSpacing(14);

    auto* bottom = new QWidget(this);
    bottomPanel_ = bottom;
    bottom->setFixedHeight(kTableHeight + kStripHeight);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    pbDaten = new TPaintBox32(bottom);
    pbDaten->setObjectName(QStringLiteral("pbDaten"));
    SetHelpContext(pbDaten, kRoomValueTableHelpContext);
    pbDaten->OnPaintBuffer = [this](TPaintBox32& box) {
        // Cleared first so that the list describes this paint alone. The cell edges stored beside
        // it are what ValueReasonAt searches for the tool tip.
        tableTexts_.clear();
        PaintValueTable(box.Buffer(), box.width(), box.height(), PaintState(), &tableTexts_,
                        &tableGeometry_);
    };
    bottomLayout->addWidget(spaced(pbDaten, 10, 10), 1);
    pbUnten = new TPaintBox32(bottom);
    pbUnten->setObjectName(QStringLiteral("pbUnten"));
    pbUnten->setFixedHeight(kStripHeight);
    pbUnten->OnPaintBuffer = [this](TPaintBox32& box) {
        PaintBottomStrip(box.Buffer(), box.width(), box.height(), PaintState(),
                         GlobalSettings().IR.ROOMSIZESF, StripReasonLine());
    };
    // The strip's mouse releases arrive through this filter, where pbUntenMouseUp tests for the
    // close box.
    pbUnten->installEventFilter(this);
    bottomLayout->addWidget(pbUnten);
    layout->addWidget(bottom);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(true);
    auto* panel = new StatusPanel(StatusBar1, {}, windowColour_, fontColour_);
    StatusBar1->addWidget(panel, 1);
    // The lambda keeps a bare pointer to the panel. That holds because the panel belongs to the
    // status bar, and the status bar to this window.
    setStatusText_ = [panel](const std::string& text) { panel->SetText(text); };
    layout->addWidget(StatusBar1);

    // The filter on these children, as on pbUnten above, brings key presses that land on them to
    // FormKeyDown.
    for (QWidget* w : {static_cast<QWidget*>(pbOben), static_cast<QWidget*>(pbDaten),
                       static_cast<QWidget*>(TBDock1)})
        w->installEventFilter(this);

    range_ = 6;
    // The calculation waits for the activation because the response is handed in only after
    // construction, as ShowForResponse does.
    RunOnActivation(*this, [this] { FormShow(); });
    resize(642, 574);
    setWindowTitle(QString::fromStdString(LanguageText(1345)));
}

// Takes the lock that SavePictureTo also holds, then copies the working range into the settings
// and writes them. With no settings path nothing is written, and a failed write is only reported.
TfRaum::~TfRaum() {
    std::lock_guard guard(lock_);
    settings_.ShowRange = range_;
    const std::string path = MainSettingsPath();
    if (path.empty()) return;
    platform::IniFile ini(path);
    if (!SaveRoomWindowSettings(ini, settings_))
        ReportError("Room window settings not written to " + ini.FileName());
}

// Builds the three menus. Entries whose check mark, state or text changes later are kept in
// members; the others are created and left to their lambdas.
void TfRaum::buildMenus() {
    TTBCustomItem& root = TBToolbar1->Items();
    Display1 = root.AddNew<TTBSubmenuItem>();
    Display1->SetCaption(LanguageText(173));
    aR20 = AddMenuItem(*Display1, "R60 (20)", [this] { aR20Execute(); });
    aR30 = AddMenuItem(*Display1, "R60 (30)", [this] { aR30Execute(); });
    aEDT = AddMenuItem(*Display1, "EDT", [this] { aEDTExecute(); });
    // FormKeyDown is where F1, F2 and F3 take effect, so a change of key has to be made there as
    // well as here.
    aR20->SetShortCut(ShortCut(0x71, 0)); // shown only; the window takes the keys
    aR30->SetShortCut(ShortCut(0x72, 0));
    aEDT->SetShortCut(ShortCut(0x70, 0));
    // F1 is the EDT curve's key here, and a window's short-cut comes before the help: the
    // contexts of the window and of its value table name their pages, F1 on them toggles EDT.
    SetOwnsHelpKey(this);
    SetHelpContext(this, kRoomWindowHelpContext);
    addSeparator(*Display1);
    aPrint = AddMenuItem(*Display1, LanguageText(154), [this] { aPrintExecute(); });
    aPrint->SetShortCut(ShortCut('P', ssCtrl));
    // Stays off until a calculation has succeeded; from then on syncMenuChecks switches it by
    // printEnabled_.
    aPrint->SetEnabled(false);
    addSeparator(*Display1);
    AddMenuItem(*Display1, LanguageText(1344), [this] { tbSaveKopieClick(); });
    addSeparator(*Display1);
    AddMenuItem(*Display1, LanguageText(515), [this] { aSaveAsPicExecute(); });
    addSeparator(*Display1);
    AddMenuItem(*Display1, LanguageText(1144), [this] { tbToFileClick(); });
    addSeparator(*Display1);
    edRoom = Display1->AddNew<TTBEditItem>();
    edRoom->SetCaption("Roomsize");
    edRoom->SetEditCaption(LanguageText(1262) + " (" + roomUnitText() + ") ");
    // Eight digit widths, for example 56 pixels with digits 7 wide, which leaves room for the
    // seven characters allowed.
    edRoom->SetEditWidth(2 * fontMetrics().horizontalAdvance(QLatin1Char('0')) * 4);
    edRoom->SetMaxLength(7);
    edRoom->OnAcceptText = [this](TTBEditItemViewer&, std::string& text, bool& accept) {
        edRoomAcceptText(text, accept);
    };
    addSeparator(*Display1);
    AddMenuItem(*Display1, LanguageText(513), [this] { aExitExecute(); });
    // The room size is a program-wide setting, so the text is fetched again at each opening
    // instead of being trusted from the last one.
    Display1->OnPopup = [this](TTBCustomItem&, bool) {
        edRoom->SetText(std::to_string(GlobalSettings().IR.ROOMSIZESF));
        syncMenuChecks();
    };

    Bereich1 = root.AddNew<TTBSubmenuItem>();
    Bereich1->SetCaption(LanguageText(606));
    // Each lambda captures its own copy of the seconds, since the loop variable is gone by the
    // time an entry is clicked.
    for (int seconds : kRanges)
        AddMenuItem(*Bereich1, std::to_string(seconds) + " s",
                    [this, seconds] { RangeClick(seconds); });
    addSeparator(*Bereich1);
    AddMenuItem(*Bereich1, LanguageText(643), [this] { aAutoRangeExecute(); });
    addSeparator(*Bereich1);
    tbAuto = AddMenuItem(*Bereich1, LanguageText(1346), [this] { tbAutoClick(); });
    addSeparator(*Bereich1);
    smNachkomma = Bereich1->AddNew<TTBSubmenuItem>();
    smNachkomma->SetCaption(LanguageText(1358));
    // The position of an entry is its number of decimals, and syncMenuChecks relies on it through
    // Items(d). Another entry or a separator put before these would shift the check marks.
    for (int d = 0; d <= 3; ++d)
        AddMenuItem(*smNachkomma, LanguageText(1359 + d), [this, d] { nksClick(d); });
    Bereich1->OnPopup = [this](TTBCustomItem&, bool) { syncMenuChecks(); };
    smNachkomma->OnPopup = [this](TTBCustomItem&, bool) { syncMenuChecks(); };

    subKopie = root.AddNew<TTBSubmenuItem>();
    subKopie->SetCaption(LanguageText(1342));
    tbShowKopie = AddMenuItem(*subKopie, LanguageText(1347), [this] { tbShowKopieClick(); });
    addSeparator(*subKopie);
    AddMenuItem(*subKopie, LanguageText(1343), [this] { tbLoadKopieClick(); });
    subKopie->OnPopup = [this](TTBCustomItem&, bool) { syncMenuChecks(); };
    // F1 on a highlighted entry of the menus opens their help page (the nearest entry with a
    // context answers: the menu the entry belongs to).
    for (TTBCustomItem* menu : {Display1, Bereich1, subKopie})
        menu->SetHelpContext(kRoomMenusHelpContext);
    // Has to come last, as it uses entries from all three menus.
    syncMenuChecks();
}

// Copies the window's fields into the menu entries, never the other way round: a handler changes
// the field and the check mark follows.
void TfRaum::syncMenuChecks() {
    aR20->SetChecked(curves_.T20);
    aR30->SetChecked(curves_.T30);
    aEDT->SetChecked(curves_.EDT);
    tbAuto->SetChecked(settings_.AutoRange);
    for (int d = 0; d <= 3; ++d)
        smNachkomma->Items(d)->SetChecked(d == settings_.Nachkomma);
    // copyShown_ alone does not suffice, because tbShowKopieClick flips it without asking for a
    // loaded copy. PaintState, AutoRangeValue and fitTableHeight pair the two flags in the same
    // way.
    tbShowKopie->SetChecked(copyLoaded_ && copyShown_);
    tbShowKopie->SetEnabled(copyLoaded_);
    aPrint->SetEnabled(printEnabled_);
}

std::string TfRaum::roomUnitText() const {
    return LanguageText(GlobalSettings().Reg.ISO ? 1264 : 1265);
}

// Hands the response to the evaluation and takes title and status text from what it then holds.
// When the evaluation refuses, both stay as they were. Nothing is calculated here; that is left to
// CalculateBands.
bool TfRaum::SetImpulseResponse(std::span<const double> samples, platform::Mutex* mutex,
                                const TMessInfo& header) {
    if (!evaluation_.SetImpulseResponse(samples, mutex, header)) return false;
    setWindowTitle(QString::fromStdString(MessInfoTitle(evaluation_.Info())));
    statusText_ = evaluation_.Info().FilePath.Get();
    setStatusText_(statusText_);
    return true;
}

// For samples without a measurement header: fills one with count, rate, name and the present time.
// No mutex goes along, so the samples must not change while the evaluation reads them.
bool TfRaum::SetImpulseResponse(std::span<const double> samples, int sampleRate,
                                const std::string& name) {
    TMessInfo header = EmptyMessInfo();
    header.Count = static_cast<std::int32_t>(samples.size());
    header.SampleRate = sampleRate;
    header.Name.Set(name);
    header.DateTime = platform::Now();
    return SetImpulseResponse(samples, nullptr, header);
}

// Blocks until the window is closed, so the caller's samples outlast it. The window lives on the
// stack, and its destructor saves the settings on return.
void TfRaum::ShowForResponse(QWidget* parent, std::span<const double> samples, int sampleRate,
                             const std::string& name) {
    TfRaum window(parent);
    if (!window.SetImpulseResponse(samples, sampleRate, name)) return;
    window.exec();
}

bool TfRaum::CalculateBands() {
    // The callback below processes events, so a Return key pressed meanwhile can call this method
    // again; the Running test turns that call away. Leaving before the cursor is set keeps the
    // override and restore calls in pairs.
    if (evaluation_.Samples().empty() || evaluation_.Running()) return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
    const bool done = evaluation_.CalculateBands([this](int, int) {
        UpdateDisplay();
        QCoreApplication::processEvents();
    });
    if (done) {
        // A new result goes back to the default curves. This comes before the automatic range,
        // which depends on the curves that are switched on.
        curves_ = {};
        printEnabled_ = true;
        if (settings_.AutoRange) range_ = AutoRangeValue();
    }
    // The display and the cursor are put right also after a failed evaluation.
    syncMenuChecks();
    UpdateDisplay();
    QApplication::restoreOverrideCursor();
    return done;
}

int TfRaum::AutoRangeValue() const {
    // The qualification is needed: the bare name would find this member instead of the free
    // function. A hidden copy is passed as null so that it does not influence the range.
    return quorvel::AutoRangeValue(Current(), copyLoaded_ && copyShown_ ? &copy_ : nullptr,
                                   curves_);
}

// Collects what a paint needs. The values and the copy are pointers into this window, not
// duplicates, so the result is meant for immediate use and not for keeping.
RoomPaintState TfRaum::PaintState() const {
    RoomPaintState s;
    s.current = &Current();
    s.copy = copyLoaded_ && copyShown_ ? &copy_ : nullptr;
    s.loadedCopy = copyLoaded_ ? &copy_ : nullptr;
    s.range = range_;
    s.decimals = settings_.Nachkomma;
    s.curves = curves_;
    s.windowColour = windowColour_;
    s.fontColour = fontColour_;
    s.fontName = fontName_;
    return s;
}

std::string TfRaum::ValueReason(int row, int column) const {
    return RoomValueReasonLine(evaluation_.Reasons(), row, column);
}

// Takes a point in the table box's own coordinates and looks it up in the edges of the last paint.
// A negative row means no cell was hit and gives an empty text, which hides the tool tip.
std::string TfRaum::ValueReasonAt(const QPoint& point) const {
    const auto [row, column] = RoomTableCellAt(tableGeometry_, point.x(), point.y());
    return row < 0 ? std::string() : ValueReason(row, column);
}

std::string TfRaum::StripReasonLine() const {
    return RoomStripReasonLine(evaluation_.Reasons());
}

bool TfRaum::PrintEnabled() const {
    return printEnabled_;
}

void TfRaum::repaintAll() {
    // An invalidation is the whole repaint: the graph's goes the optimizer's way, the others'
    // ask Qt for a paint themselves.
    for (TPaintBox32* box : {pbOben, pbDaten, pbUnten})
        box->Invalidate();
}

// Fits the panel to the texts. If the table needs 260 pixels, the panel becomes 260 + 57 = 317; if
// it needs 200, it stays at 223 + 57 = 280. The graph gives up or regains the difference.
void TfRaum::fitTableHeight() {
    const int table = std::max(
        kTableHeight, ValueTableHeight(pbDaten->Buffer(), fontName_, copyLoaded_ && copyShown_));
    bottomPanel_->setFixedHeight(table + kStripHeight);
}

void TfRaum::UpdateDisplay() {
    // With the automatic range on, this replaces whatever range_ held, so a handler that sets a
    // range of its own must switch AutoRange off first, as RangeClick does.
    if (settings_.AutoRange) range_ = AutoRangeValue();
    syncMenuChecks();
    fitTableHeight();
    repaintAll();
}

void TfRaum::FormShow() {
    if (!firstActivation_) return;
    // Cleared before the calculation, which processes events and could let another activation in
    // while it runs.
    firstActivation_ = false;
    CalculateBands();
}

void TfRaum::aR20Execute() {
    curves_.T20 = !curves_.T20;
    UpdateDisplay();
}
void TfRaum::aR30Execute() {
    curves_.T30 = !curves_.T30;
    UpdateDisplay();
}
void TfRaum::aEDTExecute() {
    curves_.EDT = !curves_.EDT;
    UpdateDisplay();
}

void TfRaum::RangeClick(int seconds) {
    range_ = seconds;
    settings_.AutoRange = false;
    UpdateDisplay();
}

// Fits the range once and leaves the AutoRange setting as it is.
void TfRaum::aAutoRangeExecute() {
    range_ = AutoRangeValue();
    UpdateDisplay();
}

void TfRaum::tbAutoClick() {
    const bool wasOff = !settings_.AutoRange;
    settings_.AutoRange = !settings_.AutoRange;
    // Switching on applies the fitted range at once; switching off keeps the range last shown.
    if (wasOff) aAutoRangeExecute();
    syncMenuChecks();
}

void TfRaum::nksClick(int decimals) {
    // The clamp keeps the value within 0 to 3, the four entries of the decimals menu. Only the
    // table is repainted.
    settings_.Nachkomma = std::clamp(decimals, 0, 3);
    syncMenuChecks();
    pbDaten->Invalidate();
    pbDaten->update();
}

void TfRaum::tbShowKopieClick() {
    copyShown_ = !copyShown_;
    UpdateDisplay();
}

void TfRaum::edRoomAcceptText(std::string& text, bool& accept) {
    std::int32_t value = 0;
    // A text that does not convert leaves the stored size alone, and the edit falls back to it
    // below.
    if (platform::TryStrToInt(text, value)) GlobalSettings().IR.ROOMSIZESF = value;
    // The edit always shows the stored size; it never keeps the typed text itself.
    edRoom->SetText(std::to_string(GlobalSettings().IR.ROOMSIZESF));
    accept = false;
    // Of the three boxes only the strip is given the room size, so it alone is repainted.
    pbUnten->Invalidate();
    pbUnten->update();
}

void TfRaum::aExitExecute() {
    accept();
}

// ----- files

bool TfRaum::SaveCopyTo(const std::string& path) {
    // Saving works on a duplicate, so nothing SaveToFile may set in it reaches the values on
    // display.
    TAkustikWerte values = Current();
    if (!values.SaveToFile(path)) {
        ShowInformation(LanguageText(1344) + ": " + path);
        ReportError("Room copy not written: " + path);
        return false;
    }
    // Remembered only after a successful write; the next save, load or export dialog opens in this
    // folder.
    settings_.SpeicherDir = platform::ExtractFileDir(path);
    return true;
}

// Reads into a local object, so copy_ is replaced only by a file read in full. Any other outcome
// still clears copyLoaded_, and a copy loaded earlier then disappears from the display.
bool TfRaum::LoadCopyFrom(const std::string& path) {
    TAkustikWerte loaded;
    const RoomCopyRead read = loaded.ReadCopyFile(path);
    copyLoaded_ = read == RoomCopyRead::Ok;
    if (copyLoaded_) {
        copy_ = loaded;
        settings_.SpeicherDir = platform::ExtractFileDir(path);
    }
    copyShown_ = copyLoaded_;
    UpdateDisplay();
    // A file that was there but holds no usable copy is not dropped without a word.
    if (read == RoomCopyRead::NotACopy || read == RoomCopyRead::Damaged) {
        // The two outcomes have their own messages; any other failure ends silently with the
        // return value.
        ShowInformation(LanguageText(read == RoomCopyRead::NotACopy ? 2762 : 2763) + "\r" + path);
        ReportError("Room copy not loaded: " + path);
    }
    return copyLoaded_;
}

// Writes the report with the number of decimals chosen for the table and the stored room size.
// Unlike SaveCopyTo it does not change the remembered folder.
bool TfRaum::ExportTo(const std::string& path) {
    if (!Current().SaveAsText(path, settings_.Nachkomma, GlobalSettings().IR.ROOMSIZESF)) {
        ShowInformation(LanguageText(1144) + ": " + path);
        ReportError("Room report not written: " + path);
        return false;
    }
    return true;
}

namespace {

// Asks for a file to write and returns nothing when the dialog is cancelled. A name typed without
// an extension gets the given one: "hall" becomes "hall.QLD".
std::optional<std::string> askSavePath(QWidget* parent, const std::string& title,
                                       const QString& filter, const QString& extension,
                                       const std::string& folder) {
    QFileDialog dialog(parent, QString::fromStdString(title), QString::fromStdString(folder),
                       filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(extension);
    // Qt asks before overwriting unless told not to, so only the switched-off setting needs a
    // line.
    if (!GlobalSettings().Reg.OPromt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

} // namespace

void TfRaum::tbSaveKopieClick() {
    // Without room values the click does nothing, and no dialog opens.
    if (Current().Info().DataType != kDataRoomValues) return;
    const auto path = askSavePath(this, LanguageText(1344),
                                  QString::fromStdString(LanguageText(1345)) + " (*.QLD *.qld)",
                                  QStringLiteral("QLD"), settings_.SpeicherDir);
    if (path) SaveCopyTo(*path);
}

void TfRaum::tbLoadKopieClick() {
    // The program's own file dialog: it lists the room copies of the folder, no other
    // measurement file.
    TDravZORload dialog(this);
    dialog.SetCaption(LanguageText(1343));
    dialog.SetFilterWithQLD({});
    dialog.SelectKind(kRoomCopyKind, 0, 0);
    dialog.SetFolder(settings_.SpeicherDir);
    if (dialog.Execute()) {
        const std::string path = dialog.GetSelectedFile();
        if (!path.empty() && platform::FileExists(path)) {
            LoadCopyFrom(path);
            return;
        }
    }
    // Reached on cancel or when the chosen file does not exist. A copy loaded earlier is then
    // shown, even if it had been hidden.
    copyShown_ = copyLoaded_;
    UpdateDisplay();
}

void TfRaum::tbToFileClick() {
    if (Current().Info().DataType != kDataRoomValues) return;
    const auto path = askSavePath(this, LanguageText(1144),
                                  QString::fromStdString(LanguageText(1136)) + " (*.txt)",
                                  QStringLiteral("txt"), settings_.SpeicherDir);
    if (path) ExportTo(*path);
}

// Draws the graph afresh into the box's own buffer, at the size it has on screen, with the buffer
// locked until the pixels have been taken out.
bool TfRaum::SavePictureTo(const std::string& path, int filterIndex) {
    std::lock_guard guard(lock_);
    TBitmap32& bitmap = pbOben->Buffer();
    bitmap.Lock();
    PaintDecayGraph(bitmap, pbOben->width(), pbOben->height(), PaintState());
    // The first QImage only refers to the bitmap's memory, four bytes per pixel. copy() gives the
    // picture its own pixels, which must happen before Unlock, and crops it to the box, as the
    // buffer may be larger.
    const QImage image = QImage(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(),
                                bitmap.Height(), bitmap.Width() * 4, QImage::Format_ARGB32)
                             .copy(0, 0, pbOben->width(), pbOben->height());
    bitmap.Unlock();
    return SavePicture(image, {path, filterIndex}, "Room");
}

void TfRaum::aSaveAsPicExecute() {
    if (const auto choice = RunPictureSaveDialog(this))
        SavePictureTo(choice->fileName, choice->filterIndex);
}

bool TfRaum::PrintTo(QPrinter& printer) {
    if (Current().Info().DataType != kDataRoomValues) return false;
    printer.setDocName(QStringLiteral("Quorvel Acoustic Analysis"));
    printer.setFullPage(false);
    QPainter painter;
    if (!painter.begin(&printer)) {
        printer.abort();
        ShowInformation(LanguageText(1336));
        return false;
    }
    const TMessInfo& info = Current().Info();
    RoomPageTexts texts;
    texts.name = info.Name.Get();
    texts.fileName = platform::ExtractFileName(info.FilePath.Get());
    texts.folder = platform::ExtractFileDir(info.FilePath.Get());
    // A bare file name such as "hall.dat" has no folder to print; "data/hall.dat" keeps "data".
    if (texts.folder == texts.fileName ||
        info.FilePath.Get().find_first_of("/\\") == std::string::npos)
        texts.folder.clear();
    texts.measured = platform::DateTimeToStr(info.DateTime);
    texts.printed = platform::DateTimeToStr(platform::Now());
    texts.version = ProgramVersion();
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    // With full page off the painter's origin is the corner of the printable area, so the
    // rectangle starts at 0, 0 and takes only its size from the layout.
    PaintRoomPage(painter, QRect(0, 0, page.width(), page.height()), printer.resolution(),
                  PaintState(), GlobalSettings().IR.ROOMSIZESF, texts);
    // Ended by hand rather than by the destructor, because the result tells whether the page was
    // finished.
    if (!painter.end()) {
        printer.abort();
        ShowInformation(LanguageText(1336));
        return false;
    }
    return true;
}

void TfRaum::aPrintExecute() {
    // Ctrl+P arrives through FormKeyDown and passes by the disabled menu entry, so the state is
    // tested again here.
    if (!printEnabled_) return;
    QPrinter printer(QPrinter::HighResolution);
    if (!RunPrintDialog(printer, this)) return;
    if (printer.printerState() == QPrinter::Active) return;
    PrintTo(printer);
}

// ----- keys and mouse

void TfRaum::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_P && (modifiers & Qt::ControlModifier)) {
        aPrintExecute();
        return;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        CalculateBands();
        break;
    case Qt::Key_Escape:
        aExitExecute();
        break;
    case Qt::Key_Up:
        // The arrow keys only repaint the graph. UpdateDisplay would overwrite the new range at
        // once while AutoRange is on.
        if (range_ <= 99) ++range_;
        pbOben->Invalidate();
        break;
    case Qt::Key_Down:
        if (range_ >= 2) --range_;
        pbOben->Invalidate();
        break;
    case Qt::Key_F:
        aAutoRangeExecute();
        break;
    case Qt::Key_F1:
        aEDTExecute();
        break;
    case Qt::Key_F2:
        aR20Execute();
        break;
    case Qt::Key_F3:
        aR30Execute();
        break;
    case Qt::Key_F4:
        aEDTExecute();
        break;
    case Qt::Key_F6:
        // Hides a shown copy, and shows one only if it is loaded, so this key cannot set the flag
        // without a copy.
        copyShown_ = copyShown_ ? false : copyLoaded_;
        UpdateDisplay();
        break;
    default:
        break;
    }
}

// Accepts each key and does not call QDialog, so the dialog's own handling of Return and Escape
// stays out of play.
void TfRaum::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event->key(), event->modifiers());
    event->accept();
}

bool TfRaum::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        FormKeyDown(key->key(), key->modifiers());
        // Stops the event here; passed on, it could reach the window's keyPressEvent and toggle a
        // curve twice.
        return true;
    }
    if (watched == pbDaten && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::string reason = ValueReasonAt(help->pos());
        if (reason.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), QString::fromStdString(reason), pbDaten);
        return true;
    }
    if (watched == pbUnten && event->type() == QEvent::MouseButtonRelease) {
        pbUntenMouseUp(static_cast<QMouseEvent*>(event));
        // Returning false lets the paint box handle the release as well.
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

void TfRaum::pbUntenMouseUp(QMouseEvent* event) {
    // On a release, buttons() holds those still down, so this waits until the last one is up. A
    // modifier key rules the click out.
    if (event->modifiers() != Qt::NoModifier || event->buttons() != Qt::NoButton) return;
    const QPoint p = event->position().toPoint();
    // In a strip 600 wide and 57 high this accepts x from 521 and y from 11 to 46. The zone is set
    // here and not taken from the rectangle PaintBottomStrip returns, so moving the close box
    // means changing both.
    if (p.x() > pbUnten->width() - 80 && p.y() > 10 && p.y() < pbUnten->height() - 10)
        aExitExecute();
}

} // namespace quorvel
